// The colour readout row: when SetValues reports a change, and what the row shows (point
// number, empty brackets for a negative channel, boxes by colour mode) read from its pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/kit/ColorInfoView.h"
#include "ui/tools/CustomWhiteDialog.h"

#include <QPushButton>
#include <QTimer>

namespace color_info_view_test {

CColorReading Reading(float value, float c0, float c1, float c2, float c3 = 0.0f) {
    CColorReading reading;
    reading.value = value;
    reading.channels = {c0, c1, c2, c3};
    return reading;
}

TEST(ColorInfoViewValues, ChangesAreReportedFromAHundredthOfAStop) {
    CColorInfoView view(0);
    EXPECT_TRUE(view.SetValues(Reading(1.0f, 10, 10, 10), 0));
    EXPECT_FALSE(view.SetValues(Reading(1.004f, 10, 10, 10), 0));
    EXPECT_TRUE(view.SetValues(Reading(1.02f, 10, 10, 10), 0));
    EXPECT_TRUE(view.SetValues(Reading(1.02f, 10, 11, 10), 0));
    EXPECT_TRUE(view.SetValues(Reading(1.02f, 10, 11, 10), 4)); // the mode alone
    EXPECT_FALSE(view.SetValues(Reading(1.02f, 10.9f, 11.2f, 10.0f), 4)); // truncated to the same
    CColorReading back;
    view.GetValues(back);
    EXPECT_FLOAT_EQ(back.value, 1.02f);
    EXPECT_EQ(back.channels, (std::array<float, 4>{10, 11, 10, 0}));
    view.SetValues(Reading(1.02f, -3.7f, 11, 10), 4);
    EXPECT_EQ(view.GetChannels()[0], -3); // toward zero
}

// Paints the row onto a 260 x 22 image.
QImage Paint(CColorInfoView& view) {
    view.resize(260, 22);
    QImage image(260, 22, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    view.Draw(painter, image.rect());
    return image;
}

// The columns with any pixel of exactly `color`.
std::vector<int> ColumnsWith(const QImage& image, QRgb color) {
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) == color) {
                columns.push_back(x);
                break;
            }
    return columns;
}

bool HasColor(const QImage& image, QRgb color) {
    return !ColumnsWith(image, color).empty();
}

// Dark neutral pixels between two columns (the digits drawn in black; the RGB pens are
// coloured).
int InkBetween(const QImage& image, int from, int to) {
    int ink = 0;
    for (int x = from; x < to; ++x)
        for (int y = 0; y < image.height(); ++y) {
            const QRgb pixel = image.pixel(x, y);
            if (qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel) && qRed(pixel) < 100)
                ++ink;
        }
    return ink;
}

TEST(ColorInfoViewDrawing, BoxesFollowTheColourMode) {
    CColorInfoView view(0);
    view.m_Gaps = {6, 3, 3, 3};
    view.SetValues(Reading(0.5f, 10, 20, 30, 40), 0);
    QImage rgb = Paint(view);
    EXPECT_TRUE(HasColor(rgb, qRgb(196, 0, 0)));
    EXPECT_TRUE(HasColor(rgb, qRgb(0, 196, 0)));
    EXPECT_TRUE(HasColor(rgb, qRgb(0, 0, 196)));
    EXPECT_FALSE(HasColor(rgb, qRgb(0, 196, 196)));
    view.SetValues(Reading(0.5f, 10, 20, 30, 40), 4);
    QImage cmyk = Paint(view);
    EXPECT_TRUE(HasColor(cmyk, qRgb(0, 196, 196)));
    EXPECT_TRUE(HasColor(cmyk, qRgb(196, 0, 196)));
    EXPECT_TRUE(HasColor(cmyk, qRgb(196, 196, 0)));
    EXPECT_TRUE(HasColor(cmyk, qRgb(50, 50, 50)));
    EXPECT_FALSE(HasColor(cmyk, qRgb(196, 0, 0)));
    view.SetValues(Reading(0.5f, 0, 0, 0, 255), 2);
    QImage grey = Paint(view);
    EXPECT_FALSE(HasColor(grey, qRgb(196, 0, 0)));
    EXPECT_FALSE(HasColor(grey, qRgb(0, 196, 196)));
    EXPECT_TRUE(HasColor(grey, qRgb(150, 150, 150))); // value box and box 4
    // Without the value box no light grey is left but box 4's.
    view.m_bShowValueBox = false;
    const std::vector<int> greyOnly = ColumnsWith(Paint(view), qRgb(150, 150, 150));
    ASSERT_FALSE(greyOnly.empty());
    EXPECT_GT(greyOnly.front(), 100);
}

