#include "devices/DeviceIoControlClient.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

#include "core/UIMessage.h"
#include "core/WaitCursor.h"
#include "devices/LocalServerManager.h"
#include "platform/ByteOrder.h"
#include "platform/DevicePort.h"
#include "platform/LocalNotification.h"
#include "platform/ProcessSpawn.h"

using byteorder::LoadLE32;

namespace {

constexpr const char* kInSinkName = "VANTRELLOCALSERVERINSINK";
constexpr const char* kOutSinkName = "VANTRELLOCALSERVEROUTSINK";
constexpr const char* kInEventName = "VantrelInSinkDataEvent";
constexpr const char* kOutEventName = "VantrelOutSinkDataEvent";
constexpr const char* kProcessEventName = "VantrelServerProcessEvent";
constexpr std::uint32_t kServerStartWaitMs = 10000;
constexpr std::size_t kDefaultSenseLength = 14;

std::mutex gClientLock;
CDeviceIoControlClient* gClient = nullptr;
thread_local std::uint32_t tLastError = 0;

std::string RuntimeFolderName(const std::string& channel) {
    return "vantrel-localserver" + channel;
}

std::string NameFor(const char* base, const std::string& channel) {
    return std::string(base) + "-" + std::to_string(geteuid()) + channel;
}

} // namespace

CDeviceIoControlClient::CDeviceIoControlClient(std::string channel)
    : fChannel(std::move(channel)), fFolder(GetPrivateRuntimeFolder(RuntimeFolderName(fChannel))) {
    fJob.Reset();
    ClearPending();
    fLastPeerKind = -1;
    fSetUpResult = SetUpSinks();
}

CDeviceIoControlClient::~CDeviceIoControlClient() {
    UnMapSinks();
}

void CDeviceIoControlClient::RemoveChannel(const std::string& channel) {
    for (const char* base : {kInSinkName, kOutSinkName, kInEventName, kOutEventName, kProcessEventName})
        CSharedMemory::Remove(NameFor(base, channel));
}

std::string CDeviceIoControlClient::ObjectName(const char* base) const {
    return NameFor(base, fChannel);
}

std::uint32_t CDeviceIoControlClient::SetUpSinks() {
    int error = 0;
    if (!fInSink.IsMapped())
        error = fInSink.Map(ObjectName(kInSinkName), kSinkSize);
    if (error == 0 && !fOutSink.IsMapped())
        error = fOutSink.Map(ObjectName(kOutSinkName), kSinkSize);
    if (error == 0 && !fInEvent.IsOpen())
        error = fInEvent.Open(ObjectName(kInEventName));
    if (error == 0 && !fOutEvent.IsOpen())
        error = fOutEvent.Open(ObjectName(kOutEventName));
    if (error == 0 && !fProcessEvent.IsOpen())
        error = fProcessEvent.Open(ObjectName(kProcessEventName));
    if (error == 0 && fFolder.empty())
        error = EACCES;
    if (error != 0)
        LocalServerTrace("Failure SetUpSinks returned res: %u\r\n", static_cast<unsigned>(error));
    return static_cast<std::uint32_t>(error);
}

std::uint32_t CDeviceIoControlClient::UnMapSinks() {
    fInSink.Unmap();
    fOutSink.Unmap();
    fInEvent.Close();
    fOutEvent.Close();
    fProcessEvent.Close();
    return 0;
}

bool CDeviceIoControlClient::CheckSinks() {
    if (fInSink.IsMapped() && fOutSink.IsMapped() && fInEvent.IsOpen() && fOutEvent.IsOpen())
        return true;
    PostLocalServerNotification(fRole == 1 ? eNotifyServerSinksMissing : eNotifyClientSinksMissing);
    return false;
}

void CDeviceIoControlClient::ClearPending() {
    fPendingCode = 0;
    fPendingOut = nullptr;
    fPendingIn = nullptr;
    fPendingInSize = 0;
    fPendingOutSize = 0;
    fPendingByteCount = nullptr;
}

