#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "camera/capture/CaptureFlow.h"
#include "core/Stream.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/ImageDataPC.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "settings/Preferences.h"
#include "testing/SmallRawFile.h"

namespace capture_flow_settings_test {

namespace fs = std::filesystem;

class CaptureFlowSettings : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC);
        m_folder = fs::temp_directory_path() / "vantrel-capture-flow-settings" /
                   (std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_flow.SetFlowPreferences(&m_preferences);
        m_flow.SetFlowImageData(&m_data);
        m_data.SetCorrection(&m_correction);
        m_data.SetDescription(&m_description);
        m_data.GetDescription()->m_resolution = 1200;
        m_data.GetDescription()->m_zoom = 50;
        m_data.GetDescription()->m_cropLeft = 0.25f;
    }
    void TearDown() override {
        m_data.SetCorrection(nullptr);
        m_data.SetDescription(nullptr);
        fs::remove_all(m_folder);
    }

    // A small raw file written with the project's raw file writer; kind 1 is a camera shot.
    CFileSpec WriteRawFile(const std::string& name, int kind, std::int16_t approval = 0) {
        CFileSpec spec;
        spec.SetPath(m_folder.string());
        spec.SetName(name);
        CRawImageFile file(spec);
        EXPECT_TRUE(testing_support::BeginSmallRawFile(file));
        CSourceInfo source;
        source.SetKind(kind);
        source.SetApprovalLevel(approval);
        EXPECT_EQ(file.WriteSourceInfo(&source), 0);
        EXPECT_EQ(file.Save(), 0);
        EXPECT_EQ(file.Close(), 0);
        return spec;
    }

    fs::path m_folder;
    CPreferences m_preferences;
    CImageCorrection m_correction;
    CImageDescription m_description;
    CImageDataPC m_data;
    CCaptureFlow m_flow;
};

TEST_F(CaptureFlowSettings, ScanFirstSettingCoversTheWholeFrameAtThreeHundredDpi) {
    for (int mode : {0, 1}) {
        const CFileSpec spec = WriteRawFile("first" + std::to_string(mode) + ".ruv", mode);
        {
            CRawImageFile raw(spec);
            ASSERT_EQ(raw.Open(false), 0);
            m_flow.AddInitialSetting(&raw, mode);
            ASSERT_EQ(raw.Save(), 0);
            raw.Close();
        }
        CRawImageFile back(spec);
        ASSERT_EQ(back.Open(true), 0);
        ASSERT_EQ(back.GetSettingCount(), 1);
        EXPECT_EQ(back.GetCurrentSettingIndex(), 0);
        const CImageDescription* description = back.GetSetting(0)->GetImageDescription();
        ASSERT_NE(description, nullptr);
        if (mode == 0) {
            EXPECT_EQ(description->m_resolution, 300);
            EXPECT_EQ(description->m_zoom, 100.0f);
            EXPECT_EQ(description->m_cropLeft, 0.0f);
        } else {
            EXPECT_EQ(description->m_resolution, 1200);
            EXPECT_EQ(description->m_zoom, 50.0f);
            EXPECT_EQ(description->m_cropLeft, 0.25f);
        }
        back.Close();
    }
}

TEST_F(CaptureFlowSettings, WrittenSettingGetsAUniqueNameAndBecomesCurrent) {
    const CFileSpec spec = WriteRawFile("portrait.ruv", 0);
    ASSERT_EQ(m_flow.WriteSettingToFile(spec, "Portrait.set", nullptr, nullptr, false, false), 0);
    EXPECT_EQ(m_flow.GetCurrentSettingIndex(), -1);
    ASSERT_EQ(m_flow.WriteSettingToFile(spec, "Portrait.set", nullptr, nullptr, true, false), 0);
    EXPECT_EQ(m_flow.GetCurrentSettingIndex(), 1);
    CRawImageFile back(spec);
    ASSERT_EQ(back.Open(true), 0);
    ASSERT_EQ(back.GetSettingCount(), 2);
    EXPECT_EQ(back.GetSetting(0)->GetName(), "Portrait");
    EXPECT_EQ(back.GetSetting(1)->GetName(), "Portrait #1");
    EXPECT_EQ(back.GetCurrentSettingIndex(), 1);
    back.Close();

    CFileSpec missing = spec;
    missing.SetName("missing.ruv");
    EXPECT_EQ(m_flow.WriteSettingToFile(missing, "X", nullptr, nullptr, true, false), -1);
    EXPECT_FALSE(fs::exists(m_folder / "missing.ruv"));
    // A file that is no raw file is refused and left as it was.
    std::ofstream(m_folder / "junk.ruv") << "not a raw file";
    CFileSpec junk = spec;
    junk.SetName("junk.ruv");
    EXPECT_EQ(m_flow.WriteSettingToFile(junk, "X", nullptr, nullptr, true, false), -1);
    EXPECT_EQ(fs::file_size(m_folder / "junk.ruv"), 14u);
}

