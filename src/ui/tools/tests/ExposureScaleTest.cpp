// The exposure scale: the level from clipped share and highlight, the hint texts, and what
// the bar shows (marker colour and place, ticks only for a camera) read from its pixels.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/frame/ExposureView.h"
#include "ui/frame/PreviewLinks.h"

namespace exposure_scale_test {

TEST(ExposureLevel, ClippedShareAndHighlightGiveTheLevel) {
    struct Case {
        double clipped;
        int highlight;
        int level;
    };
    const Case cases[] = {
        {1.0, 0, 100},   // all clipped
        {0.02, 0, 91},   // 20 * 0.02^(1/7) = 11.4 -> 91
        {0.01, 255, 90}, // rounds to 90: not above, so the highlight rules
        {0.01, 0, 0},
        {0.0, 200, 70},  // 200 * 100 / 255 = 78, * 90 / 100 = 70
        {0.0, 255, 90},
        {0.0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeExposureLevel(c.clipped, c.highlight), c.level) << c.clipped << " " << c.highlight;
}

TEST(ExposureLevel, HintsOutsideTheGoodRange) {
    EXPECT_STREQ(ExposureHintEnglish(74), "Increase exposure level");
    EXPECT_EQ(ExposureHintString(74), 41657u);
    EXPECT_STREQ(ExposureHintEnglish(75), "");
    EXPECT_STREQ(ExposureHintEnglish(90), "");
    EXPECT_EQ(ExposureHintString(90), 0u);
    EXPECT_STREQ(ExposureHintEnglish(91), "Decrease exposure level");
    EXPECT_EQ(ExposureHintString(91), 41658u);
}

class CScaleWindow : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return m_camera ? 1 : 0; }
    bool HasStopsCamera() override { return m_camera; }
    // 2^k unchanged, as for a camera without a tone curve.
    double StopsToLevel(double stops) override { return std::pow(2.0, stops); }
    bool m_camera = false;
};

class CScaleView : public IPreviewViewLink {
public:
    QObject* GetLinkObject() override { return nullptr; }
    IPreviewWindowLink* GetPreviewWindow() override { return &m_window; }
    void RequestUpdate(int, int) override {}
    bool AddSetupState(std::unique_ptr<CUndoCommand>) override { return true; }
    bool IsFullScreen() override { return false; }
    CScaleWindow m_window;
};

// The bar drawn into a 204 x 20 image: R runs from x 2 to 202, one percent is 2 pixels.
QImage DrawScale(CExposureView& view) {
    QImage image(204, 20, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    view.DrawItem(painter, image.rect());
    return image;
}

// The columns of a row whose colour is exactly `color`.
std::vector<int> ColumnsOf(const QImage& image, int y, QRgb color) {
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) == color)
            columns.push_back(x);
    return columns;
}

TEST(ExposureScaleDrawing, TheMarkerIsWhiteExactlyInTheGoodRange) {
    CExposureView view;
    const QRgb white = qRgb(255, 255, 255);
    const QRgb yellow = qRgb(0xFA, 0xE1, 0x05);
    struct Case {
        int level;
        QRgb color;
    };
    for (const Case& c : {Case{74, yellow}, Case{75, white}, Case{90, white}, Case{91, yellow}}) {
        view.SetLevel(c.level);
        const QImage image = DrawScale(view);
        const int x = 2 + c.level * 2;
        EXPECT_EQ(ColumnsOf(image, 10, c.color), (std::vector<int>{x, x + 1})) << c.level;
        EXPECT_EQ(image.pixel(x - 1, 10), qRgb(0, 0, 0)) << c.level;
        EXPECT_EQ(image.pixel(x + 2, 10), qRgb(0, 0, 0)) << c.level;
    }
}

TEST(ExposureScaleDrawing, BandColoursLevelZeroAndTheRightEdge) {
    CExposureView view;
    view.SetLevel(0);
    QImage image = DrawScale(view);
    EXPECT_EQ(image.pixel(2, 10), qRgb(100, 100, 100));
    EXPECT_EQ(image.pixel(2 + 20, 10), qRgb(100, 100, 100)); // the gradient's first line
    EXPECT_EQ(image.pixel(2 + 120, 10), qRgb(0x9C, 0xFA, 0x9C));
    EXPECT_EQ(image.pixel(2 + 170, 10), qRgb(0, 0xC3, 0));
    EXPECT_EQ(image.pixel(2 + 190, 10), qRgb(0xC3, 0, 0));
    EXPECT_EQ(image.pixel(1, 10), qRgb(255, 0, 255)); // outside R nothing is drawn
    EXPECT_TRUE(ColumnsOf(image, 10, qRgb(0, 0, 0)).empty());

    view.SetLevel(100);
    image = DrawScale(view);
    EXPECT_EQ(ColumnsOf(image, 10, qRgb(0xFA, 0xE1, 0x05)), (std::vector<int>{200, 201}));
}

TEST(ExposureScaleDrawing, TicksOnlyForADeviceWithACamera) {
    CScaleView link;
    CExposureView view;
    view.SetView(&link);
    view.SetLevel(0);
    const QRgb black = qRgb(0, 0, 0);
    // Row 2 lies in the upper strokes (R1.top + 1 .. + 2).
    EXPECT_TRUE(ColumnsOf(DrawScale(view), 2, black).empty());
    link.m_window.m_camera = true;
    const std::vector<int> ticks = ColumnsOf(DrawScale(view), 2, black);
    // p = trunc(2^k * 90) for k = -7..0; x = 202 * p / 100 + 1 - 1.
    std::vector<int> expected;
    for (int k = -7; k <= 0; ++k) {
        const int p = static_cast<int>(std::pow(2.0, k) * 90.0);
        const int x = 202 * p / 100;
        if (expected.empty() || expected.back() != x)
            expected.push_back(x);
    }
    EXPECT_EQ(ticks, expected);
}

} // namespace exposure_scale_test
