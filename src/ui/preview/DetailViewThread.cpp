// The feedback thread of a detail view: its start with a copy of what the update reads
// (the parameter block), its body, its cancel and reaping, the two completion messages, the
// colour-manager synchronisation and the suspend guard.
#include <algorithm>
#include <chrono>

#include <QCoreApplication>

#include "color/ColorManager.h"
#include "color/DeviceColorProfileCache.h"
#include "color/ICMColorManager.h"
#include "core/TraceLog.h"
#include "pipeline/ImageData.h"
#include "pipeline/ImageDataPC.h"
#include "scanner/ScannerTIFFPC.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "tasks/ThreadManager.h"
#include "ui/frame/ImagingCounter.h"
#include "ui/kit/ImageDIB.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/WindowGlobals.h"
#include "ui/preview/DetailView.h"

namespace {

constexpr const char* kFeedbackThreadName = "TDetailView::BeginFeedbackThread";

std::mutex gColorSyncMutex;
int gColorSyncSet = 0;
bool gColorSyncPendingClear = false;

// The pause of the suspend guard.
std::mutex gPauseMutex;
std::condition_variable gPauseChanged;
int gPauseCount = 0;

// Copies a record through its assignment.
template <class T>
void CopyRecord(T* target, const T* source) {
    if (target != nullptr && source != nullptr && target != source)
        *target = *source;
}

} // namespace

