// The level fields: plain levels without a camera, f-stops with "-oo" through a fake tone
// curve, and the stepping of the gamma field.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <QTest>

#include "core/MessageBox.h"
#include "ui/tools/HistogramLevelField.h"

namespace histogram_level_field_test {

// A tone curve of plain powers of two: a fraction f is log2(f) stops.
class CPowerOfTwoCamera : public IHistogramStops {
public:
    double LevelToStops(double fraction) override { return std::log2(fraction); }
    double StopsToLevel(double stops) override { return std::exp2(stops); }
};

class CCountingPresenter : public CHeadlessMessageBoxPresenter {
public:
    int ShowBox(const CMessageBoxRequest& request) override {
        m_requests.push_back(request);
        return IDOK;
    }
    std::vector<CMessageBoxRequest> m_requests;
};

class HistogramLevelFieldTest : public ::testing::Test {
protected:
    void SetUp() override { SetMessageBoxPresenter(&m_presenter); }
    void TearDown() override { SetMessageBoxPresenter(nullptr); }
    // The master shadow or highlight in the f-stop form: one decimal, -16.1..0.0.
    void ToStops(CEditHistogramVal& field, int kind) {
        field.SetKind(kind, 0);
        field.SetDecimals(1);
        field.SetStep(1.0);
        field.SetRange(-161, 0);
        field.SetDigitsOnly(false);
        field.SetStopsSource(&m_camera);
    }
    CCountingPresenter m_presenter;
    CPowerOfTwoCamera m_camera;
};

TEST_F(HistogramLevelFieldTest, WithoutACameraEveryConversionIsTheIdentity) {
    CEditHistogramVal field;
    field.SetKind(2, 0);
    field.SetDecimals(0);
    field.SetRange(0, 255);
    for (const double level : {0.0, 17.0, 255.0}) {
        EXPECT_EQ(field.LevelToEV(level), level);
        EXPECT_EQ(field.EVToLevel(level), level);
    }
    field.setText(QStringLiteral("200"));
    EXPECT_EQ(field.GetValue(), 200.0);
    // The master shadow of a camera layout takes "-oo" among plain levels too: level 0.
    CEditHistogramVal shadow;
    shadow.SetKind(0, 0);
    shadow.SetRange(0, 255);
    shadow.SetDigitsOnly(false);
    shadow.setText(QStringLiteral("-OO"));
    EXPECT_EQ(shadow.GetValue(), 0.0);
}

TEST_F(HistogramLevelFieldTest, StopsShowMinusInfinityForLevelZeroAndTakeItInAnyCase) {
    CEditHistogramVal shadow;
    ToStops(shadow, 0);
    EXPECT_EQ(shadow.LevelToEV(0), -161.0);
    EXPECT_EQ(shadow.FormatValue(shadow.LevelToEV(0)), QStringLiteral("-oo"));
    EXPECT_NEAR(shadow.LevelToEV(127.5), -10.0, 1e-9); // one stop down
    for (const char* text : {"-oo", "-OO", " -Oo "}) {
        shadow.setText(QString::fromLatin1(text));
        EXPECT_EQ(shadow.GetValue(), 0.0) << text;
    }
    shadow.setText(QStringLiteral("-1.0"));
    EXPECT_NEAR(shadow.GetValue(), 127.5, 1e-9);
    // Typed key by key over the whole text: the letters of "-oo" go in, no others.
    shadow.selectAll();
    QTest::keyClicks(&shadow, QStringLiteral("-oOx"));
    EXPECT_EQ(shadow.text(), QStringLiteral("-oO"));
    EXPECT_EQ(shadow.GetValue(), 0.0);
    // Ctrl+Up from "-oo" is a tenth of a stop above the lowest, whatever was read before.
    shadow.setText(QStringLiteral("-5.0"));
    shadow.GetValue();
    shadow.setText(QStringLiteral("-oo"));
    QTest::keyClick(&shadow, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(shadow.text(), QStringLiteral("-16.0"));
    // The bad-character check of the base stays quiet for "-oo" only.
    EXPECT_TRUE(shadow.OnBadCharacter(QStringLiteral("oo")));
    EXPECT_TRUE(m_presenter.m_requests.empty());
    shadow.OnBadCharacter(QStringLiteral("x1"));
    EXPECT_EQ(m_presenter.m_requests.size(), 1u);

    CEditHistogramVal highlight;
    ToStops(highlight, 2);
    EXPECT_EQ(highlight.LevelToEV(255), 0.0);
    EXPECT_EQ(highlight.FormatValue(-161.0), QStringLiteral("-16.1")); // only the shadow shows "-oo"
    highlight.setText(QStringLiteral("3.0"));
    EXPECT_EQ(highlight.GetValue(), 255.0); // clamped to 0.0 stops by the range
}

TEST_F(HistogramLevelFieldTest, CtrlArrowsStepTheGammaAndTheStops) {
    CEditHistogramVal gamma;
    gamma.SetKind(1, 0);
    gamma.SetDecimals(2);
    gamma.SetRange(1, 300);
    gamma.SetDigitsOnly(false);
    gamma.SetValue(100);
    EXPECT_EQ(gamma.text(), QStringLiteral("1.00"));
    QTest::keyClick(&gamma, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(gamma.text(), QStringLiteral("1.01"));
    QTest::keyClick(&gamma, Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(gamma.text(), QStringLiteral("1.11"));
    EXPECT_NEAR(gamma.GetValue(), 1.11, 1e-9);

    CEditHistogramVal highlight;
    ToStops(highlight, 2);
    highlight.SetValue(-20);
    QTest::keyClick(&highlight, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(highlight.text(), QStringLiteral("-1.9"));
    QTest::keyClick(&highlight, Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(highlight.text(), QStringLiteral("-2.9"));
}

} // namespace histogram_level_field_test
