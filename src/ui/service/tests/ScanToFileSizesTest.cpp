// The scan-to-file arithmetic: file size and percent from one another, the fixed format,
// the preview crop's aspect, the effective resolution, forced frame recognition, film type
// items, feeder slot ranges and the shown units.
#include <cmath>

#include <gtest/gtest.h>

#include "settings/ScanRuvoPreferences.h"
#include "ui/service/ScanToFileSizes.h"

namespace scan_to_file_sizes_test {

// A scanner with 8000 pixels across a 6 x 6 cm frame.
SScanToFileInput SquareFrame(int cropClass, bool recognition) {
    SScanToFileInput input;
    input.m_pixelsAcross = 8000;
    input.m_frameWidth = 6.0;
    input.m_frameLength = 6.0;
    input.m_limitedWidth = 6.0;
    input.m_largestAspect = 1.5;
    input.m_cropClass = cropClass;
    input.m_recognition = recognition;
    return input;
}

CScanRuvoPreferences Fresh() {
    CScanRuvoPreferences prefs;
    prefs.SetDefaults();
    return prefs;
}

TEST(ScanToFileSizes, FreshPreferencesHoldTheWindowDefaults) {
    const CScanRuvoPreferences prefs = Fresh();
    EXPECT_EQ(prefs.GetOutputPPI(), 300);
    EXPECT_EQ(prefs.GetMaxSize(), 1000);
    EXPECT_EQ(prefs.GetPPIResize(), 100);
    EXPECT_EQ(prefs.GetFormatWidth(), 1181);
    EXPECT_EQ(prefs.GetFormatHeight(), 1772);
}

TEST(ScanToFileSizes, WholeFrameAtFullResolutionAndATypedSize) {
    CScanRuvoPreferences prefs = Fresh();
    SScanToFileSizes sizes = RecalculateScanToFileSizes(SquareFrame(2, false), prefs, EScanToFileField::eNone);
    EXPECT_DOUBLE_EQ(sizes.m_width, 8000.0);
    EXPECT_DOUBLE_EQ(sizes.m_height, 8000.0);
    EXPECT_DOUBLE_EQ(sizes.m_sizeMiB, 366.0); // round(8000^2 x 6 / 2^20)

    SScanToFileInput typed = SquareFrame(2, false);
    typed.m_typedValue = 100;
    sizes = RecalculateScanToFileSizes(typed, prefs, EScanToFileField::eMaxSize);
    EXPECT_EQ(prefs.GetPPIResize(), 52); // 100 x sqrt(100 / 366.2)
    EXPECT_DOUBLE_EQ(sizes.m_sizeMiB, 100.0);
    EXPECT_FALSE(sizes.m_percentClamped);

    // A size above the full frame asks for more than 100 %: clamped, and flagged so the
    // window recomputes the size from the percent.
    typed.m_typedValue = 5000;
    sizes = RecalculateScanToFileSizes(typed, prefs, EScanToFileField::eMaxSize);
    EXPECT_EQ(prefs.GetPPIResize(), 100);
    EXPECT_TRUE(sizes.m_percentClamped);
    typed.m_typedValue = 100;
    sizes = RecalculateScanToFileSizes(typed, prefs, EScanToFileField::ePercent);
    EXPECT_DOUBLE_EQ(sizes.m_sizeMiB, 366.0);
}

TEST(ScanToFileSizes, RecognitionTakesSizeAndPercentAsTyped) {
    CScanRuvoPreferences prefs = Fresh();
    SScanToFileInput input = SquareFrame(0, true);
    input.m_typedValue = 12000;
    const SScanToFileSizes sizes = RecalculateScanToFileSizes(input, prefs, EScanToFileField::eMaxSize);
    EXPECT_EQ(prefs.GetMaxSize(), 9999);
    EXPECT_TRUE(sizes.m_sizeClamped);
    EXPECT_DOUBLE_EQ(sizes.m_aspect, 1.5) << "the largest standard aspect";
    input.m_typedValue = 0;
    RecalculateScanToFileSizes(input, prefs, EScanToFileField::ePercent);
    EXPECT_EQ(prefs.GetPPIResize(), 1);
}

TEST(ScanToFileSizes, ALimitedFrameWidthScansOnlyItsShare) {
    CScanRuvoPreferences prefs = Fresh();
    SScanToFileInput input = SquareFrame(0, false);
    input.m_limitedWidth = 4.8;
    const SScanToFileSizes sizes = RecalculateScanToFileSizes(input, prefs, EScanToFileField::eNone);
    EXPECT_DOUBLE_EQ(sizes.m_widthFraction, 0.8);
    EXPECT_DOUBLE_EQ(sizes.m_aspect, 1.25);
    EXPECT_DOUBLE_EQ(sizes.m_width, 6400.0);
    EXPECT_DOUBLE_EQ(sizes.m_height, 8000.0);
}

TEST(ScanToFileSizes, APreviewCropTallerThanTheFrameKeepsItsOwnAspect) {
    CScanRuvoPreferences prefs = Fresh();
    prefs.SetBleed(10); // 1 mm on every side
    SScanToFileInput input = SquareFrame(1, false);
    input.m_cropWidth = 7.0;  // wider than the frame: clamped to 6
    input.m_cropHeight = 8.8; // with bleed 9.0, taller than the frame's 6
    const SScanToFileSizes sizes = RecalculateScanToFileSizes(input, prefs, EScanToFileField::eNone);
    EXPECT_DOUBLE_EQ(sizes.m_widthFraction, 1.0);
    EXPECT_DOUBLE_EQ(sizes.m_aspect, 1.5);
    EXPECT_DOUBLE_EQ(sizes.m_height, 12000.0);

    input.m_cropWidth = 2.8;
    input.m_cropHeight = 3.8;
    const SScanToFileSizes small = RecalculateScanToFileSizes(input, prefs, EScanToFileField::eNone);
    EXPECT_DOUBLE_EQ(small.m_widthFraction, 0.5);
    EXPECT_DOUBLE_EQ(small.m_aspect, 4.0 / 3.0);
}

TEST(ScanToFileSizes, AFixedFormatOnACropFollowsTheCropAspect) {
    CScanRuvoPreferences prefs = Fresh();
    prefs.SetUseFormat(true);
    SScanToFileInput input = SquareFrame(1, false);
    input.m_cropWidth = 4.0;
    input.m_cropHeight = 6.0;
    prefs.SetFormatWidth(2000);
    RecalculateScanToFileSizes(input, prefs, EScanToFileField::eWidth);
    EXPECT_EQ(prefs.GetFormatHeight(), 3000);
    prefs.SetFormatHeight(1500);
    RecalculateScanToFileSizes(input, prefs, EScanToFileField::eHeight);
    EXPECT_EQ(prefs.GetFormatWidth(), 1000);
    // Within 0.01 % of width x aspect the stored height stays.
    prefs.SetFormatHeight(1500 + 0);
    prefs.SetFormatWidth(1000);
    input.m_cropHeight = 6.0003;
    RecalculateScanToFileSizes(input, prefs, EScanToFileField::eNone);
    EXPECT_EQ(prefs.GetFormatHeight(), 1500);
}

TEST(ScanToFileSizes, EffectiveResolutionIsCappedBySizeOnlyWithRecognition) {
    const double r = 8000 * 2.54 / 6.0; // 3386.67
    EXPECT_NEAR(EffectiveScanToFileResolution(r, 6.0, 6.0, 100, 100, true), 1770.2, 0.05);
    EXPECT_NEAR(EffectiveScanToFileResolution(r, 6.0, 6.0, 100, 100, false), r, 1e-9);
    EXPECT_NEAR(EffectiveScanToFileResolution(r, 6.0, 6.0, 50, 1000, true), r / 2, 1e-9);
}

TEST(ScanToFileSizes, ForcedFrameRecognition) {
    struct Case {
        int modelClass, kind, feeder;
        bool stick;
        bool forced, value;
    } cases[] = {
        {2, 12, 1, false, true, true},   // frame feeder scanning an array
        {2, 12, 1, true, false, false},  // frame feeder, only the current slot
        {2, 11, 0, false, true, false},  // model kind 11
        {2, 13, 0, false, true, false},  // roll film
        {2, 12, 2, false, true, false},  // slide feeder
        {1, 12, 1, false, true, false},  // class 1
        {2, 12, 0, false, false, false}, // free
    };
    for (const Case& c : cases) {
        const SForcedRecognition forced = ComputeForcedRecognition(c.modelClass, c.kind, c.feeder, c.stick);
        EXPECT_EQ(forced.m_forced, c.forced) << c.modelClass << " " << c.kind << " " << c.feeder;
        EXPECT_EQ(forced.m_value, c.value) << c.modelClass << " " << c.kind << " " << c.feeder;
    }
}

TEST(ScanToFileSizes, FilmTypeItemsAndSetupKinds) {
    const int options[] = {0, 1, 1, 2, 3, 1};
    for (int item = 0; item < 6; ++item)
        EXPECT_EQ(FilmTypeOptionOfItem(item), options[item]) << item;
    EXPECT_EQ(FilmTypeItemOfOption(0), 0);
    EXPECT_EQ(FilmTypeItemOfOption(1), 2);
    EXPECT_EQ(FilmTypeItemOfOption(2), 3);
    EXPECT_EQ(FilmTypeItemOfOption(3), 4);
    EXPECT_EQ(SetupKindOfFilmTypeOption(0), 0);
    EXPECT_EQ(SetupKindOfFilmTypeOption(1), 0);
    EXPECT_EQ(SetupKindOfFilmTypeOption(2), 1);
    EXPECT_EQ(SetupKindOfFilmTypeOption(3), 2);
}

TEST(ScanToFileSizes, FeederSlotRanges) {
    EXPECT_EQ(FeederSlotCount(1, true), 10);
    EXPECT_EQ(FeederSlotCount(2, true), 50);
    EXPECT_EQ(FeederSlotCount(2, false), 10);
    struct Case {
        int first, last, count, wantFirst, wantLast;
    } cases[] = {{0, 0, 10, 1, 10}, {200, 0, 50, 50, 50}, {3, 7, 10, 3, 7}, {5, 2, 10, 5, 5}, {1, 11, 10, 1, 10}};
    for (const Case& c : cases) {
        const SSlotRange range = ComputeSlotRange(c.first, c.last, c.count);
        EXPECT_EQ(range.m_first, c.wantFirst) << c.first << " " << c.last;
        EXPECT_EQ(range.m_last, c.wantLast) << c.first << " " << c.last;
    }
}

TEST(ScanToFileSizes, ShownUnitsOfTheFormat) {
    EXPECT_EQ(ShownHundredths(1181, 0, 300), 1000); // 10.00 cm
    EXPECT_EQ(ShownHundredths(1772, 0, 300), 1500);
    EXPECT_EQ(ShownHundredths(1181, 1, 300), 394); // 3.94"
    EXPECT_EQ(ShownHundredths(1772, 1, 300), 591);
    EXPECT_EQ(ShownHundredths(1181, 2, 300), 1181);
    EXPECT_EQ(PixelsOfShownValue(1000, 0, 300), 1181);
    EXPECT_EQ(PixelsOfShownValue(394, 1, 300), 1182);
    EXPECT_EQ(PixelsOfShownValue(1772, 2, 300), 1772);
    EXPECT_STREQ(ScanToFileUnitLabel(0), "cm");
    EXPECT_STREQ(ScanToFileUnitLabel(1), "\"");
    EXPECT_STREQ(ScanToFileUnitLabel(2), "pix.");
}

} // namespace scan_to_file_sizes_test
