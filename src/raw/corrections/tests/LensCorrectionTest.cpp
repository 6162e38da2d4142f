#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/XRect.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/SourceInfo.h"
#include "raw/corrections/CorrectChromaticAberration.h"
#include "imagefiles/LensInfo.h"
#include "pipeline/LcacLensData.h"
#include "settings/CameraPreferences.h"
#include "settings/DebugManager.h"

// While a test watches, every allocation of the size of the selection's working record is
// tracked until it is freed (by either form of delete), so that a selection can tell whether
// one is alive around it.
namespace lensrecordwatch {
constexpr int kSlots = 8;
thread_local bool watching = false;
thread_local int alive = 0;
thread_local int made = 0;
thread_local void* blocks[kSlots] = {};

void Forget(void* block) {
    for (void*& slot : blocks) {
        if (slot != nullptr && slot == block) {
            slot = nullptr;
            --alive;
            return;
        }
    }
}
} // namespace lensrecordwatch

void* operator new(std::size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    if (lensrecordwatch::watching && size == sizeof(CLcacLensData)) {
        ++lensrecordwatch::made;
        for (void*& slot : lensrecordwatch::blocks) {
            if (slot == nullptr) {
                slot = block;
                ++lensrecordwatch::alive;
                break;
            }
        }
    }
    return block;
}
void operator delete(void* block) noexcept {
    if (block)
        lensrecordwatch::Forget(block);
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    if (block)
        lensrecordwatch::Forget(block);
    std::free(block);
}

namespace {

// A lens whose coefficients the test gives (the calibration's lens table is not consulted).
CLensInfo GivenLens(std::initializer_list<std::pair<int, double>> coefficients) {
    CLensInfo lens;
    lens.selected = true;
    for (const auto& [index, value] : coefficients)
        lens.coefficients[index] = value;
    return lens;
}

// A source whose capture record carries the two lens records: dynamic bytes 1..16, then
// identification bytes 17..32.
CSourceInfo SourceWithLensRecords() {
    CSourceInfo source;
    source.CreateCaptureInfo();
    CRawCaptureInfo* capture = source.GetCaptureInfo();
    capture->m_cameraBlockKind = 2;
    for (int i = 0; i < 16; ++i) {
        capture->m_cameraBlock[1 + i] = static_cast<std::uint8_t>(0x10 + i);
        capture->m_cameraBlock[18 + i] = static_cast<std::uint8_t>(0x40 + i);
    }
    return source;
}

int gSelectorCalls = 0;
int gSelectorKelvin = 0;

bool SelectTestLens(const std::uint8_t* dyn, const std::uint8_t* info, int kelvin, int count, double* c) {
    ++gSelectorCalls;
    gSelectorKelvin = kelvin;
    for (int i = 0; i < count; ++i)
        c[i] = dyn[0] + info[0] + i;
    return true;
}

class LensInfoTest : public ::testing::Test {
protected:
    void SetUp() override { gSelectorCalls = 0; }
    void TearDown() override {
        SetLensSelector(nullptr);
        SetCameraPreferences(nullptr);
        SetLensTable(nullptr, 0);
    }
};

TEST_F(LensInfoTest, FillWithoutASourceOrWithSelectionOffSelectsNothing) {
    CLensInfo lens(static_cast<const CSourceInfo*>(nullptr), 5000);
    EXPECT_FALSE(lens.selected);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(lens.dynInfo[i], 0) << i;
        EXPECT_EQ(lens.lensInfo[i], 0) << i;
    }
    EXPECT_EQ(lens.lensType, 59u);

    CCameraPreferences preferences;
    preferences.fLensValues[0] = 3;
    preferences.fLensValues[1] = 61;
    SetCameraPreferences(&preferences);
    lens.Reset();
    EXPECT_EQ(lens.lensInfo[5], 3);
    EXPECT_EQ(lens.lensType, 61u);

    SetLensSelector(&SelectTestLens);
    const CSourceInfo source = SourceWithLensRecords();
    preferences.fLensFlag = 1;
    lens.FillFromSourceInfo(&source, 5000);
    EXPECT_FALSE(lens.selected);
    EXPECT_EQ(gSelectorCalls, 0);

    // A source without a kind-2 capture record.
    preferences.fLensFlag = 0;
    CSourceInfo bare;
    lens.FillFromSourceInfo(&bare, 5000);
    EXPECT_FALSE(lens.selected);
    EXPECT_EQ(gSelectorCalls, 0);
}

