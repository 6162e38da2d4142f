// The real-time curve feedback: the worker ends on the newest curves and never writes the
// fourth byte, gamma-ramp mode leaves the picture alone, and a worker that cannot start
// switches to gamma-ramp mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include "core/MessageBox.h"
#include "core/WindowsVersion.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewUpdater.h"
#include "ui/preview/tests/PreviewTestSupport.h"

namespace {

using Table = CPreviewUpdater::Table;

class CRecordingVideo : public IRealTimeVideo {
public:
    void SetCurves(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b) override {
        Table tr, tg, tb;
        std::copy_n(r, 256, tr.begin());
        std::copy_n(g, 256, tg.begin());
        std::copy_n(b, 256, tb.begin());
        m_sets.push_back({tr, tg, tb});
    }
    std::vector<std::array<Table, 3>> m_sets;
};

std::array<Table, 3> Curves(int k) {
    std::array<Table, 3> t;
    for (int i = 0; i < 256; ++i) {
        t[0][i] = static_cast<std::uint8_t>(i + k);
        t[1][i] = static_cast<std::uint8_t>(i * 3 + k);
        t[2][i] = static_cast<std::uint8_t>(255 - i - k);
    }
    return t;
}

// A shown view whose whole 64 x 32 offscreen picture is visible; pixel (x, y) holds blue
// x, green y, red x + y and 77 in its fourth byte.
struct UpdaterRig {
    UpdaterRig() : view(&window) {
        view.resize(200, 100);
        view.GetImageDIB().Create(32, 64, 32);
        std::uint8_t* p = view.GetImageDIB().GetPixels();
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x, p += 4) {
                p[0] = static_cast<std::uint8_t>(x);
                p[1] = static_cast<std::uint8_t>(y);
                p[2] = static_cast<std::uint8_t>(x + y);
                p[3] = 77;
            }
        view.m_bHasImage = true;
        view.SetOffscreenRect(CRect(0, 0, 64, 32));
        view.m_rcImage = CRect(0, 0, 64, 32);
        view.SetScrollSizes(64, 32);
        view.show();
        QCoreApplication::processEvents();
    }
    std::vector<std::uint8_t> Pixels() {
        const std::uint8_t* p = view.GetImageDIB().GetPixels();
        return std::vector<std::uint8_t>(p, p + 64 * 32 * 4);
    }
    CFakePreviewWindow window;
    CPreview view;
};

TEST(PreviewUpdaterTest, AStreamOfCurvesEndsWithTheLastOneApplied) {
    UpdaterRig rig;
    CPreviewUpdater updater(nullptr, false);
    ASSERT_FALSE(updater.IsGammaRampMode());
    ASSERT_EQ(rig.view.GetVisibleOffscreenRect(), CRect(0, 0, 64, 32));
    rig.view.SetPreviewUpdater(&updater);
    // The first pass is held until every set has arrived.
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool released = false;
    updater.m_passHook = [&] {
        std::unique_lock lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    };
    for (int k = 0; k < 100; ++k) {
        const auto t = Curves(k);
        rig.view.ApplyRealTimeCurves(t[0].data(), t[1].data(), t[2].data());
        if (k == 0) {
            ASSERT_TRUE(updater.IsActive());
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return inside; });
        }
    }
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater.IsIdle(); }, 10000));
    EXPECT_GE(updater.m_nCompletedPasses.load(), 1);
    const auto last = Curves(99);
    const std::vector<std::uint8_t> pixels = rig.Pixels();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const std::uint8_t* p = pixels.data() + (y * 64 + x) * 4;
            ASSERT_EQ(p[0], last[2][x]) << x << "," << y;
            ASSERT_EQ(p[1], last[1][y]) << x << "," << y;
            ASSERT_EQ(p[2], last[0][(x + y) & 255]) << x << "," << y;
            ASSERT_EQ(p[3], 77) << x << "," << y;
        }
}

// The view entering its full-resolution path during feedback: the next curves are applied to
// the picture as it is then, not to the area captured when the feedback began.
TEST(PreviewUpdaterTest, EnteringTheFullResolutionPathCapturesTheVisibleAreaAgain) {
    UpdaterRig rig;
    CPreviewUpdater updater(nullptr, false);
    rig.view.SetPreviewUpdater(&updater);
    const auto first = Curves(0);
    rig.view.ApplyRealTimeCurves(first[0].data(), first[1].data(), first[2].data());
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater.IsIdle() && updater.m_nCompletedPasses.load() >= 1; }, 10000));
    // The full-resolution path renders new pixels into the picture: blue 200 everywhere.
    std::uint8_t* p = rig.view.GetImageDIB().GetPixels();
    for (int i = 0; i < 64 * 32; ++i)
        p[4 * i] = 200;
    rig.view.m_bHiresMode = true;
    rig.view.m_szHiresSource = QSize(128, 64);
    rig.view.SetScrollSizes(128, 64);
    ASSERT_TRUE(rig.view.IsHiresActive());
    const CRect visible = rig.view.GetVisibleOffscreenRect();
    ASSERT_FALSE(visible.IsRectEmpty());
    const auto next = Curves(7);
    rig.view.ApplyRealTimeCurves(next[0].data(), next[1].data(), next[2].data());
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater.IsIdle() && updater.m_nCompletedPasses.load() >= 2; }, 10000));
    const std::vector<std::uint8_t> pixels = rig.Pixels();
    for (int y = visible.top; y < visible.bottom; ++y)
        for (int x = visible.left; x < visible.right; ++x)
            ASSERT_EQ(pixels[(y * 64 + x) * 4], next[2][200]) << x << "," << y;
}

