#include "devices/DeviceIoControlServer.h"

#include <algorithm>
#include <cstring>

#include <unistd.h>

#include "platform/ByteOrder.h"
#include "platform/DevicePort.h"

using byteorder::LoadLE32;

namespace {

// The reader wakes this often to notice a stop; a message set meanwhile stays signalled.
constexpr std::uint32_t kReaderSliceMs = 100;
constexpr int kNotificationSliceMs = 100;

} // namespace

CDeviceIoControlServer::CDeviceIoControlServer(std::string channel)
    : CDeviceIoControlClient(std::move(channel)) {
    fRole = 1;
}

CDeviceIoControlServer::~CDeviceIoControlServer() {
    Stop();
    for (const auto& [name, fd] : fDevices)
        CloseDevicePort(fd);
}

bool CDeviceIoControlServer::Start() {
    if (fRunning)
        return true;
    if (fSetUpResult != 0 || !CheckSinks())
        return false;
    if (!fLock.Acquire(fFolder, kServerLockName))
        return false;
    fSocket.Open(fFolder);
    SetNotificationSocket(&fSocket);
    fStop = false;
    fShutdown = false;
    fRunning = true;
    fReader = std::thread(&CDeviceIoControlServer::ReaderLoop, this);
    fNotifier = std::thread(&CDeviceIoControlServer::NotificationLoop, this);
    return true;
}

void CDeviceIoControlServer::Stop() {
    if (!fRunning)
        return;
    fStop = true;
    fReader.join();
    fNotifier.join();
    fRunning = false;
    PostLocalServerNotification(eNotifyServerStopped);
    SetNotificationSocket(nullptr);
    fSocket.Close();
    fLock.Release();
    fProcessEvent.Set();
    RequestShutdown();
}

void CDeviceIoControlServer::RequestShutdown() {
    std::lock_guard<std::mutex> hold(fStateLock);
    fShutdown = true;
    fShutdownSignal.notify_all();
}

void CDeviceIoControlServer::WaitForShutdown() {
    std::unique_lock<std::mutex> hold(fStateLock);
    fShutdownSignal.wait(hold, [this] { return fShutdown; });
}

std::string CDeviceIoControlServer::GetClientName() {
    std::lock_guard<std::mutex> hold(fStateLock);
    return fClientName;
}

std::string CDeviceIoControlServer::GetInquiryText() {
    std::lock_guard<std::mutex> hold(fStateLock);
    return fInquiryText;
}

std::uint32_t CDeviceIoControlServer::GetClientWaitPeriod() {
    std::lock_guard<std::mutex> hold(fStateLock);
    return fClientWaitPeriod;
}

void CDeviceIoControlServer::NotificationLoop() {
    while (!fStop) {
        SLocalNotification notification;
        if (fSocket.Receive(kNotificationSliceMs, notification) && notification.code == eNotifyStopRequest)
            RequestShutdown();
    }
}

void CDeviceIoControlServer::ReaderLoop() {
    fProcessEvent.Set();
    std::vector<std::uint8_t> message;
    while (!fStop) {
        if (!fInEvent.Wait(kReaderSliceMs))
            continue;
        // Copy the message out under the lock; only its own length is taken, never the whole sink.
        message.clear();
        if (fInSink.Lock()) {
            const std::uint8_t* data = fInSink.Data();
            const std::uint32_t marker = LoadLE32(data);
            const std::uint32_t total = LoadLE32(data + 4);
            if ((marker == kJobMarker || marker == kPeerMarker) && total <= fInSink.Size())
                message.assign(data, data + total);
            fInSink.Unlock();
        }
        HandleMessage(message);
    }
}

void CDeviceIoControlServer::HandleMessage(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 4)
        return;
    if (LoadLE32(bytes.data()) == kPeerMarker) {
        CPeerStatusMessage message;
        if (message.Read(bytes.data(), bytes.size()))
            HandlePeer(message);
        return;
    }
    RunJob(bytes);
}

void CDeviceIoControlServer::HandlePeer(const CPeerStatusMessage& message) {
    {
        std::lock_guard<std::mutex> hold(fStateLock);
        switch (message.nPeerStatusOpcode) {
        case eLogOn:
            fClientName = message.m_strMessage;
            break;
        case eLogOff:
            fClientName.clear();
            break;
        case eInquiry:
            fInquiryText = message.m_strMessage;
            break;
        case eWaitPeriod:
            fClientWaitPeriod =
                static_cast<std::uint32_t>(std::strtoul(message.m_strMessage.c_str(), nullptr, 10));
            break;
        default:
            break;
        }
    }
    if (message.nResponseNeeded == 1) {
        CPeerStatusMessage reply = message;
        reply.dwReturnCode = 0;
        reply.nResponseNeeded = 0;
        bool written = false;
        if (fOutSink.Lock()) {
            written = reply.Write(fOutSink.Data(), fOutSink.Size()) != 0;
            fOutSink.Unlock();
        }
        if (written)
            fOutEvent.Set();
    }
    if (message.nPeerStatusOpcode == eShutdown)
        RequestShutdown();
}

