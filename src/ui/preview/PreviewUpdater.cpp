#include "ui/preview/PreviewUpdater.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

#include <QMetaObject>
#include <QWidget>

#include "core/MessageBox.h"
#include "ui/frame/AppLink.h"
#include "ui/preview/Preview.h"

namespace {

constexpr const char* kUpdaterThreadName = "CPreviewUpdater::CreatePreviewUpdateThread";
constexpr int kLowestPriority = -2;
constexpr int kRecaptureWaitMs = 50;
// The line the report of an exception while starting the worker names.
constexpr int kStartFailureLine = 246;

// Serialises the rebuilding of an updater's screen buffer, for every updater of the process;
// nothing else takes it.
std::mutex PreviewBufferMutex;

bool Closing() {
    return IsAppClosing();
}

} // namespace

struct CPreviewUpdater::SWorkerState {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable left;
    bool signalled = false;
    bool stop = false;
    bool inside = false;
    CPreviewUpdater* updater = nullptr;
};

bool IRealTimeVideo::ConvertCurves(const std::uint8_t* const in[3], std::uint8_t* const out[3]) {
    for (int c = 0; c < 3; ++c)
        std::memcpy(out[c], in[c], 256);
    return true;
}

CGammaRampVideo::DeviceSource& CGammaRampVideo::ScreenDeviceSource() {
    static DeviceSource source = &CreateScreenGammaRampDevice;
    return source;
}

std::unique_ptr<CGammaRampVideo> CGammaRampVideo::CreateForScreen() {
    const DeviceSource source = ScreenDeviceSource();
    return std::make_unique<CGammaRampVideo>(source ? source() : nullptr);
}

CGammaRampVideo::CGammaRampVideo(std::unique_ptr<IGammaRampDevice> device)
    : m_pDevice(std::move(device)), m_video(m_pDevice.get()) {}

void CGammaRampVideo::SetCurves(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue) {
    m_video.LoadCurves(red, green, blue);
}

bool CGammaRampVideo::ConvertCurves(const std::uint8_t* const in[3], std::uint8_t* const out[3]) {
    if (!m_video.IsRampUsable())
        return IRealTimeVideo::ConvertCurves(in, out);
    return m_video.ComposeCurves(in[0], in[1], in[2], out[0], out[1], out[2]);
}

CPreviewUpdater::ThreadStarter& CPreviewUpdater::Starter() {
    static ThreadStarter starter = &StartManagedThread;
    return starter;
}

CPreviewUpdater::CPreviewUpdater(std::unique_ptr<IRealTimeVideo> video, bool gammaRampMode)
    : m_bGammaRampMode(gammaRampMode), m_pVideo(std::move(video)) {
    try {
        CreatePreviewUpdateThread();
    } catch (...) {
    }
}

CPreviewUpdater::~CPreviewUpdater() {
    if (m_pWorker) {
        std::unique_lock lock(m_pWorker->mutex);
        m_pWorker->stop = true;
        m_pWorker->wake.notify_all();
        m_pWorker->left.wait(lock, [this] { return !m_pWorker->inside; });
        m_pWorker->updater = nullptr;
    }
    if (m_hThread)
        StopManagedThread(&m_hThread);
}

bool CPreviewUpdater::CreatePreviewUpdateThread() {
    if (m_pWorker)
        return true;
    std::unique_ptr<std::shared_ptr<SWorkerState>> param;
    try {
        auto state = std::make_shared<SWorkerState>();
        state->updater = this;
        state->inside = true;
        param = std::make_unique<std::shared_ptr<SWorkerState>>(state);
        m_pThread = Starter()(&m_hThread, kUpdaterThreadName, &WorkerProcedure, &OnThreadRemoved, param.get(),
                              kLowestPriority, 0);
        // Only a thread the registry returned counts as started; it owns the parameter.
        if (m_pThread && m_hThread) {
            param.release();
            m_pWorker = std::move(state);
            return true;
        }
        // A thread that was started without a handle still reads its parameter.
        if (m_pThread)
            param.release();
    } catch (...) {
        ReportCurrentException(__FILE__, kStartFailureLine);
    }
    // Without a worker the feedback can only go through the monitor's gamma ramp.
    if (m_hThread)
        StopManagedThread(&m_hThread);
    m_hThread = nullptr;
    m_pThread = nullptr;
    m_bGammaRampMode = true;
    return false;
}

