// CDeviceIoControlClient: the client end of the local server channel. Driver requests
// (DeviceIoControl on a device named by its path) and peer status messages travel to a separate
// server process through two shared-memory sinks, each guarded by its own robust mutex, with three
// auto-reset events: data in the in sink, data in the out sink, and the server process's start and
// stop. Notifications go as datagrams to the sockets in a private runtime folder, where a running
// server also holds its lock file. Every failure of the channel itself is reported as code 11.
#pragma once

#include <cstdint>
#include <string>

#include "devices/LocalServerMessages.h"
#include "platform/NamedEvent.h"
#include "platform/SharedMemory.h"

class CNotificationSocket;

// Notification codes.
enum ELocalServerNotification : std::int64_t {
    eNotifyAsyncReply = 0,
    eNotifyServerStopped = 2,
    eNotifyStopRequest = 4,
    eNotifyServerSinksMissing = 5,
    eNotifyClientSinksMissing = 6,
    eNotifyShowWindow = 7,
    eNotifyHideWindow = 8,
    eNotifyServerOther = 9,
};

inline constexpr int kInvalidDeviceHandle = -1;

class CDeviceIoControlClient {
public:
    // `channel` names a channel apart from the default one (tests); empty for the program's.
    explicit CDeviceIoControlClient(std::string channel = {});
    CDeviceIoControlClient(const CDeviceIoControlClient&) = delete;
    CDeviceIoControlClient& operator=(const CDeviceIoControlClient&) = delete;
    virtual ~CDeviceIoControlClient();

    virtual bool SendLogOff(bool wait);
    // One request through the server; the handle is not used by the client. On success the byte
    // count is the reply's out length.
    virtual bool DeviceIoControl(int handle, const std::string& deviceName, std::uint32_t code, void* in,
                                 std::uint32_t inSize, void* out, std::uint32_t outSize,
                                 std::uint32_t* bytesReturned, bool async);

    std::uint32_t SetUpSinks();
    std::uint32_t UnMapSinks();
    // Starts the server (an absolute path to an existing file) when asked, then logs on.
    bool SendLogOn(const std::string& serverPath, const std::string& logonText, bool start);
    bool SendInquiryInfo(const std::string& text);
    bool SendWaitPeriod(std::uint32_t milliseconds);
    bool SendPingServer(std::uint32_t timeoutMs);
    std::uint32_t WaitServerResponse(std::uint32_t timeoutMs, bool wait);
    // Reads the reply of an asynchronous job into the buffers that were pending.
    std::uint32_t ReadServerResponse();
    std::uint32_t WaitServerProcessSignal();
    void PostLocalServerNotification(std::int64_t code);
    // Clears the data events of the sinks.
    void ResetSinkEvents(bool inSink, bool outSink) {
        if (inSink)
            fInEvent.Reset();
        if (outSink)
            fOutEvent.Reset();
    }
    int CountServerConsoleWindows();

    // The socket that receives this process's notifications (the message window); none by default.
    void SetNotificationSocket(CNotificationSocket* socket) { fNotificationSocket = socket; }
    std::uint32_t GetSetUpResult() const { return fSetUpResult; }
    std::uint32_t GetWaitPeriod() const { return fWaitPeriod; }
    int GetLastPeerKind() const { return fLastPeerKind; }
    const CDeviceIoControlMessage& GetJob() const { return fJob; }
    const std::string& GetRuntimeFolder() const { return fFolder; }
    // Removes the channel's named objects (after every user has unmapped them).
    static void RemoveChannel(const std::string& channel);

protected:
    static constexpr const char* kServerLockName = "LocalServerConsole.lock";

    std::string ObjectName(const char* base) const;
    // Both sinks mapped; otherwise posts the role's "sinks missing" notification.
    bool CheckSinks();
    bool WritePeerMessage(const CPeerStatusMessage& message);
    std::uint32_t ReadFromOutSink(std::uint32_t timeoutMs, bool wait);
    void HandlePeerStatusMessage(const CPeerStatusMessage& message);
    // Checks a job reply against the pending request and copies it into the caller's buffers.
    std::uint32_t TakeJobReply(const std::uint8_t* bytes, std::size_t size);
    void ClearPending();

    int fRole = 0; // 0 client, 1 server
    std::string fChannel;
    std::string fFolder;
    CDeviceIoControlMessage fJob;
    std::uint32_t fPendingCode = 0;
    void* fPendingOut = nullptr;
    void* fPendingIn = nullptr;
    std::uint32_t fPendingInSize = 0;
    std::uint32_t fPendingOutSize = 0;
    std::uint32_t* fPendingByteCount = nullptr;

    CSharedMemory fInSink;
    CSharedMemory fOutSink;
    CNamedEvent fInEvent;
    CNamedEvent fOutEvent;
    CNamedEvent fProcessEvent;
    std::uint32_t fSetUpResult = kChannelFailure;
    std::uint32_t fLastKind = 0;
    int fLastPeerKind = -1;
    std::uint32_t fWaitPeriod = kWaitForever;
    int fReadsInProgress = 0;
    CNotificationSocket* fNotificationSocket = nullptr;
};

// The process's client, created on first use.
CDeviceIoControlClient* GetDeviceIoControlClient();
// The process's client when one exists; never creates one.
CDeviceIoControlClient* GetExistingDeviceIoControlClient();
// Deletes the process's client (if any).
void DeleteDeviceIoControlClient();
// Without a client the port call runs on the handle; with one the request goes to the server.
bool DeviceIoControlEx(void* overlapped, int handle, const std::string& deviceName, std::uint32_t code,
                       void* in, std::uint32_t inSize, void* out, std::uint32_t outSize,
                       std::uint32_t* bytesReturned, bool async);
// The error of the calling thread's last failed DeviceIoControlEx; 0 after a success.
std::uint32_t GetLastDeviceIoError();
