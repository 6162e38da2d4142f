// CPreviewUpdater: the preview's immediate answer to a curve being dragged. In gamma-ramp
// mode the curves go to the monitor's gamma ramp; otherwise the visible part of the
// preview's offscreen picture is captured once and a lowest-priority worker re-applies the
// newest curves to it as byte look-up tables, abandoning a pass when newer curves arrive.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/WorkerThread.h"
#include "tasks/ThreadManager.h"
#include "ui/kit/Rect.h"
#include "ui/kit/RealTimeVideo.h"

class CPreview;
class IPreviewColorInfo;

// The monitor side of the feedback: the gamma ramp and the monitor correction of curves.
class IRealTimeVideo {
public:
    virtual ~IRealTimeVideo() = default;
    // Loads the three curves into the monitor's gamma ramp.
    virtual void SetCurves(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue) = 0;
    // The curves as the monitor correction shows them (the displayed tables); this base
    // copies them. False when they could not be converted.
    virtual bool ConvertCurves(const std::uint8_t* const in[3], std::uint8_t* const out[3]);
    // Writes the monitor's saved ramp back; nothing here.
    virtual void RestoreRamp() {}
    // Takes over the primary monitor's ramp when it differs from the saved one; false when the
    // monitors are not enumerated.
    virtual bool AttachToMonitor() { return false; }
    // Whether curves can be loaded into the monitor's ramp.
    virtual bool IsRampUsable() const { return false; }
};

// The real-time video of a display's gamma ramp: owns the display and the driver that saved
// the ramp found on it.
class CGammaRampVideo : public IRealTimeVideo {
public:
    using DeviceSource = std::unique_ptr<IGammaRampDevice> (*)();
    // Where the screen's display comes from (the session's screen by default).
    static DeviceSource& ScreenDeviceSource();
    static std::unique_ptr<CGammaRampVideo> CreateForScreen();

    explicit CGammaRampVideo(std::unique_ptr<IGammaRampDevice> device);
    void SetCurves(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue) override;
    // Through the saved ramp while it is usable, else copied.
    bool ConvertCurves(const std::uint8_t* const in[3], std::uint8_t* const out[3]) override;
    void RestoreRamp() override { m_video.RestoreRamp(); }
    bool AttachToMonitor() override { return m_video.AttachToMonitor(); }
    bool IsRampUsable() const override { return m_video.IsRampUsable(); }
    CRealTimeVideo& GetRealTimeVideo() { return m_video; }

private:
    std::unique_ptr<IGammaRampDevice> m_pDevice; // before the driver, which reads it
    CRealTimeVideo m_video;
};

class CPreviewUpdater {
public:
    using Table = std::array<std::uint8_t, 256>;
    // How the worker is started (the thread registry's StartManagedThread by default).
    using ThreadStarter = CWorkerThread* (*)(ThreadHandle*, const char*, WorkerRoutine, ThreadRemoveCallback, void*,
                                             int, std::uint32_t);
    static ThreadStarter& Starter();

    CPreviewUpdater(std::unique_ptr<IRealTimeVideo> video, bool gammaRampMode);
    ~CPreviewUpdater();
    CPreviewUpdater(const CPreviewUpdater&) = delete;
    CPreviewUpdater& operator=(const CPreviewUpdater&) = delete;

    bool CreatePreviewUpdateThread();
    // Starts software feedback for the view (captures its visible area); always false.
    bool BeginFeedback(CPreview* view);
    void EndFeedback() { m_bActive = false; }
    // Ends the feedback: in gamma-ramp mode the monitor's saved ramp is written back; the
    // active mark is cleared. Safe from any thread.
    void RestoreMonitorRamp();
    // Gamma-ramp set-up before a drag: the driver attaches to the primary monitor.
    bool AttachToMonitor();
    IRealTimeVideo* GetRealTimeVideo() const { return m_pVideo.get(); }
    // The colour info window that shows the displayed tables (user-interface thread only).
    void SetColorInfo(IPreviewColorInfo* colorInfo) { m_pColorInfo = colorInfo; }
    // In gamma-ramp mode the curves go to the monitor and the colour info window reads its
    // points through the displayed tables; otherwise the converted tables are stored for the
    // worker, which shows them in the colour info window after a completed pass.
    void SetCurves(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue);

    bool IsGammaRampMode() const { return m_bGammaRampMode; }
    bool IsActive() const { return m_bActive; }
    // No pass running and none asked for.
    bool IsIdle();
    // One pass of the tables over rows of four-byte pixels (blue, green, red, unused): the
    // fourth byte is not written. After each row the pass is abandoned when `pending` (when
    // given) grew by more than 1 beyond `start`, or the application closes: then -1, else the
    // number of rows.
    static int ApplyTables(const std::uint8_t* source, std::size_t width, int rows, std::uint8_t* destination,
                           std::size_t stride, const Table& red, const Table& green, const Table& blue,
                           const std::atomic<std::int32_t>* pending, std::int32_t start);
    // Called by the worker at the start of every pass (for tests that hold it).
    std::function<void()> m_passHook;
    // Completed and abandoned passes.
    std::atomic<int> m_nCompletedPasses{0};
    std::atomic<int> m_nAbandonedPasses{0};

private:
    static std::uint32_t WorkerProcedure(void* param);
    static int OnThreadRemoved(void* param, ThreadHandle* handle);
    bool Capture();
    // Waits in 50 ms steps while the worker applies curves (until the application closes).
    void WaitUntilWorkerIdle();
    void Apply();
    void Signal();

    std::mutex m_lock; // the tables and the pending counter
    std::mutex m_bufferLock; // the captured pixels and rectangles, while captured or applied
    // The wake event (auto-reset) and the worker's way out, shared with the worker.
    struct SWorkerState;
    std::shared_ptr<SWorkerState> m_pWorker;
    ThreadHandle m_hThread = nullptr;
    CWorkerThread* m_pThread = nullptr;
    bool m_bGammaRampMode = false;
    std::atomic<std::int32_t> m_nPending{0};
    std::atomic<std::int32_t> m_nWorking{0};
    Table m_red{};
    Table m_green{};
    Table m_blue{};
    std::vector<std::uint8_t> m_captured;
    CRect m_rcCaptured;
    CRect m_rcVisible;
    bool m_bHasSource = false;
    std::atomic<bool> m_bActive{false};
    std::unique_ptr<IRealTimeVideo> m_pVideo;
    IPreviewColorInfo* m_pColorInfo = nullptr;
    CPreview* m_pView = nullptr;
    bool m_bHires = false;
};
