#include "ui/frame/RemoteDispatch.h"

#include <atomic>
#include <cmath>
#include <exception>
#include <sys/stat.h>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "remote/CameraSetupEvents.h"
#include "remote/EventHeader.h"
#include "remote/SessionEvents.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/ImagingCounter.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/RemoteNotice.h"

namespace {

std::atomic<bool> remoteEventBusy{false};

// Clears the busy flag on every way out of a performed request, exceptions included.
class CBusyScope {
public:
    CBusyScope() { remoteEventBusy.store(true); }
    ~CBusyScope() { remoteEventBusy.store(false); }
    CBusyScope(const CBusyScope&) = delete;
    CBusyScope& operator=(const CBusyScope&) = delete;
};

std::u16string RemoteText(const char* english, unsigned id) {
    return LoadResourceText(english, id);
}

const char* const kNotCameraMode = "Vantrel is not in camera mode!.";
const char* const kNotScannerMode = "Vantrel is not in scanner mode!.";
const char* const kCaptureDisabled = "Image capturing is diabled in Vantrel!.";
const char* const kUnsupportedEvent = "Unsupported network event!.";

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsNotGiven(const std::string& text) {
    return text.empty() || text == "-1.0";
}

// The capture type of a shot request.
int ShotCaptureType(int type) {
    switch (type) {
    case eSingleShotRequest:
        return 0;
    case eMultiShotRequest:
        return 1;
    case eMicroStepRequest:
        return 2;
    default:
        return 3;
    }
}

// A capture result as it is answered: 1 to 808 stay, other non-zero ones become 113.
int CaptureAnswer(int result, int limit) {
    if (result == 0 || (result >= 1 && result <= limit))
        return result;
    return eErrorVantrel;
}

void TakeCaptureResult(IPreviewWindowLink& preview, std::u16string& message, int fallback, int& result) {
    result = preview.GetLastCaptureResult();
    if (result != 0 && message.empty())
        message = preview.GetErrorText(result, fallback);
    result = CaptureAnswer(result, 808);
}

// Holds the current camera's lock until released or left.
class CCameraLockScope {
public:
    explicit CCameraLockScope(IPreviewWindowLink& preview) : m_preview(&preview) {
        preview.LockCurrentCamera(true);
    }
    ~CCameraLockScope() { Release(); }
    CCameraLockScope(const CCameraLockScope&) = delete;
    CCameraLockScope& operator=(const CCameraLockScope&) = delete;
    void Release() {
        if (m_preview)
            m_preview->LockCurrentCamera(false);
        m_preview = nullptr;
    }

private:
    IPreviewWindowLink* m_preview;
};

struct CRememberedSetup {
    bool m_settings = false;
    bool m_mode = false;
    int m_captureType = 0;
    int m_shutter = 0;
    int m_aperture = 0;
    double m_iso = 0;
};

// Put camera setup and the shots (types 7, 9, 11, 13, 15).
int PerformSetupOrShot(CEventHeader& event, CMainFrame* frame, IPreviewWindowLink& preview,
                       std::u16string& message) {
    auto* request = dynamic_cast<CEventPutCameraSetupRequest*>(&event);
    if (!request) {
        message = RemoteText(kUnsupportedEvent, 41838);
        return eErrorVantrel;
    }
    if (!preview.IsCaptureControlEnabled()) {
        message = RemoteText(kCaptureDisabled, 41837);
        return eErrorVantrel;
    }
    if (!preview.IsCameraDeviceSelected()) {
        message = RemoteText(kNotCameraMode, 41836);
        return eErrorVantrel;
    }
    const int type = event.m_eEventType;
    const int captureType = type == ePutCameraSetupRequest ? request->m_nCaptureType : ShotCaptureType(type);
    const double iso = std::strtod(request->m_sISO.c_str(), nullptr) / 100.0;

    // The camera stays locked while its settings are changed.
    CCameraLockScope cameraLock(preview);
    CRememberedSetup remembered;
    remembered.m_mode = preview.GetCaptureTypeMode();
    if (!request->m_szDateTime.empty())
        preview.SetCameraDate(request->m_szDateTime);
    remembered.m_settings = preview.GetRememberedCaptureSettings(
        remembered.m_captureType, remembered.m_shutter, remembered.m_aperture, remembered.m_iso);

    int result = 0;
    int step = -1;
    auto fail = [&](int code, int failedStep) {
        result = code;
        step = failedStep;
    };
    IRemoteImageBrowser* browser = frame->GetImageBrowser();
    if (captureType != -1 && captureType != 5 && !preview.SetCaptureType(captureType, message))
        fail(eErrorVantrelCaptureTypeInvalid, 0);
    else if (request->m_nShutterSpeed != -1 && !preview.SetShutterSpeed(request->m_nShutterSpeed, message))
        fail(eErrorVantrelExposureInvalid, 1);
    else if (request->m_nAperture != -1 && !preview.SetAperture(request->m_nAperture, message))
        fail(eErrorVantrelApertureInvalid, 2);
    // A request without ISO ("-1.0") leaves the ISO alone.
    else if (iso > 0 && !preview.SetIso(iso, message))
        fail(eErrorVantrelISOInvalid, 3);
    else if (!IsNotGiven(request->m_sImagePath) && !IsFolder(request->m_sImagePath))
        fail(eErrorVantrelPathInvalid, 4);
    else if (!IsNotGiven(request->m_sImageName) && !IsSafeRemoteImageName(request->m_sImageName))
        fail(eErrorVantrelPathInvalid, 4);

    if (step < 0) {
        if (!IsNotGiven(request->m_sImagePath) && browser && browser->GetFolder() != request->m_sImagePath)
            browser->SetFolder(request->m_sImagePath);
        if (!IsNotGiven(request->m_sImageName) && preview.GetCameraCaptureMode() == 1)
            preview.SetNextCaptureFileName(request->m_sImageName);
    }

    cameraLock.Release();
    if (step >= 0) {
        preview.SetCaptureTypeMode(remembered.m_mode);
        if (remembered.m_settings) {
            std::u16string ignored;
            preview.SetCaptureType(remembered.m_captureType, ignored);
            preview.SetShutterSpeed(remembered.m_shutter, ignored);
            preview.SetAperture(remembered.m_aperture, ignored);
            preview.SetIso(remembered.m_iso, ignored);
        }
        if (message.empty())
            message = LoadResourceText(("Error " + std::to_string(9000 + step)).c_str(), 9000 + step);
        return result;
    }
    if (!IsNotGiven(request->m_sImageName) && browser && browser->GetImageNameText() != request->m_sImageName)
        browser->SetImageNameText(request->m_sImageName);
    if (preview.GetCameraCaptureMode() != 1 && type != ePutCameraSetupRequest) {
        preview.OnPreviewOrCapture();
        TakeCaptureResult(preview, message, 8999, result);
    }
    return result;
}

int PerformScanToFile(IPreviewWindowLink& preview, std::u16string& message) {
    if (IsAppQuitting() || !preview.CanScanToFile()) {
        message = RemoteText(kCaptureDisabled, 41837);
        return eErrorVantrel;
    }
    if (preview.IsCameraDeviceSelected()) {
        message = RemoteText(kNotScannerMode, 41839);
        return eErrorVantrel;
    }
    preview.ScanToFile();
    int result = 0;
    TakeCaptureResult(preview, message, 41746, result);
    return result;
}

int PerformRemoteRawMode(CEventHeader& event, IPreviewWindowLink& preview, std::int32_t userId,
                         std::u16string& message) {
    if (!preview.IsCaptureControlEnabled() || !preview.IsCameraDeviceSelected())
        return eErrorVantrelUnsupportedEvent;
    auto* request = dynamic_cast<CEventRemoteRuvrRequest*>(&event);
    if (!request) {
        message = RemoteText(kUnsupportedEvent, 41838);
        return eErrorVantrel;
    }
    const bool enable = request->m_bRemoteModeOn != 0;
    const bool suppress = enable && request->m_bStayInBackground != 0;
    // Only boxes suppressed from now on belong to the answers: an older text is dropped.
    if (suppress && !AreMessageBoxesSuppressed())
        TakeLastMessage();
    SetMessageBoxesSuppressed(suppress);
    const bool done =
        preview.SetRemoteRuvrMode(request->m_nToken, userId, enable, request->m_bApplyOrientation != 0);
    // Boxes stay suppressed only while the mode is on.
    if (!done)
        SetMessageBoxesSuppressed(false);
    return done ? 0 : 1;
}

} // namespace

