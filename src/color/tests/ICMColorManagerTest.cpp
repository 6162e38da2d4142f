#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <memory>

#include "ColorTestProfiles.h"
#include "color/ColorWorld.h"
#include "color/ICMColorManager.h"
#include "color/MonitorInfo.h"
#include "color/ProfileFiles.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/XRect.h"

using namespace colortest;

namespace {

// A monitor environment with a main window on monitor 0, whose profile is a file of the
// colour folder.
class CTestMonitors : public CMonitorEnvironment {
public:
    bool HasMainWindow() override { return true; }
    int GetMainWindowMonitor() override { return 0; }
    std::string GetMonitorProfilePath(int) override { return profile; }
    std::vector<CMonitorInfo> EnumerateMonitors() override { return monitors; }
    std::string profile;
    std::vector<CMonitorInfo> monitors;
};

// Counts the builds and can stand in for the colour engine's translation.
class CCountingManager : public CICMColorManager {
public:
    std::int16_t BuildTransform(int target, int space) override {
        ++builds;
        return CICMColorManager::BuildTransform(target, space);
    }
    bool TranslateColors(TransformHandle transform, const std::uint16_t* input, int count, int inputType,
                         std::uint16_t* output, int outputType) override {
        if (!fakeTranslation)
            return CICMColorManager::TranslateColors(transform, input, count, inputType, output, outputType);
        seen.assign(input, input + count * 3);
        for (int i = 0; i < count * 3; ++i)
            output[i] = 65535;
        return true;
    }
    int builds = 0;
    bool fakeTranslation = false;
    std::vector<std::uint16_t> seen;
};

class ICMColorManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearColorFolder();
        SetSystemProfileFolders({"/nonexistent-folder"});
        SaveSRGB("Studio Input.icc", cmsSigInputClass, "Studio Input");
        SaveProfile(CreateWideGamut(), "Wide.icc", cmsSigDisplayClass, "Wide Gamut");
        SaveSRGB("Screen.icc", cmsSigDisplayClass, "Screen");
        SaveSRGB("Screen Two.icc", cmsSigDisplayClass, "Screen Two");
        SaveGray("Grey Out.icc", "Grey Out");
        monitors = std::make_shared<CTestMonitors>();
        monitors->profile = ColorFolder() + "/Screen.icc";
        SetMonitorEnvironment(monitors);
    }
    void TearDown() override {
        SetMonitorEnvironment(nullptr);
        ClearColorFolder();
    }
    std::shared_ptr<CTestMonitors> monitors;
};

TEST_F(ICMColorManagerTest, TargetsAndOutputSwitch) {
    CCountingManager manager;
    manager.SetInputProfile(CFileSpec("Studio Input"));
    manager.SetRGBProfile(CFileSpec("Wide"));
    for (int space : {0, 1, 2, 3})
        EXPECT_FALSE(manager.CanConvert(1, space));
    EXPECT_FALSE(manager.CanConvert(2, 2));  // output profiles off
    const int before = manager.builds;
    EXPECT_TRUE(manager.CanConvert(0, 2));   // the monitor transform still builds
    EXPECT_EQ(manager.builds, before + 1);
    manager.SetOutputProfilesOn(true);
    EXPECT_TRUE(manager.CanConvert(2, 2));
    EXPECT_TRUE(manager.CanConvert(3, 2));
    // Only sRGB (0) and Adobe RGB (1) are standard profiles of the colour system.
    EXPECT_FALSE(manager.GetStandardProfile(0).GetName().empty());
    EXPECT_FALSE(manager.GetStandardProfile(1).GetName().empty());
    for (int which : {-1, 2, 3})
        EXPECT_TRUE(manager.GetStandardProfile(which).GetName().empty()) << which;
}