TEST_F(LensInfoTest, RecordsOfTheCaptureReachTheSelector) {
    const CSourceInfo source = SourceWithLensRecords();
    // Until the calibration code installs its selector no lens is known.
    CLensInfo unknown(&source, 5500);
    EXPECT_FALSE(unknown.selected);
    EXPECT_EQ(unknown.dynInfo[0], 0x10);
    EXPECT_EQ(unknown.lensInfo[15], 0x4F);

    SetLensSelector(&SelectTestLens);
    CLensInfo lens(&source, 5500);
    EXPECT_TRUE(lens.selected);
    EXPECT_EQ(gSelectorKelvin, 5500);
    EXPECT_EQ(lens.lensType, 0x42u); // identification byte 2
    EXPECT_DOUBLE_EQ(lens.coefficients[19], 0x10 + 0x40 + 19);
    EXPECT_TRUE(lens.SelectForColourTemperature(3200));
    EXPECT_EQ(gSelectorKelvin, 3200);

    // The capture record hands over the two records as the back stored them; a camera
    // block of the first form carries no lens, whatever its bytes.
    std::uint8_t records[32] = {};
    ASSERT_TRUE(source.GetCaptureInfo()->GetLensRecords(records));
    EXPECT_EQ(records[0], 0x10);
    EXPECT_EQ(records[15], 0x1F);
    EXPECT_EQ(records[16], 0x40);
    EXPECT_EQ(records[31], 0x4F);
    CSourceInfo firstForm = SourceWithLensRecords();
    firstForm.GetCaptureInfo()->m_cameraBlockKind = 1;
    EXPECT_FALSE(firstForm.GetCaptureInfo()->GetLensRecords(records));
    gSelectorCalls = 0;
    CLensInfo none(&firstForm, 5500);
    EXPECT_FALSE(none.selected);
    EXPECT_EQ(gSelectorCalls, 0);
}

int gRecordsAliveInSelection = -1;

bool SelectWatchingTheRecord(const std::uint8_t*, const std::uint8_t*, int, int, double*) {
    gRecordsAliveInSelection = lensrecordwatch::alive;
    return true;
}

// Each selection, the first fill and the later one at another colour temperature, runs with
// one working record alive that is gone once the selection returns.
TEST_F(LensInfoTest, EachSelectionHasItsWorkingRecordAliveAroundIt) {
    SetLensSelector(&SelectWatchingTheRecord);
    const CSourceInfo source = SourceWithLensRecords();
    CLensInfo lens;
    lensrecordwatch::alive = 0;
    lensrecordwatch::made = 0;
    lensrecordwatch::watching = true;
    lens.FillFromSourceInfo(&source, 5000);
    const int aliveInFill = gRecordsAliveInSelection;
    const int aliveAfterFill = lensrecordwatch::alive;
    gRecordsAliveInSelection = -1;
    const bool again = lens.SelectForColourTemperature(3200);
    lensrecordwatch::watching = false;
    EXPECT_TRUE(lens.selected);
    EXPECT_TRUE(again);
    EXPECT_EQ(aliveInFill, 1);
    EXPECT_EQ(aliveAfterFill, 0);
    EXPECT_EQ(gRecordsAliveInSelection, 1);
    EXPECT_EQ(lensrecordwatch::alive, 0);
    EXPECT_EQ(lensrecordwatch::made, 2);
}

TEST_F(LensInfoTest, ShiftedCoefficients) {
    CLensInfo lens = GivenLens({{0, 1.0}, {5, 2.0}, {10, -1.0}, {11, 0.05}, {15, 0.3}});
    const double shift = ComputeMagnificationShift(lens.coefficients, 4080, 4080, 9e-6);
    EXPECT_NE(shift, 0.0);
    double shifted[20];
    lens.GetShiftedCoefficients(shifted, 4080, 4080, 9e-6);
    EXPECT_DOUBLE_EQ(shifted[0], 1.0 + shift);
    EXPECT_DOUBLE_EQ(shifted[5], 2.0 + shift);
    EXPECT_DOUBLE_EQ(shifted[10], -1.0 + shift);
    EXPECT_DOUBLE_EQ(shifted[15], 0.3);
    EXPECT_DOUBLE_EQ(lens.GetShiftedCoefficient(10, 4080, 4080, 9e-6), -1.0 + shift);
    EXPECT_EQ(lens.GetShiftedCoefficient(20, 4080, 4080, 9e-6), 0.0);
}