TEST(PreviewUpdaterTest, GammaRampModeHandsTheCurvesOverAndLeavesThePicture) {
    UpdaterRig rig;
    auto video = std::make_unique<CRecordingVideo>();
    CRecordingVideo* recorder = video.get();
    CPreviewUpdater updater(std::move(video), true);
    const std::vector<std::uint8_t> before = rig.Pixels();
    updater.BeginFeedback(&rig.view);
    EXPECT_FALSE(updater.IsActive());
    const auto t = Curves(5);
    updater.SetCurves(t[0].data(), t[1].data(), t[2].data());
    ASSERT_EQ(recorder->m_sets.size(), 1u);
    EXPECT_EQ(recorder->m_sets[0], t);
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater.IsIdle(); }, 10000));
    EXPECT_EQ(rig.Pixels(), before);
}

// A screen whose ramp carries a calibration (low bytes included) and records its writes.
class CScreenRamp : public IGammaRampDevice {
public:
    CScreenRamp() {
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                m_ramp[c * 256 + i] = static_cast<std::uint16_t>(std::min(255, i + 2 * c) << 8 | (0x21 + i) % 256);
    }
    bool ReadRamp(std::uint16_t* ramp) override {
        std::copy(m_ramp.begin(), m_ramp.end(), ramp);
        return true;
    }
    bool WriteRamp(const std::uint16_t* ramp) override {
        std::copy(ramp, ramp + kRampSize, m_ramp.begin());
        ++m_writes;
        return true;
    }
    std::array<std::uint16_t, kRampSize> m_ramp{};
    int m_writes = 0;
};

struct RampSystem {
    explicit RampSystem(int id) { SetWindowsVersionCache("test system", id); }
    ~RampSystem() { ResetWindowsVersionCache(); }
};

TEST(PreviewUpdaterTest, TheScreensRampCarriesTheFeedbackAndIsWrittenBackWhenItEnds) {
    RampSystem system(eWindows98);
    UpdaterRig rig;
    auto device = std::make_unique<CScreenRamp>();
    CScreenRamp* screen = device.get();
    const auto saved = screen->m_ramp;
    auto video = std::make_unique<CGammaRampVideo>(std::move(device));
    ASSERT_TRUE(video->IsRampUsable());
    CPreviewUpdater updater(std::move(video), true);
    rig.view.SetPreviewUpdater(&updater);
    const std::vector<std::uint8_t> before = rig.Pixels();

    const auto t = Curves(5);
    rig.view.ApplyRealTimeCurves(t[0].data(), t[1].data(), t[2].data());
    ASSERT_EQ(screen->m_writes, 1);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(screen->m_ramp[c * 256 + i], t[c][saved[c * 256 + i] >> 8] << 8) << c << "," << i;
    updater.RestoreMonitorRamp();
    EXPECT_EQ(screen->m_ramp, saved);
    EXPECT_EQ(screen->m_writes, 2);
    EXPECT_FALSE(updater.IsActive());
    EXPECT_EQ(rig.Pixels(), before);

    // Another program changed the ramp meanwhile: the set-up before the next drag takes it
    // as the ramp to come back to.
    for (std::uint16_t& entry : screen->m_ramp)
        entry = static_cast<std::uint16_t>(0xFFFF - entry);
    const auto changed = screen->m_ramp;
    rig.view.PrepareRealTimeFeedback();
    Table identity;
    for (int i = 0; i < 256; ++i)
        identity[i] = static_cast<std::uint8_t>(i);
    rig.view.ApplyRealTimeCurves(identity.data(), identity.data(), identity.data());
    for (int i = 0; i < IGammaRampDevice::kRampSize; ++i)
        ASSERT_EQ(screen->m_ramp[i], changed[i] & 0xFF00) << i;
    updater.RestoreMonitorRamp();
    EXPECT_EQ(screen->m_ramp, changed);
}

TEST(PreviewUpdaterTest, TheScreensRampIsLeftAloneOutsideGammaRampModeAndWhereItMustNotBeSet) {
    struct Case {
        int system;
        bool gammaRampMode;
    };
    for (const Case c : {Case{eWindows98, false}, Case{eWindowsVista, true}, Case{eWindowsVista, false}}) {
        RampSystem system(c.system);
        UpdaterRig rig;
        auto device = std::make_unique<CScreenRamp>();
        CScreenRamp* screen = device.get();
        const auto saved = screen->m_ramp;
        CPreviewUpdater updater(std::make_unique<CGammaRampVideo>(std::move(device)), c.gammaRampMode);
        rig.view.SetPreviewUpdater(&updater);
        const auto t = Curves(9);
        rig.view.PrepareRealTimeFeedback();
        rig.view.ApplyRealTimeCurves(t[0].data(), t[1].data(), t[2].data());
        ASSERT_TRUE(QTest::qWaitFor([&] { return updater.IsIdle(); }, 10000));
        updater.RestoreMonitorRamp();
        EXPECT_EQ(screen->m_writes, 0) << c.system << " " << c.gammaRampMode;
        EXPECT_EQ(screen->m_ramp, saved);
        EXPECT_FALSE(updater.IsActive());
    }
}

