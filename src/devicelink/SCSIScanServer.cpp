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

std::int32_t ExecuteCommand(ISCSIScanInterface& device, const SCommandHeader& request, std::uint8_t* header,
                            std::uint8_t* dataArea, std::uint32_t bufferSize) {
    // Limits the peer could break: nothing beyond them reaches the device.
    if (request.cdbLength > kMaxCdbLength || request.dataLength > bufferSize)
        return kScanBadRequestSize;
    const std::int32_t result =
        device.SendCommand(request.cdb.data(), static_cast<std::uint8_t>(request.cdbLength), dataArea,
                           request.dataLength, request.dataOut != 0, false);
    if (LinkSucceeded(result)) {
        std::uint32_t srbStatus = 0;
        std::uint8_t sense[kSenseLength] = {};
        if (device.GetSense(&srbStatus, sense, kSenseLength) == 0)
            WriteCommandOutcome(header, static_cast<std::uint8_t>(srbStatus), sense);
    }
    return result;
}

std::int32_t RunRequest(ISCSIScanInterface& device, const SCommandHeader& request, std::uint8_t* header,
                        std::uint8_t* dataArea, std::uint32_t bufferSize) {
    const long index = static_cast<long>(request.deviceIndex);
    std::int32_t result = 0;
    switch (request.type) {
    case eLinkOpenDevice:
        // An index beyond int is no device of ours.
        result = request.deviceIndex > 0x7FFFFFFFu ? HResultFromWin32(EINVAL) : device.OpenDevice(static_cast<int>(index));
        if (LinkFailed(result))
            LogLinkResult(result, "SCSIScanServer::OpenDevice( %ld )", index);
        return result;
    case eLinkCloseDevice:
        result = device.CloseDevice();
        if (LinkFailed(result))
            LogLinkResult(result, "SCSIScanServer::CloseDevice");
        return result;
    case eLinkScsiCommand:
        return ExecuteCommand(device, request, header, dataArea, bufferSize);
    case eLinkTestDevice:
        result = device.TestDevice(static_cast<int>(request.deviceIndex & 0x7FFFFFFFu));
        if (LinkFailed(result))
            LogLinkResult(result, "SCSIScanServer::TestDevice( %ld )", index);
        return result;
    case eLinkIsDeviceOpen:
        return device.IsDeviceOpen();
    case eLinkCloseServer:
        return kScanCloseServer;
    default:
        return kScanUnknownRequest;
    }
}

} // namespace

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
        result = SizeFits(request) ? RunRequest(device, request, header, dataArea, bufferSize) : kScanBadRequestSize;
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