TEST_F(ICMColorManagerTest, FailedTransformIsNotRetriedUntilItsProfileChanges) {
    CCountingManager manager;
    manager.SetOutputProfilesOn(true);
    manager.SetInputProfile(CFileSpec("Studio Input"));
    manager.SetCMYKProfile(CFileSpec("No Such CMYK"));
    EXPECT_FALSE(manager.CanConvert(2, 1));
    const int builds = manager.builds;
    EXPECT_FALSE(manager.CanConvert(2, 1));
    EXPECT_EQ(manager.builds, builds);
    // A CMYK profile the engine can make.
    cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
    cmsCloseProfile(lab);
    SaveProfile(cmsCreateInkLimitingDeviceLink(cmsSigCmykData, 300), "Ink.icc", cmsSigOutputClass, "Ink");
    // A device link is no output profile: building fails again, once.
    EXPECT_TRUE(manager.SetCMYKProfile(CFileSpec("Ink")));
    EXPECT_FALSE(manager.CanConvert(2, 1));
    EXPECT_EQ(manager.builds, builds + 1);
}

TEST_F(ICMColorManagerTest, SettersDropTheirDependentTransforms) {
    CICMColorManager manager;
    manager.SetOutputProfilesOn(true);
    manager.SetInputProfile(CFileSpec("Studio Input"));
    manager.SetRGBProfile(CFileSpec("Wide"));
    manager.SetMonitorProfile(CFileSpec("Screen"));
    ASSERT_TRUE(manager.CanConvert(2, 2));
    ASSERT_TRUE(manager.CanConvert(3, 2));
    ASSERT_TRUE(manager.CanConvert(0, 2));
    manager.ClearIcmChanged();
    EXPECT_FALSE(manager.SetRGBProfile(CFileSpec("Wide")));
    EXPECT_NE(*manager.TransformSlot(2, 2), nullptr);
    EXPECT_FALSE(manager.GetIcmChanged());

    EXPECT_TRUE(manager.SetMonitorProfile(CFileSpec("Screen Two")));
    EXPECT_NE(*manager.TransformSlot(2, 2), nullptr);
    EXPECT_EQ(*manager.TransformSlot(3, 2), nullptr);
    EXPECT_EQ(*manager.TransformSlot(0, 2), nullptr);
    EXPECT_TRUE(manager.GetIcmChanged());

    ASSERT_TRUE(manager.CanConvert(3, 2));
    EXPECT_TRUE(manager.SetRGBProfile(CFileSpec("Screen")));
    EXPECT_EQ(*manager.TransformSlot(2, 2), nullptr);
    EXPECT_EQ(*manager.TransformSlot(3, 2), nullptr);
    EXPECT_EQ(manager.TransformSlot(1, 2), nullptr);
}

TEST_F(ICMColorManagerTest, LineSamplesAreScaledToSixteenBitsAndBack) {
    CCountingManager manager;
    manager.SetOutputProfilesOn(true);
    manager.SetInputProfile(CFileSpec("Studio Input"));
    manager.SetRGBProfile(CFileSpec("Wide"));
    manager.fakeTranslation = true;
    std::uint16_t pixels[6] = {16383, 0, 1, 8192, 100, 16382};
    manager.ConvertLine(2, pixels, 2, 2);
    EXPECT_EQ(manager.seen, (std::vector<std::uint16_t>{65532, 0, 4, 32768, 400, 65528}));
    for (std::uint16_t value : pixels)
        EXPECT_EQ(value, 16383);
}

TEST_F(ICMColorManagerTest, ATranslationTheTransformCannotDoLeavesTheOutputAlone) {
    CICMColorManager manager;
    manager.SetInputProfile(CFileSpec("Studio Input"));
    // The monitor colour transform is RGB to RGB; CMYK output cannot come from it.
    ASSERT_TRUE(manager.CanConvert(0, 1));
    const std::uint16_t source[3] = {100, 200, 300};
    std::uint8_t cmyk[4] = {1, 2, 3, 4};
    manager.RGB16ToCMYK8(0, source, cmyk, 1);
    EXPECT_EQ(cmyk[0], 1);
    EXPECT_EQ(cmyk[3], 4);
}

