// The preview update thread: one worker per view renders the whole image into the shadow
// buffer and posts its end to the view, which copies the result into the visible picture.
// The thread never touches a widget; it reaches its view only through the shared block,
// under the update-state lock, and only while the view still lives.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "ui/preview/BufferHandler.h"
#include "color/ICMColorManager.h"
#include "ui/preview/BufferHandlerPC.h"
#include "core/DebugSettings.h"
#include "ui/preview/ImageConverterOffscreenPC.h"
#include "core/ThreadMessage.h"
#include "core/ThreadMessageQueue.h"
#include "core/TraceLog.h"
#include "pipeline/ImageData.h"
#include "settings/ImageDescription.h"
#include "tasks/ThreadManager.h"
#include "ui/frame/AppLink.h"
#include "ui/kit/QtPlatform.h"
#include "ui/preview/Preview.h"

namespace {

constexpr const char* kUpdateThreadName = "CPreview::SetUpdateThreadAlive";

// The user's hold of the colour manager for one render; it notes the holding thread in the
// shared block, so that the removal callback can tell whether the hold is still open.
class CColorUseHold {
public:
    CColorUseHold(CUpdateThreadShared* shared, CICMColorManager* manager, std::uint32_t thread)
        : m_shared(shared), m_manager(manager), m_thread(thread) {
        if (!m_manager)
            return;
        m_manager->AcquireUse();
        m_shared->colorHolder.store(m_thread);
    }
    ~CColorUseHold() {
        std::uint32_t expected = m_thread;
        if (m_manager && m_shared->colorHolder.compare_exchange_strong(expected, 0))
            m_manager->ReleaseUse();
    }
    CColorUseHold(const CColorUseHold&) = delete;
    CColorUseHold& operator=(const CColorUseHold&) = delete;

private:
    CUpdateThreadShared* m_shared;
    CICMColorManager* m_manager;
    std::uint32_t m_thread;
};

// Posts the end message to the view when it still lives; the caller holds the lock.
void PostToView(CUpdateThreadParam& param, unsigned message, std::uint32_t thread, std::intptr_t lParam) {
    if (param.window)
        QCoreApplication::postEvent(param.window, new CWindowMessageEvent(message, thread, lParam));
}

// The source's values the render reads: those taken at the start, or a stored preview's
// own size with the source's speed and preview resolution.
SPreviewRenderSource RenderedSource(const CUpdateThreadParam& param) {
    SPreviewRenderSource source = param.source;
    if (param.storedWidth > 0) {
        source.width = static_cast<std::uint32_t>(param.storedWidth);
        source.lines = static_cast<std::uint32_t>(std::max(param.storedHeight, 0));
    }
    return source;
}

// False when the render would place more lines or pixels than the destination of width x
// height holds (turned when the description turned the picture a quarter). A source without
// preview data places nothing.
bool RenderFits(const SPreviewRenderSource& source, bool turned, std::int32_t width, std::int32_t height) {
    if (source.width == 0 || source.lines == 0)
        return true;
    std::int64_t w = source.width;
    std::int64_t h = source.lines;
    if (turned)
        std::swap(w, h);
    return w <= width && h <= height;
}

// Copies the source into two targets a block at a time, so that the second copy reads the
// block from the cache.
void CopyToBoth(std::uint8_t* first, std::uint8_t* second, const std::uint8_t* source, std::size_t bytes) {
    constexpr std::size_t kBlock = 128 * 1024;
    for (std::size_t offset = 0; offset < bytes; offset += kBlock) {
        const std::size_t n = std::min(kBlock, bytes - offset);
        std::memcpy(first + offset, source + offset, n);
        std::memcpy(second + offset, source + offset, n);
    }
}

bool IsPreviewLoopOn() {
    CDebugSettings* settings = GetDebugSettings();
    return settings && (settings->m_LoopFlags & kLoopPreviewBit);
}

std::uint32_t UpdateThreadProc(void* parameter) {
    auto* shared = static_cast<CUpdateThreadShared*>(parameter);
    std::shared_ptr<CUpdateThreadShared> keep;
    if (shared) {
        std::lock_guard lock(shared->updateState);
        keep = std::move(shared->startShare);
    }
    if (!keep) {
        ExitManagedThread(0, false);
        return 0;
    }
    CUpdateThreadParam& param = shared->param;
    const std::uint32_t thread = GetCurrentThreadNumber();
    bool viewMissing;
    {
        std::lock_guard lock(shared->updateState);
        param.threadId = thread;
        viewMissing = param.view == nullptr;
        ++shared->threadsInside;
    }
    bool updateLocked = false;
    CImageDIB* lockedTarget = nullptr;
    try {
        if (!viewMissing) {
            TraceLog(eTracePreview, "ENTERING PREVIEW THREAD m_crPreviewUpdate.Lock()");
            shared->previewUpdate.Lock();
            updateLocked = true;
            CImageData* data;
            std::uint8_t* destination = nullptr;
            std::uint32_t stride = 0;
            bool clipWarning;
            bool cancel;
            std::shared_ptr<CPlatformPtr> shadow;
            CICMColorManager* colorManager;
            bool stored;
            SPreviewRenderSource source;
            {
                std::unique_lock lock(shared->updateState);
                const auto shadowHasMemory = [&] {
                    shadow = param.pShadowBuffer;
                    return shadow && shadow->GetData() && shadow->GetSize() >= param.ShadowBufferSize() &&
                           param.shadowWidth > 0;
                };
                bool shadowMemory = shadowHasMemory();
                // The visible picture's mutex is taken while the update-state lock is held, but
                // never waited for under it: the UI thread takes the picture's mutex first and
                // the update state inside it (the drawing of a file's scanned lines).
                while (!shadowMemory && param.pTargetImage && !param.cancel && param.view) {
                    if (param.pTargetImage->GetMutex().try_lock()) {
                        lockedTarget = param.pTargetImage;
                        break;
                    }
                    lock.unlock();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    lock.lock();
                    shadowMemory = shadowHasMemory();
                }
                param.status = 1;
                clipWarning = param.clipWarning;
                cancel = param.cancel;
                data = param.pImageData;
                colorManager = param.colorManager;
                stored = param.storedWidth > 0;
                source = RenderedSource(param);
                if (shadowMemory) {
                    destination = shadow->GetData();
                    stride = static_cast<std::uint32_t>(param.shadowWidth) * 4u;
                    if (data && !RenderFits(source, param.turned, param.shadowWidth, param.shadowHeight))
                        destination = nullptr;
                } else if (lockedTarget && lockedTarget->HasPixels()) {
                    destination = lockedTarget->GetPixels();
                    stride = lockedTarget->GetRowBytes();
                    if (data &&
                        !RenderFits(source, param.turned, lockedTarget->GetWidth(), lockedTarget->GetHeight()))
                        destination = nullptr;
                }
            }
            bool rendered = false;
            if (data && destination && !cancel) {
                CColorUseHold hold(shared, colorManager, thread);
                rendered = stored ? CPreview::RenderStoredPreview(data, destination, stride, source, clipWarning)
                                  : data->RenderPreview(destination, stride, clipWarning, source);
            } else if (data && !destination) {
                TraceLog(eTracePreview, "PREVIEW THREAD: no destination that holds the image, nothing rendered");
            }
            // The picture is let go before the update-state lock is taken, in the UI thread's order.
            if (lockedTarget)
                lockedTarget->GetMutex().unlock();
            lockedTarget = nullptr;
            {
                std::lock_guard lock(shared->updateState);
                if (param.view)
                    param.view->TakeUpdateRunningLocked();
            }
            shared->previewUpdate.Unlock();
            updateLocked = false;
            std::function<void()> loopSignal;
            {
                std::lock_guard lock(shared->updateState);
                if (rendered) {
                    param.status = 0;
                    PostToView(param, kPreviewRenderFinishedMessage, thread, 1);
                } else {
                    param.status = 2;
                    PostToView(param, kPreviewRenderCancelledMessage, thread, 0);
                }
                loopSignal = param.loopSignal;
            }
            if (!rendered)
                TraceLog(eTracePreview, "PREVIEW THREAD CANCELED!!!!");
            TraceLog(eTracePreview, "LEAVING PREVIEW THREAD m_crPreviewUpdate.UnLock()");
            if (IsPreviewLoopOn() && loopSignal)
                loopSignal();
        }
    } catch (const CWorkerThreadEnd&) {
        throw;
    } catch (...) {
        if (lockedTarget)
            lockedTarget->GetMutex().unlock();
        {
            std::lock_guard lock(shared->updateState);
            PostToView(param, kPreviewRenderCancelledMessage, thread, 0);
        }
        if (updateLocked)
            shared->previewUpdate.Unlock();
        TraceLog(eTracePreview, "PREVIEW THREAD CANCELED - EXCEPTION THROWN!!!! m_crPreviewUpdate.UnLock()");
    }
    ExitManagedThread(0, false);
    {
        std::lock_guard lock(shared->updateState);
        --shared->threadsInside;
    }
    shared->insideChanged.notify_all();
    return 0;
}

// Called by the registry when the thread leaves it: the view forgets the handle, and a
// colour manager hold that the leaving thread still owns is released.
int OnUpdateThreadRemoved(void* parameter, ThreadHandle* handle) {
    auto* shared = static_cast<CUpdateThreadShared*>(parameter);
    if (!shared)
        return 0;
    {
        std::lock_guard lock(shared->updateState);
        if (shared->param.view && handle)
            shared->param.view->ForgetUpdateThreadHandle(*handle);
    }
    const std::uint32_t thread = GetCurrentThreadNumber();
    std::uint32_t expected = thread;
    CICMColorManager* manager = shared->param.colorManager;
    if (manager && manager->GetUseCount() > 0 && shared->colorHolder.compare_exchange_strong(expected, 0))
        manager->ReleaseUse();
    return 0;
}

} // namespace