TEST(ColorInfoViewDrawing, ANegativeChannelLeavesItsBracketsEmpty) {
    CColorInfoView view(0);
    view.m_Gaps = {6, 3, 3, 3};
    view.m_bShowValueBox = false;
    view.SetValues(Reading(0, 128, 128, 128), 0);
    const QImage full = Paint(view);
    const std::vector<int> red = ColumnsWith(full, qRgb(196, 0, 0));
    ASSERT_GE(red.size(), 2u);
    EXPECT_GT(InkBetween(full, red.front() + 1, red.back()), 0);
    view.SetValues(Reading(0, -1, 128, 128), 0);
    const QImage empty = Paint(view);
    EXPECT_EQ(ColumnsWith(empty, qRgb(196, 0, 0)), red); // the brackets stay
    EXPECT_EQ(InkBetween(empty, red.front() + 1, red.back()), 0);
}

// Columns where `color` draws a vertical line over most of the row's height (the brackets;
// the digits' smoothed edges never do).
std::vector<int> VerticalLines(const QImage& image, QRgb color) {
    std::vector<int> lines;
    for (int x = 0; x < image.width(); ++x) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            count += image.pixel(x, y) == color ? 1 : 0;
        if (count >= image.height() / 2)
            lines.push_back(x);
    }
    return lines;
}

TEST(ColorInfoViewDrawing, ANarrowRowShrinksItsGapsForThePaintOnly) {
    // The space between the value box and the cyan box: gap 1 as stored in a wide row;
    // five CMYK boxes do not fit in 100 pixels with it, so that paint narrows the gaps.
    CColorInfoView view(0);
    view.m_Gaps = {6, 3, 3, 3};
    view.SetValues(Reading(0.5f, 10, 20, 30, 40), 4);
    auto gapAt = [&view](int width) {
        view.resize(width, 22);
        QImage image(width, 22, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        view.Draw(painter, image.rect());
        painter.end();
        const std::vector<int> value = VerticalLines(image, qRgb(150, 150, 150));
        const std::vector<int> cyan = VerticalLines(image, qRgb(0, 196, 196));
        EXPECT_EQ(value.size(), 2u);
        EXPECT_EQ(cyan.size(), 2u);
        return value.empty() || cyan.empty() ? -1 : cyan.front() - value.back();
    };
    EXPECT_EQ(gapAt(260), 6);
    const int narrow = gapAt(100);
    EXPECT_GE(narrow, 0);
    EXPECT_LT(narrow, 6);
    EXPECT_EQ(view.m_Gaps, (std::array<std::int16_t, 4>{6, 3, 3, 3}));
    EXPECT_EQ(gapAt(260), 6);
}

TEST(ColorInfoViewDrawing, PointNumbersShowOneLess) {
    // Row with point number 2 draws "1" in its number box, number 0 draws none.
    CColorInfoView numbered(2);
    CColorInfoView plain(0);
    for (CColorInfoView* view : {&numbered, &plain}) {
        view->m_bShowValueBox = false;
        view->m_Gaps = {6, 3, 3, 3};
        view->SetValues(Reading(0, -1, -1, -1), 0);
    }
    const QImage withNumber = Paint(numbered);
    const QImage without = Paint(plain);
    const int firstRed = ColumnsWith(withNumber, qRgb(196, 0, 0)).front();
    EXPECT_GT(InkBetween(withNumber, 0, firstRed), 0);
    EXPECT_EQ(InkBetween(without, 0, ColumnsWith(without, qRgb(196, 0, 0)).front()), 0);
    // The number box pushes the boxes to the right.
    EXPECT_GT(firstRed, ColumnsWith(without, qRgb(196, 0, 0)).front());
}

TEST(CustomWhiteDialogTest, WithTheResetButtonDisabledOnlyOkOrCancelEnd) {
    for (const bool enabled : {true, false}) {
        CCustomWhiteDialog dialog;
        dialog.m_bResetEnabled = enabled;
        QTimer::singleShot(0, &dialog, [&dialog] {
            dialog.GetResetButton()->click();
            if (dialog.isVisible())
                dialog.SendMessage(kWmCommand, static_cast<std::uintptr_t>(CCustomWhiteDialog::kResetButtonId));
            if (dialog.isVisible())
                dialog.OnCancel();
        });
        const int result = dialog.DoModal();
        EXPECT_EQ(dialog.GetResetButton()->isEnabled(), enabled);
        EXPECT_EQ(result, enabled ? CCustomWhiteDialog::kResetButtonId : kIdCancel);
    }
}

} // namespace color_info_view_test
