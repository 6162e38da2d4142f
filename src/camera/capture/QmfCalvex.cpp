#include "camera/capture/QmfCalvex.h"

#include <algorithm>
#include <vector>

#include "camera/capture/Camera.h"
#include "camera/capture/QmfLib.h"
#include "camera/commands/CameraHW.h"
#include "core/WaitCursor.h"
#include "devices/HWInterface.h"
#include "platform/Clock.h"
#include "settings/Progress.h"

namespace {

constexpr std::uint8_t kBodyForRelay = 128;
constexpr std::uint32_t kSettleTime = 3000;
// The relay-busy bit: bit 0 of status page byte 7.
constexpr std::uint16_t kRelayBusyBit = 0x0100;

// The relay operations, the same on both relay pages.
template <class Relay>
std::int32_t PutMessage(CCameraHW& hw, Relay& relay, const std::uint8_t* message) {
    const std::uint8_t count = message[2];
    if (count > kQmfMaxCount)
        return kQmfMessageTooLong;
    const std::span<std::uint8_t> area = relay.GetMessageData();
    if (area.size() < std::size_t{count} + 5u)
        return kQmfInvalidParameter;
    std::uint8_t check = 0;
    for (std::size_t i = 0; i < std::size_t{count} + 3u; ++i) {
        area[i] = message[i];
        check ^= message[i];
    }
    area[count + 3u] = check;
    area[count + 4u] = 0xFF;
    relay.SetMessagePresent(true);
    relay.SetMessageLength(static_cast<std::uint8_t>(count + 4));
    if (hw.WriteModePage(relay, kPageI2Crelay) != kCamOK)
        return kQmfWriteFailed;
    relay.SetMessagePresent(false);
    relay.SetMessageLength(0);
    return kQmfNoError;
}

template <class Relay>
std::int32_t TakeMessage(CCameraHW& hw, Relay& relay, std::uint8_t* buffer) {
    if (hw.ReadModePage(relay, kPageI2Crelay) != kCamOK || relay.GetReplyFlag(2) == 0)
        return kQmfReceiveEmpty;
    const std::span<std::uint8_t> area = relay.GetMessageData();
    const std::size_t count = std::min<std::size_t>({relay.GetReplyByte(1), kQmfMessageArea, area.size()});
    std::copy_n(area.begin(), count, buffer);
    return kQmfNoError;
}

template <class Relay>
std::int32_t WriteRelayMode(CCameraHW& hw, Relay& relay, bool raise) {
    relay.SetRelayMode(raise ? 1 : 2, true);
    if (hw.WriteModePage(relay, kPageI2Crelay) != kCamOK)
        return kQmfWriteFailed;
    relay.SetRelayMode(0, false);
    return kQmfNoError;
}

// Relay on, then the start request: false when either write fails.
template <class Relay>
bool StartRelay(CCameraHW& hw, Relay& relay) {
    relay.SetRelayOn(true);
    if (hw.WriteModePage(relay, kPageI2Crelay) != kCamOK)
        return false;
    relay.SetRelayControl(1);
    if (hw.WriteModePage(relay, kPageI2Crelay) != kCamOK)
        return false;
    relay.SetRelayControl(0);
    return true;
}

template <class Relay>
void StopRelay(CCameraHW* hw, Relay& relay) {
    if (hw != nullptr && hw->ReadModePage(relay, kPageI2Crelay) == kCamOK) {
        relay.SetRelayOn(false);
        hw->WriteModePage(relay, kPageI2Crelay);
    }
}

void ShowRelayNotReady() {
    QmfShowMessage(14, nullptr);
}

} // namespace

CQmfCalvex::CQmfCalvex(QmfLogCallback log, CCamera* camera, CProgress* progress)
    : fLog(log), fCamera(camera), fProgress(progress) {}

CCameraHW* CQmfCalvex::HW() const {
    return fCamera != nullptr ? fCamera->GetHW() : nullptr;
}