void COwnedMutex::Lock() {
    m_mutex.lock();
    m_owner.store(std::this_thread::get_id());
}

bool COwnedMutex::Unlock() {
    if (m_owner.load() != std::this_thread::get_id())
        return false;
    m_owner.store(std::thread::id());
    m_mutex.unlock();
    return true;
}

void CPreview::ForgetUpdateThreadHandle(ThreadHandle handle) {
    ThreadHandle expected = handle;
    m_hUpdateThreadHandle.compare_exchange_strong(expected, nullptr);
}

void CPreview::TakeUpdateRunningLocked() {
    m_bUpdateRunning = false;
}

int CPreview::SetUpdateThreadAlive(bool resetOnly, bool flag2) {
    CImageData* data = m_pPreviewWindow ? GetImageData() : nullptr;
    if (m_hUpdateThreadHandle.load() && IsUpdateThreadAlive())
        WaitForUpdateThreadToDie(kWaitInfinite);
    // The source and the description are asked here, on this thread, which changes them.
    const SPreviewRenderSource source = data ? data->GetPreviewRenderSource() : SPreviewRenderSource{};
    const CImageDescription* description = data ? data->GetDescription() : nullptr;
    const bool turned = description && (description->m_rotation == 90 || description->m_rotation == 270);
    IAppLink* app = GetAppLink();
    bool shadowMemory;
    bool destination;
    bool allocated;
    {
        std::lock_guard lock(m_crUpdateState);
        CUpdateThreadParam& param = m_UpdateThreadParam;
        param.pImageData = data;
        param.status = 0;
        m_bUpdateRunning = true;
        param.pTargetImage = &m_ImageDIB;
        allocated = AllocShadowBufferLocked();
        shadowMemory = param.pShadowBuffer && param.pShadowBuffer->GetData();
        param.shadowWidth = shadowMemory ? m_ImageDIB.GetWidth() : 0;
        param.shadowHeight = shadowMemory ? m_ImageDIB.GetHeight() : 0;
        destination = shadowMemory || m_ImageDIB.HasPixels();
        param.window = this;
        param.view = this;
        param.resetOnly = resetOnly;
        param.cancel = false;
        param.flag2 = flag2;
        param.clipWarning = false;
        param.storedWidth = m_szStoredPreview.width() > 0 ? m_szStoredPreview.width() : 0;
        param.storedHeight = m_szStoredPreview.width() > 0 ? m_szStoredPreview.height() : 0;
        param.source = source;
        param.turned = turned;
        param.threadId = 0;
        param.colorManager = m_pColorManager ? m_pColorManager : (app ? app->GetColorManager() : nullptr);
        param.loopSignal = m_pPreviewWindow ? m_pPreviewWindow->GetLoopEventSignal() : std::function<void()>();
    }
    if (!allocated)
        ShowSourceError("AllocShadowBuffer Allocation of shadow buffer failed", __LINE__);
    if (!shadowMemory)
        ShowSourceError("4.Shadow buffering is OFF! on updating lowres previewing", __LINE__);
    if (!destination) {
        // Nothing to render into: no thread is started.
        std::lock_guard lock(m_crUpdateState);
        m_bUpdateRunning = false;
        return 0;
    }
    SetDoNotDraw(true);
    {
        std::lock_guard lock(m_crUpdateState);
        m_pUpdateShared->startShare = m_pUpdateShared;
    }
    ThreadHandle handle = nullptr;
    CWorkerThread* thread = StartManagedThread(&handle, kUpdateThreadName, &UpdateThreadProc, &OnUpdateThreadRemoved,
                                               m_pUpdateShared.get(), -1, kCreateSuspended);
    m_hUpdateThreadHandle.store(handle);
    TraceLog(eTracePreview, "STARTING PREVIEW THREAD m_hUpdateThreadHandle:%p file:%s @ line:%i",
             static_cast<void*>(handle), __FILE__, __LINE__);
    if (thread) {
        m_bAwaitingEndMessage = true;
        ResumeThreadHandle(thread->GetHandle());
    } else {
        std::lock_guard lock(m_crUpdateState);
        m_pUpdateShared->startShare.reset();
        m_bUpdateRunning = false;
        m_bDoNotDraw = false;
    }
    return 0;
}

