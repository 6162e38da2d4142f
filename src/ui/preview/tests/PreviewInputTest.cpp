// The preview's keys, mouse, wheel and cursor, driven by Qt events sent to the real view:
// zoom and fit commands, capture keys, panning, the Alt grid drag and the measuring points
// that stay editable under another tool.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include "core/DebugSettings.h"
#include "settings/ImageCorrection.h"
#include "ui/frame/ToolManager.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewTools.h"
#include "ui/preview/tests/PreviewTestSupport.h"

namespace {

class CCommandWindow : public CFakePreviewWindow {
public:
    void RunCommand(int command) override { m_commands.push_back(command); }
    std::vector<int> m_commands;
};

class CRecordingControls : public IPreviewWindowControls {
public:
    void ZoomTo100() override { ++m_zoomTo100; }
    bool GetCaptureNow() override { return m_captureNow; }
    void SetCaptureNow(bool on) override { m_captureNow = on; }
    void RefreshCaptureControls() override { ++m_refreshes; }
    bool IsReadyToCapture() override { return m_ready; }
    void OnScanFinal() override { ++m_captures; }
    bool IsCompactLayout() override { return m_compact; }
    int GetSelectedCameraKind() override { return 3; }
    void TakeDiagnosticShot() override { ++m_shots; }
    int m_shots = 0;
    int GetSidePanelWidth() override { return 20; }
    bool IsImageDockedToPanel() override { return m_docked; }
    void ShowSidePanel(bool show) override { m_panel.push_back(show); }
    bool m_compact = false;
    bool m_docked = false;
    std::vector<bool> m_panel;
    int m_zoomTo100 = 0;
    bool m_captureNow = false;
    int m_refreshes = 0;
    bool m_ready = false;
    int m_captures = 0;
};

class CRecordingGrid : public IPreviewGridSpacing, public IPreviewDrawSettings {
public:
    CGridSpacing GetGridSpacing() override { return m_spacing; }
    void SetGridSpacing(const CGridSpacing& spacing) override {
        m_spacing = spacing;
        m_history.emplace_back(spacing.xGridPixels, spacing.yGridPixels);
    }
    CPreviewDrawSettings GetDrawSettings() override {
        CPreviewDrawSettings settings;
        settings.gridShown = true;
        settings.gridLines = 2;
        return settings;
    }
    CGridSpacing m_spacing;
    std::vector<std::pair<int, int>> m_history;
};

class CCountingTool : public CToolHandler {
public:
    explicit CCountingTool(QWidget* view) : CToolHandler(view, QCursor(Qt::CrossCursor), nullptr) {}
    bool OnLButtonDown(unsigned, QPoint point) override {
        m_presses.push_back(point);
        return true;
    }
    bool OnMouseMove(unsigned flags, QPoint point) override {
        m_moves.push_back(point);
        m_flags.push_back(flags);
        return true;
    }
    std::vector<unsigned> m_flags;
    std::vector<QPoint> m_presses;
    std::vector<QPoint> m_moves;
};

struct CInputRig {
    CInputRig(int imageWidth, int imageHeight) : view(&window) {
        view.resize(200, 150);
        view.show();
        view.SetScrollSizes(imageWidth, imageHeight);
        view.m_rcImage = CRect(0, 0, imageWidth, imageHeight);
        view.m_fZoom = 1000.0f;
        view.m_bHasImage = true;
        crop = new CCountingTool(&view);
        tools.SetTool(CToolManager::kCropTool, crop);
        points = new CColorInfoPickToolHandler(QCursor(), &view, nullptr, &info);
        tools.SetTool(CToolManager::kColorInfoPickTool, points);
        tools.SelectTool(CToolManager::kCropTool);
        view.SetToolManager(&tools);
        neighbours.windowControls = &controls;
        neighbours.colorInfo = &info;
        neighbours.gridSpacing = &grid;
        neighbours.drawSettings = &grid;
        view.SetNeighbours(neighbours);
    }
    ~CInputRig() { view.SetToolManager(nullptr); }

    void Key(int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(&view, &press);
    }
    void Mouse(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers) {
        QMouseEvent event(type, QPointF(p), view.viewport()->mapToGlobal(QPointF(p)), button, buttons, modifiers);
        QApplication::sendEvent(view.viewport(), &event);
    }
    void Wheel(int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(50, 50), view.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &event);
    }