TEST_F(CaptureFlowSettings, AutomaticApprovalRatesFreshShots) {
    m_preferences.SetDefaultApprovalLevel(3);
    struct Case {
        float score;
        int level;
    };
    for (const Case c : {Case{0.8f, 0}, Case{0.95f, 1}, Case{0.5f, 1}, Case{0.75f, 0}}) {
        const CFileSpec spec = WriteRawFile("shot.ruv", 1);
        CRawImageFile raw(spec);
        ASSERT_EQ(raw.Open(false), 0);
        m_flow.AddInitialSetting(&raw, 1);
        EXPECT_EQ(raw.GetApprovalLevel(), 0);
        EXPECT_TRUE(m_flow.IsExposureRatingPending());
        EXPECT_EQ(m_flow.RateExposure(&raw, c.score), c.level == 1) << c.score;
        EXPECT_FALSE(m_flow.IsExposureRatingPending());
        // Rated once only.
        EXPECT_FALSE(m_flow.RateExposure(&raw, 0.1f));
        raw.Close();
        CRawImageFile back(spec);
        back.Open(true);
        EXPECT_EQ(back.GetApprovalLevel(), c.level) << c.score;
        back.Close();
        fs::remove(m_folder / "shot.ruv");
    }
    // A fixed default level is stored as it is and asks for no rating.
    m_preferences.SetDefaultApprovalLevel(2);
    const CFileSpec spec = WriteRawFile("fixed.ruv", 1);
    CRawImageFile raw(spec);
    ASSERT_EQ(raw.Open(false), 0);
    m_flow.AddInitialSetting(&raw, 1);
    EXPECT_EQ(raw.GetApprovalLevel(), 2);
    EXPECT_FALSE(m_flow.IsExposureRatingPending());
    raw.Close();
}

TEST_F(CaptureFlowSettings, AFreshShotTakesTheDefaultApprovalUnlessItCarriesItsOwn) {
    m_preferences.SetDefaultApprovalLevel(1);
    struct Case {
        std::int16_t own;
        std::int16_t stored;
    };
    for (const Case c : {Case{0, 1}, Case{2, 2}}) {
        const CFileSpec spec = WriteRawFile("own" + std::to_string(c.own) + ".ruv", 1, c.own);
        {
            CRawImageFile raw(spec);
            ASSERT_EQ(raw.Open(false), 0);
            raw.SetCreationTime(CDateTime(2001, 2, 3, 4, 5, 6));
            m_flow.AddInitialSetting(&raw, 1);
            // The file is dated with its first setting.
            ASSERT_NE(raw.GetCurrentSetting(), nullptr);
            EXPECT_EQ(raw.GetCreationTime(), raw.GetCurrentSetting()->GetCreated());
            EXPECT_NE(raw.GetCreationTime(), CDateTime(2001, 2, 3, 4, 5, 6));
            raw.Close();
        }
        CRawImageFile back(spec);
        ASSERT_EQ(back.Open(true), 0);
        EXPECT_EQ(back.GetApprovalLevel(), c.stored) << "own level " << c.own;
        back.Close();
    }
}

TEST_F(CaptureFlowSettings, AShotIsRatedWithoutAnImageListThatHoldsIt) {
    // No browser is open: the flow has no image list, and the rating goes into the shot itself.
    m_preferences.SetDefaultApprovalLevel(3);
    const CFileSpec spec = WriteRawFile("alone.ruv", 1);
    {
        CRawImageFile raw(spec);
        ASSERT_EQ(raw.Open(false), 0);
        m_flow.AddInitialSetting(&raw, 1);
        raw.Close();
    }
    m_flow.SetCurrentFile(spec);
    // The image data has measured nothing: score 0, below 0.75.
    EXPECT_TRUE(m_flow.RateExposure());
    EXPECT_FALSE(m_flow.IsExposureRatingPending());
    CRawImageFile back(spec);
    ASSERT_EQ(back.Open(true), 0);
    EXPECT_EQ(back.GetApprovalLevel(), 1);
    back.Close();
}

TEST(CaptureFlowNumbers, RebuildFactorAndExposureScore) {
    const std::int32_t factor = CCaptureFlow::GetRebuildFactor(7000, 5000);
    EXPECT_EQ(factor, 9);
    EXPECT_EQ(7000 / factor, 777);
    EXPECT_EQ(5000 / factor, 555);
    EXPECT_EQ(CCaptureFlow::GetRebuildFactor(799, 600), 1);
    EXPECT_EQ(CCaptureFlow::GetRebuildFactor(800, 600), 2);
    // Without an exposure value the level's percentage (integer) times 0.9 counts.
    EXPECT_FLOAT_EQ(CCaptureFlow::ComputeExposureScore(0, 255), 0.9f);
    EXPECT_FLOAT_EQ(CCaptureFlow::ComputeExposureScore(0, 128), 0.45f);
    EXPECT_FLOAT_EQ(CCaptureFlow::ComputeExposureScore(1.0, 0), 20.8f);
    // A tiny value whose score stays at or below 0.9 falls back to the level.
    EXPECT_FLOAT_EQ(CCaptureFlow::ComputeExposureScore(1e-30, 255), 0.9f);
}

} // namespace capture_flow_settings_test