void CPreview::OnRenderMessage(unsigned message, std::uintptr_t threadId, std::intptr_t lParam) {
    std::uint32_t current;
    {
        std::lock_guard lock(m_crUpdateState);
        current = m_UpdateThreadParam.threadId;
    }
    // The end of a thread that an earlier kill already settled changes nothing.
    if (!m_bAwaitingEndMessage || threadId != current) {
        TraceLog(eTracePreview, "CPreview: end message of an earlier preview thread ignored");
        return;
    }
    m_bAwaitingEndMessage = false;
    const bool finished = message == kPreviewRenderFinishedMessage && lParam != 0;
    if (message == kPreviewRenderCancelledMessage && IsClosing())
        return;
    UpdateThreadFinished(threadId, finished);
    if (m_pYieldLoop) {
        TraceLog(eTracePreview, "Bingo done inhere!");
        m_bYieldResult = finished;
        m_pYieldLoop->quit();
    }
}

int CPreview::UpdateThreadFinished(std::uintptr_t, bool finished) {
    if (IsClosing()) {
        m_nNewImageCount = 0;
        return 0;
    }
    bool cancelled = !finished;
    bool copied = false;
    CImageDIB* target;
    std::shared_ptr<CPlatformPtr> shadow;
    std::int32_t shadowWidth;
    std::int32_t shadowHeight;
    std::uint64_t shadowBytes;
    {
        std::lock_guard lock(m_crUpdateState);
        target = m_UpdateThreadParam.pTargetImage;
        shadow = m_UpdateThreadParam.pShadowBuffer;
        shadowWidth = m_UpdateThreadParam.shadowWidth;
        shadowHeight = m_UpdateThreadParam.shadowHeight;
        shadowBytes = m_UpdateThreadParam.ShadowBufferSize();
    }
    if (finished && target) {
        if (!shadow || !shadow->GetData()) {
            ShowSourceError("2.m_UpdateThreadParam.pShadowBuffer->Valid() failed", __LINE__);
        } else {
            bool agree = shadowBytes == m_ImageDIB.GetTotalBytes();
            if (!agree) {
                if (!SetDimensions(shadowWidth, shadowHeight))
                    ShowSourceError("1.CPreview::UpdateThreadFinished: Shadow buffering---failed", __LINE__);
                agree = shadowBytes == m_ImageDIB.GetTotalBytes();
                if (!agree)
                    ShowSourceError("0.CPreview::UpdateThreadFinished: m_UpdateThreadParam.ShadowBufferSize() != "
                                    "m_ImageDIB.GetTotalBytes()",
                                    __LINE__);
            }
            if (agree && shadow->GetSize() >= shadowBytes && m_ImageDIB.GetUsedBytes() >= shadowBytes) {
                bool both;
                {
                    std::lock_guard image(m_ImageDIB.GetMutex());
                    // The shadow picture becomes a copy of the visible one: both are written
                    // from the render in one pass when it has the size.
                    both = m_ShadowImageDIB.SetSize(m_ImageDIB.GetWidth(), m_ImageDIB.GetHeight()) &&
                           m_ShadowImageDIB.GetUsedBytes() >= shadowBytes;
                    if (both)
                        CopyToBoth(m_ImageDIB.GetPixels(), m_ShadowImageDIB.GetPixels(), shadow->GetData(),
                                   static_cast<std::size_t>(shadowBytes));
                    else
                        std::memcpy(m_ImageDIB.GetPixels(), shadow->GetData(), static_cast<std::size_t>(shadowBytes));
                }
                if (!both)
                    m_ShadowImageDIB.Copy(m_ImageDIB);
                copied = true;
            }
        }
    }
    // The preview window's state bits change through the application, which also keeps the copy
    // the idle test of other threads reads.
    IAppLink* app = GetAppLink();
    if (app)
        app->SetPreviewStateBits(kStateRefreshInProgress, true);
    if (m_bDiscardRender)
        cancelled = true;
    else if (!cancelled && app)
        app->UpdateHistogramAndExposure();
    m_bDrawScannedLines = false;
    SetDoNotDraw(false);
    const bool fit = m_bFitPending;
    m_bFitPending = false;
    if (fit && !cancelled && !IsHiresActive()) {
        SetDoNotDraw(false);
        FitToPage();
    }
    IPreviewDetailWindow* detail = m_neighbours.detailWindow;
    if (!cancelled) {
        if (app) {
            app->SetPreviewStateBits(kStateRefreshInProgress, m_nNewImageCount == 1 && !IsClosing() && detail);
            app->SetPreviewStateBits(kStateRefreshBusy, false);
            app->UpdateCorrectionWindows(0x3f);
        }
        if ((m_nNewImageCount == 1 || copied) && detail) {
            if (m_neighbours.threadedDetail) {
                CImageData* data = GetImageData();
                const bool dataEmpty = !data;
                if (detail->IsFullRefreshMarked() && m_bHasImage && dataEmpty)
                    detail->UpdateFeedbackAll(0, -1, 2);
                else if (m_pPreviewWindow && !m_pPreviewWindow->IsCameraMode() && m_bHasImage && data &&
                         data->GetDeviceScanner() && data->GetCurrentSource() == data->GetDeviceScanner())
                    detail->UpdateCorrected_TS(0, 1);
                else
                    detail->UpdateFeedbackAll(0, -1, 1);
            } else {
                detail->UpdateCorrected_TS(0, 1);
            }
            detail->ClearFullRefreshMark();
        }
        if (app)
            app->SetPreviewStateBits(kStateRefreshInProgress, true);
    }
    ShowStatusText(0);
    if (!cancelled) {
        if (m_neighbours.histogram && m_neighbours.histogram->ShowsLiveHistogram())
            m_neighbours.histogram->UpdateHistograms();
        // The read-out under the cursor shows the new render's values.
        if (m_ptLastPixel.x() != kNoLastPixel)
            ShowPixelInfo(nullptr, m_ptLastPixel.x(), m_ptLastPixel.y());
        if (m_neighbours.colorInfo)
            m_neighbours.colorInfo->RefreshMeasuringPoints();
    }
    if (m_pPreviewWindow) {
        m_pPreviewWindow->RestoreMonitorGammaRamp();
        m_pPreviewWindow->RefreshColorTempPanel();
    }
    {
        std::lock_guard lock(m_crUpdateState);
        m_bUpdateRunning = false;
    }
    TraceLog(eTracePreview, cancelled ? "FINISHED PREVIEW THREAD - !!CANCELED THREAD!! - UpdateThreadFinished "
                                        "DOES'NT invalidates Preview now"
                                      : "FINISHED PREVIEW THREAD - UpdateThreadFinished invalidates Preview now");
    if (!cancelled) {
        if (GetStateWord() & kStateHiresFollowUp) {
            if (IsHiresActive()) {
                m_bShowLowresResult = true;
                SetDoNotDraw(false);
                m_bHiresMode = false;
                viewport()->repaint();
                m_bHiresMode = true;
                // The renderer takes the fresh picture's copy as its destination: the view
                // keeps showing the low-resolution result while the finer areas are made, and
                // no destination from before the picture was resized stays in use.
                SwapHiresImages(true, false);
                if (m_pBufferHandler)
                    m_pBufferHandler->Reset(true);
            } else {
                if (app)
                    app->SetPreviewStateBits(kStateHiresFollowUp, false);
                viewport()->update();
            }
        } else {
            viewport()->update();
        }
    }
    if (m_nNewImageCount > 0)
        --m_nNewImageCount;
    if (app)
        app->SetPreviewStateBits(kStateRefreshInProgress | kStateRefreshBusy, false);
    if (!IsHiresActive() && !m_bNoNavigator)
        UpdateNavigator(1, 0);
    return 0;
}