std::uint32_t CQmfCalvex::Now() const {
    return fCamera != nullptr ? fCamera->GetTickCount() : 0;
}

void CQmfCalvex::Sleep(std::uint32_t milliseconds) const {
    QmfSleep(fCamera, milliseconds);
}

void CQmfCalvex::Yield() const {
    QmfYield(fCamera);
}

std::int32_t CQmfCalvex::CheckCancel() const {
    if (fProgress == nullptr)
        return kQmfNoDevice;
    return fProgress->IsCancelled() ? kQmfUserAborted : kQmfNoError;
}

void CQmfCalvex::Log(const char* text) const {
    if (fLog != nullptr)
        fLog(0, "%s", text);
}

bool CQmfCalvex::OpenTransport() {
    CCameraHW* hw = HW();
    if (hw == nullptr || hw->GetInterface() == nullptr)
        return false;
    CHWInterface* transport = hw->GetInterface();
    if (!transport->IsConnected()) {
        transport->Connect();
        Log("Camera connected!");
    }
    return true;
}

std::int32_t CQmfCalvex::Connect() {
    const CWaitCursorScope waitCursor;
    if (!OpenTransport())
        return kQmfNotConnected;
    CCameraHW& hw = *HW();
    if (hw.ReadModePage(fBody, kPageCameraBody) != kCamOK || CheckCancel() != kQmfNoError)
        return kQmfNotConnected;
    fBody.SetCameraBody(kBodyForRelay);
    if (fBody.GetVersion() > 1)
        fBody.SetAction(CModePageCameraBody::kActionBody);
    if (hw.WriteModePage(fBody, kPageCameraBody) != kCamOK)
        return kQmfNotConnected;
    if (hw.ReadModePage(fDisplay, kPageDisplaySetup) != kCamOK || CheckCancel() != kQmfNoError)
        return kQmfNotConnected;
    fDisplay.SetCameraBody(kBodyForRelay);
    if (hw.WriteModePage(fDisplay, kPageDisplaySetup) != kCamOK || CheckCancel() != kQmfNoError)
        return kQmfNotConnected;
    Sleep(kSettleTime);
    if (CheckCancel() != kQmfNoError)
        return kQmfNotConnected;
    if (hw.ReadModePage(fRelay, kPageI2Crelay) != kCamOK || CheckCancel() != kQmfNoError)
        return kQmfNotConnected;
    if (!StartRelay(hw, fRelay))
        return kQmfNotConnected;
    if (hw.ReadModePage(fRelay, kPageI2Crelay) != kCamOK || CheckCancel() != kQmfNoError)
        return kQmfNotConnected;
    if (fRelay.GetRelayState() != 0) {
        fConnected = true;
        return kQmfNoError;
    }
    ShowRelayNotReady();
    fConnected = false;
    return kQmfNotConnected;
}

std::int32_t CQmfCalvex::Disconnect() {
    if (fConnected)
        StopRelay(HW(), fRelay);
    CCameraHW* hw = HW();
    if (hw != nullptr && hw->GetInterface() != nullptr && hw->GetInterface()->IsConnected()) {
        hw->GetInterface()->Disconnect();
        Log("Camera disconnected!");
    }
    fConnected = false;
    return kQmfNoError;
}

std::int32_t CQmfCalvex::Reconnect() {
    CCameraHW* hw = HW();
    if (hw == nullptr)
        return -1;
    Disconnect();
    CHWInterface* transport = hw->GetInterface();
    if (transport == nullptr || transport->IsConnected())
        return -1;
    transport->Connect();
    const int read = hw->ReadModePage(fBody, kPageCameraBody);
    if (read != kCamOK)
        return read;
    Sleep(kSettleTime);
    if (CheckCancel() == kQmfUserAborted)
        return -6;
    fBody.SetCameraBody(kBodyForRelay);
    if (fBody.GetVersion() > 1)
        fBody.SetAction(CModePageCameraBody::kActionBody);
    const int result = hw->WriteModePage(fBody, kPageCameraBody);
    Sleep(kSettleTime);
    if (result == kCamOK)
        hw->RebootBack(4);
    return result;
}

