// SCSIScanClient: the device link's requesting end, offering the scanner device's interface to
// a process that cannot reach the device itself. One request at a time per client object.
#pragma once

#include <cstdint>

#include "devicelink/SCSIScanLink.h"
#include "devices/SCSIScanInterface.h"

class CMillisecondClock;

class SCSIScanClient : public ISCSIScanInterface, public SCSIScanLink {
public:
    explicit SCSIScanClient(std::uint32_t bufferSize);

    std::int32_t IsDeviceOpen() override;
    std::int32_t OpenDevice(int number) override;
    std::int32_t CloseDevice() override;
    std::int32_t TestDevice(int number) override;
    std::int32_t SendCommand(const std::uint8_t* cdb, std::uint8_t cdbLength, void* buffer, std::uint32_t dataLength,
                             bool dataOut, bool noWait) override;
    std::int32_t PollDataReady(std::uint32_t timeoutMs) override;
    std::int32_t GetSense(std::uint32_t* srbStatus, std::uint8_t* sense, std::uint32_t length) override;

    // Writes a command request and signals it; the reply is collected by PollDataReady.
    std::int32_t SCSICommandSend(const std::uint8_t* cdb, std::uint8_t cdbLength, void* buffer,
                                 std::uint32_t dataLength, bool dataOut, bool noWait);

    // The close-server request as the export sends it, its pauses taken through `clock`.
    static std::int32_t SendCloseServer(CMillisecondClock& clock);

    // How often an unlimited wait looks whether the server still runs.
    static constexpr std::uint32_t kServerWatchMs = 1000;

private:
    std::int32_t SimpleRequest(std::uint32_t type, std::uint32_t deviceIndex, std::uint32_t replyWaitMs);
    // Waits for the reply; an unlimited wait ends with kSyncAborted once the server is gone.
    std::int32_t WaitForReply(std::uint32_t timeoutMs);
    // Under the lock: the header's result when the reply is ours, else kScanReplyMismatch.
    std::int32_t CollectResult(std::uint32_t lockTimeoutMs, bool copyData);
    std::int32_t CloseServerRequest(CMillisecondClock& clock);

    std::uint32_t m_requestCounter = 0;
    bool m_busy = false;
    // The pending command's buffer, length and direction, kept here: the header is shared and
    // its copy of them is never trusted.
    void* m_callerBuffer = nullptr;
    std::uint32_t m_dataLength = 0;
    bool m_dataOut = false;
};