bool CDeviceIoControlClient::DeviceIoControl(int, const std::string& deviceName, std::uint32_t code, void* in,
                                             std::uint32_t inSize, void* out, std::uint32_t outSize,
                                             std::uint32_t* bytesReturned, bool async) {
    ClearPending();
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    if (fSetUpResult != 0 || !CheckSinks()) {
        LocalServerTrace("Failure DeviceIoControl(client) returned res: %u", kChannelFailure);
        tLastError = kChannelFailure;
        return false;
    }

    // The request as it goes out: a SCSI command block travels as its 44-byte image with the
    // status byte and the sense bytes behind the data.
    CDeviceIoControlMessage job;
    job.dwIoControlCode = code;
    job.dwReturnCode = 0;
    job.m_deviceName = deviceName;
    job.dwDeviceNameLength = static_cast<std::uint32_t>(deviceName.size());
    job.dwInDataLength = inSize;
    job.dwOutDataLength = outSize;
    job.bAsync = async ? 1 : 0;
    std::uint8_t image[kScsiScanCmdWireSize];
    const std::uint8_t* inBytes = static_cast<const std::uint8_t*>(in);
    bool valid = (!LengthCounts(inSize) || in != nullptr) && (!LengthCounts(outSize) || out != nullptr);
    if (valid && job.IsScsiCommandWithData()) {
        valid = inSize == kScsiScanCmdWireSize;
        if (valid) {
            const auto* command = static_cast<const SScsiScanCmd*>(in);
            WriteScsiScanCmd(*command, image);
            inBytes = image;
            job.m_srbStatus.assign(1, command->srbStatus != nullptr ? *command->srbStatus : 0);
            if (command->senseBuffer != nullptr)
                job.m_sense.assign(command->senseBuffer, command->senseBuffer + command->senseLength);
            else
                job.m_sense.assign(kDefaultSenseLength, 0);
        }
    }

    fPendingCode = code;
    fPendingOut = out;
    fPendingIn = in;
    fPendingInSize = inSize;
    fPendingOutSize = outSize;
    fPendingByteCount = bytesReturned;
    fLastKind = kJobMarker;

    // WriteToInSink: a request too big for the sink is refused unwritten.
    std::size_t written = 0;
    if (valid && fInSink.Lock()) {
        written = job.Write(fInSink.Data(), fInSink.Size(), inBytes, static_cast<const std::uint8_t*>(out));
        fInSink.Unlock();
    }
    fJob = job;
    if (written == 0) {
        LocalServerTrace("Failure WriteToInSink returned res: %u\r\n", kChannelFailure);
        ClearPending();
        tLastError = kChannelFailure;
        return false;
    }
    fOutEvent.Reset();
    fInEvent.Set();
    LocalServerTrace("WriteToInSink sending procMessage:\r\n%s", DumpJobDescriptor(job).c_str());
    if (async)
        return true;

    const std::uint32_t result = WaitServerResponse(fWaitPeriod, true);
    ClearPending();
    if (result != 0) {
        LocalServerTrace("Failure DeviceIoControl(client) returned res: %u", result);
        tLastError = result;
        return false;
    }
    return true;
}

std::uint32_t CDeviceIoControlClient::WaitServerResponse(std::uint32_t timeoutMs, bool wait) {
    const std::uint32_t result = ReadFromOutSink(timeoutMs, wait);
    ClearPending();
    if (result != 0)
        LocalServerTrace("Failure WaitServerResponse(%u) returned res: %u\r\n", timeoutMs, result);
    return result;
}