CRemoteEventQueue::CRemoteEventQueue() {
    SetMessage(static_cast<int>(kRemoteQueueMessage));
}

CRemoteEventQueue::~CRemoteEventQueue() = default;

void CRemoteEventQueue::Push(std::unique_ptr<CEventHeader> event) {
    std::lock_guard lock(GetMutex());
    GetVector().push_back(std::move(event));
}

void CRemoteEventQueue::PushFront(std::unique_ptr<CEventHeader> event) {
    std::lock_guard lock(GetMutex());
    GetVector().insert(GetVector().begin(), std::move(event));
}

std::unique_ptr<CEventHeader> CRemoteEventQueue::TakeFirst() {
    std::lock_guard lock(GetMutex());
    if (GetVector().empty())
        return nullptr;
    std::unique_ptr<CEventHeader> first = std::move(GetVector().front());
    GetVector().erase(GetVector().begin());
    return first;
}

bool IsRemoteEventBusy() {
    return remoteEventBusy.load();
}

bool IsSafeRemoteImageName(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name.find("..") != std::string::npos)
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F)
            return false;
    // Invalid UTF-8 does not survive the round trip.
    return WideToUtf8String(Utf8StringToWide(name)) == name;
}

bool IsRemoteWorkRunning() {
    return remoteEventBusy.load() || IsAppQuitting() || GetImagingCounter().load() != 0;
}

