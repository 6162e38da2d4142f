#include "devicelink/SCSIScanClient.h"

#include <cstring>

#include "devicelink/CommandHeader.h"
#include "devicelink/LinkResult.h"
#include "platform/Clock.h"

namespace {

constexpr std::uint32_t kShortReplyMs = 1000;
constexpr std::uint32_t kCloseServerLockMs = 1000;
constexpr std::uint32_t kCloseServerRetryPauseMs = 2000;
constexpr std::uint32_t kCloseServerEndPauseMs = 5000;

// A request refused because another one is open sent nothing and is not logged.
bool LoggedFailure(std::int32_t result) {
    return LinkFailed(result) && result != kScanBusy;
}

} // namespace

SCSIScanClient::SCSIScanClient(std::uint32_t bufferSize) : SCSIScanLink(bufferSize) {}

std::int32_t SCSIScanClient::WaitForReply(std::uint32_t timeoutMs) {
    if (timeoutMs != kLinkWaitForever)
        return m_replySync.Wait(timeoutMs);
    for (;;) {
        const std::int32_t result = m_replySync.Wait(kServerWatchMs);
        if (result != kSyncTimeout)
            return result;
        if (!IsServerMutexPresent())
            return kSyncAborted;
    }
}

std::int32_t SCSIScanClient::CollectResult(std::uint32_t lockTimeoutMs, bool copyData) {
    std::uint8_t* view = nullptr;
    std::int32_t result = m_cmdMemMap.Lock(lockTimeoutMs, &view);
    if (result != 0)
        return result;
    const std::uint8_t* header = GetCommandHeader(view);
    // Only our own reply is taken, and its data copied: another client's request may have
    // replaced the header since.
    if (ReadHeaderRequestId(header) != m_requestCounter) {
        result = kScanReplyMismatch;
    } else {
        result = ReadHeaderResult(header);
        if (copyData && LinkSucceeded(result) && !m_dataOut && m_dataLength != 0 && m_callerBuffer != nullptr)
            std::memcpy(m_callerBuffer, GetDataArea(view), m_dataLength);
    }
    m_cmdMemMap.Unlock();
    return result;
}

std::int32_t SCSIScanClient::SimpleRequest(std::uint32_t type, std::uint32_t deviceIndex, std::uint32_t replyWaitMs) {
    if (m_busy)
        return kScanBusy;
    m_busy = true;
    std::uint8_t* view = nullptr;
    std::int32_t result = m_cmdMemMap.Lock(kLinkWaitForever, &view);
    if (result == 0) {
        WriteSimpleRequest(GetCommandHeader(view), type, deviceIndex, ++m_requestCounter);
        result = m_commandSync.Signal();
        m_cmdMemMap.Unlock();
        if (result == 0)
            result = WaitForReply(replyWaitMs);
        if (result == 0)
            result = CollectResult(kLinkWaitForever, false);
    }
    m_busy = false;
    return result;
}

std::int32_t SCSIScanClient::IsDeviceOpen() {
    const std::int32_t result = SimpleRequest(eLinkIsDeviceOpen, 0, kShortReplyMs);
    if (LoggedFailure(result))
        LogLinkResult(result, "SCSIScanClient::IsDeviceOpen");
    return result;
}

std::int32_t SCSIScanClient::OpenDevice(int number) {
    const std::int32_t result = SimpleRequest(eLinkOpenDevice, static_cast<std::uint32_t>(number), kLinkWaitForever);
    if (LoggedFailure(result))
        LogLinkResult(result, "SCSIScanClient::OpenDevice( %ld )", static_cast<long>(number));
    return result;
}

std::int32_t SCSIScanClient::CloseDevice() {
    const std::int32_t result = SimpleRequest(eLinkCloseDevice, 0, kLinkWaitForever);
    if (LoggedFailure(result))
        LogLinkResult(result, "SCSIScanClient::CloseDevice");
    return result;
}

std::int32_t SCSIScanClient::TestDevice(int number) {
    const std::int32_t result = SimpleRequest(eLinkTestDevice, static_cast<std::uint32_t>(number), kLinkWaitForever);
    if (LoggedFailure(result))
        LogLinkResult(result, "SCSIScanClient::TestDevice( %ld )", static_cast<long>(number));
    return result;
}