void CPreview::KillUpdate(std::uint32_t timeoutMs) {
    TraceLog(eTracePreview, "CPreview: Calling KillUpdate(%u)", timeoutMs);
    CImageData* data = m_pPreviewWindow && !m_bImageDataReleased ? GetImageData() : nullptr;
    if (data)
        data->SetCancelled(true);
    {
        std::lock_guard lock(m_crUpdateState);
        m_UpdateThreadParam.cancel = true;
        if (m_UpdateThreadParam.pImageData)
            m_UpdateThreadParam.pImageData->SetCancelled(true);
    }
    if (m_hUpdateThreadHandle.load()) {
        TraceLog(eTracePreview, "KILL PREVIOUS PREVIEW THREAD");
        // Threads are stopped cooperatively: a zero wait becomes the stop time-out.
        WaitForUpdateThreadToDie(timeoutMs == 0 ? kPreviewThreadStopTimeout : timeoutMs);
    }
    {
        std::lock_guard lock(m_crUpdateState);
        m_UpdateThreadParam.status = 0;
    }
    if (!IsClosing() && m_neighbours.threadedDetail && m_neighbours.detailWindow)
        m_neighbours.detailWindow->KillUpdate(timeoutMs);
}

void CPreview::ReleaseImageData() {
    KillUpdate(kWaitInfinite);
    m_bImageDataReleased = true;
    std::lock_guard lock(m_crUpdateState);
    m_UpdateThreadParam.pImageData = nullptr;
}