bool IsRemoteHandlingBlocked(CMainFrame* frame) {
    if (IsRemoteWorkRunning())
        return true;
    IPreviewWindowLink* preview = frame ? frame->GetPreviewWindowLink() : nullptr;
    return preview && !preview->IsCaptureControlEnabled();
}

int HandleOrQueueRemoteEvent(CMainFrame* frame, const CEventHeader& event, std::int32_t userId,
                             bool queueWhenBusy) {
    if (!frame)
        return 1;
    // A disabled capture control alone holds only the requests already waiting: a new one,
    // when none waits before it, is carried out at once, so that a capture is refused (113)
    // instead of waiting for a person to enable capturing again.
    const bool waitingBefore = frame->GetRemoteEventQueue().GetCount() > 0;
    if (!IsRemoteHandlingBlocked(frame) || (!IsRemoteWorkRunning() && !waitingBefore)) {
        std::unique_ptr<CEventHeader> copy = event.Clone();
        copy->m_lUserId = userId;
        const int result = DispatchRemoteEvent(*copy, frame, userId);
        if (result != eErrorVantrelBusy || !queueWhenBusy)
            return result;
    }
    if (queueWhenBusy) {
        // The whole event waits, body included, so it is carried out as it was asked.
        std::unique_ptr<CEventHeader> copy = event.Clone();
        copy->m_lUserId = userId;
        frame->GetRemoteEventQueue().Push(std::move(copy));
    }
    return 1;
}

int DispatchRemoteEvent(CEventHeader& event, CMainFrame* frame, std::int32_t userId) {
    if (IsAppQuitting() || !frame || !frame->GetPreviewWindowLink())
        return 1;
    IRemoteServerLink* server = frame->GetRemoteServer();
    std::string log =
        "---> " + EventTypeName(event.m_eEventType) + " from user " + std::to_string(userId) + "\r\n";
    if (server && server->IsDetailedLog())
        log += event.ToString() + "\r\n";

    std::u16string message;
    std::u16string notice;
    std::unique_ptr<CEventHeader> response;
    int result = 1;
    bool reply = false;
    switch (event.m_eEventType) {
    case eLogonRequest:
    case eLogoffRequest:
    case ePingRequest:
        log += " Unsupported event type!.\r\n";
        break;
    case eGetCameraSetupRequest:
    case eVantrelLogonRequest:
    case eVantrelLogoffRequest:
        result = PerformRemoteEvent(event, frame, message, &response, &notice);
        reply = true;
        break;
    case ePutCameraSetupRequest:
    case eSingleShotRequest:
    case eMultiShotRequest:
    case eMicroStepRequest:
    case ePreviewRequest:
    case eScanRuvoRequest:
    case eRemoteRuvrModeRequest:
        result = PerformRemoteEvent(event, frame, message, nullptr, &notice);
        reply = true;
        break;
    case eVantrelLogonResponse:
    case eVantrelLogoffResponse:
        return 0;
    default:
        break;
    }
    // A request that meets a busy frame waits instead of being answered.
    if (reply && result == eErrorVantrelBusy)
        return result;
    if (result != 0) {
        log += "Could'nt handle the message: ErrorCode (Text): " + std::to_string(result) + " (" +
               ErrorCodeName(result) + ")" + " Reason: " + WideToUtf8String(message) + "\r\n";
        if (server)
            server->AddTQRPLogLine(log);
    }
    if (reply && !response)
        response = CreateRemoteResponse(event.GetAnswerType(), frame, event.m_nToken, userId);
    if (reply)
        SendRemoteResponse(frame, message, std::move(response), result);
    // The client has its answer before the operator sees the text.
    ShowRemoteNotice(notice);
    return result;
}

