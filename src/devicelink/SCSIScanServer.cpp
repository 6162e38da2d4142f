#include "devicelink/SCSIScanServer.h"

#include <cerrno>

#include "devicelink/CommandHeader.h"
#include "devicelink/LinkResult.h"
#include "devicelink/SCSIScanDevice.h"
#include "platform/LocalNotification.h"

namespace {

bool SizeFits(const SCommandHeader& header) {
    switch (header.type) {
    case eLinkOpenDevice:
    case eLinkCloseDevice:
    case eLinkTestDevice:
    case eLinkIsDeviceOpen:
        return header.size == kSimpleRequestSize;
    case eLinkScsiCommand:
        return header.size == kCommandRequestSize || header.size == kCommandRequestSize32;
    default:
        return true;
    }
}

} // namespace

struct SCSIScanServer::SCommandRequest {
    const SCommandHeader& header;
    std::uint8_t* headerBytes;
    std::uint8_t* dataArea;
    std::uint32_t bufferSize;
};

std::int32_t SCSIScanServer::OpenDevice(ISCSIScanInterface& device, std::uint32_t deviceIndex) {
    // An index beyond int is no device of ours.
    const std::int32_t result =
        deviceIndex > 0x7FFFFFFFu ? HResultFromWin32(EINVAL) : device.OpenDevice(static_cast<int>(deviceIndex));
    if (LinkFailed(result))
        LogLinkResult(result, "SCSIScanServer::OpenDevice( %ld )", static_cast<long>(deviceIndex));
    return result;
}

std::int32_t SCSIScanServer::CloseDevice(ISCSIScanInterface& device) {
    const std::int32_t result = device.CloseDevice();
    if (LinkFailed(result))
        LogLinkResult(result, "SCSIScanServer::CloseDevice");
    return result;
}

std::int32_t SCSIScanServer::ExecuteCommand(ISCSIScanInterface& device, const SCommandRequest& request) {
    const SCommandHeader& header = request.header;
    // Limits the peer could break: nothing beyond them reaches the device.
    if (header.cdbLength > kMaxCdbLength || header.dataLength > request.bufferSize)
        return kScanBadRequestSize;
    const std::int32_t result =
        device.SendCommand(header.cdb.data(), static_cast<std::uint8_t>(header.cdbLength), request.dataArea,
                           header.dataLength, header.dataOut != 0, false);
    if (LinkSucceeded(result)) {
        std::uint32_t srbStatus = 0;
        std::uint8_t sense[kSenseLength] = {};
        if (device.GetSense(&srbStatus, sense, kSenseLength) == 0)
            WriteCommandOutcome(request.headerBytes, static_cast<std::uint8_t>(srbStatus), sense);
    }
    return result;
}

std::int32_t SCSIScanServer::TestDevice(ISCSIScanInterface& device, std::uint32_t deviceIndex) {
    const std::int32_t result = device.TestDevice(static_cast<int>(deviceIndex & 0x7FFFFFFFu));
    if (LinkFailed(result))
        LogLinkResult(result, "SCSIScanServer::TestDevice( %ld )", static_cast<long>(deviceIndex));
    return result;
}

SCSIScanServer::SCSIScanServer(std::unique_ptr<CServerLockFile> marker, std::uint32_t bufferSize,
                               std::unique_ptr<ISCSIScanInterface> device)
    : SCSIScanLink(bufferSize), m_marker(std::move(marker)), m_device(std::move(device)) {
    if (!m_device)
        m_device = std::make_unique<IOCTL::SCSIScanDevice>();
    // The shared objects outlive the processes: an abort that stopped an earlier server would
    // stop this one at once.
    m_commandSync.ClearAll();
    m_replySync.ClearAll();
    Reset();
}

std::unique_ptr<SCSIScanServer> SCSIScanServer::Create(std::uint32_t bufferSize,
                                                       std::unique_ptr<ISCSIScanInterface> device) {
    // The marker tells clients that requests are served: it is taken only once the link is
    // cleared, or a request sent at once would be drained with the stale ones and its client
    // would wait for ever.
    if (IsServerMutexPresent())
        return nullptr;
    auto server = std::make_unique<SCSIScanServer>(nullptr, bufferSize, std::move(device));
    server->m_marker = CreateServerMutex();
    if (!server->m_marker)
        return nullptr;
    return server;
}

SCSIScanServer::~SCSIScanServer() {
    if (!m_marker)
        return;
    m_marker.reset();
    // The last reply (the close-server answer above all) may not be collected yet: draining it
    // here would make its client time out. A stale reply is drained by the next server.
    Reset(false);
}

void SCSIScanServer::Reset(bool drainReplies) {
    while (m_commandSync.Wait(0) == 0) {
    }
    while (drainReplies && m_replySync.Wait(0) == 0) {
    }
    std::uint8_t* view = nullptr;
    if (m_cmdMemMap.Lock(0, &view) == 0)
        m_cmdMemMap.Unlock();
}

std::int32_t SCSIScanServer::Dispatch(ISCSIScanInterface& device, std::uint8_t* header, std::uint8_t* dataArea,
                                      std::uint32_t bufferSize) {
    std::int32_t result = 0;
    try {
        const SCommandHeader request = ReadCommandHeader(header);
        if (!SizeFits(request)) {
            result = kScanBadRequestSize;
        } else {
            switch (request.type) {
            case eLinkOpenDevice: result = OpenDevice(device, request.deviceIndex); break;
            case eLinkCloseDevice: result = CloseDevice(device); break;
            case eLinkScsiCommand: result = ExecuteCommand(device, {request, header, dataArea, bufferSize}); break;
            case eLinkTestDevice: result = TestDevice(device, request.deviceIndex); break;
            case eLinkIsDeviceOpen: result = device.IsDeviceOpen(); break;
            case eLinkCloseServer: result = kScanCloseServer; break;
            default: result = kScanUnknownRequest; break;
            }
        }
    } catch (...) {
        result = kScanException;
    }
    WriteHeaderResult(header, result);
    return result;
}

std::int32_t SCSIScanServer::Service(std::uint32_t timeoutMs) {
    std::int32_t result = m_commandSync.Wait(timeoutMs);
    if (result != 0)
        return result;
    std::uint8_t* view = nullptr;
    result = m_cmdMemMap.Lock(kLinkWaitForever, &view);
    if (result == 0) {
        result = Dispatch(*m_device, GetCommandHeader(view), GetDataArea(view), m_bufferSize);
        const std::int32_t signalled = m_replySync.Signal();
        if (LinkSucceeded(result))
            result = signalled;
        m_cmdMemMap.Unlock();
    }
    if (LinkFailed(result) && result != kScanCloseServer && result != kScanDeviceNotOpen)
        LogLinkResult(result, "SCSIScanServer::Service");
    return result;
}
