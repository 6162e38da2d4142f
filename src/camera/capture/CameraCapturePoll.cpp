// CCamera: the capture state poll that the capture flow runs regularly (can the back take a
// shot, are pictures waiting to be fetched, must a black shot or the calibration come
// first), the capture fetcher it drives, and the switch to remote capture, in which every
// fetched picture goes to the remote-control server's callback.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "camera/capture/BackUpdateAfterConnect.h"
#include "camera/capture/Camera.h"
#include "camera/capture/CameraHostContext.h"
#include "camera/capture/CaptureFetcher.h"
#include "camera/capture/CaptureFetcherRuvr.h"
#include "camera/commands/CameraHW.h"
#include "camera/commands/ModePageStatus.h"
#include "core/Mutex.h"
#include "core/Stream.h"
#include "devices/AsyncReadQueue.h"
#include "imagefiles/CaptureData.h"
#include "settings/CameraPreferences.h"
#include "settings/DebugManager.h"
#include "settings/PreferencesPC.h"

namespace {

// Capture modes the poll answers.
constexpr int kModeReady = 0;
constexpr int kModePicturesWaiting = 1;
constexpr int kModeBlackShotFirst = 2;
constexpr int kModeNotReady = 3;
constexpr int kModeNoShotState = 5;
constexpr int kModeBackBusy = 6;
constexpr int kModeOther = 7;
constexpr int kModeNoBack = 8;
constexpr int kModeExposing = 11;
constexpr int kModeRebuildBuffers = 12;
constexpr int kModeSettingsRead = 13;
constexpr int kModeBit800 = 14;
constexpr int kModeEvent = 15;
constexpr int kModeEventBoth = 16;

// Shot buffers of fewer pixels than this cannot hold a type-3 sensor's shot.
constexpr std::uint32_t kType3Pixels = 16646400;
// The debug value that marks a cast shot, and what the poll leaves in it once answered.
constexpr int kCastShotValue = 38;
constexpr std::int16_t kCastShotAnswered = 12345;

std::atomic<std::int32_t> gMultiShotRequest{0};
std::atomic<std::int32_t> gWorkPlaneSwitch{0};

bool IgnoreCardCaptures() { return IsDebugKeySet("ignoreCF"); }

} // namespace

std::int32_t CCamera::GetMultiShotRequest() {
    return gMultiShotRequest.load();
}

void CCamera::SetMultiShotRequest(std::int32_t word) {
    gMultiShotRequest.store(word);
}

std::int32_t CCamera::GetWorkPlaneSwitch() {
    return gWorkPlaneSwitch.load();
}

void CCamera::SetWorkPlaneSwitch(std::int32_t word) {
    gWorkPlaneSwitch.store(word);
}

std::uint32_t CCamera::GetSensorPixelCount() const {
    if (m_hw != nullptr && m_hw->GetBackType() == kBackLater) {
        const CCameraHW::SBackInfo* info = m_hw->GetBackInfo();
        return info != nullptr ? static_cast<std::uint32_t>(info->sensorWidth) * info->sensorHeight : 0;
    }
    return static_cast<std::uint32_t>(m_storedWidth) * static_cast<std::uint32_t>(m_storedHeight);
}

bool CCamera::HasCardCaptures() {
    if (m_fetcher == nullptr || m_hw == nullptr)
        return false;
    if (m_hw->GetBackType() == kBackLater)
        return true;
    if (m_hw->GetBackType() == kBackNone)
        return m_fetcher->GetCaptureCount(true) > 0;
    return false;
}

int CCamera::GetFetchedCaptureCount() {
    return m_fetcher != nullptr ? m_fetcher->GetCaptureCount(true) : 0;
}

std::unique_ptr<CMutexProtector> CCamera::LockFetcher() {
    if (m_fetcher == nullptr)
        return nullptr;
    return std::make_unique<CMutexProtector>(m_fetcher->GetLock());
}