    CCommandWindow window;
    CPreview view;
    CToolManager tools;
    CRecordingControls controls;
    CFakeColorInfo info;
    CRecordingGrid grid;
    CPreviewNeighbours neighbours;
    CCountingTool* crop = nullptr;
    CColorInfoPickToolHandler* points = nullptr;
};

TEST(PreviewInputTest, ZoomKeysAndTheCtrlWheelAskThePreviewWindow) {
    CInputRig rig(1000, 800);
    rig.Key(Qt::Key_0, Qt::ControlModifier);
    rig.Key(Qt::Key_0, Qt::ControlModifier | Qt::AltModifier);
    rig.Key(Qt::Key_0, Qt::NoModifier);
    rig.Key(Qt::Key_Plus, Qt::ControlModifier);
    rig.Key(Qt::Key_Minus, Qt::ControlModifier);
    rig.Key(Qt::Key_Minus, Qt::NoModifier);
    rig.Wheel(-120, Qt::ControlModifier);
    rig.Wheel(120, Qt::ControlModifier);
    EXPECT_EQ(rig.window.m_commands, (std::vector<int>{1025, 1024, 1023, 1024, 1023}));
    EXPECT_EQ(rig.controls.m_zoomTo100, 1);

    // Alt with the wheel scrolls horizontally and leaves the vertical position alone.
    rig.view.horizontalScrollBar()->setValue(300);
    rig.view.verticalScrollBar()->setValue(100);
    rig.Wheel(-120, Qt::AltModifier);
    EXPECT_GT(rig.view.horizontalScrollBar()->value(), 300);
    EXPECT_EQ(rig.view.verticalScrollBar()->value(), 100);
    // The plain wheel scrolls vertically.
    rig.Wheel(-120, Qt::NoModifier);
    EXPECT_GT(rig.view.verticalScrollBar()->value(), 100);
}

class CCountingNavigator : public IPreviewNavigator {
public:
    void UpdateNavigator(const CImageDIB&, const CRect&, int, int) override { ++m_updates; }
    int m_updates = 0;
};

// The Alt wheel goes through the scroll view's wheel with the vertical bar hidden from it;
// a step of a scroll bar ends a scroll, after which the navigator follows.
TEST(PreviewInputTest, TheAltWheelHidesTheVerticalBarAndAnEndedScrollUpdatesTheNavigator) {
    CInputRig rig(1000, 800);
    CCountingNavigator navigator;
    rig.neighbours.navigator = &navigator;
    rig.view.SetNeighbours(rig.neighbours);
    EXPECT_EQ(rig.view.GetScrollBarCtrl(Qt::Vertical), rig.view.verticalScrollBar());
    rig.view.m_bAltWheel = true;
    EXPECT_EQ(rig.view.GetScrollBarCtrl(Qt::Vertical), nullptr);
    EXPECT_EQ(rig.view.GetScrollBarCtrl(Qt::Horizontal), rig.view.horizontalScrollBar());
    rig.view.m_bAltWheel = false;
    // Without a vertical range the plain scroll view wheel scrolls horizontally.
    rig.view.SetScrollSizes(1000, 100);
    rig.view.horizontalScrollBar()->setValue(0);
    EXPECT_TRUE(rig.view.ScrollViewWheel(-120));
    EXPECT_GT(rig.view.horizontalScrollBar()->value(), 0);

    const int before = navigator.m_updates;
    rig.view.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QApplication::processEvents();
    EXPECT_EQ(navigator.m_updates, before + 1);
    // Moving the bar from the program is no scroll of the user's.
    rig.view.horizontalScrollBar()->setValue(10);
    QApplication::processEvents();
    EXPECT_EQ(navigator.m_updates, before + 1);
}