std::uint32_t CDeviceIoControlClient::ReadFromOutSink(std::uint32_t timeoutMs, bool wait) {
    std::uint32_t result = kChannelFailure;
    if (fLastKind != kJobMarker && fLastKind != kPeerMarker)
        return result;
    if (!CheckSinks())
        return result;
    if (wait && !fOutEvent.Wait(timeoutMs)) {
        LocalServerTrace("ReadFromOutSink(WaitForSingleObject) failed!\r\n");
        return result;
    }
    if (!fOutSink.Lock())
        return result;
    const std::uint8_t* data = fOutSink.Data();
    const std::uint32_t marker = LoadLE32(data);
    if (marker == kPeerMarker) {
        CPeerStatusMessage message;
        if (message.Read(data, fOutSink.Size())) {
            HandlePeerStatusMessage(message);
            // A job is answered only by a job: a peer message in its place fails it.
            result = fLastKind == kJobMarker ? kChannelFailure : 0;
            fLastKind = kPeerMarker;
        }
    } else if (marker == kJobMarker) {
        result = TakeJobReply(data, fOutSink.Size());
        fLastKind = kJobMarker;
    }
    fOutSink.Unlock();
    return result;
}

std::uint32_t CDeviceIoControlClient::TakeJobReply(const std::uint8_t* bytes, std::size_t size) {
    SJobView view;
    if (!ParseJob(bytes, size, view))
        return kChannelFailure;
    fJob = view.header;
    if (view.outLength != (LengthCounts(fPendingOutSize) ? fPendingOutSize : 0)) {
        LocalServerTrace("Failure! m_JobDesc.m_dwOutDataLength != nOutBufferSize!\r\n");
        return kChannelFailure;
    }
    if (view.inLength > 0 && fPendingIn != nullptr) {
        // Everything is checked before anything is copied.
        if (view.header.dwIoControlCode != fPendingCode || view.inLength != fPendingInSize)
            return kChannelFailure;
        if (view.header.IsScsiCommandWithData()) {
            auto* command = static_cast<SScsiScanCmd*>(fPendingIn);
            SScsiScanCmd reply = *command;
            ReadScsiScanCmd(bytes + view.inOffset, reply);
            if (view.inLength != kScsiScanCmdWireSize || !view.hasStatusBlock ||
                reply.senseLength != command->senseLength || reply.transferLength > command->transferLength ||
                reply.cdbLength > sizeof reply.cdb ||
                (command->senseBuffer != nullptr && view.senseLength > command->senseLength))
                return kChannelFailure;
            reply.size = kScsiScanCmdWireSize;
            *command = reply;
            if (command->srbStatus != nullptr)
                *command->srbStatus = bytes[view.srbStatusOffset];
            if (command->senseBuffer != nullptr)
                std::memcpy(command->senseBuffer, bytes + view.senseOffset, view.senseLength);
        } else {
            std::memcpy(fPendingIn, bytes + view.inOffset, view.inLength);
        }
        if (view.outLength > 0)
            std::memcpy(fPendingOut, bytes + view.outOffset, view.outLength);
        if (view.header.dwReturnCode == 0 && fPendingByteCount != nullptr)
            *fPendingByteCount = static_cast<std::uint32_t>(view.outLength);
    }
    return view.header.dwReturnCode;
}

void CDeviceIoControlClient::HandlePeerStatusMessage(const CPeerStatusMessage& message) {
    fLastPeerKind = message.nPeerStatusOpcode;
    switch (message.nPeerStatusOpcode) {
    case eLogOn:
        LocalServerTrace("HandlePeerStatusMessage:eLogOn\r\n");
        break;
    case eLogOff:
        LocalServerTrace("HandlePeerStatusMessage:eLogOff\r\n");
        break;
    case eInquiry:
        LocalServerTrace("HandlePeerStatusMessage:eInquiry\r\n");
        break;
    case eShutdown:
        LocalServerTrace("HandlePeerStatusMessage:eShutdown\r\n");
        break;
    case eWaitPeriod: {
        // A decimal number; a fraction is dropped, anything unreadable leaves the period alone.
        const std::string& text = message.m_strMessage;
        std::uint64_t value = 0;
        std::size_t i = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value <= kWaitForever)
            value = value * 10 + static_cast<std::uint64_t>(text[i++] - '0');
        if (i > 0 && (i == text.size() || text[i] == '.') && value <= kWaitForever)
            fWaitPeriod = static_cast<std::uint32_t>(value);
        LocalServerTrace("HandlePeerStatusMessage:eWaitPeriod: wait period: %u\r\n", fWaitPeriod);
        break;
    }
    case ePingServer:
        LocalServerTrace("HandlePeerStatusMessage:ePingServer\r\n");
        break;
    default:
        break;
    }
}

