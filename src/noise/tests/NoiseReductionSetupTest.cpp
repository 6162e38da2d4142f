#include "noise/NoiseReductionSetup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "noise/BayerNoiseEngine.h"
#include "noise/BayerNoiseReduction.h"
#include "noise/HotPixelJob.h"
#include "noise/RawShotImage.h"
#include "pipeline/RawColorCorrection.h"
#include "settings/DebugManager.h"

namespace {

// A flat 64 x 48 shot (strength 20, gain 1, exposure 100, level 0, back type 4) with a debug
// key store installed for the test.
class NoiseReductionSetupTest : public testing::Test {
protected:
    void SetUp() override {
        SetDebugManager(&m_debug);
        m_image.pixels = m_samples.data();
        m_image.rowLength = 64;
        m_image.bounds = CXRect(0, 0, 64, 48);
        m_image.colorCorrection = &m_color;
        m_image.gain = 1.0;
        m_image.extraGain = 1.0;
        m_image.exposure = 100.0;
        m_image.gainFactor = 0.0;
        m_image.backType = 4;
        m_image.level = 0;
    }
    void TearDown() override {
        ReleaseNoiseReduction(m_settings);
        SetDebugManager(nullptr);
    }
    void SetKeys(const std::vector<const char16_t*>& keys) {
        for (const auto& [name, entry] : m_debug.GetKeys())
            m_debug.RemoveKey(name, false);
        for (const char16_t* key : keys)
            m_debug.SetKey(key, 1, false);
    }
    NoiseReductionSettings& SetUpShot(std::uint16_t strength = 20, bool simd = true) {
        ReleaseNoiseReduction(m_settings);
        return SetUpNoiseReduction(m_image, m_settings, strength, nullptr, simd);
    }
    std::uint16_t& At(int x, int y) { return m_samples[std::size_t(y) * 64 + x]; }

    CDebugManager m_debug;
    CRawColorCorrection m_color{4, 0, 5000, 50};
    std::vector<std::uint16_t> m_samples = std::vector<std::uint16_t>(64 * 48, 1000);
    RawShotImage m_image;
    NoiseReductionSettings m_settings;
};

TEST_F(NoiseReductionSetupTest, DefectsAreCorrectedAndEverythingElseKept) {
    SetKeys({u"noBayerNr"});
    At(20, 20) = 65535;
    At(31, 20) = 0;
    At(40, 30) = 4999;
    NoiseReductionSettings& s = SetUpShot();
    EXPECT_EQ(&s, &m_settings);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(At(x, y), x == 40 && y == 30 ? 4999 : 1000) << x << ',' << y;
    ASSERT_NE(s.hotPixelJob, nullptr);
    EXPECT_EQ(s.hotPixelJob->threshold, 8091);
    ReleaseNoiseReduction(s);
    EXPECT_EQ(s.hotPixelJob, nullptr);
    ReleaseNoiseReduction(s);
}

TEST_F(NoiseReductionSetupTest, DefaultBayerPassFiltersTheMosaic) {
    SetKeys({u"nosimd"});
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            At(x, y) = std::uint16_t(1000 + ((x / 2 + y / 2) & 1));
    const NoiseReductionSettings& s = SetUpShot();
    ASSERT_NE(s.bayerNoiseReduction, nullptr);
    ASSERT_EQ(s.bayerNoiseReduction->radiusX, 8);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool filtered = y >= 10 && y < 38 && x >= 8 && x < 54;
            ASSERT_EQ(At(x, y), filtered ? 1000 : 1000 + ((x / 2 + y / 2) & 1)) << x << ',' << y;
        }
}

struct SwitchCase {
    const char* what;
    std::vector<const char16_t*> keys;
    int level;
    bool simdAllowed;
    bool useSimd;
    bool runMinMax;
    bool runBayerEnginePass;
    bool skipBayer;
    bool skipHotPixel;
};