TEST_F(ICMColorManagerTest, ConversionToAWideGamutAgreesWithTheEngine) {
    CICMColorManager manager;
    manager.SetOutputProfilesOn(true);
    manager.SetInputProfile(CFileSpec("Studio Input"));
    manager.SetRGBProfile(CFileSpec("Wide"));
    const std::vector<std::array<std::uint16_t, 3>> colours = {
        {16383, 16383, 16383}, {0, 0, 0}, {16383, 0, 0}, {0, 16383, 0}, {0, 0, 16383},
        {8192, 8192, 8192}, {12000, 4000, 2000}, {1000, 9000, 15000}, {300, 300, 16000}};
    std::vector<std::uint16_t> line;
    for (const auto& c : colours)
        line.insert(line.end(), c.begin(), c.end());
    manager.ConvertLine(2, line.data(), static_cast<int>(colours.size()), 2);

    // The same conversion straight through the engine in floating point (the built-in sRGB
    // and the wide-gamut profile, perceptual).
    cmsHPROFILE source = cmsCreate_sRGBProfile();
    cmsHPROFILE destination = CreateWideGamut();
    cmsHTRANSFORM reference =
        cmsCreateTransform(source, TYPE_RGB_DBL, destination, TYPE_RGB_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(reference, nullptr);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        double in[3];
        double out[3];
        for (int c = 0; c < 3; ++c)
            in[c] = colours[i][static_cast<std::size_t>(c)] * 4.0 / 65535.0;
        cmsDoTransform(reference, in, out, 1);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(line[i * 3 + static_cast<std::size_t>(c)], std::clamp(out[c], 0.0, 1.0) * 65535.0 / 4.0, 3.0)
                << "colour " << i << " channel " << c;
    }
    // Pure sRGB red is well inside the wide gamut: red stays high, green and blue are low.
    EXPECT_GT(line[6], 11000);
    EXPECT_LT(line[7], 6000);
    cmsDeleteTransform(reference);
    cmsCloseProfile(source);
    cmsCloseProfile(destination);
}

TEST_F(ICMColorManagerTest, SetupSectionIsApartFromTheLockAndYieldsToAWaiter) {
    using namespace std::chrono_literals;
    CICMColorManager manager;
    {
        // A thread inside a translation does not keep another from taking the lock.
        CICMColorManager::CSetupCriticalSection section(&manager);
        EXPECT_TRUE(section.IsEntered());
        auto locker = std::async(std::launch::async, [&manager] {
            manager.Lock();
            manager.Unlock();
        });
        EXPECT_EQ(locker.wait_for(10s), std::future_status::ready);
        section.Leave();
        EXPECT_FALSE(section.IsEntered());
        locker.wait();
    }
    // While another thread waits inside Lock, the section is not entered.
    manager.Lock();
    auto waiter = std::async(std::launch::async, [&manager] {
        manager.Lock();
        manager.Unlock();
    });
    bool skipped = false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!skipped && std::chrono::steady_clock::now() < deadline) {
        skipped = !CICMColorManager::CSetupCriticalSection(&manager).IsEntered();
        if (!skipped)
            std::this_thread::yield();
    }
    EXPECT_TRUE(skipped);
    manager.Unlock();
    waiter.wait();
    EXPECT_TRUE(CICMColorManager::CSetupCriticalSection(&manager).IsEntered());
    EXPECT_FALSE(manager.IsLocked());
}

TEST_F(ICMColorManagerTest, ColourWorldsConvertThroughCachedTransforms) {
    CICMColorManager manager;
    const CColorWorld world(CFileSpec("Studio Input"), CFileSpec("Wide"));
    std::uint16_t pixels[3] = {65535, 0, 0};
    manager.ConvertRGB16(world, pixels, 1);
    EXPECT_LT(pixels[0], 65535);
    EXPECT_GT(pixels[0], 40000);
    EXPECT_EQ(manager.GetTransformCache().size(), 1u);
    std::uint8_t bytes[3] = {255, 255, 255};
    manager.RGB8ToRGB8(world, bytes, 1);
    EXPECT_GE(bytes[0], 254);
    EXPECT_EQ(manager.GetTransformCache().size(), 1u);
    const CColorWorld broken(CFileSpec("Studio Input"), CFileSpec("Missing"));
    std::uint8_t kept[3] = {1, 2, 3};
    manager.RGB8ToRGB8(broken, kept, 1);
    EXPECT_EQ(kept[2], 3);
    EXPECT_EQ(manager.GetTransformCache().size(), 1u);
}