bool CDeviceIoControlClient::WritePeerMessage(const CPeerStatusMessage& message) {
    if (!fInSink.Lock())
        return false;
    const std::size_t written = message.Write(fInSink.Data(), fInSink.Size());
    fInSink.Unlock();
    if (written != 0)
        fLastKind = kPeerMarker;
    return written != 0;
}

std::uint32_t CDeviceIoControlClient::ReadServerResponse() {
    const std::uint32_t result = WaitServerResponse(fWaitPeriod, false);
    // What was read was the server logging this client off: the manager's flags follow.
    if (result == 0 && fLastKind == kPeerMarker && fLastPeerKind == eLogOff)
        if (CLocalServerManager* manager = GetLocalServerManager())
            manager->OnServerLoggedOff(this);
    return result;
}

std::uint32_t CDeviceIoControlClient::WaitServerProcessSignal() {
    if (fProcessEvent.Wait(kServerStartWaitMs))
        return 0;
    LocalServerTrace("Failure WaitServerProcessSignal returned dwWait:%u res:%u", 258u, kChannelFailure);
    return kChannelFailure;
}

bool CDeviceIoControlClient::SendLogOn(const std::string& serverPath, const std::string& logonText,
                                       bool start) {
    if (!CheckSinks())
        return false;
    const int windows = CountServerConsoleWindows();
    if (start) {
        struct stat info {};
        // Only an absolute path to an existing file is started, never a name looked up elsewhere.
        if (!serverPath.empty() && serverPath[0] == '/' && stat(serverPath.c_str(), &info) == 0 &&
            S_ISREG(info.st_mode)) {
            CWaitCursorScope waiting;
            LocalServerTrace("UnsignalServerProcess\r\n");
            fProcessEvent.Reset();
            if (SpawnProcess({serverPath}) != 0)
                return false;
        }
        if (windows == 0) {
            LocalServerTrace("WaitServerProcessSignal(10000)\r\n");
            if (WaitServerProcessSignal() != 0)
                return false;
        }
    }
    fReadsInProgress = 0;
    const CPeerStatusMessage message(eLogOn, true, logonText);
    if (!WritePeerMessage(message))
        return false;
    LocalServerTrace("SendLogOn sending peerMessage:\r\n%s", DumpPeerStatusMessage(message, true).c_str());
    fOutEvent.Reset();
    fInEvent.Set();
    return WaitServerResponse(fWaitPeriod, true) == 0;
}

bool CDeviceIoControlClient::SendLogOff(bool wait) {
    CWaitCursorScope waiting;
    if (fRole != 0 || !CheckSinks()) {
        PostLocalServerNotification(eNotifyServerStopped);
        return false;
    }
    const CPeerStatusMessage message(eLogOff, wait);
    if (!WritePeerMessage(message)) {
        PostLocalServerNotification(eNotifyServerStopped);
        return false;
    }
    LocalServerTrace("SendLogOff sending peerMessage:\r\n%s", DumpPeerStatusMessage(message, true).c_str());
    if (wait)
        fOutEvent.Reset();
    fInEvent.Set();
    return wait ? WaitServerResponse(fWaitPeriod, true) == 0 : true;
}