int CPreviewUpdater::OnThreadRemoved(void*, ThreadHandle*) {
    return 0;
}

std::uint32_t CPreviewUpdater::WorkerProcedure(void* param) {
    std::unique_ptr<std::shared_ptr<SWorkerState>> owned(static_cast<std::shared_ptr<SWorkerState>*>(param));
    const std::shared_ptr<SWorkerState> state = owned ? *owned : nullptr;
    if (!state) {
        // Leaves the registry and ends the thread with the exit code -1.
        ExitManagedThread(static_cast<std::uint32_t>(-1), true);
        return static_cast<std::uint32_t>(-1);
    }
    for (;;) {
        CPreviewUpdater* updater = nullptr;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->signalled || state->stop; });
            state->signalled = false;
            if (state->stop || Closing())
                break;
            updater = state->updater;
        }
        if (!updater)
            break;
        ++updater->m_nWorking;
        updater->Apply();
        --updater->m_nWorking;
    }
    {
        std::lock_guard lock(state->mutex);
        state->inside = false;
    }
    state->left.notify_all();
    ExitManagedThread(0, false);
    return 0;
}

void CPreviewUpdater::Signal() {
    if (!m_pWorker)
        return;
    {
        std::lock_guard lock(m_pWorker->mutex);
        m_pWorker->signalled = true;
    }
    m_pWorker->wake.notify_one();
}

bool CPreviewUpdater::IsIdle() {
    if (!m_pWorker)
        return true;
    std::lock_guard lock(m_pWorker->mutex);
    return !m_pWorker->signalled && m_nWorking.load() == 0;
}

bool CPreviewUpdater::BeginFeedback(CPreview* view) {
    if (m_bActive || m_bGammaRampMode || !view)
        return false;
    m_bActive = true;
    m_pView = view;
    m_bHires = view->IsHiresActive();
    // A pass of the last feedback may still read the buffer that a new capture replaces.
    std::lock_guard capture(PreviewBufferMutex);
    WaitUntilWorkerIdle();
    if (!Capture())
        m_bActive = false;
    return false;
}

void CPreviewUpdater::WaitUntilWorkerIdle() {
    while (m_nWorking.load() > 0 && !Closing())
        std::this_thread::sleep_for(std::chrono::milliseconds(kRecaptureWaitMs));
}

void CPreviewUpdater::RestoreMonitorRamp() {
    {
        std::lock_guard lock(m_lock);
        if (m_bGammaRampMode && m_pVideo)
            m_pVideo->RestoreRamp();
    }
    m_bActive = false;
}

bool CPreviewUpdater::AttachToMonitor() {
    std::lock_guard lock(m_lock);
    return m_pVideo && m_pVideo->AttachToMonitor();
}

bool CPreviewUpdater::Capture() {
    std::lock_guard buffer(m_bufferLock);
    if (!m_pView || !m_pView->ShowsImage())
        return false;
    const CRect r = m_pView->GetVisibleOffscreenRect();
    m_rcVisible = m_pView->GetVisibleRect();
    if (r.IsRectEmpty())
        return false;
    const std::size_t bytes = std::size_t(r.Width()) * r.Height() * 4;
    if (!(r == m_rcCaptured && m_captured.size() == bytes)) {
        m_rcCaptured = r;
        if (m_captured.size() != bytes) {
            try {
                m_captured.assign(bytes, 0);
            } catch (...) {
                // No buffer: software feedback does nothing until a capture succeeds.
                ReportCurrentException(__FILE__, __LINE__);
                m_captured = std::vector<std::uint8_t>();
                m_rcCaptured = CRect();
                m_bHasSource = false;
                return false;
            }
        }
    }
    CPreviewImageDIB& image = m_pView->GetImageDIB();
    m_bHasSource = image.CopyRectTo(m_captured.data(), r);
    return m_bHasSource;
}