std::int32_t SCSIScanClient::SCSICommandSend(const std::uint8_t* cdb, std::uint8_t cdbLength, void* buffer,
                                             std::uint32_t dataLength, bool dataOut, bool noWait) {
    if (m_busy)
        return kScanBusy;
    m_busy = true;
    std::int32_t result = 0;
    if (dataLength > m_bufferSize) {
        result = kScanDataTooLarge;
    } else if (cdbLength > kMaxCdbLength || cdb == nullptr || (dataLength != 0 && buffer == nullptr)) {
        result = kScanBadRequestSize;
    } else {
        std::uint8_t* view = nullptr;
        result = m_cmdMemMap.Lock(kLinkWaitForever, &view);
        if (result == 0) {
            SCommandHeader request;
            std::memcpy(request.cdb.data(), cdb, cdbLength);
            request.cdbLength = cdbLength;
            request.dataLength = dataLength;
            request.dataOut = dataOut ? 1 : 0;
            request.noWait = noWait ? 1 : 0;
            request.clientBuffer = reinterpret_cast<std::uintptr_t>(buffer);
            request.requestId = ++m_requestCounter;
            WriteCommandRequest(GetCommandHeader(view), request);
            if (dataOut && dataLength != 0)
                std::memcpy(GetDataArea(view), buffer, dataLength);
            m_callerBuffer = buffer;
            m_dataLength = dataLength;
            m_dataOut = dataOut;
            result = m_commandSync.Signal();
            m_cmdMemMap.Unlock();
        }
    }
    m_busy = LinkSucceeded(result);
    if (LinkFailed(result))
        LogLinkResult(result, "SCSIScanClient::SCSICommandSend");
    return result;
}

std::int32_t SCSIScanClient::SendCommand(const std::uint8_t* cdb, std::uint8_t cdbLength, void* buffer,
                                         std::uint32_t dataLength, bool dataOut, bool noWait) {
    const std::int32_t result = SCSICommandSend(cdb, cdbLength, buffer, dataLength, dataOut, noWait);
    if (LinkSucceeded(result) && !noWait)
        return PollDataReady(kLinkWaitForever);
    return result;
}

std::int32_t SCSIScanClient::PollDataReady(std::uint32_t timeoutMs) {
    if (!m_busy)
        return kScanNothingPending;
    std::int32_t result = WaitForReply(timeoutMs);
    if (result != 0) {
        // Still pending: the caller may poll again.
        if (timeoutMs != 0)
            LogLinkResult(result, "SCSIScanClient::PollDataReady( %ld )", static_cast<long>(timeoutMs));
        return result;
    }
    result = CollectResult(kLinkWaitForever, true);
    m_busy = false;
    m_callerBuffer = nullptr;
    if (LinkFailed(result) && timeoutMs != 0)
        LogLinkResult(result, "SCSIScanClient::PollDataReady( %ld )", static_cast<long>(timeoutMs));
    return result;
}

std::int32_t SCSIScanClient::GetSense(std::uint32_t* srbStatus, std::uint8_t* sense, std::uint32_t length) {
    std::uint8_t* view = nullptr;
    std::int32_t result = m_cmdMemMap.Lock(kLinkWaitForever, &view);
    if (result != 0)
        return result;
    const SCommandHeader header = ReadCommandHeader(GetCommandHeader(view));
    if (header.type == eLinkScsiCommand) {
        if (srbStatus != nullptr)
            *srbStatus = header.srbStatus;
        if (sense != nullptr) {
            if (length > kSenseLength)
                result = kScanSenseTooLong;
            else
                std::memcpy(sense, header.sense.data(), length);
        }
    }
    m_cmdMemMap.Unlock();
    return result;
}

std::int32_t SCSIScanClient::CloseServerRequest(CMillisecondClock& clock) {
    std::uint8_t* view = nullptr;
    std::int32_t result = m_cmdMemMap.Lock(kCloseServerLockMs, &view);
    if (result == kMapTimeout) {
        clock.Sleep(kCloseServerRetryPauseMs);
        result = m_cmdMemMap.Lock(kCloseServerLockMs, &view);
    }
    if (result != 0)
        return result;
    WriteSimpleRequest(GetCommandHeader(view), eLinkCloseServer, 0, ++m_requestCounter);
    result = m_commandSync.Signal();
    m_cmdMemMap.Unlock();
    if (result == 0)
        result = m_replySync.Wait(kShortReplyMs);
    if (result == 0)
        result = CollectResult(kCloseServerLockMs, false);
    return result;
}

std::int32_t SCSIScanClient::SendCloseServer(CMillisecondClock& clock) {
    SCSIScanClient client(kLinkBufferSize);
    const std::int32_t result = client.CloseServerRequest(clock);
    // Meanwhile the server's owner ends its loop and closes the server.
    clock.Sleep(kCloseServerEndPauseMs);
    if (result != kScanCloseServer && IsServerMutexPresent()) {
        // A server that did not answer leaves its wait through the abort flags.
        client.m_commandSync.Abort();
        client.m_replySync.Abort();
    }
    return result;
}
