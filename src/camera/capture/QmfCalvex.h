// The device objects of a firmware package run: CQmfCalvex talks to the modules behind a back
// through the back's relay mode page; CQmfCalvex2 serves the later backs, which can also take a
// whole download in one piece (bulk download). This file holds the members the device layer
// fixes: the connected flag and the fixed answers; the relay traffic itself belongs to the
// camera layer's package steps.
#pragma once

#include <cstddef>
#include <cstdint>

class CCamera;
class CProgress;

// printf-style log callback of a package run; the level is always 0.
using QmfLogCallback = void (*)(int level, const char* format, ...);

// Result codes of the package run's operations.
inline constexpr std::int32_t kQmfNoError = 0;
inline constexpr std::int32_t kQmfNotConnected = 1;
inline constexpr std::int32_t kQmfNoDevice = 2;

class CQmfCalvex {
public:
    static constexpr std::uint8_t kHostAddress = 0x50;

    CQmfCalvex(QmfLogCallback log, CCamera* camera, CProgress* progress);
    CQmfCalvex(const CQmfCalvex&) = delete;
    CQmfCalvex& operator=(const CQmfCalvex&) = delete;
    virtual ~CQmfCalvex() = default;

    // Connecting the relay is the package steps' work; until a subclass does it there is no connection.
    virtual std::int32_t Connect() { return kQmfNotConnected; }
    virtual std::int32_t Disconnect();
    virtual bool IsConnected() { return fConnected; }

    // The relay address of the host, the destination of the attached-module test.
    virtual std::uint8_t GetHostAddress() { return kHostAddress; }
    virtual bool CanBulkDownload() { return false; }
    // 1: not available on this back.
    virtual std::int32_t BulkDownload(const std::uint8_t* data, std::uint32_t length);
    virtual std::int32_t GetBulkStatus(std::uint8_t* state, std::uint8_t* progress);

protected:
    QmfLogCallback fLog;
    CCamera* fCamera;
    CProgress* fProgress;
    bool fConnected = false;
};

class CQmfCalvex2 : public CQmfCalvex {
public:
    // Byte 11 of the relay mode page tells whether the back takes bulk downloads.
    static constexpr std::size_t kBulkLevelOffset = 11;

    using CQmfCalvex::CQmfCalvex;

    bool CanBulkDownload() override { return fBulkCapable; }

protected:
    // Called by Connect with the relay mode page it read: bulk capable when byte 11 is 2 or more.
    void NoteRelayPage(const std::uint8_t* page, std::size_t length);

    bool fBulkCapable = false;
};