void CPreview::WaitForUpdateThreadToDie(std::uint32_t timeoutMs) {
    ThreadHandle handle = m_hUpdateThreadHandle.load();
    if (!handle)
        return;
    TraceLog(eTracePreview, "Calling CPreview::WaitForUpdateThreadToDie(%u)", timeoutMs);
    WaitForManagedThread(&handle, timeoutMs);
    // The handle of an ended thread stays open after the wait: close it.
    StopManagedThread(&handle);
    m_hUpdateThreadHandle.store(nullptr);
    // The registry may have let go of a thread that is still on its way out: wait for it to
    // leave its routine, for as long as the wait was asked to.
    bool left;
    {
        std::unique_lock lock(m_crUpdateState);
        m_bUpdateRunning = false;
        auto gone = [this] { return m_pUpdateShared->threadsInside == 0; };
        if (timeoutMs == kWaitInfinite)
            m_pUpdateShared->insideChanged.wait(lock, gone);
        else
            m_pUpdateShared->insideChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), gone);
        left = gone();
    }
    if (!left) {
        TraceLog(kTraceAll, "CPreview: preview update thread still running after %u ms, abandoned", timeoutMs);
        // Its end message may never come.
        m_bAwaitingEndMessage = false;
    }
}

bool CPreview::IsUpdateThreadAlive() {
    ThreadHandle handle = m_hUpdateThreadHandle.load();
    if (!handle)
        return false;
    std::uint32_t code = 0;
    if (GetThreadExitCode(handle, &code) && code == kStillActive)
        return true;
    StopManagedThread(&handle);
    m_hUpdateThreadHandle.store(nullptr);
    std::lock_guard lock(m_crUpdateState);
    m_bUpdateRunning = false;
    return false;
}