std::int32_t CQmfCalvex::SendMessage(const std::uint8_t* message) {
    if (!fConnected)
        return kQmfNotConnected;
    CCameraHW* hw = HW();
    if (hw == nullptr)
        return kQmfNoError;
    return PutMessage(*hw, fRelay, message);
}

std::int32_t CQmfCalvex::Read(std::uint8_t* buffer) {
    if (!fConnected)
        return kQmfNotConnected;
    CCameraHW* hw = HW();
    return hw == nullptr ? kQmfReceiveEmpty : TakeMessage(*hw, fRelay, buffer);
}

std::int32_t CQmfCalvex::SetRelayMode(bool raise) {
    if (!fConnected)
        return kQmfNotConnected;
    CCameraHW* hw = HW();
    return hw == nullptr ? kQmfNoError : WriteRelayMode(*hw, fRelay, raise);
}

std::int32_t CQmfCalvex::WaitIdle() {
    if (!fConnected)
        return kQmfNotConnected;
    CCameraHW* hw = HW();
    if (hw == nullptr)
        return kQmfNotAcknowledged;
    const std::uint32_t start = Now();
    for (;;) {
        bool busy = true;
        if (ReadRelayBusy(*hw, busy) && !busy)
            return kQmfNoError;
        Yield();
        if (Now() - start > kIdleLimit)
            return kQmfNotAcknowledged;
    }
}

bool CQmfCalvex::ReadRelayBusy(CCameraHW& hw, bool& busy) {
    if (hw.ReadModePage(fStatus, kPageStatus) != kCamOK)
        return false;
    busy = (fStatus.GetStatusBits() & kRelayBusyBit) != 0;
    return true;
}

std::int32_t CQmfCalvex::BulkDownload(const std::uint8_t*, std::uint32_t) {
    return kQmfNotConnected;
}

std::int32_t CQmfCalvex::GetBulkStatus(std::uint8_t*, std::uint8_t*) {
    return kQmfNotConnected;
}

// ---- type 7 ----

std::int32_t CQmfCalvex2::Connect() {
    const CWaitCursorScope waitCursor;
    if (!OpenTransport())
        return kQmfNotConnected;
    CCameraHW& hw = *HW();
    if (hw.ReadModePage(fDeviceID, kPageDeviceID) != kCamOK || CheckCancel() != kQmfNoError)
        return kQmfNotConnected;
    if (hw.ReadModePage(fBody2, kPageCameraBody) != kCamOK)
        return kQmfNotConnected;
    fBody2.SetBodyWord1(28);
    fBody2.SetRequest(1);
    if (hw.WriteModePage(fBody2, kPageCameraBody) != kCamOK)
        return kQmfNotConnected;
    Sleep(kSettleTime);
    if (CheckCancel() != kQmfNoError)
        return kQmfNotConnected;
    if (hw.ReadModePage(fRelay2, kPageI2Crelay) != kCamOK || CheckCancel() != kQmfNoError)
        return kQmfNotConnected;
    if (!StartRelay(hw, fRelay2))
        return kQmfNotConnected;
    if (hw.ReadModePage(fRelay2, kPageI2Crelay) != kCamOK || CheckCancel() != kQmfNoError)
        return kQmfNotConnected;
    if (fRelay2.GetRelayValue() != 0) {
        if (fRelay2.GetVersion() >= 2)
            fBulkCapable = true;
        fConnected = true;
        return kQmfNoError;
    }
    ShowRelayNotReady();
    fConnected = false;
    return kQmfNotConnected;
}

std::int32_t CQmfCalvex2::Disconnect() {
    if (fConnected)
        StopRelay(HW(), fRelay2);
    fConnected = false;
    return kQmfNoError;
}