TEST_F(LensInfoTest, FindLensTableEntry) {
    EXPECT_EQ(FindLensTableEntry(80, 80, 80, 0), -1); // no table in this build
    const SLensTableRow rows[] = {
        {{35, 35, 35, 0}, {}},   {{35, 35, 35, 13}, {}}, {{80, 80, 80, -1}, {}},
        {{80, 80, 80, 26}, {}},  {{50, 50, 50, 0}, {}},  {{60, 60, 60, 0}, {}},
    };
    SetLensTable(rows, 6);
    struct Case {
        std::int16_t keys[4];
        int row;
    };
    for (const Case& c : {Case{{35, 35, 35, 13}, 1},  // exact
                          Case{{80, 80, 80, -5}, 2},  // negative extensions match each other
                          Case{{80, 80, 80, 26}, 3},  // exact
                          Case{{36, 35, 35, 12}, 1},  // distance 2 beats 2 + 13
                          Case{{36, 35, 35, -1}, 1},  // extension ignored: rows 0 and 1 tie, higher wins
                          Case{{55, 55, 55, 0}, 5}}) { // 50 and 60 at the same distance: the higher index
        EXPECT_EQ(FindLensTableEntry(c.keys[0], c.keys[1], c.keys[2], c.keys[3]), c.row)
            << c.keys[0] << " " << c.keys[3];
    }
}

// --- the model ---

TEST(ChromaticAberrationModel, SensorGeometry) {
    struct Case {
        int type, mode;
        double cx, cy, pitch;
        bool known;
    };
    const CLensInfo unselected;
    for (const Case& c : {Case{8, 16, 4872, 6496, 3.4, true}, Case{6, 1, 2040, 2720, 9.0, true},
                          Case{6, 0, 2720, 2040, 9.0, true}, Case{9, 4, 2705, 3605, 6.8, true},
                          Case{7, 1, 0, 0, 0, false}}) {
        CCorrectChromaticAberration corrector(c.mode, c.type, &unselected, 1, 0, 0);
        EXPECT_EQ(corrector.SetSensorGeometry(c.type), c.known) << c.type;
        EXPECT_DOUBLE_EQ(corrector.GetCentreX(), c.cx) << c.type << " " << c.mode;
        EXPECT_DOUBLE_EQ(corrector.GetCentreY(), c.cy) << c.type << " " << c.mode;
        EXPECT_DOUBLE_EQ(corrector.GetPitch(), c.pitch) << c.type << " " << c.mode;
    }
}

TEST(ChromaticAberrationModel, ConstructorSetsChannelsByFlags) {
    const CLensInfo lens = GivenLens({{0, 1.0}, {4, 0.5}, {5, 2.0}, {10, 0.3}, {12, 0.01}, {15, 0.02}});
    // Type 7 is disabled and takes nothing from the lens.
    CCorrectChromaticAberration seven(1, 7, &lens, 7, 0, 0);
    EXPECT_FALSE(seven.IsEnabled());
    // No flag, or an unselected lens.
    EXPECT_FALSE(CCorrectChromaticAberration(1, 4, &lens, 0, 0, 0).IsEnabled());
    const CLensInfo unselected;
    EXPECT_FALSE(CCorrectChromaticAberration(1, 4, &unselected, 7, 0, 0).IsEnabled());
    EXPECT_FALSE(CCorrectChromaticAberration(1, 4, nullptr, 7, 0, 0).IsEnabled());

    // Flags 4 alone: no channel polynomial.
    CCorrectChromaticAberration illumination(1, 4, &lens, 4, 0, 0);
    EXPECT_TRUE(illumination.IsEnabled());
    for (int c = 0; c < 3; ++c)
        for (int n = 0; n < 5; ++n)
            EXPECT_EQ(illumination.GetChannelPolynomial(c)[n], 0.0) << c << " " << n;

    // Flags 1: red and blue from the lens, green zero.
    CCorrectChromaticAberration lateral(1, 4, &lens, 1, 0, 0);
    EXPECT_EQ(lateral.GetChannelPolynomial(0)[0], 1.0);
    EXPECT_EQ(lateral.GetChannelPolynomial(0)[4], 0.5);
    EXPECT_EQ(lateral.GetChannelPolynomial(1)[0], 0.0);
    EXPECT_EQ(lateral.GetChannelPolynomial(2)[0], 2.0);

    // Flags 3: every channel adds the distortion and the magnification shift; modes 4 and 16
    // take the image halves as the centre.
    CCorrectChromaticAberration both(4, 4, &lens, 3, 4000, 3000);
    EXPECT_DOUBLE_EQ(both.GetCentreX(), 2000);
    EXPECT_DOUBLE_EQ(both.GetCentreY(), 1500);
    const double z = ComputeMagnificationShift(lens.coefficients, 4000, 3000, 9e-6);
    EXPECT_DOUBLE_EQ(both.GetChannelPolynomial(1)[0], z + 0.3);
    EXPECT_DOUBLE_EQ(both.GetChannelPolynomial(1)[2], 0.01);
    EXPECT_DOUBLE_EQ(both.GetChannelPolynomial(0)[0], 1.0 + z + 0.3);
    EXPECT_DOUBLE_EQ(both.GetChannelPolynomial(2)[2], 0.01);

    // Pixel units of the current channel: k_n = c_n (pitch / 1000)^n / 1000.
    both.SelectChannelCoefficients(0);
    EXPECT_EQ(both.GetCurrentChannel(), 0);
    EXPECT_DOUBLE_EQ(both.GetCurrentCoefficients()[4], 0.5 * std::pow(0.009, 4) / 1000);
    both.SelectChannelCoefficients(3);
    EXPECT_EQ(both.GetCurrentChannel(), 0);
}