TEST_F(ICMColorManagerTest, GreyProfilesCarryTheirFieldsAndAFittedGamma) {
    struct Case {
        float gamma;
        std::uint16_t fixed;
    };
    for (const Case& c : {Case{1.2f, 307}, Case{2.2f, 563}, Case{1.0f, 256}}) {
        const auto bytes = CICMColorManager::MakeGrayProfileBytes(true, "Name", c.gamma);
        const std::size_t trc = Get32(bytes, 132 + 2 * 12 + 4);
        EXPECT_EQ(Get32(bytes, 132 + 2 * 12), 0x6B545243u);
        EXPECT_EQ((bytes[trc + 12] << 8) | bytes[trc + 13], c.fixed);
    }
    // The tone curve of an open profile takes one gamma in steps of 1/256.
    EXPECT_FALSE(CICMColorManager::SetGrayProfileGamma(nullptr, 2.2f));
    const auto plain = CICMColorManager::MakeGrayProfileBytes(true, "Name", 2.2f);
    cmsHPROFILE open = cmsOpenProfileFromMem(plain.data(), static_cast<cmsUInt32Number>(plain.size()));
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(CICMColorManager::SetGrayProfileGamma(open, 1.2f));
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(open, cmsSigGrayTRCTag));
    ASSERT_NE(curve, nullptr);
    EXPECT_NEAR(cmsEstimateGamma(curve, 0.001), 307.0 / 256.0, 0.001);
    cmsCloseProfile(open);

    CICMColorManager unnamed;
    std::filesystem::remove(CICMColorManager::GetGrayProfilePath(true));
    EXPECT_EQ(unnamed.BuildGrayProfiles(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(CICMColorManager::GetGrayProfilePath(true)));

    CICMColorManager manager;
    manager.SetInputProfile(CFileSpec("Studio Input"));
    void* grey = manager.BuildGrayProfiles();
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(manager.BuildGrayProfiles(), grey);
    EXPECT_EQ(manager.GetGrayGammasTried(), 37);
    // sRGB's tone curve is close to gamma 2.2.
    EXPECT_GT(manager.GetGrayGamma(), 1.9f);
    EXPECT_LT(manager.GetGrayGamma(), 2.5f);

    const auto input = ReadFile(CICMColorManager::GetGrayProfilePath(true));
    const auto output = ReadFile(CICMColorManager::GetGrayProfilePath(false));
    ASSERT_GT(input.size(), 300u);
    ASSERT_EQ(input.size(), Get32(input, 0));
    EXPECT_EQ(Get32(input, 4), 0x4D534654u);
    EXPECT_EQ(Get32(input, 40), 0x4D534654u);
    EXPECT_EQ(Get32(input, 80), 0x63515652u);
    EXPECT_EQ(Get32(input, 12), 0x73636E72u);
    EXPECT_EQ(Get32(output, 12), 0x70727472u);
    EXPECT_EQ(Get32(input, 68), 0xF6D5u);
    EXPECT_EQ(Get32(input, 72), 0x10000u);
    EXPECT_EQ(Get32(input, 76), 0xD32Du);
    const std::size_t desc = Get32(input, 132 + 4);
    EXPECT_EQ(Get32(input, 132 + 8), 105u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&input[desc + 12])), "Studio Input Gray");
    const std::size_t wtpt = Get32(input, 132 + 12 + 4);
    EXPECT_EQ(Get32(input, wtpt + 8), 0xF353u);
    EXPECT_EQ(Get32(input, wtpt + 16), 0x116CFu);
    const std::size_t trcOut = Get32(output, 132 + 24 + 4);
    EXPECT_EQ((output[trcOut + 12] << 8) | output[trcOut + 13], 256);
    const std::size_t trcIn = Get32(input, 132 + 24 + 4);
    EXPECT_EQ((input[trcIn + 12] << 8) | input[trcIn + 13],
              static_cast<int>(manager.GetGrayGamma() * 256.0f));

    // The engine reads the file back as a grey profile.
    cmsHPROFILE reread = cmsOpenProfileFromFile(CICMColorManager::GetGrayProfilePath(true).c_str(), "r");
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(cmsGetColorSpace(reread), cmsSigGrayData);
    cmsCloseProfile(reread);

    // A long input name: the description is cut to 92 characters.
    const auto longDesc = CICMColorManager::MakeGrayProfileBytes(true, std::string(90, 'x') + " Gray", 2.2f);
    const std::size_t at = Get32(longDesc, 132 + 4);
    EXPECT_EQ(Get32(longDesc, at + 8), 93u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&longDesc[at + 12])).size(), 92u);

    // Grey output converts through the grey profiles.
    manager.SetOutputProfilesOn(true);
    manager.SetGrayProfile(CFileSpec("Grey Out"));
    EXPECT_TRUE(manager.CanConvert(2, 3));
    std::uint16_t values[2] = {0, 16383};
    manager.ConvertGrayLine(values, 2);
    EXPECT_LT(values[0], 200);
    EXPECT_GT(values[1], 16000);

    // A colour world from the grey input placeholder is built on the manager's own grey input
    // profile, which stays open: later grey transforms are still made from it.
    const CColorWorld greyWorld(CFileSpec(".dGrayInput:"), CFileSpec("Grey Out"));
    EXPECT_NE(manager.GetCachedTransform(greyWorld), nullptr);
    EXPECT_EQ(manager.GetTransformCache().size(), 1u);
    EXPECT_EQ(manager.BuildGrayProfiles(), grey);
    manager.DropTransform(2, 3);
    EXPECT_TRUE(manager.CanConvert(2, 3));

    // The exit removes both files; the manager keeps converting from the profiles it holds.
    CICMColorManager::RemoveGrayProfileFiles();
    EXPECT_FALSE(std::filesystem::exists(CICMColorManager::GetGrayProfilePath(true)));
    EXPECT_FALSE(std::filesystem::exists(CICMColorManager::GetGrayProfilePath(false)));
    values[0] = 0;
    values[1] = 16383;
    manager.ConvertGrayLine(values, 2);
    EXPECT_GT(values[1], 16000);
}