TEST_F(NoiseReductionSetupTest, DebugKeysSwitchThePasses) {
    const SwitchCase cases[] = {
        {"no keys", {}, 9, true, true, false, false, false, false},
        {"level 10", {}, 10, true, true, true, false, false, false},
        {"old min-max", {u"oldMinMaxNr"}, 9, true, true, true, false, false, false},
        {"old engine", {u"useOldTfNr"}, 0, true, true, false, true, false, false},
        {"no Bayer", {u"noBayerNr"}, 0, true, true, false, false, true, false},
        {"no hot pixels", {u"noHotPixNr"}, 0, true, true, false, false, false, true},
        {"no simd", {u"nosimd"}, 0, true, false, false, false, false, false},
        {"simd not allowed", {}, 0, false, false, false, false, false, false},
        {"no noise reduction",
         {u"noNr", u"useOldTfNr", u"oldMinMaxNr"},
         10,
         true,
         true,
         false,
         false,
         true,
         true},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetKeys(c.keys);
        m_image.level = std::int16_t(c.level);
        const NoiseReductionSettings& s = SetUpShot(20, c.simdAllowed);
        EXPECT_EQ(s.useSimd, c.useSimd);
        EXPECT_EQ(s.runMinMax, c.runMinMax);
        EXPECT_EQ(s.runBayerEnginePass, c.runBayerEnginePass);
        EXPECT_EQ(s.skipBayerNoiseReduction, c.skipBayer);
        EXPECT_EQ(s.skipHotPixelJob, c.skipHotPixel);
        EXPECT_EQ(s.hotPixelJob != nullptr, !c.skipHotPixel);
        EXPECT_EQ(s.bayerNoiseReduction != nullptr, !c.skipBayer);
        EXPECT_EQ(s.bayerEngineState != nullptr, c.runBayerEnginePass);
        EXPECT_EQ(s.level, c.level);
    }
    // "NoIGP" selects the Bayer engine's plain mode.
    SetKeys({u"NoIGP"});
    ASSERT_NE(SetUpShot().bayerNoiseReduction, nullptr);
    EXPECT_FALSE(m_settings.bayerNoiseReduction->m_igpMode);
    SetKeys({});
    ASSERT_NE(SetUpShot().bayerNoiseReduction, nullptr);
    EXPECT_TRUE(m_settings.bayerNoiseReduction->m_igpMode);
    // A key that cannot change the outcome is not asked.
    SetKeys({u"nosimd", u"oldMinMaxNr"});
    m_image.level = 10;
    SetUpShot(20, false);
    for (const auto& [name, entry] : m_debug.GetKeys())
        EXPECT_EQ(entry.useCount, 0u) << std::string(name.begin(), name.end());
}

TEST_F(NoiseReductionSetupTest, SettingsTakeTheShotsValues) {
    const NoiseReductionSettings& zero = SetUpShot(0);
    EXPECT_EQ(zero.strength, 20);
    ASSERT_NE(zero.hotPixelJob, nullptr);
    EXPECT_EQ(zero.hotPixelJob->strength, 0);
    EXPECT_EQ(zero.pixels, m_samples.data());
    EXPECT_EQ(zero.rowLength, 64);
    EXPECT_EQ(zero.height, 48);
    EXPECT_EQ(zero.image, &m_image);

    m_image.gain = 2.0;
    m_image.extraGain = 3.0;
    m_image.gainFactor = 0.01;
    m_color.m_filmCurveType = 1;
    const NoiseReductionSettings& film = SetUpShot(30);
    EXPECT_EQ(film.strength, 30);
    EXPECT_EQ(film.gain, 2.0);
    EXPECT_EQ(film.effectiveGain, 6.0);
    EXPECT_EQ(film.finalGain, 6.0); // 0.01 itself is not applied
    EXPECT_EQ(film.hotPixelJob->gain, 6.0);
    m_image.gainFactor = 0.0100001;
    EXPECT_DOUBLE_EQ(SetUpShot().finalGain, 6.0 * 0.0100001);
    m_color.m_filmCurveType = 0;
    m_image.gainFactor = 0.5;
    const NoiseReductionSettings& noFilm = SetUpShot();
    EXPECT_EQ(noFilm.effectiveGain, 2.0);
    EXPECT_EQ(noFilm.finalGain, 1.0);
}

