// The device objects of a firmware package run: CQmfCalvex talks to the modules behind a back
// through the back's relay mode page (0x2D); CQmfCalvex2 serves the type-7 backs with their
// own pages, which can also take a whole download in one piece through their data buffers
// (bulk download).
//
// A relay message is [destination, source, N, command, parameters...] with N (at most 27) the
// bytes from the command on; on the page it is followed by the XOR of its bytes and 0xFF, and
// the page's length field holds N + 4. Every wait runs on the camera's clock and turns the
// camera's idle hook between polls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "camera/commands/ModePageBody.h"
#include "camera/commands/ModePageDeviceID.h"
#include "camera/commands/ModePageDisplay.h"
#include "camera/commands/ModePageRelay.h"
#include "camera/commands/ModePageStatus.h"

class CCamera;
class CCameraHW;
class CProgress;

// printf-style log callback of a package run; the level is always 0.
using QmfLogCallback = void (*)(int level, const char* format, ...);

// Result codes of the package run's operations (0 to 19 have texts, see ErrorText).
inline constexpr std::int32_t kQmfNoError = 0;
inline constexpr std::int32_t kQmfNotConnected = 1;
inline constexpr std::int32_t kQmfNoDevice = 2;
inline constexpr std::int32_t kQmfAnotherConnected = 4;
inline constexpr std::int32_t kQmfReceiveEmpty = 8;
inline constexpr std::int32_t kQmfReplyTimeout = 9;
inline constexpr std::int32_t kQmfWrongTestReply = 10;
inline constexpr std::int32_t kQmfInvalidParameter = 11;
inline constexpr std::int32_t kQmfMemoryRequestFailed = 12;
inline constexpr std::int32_t kQmfMessageTooLong = 13;
inline constexpr std::int32_t kQmfFlashWriteFailed = 15;
inline constexpr std::int32_t kQmfNotAcknowledged = 17;
inline constexpr std::int32_t kQmfUserAborted = 19;
// A relay page or data buffer write that the back refused.
inline constexpr std::int32_t kQmfWriteFailed = 5;

inline constexpr std::size_t kQmfMessageArea = 32;
inline constexpr std::uint8_t kQmfMaxCount = 27;

class CQmfCalvex {
public:
    static constexpr std::uint8_t kHostAddress = 0x50;
    // The longest time the relay may stay busy with a message.
    static constexpr std::uint32_t kIdleLimit = 100;

    CQmfCalvex(QmfLogCallback log, CCamera* camera, CProgress* progress);
    CQmfCalvex(const CQmfCalvex&) = delete;
    CQmfCalvex& operator=(const CQmfCalvex&) = delete;
    virtual ~CQmfCalvex() = default;

    // Hands the body to the back, switches the relay on and checks that it came ready: 0 or 1.
    virtual std::int32_t Connect();
    virtual std::int32_t Disconnect();
    virtual bool IsConnected() { return fConnected; }
    // Restarts the back after a download: 0, the failed page read's code, -1 or -6 (cancel).
    virtual std::int32_t Reconnect();

    // Puts the message on the relay page: 0; 13 for a count above 27; 5 when the back
    // refused the page.
    virtual std::int32_t SendMessage(const std::uint8_t* message);
    // Waits until the relay took the message: 0, or 17 after more than 100 ms.
    virtual std::int32_t WaitIdle();
    // The waiting message (at most 32 bytes) into `buffer`: 0, or 8 when none waits.
    virtual std::int32_t Read(std::uint8_t* buffer);
    // Raises (true) or releases the wake-up line: 0, or 5 when the back refused the page.
    virtual std::int32_t SetRelayMode(bool raise);

    // The relay address of the host.
    virtual std::uint8_t GetHostAddress() { return kHostAddress; }
    virtual bool CanBulkDownload() { return false; }
    // 1: not available on this back.
    virtual std::int32_t BulkDownload(const std::uint8_t* data, std::uint32_t length);
    virtual std::int32_t GetBulkStatus(std::uint8_t* state, std::uint8_t* progress);

protected:
    CCameraHW* HW() const;
    std::uint32_t Now() const;
    // Sleeps on the camera's clock.
    void Sleep(std::uint32_t milliseconds) const;
    // One turn of a polling loop: the camera's idle hook and a zero-length sleep.
    void Yield() const;
    // 19 when the user cancelled, 0 when not, 2 without a progress reporter.
    std::int32_t CheckCancel() const;
    void Log(const char* text) const;
    // Connects the transport when it is not (step 1 and 2 of both connects): false without
    // camera, command object or transport.
    bool OpenTransport();
    // Reads the status page: false when the read failed, else the relay-busy bit.
    virtual bool ReadRelayBusy(CCameraHW& hw, bool& busy);

    QmfLogCallback fLog;
    CCamera* fCamera;
    CProgress* fProgress;
    bool fConnected = false;

private:
    CModePageStatus fStatus{false};
    CModePageDisplaySetup fDisplay;
    CModePageCameraBody fBody;
    CModePageI2Crelay fRelay;
};

class CQmfCalvex2 : public CQmfCalvex {
public:
    // The bulk download's header buffer and its two data buffers (the first piece, the rest).
    static constexpr std::uint8_t kBulkHeaderBuffer = 20;
    static constexpr std::uint8_t kBulkFirstBuffer = 13;
    static constexpr std::uint8_t kBulkNextBuffer = 14;

    using CQmfCalvex::CQmfCalvex;

    std::int32_t Connect() override;
    std::int32_t Disconnect() override;
    std::int32_t Reconnect() override;
    std::int32_t SendMessage(const std::uint8_t* message) override;
    std::int32_t Read(std::uint8_t* buffer) override;
    std::int32_t SetRelayMode(bool raise) override;
    bool CanBulkDownload() override { return fBulkCapable; }
    // Header (length and byte sum) to buffer 20, the data in pieces of the back's largest
    // transfer to buffers 13, 14, 14..., then the start flag: 0, or 5 when a write failed.
    std::int32_t BulkDownload(const std::uint8_t* data, std::uint32_t length) override;
    std::int32_t GetBulkStatus(std::uint8_t* state, std::uint8_t* progress) override;

protected:
    bool ReadRelayBusy(CCameraHW& hw, bool& busy) override;

private:
    CModePageDeviceID2 fDeviceID;
    CModePageStatus2 fStatus2{false};
    CModePageCameraBody2 fBody2{false};
    CModePageI2Crelay2 fRelay2{true};
    bool fBulkCapable = false;
};