TEST_F(ICMColorManagerTest, MonitorFollowsThePreviewWindow) {
    monitors->monitors = {CMonitorInfo(CXRect(0, 0, 100, 100), ColorFolder() + "/Screen.icc"),
                          CMonitorInfo(CXRect(100, 0, 200, 100), ColorFolder() + "/Screen Two.icc"),
                          CMonitorInfo(CXRect(200, 0, 300, 100), "")};
    RefreshMonitorList();
    CICMColorManager manager;
    manager.SetInputProfile(CFileSpec("Studio Input"));
    EXPECT_FALSE(manager.UpdateMonitor(CXRect(400, 0, 402, 2)));  // on no monitor
    EXPECT_FALSE(manager.UpdateMonitor(CXRect(250, 50, 252, 52)));  // a monitor without profile
    EXPECT_TRUE(manager.UpdateMonitor(CXRect(149, 49, 151, 51)));
    EXPECT_EQ(manager.GetMonitorProfile().GetName(), "Screen Two.icc");
    EXPECT_FALSE(manager.UpdateMonitor(CXRect(149, 49, 151, 51)));
    // The same path in other letter case is the profile already held.
    std::string upper = ColorFolder() + "/SCREEN TWO.ICC";
    monitors->monitors[1] = CMonitorInfo(CXRect(100, 0, 200, 100), upper);
    RefreshMonitorList();
    EXPECT_FALSE(manager.UpdateMonitor(CXRect(149, 49, 151, 51)));
    EXPECT_EQ(manager.GetMonitorProfile().GetName(), "Screen Two.icc");
    EXPECT_EQ(manager.RebuildDisplayTransforms(), 0);
    EXPECT_FALSE(manager.HasMonitorChanged());
    // Once the application shuts down there is no main window monitor: the remembered one
    // counts as changed, and a fresh manager that remembers none sees no change.
    SetAppShuttingDown(true);
    EXPECT_TRUE(manager.HasMonitorChanged());
    EXPECT_FALSE(CICMColorManager().HasMonitorChanged());
    SetAppShuttingDown(false);
    monitors->profile.clear();
    SetMonitorEnvironment(std::make_shared<CMonitorEnvironment>());
    EXPECT_TRUE(manager.HasMonitorChanged());
    // A screen that publishes no profile shows the standard colours: sRGB stands in.
    void* screen = manager.OpenMonitorProfile();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(cmsGetColorSpace(screen), cmsSigRgbData);
    cmsCloseProfile(screen);
    EXPECT_EQ(manager.RebuildDisplayTransforms(), 0);
}

}  // namespace
