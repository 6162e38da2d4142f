// SCSIScanLink: what both ends of the device link share: CommandSync (a request is in the
// header), ReplySync (the reply is in the header) and CmdMemMap (data area, then header).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devicelink/MemMap.h"
#include "devicelink/ProcessSync.h"

class CServerLockFile;

class SCSIScanLink {
public:
    explicit SCSIScanLink(std::uint32_t bufferSize);
    SCSIScanLink(const SCSIScanLink&) = delete;
    SCSIScanLink& operator=(const SCSIScanLink&) = delete;
    virtual ~SCSIScanLink();

    std::uint8_t* GetDataArea(std::uint8_t* view) const;
    std::uint8_t* GetCommandHeader(std::uint8_t* view) const;
    std::uint32_t GetBufferSize() const { return m_bufferSize; }

protected:
    // Destroyed in reverse: the mapping first, then ReplySync, then CommandSync.
    ProcessSync m_commandSync;
    ProcessSync m_replySync;
    MemMap m_cmdMemMap;
    std::uint32_t m_bufferSize;
};

// True when the mapping of that link name exists.
bool IsLinkPresent(const std::string& name);
// True while a server holds the server marker.
bool IsServerMutexPresent();
// Takes the server marker: null when a server holds it already (or it cannot be made).
std::unique_ptr<CServerLockFile> CreateServerMutex();