std::int32_t CQmfCalvex2::Reconnect() {
    CCameraHW* hw = HW();
    if (hw == nullptr)
        return kQmfNoError;
    Disconnect();
    if (hw->GetInterface() == nullptr)
        return kQmfNoError;
    Sleep(1000);
    hw->ReapplyTargetAndBody();
    Sleep(1000);
    return kQmfNoError;
}

std::int32_t CQmfCalvex2::SendMessage(const std::uint8_t* message) {
    if (!fConnected)
        return kQmfNotConnected;
    CCameraHW* hw = HW();
    return hw == nullptr ? kQmfNoError : PutMessage(*hw, fRelay2, message);
}

std::int32_t CQmfCalvex2::Read(std::uint8_t* buffer) {
    if (!fConnected)
        return kQmfNotConnected;
    CCameraHW* hw = HW();
    return hw == nullptr ? kQmfReceiveEmpty : TakeMessage(*hw, fRelay2, buffer);
}

std::int32_t CQmfCalvex2::SetRelayMode(bool raise) {
    if (!fConnected)
        return kQmfNotConnected;
    CCameraHW* hw = HW();
    return hw == nullptr ? kQmfNoError : WriteRelayMode(*hw, fRelay2, raise);
}

bool CQmfCalvex2::ReadRelayBusy(CCameraHW& hw, bool& busy) {
    if (hw.ReadModePage(fStatus2, kPageStatus) != kCamOK)
        return false;
    busy = (fStatus2.GetStatusBits() & kRelayBusyBit) != 0;
    return true;
}

std::int32_t CQmfCalvex2::BulkDownload(const std::uint8_t* data, std::uint32_t length) {
    if (!fConnected)
        return kQmfNotConnected;
    CCameraHW* hw = HW();
    if (hw == nullptr)
        return kQmfNoError;
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < length; ++i)
        sum += data[i];
    std::uint8_t header[8];
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<std::uint8_t>(length >> (8 * i));
        header[4 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
    }
    if (hw->Write10(kBulkHeaderBuffer, 0, sizeof header, header) != 0)
        return kQmfWriteFailed;
    const std::uint32_t pieceSize = std::max<std::uint32_t>(hw->GetMaxTransferSize(), 512);
    std::uint8_t buffer = kBulkFirstBuffer;
    bool failed = false;
    std::vector<std::uint8_t> tail;
    for (std::uint32_t position = 0; position < length;) {
        Sleep(200);
        const std::uint32_t left = length - position;
        std::uint32_t piece = pieceSize;
        const std::uint8_t* source = data + position;
        if (left < pieceSize) {
            // The last piece goes out in whole 512-byte units, its tail zero-filled.
            piece = (left + 511) / 512 * 512;
            tail.assign(piece, 0);
            std::copy_n(source, left, tail.begin());
            source = tail.data();
        }
        if (hw->Write10(buffer, 0, piece, source) != 0) {
            failed = true;
            break;
        }
        buffer = kBulkNextBuffer;
        position += std::min(piece, left);
    }
    Sleep(300);
    if (failed)
        return kQmfWriteFailed;
    fRelay2.SetRelayFlag(1);
    if (hw->WriteModePage(fRelay2, kPageI2Crelay) != kCamOK)
        return kQmfWriteFailed;
    fRelay2.SetRelayFlag(0);
    return kQmfNoError;
}

std::int32_t CQmfCalvex2::GetBulkStatus(std::uint8_t* state, std::uint8_t* progress) {
    if (!fConnected)
        return kQmfNotConnected;
    CCameraHW* hw = HW();
    if (hw != nullptr && hw->ReadModePage(fRelay2, kPageI2Crelay) == kCamOK) {
        *state = fRelay2.GetReplyByte(3);
        *progress = fRelay2.GetReplyByte(4);
    }
    return kQmfNoError;
}
