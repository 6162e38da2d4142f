// The neutral of camera files, presets made from it, and the automatic colour temperature
// estimated from a camera shot's preview.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "camera/capture/CaptureFlow.h"
#include "camera/capture/CaptureFlowPC.h"
#include "camera/capture/CaptureWindowSide.h"
#include "core/Stream.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "noise/AutoWhiteBalance.h"
#include "pipeline/ColorTempConversion.h"
#include "pipeline/ImageDataPC.h"
#include "settings/ColorTemperature.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/Neutralization.h"
#include "settings/Preferences.h"
#include "testing/SmallRawFile.h"

namespace capture_flow_neutral_test {

namespace fs = std::filesystem;

class CPresetFlow : public CCaptureFlow {
public:
    std::string AskPresetName(const std::string& baseName) override {
        m_offered = baseName;
        return m_answer;
    }
    void UpdateNeutralizationPresets() override { ++m_updates; }
    std::string m_answer;
    std::string m_offered;
    int m_updates = 0;
};

// The desktop windows' text dialog: what it was asked, and the user's answer.
class CNameDialogSide : public ICaptureWindowSide {
public:
    std::string AskText(const std::string& prompt, const std::string& title, const std::string& initialText) override {
        m_asked.push_back({prompt, title, initialText});
        return m_answer;
    }
    std::vector<std::vector<std::string>> m_asked;
    std::string m_answer;
};

class CaptureFlowNeutral : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC);
        m_folder = fs::temp_directory_path() / "vantrel-capture-flow-neutral" /
                   (std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    CFileSpec WriteFile(const std::string& name, int kind, const float gains[3]) {
        CFileSpec spec;
        spec.SetPath(m_folder.string());
        spec.SetName(name);
        CRawImageFile file(spec);
        EXPECT_TRUE(testing_support::BeginSmallRawFile(file));
        CSourceInfo source;
        source.SetKind(kind);
        if (kind == 1) {
            source.CreateCaptureInfo();
            source.GetCaptureInfo()->m_bufferInfo.SetChannelGains(gains);
        }
        EXPECT_EQ(file.WriteSourceInfo(&source), 0);
        EXPECT_EQ(file.Save(), 0);
        EXPECT_EQ(file.Close(), 0);
        return spec;
    }

    fs::path m_folder;
};

TEST_F(CaptureFlowNeutral, CameraFilesGiveTheirNeutralAsAPreset) {
    const float gains[3] = {1.75f, 1.0f, 2.25f};
    const CFileSpec shot = WriteFile("Shot 001.ruv", 1, gains);
    const CFileSpec scan = WriteFile("Scan 001.ruv", 0, gains);
    float read[3] = {0, 0, 0};
    CRawImageFile shotFile(shot), scanFile(scan);
    ASSERT_TRUE(CCaptureFlow::ReadFileNeutral(&shotFile, read));
    EXPECT_FLOAT_EQ(read[0], 1.75f);
    EXPECT_FLOAT_EQ(read[2], 2.25f);
    EXPECT_FALSE(CCaptureFlow::ReadFileNeutral(&scanFile, read));

    CPreferences preferences;
    CPresetFlow flow;
    flow.SetFlowPreferences(&preferences);
    const int before = preferences.GetNeutralizationCount();
    EXPECT_FALSE(flow.SaveNeutralizationPreset(&shotFile)) << "no name given";
    EXPECT_EQ(flow.m_offered, "Shot 001");
    flow.m_answer = "Studio flash";
    EXPECT_FALSE(flow.SaveNeutralizationPreset(&scanFile));
    ASSERT_TRUE(flow.SaveNeutralizationPreset(&shotFile));
    ASSERT_EQ(preferences.GetNeutralizationCount(), before + 1);
    CNeutralization* preset = preferences.GetNeutralization(before);
    EXPECT_DOUBLE_EQ(preset->GetGains()[0], 1.75);
    EXPECT_DOUBLE_EQ(preset->GetGains()[2], 2.25);
    EXPECT_EQ(flow.m_updates, 1);

    // The current file's neutral only for a camera shot.
    flow.SetCurrentFile(shot);
    flow.SetSourceKind(CCaptureFlow::kSourceScan);
    EXPECT_FALSE(flow.GetCurrentFileNeutral(read));
    flow.SetSourceKind(CCaptureFlow::kSourceCamera);
    read[0] = 0;
    EXPECT_TRUE(flow.GetCurrentFileNeutral(read));
    EXPECT_FLOAT_EQ(read[0], 1.75f);
}