bool CPreview::YieldUntilUpdateThreadFinished() {
    if (!m_bAwaitingEndMessage || IsClosing())
        return true;
    TraceLog(eTracePreview, "YieldUntilUpdateThreadFinished pls wait....");
    QEventLoop loop;
    m_pYieldLoop = &loop;
    m_bYieldResult = false;
    loop.exec();
    m_pYieldLoop = nullptr;
    return m_bYieldResult;
}

void CPreview::SetUpdateParam(int selector, std::intptr_t value) {
    std::lock_guard lock(m_crUpdateState);
    CUpdateThreadParam& param = m_UpdateThreadParam;
    switch (selector) {
    case 1:
        param.status = static_cast<std::int16_t>(value);
        break;
    case 2:
        param.resetOnly = value != 0;
        break;
    case 3:
        param.cancel = value != 0;
        break;
    case 4:
        param.flag2 = value != 0;
        break;
    case 5:
        param.clipWarning = value != 0;
        break;
    case 6:
        param.pImageData = reinterpret_cast<CImageData*>(value);
        break;
    case 7:
        param.pTargetImage = reinterpret_cast<CImageDIB*>(value);
        break;
    case 8:
        param.window = reinterpret_cast<QObject*>(value);
        break;
    case 9:
        param.view = reinterpret_cast<CPreview*>(value);
        break;
    case 10:
        if (param.pTargetImage && !(param.pShadowBuffer && param.pShadowBuffer->GetData())) {
            if (value > 0)
                param.pTargetImage->GetMutex().lock();
            else
                param.pTargetImage->GetMutex().unlock();
        }
        break;
    default:
        break;
    }
}

