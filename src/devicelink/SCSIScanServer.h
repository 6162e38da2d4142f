// SCSIScanServer: the device link's serving end. Each Service call waits for one request, runs
// it on its scanner device under the mapping mutex and signals the reply.
#pragma once

#include <cstdint>
#include <memory>

#include "devicelink/SCSIScanLink.h"
#include "devices/SCSIScanInterface.h"
#include "platform/LocalNotification.h"


class SCSIScanServer : public SCSIScanLink {
public:
    // Holds the marker (if given) until destroyed, and then clears the link again; the device is
    // the direct scanner device unless given.
    SCSIScanServer(std::unique_ptr<CServerLockFile> marker, std::uint32_t bufferSize,
                   std::unique_ptr<ISCSIScanInterface> device = nullptr);
    ~SCSIScanServer() override;

    // A server that holds the marker, or null while another one runs.
    static std::unique_ptr<SCSIScanServer> Create(std::uint32_t bufferSize,
                                                  std::unique_ptr<ISCSIScanInterface> device = nullptr);

    // One request: kSyncTimeout when none came within the time-out, kSyncAborted once stopped
    // from outside, else the request's result.
    std::int32_t Service(std::uint32_t timeoutMs);
    // Drains stale signals (requests, and replies when asked) and frees a mutex that a dead
    // process left.
    void Reset(bool drainReplies = true);

    // Runs the request in `header` on the device with the data area of `bufferSize` bytes and
    // writes its outcome into the header. The header is the peer's: its size, type, CDB length
    // and data length are checked before anything reaches the device.
    static std::int32_t Dispatch(ISCSIScanInterface& device, std::uint8_t* header, std::uint8_t* dataArea,
                                 std::uint32_t bufferSize);

private:
    struct SCommandRequest;
    // The requests, each logged when it fails: open with the header's device index, close, the
    // command on the data area (its status and sense written into the header), and the test.
    static std::int32_t OpenDevice(ISCSIScanInterface& device, std::uint32_t deviceIndex);
    static std::int32_t CloseDevice(ISCSIScanInterface& device);
    static std::int32_t ExecuteCommand(ISCSIScanInterface& device, const SCommandRequest& request);
    static std::int32_t TestDevice(ISCSIScanInterface& device, std::uint32_t deviceIndex);

    std::unique_ptr<CServerLockFile> m_marker;
    std::unique_ptr<ISCSIScanInterface> m_device;
};