bool CDeviceIoControlClient::SendInquiryInfo(const std::string& text) {
    if (fRole != 0 || !CheckSinks())
        return false;
    const CPeerStatusMessage message(eInquiry, false, text);
    if (!WritePeerMessage(message))
        return false;
    LocalServerTrace("SendInquiryInfo sending peerMessage:\r\n%s", DumpPeerStatusMessage(message, true).c_str());
    fOutEvent.Reset();
    fInEvent.Set();
    return true;
}

bool CDeviceIoControlClient::SendWaitPeriod(std::uint32_t milliseconds) {
    if (fRole != 0 || !CheckSinks())
        return false;
    const std::string text = std::to_string(milliseconds);
    const CPeerStatusMessage message(eWaitPeriod, false, text);
    if (!WritePeerMessage(message))
        return false;
    LocalServerTrace("SendWaitPeriod(%s) sending peerMessage:\r\n%s", text.c_str(),
                  DumpPeerStatusMessage(message, true).c_str());
    fWaitPeriod = milliseconds;
    fInEvent.Set();
    return true;
}

bool CDeviceIoControlClient::SendPingServer(std::uint32_t timeoutMs) {
    if (fRole != 0 || !CheckSinks())
        return false;
    const CPeerStatusMessage message(ePingServer, true);
    if (!WritePeerMessage(message))
        return false;
    LocalServerTrace("SendPingServer(%u) sending peerMessage:\r\n%s", timeoutMs,
                  DumpPeerStatusMessage(message, true).c_str());
    fOutEvent.Reset();
    fInEvent.Set();
    return WaitServerResponse(timeoutMs, true) == 0;
}

void CDeviceIoControlClient::PostLocalServerNotification(std::int64_t code) {
    if (fNotificationSocket == nullptr || !fNotificationSocket->IsOpen() || fFolder.empty())
        return;
    CNotificationSocket::Broadcast(fFolder, getpid(), code, fNotificationSocket->Path());
}

int CDeviceIoControlClient::CountServerConsoleWindows() {
    return !fFolder.empty() && CServerLockFile::IsHeld(fFolder, kServerLockName) ? 1 : 0;
}

CDeviceIoControlClient* GetDeviceIoControlClient() {
    std::lock_guard<std::mutex> hold(gClientLock);
    if (gClient == nullptr)
        gClient = new (std::nothrow) CDeviceIoControlClient();
    return gClient;
}

void DeleteDeviceIoControlClient() {
    std::lock_guard<std::mutex> hold(gClientLock);
    delete gClient;
    gClient = nullptr;
}

CDeviceIoControlClient* GetExistingDeviceIoControlClient() {
    std::lock_guard<std::mutex> hold(gClientLock);
    return gClient;
}

bool DeviceIoControlEx(void*, int handle, const std::string& deviceName, std::uint32_t code, void* in,
                       std::uint32_t inSize, void* out, std::uint32_t outSize, std::uint32_t* bytesReturned,
                       bool async) {
    // Straight to the device unless the program has logged on to a local server.
    CDeviceIoControlClient* client = IsLoggedOnToLocalServer() ? GetExistingDeviceIoControlClient() : nullptr;
    bool ok = false;
    if (client == nullptr) {
        const int error = DevicePortControl(handle, code, in, inSize, out, outSize, bytesReturned);
        ok = error == 0;
        if (!ok) {
            LocalServerTrace("Failure ::DeviceIoControl returned FALSE");
            tLastError = static_cast<std::uint32_t>(error);
        }
    } else if (handle == kInvalidDeviceHandle || client->GetSetUpResult() != 0) {
        LocalServerTrace("Failure DeviceIoControlEx: Sending a failure ACK");
        tLastError = kChannelFailure;
    } else {
        ok =
            client->DeviceIoControl(handle, deviceName, code, in, inSize, out, outSize, bytesReturned, async);
    }
    if (!ok)
        LocalServerTrace("Failure DeviceIoControlEx returned FALSE");
    else
        tLastError = 0;
    return ok;
}

std::uint32_t GetLastDeviceIoError() {
    return tLastError;
}