TEST(ChromaticAberrationModel, MagnificationShiftChoosesItsPolynomial) {
    const double dist[5] = {0.2, -0.05, 0.003, 0, 0};
    struct Case {
        double red0, blue0;
        int added; // 0 distortion alone, 1 plus red, 2 plus blue
    };
    for (const Case& c : {Case{1, 2, 0}, Case{-1, 2, 1}, Case{2, -1, 2}, Case{2, 1, 0}}) {
        double coefficients[20] = {};
        coefficients[0] = c.red0;
        coefficients[5] = c.blue0;
        std::copy(dist, dist + 5, coefficients + 10);
        double p[5];
        std::copy(dist, dist + 5, p);
        if (c.added)
            p[0] += c.added == 1 ? c.red0 : c.blue0;
        EXPECT_DOUBLE_EQ(ComputeMagnificationShift(coefficients, 4080, 5440, 9e-6),
                         SearchMinimumRelativeDisplacement(4080, 5440, 9e-6, p))
            << c.red0 << " " << c.blue0;
    }
    // A constant relative displacement: the shift cancels it.
    const double constant[5] = {0.7, 0, 0, 0, 0};
    EXPECT_NEAR(SearchMinimumRelativeDisplacement(4080, 4080, 9e-6, constant), -0.7, 1e-12);
}

TEST(ChromaticAberrationModel, MarginsAndDisplacements) {
    struct Case {
        double j;
        int margin;
    };
    for (const Case& c : {Case{0.0, 0}, Case{0.00001, 0}, Case{0.2, 1}, Case{1.0, 2}, Case{2.5, 3}})
        EXPECT_EQ(CCorrectChromaticAberration::MarginForDisplacement(c.j), c.margin) << c.j;

    // A constant relative displacement of 1/1000 at an edge 1000 pixels out moves it 1 pixel:
    // J = |2 x 1 - 1| = 1 pixel, a margin of 2.
    const double constant[5] = {1.0, 0, 0, 0, 0};
    EXPECT_EQ(EdgeDisplacement(true, constant, 0.009, 1000, -10, 10), 2);
    EXPECT_EQ(EdgeDisplacement(false, constant, 0.009, 1000, -10, 10), 0);
    const double zero[5] = {};
    CXRect margins;
    ComputeEdgeMarginsSingle(zero, 0.009, 2040, 100, 100, 3000, 3000, margins, 2040);
    EXPECT_EQ(margins.m_left + margins.m_top + margins.m_right + margins.m_bottom, 0);
    // Red read from further out (a negative relative displacement) needs margins on every
    // side: 1.94 pixels on the left and top, 1 on the right and bottom; blue from further in
    // needs none.
    double lens[15] = {};
    lens[0] = -1.0;
    lens[5] = 1.0;
    ComputeEdgeMargins(false, 0.009, 2040, 100, 100, 3040, 3040, margins, 2040, lens);
    EXPECT_EQ(margins.m_left, 2);
    EXPECT_EQ(margins.m_top, 2);
    EXPECT_EQ(margins.m_right, 2);
    EXPECT_EQ(margins.m_bottom, 2);
    lens[0] = 0.0;
    ComputeEdgeMargins(true, 0.009, 2040, 100, 100, 3040, 3040, margins, 2040, lens);
    EXPECT_EQ(margins.m_left + margins.m_top + margins.m_right + margins.m_bottom, 0);

    const CLensInfo lensInfo = GivenLens({{0, 1.0}});
    CCorrectChromaticAberration corrector(1, 4, &lensInfo, 1, 0, 0);
    // Each axis limited to the 2040 pixels to the edge: 1/1000 of that, 2.04 pixels.
    EXPECT_EQ(corrector.MaxChannelDisplacement(), 2);
}

