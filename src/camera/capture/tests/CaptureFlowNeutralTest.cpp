// The neutral of camera files, presets made from it, and the automatic colour temperature
// estimated from a camera shot's preview.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <vector>

#include "camera/capture/CaptureFlow.h"
#include "camera/capture/CaptureFlowPC.h"
#include "camera/capture/CaptureWindowSide.h"
#include "core/Stream.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/ImageDataPC.h"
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
