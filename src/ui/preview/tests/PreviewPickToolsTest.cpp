// The crop tool over the real view and tracker (a drawn frame crops, a click removes the
// crop, automatic corrections by the preference and Ctrl) and the correction pick tool's
// levels and camera white balance.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>

#include "core/KeyStateSource.h"
#include "pipeline/CameraPixelCorrection.h"
#include "scanner/Scanner.h"
#include "settings/ImageCorrection.h"
#include "ui/frame/ToolManager.h"
#include "ui/preview/CropTracker.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewPickTools.h"
#include "ui/preview/tests/PreviewTestSupport.h"

namespace {

class CKeys : public IKeyStateSource {
public:
    CKeys() { SetKeyStateSource(this); }
    ~CKeys() override { SetKeyStateSource(nullptr); }
    bool IsKeyHeld(int key) override { return key >= 0 && key < 4 && m_held[key]; }
    bool m_held[4] = {false, false, false, false};
};

class CCropScanner : public CScanner {
public:
    float GetMaxLength(int, int) override { return 24.0f; }
    float GetMaxWidth() override { return 16.0f; }
    // The preview's pixel width and lines (none unless a case gives the data a preview).
    std::uint32_t GetLineWidth() override { return m_lineWidth; }
    std::uint32_t GetLineCount() override { return m_lineWidth > 0 ? m_lines : CScanner::GetLineCount(); }
    std::uint32_t m_lineWidth = 0;
    std::uint32_t m_lines = 0;
};

class CSourcedData : public CFakeImageData {
public:
    explicit CSourcedData(CScanner* source) { m_currentSource = source; }
};

class CCameraPickWindow : public CFakePreviewWindow {
public:
    bool IsCameraMode() override { return m_camera; }
    bool m_camera = false;
};

class CPickHistogram : public IPreviewHistogram, public IPreviewDrawSettings {
public:
    bool ShowsLiveHistogram() override { return false; }
    void UpdateHistograms() override {}
    void ReadLevels() override { ++m_reads; }
    void SyncMasterLevels(bool) override { ++m_syncs; }
    CPreviewDrawSettings GetDrawSettings() override {
        CPreviewDrawSettings settings;
        settings.autoAuto = m_autoAuto;
        return settings;
    }
    int m_reads = 0;
    int m_syncs = 0;
    bool m_autoAuto = true;
};

class CPickCameraControls : public IPreviewWindowControls {
public:
    bool HasCamera() override { return true; }
};

struct CPickRig {
    CPickRig() : data(&scanner), view(&window) {
        data.SetCorrection(&correction);
        data.SetSetupIndex(0);
        window.m_data = &data;
        window.m_flow = &flow;
        view.m_pCropTracker->m_pImageData = &data;
        view.resize(620, 420);
        view.show();
        view.SetScrollSizes(600, 400);
        view.m_rcImage = CRect(0, 0, 600, 400);
        view.m_bHasImage = true;
        tools.SetTool(CToolManager::kCropTool, new CCropToolHandler(QCursor(Qt::CrossCursor), &view, nullptr));
        tools.SelectTool(CToolManager::kCropTool);
        view.SetToolManager(&tools);
        neighbours.histogram = &histogram;
        neighbours.drawSettings = &histogram;
        neighbours.windowControls = &controls;
        view.SetNeighbours(neighbours);
        CImageDescription& d = data.m_descriptionRecord;
        d.m_cropLeft = 2;
        d.m_cropTop = 4;
        d.m_cropRight = 10;
        d.m_cropBottom = 8;
        d.m_zoom = 100;
        view.m_pCropTracker->UpdateTrackerRect();
    }
    ~CPickRig() {
        view.SetToolManager(nullptr);
        data.SetCorrection(nullptr);
    }
    // A drag from the press to the release point, its moves played by the tracker's loop.
    void Drag(QPoint from, QPoint to) {
        QWidget* port = view.viewport();
        auto post = [&](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QCoreApplication::postEvent(
                port, new QMouseEvent(type, QPointF(p), port->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier));
        };
        if (from != to)
            post(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        post(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), port->mapToGlobal(QPointF(from)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &press);
        QCoreApplication::processEvents();
    }
    CRect Crop() const {
        const CImageDescription& d = data.m_descriptionRecord;
        return CRect(static_cast<int>(d.m_cropLeft), static_cast<int>(d.m_cropTop), static_cast<int>(d.m_cropRight),
                     static_cast<int>(d.m_cropBottom));
    }

    CCropScanner scanner;
    CImageCorrection correction;
    CSourcedData data;
    CFakeCaptureFlow flow;
    CCameraPickWindow window;
    CPreview view;
    CToolManager tools;
    CPickHistogram histogram;
    CPickCameraControls controls;
    CPreviewNeighbours neighbours;
};

TEST(PreviewPickToolsTest, ADrawnFrameCropsAndAClickOutsideRemovesTheCrop) {
    CPickRig rig;
    ASSERT_EQ(rig.view.m_pCropTracker->m_rect, CRect(50, 100, 250, 200));
    // A new frame drawn out from a press outside the frame (its 2 by 2 start ends there).
    rig.Drag(QPoint(302, 252), QPoint(500, 350));
    EXPECT_EQ(rig.Crop(), CRect(12, 10, 20, 14));
    EXPECT_EQ(rig.view.m_pCropTracker->m_rect, CRect(300, 250, 500, 350));
    // The crop is the newest setup state.
    ASSERT_NE(rig.view.m_SetupStateList.GetHead(), nullptr);
    EXPECT_EQ(rig.view.m_SetupStateList.GetHead()->GetKind(), 2);
    EXPECT_EQ(rig.histogram.m_syncs, 1);

    // Moving the frame by its inside keeps its size and runs no automatic corrections.
    rig.Drag(QPoint(400, 300), QPoint(340, 270));
    EXPECT_EQ(rig.view.m_pCropTracker->m_rect, CRect(240, 220, 440, 320));
    EXPECT_EQ(rig.Crop(), CRect(9, 8, 17, 12));
    EXPECT_EQ(rig.histogram.m_syncs, 1);

    // A click outside the frame: the whole source.
    rig.Drag(QPoint(100, 370), QPoint(100, 370));
    EXPECT_EQ(rig.view.m_pCropTracker->m_rect, CRect());
    EXPECT_EQ(rig.Crop(), CRect(0, 0, 24, 16));
    EXPECT_EQ(rig.histogram.m_syncs, 1);
}

TEST(PreviewPickToolsTest, CtrlInvertsTheAutomaticCorrectionsOfANewFrame) {
    CKeys keys;
    struct Case {
        bool autoAuto, ctrl;
        int syncs;
    };
    const Case cases[] = {{true, false, 1}, {true, true, 0}, {false, false, 0}, {false, true, 1}};
    for (const Case& c : cases) {
        CPickRig rig;
        rig.histogram.m_autoAuto = c.autoAuto;
        keys.m_held[eHeldKeyCtrl] = c.ctrl;
        rig.Drag(QPoint(302, 252), QPoint(500, 350));
        EXPECT_EQ(rig.histogram.m_syncs, c.syncs) << c.autoAuto << " " << c.ctrl;
        EXPECT_EQ(rig.Crop(), CRect(12, 10, 20, 14));
    }
}

TEST(PreviewPickToolsTest, LevelPicksWriteTheCorrectionAndTheNeutralPickBalancesACamera) {
    CKeys keys;
    CPickRig rig;
    CCorrPickToolHandler shadow(QCursor(), &rig.view, nullptr, CCorrPickToolHandler::kShadowPick);
    CCorrPickToolHandler neutral(QCursor(), &rig.view, nullptr, CCorrPickToolHandler::kNeutralPick);
    CCorrPickToolHandler highlight(QCursor(), &rig.view, nullptr, CCorrPickToolHandler::kHighlightPick);
    CImageCorrection& c = rig.correction;
    auto levels = [](const std::uint16_t* v) { return std::vector<int>{v[1], v[2], v[3]}; };
    for (int i = 1; i < 4; ++i) {
        c.m_highlight[i] = 200 << 6;
        c.m_shadow[i] = 50 << 6;
    }
    // Not keeping the casts: a picked shadow or highlight becomes neutral unless Shift is held.
    c.m_removeCastShadow = 0;
    c.m_removeCastHighlight = 0;
    shadow.ApplyPickedColor(16000, 4000, 8000);
    EXPECT_EQ(levels(c.m_shadow), (std::vector<int>{9280, 9280, 9280}));
    keys.m_held[eHeldKeyShift] = true;
    shadow.ApplyPickedColor(16000, 4000, 8000);
    EXPECT_EQ(levels(c.m_shadow), (std::vector<int>{12160, 3968, 8000}));
    keys.m_held[eHeldKeyShift] = false;
    for (int i = 1; i < 4; ++i)
        c.m_shadow[i] = 50 << 6;
    highlight.ApplyPickedColor(1000, 2000, 3000);
    EXPECT_EQ(levels(c.m_highlight), (std::vector<int>{3840, 3840, 3840}));
    // Keeping the cast: each channel on its own.
    c.m_removeCastHighlight = 1;
    highlight.ApplyPickedColor(16000, 4000, 8000);
    EXPECT_EQ(levels(c.m_highlight), (std::vector<int>{16000, 3968, 8000}));
    neutral.ApplyPickedColor(6400, 3200, 640);
    EXPECT_EQ(levels(c.m_gray), (std::vector<int>{100, 50, 10}));
    EXPECT_EQ(rig.histogram.m_reads, 5);

    // On a camera image the neutral pick balances the camera and changes no level.
    rig.window.m_camera = true;
    const std::vector<int> before = levels(c.m_gray);
    const int entries = rig.view.GetUndoCount();
    neutral.ApplyPickedColor(1000, 2000, 4000);
    EXPECT_EQ(rig.view.GetUndoCount(), entries + 2);
    EXPECT_EQ(levels(c.m_gray), before);
    // A channel of 0 refuses it.
    neutral.ApplyPickedColor(1000, 0, 4000);
    EXPECT_EQ(rig.view.GetUndoCount(), entries + 2);
    // Without a capture object a click picks nothing.
    rig.window.m_flow = nullptr;
    EXPECT_FALSE(shadow.OnLButtonDown(1, QPoint(10, 10)));
    EXPECT_EQ(rig.histogram.m_reads, 5);
}

// The Highlight levels the highlight pick writes for a click on a camera shot whose preview
// holds `sample` in every channel, with the camera's neutral (red doubled, blue halved) as
// the working image's enabled pixel correction, or without any.
std::vector<int> PickedHighlight(bool undeveloped, std::uint16_t sample, bool cameraCorrection) {
    CKeys keys;
    CPickRig rig;
    rig.window.m_camera = true;
    rig.scanner.m_lineWidth = 60;
    rig.scanner.m_lines = 40;
    rig.data.AllocatePreviewBuffer();
    std::fill_n(rig.data.GetPreviewPixels(true), 60 * 40 * 3, sample);
    rig.data.SetPreviewPixelCount(60 * 40);
    rig.data.SetRawPreview(true);
    rig.data.SetPreviewUndeveloped(undeveloped);
    CCameraPixelCorrection camera(0, 0);
    camera.SetGains(2.0, 1.0, 0.5);
    if (cameraCorrection) {
        rig.data.SetCameraPixelCorrection(&camera);
        rig.data.SetCameraPixelCorrectionEnabled(true);
    }
    rig.correction.m_removeCastHighlight = 1;
    for (int i = 1; i < 4; ++i)
        rig.correction.m_shadow[i] = 0;
    rig.correction.BuildTables();
    CCorrPickToolHandler highlight(QCursor(), &rig.view, nullptr, CCorrPickToolHandler::kHighlightPick);
    EXPECT_FALSE(highlight.OnLButtonDown(1, QPoint(300, 200)));
    rig.data.SetCameraPixelCorrection(nullptr);
    const std::uint16_t* h = rig.correction.m_highlight;
    return {h[1], h[2], h[3]};
}

// A camera shot's preview developed when the shot was made is read as the view shows it, not
// balanced a second time; only the sensor's picture (the 14-bit mark, 16-bit samples) goes
// through the camera's pixel correction, its neutral applied once.
TEST(PreviewPickToolsTest, TheHighlightPickOnACameraShotReadsThePreviewAsTheViewShowsIt) {
    const std::vector<int> plain = PickedHighlight(false, 6000, false);
    ASSERT_EQ(plain[0], plain[1]);
    ASSERT_EQ(plain[2], plain[1]);
    ASSERT_GT(plain[1], 0);
    EXPECT_EQ(PickedHighlight(false, 6000, true), plain);
    const std::vector<int> marked = PickedHighlight(true, 6000 * 4, true);
    EXPECT_EQ(marked[1], plain[1]);
    EXPECT_GT(marked[0], marked[1] + 2000);
    EXPECT_LT(marked[2], marked[1] - 2000);
}

} // namespace