TEST(PreviewInputTest, FunctionKeysSetTheCaptureTypeAndCaptureWhenReady) {
    CInputRig rig(1000, 800);
    CFakeImageData data;
    rig.window.m_data = &data;
    data.m_descriptionRecord.m_captureType = 2;
    rig.controls.m_ready = true;
    rig.Key(Qt::Key_F7, Qt::NoModifier);
    EXPECT_EQ(data.m_descriptionRecord.m_captureType, 1u);
    EXPECT_EQ(rig.controls.m_captures, 0);
    EXPECT_FALSE(rig.controls.m_captureNow);
    rig.Key(Qt::Key_F9, Qt::NoModifier);
    EXPECT_EQ(data.m_descriptionRecord.m_captureType, 1u);
    EXPECT_EQ(rig.controls.m_captures, 1);
    // F5 sets the capture-now flag; a device that is not ready gets the old flag back.
    rig.controls.m_ready = false;
    rig.Key(Qt::Key_F5, Qt::NoModifier);
    EXPECT_EQ(data.m_descriptionRecord.m_captureType, 0u);
    EXPECT_EQ(rig.controls.m_captures, 1);
    EXPECT_FALSE(rig.controls.m_captureNow);
    rig.controls.m_ready = true;
    rig.Key(Qt::Key_F5, Qt::NoModifier);
    EXPECT_TRUE(rig.controls.m_captureNow);
    EXPECT_EQ(rig.controls.m_captures, 2);
    EXPECT_EQ(rig.controls.m_refreshes, 4);
    // F11 takes a diagnostic shot only with the diagnostic flag.
    CDebugSettings* debug = GetDebugSettings();
    const bool flag = debug->m_HardCoreDebugging;
    debug->m_HardCoreDebugging = false;
    rig.Key(Qt::Key_F11, Qt::NoModifier);
    EXPECT_EQ(rig.controls.m_shots, 0);
    debug->m_HardCoreDebugging = true;
    rig.Key(Qt::Key_F11, Qt::NoModifier);
    EXPECT_EQ(rig.controls.m_shots, 1);
    debug->m_HardCoreDebugging = flag;
    rig.window.m_data = nullptr;
}