TEST(ChromaticAberrationModel, IlluminationGain) {
    const CLensInfo lens = GivenLens({{15, 0.01}});
    CCorrectChromaticAberration corrector(1, 4, &lens, 4, 0, 0);
    struct Case {
        std::uint16_t in, out;
    };
    // 1000 pixels right of the centre: 9 mm, a gain of 1 + 0.01 x 9.
    for (const Case& c : {Case{1000, 1090}, Case{65000, 65535}, Case{0, 0}}) {
        std::uint16_t rgb[3] = {c.in, c.in, c.in};
        corrector.CorrectIlluminationRegion(rgb, 100, CXRect(3040, 2040, 3041, 2041));
        for (std::uint16_t v : rgb)
            EXPECT_EQ(v, c.out) << c.in;
    }
    // At the centre nothing changes; half the strength, half the gain.
    std::uint16_t rgb[6] = {1000, 1000, 1000, 1000, 1000, 1000};
    corrector.CorrectIlluminationRegion(rgb, 50, CXRect(2040, 2040, 2042, 2041));
    EXPECT_EQ(rgb[0], 1000);
    EXPECT_EQ(rgb[3], 1000); // 9 um from the centre: 1000 x (1 + 0.5 x 0.01 x 0.009)
    std::uint16_t far[3] = {1000, 1000, 1000};
    corrector.CorrectIlluminationRegion(far, 50, CXRect(3040, 2040, 3041, 2041));
    EXPECT_EQ(far[0], 1045);
    // The rescaled forms: an image of 408 x 408 pixels of 0.09 mm each.
    std::uint16_t pixel[3] = {1000, 1000, 1000};
    corrector.CorrectIlluminationPixel(408, 408, pixel, 304, 204, 100);
    EXPECT_EQ(pixel[1], 1090);
    std::uint16_t row[6] = {1000, 1000, 1000, 1000, 1000, 1000};
    corrector.CorrectIlluminationRow(row, 408, 408, 303, 204, 2, 100);
    EXPECT_EQ(row[3], 1090);
}

// --- the resampling passes ---

class ResamplingPasses : public ::testing::Test {
protected:
    void TearDown() override { debugValue[35] = 0; }
};

std::vector<std::uint16_t> Pattern(int samples) {
    std::vector<std::uint16_t> v(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>((i * 7919) % 60000 + 100);
    return v;
}

TEST_F(ResamplingPasses, ZeroPolynomialLeavesEverySample) {
    const CLensInfo lens = GivenLens({});
    const CXRect buffer(1990, 1990, 2090, 2070);
    std::vector<std::uint16_t> mosaic = Pattern(100 * 80);
    const std::vector<std::uint16_t> mosaicBefore = mosaic;
    CCorrectChromaticAberration(1, 4, &lens, 3, 0, 0).CorrectMosaicRegion(mosaic.data(), buffer, buffer);
    EXPECT_EQ(mosaic, mosaicBefore);
    for (int border : {0, 100}) {
        std::vector<std::uint16_t> rgb = Pattern(100 * 80 * 3);
        const std::vector<std::uint16_t> rgbBefore = rgb;
        CCorrectChromaticAberration(4, 4, &lens, 3, 4080, 4080).CorrectRgbRegion(rgb.data(), border, buffer, buffer);
        EXPECT_EQ(rgb, rgbBefore) << border;
    }
}

// A constant relative displacement c0 / 1000 on red: 100 pixels right of the centre the source
// lies c0 / 10 pixels further right, on the centre row.
struct RgbRow {
    std::vector<std::uint16_t> samples;
    CXRect buffer{2120, 2030, 2160, 2050};
    explicit RgbRow(const std::vector<int>& redByColumn) : samples(40 * 20 * 3, 0) {
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x)
                samples[static_cast<std::size_t>((y * 40 + x) * 3)] = static_cast<std::uint16_t>(redByColumn[x]);
    }
    std::uint16_t Red(int x, int y) const { return samples[static_cast<std::size_t>(((y - 2030) * 40 + x - 2120) * 3)]; }
};

