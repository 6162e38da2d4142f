// The focus indicator's drawing and the colour-mode combo order.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/previewwindow/PreviewWindowControls.h"

namespace preview_window_controls_test {

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kGrey = 0xFF6D6D6D;
constexpr QRgb kGreen = 0xFF009C00;
constexpr QRgb kRed = 0xFFEA0000;

QImage Draw(int value, int width = 100, int height = 20) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(kWhite);
    QPainter painter(&image);
    CAutoFocusIndicator::DrawItem(painter, image.rect(), value);
    return image;
}

// The rows of a column that are not white.
std::vector<int> MarkedRows(const QImage& image, int x) {
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixel(x, y) != kWhite)
            rows.push_back(y);
    return rows;
}

TEST(AutoFocusIndicator, TheMarkIsGreenBelowSeventyAndRedFromThere) {
    const struct {
        int value;
        QRgb colour;
        int row;
    } cases[] = {
        {69, kGreen, 16},   {-69, kGreen, 4}, {70, kRed, 17}, {-70, kRed, 3},
        {50, kGreen, 15},   {0, kGreen, 10},  {100, kRed, 20},
    };
    for (const auto& c : cases) {
        const QImage image = Draw(c.value);
        const int row = std::min(c.row, 19);
        if (c.row < 20) {
            EXPECT_EQ(image.pixel(3, row), c.colour) << c.value;
            EXPECT_EQ(image.pixel(97, row), c.colour) << c.value;
            EXPECT_EQ(image.pixel(2, row), row == 10 ? kGrey : kWhite) << c.value;
            EXPECT_EQ(image.pixel(98, row), row == 10 ? kGrey : kWhite) << c.value;
        }
        // The line through the centre over the whole height, in the mark's colour.
        for (int y = 0; y < 20; ++y)
            if (y != row || c.row >= 20) {
                EXPECT_EQ(image.pixel(50, y), c.colour) << c.value << " row " << y;
            }
        // The middle line.
        EXPECT_EQ(image.pixel(10, 10), row == 10 ? c.colour : kGrey) << c.value;
    }
}

TEST(AutoFocusIndicator, TheGapMarkAndNothing) {
    const QImage nothing = Draw(CAutoFocusIndicator::kNothing);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(nothing.pixel(x, y), kWhite);

    const QImage gap = Draw(CAutoFocusIndicator::kNoMeasurement);
    const std::vector<int> stroke{6, 7, 8, 10, 12, 13, 14};
    EXPECT_EQ(MarkedRows(gap, 49), stroke);
    EXPECT_EQ(MarkedRows(gap, 50), stroke);
    EXPECT_EQ(MarkedRows(gap, 48), std::vector<int>{10});
    EXPECT_EQ(MarkedRows(gap, 51), std::vector<int>{10});
    EXPECT_EQ(gap.pixel(0, 10), kGrey);
    EXPECT_EQ(gap.pixel(99, 10), kGrey);
}

TEST(AutoFocusIndicator, SetValueKeepsTheValue) {
    CAutoFocusIndicator indicator;
    EXPECT_EQ(indicator.GetValue(), CAutoFocusIndicator::kNothing);
    indicator.SetValue(-42);
    EXPECT_EQ(indicator.GetValue(), -42);
}

TEST(ColorModeCombo, EntriesAndModesMapBothWays) {
    const int modes[] = {0, 1, 2, 5, 3, 4};
    for (int entry = 0; entry < 6; ++entry) {
        EXPECT_EQ(ColorModeFromComboIndex(entry), modes[entry]);
        EXPECT_EQ(ComboIndexFromColorMode(modes[entry]), entry);
    }
    EXPECT_EQ(ColorModeFromComboIndex(6), 0);
    EXPECT_EQ(ColorModeFromComboIndex(-1), 0);
    EXPECT_EQ(ComboIndexFromColorMode(6), 0);
}

} // namespace preview_window_controls_test