int CDeviceIoControlServer::DeviceFor(const std::string& name) {
    if (const auto it = fDevices.find(name); it != fDevices.end())
        return it->second;
    const int fd = OpenDevicePort(name);
    if (fd >= 0)
        fDevices[name] = fd;
    return fd;
}

void CDeviceIoControlServer::RunJob(const std::vector<std::uint8_t>& bytes) {
    SJobView view;
    CDeviceIoControlMessage reply;
    if (!ParseJob(bytes.data(), bytes.size(), view)) {
        // Not a job we can read: the client gets the channel's failure, no data.
        reply.dwReturnCode = kChannelFailure;
        WriteReply(reply, nullptr, nullptr);
        return;
    }
    const CDeviceIoControlMessage& request = view.header;
    std::vector<std::uint8_t> in(bytes.begin() + static_cast<std::ptrdiff_t>(view.inOffset),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(view.inOffset + view.inLength));
    std::vector<std::uint8_t> out(bytes.begin() + static_cast<std::ptrdiff_t>(view.outOffset),
                                  bytes.begin() +
                                      static_cast<std::ptrdiff_t>(view.outOffset + view.outLength));
    reply.dwIoControlCode = request.dwIoControlCode;
    reply.m_deviceName = request.m_deviceName;
    reply.dwDeviceNameLength = request.dwDeviceNameLength;
    reply.bAsync = request.bAsync;
    reply.dwInDataLength = request.dwInDataLength;

    const bool scsi = request.IsScsiCommandWithData();
    SScsiScanCmd command;
    std::uint8_t srbStatus = 0;
    std::vector<std::uint8_t> sense;
    void* inPointer = in.data();
    std::uint32_t inSize = static_cast<std::uint32_t>(in.size());
    if (scsi) {
        if (in.size() < kScsiScanCmdWireSize) {
            reply.dwReturnCode = kChannelFailure;
            reply.dwInDataLength = 0;
            WriteReply(reply, nullptr, nullptr);
            return;
        }
        // The block is rebuilt with this process's own status and sense buffers.
        ReadScsiScanCmd(in.data(), command);
        sense.assign(command.senseLength, 0);
        if (!request.m_srbStatus.empty())
            srbStatus = request.m_srbStatus[0];
        std::copy_n(request.m_sense.begin(), std::min(sense.size(), request.m_sense.size()), sense.begin());
        command.srbStatus = &srbStatus;
        command.senseBuffer = sense.empty() ? nullptr : sense.data();
        inPointer = &command;
        inSize = kScsiScanCmdWireSize;
    }

    std::uint32_t returned = 0;
    const int fd = DeviceFor(request.m_deviceName);
    if (fd < 0) {
        reply.dwReturnCode = kChannelFailure;
        returned = static_cast<std::uint32_t>(out.size());
    } else {
        const int error = DevicePortControl(fd, request.dwIoControlCode, inPointer, inSize, out.data(),
                                            static_cast<std::uint32_t>(out.size()), &returned);
        reply.dwReturnCode = static_cast<std::uint32_t>(error);
        returned = std::min<std::uint32_t>(returned, static_cast<std::uint32_t>(out.size()));
    }
    reply.dwOutDataLength = returned;
    if (scsi) {
        WriteScsiScanCmd(command, in.data());
        reply.m_srbStatus.assign(1, srbStatus);
        reply.m_sense = sense;
    }
    WriteReply(reply, in.data(), out.data());
    if (request.bAsync != 0)
        PostLocalServerNotification(eNotifyAsyncReply);
}

void CDeviceIoControlServer::WriteReply(CDeviceIoControlMessage& reply, const std::uint8_t* in,
                                        const std::uint8_t* out) {
    if (in == nullptr)
        reply.dwInDataLength = 0;
    if (out == nullptr)
        reply.dwOutDataLength = 0;
    bool written = false;
    if (fOutSink.Lock()) {
        written = reply.Write(fOutSink.Data(), fOutSink.Size(), in, out) != 0;
        fOutSink.Unlock();
    }
    if (written)
        fOutEvent.Set();
}