TEST_F(ResamplingPasses, CubicThroughFourSamplesAndItsClamp) {
    struct Case {
        int p0, p1, p2, p3;
        std::uint16_t expected;
    };
    // Half a pixel right of column 2140, between its samples P1 (2140) and P2 (2141).
    for (const Case& c : {Case{0, 0, 60, 60, 30}, Case{0, 10, 20, 30, 15}, Case{0, 60, 60, 0, 60},
                          Case{500, 100, 100, 500, 100}}) {
        std::vector<int> red(40, c.p3);
        for (int x = 0; x < 19; ++x)
            red[x] = c.p0;
        red[19] = c.p0;
        red[20] = c.p1;
        red[21] = c.p2;
        red[22] = c.p3;
        RgbRow image(red);
        const CLensInfo lens = GivenLens({{0, -5.0}});
        CCorrectChromaticAberration(4, 4, &lens, 1, 4080, 4080)
            .CorrectRgbRegion(image.samples.data(), 0, image.buffer, image.buffer);
        EXPECT_EQ(image.Red(2140, 2040), c.expected) << c.p0 << " " << c.p1 << " " << c.p2 << " " << c.p3;
    }
}

TEST_F(ResamplingPasses, ResultsStayWithinTheirFourSurroundingSamples) {
    // Narrow bright bars, where a cubic overshoots; a strong radial displacement.
    std::vector<int> red(40, 0);
    for (int x = 0; x < 40; ++x)
        red[x] = (x % 6 < 2) ? 60000 : 1000;
    RgbRow image(red);
    const CLensInfo lens = GivenLens({{0, -13.0}, {2, 0.4}});
    CCorrectChromaticAberration(4, 4, &lens, 1, 4080, 4080)
        .CorrectRgbRegion(image.samples.data(), 100, image.buffer, image.buffer);
    bool moved = false;
    for (int y = 2030; y < 2050; ++y)
        for (int x = 2120; x < 2160; ++x) {
            const std::uint16_t v = image.Red(x, y);
            ASSERT_GE(v, 1000) << x << " " << y;
            ASSERT_LE(v, 60000) << x << " " << y;
            moved |= v != red[x - 2120];
        }
    EXPECT_TRUE(moved);
}

TEST_F(ResamplingPasses, MosaicReadsOnlySitesOfItsOwnColour) {
    // Red sites hold 1000 + 10 x column, the others far from any red value.
    const CXRect buffer(2100, 2020, 2200, 2060);
    struct Case {
        double c0;
        std::uint16_t expected;
    };
    // At 100 pixels right of the centre: a shift of 1 pixel keeps the source site with
    // fraction 0.5 (column 2141 between the red sites 2140 and 2142); 2 pixels move one site.
    for (const Case& c : {Case{-10.0, 1000 + 10 * 2141}, Case{-20.0, 1000 + 10 * 2142}}) {
        std::vector<std::uint16_t> mosaic(100 * 40);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 100; ++x) {
                const int column = 2100 + x;
                const bool redSite = (y % 2 == 0) && (x % 2 == 0);
                const bool blueSite = (y % 2 == 1) && (x % 2 == 1);
                mosaic[static_cast<std::size_t>(y * 100 + x)] =
                    static_cast<std::uint16_t>(redSite ? 1000 + 10 * column : blueSite ? 50000 : 40000);
            }
        const CLensInfo lens = GivenLens({{0, c.c0}});
        CCorrectChromaticAberration(1, 4, &lens, 1, 0, 0).CorrectMosaicRegion(mosaic.data(), buffer, buffer);
        EXPECT_EQ(mosaic[static_cast<std::size_t>((2040 - 2020) * 100 + 40)], c.expected) << c.c0;
        EXPECT_EQ(mosaic[static_cast<std::size_t>((2040 - 2020) * 100 + 41)], 40000); // green untouched
        EXPECT_EQ(mosaic[static_cast<std::size_t>((2041 - 2020) * 100 + 41)], 50000); // blue: no blue shift
    }
}