int PerformRemoteEvent(CEventHeader& event, CMainFrame* frame, std::u16string& message,
                       std::unique_ptr<CEventHeader>* response, std::u16string* notice) {
    int result = eErrorVantrelUnsupportedEvent;
    if (response)
        response->reset();
    message.clear();
    if (notice)
        notice->clear();
    // A disabled capture control is answered by the requests that capture (113).
    if (IsRemoteWorkRunning())
        return eErrorVantrelBusy;
    {
        CBusyScope busy;
        IPreviewWindowLink* preview = frame ? frame->GetPreviewWindowLink() : nullptr;
        // A box raised while a request is carried out (a failed scan, a shot refused) would
        // hold the answer until a person closes it: its text goes with the answer and into
        // the notice instead. The remote raw mode sets the suppression itself.
        const bool holdBoxes = !AreMessageBoxesSuppressed() && event.m_eEventType != eRemoteRuvrModeRequest;
        if (holdBoxes) {
            TakeLastMessage();
            SetMessageBoxesSuppressed(true);
        }
        if (preview) {
            preview->ClearLastCaptureResult();
            const int type = event.m_eEventType;
            try {
                switch (type) {
                case eGetCameraSetupRequest:
                    if (!preview->IsCameraDeviceSelected()) {
                        message = RemoteText(kNotCameraMode, 41836);
                        result = eErrorVantrel;
                        break;
                    }
                    {
                        std::unique_ptr<CEventHeader> created = CreateRemoteResponse(
                            event.GetAnswerType(), frame, event.m_nToken, event.m_lUserId);
                        if (auto* setup = dynamic_cast<CEventGetCameraSetupResponse*>(created.get())) {
                            if (IRemoteImageBrowser* browser = frame->GetImageBrowser()) {
                                setup->m_sCurrentImageName = browser->GetImageNameText().substr(0, 256);
                                setup->m_sCurrentImagePath = browser->GetFolder();
                            }
                            setup->m_vCaptureTypes = preview->GetCaptureTypeList();
                            setup->m_vApertures = preview->GetApertureList();
                            setup->m_vShutterSpeeds = preview->GetShutterList();
                            setup->m_vISOs = preview->GetIsoList();
                            setup->m_nCurrentCaptureType = preview->GetCaptureType();
                            setup->m_nCurrentAperture = preview->GetAperture();
                            setup->m_nCurrentShutterSpeed = preview->GetShutterSpeed();
                            setup->SetCurrentISO(static_cast<float>(preview->GetIso()));
                            preview->GetCameraSerialAndDate(setup->m_szCameraSN, setup->m_szDateTime);
                            setup->m_nFocalLength = preview->GetFocalLength();
                        }
                        if (response)
                            *response = std::move(created);
                        result = 0;
                    }
                    break;
                case ePutCameraSetupRequest:
                case eSingleShotRequest:
                case eMultiShotRequest:
                case eMicroStepRequest:
                case ePreviewRequest:
                    result = PerformSetupOrShot(event, frame, *preview, message);
                    break;
                case eScanRuvoRequest:
                    result = PerformScanToFile(*preview, message);
                    break;
                case eRemoteRuvrModeRequest:
                    result = PerformRemoteRawMode(event, *preview, event.m_lUserId, message);
                    break;
                case eVantrelLogonRequest:
                case eVantrelLogoffRequest:
                    if (response) {
                        *response = CreateRemoteResponse(event.GetAnswerType(), frame, event.m_nToken,
                                                         event.m_lUserId);
                        result = *response ? 0 : result;
                    }
                    break;
                default:
                    message = RemoteText(kUnsupportedEvent, 41838);
                    break;
                }
            } catch (const std::exception& error) {
                message = u"Exception: " + Utf8StringToWide(std::string(error.what()).substr(0, 255));
                result = eErrorVantrel;
            } catch (...) {
                message = u"Unknown exception in MainFrm";
                result = eErrorVantrel;
            }
        }
        if (holdBoxes) {
            SetMessageBoxesSuppressed(false);
            const std::u16string held = TakeLastMessage();
            if (!held.empty() && message.find(held) == std::u16string::npos)
                message += (message.empty() ? u"" : u" ") + held;
        }
        if (AreMessageBoxesSuppressed()) {
            // Suppressed box texts go with the answer and into the trace.
            const std::u16string suppressed = TakeLastMessage();
            if (!suppressed.empty())
                TraceLog(0x400, "Suppressed message: %s", WideToUtf8String(suppressed).c_str());
            message += suppressed;
            if (result != 0 && event.m_eEventType == eRemoteRuvrModeRequest)
                SetMessageBoxesSuppressed(false);
        } else if (!message.empty()) {
            // Never a modal box: the operator's screen and the answer do not wait for a person.
            if (notice)
                *notice = message;
            else
                ShowRemoteNotice(message);
        }
        if (result == 0 && !message.empty())
            result = eErrorVantrel;
    }
    if (frame && frame->GetPreviewWindowLink())
        PostPendingRemoteEvents(frame);
    return result;
}