bool CPreview::IsUpdateRunning() {
    std::lock_guard lock(m_crUpdateState);
    return m_bUpdateRunning;
}

bool CPreview::TakeUpdateRunning() {
    std::lock_guard lock(m_crUpdateState);
    const bool running = m_bUpdateRunning;
    m_bUpdateRunning = false;
    return running;
}

bool CPreview::IsUpdateIdle() {
    std::lock_guard lock(m_crUpdateState);
    return !(m_UpdateThreadParam.status == 1 || m_bUpdateRunning || m_bDoNotDraw);
}

void CPreview::ReleaseHiresObjects() {
    // The buffer handler's worker gets its quit and up to the stop time-out for its finished
    // event; when it has not ended then, it is stopped through the thread registry, and it
    // keeps the converter and the handler it works with (a thread is never killed here).
    auto* handler = dynamic_cast<CBufferHandlerPC*>(m_pBufferHandler.get());
    if (handler && handler->IsWorkerRunning()) {
        handler->CreateQueues();
        CThreadMessage quit(kThreadCommandQuit);
        if (CThreadMessageQueuePC* queue = handler->GetRequestQueue())
            queue->PutMessage(&quit);
        handler->StartWorker();
        if (!handler->WaitForFinished(kWorkerQuitTimeout)) {
            handler->StopWorker();
            TraceLog(kTraceAll, "CPreview: buffer handler worker still running, abandoned with its converter");
            new std::shared_ptr<CBufferHandler>(m_pBufferHandler);
            new std::shared_ptr<CImageConverterOffscreenPC>(m_pOffscreenConverter);
        }
    }
    // The handler goes first: the converter is the last thing its worker reads.
    m_pBufferHandler.reset();
    m_pOffscreenConverter.reset();
}

void CPreview::Teardown() {
    if (m_bTornDown)
        return;
    m_bTornDown = true;
    RevokeDropTarget();
    if (m_pPickTimer)
        m_pPickTimer->stop();
    m_nPickTimerId = -1;
    m_nUpdateTimerId = -1;
    // The update thread: cancelled and waited for with the stop time-out, never killed.
    if (CImageData* data = m_pPreviewWindow && !m_bImageDataReleased ? GetImageData() : nullptr)
        data->SetCancelled(true);
    {
        std::lock_guard lock(m_crUpdateState);
        m_UpdateThreadParam.cancel = true;
        if (m_UpdateThreadParam.pImageData)
            m_UpdateThreadParam.pImageData->SetCancelled(true);
    }
    if (m_hUpdateThreadHandle.load())
        WaitForUpdateThreadToDie(kPreviewThreadStopTimeout);
    {
        std::lock_guard lock(m_crUpdateState);
        m_UpdateThreadParam.view = nullptr;
        m_UpdateThreadParam.window = nullptr;
    }
    // A thread left running that renders straight into the visible picture holds its mutex
    // until its render returns (its cancel flag is set): its pixels stay until then.
    { std::lock_guard image(m_ImageDIB.GetMutex()); }
    ReleaseHiresObjects();
    {
        std::lock_guard lock(m_crUpdateState);
        m_UpdateThreadParam.pShadowBuffer.reset();
        m_UpdateThreadParam.pTargetImage = nullptr;
    }
}