// The completion event: auto-reset, not signalled at creation.
class TDetailView::CFeedbackDone {
public:
    void Set() {
        {
            std::lock_guard lock(m_mutex);
            m_signalled = true;
        }
        m_changed.notify_all();
    }
    // True when the event came within the time; it is reset then.
    bool Wait(std::uint32_t milliseconds) {
        std::unique_lock lock(m_mutex);
        const auto ready = [this] { return m_signalled; };
        if (milliseconds == kWaitInfinite)
            m_changed.wait(lock, ready);
        else if (!m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
            return false;
        m_signalled = false;
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_signalled = false;
};

int TDetailView::GetImagingCount() {
    return GetImagingCounter().load();
}

std::atomic<int>& TDetailView::ImagingCounter() {
    return GetImagingCounter();
}

int TDetailView::GetColorSyncSet() {
    std::lock_guard lock(gColorSyncMutex);
    return gColorSyncSet;
}

void TDetailView::ResetColorSync() {
    std::lock_guard lock(gColorSyncMutex);
    gColorSyncSet = 0;
    gColorSyncPendingClear = false;
}

// --- Parameter block ---

TDetailView::CDetailThreadContextParam::~CDetailThreadContextParam() {
    delete m_threadImage;
    if (m_threadImageData != nullptr) {
        delete m_threadImageData->GetCorrection();
        delete m_threadImageData->GetDescription();
        if (CScannerTIFF* scanner = m_threadImageData->GetFileSource())
            scanner->SetDescription(nullptr);
        delete m_threadImageData;
    }
}

void TDetailView::CDetailThreadContextParam::SetInt(int kind, int value) {
    std::lock_guard lock(m_lock);
    switch (kind) {
    case eSpare: m_spare = value; break;
    case eLocked: m_locked = value != 0; break;
    case eZoom: m_zoom = static_cast<std::int16_t>(value); break;
    case eHires: m_hires = value != 0; break;
    case eParentVisible: m_parentVisible = value != 0; break;
    default: break;
    }
}

void TDetailView::CDetailThreadContextParam::SetRect(int kind, const CRect& rect) {
    std::lock_guard lock(m_lock);
    if (kind == eViewSize)
        m_viewSize = rect;
    else if (kind == eRegion)
        m_region = rect;
}

void TDetailView::CDetailThreadContextParam::SetPointer(int kind, void* pointer) {
    std::lock_guard lock(m_lock);
    switch (kind) {
    case eDataItem: m_dataItem = static_cast<const CDetailRawFile*>(pointer); break;
    case eThreadImage: m_threadImage = static_cast<CImageDIB*>(pointer); break;
    case eThreadImageData: m_threadImageData = static_cast<CImageDataPC*>(pointer); break;
    case eColorConverter:
        if (m_threadImageData != nullptr)
            m_colorConverter = pointer;
        break;
    default: break;
    }
}

int TDetailView::CDetailThreadContextParam::GetInt(int kind) {
    std::lock_guard lock(m_lock);
    switch (kind) {
    case eSpare: return m_spare;
    case eLocked: return m_locked;
    case eZoom: return m_zoom;
    case eHires: return m_hires;
    case eParentVisible: return m_parentVisible;
    default: return 0;
    }
}

CRect TDetailView::CDetailThreadContextParam::GetRect(int kind) {
    std::lock_guard lock(m_lock);
    return kind == eViewSize ? m_viewSize : kind == eRegion ? m_region : CRect();
}

void* TDetailView::CDetailThreadContextParam::GetPointer(int kind) {
    std::lock_guard lock(m_lock);
    switch (kind) {
    case eDataItem: return const_cast<CDetailRawFile*>(m_dataItem);
    case eThreadImage: return m_threadImage;
    case eThreadImageData: return m_threadImageData;
    case eColorConverter: return m_threadImageData != nullptr ? m_colorConverter : nullptr;
    default: return nullptr;
    }
}

void TDetailView::CDetailThreadContextParam::Reset() {
    std::lock_guard lock(m_lock);
    m_zoom = 100;
    m_hires = m_parentVisible = m_locked = false;
    m_spare = 0;
    m_viewSize = m_region = CRect();
    m_dataItem = nullptr;
    m_colorConverter = nullptr;
}

// --- Start ---

bool TDetailView::HasFeedbackThread() {
    std::lock_guard lock(m_threadMutex);
    return m_hFeedbackThread != nullptr;
}

bool TDetailView::HasFeedbackEvent() {
    std::lock_guard lock(m_threadMutex);
    return m_hFeedbackDone != nullptr;
}

void TDetailView::RunDirect(const CDetailRawFile* dataItem, int kind) {
    if (kind == 2)
        UpdatePreview(dataItem);
    else if (kind == 1)
        UpdateCorrected(false, false);
}

int TDetailView::BeginFeedbackThread(const CDetailRawFile* dataItem, int kind) {
    TraceLog(kDetailTraceMask, "ENTER TDetailView(m_ViewIdx:%i)::BeginFeedbackThread", m_ViewIdx);
    KillFeedbackThread(0, true);
    if (IsClosing() || !GetHost()->HasPreviewWindow() || GetHost()->GetImageData() == nullptr)
        return 0;
    CImageData* appData = GetHost()->GetImageData();
    const bool fromFile = appData->GetFileSource() != nullptr &&
                          appData->GetCurrentSource() == static_cast<CScanner*>(appData->GetFileSource());
    if (!GetHost()->IsImageDataEmpty() && !m_bDragging && !fromFile) {
        RunDirect(dataItem, kind);
        return 0;
    }
    const int side = GetDetailBufferSize();
    EnsureDisplayImage(side, side);
    bool started = false;
    if (m_pImage != nullptr) {
        {
            std::lock_guard lock(m_threadMutex);
            m_hFeedbackDone = std::make_shared<CFeedbackDone>();
        }
        if (m_nUpdateDepth.load() != 0)
            m_nUpdateDepth.store(0);
        PrepareThreadContext(dataItem);
        if (m_pStateCopy == nullptr)
            m_pStateCopy = new TDetailView(false);
        SaveStateToCopy();
        m_ThreadKind.store(kind);
        m_bThreadFinished.store(false);
        {
            std::lock_guard lock(m_threadMutex);
            m_pRoutineDone = m_hFeedbackDone;
        }
        m_bRoutineRunning.store(true);
        ThreadHandle handle = nullptr;
        CWorkerThread* thread = StartManagedThread(&handle, kFeedbackThreadName, &TDetailView::FeedBackThread,
                                                   &TDetailView::NotifyThreadClosed, this, -1, kCreateSuspended);
        if (thread == nullptr) {
            std::lock_guard lock(m_threadMutex);
            m_bRoutineRunning.store(false);
            m_pRoutineDone.reset();
            m_hFeedbackDone.reset();
            m_bThreadFinished.store(true);
        } else {
            {
                std::lock_guard lock(m_threadMutex);
                m_hFeedbackThread = handle;
            }
            TraceLog(kDetailTraceMask, "ENTER TDetailView(m_ViewIdx:%i)::BeginFeedbackThread call ResumeThread",
                     m_ViewIdx);
            // A thread that did not start never runs its routine: only then does the update
            // run here, so that the view never has two writers.
            if (ResumeThreadHandle(handle) != 1) {
                m_bRoutineRunning.store(false);
                if (!IsClosing())
                    UpdatePreview(nullptr);
            }
            m_ThreadResult.store(kDetailThreadStarted);
            m_LastResult.store(kDetailThreadStarted);
            ShowBusy(true);
            started = true;
        }
    }
    if (!started && !IsClosing())
        UpdatePreview(nullptr);
    return 0;
}

std::int16_t TDetailView::UpdateFeedback(int mode, const CDetailRawFile* dataItem, int kind) {
    const bool threaded = mode == 1 || (mode != 0 && IsThreadedDetail());
    if (threaded) {
        BeginFeedbackThread(dataItem, kind);
        return 0;
    }
    if (IsThreadedDetail())
        KillFeedbackThread(0, true);
    return UpdatePreview(dataItem);
}

void TDetailView::PrepareThreadContext(const CDetailRawFile* dataItem) {
    m_ThreadParam.Reset();
    if (m_ThreadParam.GetThreadImageData() == nullptr) {
        try {
            auto* description = new CImageDescription;
            auto* correction = new CImageCorrection;
            auto* scanner = new CScannerTIFFPC(description);
            auto* data = new CImageDataPC(scanner);
            data->SetDescription(description);
            data->SetCorrection(correction);
            data->SetSource(CImageData::kSourceFile);
            // The feedback thread converts colours with a manager of its own.
            data->SetColorManager(new CICMColorManager);
            data->SetOwnsColorManager(true);
            m_ThreadParam.SetPointer(CDetailThreadContextParam::eThreadImageData, data);
        } catch (const std::exception&) {
        }
    }
    CImageData* threadData = m_ThreadParam.GetThreadImageData();
    CImageData* appData = GetHost()->GetImageData();
    if (!IsClosing() && threadData != nullptr && appData != nullptr) {
        threadData->SetSource(CImageData::kSourceFile);
        threadData->SetCaptureLink(appData->GetCaptureLink());
        m_ThreadParam.SetPointer(CDetailThreadContextParam::eColorConverter, appData->GetCameraPixelCorrection());
        threadData->SetCameraPixelCorrectionEnabled(appData->IsCameraPixelCorrectionEnabled());
        threadData->SetFilmRepairAllowed(appData->IsFilmRepairAllowed());
        CopyRecord(threadData->GetCorrection(), appData->GetCorrection());
        CopyRecord(threadData->GetDescription(), appData->GetDescription());
        if (threadData->GetColorManager() == nullptr)
            threadData->SetColorManager(appData->GetColorManager());
        SyncThreadColorManager();
        CScannerTIFF* appFile = appData->GetFileSource();
        if (appFile != nullptr && appData->GetCurrentSource() == static_cast<CScanner*>(appFile)) {
            auto* threadFile = static_cast<CScannerTIFFPC*>(threadData->GetFileSource());
            *threadFile = static_cast<const CScannerTIFFPC&>(*appFile);
            threadFile->SetDescription(threadData->GetDescription());
        }
    }
    if (m_pImage != nullptr) {
        if (CImageDIB* threadImage = m_ThreadParam.GetThreadImage()) {
            threadImage->Copy(*m_pImage);
        } else {
            auto* copy = new CImageDIB(*m_pImage);
            m_ThreadParam.SetPointer(CDetailThreadContextParam::eThreadImage, copy);
        }
    }
    m_ThreadParam.SetPointer(CDetailThreadContextParam::eDataItem, const_cast<CDetailRawFile*>(dataItem));
    const QSize size = GetViewSize();
    m_ThreadParam.SetRect(CDetailThreadContextParam::eViewSize, CRect(0, 0, size.width(), size.height()));
    bool zoomFlag = true;
    if (IsHiresPreview() && appData != nullptr)
        zoomFlag = appData->GetCurrentSource() != static_cast<CScanner*>(appData->GetFileSource());
    m_ThreadParam.SetRect(CDetailThreadContextParam::eRegion, GetRegionAtCentre(zoomFlag));
    m_ThreadParam.SetInt(CDetailThreadContextParam::eLocked, IsLocked());
    m_ThreadParam.SetInt(CDetailThreadContextParam::eZoom, GetZoom());
    m_ThreadParam.SetInt(CDetailThreadContextParam::eHires, IsHiresPreview());
    if (GetHost()->GetDetailWindow() != nullptr)
        m_ThreadParam.SetInt(CDetailThreadContextParam::eParentVisible, GetHost()->IsDetailWindowVisible());
}

// --- Thread body ---

std::uint32_t TDetailView::FeedBackThread(void* param) {
    auto* view = static_cast<TDetailView*>(param);
    if (view == nullptr)
        return 0;
    std::shared_ptr<CFeedbackDone> done;
    {
        std::lock_guard lock(view->m_threadMutex);
        done = view->m_pRoutineDone;
    }
    std::uint32_t result = 0;
    if (IsThreadedDetail())
        result = view->RunFeedbackBody();
    // The routine's end: the last touch of the view. The event is this routine's own, so
    // setting it afterwards is safe even when the view is gone by then; it is set on every
    // road, so that a kill that saw the routine running never waits for ever.
    {
        std::lock_guard lock(view->m_threadMutex);
        view->m_bRoutineRunning.store(false);
        view->m_routineEnded.notify_all();
    }
    if (done)
        done->Set();
    return result;
}

std::uint32_t TDetailView::RunFeedbackBody() {
    if (!IsClosing()) {
        CSuspendDetailThread::WaitWhilePaused(this);
        std::lock_guard feedbackLock(GetDetailFeedbackMutex());
        if (!IsCancelRequested() && !IsClosing()) {
            const int kind = m_ThreadKind.load();
            TraceLog(kDetailTraceMask, "ENTER TDetailView(m_ViewIdx:%i)::FeedBackThread(ThreadKind:%s)", m_ViewIdx,
                     kind == 2 ? "UpdatePreview" : "UpdateCorrected");
            bool ran = false;
            std::int16_t result = 1;
            CImageData* data = m_ThreadParam.GetThreadImageData();
            bool cancelled = data != nullptr && IsCancelRequested();
            if (!cancelled) {
                if (data != nullptr && !IsClosing())
                    data->PrepareCorrection();
                if (!IsCancelRequested() && !IsClosing()) {
                    ran = true;
                    if (kind == 2) {
                        result = UpdatePreview(nullptr);
                    } else if (kind == 1) {
                        UpdateCorrected(false, false);
                        result = -1;
                    }
                }
                cancelled = IsCancelRequested() || IsClosing() || (result != -1 && result != 0);
            }
            if (!cancelled) {
                m_ThreadResult.store(cmdFinishUpdatePreview);
                TraceLog(kDetailTraceMask, "SUCCESS TDetailView(m_ViewIdx:%i)::FeedBackThread", m_ViewIdx);
                QCoreApplication::postEvent(this, new CWindowMessageEvent(cmdFinishUpdatePreview,
                                                                          reinterpret_cast<std::uintptr_t>(this),
                                                                          result));
            } else {
                if (ran)
                    RestoreStateFromCopy();
                m_ThreadResult.store(cmdCancelledUpdatePreview);
                TraceLog(kDetailTraceMask, "CANCELLED TDetailView(m_ViewIdx:%i)::FeedBackThread", m_ViewIdx);
                // A source error goes with its number, so that the window side shows it; a
                // cancel or any other failure goes with 1.
                const std::intptr_t code = result >= 2 && !IsCancelRequested() && !IsClosing() ? result : 1;
                QCoreApplication::postEvent(
                    this, new CWindowMessageEvent(cmdCancelledUpdatePreview, reinterpret_cast<std::uintptr_t>(this), code));
            }
        }
        m_bThreadFinished.store(true);
        TraceLog(kDetailTraceMask, "EXIT TDetailView(m_ViewIdx:%i)::FeedBackThread res:%d", m_ViewIdx, 0);
    }
    ExitManagedThread(0, false);
    return 0;
}

// --- Kill ---

bool TDetailView::WaitForRoutineEnd(std::uint32_t milliseconds) {
    std::unique_lock lock(m_threadMutex);
    const auto ended = [this] { return !m_bRoutineRunning.load(); };
    if (milliseconds == kWaitInfinite) {
        m_routineEnded.wait(lock, ended);
        return true;
    }
    return m_routineEnded.wait_for(lock, std::chrono::milliseconds(milliseconds), ended);
}

int TDetailView::KillFeedbackThread(std::uint32_t knownExitCode, bool cancel) {
    ThreadHandle handle = nullptr;
    std::shared_ptr<CFeedbackDone> done;
    {
        std::lock_guard lock(m_threadMutex);
        handle = m_hFeedbackThread;
        done = m_hFeedbackDone;
    }
    const int result = handle != nullptr || done != nullptr ? 1 : 0;
    std::uint32_t exitCode = knownExitCode;
    bool ok = true;
    if (handle != nullptr) {
        TraceLog(kDetailTraceMask, "ENTER TDetailView(m_ViewIdx:%i)::KillFeedbackThread", m_ViewIdx);
        if (knownExitCode == 0)
            exitCode = m_bRoutineRunning.load() ? kStillActive : 0;
    }
    if (done == nullptr)
        return result;
    TraceLog(kDetailTraceMask,
             "1.TDetailView(m_ViewIdx:%i)::KillFeedbackThread aBool:%i dwExitCode:%u WAIT FOR THREAD:%d res:%u", m_ViewIdx,
             ok ? 1 : 0, exitCode, cancel ? 0 : 1, 0u);
    if (ok && exitCode == kStillActive && m_bRoutineRunning.load()) {
        if (m_nCancelRequests.load() == 0) {
            if (cancel)
                ++m_nCancelRequests;
            else
                ++m_nKillWaiters;
        } else if (!cancel) {
            ++m_nKillWaiters;
        }
        // Both roads of the body set the event once the thread is past its update.
        const bool signalled = done->Wait(kWaitInfinite);
        TraceLog(kDetailTraceMask, "2.TDetailView(m_ViewIdx:%i)::KillFeedbackThread res:%u", m_ViewIdx,
                 signalled ? 0u : 258u);
        ThreadHandle remaining = nullptr;
        {
            std::lock_guard lock(m_threadMutex);
            remaining = m_hFeedbackThread;
        }
        if (!signalled && remaining != nullptr) {
            TraceLog(kDetailTraceMask, "1.TDetailView(m_ViewIdx:%i)::KillFeedbackThread calls KillTheThread",
                     m_ViewIdx);
            WaitForManagedThread(&remaining, 0);
        }
        while (m_nCancelRequests.load() > 0)
            --m_nCancelRequests;
        while (m_nKillWaiters.load() > 0)
            --m_nKillWaiters;
    } else if (handle != nullptr) {
        TraceLog(kDetailTraceMask, "2.TDetailView(m_ViewIdx:%i)::KillFeedbackThread calls KillTheThread", m_ViewIdx);
        // The routine has ended or is past its update: let it leave, then reap it.
        WaitForRoutineEnd(kWaitInfinite);
        WaitForManagedThread(&handle, 0);
    }
    ThreadHandle stillSet = nullptr;
    {
        std::lock_guard lock(m_threadMutex);
        stillSet = m_hFeedbackThread;
    }
    if (stillSet != nullptr) {
        try {
            StopManagedThread(&stillSet);
        } catch (...) {
        }
    }
    {
        std::lock_guard lock(m_threadMutex);
        m_hFeedbackDone.reset();
        m_hFeedbackThread = nullptr;
    }
    TraceLog(kDetailTraceMask, "EXIT TDetailView(m_ViewIdx:%i)::KillFeedbackThread", m_ViewIdx);
    return result;
}

bool TDetailView::IsFeedbackThreadRunning(bool kill) {
    const bool running = IsThreadedDetail() && m_bRoutineRunning.load();
    if (running && kill)
        KillFeedbackThread(kStillActive, true);
    return running;
}

int TDetailView::NotifyThreadClosed(void* param, ThreadHandle*) {
    auto* view = static_cast<TDetailView*>(param);
    if (view == nullptr)
        return 0;
    TraceLog(kDetailTraceMask, "ENTER TDetailView(m_ViewIdx:%i)::NotifyThreadClosed", view->m_ViewIdx);
    {
        std::lock_guard lock(view->m_threadMutex);
        view->m_hFeedbackThread = nullptr;
        if (view->m_nCancelRequests.load() == 0 && view->m_nKillWaiters.load() == 0)
            view->m_hFeedbackDone.reset();
    }
    TraceLog(kDetailTraceMask, "EXIT TDetailView(m_ViewIdx:%i)::NotifyThreadClosed", view->m_ViewIdx);
    return 0;
}

// --- Messages ---

void TDetailView::OnWindowMessage(const CWindowMessageEvent& message) {
    if (IsClosing())
        return;
    if (message.m_message == cmdCancelledUpdatePreview) {
        TraceLog(kDetailTraceMask, "RECEIVED cmdCancelledUpdatePreview(gPreviewWindow->m_nImaging:%i)(m_ViewIdx:%i)",
                 GetImagingCount(), m_ViewIdx);
        CompleteUpdatePreview(message.m_lParam, false);
        m_LastResult.store(cmdCancelledUpdatePreview);
    } else if (message.m_message == cmdFinishUpdatePreview) {
        TraceLog(kDetailTraceMask, "RECEIVED cmdFinishUpdatePreview(gPreviewWindow->m_nImaging:%i)(m_ViewIdx:%i)",
                 GetImagingCount(), m_ViewIdx);
        CompleteUpdatePreview(message.m_lParam, true);
        m_LastResult.store(cmdFinishUpdatePreview);
    }
}

// --- State copy ---

void TDetailView::CopyStateFrom(const TDetailView& other) {
    std::lock_guard lock(GetDetailViewMutex());
    m_bSelected = other.m_bSelected;
    m_bBorderPending = other.m_bBorderPending;
    m_bFirstBorder = other.m_bFirstBorder;
    m_bUpdatePending = other.m_bUpdatePending;
    m_bDeferredWhileHidden = other.m_bDeferredWhileHidden;
    m_nRenderedOrientation = other.m_nRenderedOrientation;
    m_fRenderedZoom = other.m_fRenderedZoom;
    m_FileSpec = other.m_FileSpec;
    m_nImageWidth = other.m_nImageWidth;
    m_nImageHeight = other.m_nImageHeight;
    m_bFromRaw = other.m_bFromRaw;
    std::copy(other.m_RawGains, other.m_RawGains + 3, m_RawGains);
    m_nCursorState = other.m_nCursorState;
    m_bOrientationChanged = other.m_bOrientationChanged;
    m_ptAnchor = other.m_ptAnchor;
    m_ptDragDelta = other.m_ptDragDelta;
    m_ptLastDelta = other.m_ptLastDelta;
    m_ptLastMouse = other.m_ptLastMouse;
    m_rcLastDrag = other.m_rcLastDrag;
    m_rcDragLimits = other.m_rcDragLimits;
    m_rcDragStartRegion = other.m_rcDragStartRegion;
    m_rcLastSource = other.m_rcLastSource;
    m_rcLastDestination = other.m_rcLastDestination;
    m_rcLastImage = other.m_rcLastImage;
    m_bDragging = other.m_bDragging;
    m_RawParams = other.m_RawParams;
    m_bIdle = other.m_bIdle;
    m_bImagePresent = other.m_bImagePresent;
    m_bImageValid = other.m_bImageValid;
    m_bRendering = other.m_bRendering;
    m_rcImageBounds = other.m_rcImageBounds;
    m_rcRenderedView = other.m_rcRenderedView;
    m_nReadWidth = other.m_nReadWidth;
    m_nReadHeight = other.m_nReadHeight;
    m_nReadOffsetX = other.m_nReadOffsetX;
    m_nReadOffsetY = other.m_nReadOffsetY;
    m_nRegionWidth = other.m_nRegionWidth;
    m_nRegionHeight = other.m_nRegionHeight;
    m_nRenderWidth = other.m_nRenderWidth;
    m_nRenderHeight = other.m_nRenderHeight;
    m_fSourceScale = other.m_fSourceScale;
    m_nRenderedZoomPercent = other.m_nRenderedZoomPercent;
    if (m_bThreadFinished.load()) {
        m_CentreX = other.m_CentreX;
        m_CentreY = other.m_CentreY;
    }
}

void TDetailView::SaveStateToCopy() {
    if (m_pStateCopy != nullptr)
        m_pStateCopy->CopyStateFrom(*this);
}

void TDetailView::RestoreStateFromCopy() {
    if (m_pStateCopy != nullptr)
        CopyStateFrom(*m_pStateCopy);
}

// --- Colour manager ---

void TDetailView::SyncThreadColorManager() {
    if (IsClosing() || !IsThreadedDetail())
        return;
    CImageData* threadData = m_ThreadParam.GetThreadImageData();
    CImageData* appData = GetHost()->GetImageData();
    if (threadData == nullptr || appData == nullptr || threadData->GetColorManager() == nullptr ||
        appData->GetColorManager() == nullptr || !GetHost()->IsIcmChanged())
        return;
    bool clearFlag = false;
    {
        std::lock_guard lock(gColorSyncMutex);
        if (gColorSyncPendingClear) {
            TraceLog(kDetailTraceMask,
                     "TDetailView::SyncThreadColorManager cleared profile states (m_ViewIdx:%i)::BeginFeedbackThread",
                     m_ViewIdx);
            gColorSyncPendingClear = false;
            gColorSyncSet = 0;
        }
        if (m_ViewIdx >= 0 && m_ViewIdx <= 3) {
            gColorSyncSet |= 1 << m_ViewIdx;
            if (gColorSyncSet == 0xF) {
                clearFlag = true;
                gColorSyncPendingClear = true;
            }
        }
    }
    if (threadData->GetColorManager() != appData->GetColorManager()) {
        threadData->GetColorManager()->SetMonitorProfile(appData->GetColorManager()->GetMonitorProfile());
        // The thread's own manager takes the main manager's device profile, so that the
        // device placeholder of an input profile names the same profile on both.
        if (auto* threadManager = dynamic_cast<CICMColorManager*>(threadData->GetColorManager()))
            SetDeviceProfileName(threadManager, appData->GetColorManager()->GetDeviceProfile().GetName());
    }
    CImageData::ApplyProfiles(threadData, nullptr);
    if (m_ViewIdx >= 0 && m_ViewIdx <= 3)
        TraceLog(kDetailTraceMask,
                 "TDetailView::SyncThreadColorManager call to UpdateColorSync (m_ViewIdx:%i)::BeginFeedbackThread",
                 m_ViewIdx);
    if (clearFlag) {
        GetHost()->ClearIcmChanged();
        TraceLog(kDetailTraceMask,
                 "TDetailView::SyncThreadColorManager clear ICM changed flag (m_ViewIdx:%i)::BeginFeedbackThread",
                 m_ViewIdx);
    }
}

// --- Suspend guard ---

CSuspendDetailThread::CSuspendDetailThread() : m_bSavedThreaded(TDetailView::IsThreadedDetail()) {
    if (m_bSavedThreaded) {
        IDetailViewHost* host = TDetailView::GetHost();
        if (host != nullptr && host->GetDetailWindow() != nullptr) {
            for (int index = 0; index < host->GetViewCount(); ++index) {
                TDetailView* view = host->GetView(index);
                if (view != nullptr && view->HasFeedbackThread())
                    m_views.push_back(static_cast<std::int16_t>(index));
            }
        }
    }
    {
        std::lock_guard lock(gPauseMutex);
        ++gPauseCount;
    }
    TDetailView::SetThreadedDetail(false);
}

CSuspendDetailThread::~CSuspendDetailThread() {
    TDetailView::SetThreadedDetail(m_bSavedThreaded);
    {
        std::lock_guard lock(gPauseMutex);
        --gPauseCount;
    }
    gPauseChanged.notify_all();
}

void CSuspendDetailThread::WaitWhilePaused(TDetailView* view) {
    std::unique_lock lock(gPauseMutex);
    // A cancel or the application's end wakes a paused thread: it is looked at every 50 ms.
    while (gPauseCount > 0 && !view->IsCancelRequested() && !view->IsClosing())
        gPauseChanged.wait_for(lock, std::chrono::milliseconds(50));
}