std::unique_ptr<CEventHeader> CreateRemoteResponse(int answerType, CMainFrame* frame, std::uint32_t token,
                                                   std::int32_t userId) {
    if (answerType < 2 || answerType > 28 || answerType % 2 != 0)
        return nullptr;
    std::unique_ptr<CEventHeader> event = CreateEventOfType(answerType);
    auto* response = dynamic_cast<CEventHeaderResponse*>(event.get());
    IPreviewWindowLink* preview = frame ? frame->GetPreviewWindowLink() : nullptr;
    if (!response || !preview || !preview->HasDeviceManager())
        return event;
    response->m_nVantrelMode = preview->IsCurrentDeviceVirtual()   ? 1
                               : preview->IsCameraDeviceSelected() ? 2
                                                                   : 4;
    if (answerType == eVantrelLogonResponse) {
        if (auto* logon = dynamic_cast<CEventVantrelLogonResponse*>(response)) {
            const std::string name = WideToUtf8String(GetProductName());
            if (!name.empty())
                logon->m_sServerNickName = name;
        }
    }
    response->m_nToken = token;
    response->m_lUserId = userId;
    return event;
}

void SendRemoteResponse(CMainFrame* frame, const std::u16string& message,
                        std::unique_ptr<CEventHeader> response, int code) {
    auto* answer = dynamic_cast<CEventHeaderResponse*>(response.get());
    if (!answer)
        return;
    if (!message.empty())
        answer->m_sReason = WideToUtf8String(message);
    if (code < 0)
        code = MapCaptureErrorCode(code);
    answer->m_lVantrelErrorCode = code;
    if (IRemoteServerLink* server = frame ? frame->GetRemoteServer() : nullptr)
        server->DeliverRemoteResponse(*answer);
}

int MapCaptureErrorCode(int code) {
    switch (code) {
    case 0:
        return 0;
    case -1:
        return eErrorCaptureError;
    case -2:
        return eErrorCaptureCancelled;
    case -3:
        return eErrorCaptureMemoryFull;
    case -4:
        return eErrorCaptureNotSupported;
    case -5:
        return eErrorCaptureBadMultiLight;
    case -6:
        return eErrorCaptureBadMultiPixel;
    case -7:
        return eErrorCaptureLightTooLow;
    case -8:
        return eErrorCaptureBadBlackShot;
    case -9:
        return eErrorCaptureNoDiskSpace;
    default:
        return eErrorGeneralCaptureError;
    }
}

void PostPendingRemoteEvents(CMainFrame* frame) {
    if (!frame || IsRemoteHandlingBlocked(frame))
        return;
    frame->GetRemoteEventQueue().Notify();
}

bool OnRemoteQueueItem(CMainFrame* frame, std::unique_ptr<CEventHeader>& event) {
    if (IsAppQuitting() || !event || !frame || IsRemoteHandlingBlocked(frame))
        return false;
    const int result = DispatchRemoteEvent(*event, frame, event->m_lUserId);
    if (result == eErrorVantrelBusy) {
        frame->GetRemoteEventQueue().Push(std::move(event));
        return false;
    }
    return true;
}

void DrainRemoteEventQueue(CMainFrame* frame) {
    CRemoteEventQueue& queue = frame->GetRemoteEventQueue();
    while (queue.GetCount() > 0 && !IsRemoteHandlingBlocked(frame)) {
        std::unique_ptr<CEventHeader> event = queue.TakeFirst();
        if (!OnRemoteQueueItem(frame, event)) {
            // Declined: it keeps its place (unless it went to the end as busy).
            if (event)
                queue.PushFront(std::move(event));
            break;
        }
    }
}