void CPreviewUpdater::SetCurves(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue) {
    if (!red || !green || !blue)
        return;
    {
        std::lock_guard lock(m_lock);
        const std::uint8_t* in[3] = {red, green, blue};
        if (m_bGammaRampMode) {
            if (!m_pVideo)
                return;
            m_pVideo->SetCurves(red, green, blue);
            Table shown[3];
            std::uint8_t* out[3] = {shown[0].data(), shown[1].data(), shown[2].data()};
            if (m_pColorInfo && m_pVideo->ConvertCurves(in, out))
                m_pColorInfo->RefreshThroughTables(out[0], out[1], out[2]);
            return;
        }
        std::uint8_t* out[3] = {m_red.data(), m_green.data(), m_blue.data()};
        if (m_pVideo) {
            if (!m_pVideo->ConvertCurves(in, out))
                for (int c = 0; c < 3; ++c)
                    std::memcpy(out[c], in[c], 256);
        } else {
            for (int c = 0; c < 3; ++c)
                std::memcpy(out[c], in[c], 256);
        }
    }
    if (!m_pWorker)
        return;
    const bool hires = m_pView && m_pView->IsHiresActive();
    if (hires == m_bHires) {
        ++m_nPending;
    } else {
        // The visible area changed its source: capture again once the worker is idle.
        std::lock_guard capture(PreviewBufferMutex);
        m_bHires = hires;
        WaitUntilWorkerIdle();
        Capture();
    }
    Signal();
}

int CPreviewUpdater::ApplyTables(const std::uint8_t* source, std::size_t width, int rows, std::uint8_t* destination,
                                  std::size_t stride, const Table& red, const Table& green, const Table& blue,
                                  const std::atomic<std::int32_t>* pending, std::int32_t start) {
    const std::uint8_t* r = red.data();
    const std::uint8_t* g = green.data();
    const std::uint8_t* b = blue.data();
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* s = source + std::size_t(y) * width * 4;
        std::uint8_t* d = destination + std::size_t(y) * stride;
        for (std::size_t x = 0; x < width; ++x) {
            d[4 * x] = b[s[4 * x]];
            d[4 * x + 1] = g[s[4 * x + 1]];
            d[4 * x + 2] = r[s[4 * x + 2]];
        }
        if (pending && (Closing() || pending->load(std::memory_order_relaxed) - start > 1))
            return -1;
    }
    return rows;
}

void CPreviewUpdater::Apply() {
    if (m_passHook)
        m_passHook();
    std::lock_guard buffer(m_bufferLock);
    CPreview* view = m_pView;
    if (!view || !m_bHasSource || m_captured.empty() || m_rcCaptured.IsRectEmpty() || m_rcVisible.IsRectEmpty())
        return;
    Table red;
    Table green;
    Table blue;
    std::int32_t start;
    {
        std::lock_guard lock(m_lock);
        red = m_red;
        green = m_green;
        blue = m_blue;
        start = m_nPending.load();
    }
    bool completed = true;
    {
        CPreviewImageDIB& image = view->GetImageDIB();
        // The picture is painted from the UI thread: write it under its mutex.
        std::lock_guard pixels(image.GetMutex());
        std::uint8_t* base = image.GetPixels();
        const std::size_t stride = image.GetRowBytes();
        const CRect r = m_rcCaptured;
        if (!base || r.right > image.GetWidth() || r.bottom > image.GetHeight() || r.left < 0 || r.top < 0)
            return;
        const std::size_t width = static_cast<std::size_t>(r.Width());
        std::uint8_t* first = base + std::size_t(r.top) * stride + std::size_t(r.left) * 4;
        completed = ApplyTables(m_captured.data(), width, r.Height(), first, stride, red, green, blue, &m_nPending,
                                start) == r.Height();
    }
    {
        std::lock_guard lock(m_lock);
        m_nPending = 0;
    }
    if (!completed) {
        ++m_nAbandonedPasses;
        return;
    }
    ++m_nCompletedPasses;
    // A worker never touches the widgets: the repaint and the colour info window's reading
    // through the tables just applied are posted to the view's thread.
    QMetaObject::invokeMethod(
        view,
        [view, red, green, blue] {
            view->viewport()->update();
            if (IPreviewColorInfo* info = view->GetNeighbours().colorInfo)
                info->RefreshThroughTables(red.data(), green.data(), blue.data());
        },
        Qt::QueuedConnection);
}

// --- the view's entry ---

void CPreview::PrepareRealTimeFeedback() {
    if (m_pPreviewUpdater && m_pPreviewUpdater->GetRealTimeVideo())
        m_pPreviewUpdater->AttachToMonitor();
}

void CPreview::ApplyRealTimeCurves(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue) {
    if (!m_pPreviewUpdater)
        return;
    m_pPreviewUpdater->BeginFeedback(this);
    m_pPreviewUpdater->SetColorInfo(m_neighbours.colorInfo);
    m_pPreviewUpdater->SetCurves(red, green, blue);
}