TEST(CaptureFlowNeutralExposure, BrightnessOnlyForKnownBodies) {
    struct Case {
        int body, shutter, aperture;
        bool some;
    };
    for (const Case& c : std::vector<Case>{{128, 10, 10, true}, {135, 46, 34, true}, {100, 10, 10, false},
                                           {128, 47, 10, false}, {128, 10, 35, false}})
        EXPECT_EQ(CCaptureFlow::GetWhiteBalanceBrightness(c.body, c.shutter, c.aperture) != 0, c.some)
            << c.body << " " << c.shutter << " " << c.aperture;
}

TEST(CaptureFlowNeutralExposure, TemperatureIsEstimatedFromTheCameraShotAndCached) {
    CImageCorrection correction;
    CImageDescription description;
    CImageDataPC data;
    data.SetCorrection(&correction);
    data.SetDescription(&description);
    data.AllocatePreviewBuffer();
    CCaptureFlow flow;
    flow.SetFlowImageData(&data);
    flow.SetCurrentFile(CFileSpec("Shot 001.ruv"));
    flow.SetSourceKind(CCaptureFlow::kSourceCamera);
    flow.SetFixedPreviewSize(120, 80);
    std::uint16_t* pixels = data.GetPreviewPixels(true);
    for (int i = 0; i < 120 * 80; ++i) {
        const int shade = 1500 + (i % 120) * 40;
        pixels[i * 3 + 0] = static_cast<std::uint16_t>(shade * 3 / 2);
        pixels[i * 3 + 1] = static_cast<std::uint16_t>(shade);
        pixels[i * 3 + 2] = static_cast<std::uint16_t>(shade * 2 / 3);
    }
    // An indoor exposure, then a very bright one (1/1000 s at the smallest aperture), which
    // the estimator answers with its bright-scene gains.
    CSourceInfo source;
    source.SetKind(1);
    source.CreateCaptureInfo();
    source.GetCaptureInfo()->m_bodyCode = 128;
    source.GetCaptureInfo()->m_shutterIndex = 30;
    source.GetCaptureInfo()->m_apertureIndex = 3;
    flow.SetSourceInfoCopy(&source);
    std::int32_t indoor = 0, indoorTint = 0;
    flow.GetAutoColorTemperature(indoor, indoorTint);
    EXPECT_GT(indoor, 1500);
    EXPECT_LT(indoor, 15000);

    source.GetCaptureInfo()->m_shutterIndex = 0;
    source.GetCaptureInfo()->m_apertureIndex = 33;
    flow.SetSourceInfoCopy(&source);
    std::int32_t cached = 0, cachedTint = 0;
    flow.GetAutoColorTemperature(cached, cachedTint);
    EXPECT_EQ(cached, indoor) << "cached until cleared";
    EXPECT_EQ(cachedTint, indoorTint);
    flow.ClearAutoColorTemperature();
    std::int32_t bright = 0, brightTint = 0;
    flow.GetAutoColorTemperature(bright, brightTint);
    EXPECT_GT(bright, 1500);
    EXPECT_TRUE(bright != indoor || brightTint != indoorTint);
    data.SetCorrection(nullptr);
    data.SetDescription(nullptr);
}

namespace {

struct SensorFlow : CCaptureFlow {
    void SetSensor(std::int32_t type) { m_sensorType = type; }
};

} // namespace