bool CCamera::SetRemoteCapture(bool on, RemoteCaptureCallback callback, void* userData) {
    if (m_fetcher != nullptr && m_fetcher->GetCaptureCount(true) > 0)
        return false;
    if (on) {
        m_remoteCallback = callback;
        m_remoteUserData = userData;
        if (m_shootingTarget != 1) {
            m_fetcher.reset();
            m_shootingTarget = 1;
        }
    } else {
        m_remoteCallback = nullptr;
        m_remoteUserData = nullptr;
        if (m_shootingTarget != 0) {
            m_fetcher.reset();
            m_shootingTarget = 0;
        }
    }
    return true;
}

bool CCamera::DeliverNextRemoteCapture() {
    if (m_remoteCallback == nullptr || m_fetcher == nullptr || !HasCardCaptures())
        return false;
    if (m_captureMode != kModePicturesWaiting)
        return true;
    CMutexProtector guard(m_fetcher->GetLock());
    if (m_fetcher->GetCaptureCount(false) > 0) {
        const std::int64_t id = m_fetcher->NextReadyCapture(false);
        CCaptureData* capture = id >= 0 ? m_fetcher->FindCaptureLocked(static_cast<std::uint32_t>(id)) : nullptr;
        if (capture != nullptr && capture->m_complete && capture->GetStream() != nullptr) {
            CFileSpec file;
            capture->GetStream()->GetFileSpec(file);
            m_fetcher->RemoveCapture(static_cast<std::uint32_t>(id));
            m_remoteCallback(file, m_remoteUserData);
        }
    }
    return true;
}

bool CCamera::MakeFetchedFileSpec(CFileSpec& file) {
    // Only the plain name the card gave is kept: any folder part (either separator, or a
    // volume's colon) is dropped, and "." or ".." are no names at all.
    std::string name = file.GetName();
    const std::size_t cut = name.find_last_of("/\\:");
    if (cut != std::string::npos)
        name.erase(0, cut + 1);
    const CFileSpec folder = m_hostContext != nullptr ? m_hostContext->GetCaptureFolder() : CFileSpec();
    file.SetPath(folder.GetFullPath());
    file.SetVRefNum(folder.GetVRefNum());
    file.SetParID(folder.GetParID());
    if (name.empty() || name == "." || name == "..") {
        file.SetName(std::string());
        return false;
    }
    file.SetName(name);
    return true;
}

void CCamera::CreateCaptureFetcher() {
    ICaptureFetcherOwner* fetchList = m_hostContext->GetFetchList();
    if (m_shootingTarget == 1) {
        auto fetcher = std::make_unique<CCaptureFetcherRuvr>(fetchList, m_hw.get(), reinterpret_cast<std::uintptr_t>(this));
        fetcher->SetFileSpecCallback([this](CFileSpec& file) { MakeFetchedFileSpec(file); });
        m_fetcher = std::move(fetcher);
    } else {
        m_fetcher = std::make_unique<CCaptureFetcher>(fetchList, m_hw.get());
    }
}

int CCamera::CountWaitingRingEntries() const {
    if (m_cardReaderRing == nullptr)
        return 0;
    std::int32_t total = 0;
    return m_cardReaderRing->CountFilled(total);
}