TEST_F(ResamplingPasses, OddWidthImageIsCorrectedOverAllItsColumns) {
    const int width = 41, height = 20;
    std::vector<std::uint16_t> image(static_cast<std::size_t>(width) * height * 3 + 3, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                image[static_cast<std::size_t>((y * width + x) * 3 + c)] =
                    static_cast<std::uint16_t>(1000 + 700 * ((x / 3) % 2) + 37 * y);
    const std::size_t end = static_cast<std::size_t>(width) * height * 3;
    image[end] = image[end + 1] = image[end + 2] = 4321;
    const std::vector<std::uint16_t> before = image;
    const CLensInfo lens = GivenLens({{12, 0.05}});
    EXPECT_TRUE(CorrectRgbImageDistortion(&lens, image.data(), width, height, 4));
    int changedInLastColumn = 0;
    for (int y = 0; y < height; ++y)
        changedInLastColumn += image[static_cast<std::size_t>((y * width + width - 1) * 3)] !=
                               before[static_cast<std::size_t>((y * width + width - 1) * 3)];
    EXPECT_GT(changedInLastColumn, 0);
    EXPECT_EQ(image[end], 4321); // nothing written past the image
    const CLensInfo unselected;
    EXPECT_FALSE(CorrectRgbImageDistortion(&unselected, image.data(), width, height, 4));
    EXPECT_FALSE(CorrectRgbImageDistortion(nullptr, image.data(), width, height, 4));
}

TEST_F(ResamplingPasses, DebugValueMarksTheCentre) {
    debugValue[35] = 35;
    const CLensInfo lens = GivenLens({});
    const CXRect buffer(1900, 1980, 2200, 2100);
    std::vector<std::uint16_t> rgb(300 * 120 * 3, 1234);
    CCorrectChromaticAberration(4, 4, &lens, 1, 4080, 4080).CorrectRgbRegion(rgb.data(), 0, buffer, buffer);
    for (int y = 1980; y < 2100; ++y)
        for (int x = 1900; x < 2200; ++x) {
            // Blocks start at even offsets; the last output of a block is its odd row and column.
            const int bx = x - (x - 1900) % 2, by = y - (y - 1980) % 2;
            const bool last = (x - 1900) % 2 == 1 && (y - 1980) % 2 == 1;
            const bool near = std::hypot(bx - 2040.0, by - 2040.0) < 100.0;
            const std::uint16_t red = rgb[static_cast<std::size_t>(((y - 1980) * 300 + x - 1900) * 3)];
            ASSERT_EQ(red, last && near ? 65500 : 1234) << x << " " << y;
        }
}

} // namespace

namespace {

TEST_F(ResamplingPasses, BandsOnThreadsGiveTheResultOfOnePass) {
    // Strong lateral aberration and distortion, so that bands read well into each other.
    const CLensInfo lens = GivenLens({{0, -6.0}, {2, 0.05}, {5, 4.0}, {12, 0.08}});
    const CXRect buffer(1700, 1500, 1900, 2100);
    const CXRect process(1704, 1510, 1896, 2090);
    for (const bool mosaic : {false, true}) {
        const int samplesPerPixel = mosaic ? 1 : 3;
        const std::vector<std::uint16_t> scene = Pattern(200 * 600 * samplesPerPixel);
        std::vector<std::uint16_t> one = scene, banded = scene;
        CCorrectChromaticAberration single(mosaic ? 1 : 4, 4, &lens, 3, 4080, 4080);
        CCorrectChromaticAberration threaded(mosaic ? 1 : 4, 4, &lens, 3, 4080, 4080);
        single.SetMaxBands(1);
        threaded.SetMaxBands(5);
        if (mosaic) {
            single.CorrectMosaicRegion(one.data(), buffer, process);
            threaded.CorrectMosaicRegion(banded.data(), buffer, process);
        } else {
            single.CorrectRgbRegion(one.data(), 100, buffer, process);
            threaded.CorrectRgbRegion(banded.data(), 100, buffer, process);
        }
        EXPECT_NE(one, scene) << mosaic;
        EXPECT_EQ(banded, one) << mosaic;
    }
}

} // namespace