// The automatic temperature is the estimate of the shot's preview shrunk by 2 (120 x 80 pixels
// are 2400 after halving), with every pixel that has a channel above 64000 left out of the mask
// (most significant bit first) and the gain set chosen by the sensor type (0 for type 7). Each
// 2 x 2 block of the preview is one pixel of a 60 x 40 rendition, so the rendition is known
// whatever the shrinking filter; its own estimate, converted as the flow converts, must give
// the flow's temperature and tint.
TEST(CaptureFlowNeutralExposure, TemperatureIsTheEstimateOfTheShrunkPreview) {
    constexpr int kW = 60, kH = 40;
    std::vector<std::uint16_t> rendition(kW * kH * 3);
    std::vector<std::uint8_t> mask((kW * kH + 7) / 8, 0);
    std::uint32_t state = 7;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            std::int32_t base[3] = {10292, 20000, 13998};  // a daylight surface
            if (y >= 24 && x >= 36)
                base[0] = 25456, base[2] = 6751;  // a tungsten-lit one
            if (y < 24 && (x / 4) % 2 == 0)
                base[0] = 41298, base[1] = 64500, base[2] = 34400;  // stripes of bright sky, green clipped
            const std::size_t i = std::size_t(y) * kW + x;
            for (int k = 0; k < 3; ++k) {
                state = state * 1103515245u + 12345u;
                rendition[3 * i + k] = static_cast<std::uint16_t>(base[k] + std::int32_t((state >> 16) % 401) - 200);
            }
            if (std::max({rendition[3 * i], rendition[3 * i + 1], rendition[3 * i + 2]}) <= 64000)
                mask[i >> 3] = static_cast<std::uint8_t>(mask[i >> 3] | (0x80u >> (i & 7)));
        }
    auto expected = [&](std::int32_t sensorType, const std::vector<std::uint8_t>& usable) {
        std::int32_t red = 0, blue = 0;
        EXPECT_EQ(EstimateAutoWhiteBalance(rendition.data(), usable.data(), kW, kH, 0, sensorType == 7 ? 0 : 1, &red,
                                           &blue),
                  0);
        const double gains[3] = {red / 4096.0, 1.0, blue / 4096.0};
        std::int32_t kelvin = 0;
        double duv = 0;
        CColorTempConversion(sensorType, 0).GainsToColorTemp(gains, true, &kelvin, &duv);
        return std::make_pair(kelvin, ConvertDuvToTint(duv));
    };
    // The fixture tells a wrong mask (all usable, or read least significant bit first, which
    // swaps the four-pixel stripes) and a wrong gain set apart.
    std::vector<std::uint8_t> reversed = mask;
    for (std::uint8_t& byte : reversed) {
        std::uint8_t bits = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (byte & (1u << bit))
                bits = static_cast<std::uint8_t>(bits | (0x80u >> bit));
        byte = bits;
    }
    ASSERT_NE(expected(3, mask), expected(3, reversed));
    ASSERT_NE(expected(3, mask), expected(3, std::vector<std::uint8_t>(mask.size(), 0xFF)));
    ASSERT_NE(expected(3, mask).first, expected(7, mask).first);

    CImageCorrection correction;
    CImageDescription description;
    CImageDataPC data;
    data.SetCorrection(&correction);
    data.SetDescription(&description);
    data.AllocatePreviewBuffer();
    for (const std::int32_t sensorType : {3, 7}) {
        SensorFlow flow;
        flow.SetFlowImageData(&data);
        flow.SetCurrentFile(CFileSpec("Shot 002.ruv"));
        flow.SetSourceKind(CCaptureFlow::kSourceCamera);
        flow.SetSensor(sensorType);
        flow.SetFixedPreviewSize(2 * kW, 2 * kH);
        std::uint16_t* pixels = data.GetPreviewPixels(true);
        for (int y = 0; y < 2 * kH; ++y)
            for (int x = 0; x < 2 * kW; ++x)
                for (int k = 0; k < 3; ++k)
                    pixels[(std::size_t(y) * 2 * kW + x) * 3 + k] =
                        rendition[(std::size_t(y / 2) * kW + x / 2) * 3 + k];
        std::int32_t kelvin = 0, tint = 0;
        flow.GetAutoColorTemperature(kelvin, tint);
        EXPECT_EQ(std::make_pair(kelvin, tint), expected(sensorType, mask)) << "sensor type " << sensorType;
    }
    data.SetCorrection(nullptr);
    data.SetDescription(nullptr);
}

TEST_F(CaptureFlowNeutral, TheDesktopFlowNamesAPresetThroughTheTextDialog) {
    const float gains[3] = {1.5f, 1.0f, 2.0f};
    CRawImageFile shotFile(WriteFile("Shot 007.ruv", 1, gains));
    CPreferences preferences;
    CNameDialogSide windows;
    CCaptureFlowPC flow(nullptr, nullptr, &windows);
    flow.SetFlowPreferences(&preferences);
    const int before = preferences.GetNeutralizationCount();
    // Cancelled: nothing stored.
    EXPECT_FALSE(flow.SaveNeutralizationPreset(&shotFile));
    windows.m_answer = "North light";
    ASSERT_TRUE(flow.SaveNeutralizationPreset(&shotFile));
    const std::vector<std::string> asked{"Neutralization Preset based on Shot 007", "Create", "Untitled"};
    EXPECT_EQ(windows.m_asked, (std::vector<std::vector<std::string>>{asked, asked}));
    ASSERT_EQ(preferences.GetNeutralizationCount(), before + 1);
    EXPECT_EQ(preferences.GetNeutralization(before)->GetName(), "North light");
    EXPECT_DOUBLE_EQ(preferences.GetNeutralization(before)->GetGains()[0], 1.5);
    // Without windows nobody is asked.
    CCaptureFlowPC headless(nullptr, nullptr, nullptr);
    headless.SetFlowPreferences(&preferences);
    EXPECT_FALSE(headless.SaveNeutralizationPreset(&shotFile));
}

} // namespace capture_flow_neutral_test