int CCamera::PollCaptureState() {
    if (m_fetcher == nullptr && !IsDebugKeySet("nocf") && m_hostContext != nullptr &&
        m_hostContext->GetFetchList() != nullptr)
        CreateCaptureFetcher();
    if (IsLiveVideoRunning() || m_busy != 0)
        return FinishPoll(kModeReady);

    m_captureMode = kModeNoBack;
    const CCameraPreferences* preferences = GetCameraPreferences();
    if ((preferences != nullptr && preferences->fOfflineMode != 0) || m_hw == nullptr)
        return FinishPoll(kModeReady);

    const int type = m_hw->GetBackType();
    // The body the application is set to (its preferences), else the camera's own.
    const CPreferences* appPreferences = GetAppPreferences();
    const std::int32_t bodySetting = appPreferences != nullptr ? appPreferences->GetCameraType() : m_bodyCode;
    if (m_hw->GetInterface() == nullptr || !m_hw->IsInterfaceConnected() || (bodySetting == 99 && type < 3)) {
        int r = kModeNoBack;
        if (m_fetcher != nullptr && m_fetcher->GetCaptureCount(false) > 0 &&
            m_fetcher->GetCaptureCount(true) == m_fetcher->GetCaptureCount(false) && !IgnoreCardCaptures())
            r = kModePicturesWaiting;
        m_captureMode = r;
        return FinishPoll(r);
    }
    if (type == kBackCalvexOld) {
        m_captureMode = kModeNotReady;
        return FinishPoll(kModeNotReady);
    }
    if (type == kBackLegacy2 || type == kBackLaterOld) {
        m_captureMode = kModeNoBack;
        return FinishPoll(kModeNoBack);
    }
    if (HasCardCaptures()) {
        const int complete = m_fetcher->GetCaptureCount(false);
        const bool receiving = m_fetcher->GetCaptureCount(true) > complete;
        if (complete > 0 || receiving) {
            int r = kModePicturesWaiting;
            if (m_shootingTarget != 1 && (complete == 0 || IgnoreCardCaptures()))
                r = kModeNoBack;
            m_captureMode = r;
            return FinishPoll(r);
        }
    }
    int r = kModeReady;
    const int tail = PollStatusSteps(r);
    if (tail == 0)
        return FinishPoll(r);
    // The common tail.
    if (r == kModeReady || r == kModeExposing || r == kModeBlackShotFirst) {
        m_captureMode = r;
        PrepareCalibrationPhase(*this);
    } else if (r == kModePicturesWaiting) {
        if (HasCardCaptures()) {
            m_fetcher->KickTask();
            m_captureMode = kModeReady;
        } else {
            m_captureMode = kModePicturesWaiting;
        }
    } else {
        // Settings read from the back leave it ready.
        m_captureMode = r == kModeSettingsRead ? kModeReady : r;
    }
    return FinishPoll(r);
}