CWorkerThread* RefuseToStart(ThreadHandle*, const char*, WorkerRoutine, ThreadRemoveCallback, void*, int,
                             std::uint32_t) {
    return nullptr;
}

CWorkerThread* RunOutOfMemory(ThreadHandle*, const char*, WorkerRoutine, ThreadRemoveCallback, void*, int,
                              std::uint32_t) {
    throw std::bad_alloc();
}

// Refused or failing with an exception, the start leaves gamma-ramp mode; the exception is
// reported once with the out-of-memory text and never reaches the window that creates it.
TEST(PreviewUpdaterTest, AWorkerThatCannotStartSwitchesToGammaRampMode) {
    struct Case {
        CPreviewUpdater::ThreadStarter starter;
        std::size_t reports;
    };
    for (const Case& c : {Case{&RefuseToStart, 0}, Case{&RunOutOfMemory, 2}}) {
        SetMessageBoxPresenter(nullptr);
        GetHeadlessMessageBoxPresenter().TakeShown();
        CPreviewUpdater::ThreadStarter saved = CPreviewUpdater::Starter();
        CPreviewUpdater::Starter() = c.starter;
        auto video = std::make_unique<CRecordingVideo>();
        CRecordingVideo* recorder = video.get();
        CPreviewUpdater updater(std::move(video), false);
        EXPECT_TRUE(updater.IsGammaRampMode());
        EXPECT_FALSE(updater.CreatePreviewUpdateThread());
        CPreviewUpdater::Starter() = saved;
        const std::vector<CMessageBoxRequest> shown = GetHeadlessMessageBoxPresenter().TakeShown();
        ASSERT_EQ(shown.size(), c.reports);
        for (const CMessageBoxRequest& box : shown)
            EXPECT_EQ(box.m_text, u"Out of memory !. You should properly quit Vantrel asap.");
        const auto t = Curves(1);
        updater.SetCurves(t[0].data(), t[1].data(), t[2].data());
        EXPECT_EQ(recorder->m_sets.size(), 1u);
    }
}

// The colour info points follow the tables the monitor shows: in gamma-ramp mode the curves
// as the real-time video converts them, in software mode the tables of a completed pass,
// read on the user-interface thread.
class CTableColorInfo : public IPreviewColorInfo {
public:
    void RefreshMeasuringPoints() override {}
    void RefreshThroughTables(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue) override {
        m_tables.push_back({red[10], green[10], blue[10]});
        m_onUiThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
    }
    std::vector<std::array<int, 3>> m_tables;
    std::vector<bool> m_onUiThread;
};

// A monitor correction that halves every entry, or one that cannot convert.
class CHalvingVideo : public CRecordingVideo {
public:
    bool ConvertCurves(const std::uint8_t* const in[3], std::uint8_t* const out[3]) override {
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                out[c][i] = static_cast<std::uint8_t>(in[c][i] / 2);
        return m_converts;
    }
    bool m_converts = true;
};

TEST(PreviewUpdaterTest, TheColourInfoPointsAreReadThroughTheDisplayedTables) {
    const auto t = Curves(5); // entry 10: 15, 35, 240
    struct Case {
        bool gammaRamp;
        bool converts;
        std::vector<std::array<int, 3>> shown;
    };
    for (const Case& c : {Case{true, true, {{7, 17, 120}}}, Case{true, false, {}}, Case{false, true, {{7, 17, 120}}},
                          Case{false, false, {{15, 35, 240}}}}) {
        UpdaterRig rig;
        CTableColorInfo info;
        CPreviewNeighbours neighbours = rig.view.GetNeighbours();
        neighbours.colorInfo = &info;
        rig.view.SetNeighbours(neighbours);
        auto video = std::make_unique<CHalvingVideo>();
        video->m_converts = c.converts;
        CPreviewUpdater updater(std::move(video), c.gammaRamp);
        rig.view.SetPreviewUpdater(&updater);
        rig.view.ApplyRealTimeCurves(t[0].data(), t[1].data(), t[2].data());
        if (!c.gammaRamp) {
            // Nothing is shown before the pass has completed.
            EXPECT_TRUE(info.m_tables.empty());
            ASSERT_TRUE(QTest::qWaitFor([&] { return updater.m_nCompletedPasses.load() == 1; }, 10000));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !info.m_tables.empty(); }, 10000));
        }
        EXPECT_EQ(info.m_tables, c.shown) << c.gammaRamp << c.converts;
        EXPECT_EQ(info.m_onUiThread, std::vector<bool>(c.shown.size(), true));
        rig.view.SetPreviewUpdater(nullptr);
    }
}

} // namespace