TEST_F(NoiseReductionSetupTest, ThresholdOffsetsOfTheTwoRoads) {
    for (int backType : {0, 4, 7, 8, 9, 10}) {
        m_image.backType = backType;
        const double offset = backType == 8 || backType == 9 ? 0.0 : 1.0;
        EXPECT_EQ(BackTypeThresholdOffset(backType), offset);
        const NoiseReductionSettings& s = SetUpShot();
        ASSERT_NE(s.hotPixelJob, nullptr);
        EXPECT_DOUBLE_EQ(s.hotPixelJob->meanFactor, 4.0 - 0.05 - offset) << backType;
    }
    EXPECT_EQ(ExposureThresholdOffset(2000), 0.5);
    EXPECT_EQ(ExposureThresholdOffset(6000), 1.5);
    EXPECT_EQ(ExposureThresholdOffset(100000), 1.5);
    EXPECT_EQ(ExposureThresholdOffset(-400), -0.1);
}

TEST_F(NoiseReductionSetupTest, FullRawCorrectionRunsTheJobAlone) {
    m_image.colorCorrection = nullptr; // not read on this road
    m_image.extraGain = 1.0;
    At(20, 20) = 65535;
    At(31, 21) = 0;
    RunHotPixelJob(m_image, 20);
    EXPECT_EQ(At(20, 20), 1000);
    EXPECT_EQ(At(31, 21), 1000);
}

TEST_F(NoiseReductionSetupTest, UnusableGainBuildsNoJob) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    At(20, 20) = 65535;
    for (double gain : {0.0, -2.0, nan, inf}) {
        m_image.gain = gain;
        const NoiseReductionSettings& s = SetUpShot();
        EXPECT_EQ(s.hotPixelJob, nullptr) << gain;
        EXPECT_EQ(s.bayerNoiseReduction, nullptr) << gain;
        RunHotPixelJob(m_image, 20);
        EXPECT_EQ(At(20, 20), 65535) << gain;
    }
    // A usable gain times an unusable extra gain on the full-raw road.
    m_image.gain = 1.0;
    m_image.extraGain = 0.0;
    RunHotPixelJob(m_image, 20);
    EXPECT_EQ(At(20, 20), 65535);
}

// The quad engine's two passes run on the shot's pixels with the set-up's arguments: preset
// 2, strength 100, the defaulted strength as sensitivity, the rows rounded down to even.
TEST_F(NoiseReductionSetupTest, QuadEnginePassesRunTheirEntries) {
    // Level 10: the min-max pass clamps a lone bright sample in the dark (threshold 1024 from
    // the defaulted strength 20); the other passes are off.
    SetKeys({u"noBayerNr", u"noHotPixNr"});
    m_image.level = 10;
    At(21, 20) = 1500;
    SetUpShot(0);
    EXPECT_EQ(At(21, 20), 1000);
    EXPECT_EQ(m_settings.bayerEngineState, nullptr);

    // "useOldTfNr": the engine pass over 47 rows filters 46 of them, as a direct run does.
    SetKeys({u"noBayerNr", u"noHotPixNr", u"useOldTfNr"});
    m_image.level = 0;
    m_image.bounds = CXRect(0, 0, 64, 47);
    std::uint32_t noise = 12345;
    for (auto& v : m_samples) {
        noise = noise * 1103515245u + 12345u;
        v = std::uint16_t(3000 + (noise >> 16) % 200);
    }
    std::vector<std::uint16_t> expected = m_samples;
    BayerNoiseReductionState direct;
    ClearBayerNoiseReduction(&direct);
    ASSERT_EQ(RunBayerNoiseReduction(46, 64, &direct, expected.data(), 2, 1, 100.0, 30.0), 0);
    const std::vector<std::uint16_t> before = m_samples;
    const NoiseReductionSettings& s = SetUpShot(30);
    ASSERT_NE(s.bayerEngineState, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.bayerEngineState) % 16, 0u);
    EXPECT_EQ(s.bayerEngineState->labelMap, nullptr); // the engine freed its buffers
    EXPECT_EQ(m_samples, expected);
    EXPECT_NE(m_samples, before);
    ReleaseNoiseReduction(m_settings);
    EXPECT_EQ(m_settings.bayerEngineState, nullptr);

    // A rectangle whose bottom lies above its top gives no rows to filter, not a huge
    // unsigned height.
    SetKeys({u"noBayerNr", u"noHotPixNr", u"useOldTfNr"});
    m_image.level = 10;
    m_image.bounds = CXRect(0, 47, 64, 0);
    const std::vector<std::uint16_t> untouched = m_samples;
    EXPECT_EQ(SetUpShot().height, -47);
    EXPECT_EQ(m_samples, untouched);
}

} // namespace