// Steps 7 to 9 of the poll: the back's status. Answers 1 when the common tail is to run, 0
// when the poll ends at once (the mode is then stored).
int CCamera::PollStatusSteps(int& r) {
    const int type = m_hw->GetBackType();
    const int waiting = CountWaitingRingEntries();
    std::uint32_t status = 0;
    int readResult = kCamOK;
    if (m_cardReaderRing != nullptr && waiting > 0) {
        status = 0x2;
    } else if (m_cardReaderRing != nullptr && !m_cardReaderRing->IsBusy()) {
        r = kModeReady;
        readResult = kCamCommandFailed;
    } else {
        std::uint32_t percentage = 0;
        bool pictureReady = false;
        readResult = m_hw->GetStatusFlags(status, percentage, pictureReady);
    }

    if ((m_stateFlags & 0x3) == 0x3) {
        if (readResult == kCamNotConnected) {
            r = kModeNotReady;
            m_captureMode = r;
            return 0;
        }
        if (readResult != kCamOK)
            return 1;
        r = (status & 0x40) != 0 ? kModeExposing : kModeReady;
        if ((status & 0x2) != 0) {
            if ((status & 0x1) != 0) {
                m_hw->RefreshStatus(1, 0, nullptr);
                const auto serial = static_cast<std::int32_t>(m_hw->GetSerialNumber());
                if (m_lastBackSerial != -1 && serial == m_lastBackSerial) {
                    m_hw->SetCameraBody(m_bodyCode, false);
                    m_hw->ClearExposureSeen();
                    if (type == kBackLegacy)
                        m_stateFlags &= ~0x8u;
                    else
                        m_hw->ClearPictureStored();
                } else {
                    m_stateFlags = (m_stateFlags & 0x80) | 0x1;
                    r = kModeNotReady;
                    if (m_sensorType == 3 && GetSensorPixelCount() < kType3Pixels) {
                        r = kModeRebuildBuffers;
                        m_captureMode = r;
                        return 0;
                    }
                    RegisterColorDevice(false);
                }
            } else if ((status & 0x400) != 0) {
                if (m_hw->ReadBackSettings() == kCamOK) {
                    if (m_hw->HasLiveVideo())
                        SetupLiveVideoWindows();
                    r = kModeSettingsRead;
                }
                CCameraHW::SBackState& state = m_hw->State();
                state.settingsDirty = false;
                state.settingsChanged = false;
                state.type5SettingsChanged = false;
            } else if ((status & 0x2000) != 0) {
                if (m_hw->ReadBackSettings() == kCamOK) {
                    r = kModeSettingsRead;
                    m_captureMode = kModeReady;
                    return 0;
                }
            } else if ((status & 0x1000) != 0 && type == kBackLater) {
                std::array<std::uint8_t, 72> record{};
                if (m_hw->GetCardInfo(record)) {
                    r = record[68] != 0 && record[66] != 0 ? kModeEventBoth : kModeEvent;
                    m_hw->ClearCardChanged();
                }
            }
            if (r != kModeExposing && r != kModeReady && r != kModeNotReady)
                return 1;
            // A black shot first while no black reference is valid: on a type-1 back, and on a
            // type-3 back in calibration mode 10, whose three black references set the flag
            // (without it every ready poll would take them again, and no capture would follow).
            const CCameraPreferences* preferences = GetCameraPreferences();
            if ((m_stateFlags & 0x8) == 0 &&
                (type == kBackLegacy ||
                 (preferences != nullptr && preferences->fCalibrationMode == 10 && type == kBackCalvex))) {
                r = kModeBlackShotFirst;
                return 1;
            }
            if (waiting > 0 && (m_stateFlags & 0x10) != 0) {
                r = kModePicturesWaiting;
                return 1;
            }
            if ((status & 0x800) != 0) {
                r = kModeBit800;
                m_captureMode = r;
                return 0;
            }
            return 1;
        }
        if ((status & 0x8) != 0) {
            r = kModeBackBusy;
            m_captureMode = r;
            return 0;
        }
        if ((status & 0x20) != 0) {
            r = waiting > 0 ? kModePicturesWaiting : kModeBackBusy;
            return 1;
        }
        r = kModeOther;
        if (type == kBackCalvex && m_hw->GetStatusPage() != nullptr) {
            const auto& page = static_cast<const CModePageShortStatus&>(*m_hw->GetStatusPage());
            if (page.GetBankState() == 1 && page.GetBackState() == 0)
                r = kModeNoShotState;
        }
        m_captureMode = r;
        return 0;
    }

    if (readResult == kCamOK && (status & 0x3) != 0) {
        r = kModeNotReady;
        if (type == kBackLater &&
            !(m_hw->IsConnected() != nullptr && m_hw->DeviceIdentity().versionWords[1] != 0))
            r = kModeNoShotState;
    } else {
        r = kModeNoShotState;
    }
    if ((status & 0x1) != 0 && (status & 0x2) == 0)
        m_hw->ClearExposureSeen();
    if ((m_stateFlags & 0x1) != 0 && (status & 0x3) == 0x3 && type == kBackCalvex) {
        m_hw->RefreshStatus(1, 0, nullptr);
        if (static_cast<std::int32_t>(m_hw->GetSerialNumber()) != m_lastBackSerial)
            RegisterColorDevice(false);
        m_hw->ClearPictureStored();
    }
    // From the next poll on the back's first status counts as seen: a back that answered
    // once is a back that is there, and whether it is prepared decides the rest.
    if (readResult == kCamOK)
        m_stateFlags |= 0x1;
    m_captureMode = (r == kModeExposing || r == kModeSettingsRead) ? kModeReady : r;
    return 0;
}

// The end of every poll: what the debug keys, the capture driver's multi-shot request and
// the cast-shot marker make of the result.
int CCamera::FinishPoll(int r) {
    if (r == kModePicturesWaiting && IgnoreCardCaptures())
        r = kModeReady;
    const std::int32_t request = GetMultiShotRequest();
    if (request == 102 || request == 103)
        return r == kModeReady || r == kModeExposing ? kModePicturesWaiting : r;
    if (r == kModeReady && debugValue[kCastShotValue] == 2) {
        debugValue[kCastShotValue] = kCastShotAnswered;
        return kModeNotReady;
    }
    return r;
}
