// The preview's pick tools: measuring points hit, added, dragged and deleted by the
// colour-info tool; the gradation pick's one-click life; the colour pick's hand-over; the
// tool switch with mode buttons and the swatch button.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include "ui/frame/ModeButton.h"
#include "ui/frame/ToolManager.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewTools.h"
#include "pipeline/tests/ScanFakes.h"
#include "ui/preview/tests/PreviewTestSupport.h"

namespace {

struct ToolRig {
    explicit ToolRig(float zoom) : view(&window) {
        view.resize(600, 500);
        view.SetScrollSizes(1000, 800);
        view.m_rcImage = CRect(0, 0, 1000, 800);
        view.m_fZoom = zoom;
        info.m_zoomFactor = zoom / 1000.0f;
        CPreviewNeighbours neighbours;
        neighbours.colorInfo = &info;
        view.SetNeighbours(neighbours);
    }
    CFakePreviewWindow window;
    CPreview view;
    CFakeColorInfo info;
};

TEST(PreviewToolsTest, APressHitsAPointInsideItsSixteenPixelBox) {
    ToolRig rig(1000.0f);
    CColorInfoPickToolHandler tool(QCursor(), &rig.view, nullptr, &rig.info);
    struct Case {
        std::pair<float, float> point;
        bool hit;
    };
    const Case cases[] = {{{92, 100}, true}, {{100, 92}, true}, {{108, 100}, false}, {{100, 108}, false}};
    for (const Case& c : cases) {
        rig.info.m_points = {{10, 10}, c.point};
        rig.info.m_selected = -1;
        EXPECT_EQ(tool.HitTestPoint(0, 7, 100, 100), c.hit) << c.point.first << "," << c.point.second;
        EXPECT_TRUE(tool.OnLButtonDown(kMouseLeftButton, QPoint(100, 100)));
        if (c.hit) {
            // The point is selected and grabbed, nothing is added.
            EXPECT_EQ(rig.info.m_selected, 1);
            EXPECT_TRUE(tool.m_bDragging);
            EXPECT_EQ(rig.info.GetPointCount(), 2);
        } else {
            EXPECT_EQ(rig.info.m_selected, 2);
            EXPECT_EQ(rig.info.GetPointCount(), 3);
        }
        tool.OnLButtonUp(0, QPoint(100, 100));
    }
}

TEST(PreviewToolsTest, PointsAreStoredAtFullSizeAndProjectedByTheZoom) {
    ToolRig rig(500.0f);
    CColorInfoPickToolHandler tool(QCursor(), &rig.view, nullptr, &rig.info);
    rig.info.m_points = {{200, 100}};
    EXPECT_TRUE(tool.HitTestPoint(0, 7, 100, 50));
    EXPECT_FALSE(tool.HitTestPoint(0, 7, 200, 100));
    // A move with the button down over the grabbed point drags it.
    EXPECT_TRUE(tool.HitTestPoint(0, 7, 100, 50));
    EXPECT_TRUE(tool.OnLButtonDown(kMouseLeftButton, QPoint(100, 50)));
    EXPECT_TRUE(tool.OnMouseMove(kMouseLeftButton, QPoint(130, 60)));
    ASSERT_EQ(rig.info.m_drags.size(), 1u);
    EXPECT_EQ(rig.info.m_drags[0], QPoint(130, 60));
    // The first move without the button ends the drag.
    EXPECT_FALSE(tool.OnMouseMove(0, QPoint(300, 300)));
    EXPECT_FALSE(tool.m_bDragging);

    // A new point from a click at (40, 30) is stored at (80, 60).
    rig.info.m_points.clear();
    EXPECT_FALSE(tool.HitTestPoint(0, 7, 40, 30));
    EXPECT_TRUE(tool.OnLButtonDown(kMouseLeftButton, QPoint(40, 30)));
    ASSERT_EQ(rig.info.GetPointCount(), 1);
    EXPECT_FLOAT_EQ(rig.info.m_points[0].first, 80.0f);
    EXPECT_FLOAT_EQ(rig.info.m_points[0].second, 60.0f);
}

TEST(PreviewToolsTest, FivePointsAtMostAndDeleteKeepsTheLastSelected) {
    ToolRig rig(1000.0f);
    CColorInfoPickToolHandler tool(QCursor(), &rig.view, nullptr, &rig.info);
    rig.info.m_points = {{10, 10}, {50, 10}, {90, 10}, {130, 10}, {170, 10}};
    EXPECT_FALSE(tool.HitTestPoint(0, 7, 300, 300));
    EXPECT_FALSE(tool.OnLButtonDown(kMouseLeftButton, QPoint(300, 300)));
    EXPECT_EQ(rig.info.GetPointCount(), 5);

    struct Case {
        int points, selected;
        unsigned key;
        bool handled;
        int left, selection;
    };
    const Case cases[] = {
        {3, 1, 46, true, 2, 1}, {3, 1, 8, true, 2, 1}, {1, 0, 46, true, 0, -1},
        // Nothing selected, or another key: not handled.
        {3, -1, 46, false, 3, -1}, {3, 1, 65, false, 3, 1},
    };
    for (const Case& c : cases) {
        rig.info.m_points.assign(static_cast<std::size_t>(c.points), {20.0f, 20.0f});
        rig.info.m_selected = c.selected;
        EXPECT_EQ(tool.OnKeyDown(c.key, 1, 0), c.handled) << c.points << " " << c.key;
        EXPECT_EQ(rig.info.GetPointCount(), c.left);
        EXPECT_EQ(rig.info.m_selected, c.selection);
        if (c.handled) {
            EXPECT_EQ(tool.mSelectedCIPt, c.selection);
        }
    }
    // Without a window the tool handles nothing.
    CColorInfoPickToolHandler lonely(QCursor(), &rig.view, nullptr, nullptr);
    EXPECT_FALSE(lonely.HitTestPoint(0, 7, 10, 10));
    EXPECT_FALSE(lonely.OnLButtonDown(kMouseLeftButton, QPoint(10, 10)));
    EXPECT_FALSE(lonely.OnKeyDown(46, 1, 0));
}

class CRecordingGradation : public IPreviewGradation {
public:
    bool IsWindowVisible() override { return true; }
    int ColorToCurveInput(int red, int green, int blue) override { return (red + green + blue) / 3 + 7; }
    void AddOrSelectCurvePoint(int input) override { m_points.push_back(input); }
    int GetMarker() override { return m_marker; }
    void SetMarker(int input) override { m_marker = input; }
    void Repaint(bool now) override { m_repaints += now ? 10 : 1; }
    std::vector<int> m_points;
    int m_marker = 3;
    int m_repaints = 0;
};

class CRecordingColorCorrection : public IPreviewColorCorrection {
public:
    void SetPickedColor(std::uint16_t red, std::uint16_t, std::uint16_t) override {
        ++m_picks;
        m_red = red;
    }
    int m_picks = 0;
    std::uint16_t m_red = 0;
};

TEST(PreviewToolsTest, TheGradationPickLastsOneClickUnlessShiftIsHeld) {
    ToolRig rig(1000.0f);
    CRecordingGradation gradation;
    CModeButton cropButton, gradationButton;
    auto* pick = new CGradPickToolHandler(QCursor(), &rig.view, &gradationButton, &gradation);
    CToolManager manager;
    manager.SetTool(CToolManager::kCropTool, new CToolHandler(&rig.view, QCursor(), &cropButton));
    manager.SetTool(CToolManager::kGradationPickTool, pick);
    rig.view.SetToolManager(&manager);

    manager.SelectTool(CToolManager::kGradationPickTool);
    EXPECT_TRUE(gradationButton.IsDown());
    EXPECT_FALSE(cropButton.IsDown());
    for (int click = 0; click < 3; ++click) {
        EXPECT_FALSE(pick->OnLButtonDown(kMouseLeftButton | kMouseShift, QPoint(10, 10)));
        EXPECT_TRUE(pick->OnLButtonUp(kMouseShift, QPoint(10, 10)));
        EXPECT_EQ(manager.GetCurrentIndex(), CToolManager::kGradationPickTool);
    }
    EXPECT_EQ(gradation.m_points, (std::vector<int>{7, 7, 7}));
    EXPECT_EQ(gradation.m_marker, -1);
    EXPECT_FALSE(pick->OnLButtonDown(kMouseLeftButton, QPoint(10, 10)));
    EXPECT_FALSE(pick->OnLButtonUp(0, QPoint(10, 10)));
    EXPECT_EQ(manager.GetCurrentIndex(), CToolManager::kCropTool);
    EXPECT_TRUE(cropButton.IsDown());
    EXPECT_FALSE(gradationButton.IsDown());

    // The colour under the cursor moves the marker only when its input changes.
    gradation.m_repaints = 0;
    pick->ShowPixelValue(0, 0, 0, 640, 640, 640);
    EXPECT_EQ(gradation.m_marker, 17);
    EXPECT_EQ(gradation.m_repaints, 10);
    pick->ShowPixelValue(0, 0, 0, 641, 641, 641);
    EXPECT_EQ(gradation.m_repaints, 10);
    rig.view.SetToolManager(nullptr);
}

TEST(PreviewToolsTest, TheColourPickHandsTheColourOverAndTheSwatchShowsItsState) {
    ToolRig rig(1000.0f);
    CRecordingColorCorrection correction;
    CColorPickToolHandler tool(QCursor(), &rig.view, nullptr, &correction);
    EXPECT_FALSE(tool.OnLButtonDown(kMouseLeftButton, QPoint(5, 5)));
    EXPECT_EQ(correction.m_picks, 1);

    CColorPickButton button;
    button.resize(24, 24);
    button.SetColor(QColor(10, 200, 30));
    auto grab = [&] {
        QImage image(24, 24, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        button.render(&image);
        return image;
    };
    QImage up = grab();
    EXPECT_EQ(up.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(up.pixel(23, 23), qRgb(0, 0, 0));
    EXPECT_EQ(up.pixel(3, 3), qRgb(10, 200, 30));
    button.SetMode(true);
    const QImage down = grab();
    EXPECT_NE(down.pixel(0, 0), down.pixel(23, 23));
    EXPECT_EQ(down.pixel(3, 3), qRgb(10, 200, 30));
}

TEST(PreviewToolsTest, TheColourPickAveragesThePickerSquareAndANegativeSizeTakesOnePixel) {
    // A 10 x 10 preview, dark but for one bright pixel at (6, 6), shown at 1000 %.
    auto* scanner = new CTestScanner(10, 10);
    CScanImageData data(scanner);
    std::vector<std::uint16_t> pixels(10 * 10 * 3, 0);
    pixels[(6 * 10 + 6) * 3] = 900;
    data.SetPreviewPixels(pixels.data());
    data.SetPreviewPixelCount(100);
    data.m_record.m_applyHistogram = 0;
    data.m_record.m_applyCurves = 0;
    data.m_record.m_applySliders = 0;
    CFakePreviewWindow window;
    window.m_data = &data;
    CPreview view(&window);
    view.SetScrollSizes(100, 100);
    view.m_rcImage = CRect(0, 0, 100, 100);
    CFakeDrawSettings settings;
    CPreviewNeighbours neighbours;
    neighbours.drawSettings = &settings;
    view.SetNeighbours(neighbours);
    CRecordingColorCorrection correction;
    CColorPickToolHandler tool(QCursor(), &view, nullptr, &correction);
    const std::pair<int, std::uint16_t> cases[] = {{0, 900}, {1, 100}, {-3, 900}, {-128, 900}};
    for (auto [size, red] : cases) {
        settings.m_settings.pickerSize = size;
        tool.OnLButtonDown(kMouseLeftButton, QPoint(55, 55));
        EXPECT_EQ(correction.m_red, red) << size;
    }
}

} // namespace