namespace {

bool SelectIlluminationLens(const std::uint8_t*, const std::uint8_t*, int, int count, double* c) {
    for (int i = 0; i < count; ++i)
        c[i] = i == 15 ? 0.01 : 0.0;
    return true;
}

TEST_F(LensInfoTest, IlluminationEntryPointsOfTheRenderer) {
    CSourceInfo source = SourceWithLensRecords();
    source.GetCaptureInfo()->m_ccdType = 4;
    std::uint16_t pixel[3] = {1000, 1000, 1000};
    // No lens known yet.
    EXPECT_FALSE(ApplyIlluminationToPixel(&source, pixel, 408, 408, 304, 204, 5000, 100));
    EXPECT_EQ(pixel[0], 1000);
    SetLensSelector(&SelectIlluminationLens);
    // 100 pixels of 0.09 mm right of the centre of a 408 x 408 image: 9 mm.
    EXPECT_TRUE(ApplyIlluminationToPixel(&source, pixel, 408, 408, 304, 204, 5000, 100));
    EXPECT_EQ(pixel[0], 1090);
    std::uint16_t row[6] = {1000, 1000, 1000, 1000, 1000, 1000};
    EXPECT_TRUE(ApplyIlluminationToRow(&source, row, 408, 408, 303, 204, 2, 5000, 100));
    EXPECT_EQ(row[3], 1090);
    CSourceInfo scan;
    EXPECT_FALSE(ApplyIlluminationToRow(&scan, row, 408, 408, 303, 204, 2, 5000, 100));
    EXPECT_FALSE(ApplyIlluminationToPixel(nullptr, pixel, 408, 408, 304, 204, 5000, 100));
}

} // namespace

namespace {

class DiagonalGreens : public ::testing::Test {
protected:
    void SetUp() override {
        SetDebugManager(&m_debug);
        m_debug.SetKey(u"LCAltDist", 1, false);
    }
    void TearDown() override { SetDebugManager(nullptr); }
    CDebugManager m_debug;
};

// Greens on a plane 1000 + 10 x + 7 y (sensor coordinates), reds and blues flat.
std::vector<std::uint16_t> GreenPlane(const CXRect& r) {
    const int width = r.m_right - r.m_left;
    std::vector<std::uint16_t> m(static_cast<std::size_t>(width) * (r.m_bottom - r.m_top));
    for (int y = r.m_top; y < r.m_bottom; ++y)
        for (int x = r.m_left; x < r.m_right; ++x)
            m[static_cast<std::size_t>((y - r.m_top) * width + x - r.m_left)] =
                static_cast<std::uint16_t>(((x + y) & 1) ? 1000 + 10 * (x - r.m_left) + 7 * (y - r.m_top) : 50000);
    return m;
}

TEST_F(DiagonalGreens, TurnedGridFollowsAPlaneAndDiffersFromTheBlockKernel) {
    const CXRect buffer(2800, 1960, 2960, 2120);
    const CLensInfo zero = GivenLens({});
    std::vector<std::uint16_t> flat = GreenPlane(buffer);
    const std::vector<std::uint16_t> before = flat;
    CCorrectChromaticAberration(1, 4, &zero, 2, 0, 0).CorrectMosaicRegion(flat.data(), buffer, buffer);
    EXPECT_EQ(flat, before);

    const CLensInfo lens = GivenLens({{11, 0.15}});
    CCorrectChromaticAberration corrector(1, 4, &lens, 2, 0, 0);
    std::vector<std::uint16_t> plane = GreenPlane(buffer);
    corrector.CorrectMosaicRegion(plane.data(), buffer, buffer);
    const double* c = corrector.GetChannelPolynomial(1);
    const double p = 0.009;
    int checked = 0;
    for (int y = 1980; y < 2100; ++y)
        for (int x = 2820; x < 2940; ++x) {
            if (((x + y) & 1) == 0)
                continue;
            const double dx = x - 2040.0, dy = y - 2040.0, rho = std::hypot(dx, dy);
            double s = 0.0, power = 1.0;
            for (int n = 0; n < 5; ++n, power *= rho * p)
                s -= c[n] * power / 1000.0;
            const double expected = 1000 + 10 * (x + s * dx - 2800) + 7 * (y + s * dy - 1960);
            ASSERT_NEAR(plane[static_cast<std::size_t>((y - 1960) * 160 + x - 2800)], expected, 1.0) << x << " " << y;
            ++checked;
        }
    EXPECT_GT(checked, 5000);

    // On texture the turned grid and the block kernel give different greens.
    std::vector<std::uint16_t> turned = Pattern(160 * 160), block = turned;
    corrector.CorrectMosaicRegion(turned.data(), buffer, buffer);
    m_debug.RemoveKey(u"LCAltDist", false);
    CCorrectChromaticAberration(1, 4, &lens, 2, 0, 0).CorrectMosaicRegion(block.data(), buffer, buffer);
    EXPECT_NE(turned, block);
}

} // namespace