TEST(PreviewInputTest, ShiftArmsThePanAndADragScrollsByTheMouseMovement) {
    CInputRig rig(1000, 800);
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QApplication::sendEvent(&rig.view, &shift);
    EXPECT_EQ(rig.view.GetShownCursor(), 232);
    EXPECT_TRUE(rig.view.m_bPanArmed);
    EXPECT_EQ(rig.view.cursor().shape(), LoadAppCursor(232, Qt::SizeAllCursor).shape());

    rig.view.horizontalScrollBar()->setValue(50);
    rig.view.verticalScrollBar()->setValue(40);
    rig.Mouse(QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_TRUE(rig.view.m_bPanning);
    EXPECT_TRUE(rig.crop->m_presses.empty());
    rig.Mouse(QEvent::MouseMove, QPoint(90, 95), Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(rig.view.GetScrollPosition(), QPoint(60, 45));
    rig.Mouse(QEvent::MouseButtonRelease, QPoint(90, 95), Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_FALSE(rig.view.m_bPanning);
    EXPECT_FALSE(rig.view.m_bPanArmed);

    // The gradation pick tool does not arm the pan.
    rig.tools.SetTool(CToolManager::kGradationPickTool, new CCountingTool(&rig.view));
    rig.tools.SelectTool(CToolManager::kGradationPickTool);
    QApplication::sendEvent(&rig.view, &shift);
    EXPECT_FALSE(rig.view.m_bPanArmed);
}

TEST(PreviewInputTest, APanKeepsZeroWhereTheImageFits) {
    CInputRig rig(1000, 100);
    rig.view.StartPan(100, 100);
    rig.view.PanPreview(90, 95);
    EXPECT_EQ(rig.view.GetScrollPosition(), QPoint(10, 0));
    rig.view.EndPan();
    EXPECT_FALSE(rig.view.m_bPanArmed);
}

TEST(PreviewInputTest, AnAltDragSizesTheGridCellsBetweenEightAndAThirdOfTheImage) {
    CInputRig rig(300, 240);
    // Moves queued before the press are played by the drag's own loop.
    auto post = [&](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QCoreApplication::postEvent(rig.view.viewport(),
                                    new QMouseEvent(type, QPointF(p), rig.view.viewport()->mapToGlobal(QPointF(p)),
                                                    button, buttons, Qt::AltModifier));
    };
    post(QEvent::MouseMove, QPoint(2, 2), Qt::NoButton, Qt::LeftButton);
    post(QEvent::MouseMove, QPoint(290, 230), Qt::NoButton, Qt::LeftButton);
    post(QEvent::MouseButtonRelease, QPoint(290, 230), Qt::LeftButton, Qt::NoButton);
    rig.Mouse(QEvent::MouseButtonPress, QPoint(160, 120), Qt::LeftButton, Qt::LeftButton, Qt::AltModifier);
    const std::vector<std::pair<int, int>> expected{{80, 80}, {8, 8}, {100, 80}};
    EXPECT_EQ(rig.grid.m_history, expected);
    EXPECT_TRUE(rig.grid.m_spacing.useXYGridPixels);
    EXPECT_FALSE(rig.view.IsGridDragRunning());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_TRUE(rig.crop->m_presses.empty());

    // Escape ends a drag without a release; the spacing stays at the last move.
    post(QEvent::MouseMove, QPoint(50, 40), Qt::NoButton, Qt::LeftButton);
    QCoreApplication::postEvent(rig.view.viewport(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    rig.Mouse(QEvent::MouseButtonPress, QPoint(160, 120), Qt::LeftButton, Qt::LeftButton, Qt::AltModifier);
    EXPECT_EQ(rig.grid.m_history.back(), std::make_pair(80, 60));
    EXPECT_FALSE(rig.view.IsGridDragRunning());
}

TEST(PreviewInputTest, AGridDragEndsWithTheGridAsItWasWhenTheViewGoes) {
    CCommandWindow window;
    CRecordingGrid grid;
    grid.m_spacing.useXYGridPixels = true;
    grid.m_spacing.xGridPixels = 40;
    grid.m_spacing.yGridPixels = 30;
    auto* view = new CPreview(&window);
    view->resize(200, 150);
    view->SetScrollSizes(300, 240);
    view->m_rcImage = CRect(0, 0, 300, 240);
    CPreviewNeighbours neighbours;
    neighbours.gridSpacing = &grid;
    neighbours.drawSettings = &grid;
    view->SetNeighbours(neighbours);
    QCoreApplication::postEvent(view->viewport(),
                                new QMouseEvent(QEvent::MouseMove, QPointF(50, 50), view->viewport()->mapToGlobal(QPointF(50, 50)),
                                                Qt::NoButton, Qt::LeftButton, Qt::AltModifier));
    QTimer::singleShot(0, [view] { delete view; });
    view->DragNDropGrid(100, 100);
    // The move changed the cells; the view's end put them back.
    ASSERT_GE(grid.m_history.size(), 2u);
    EXPECT_EQ(grid.m_spacing.xGridPixels, 40);
    EXPECT_EQ(grid.m_spacing.yGridPixels, 30);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST(PreviewInputTest, DeleteRemovesTheSelectedPointThroughItsToolWhileTheCropToolStaysActive) {
    CInputRig rig(1000, 800);
    rig.view.m_bShowMarkers = true;
    rig.info.m_points = {{10, 10}, {50, 60}};
    rig.info.m_selected = 1;
    rig.Key(Qt::Key_Delete, Qt::NoModifier);
    ASSERT_EQ(rig.info.GetPointCount(), 1);
    EXPECT_EQ(rig.info.m_points[0], std::make_pair(10.0f, 10.0f));
    EXPECT_EQ(rig.tools.GetCurrentIndex(), CToolManager::kCropTool);

    // A press on a point goes to the point tool, elsewhere to the crop tool.
    rig.Mouse(QEvent::MouseButtonPress, QPoint(12, 12), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(rig.crop->m_presses.empty());
    EXPECT_EQ(rig.info.m_selected, 0);
    rig.Mouse(QEvent::MouseButtonRelease, QPoint(12, 12), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    rig.Mouse(QEvent::MouseButtonPress, QPoint(300, 300), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    ASSERT_EQ(rig.crop->m_presses.size(), 1u);
    EXPECT_EQ(rig.crop->m_presses[0], QPoint(300, 300));
    EXPECT_EQ(rig.tools.GetCurrentIndex(), CToolManager::kCropTool);
    // The markers hidden: Delete goes to the crop tool, the point stays.
    rig.view.m_bShowMarkers = false;
    rig.Key(Qt::Key_Delete, Qt::NoModifier);
    EXPECT_EQ(rig.info.GetPointCount(), 1);
}

TEST(PreviewInputTest, AMoveReadsOutThePixelOnceAPositionAndReachesTheTool) {
    CInputRig rig(1000, 800);
    rig.Mouse(QEvent::MouseMove, QPoint(30, 40), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    rig.Mouse(QEvent::MouseMove, QPoint(30, 40), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    EXPECT_EQ(rig.view.m_ptLastPixel, QPoint(30, 40));
    ASSERT_EQ(rig.crop->m_moves.size(), 1u);
    rig.view.horizontalScrollBar()->setValue(20);
    rig.Mouse(QEvent::MouseMove, QPoint(30, 40), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    EXPECT_EQ(rig.view.m_ptLastPixel, QPoint(50, 40));
    EXPECT_EQ(rig.crop->m_moves.size(), 2u);
}

class CReadoutInfo : public CFakeColorInfo {
public:
    void UpdateReadout(QPoint position, QSize, const std::uint16_t* source, const std::uint16_t* output) override {
        m_positions.push_back(position);
        m_source.assign(source, source + 3);
        m_output.assign(output, output + 3);
    }
    std::vector<QPoint> m_positions;
    std::vector<int> m_source;
    std::vector<int> m_output;
};

TEST(PreviewInputTest, GivenValuesAreReadOutThroughTheChannelTables) {
    CInputRig rig(1000, 800);
    CReadoutInfo info;
    rig.neighbours.colorInfo = &info;
    rig.view.SetNeighbours(rig.neighbours);
    CFakeImageData data;
    CImageCorrection correction;
    data.SetCorrection(&correction);
    rig.window.m_data = &data;
    const std::uint16_t values[3] = {1000, 8000, 20000};
    // Without tables there is no read-out, but the position is kept.
    rig.view.ShowPixelInfo(values, 40, 30);
    EXPECT_TRUE(info.m_positions.empty());
    EXPECT_EQ(rig.view.m_ptLastPixel, QPoint(40, 30));
    correction.BuildTables();
    rig.view.ShowPixelInfo(values, 50, 60);
    ASSERT_EQ(info.m_positions.size(), 1u);
    EXPECT_EQ(info.m_positions[0], QPoint(50, 60));
    EXPECT_EQ(info.m_source, (std::vector<int>{1000, 8000, 20000}));
    std::uint16_t expected[3] = {correction.GetChannelTable(0)[1000], correction.GetChannelTable(1)[8000],
                                 correction.GetChannelTable(2)[16383]};
    correction.ApplyLuminanceCurve(expected, nullptr, 1);
    EXPECT_EQ(info.m_output, (std::vector<int>{expected[0], expected[1], expected[2]}));
    // The read-out goes through the selective colour correction of the whole pixel (three
    // values), so a reddish pixel loses some of its red excess.
    correction.m_applyCC = 1;
    correction.m_colorCorr[0 * 6 + 1] = 100;
    correction.PrepareColorCorrection();
    const std::uint16_t reddish[3] = {12000, 2000, 4000};
    const std::uint16_t mapped[3] = {correction.GetChannelTable(0)[12000], correction.GetChannelTable(1)[2000],
                                     correction.GetChannelTable(2)[4000]};
    std::uint16_t corrected[3] = {mapped[0], mapped[1], mapped[2]};
    correction.ApplyColorCorrection(corrected, 3, corrected);
    ASSERT_LT(corrected[0], mapped[0]);
    correction.ApplyLuminanceCurve(corrected, nullptr, 1);
    rig.view.ShowPixelInfo(reddish, 55, 60);
    ASSERT_EQ(info.m_positions.size(), 2u);
    EXPECT_EQ(info.m_output, (std::vector<int>{corrected[0], corrected[1], corrected[2]}));
    // Outside the image nothing is read out.
    rig.view.ShowPixelInfo(values, 1200, 60);
    EXPECT_EQ(info.m_positions.size(), 2u);
    // The debug settings' switch 100 turns the read-out off; the position is still kept.
    GetDebugSettings()->m_PixelReadoutSwitch = 100;
    rig.view.ShowPixelInfo(values, 70, 60);
    GetDebugSettings()->m_PixelReadoutSwitch = 0;
    EXPECT_EQ(info.m_positions.size(), 2u);
    EXPECT_EQ(rig.view.m_ptLastPixel, QPoint(70, 60));
    rig.window.m_data = nullptr;
    data.SetCorrection(nullptr);
}

TEST(PreviewInputTest, TheSidePanelShowsOnceOnEnteringItsStripAndHidesWhenDocked) {
    CInputRig rig(1000, 800);
    rig.controls.m_compact = true;
    for (int x : {100, 10, 5, 100})
        rig.Mouse(QEvent::MouseMove, QPoint(x, 50), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    EXPECT_EQ(rig.controls.m_panel, std::vector<bool>{true});
    rig.controls.m_docked = true;
    for (int x : {10, 100, 120})
        rig.Mouse(QEvent::MouseMove, QPoint(x, 50), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    EXPECT_EQ(rig.controls.m_panel, (std::vector<bool>{true, true, false}));
}

class CPickingDetailWindow : public CFakeDetailWindow {
public:
    bool IsPreviewPickPicking() override { return m_picking; }
    bool EndPreviewPick() override {
        m_picking = false;
        ++m_ends;
        return true;
    }
    void PausePickTool() override { ++m_pauses; }
    void ActivatePickTool(bool selectFirst) override { m_activations.push_back(selectFirst); }
    int m_pauses = 0;
    bool m_picking = true;
    int m_ends = 0;
    std::vector<bool> m_activations;
};

TEST(PreviewInputTest, APanPausesTheDetailWindowsPickAndItsEndResumesIt) {
    CInputRig rig(1000, 800);
    CPickingDetailWindow detail;
    rig.neighbours.detailWindow = &detail;
    rig.view.SetNeighbours(rig.neighbours);
    rig.tools.SetTool(CToolManager::kPreviewPickTool, new CCountingTool(&rig.view));
    rig.tools.SelectTool(CToolManager::kPreviewPickTool);
    EXPECT_TRUE(rig.view.IsDetailPickActive());
    rig.view.StartPan(50, 50);
    EXPECT_EQ(detail.m_ends, 1);
    EXPECT_EQ(rig.tools.GetCurrentIndex(), CToolManager::kCropTool);
    EXPECT_EQ(detail.m_pauses, 1);
    EXPECT_TRUE(detail.m_activations.empty());
    EXPECT_TRUE(rig.view.m_bDetailPickActive);
    EXPECT_EQ(rig.view.GetShownCursor(), 232);
    rig.view.EndPan();
    EXPECT_EQ(detail.m_activations, std::vector<bool>{true});
    EXPECT_FALSE(rig.view.m_bDetailPickActive);
    // The pick timer's end of a pause switches it on without selecting a view.
    rig.view.m_bDetailPickActive = true;
    rig.view.EndDetailPickPause();
    EXPECT_EQ(detail.m_activations, (std::vector<bool>{true, false}));
    EXPECT_FALSE(rig.view.m_bDetailPickActive);
    // Nothing to cancel once the pick ended.
    EXPECT_FALSE(rig.view.CancelDetailPick());
    detail.m_picking = true;
    EXPECT_TRUE(rig.view.CancelDetailPick());
    EXPECT_EQ(detail.m_ends, 2);
}

TEST(PreviewInputTest, TheDetailWindowPlacesItsViewThroughThePreviewPickTool) {
    CInputRig rig(1000, 800);
    auto* pick = new CCountingTool(&rig.view);
    rig.tools.SetTool(CToolManager::kPreviewPickTool, pick);
    EXPECT_TRUE(rig.view.PlaceDetailView(30, 40, 10, 5));
    EXPECT_EQ(rig.tools.GetCurrentIndex(), CToolManager::kPreviewPickTool);
    ASSERT_EQ(pick->m_moves.size(), 1u);
    EXPECT_EQ(pick->m_moves[0], QPoint(30, 40));
    EXPECT_EQ(static_cast<int>(pick->m_flags[0]), -7913);
    EXPECT_EQ(rig.view.GetScrollPosition(), QPoint(10, 5));
    EXPECT_TRUE(rig.view.PlaceDetailView(30, 40, 0, 0));
    EXPECT_EQ(rig.view.GetScrollPosition(), QPoint(10, 5));
}

} // namespace
