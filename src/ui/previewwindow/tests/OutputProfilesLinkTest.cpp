// The preferences' default output profiles reach the colour manager: at the window's hardware
// set-up and when the output profiles page is confirmed (the link it calls), so that a setup
// whose RGB profile is the default entry embeds the chosen profile.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "color/ProfileFiles.h"
#include "core/StreamDirectMemory.h"
#include "ui/previewwindow/tests/PreviewWindowTestSupport.h"

namespace output_profiles_link_test {

namespace fs = std::filesystem;

// A profile of the user's colour folder, of the class and space its kind lists.
std::string SaveProfile(const std::string& fileName, bool gray) {
    const fs::path folder = fs::path(std::getenv("XDG_DATA_HOME")) / "icc";
    fs::create_directories(folder);
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE profile = gray ? cmsCreateGrayProfile(cmsD50_xyY(), gamma) : cmsCreate_sRGBProfile();
    cmsFreeToneCurve(gamma);
    cmsSetDeviceClass(profile, cmsSigDisplayClass);
    const fs::path path = folder / fileName;
    cmsSaveProfileToFile(profile, path.c_str());
    cmsCloseProfile(profile);
    return path.string();
}

class OutputProfilesLinkTest : public testing::Test {
protected:
    // The default profiles are the process's: a window set up by an earlier test of this
    // program has handed its preferences' defaults over already.
    void SetUp() override {
        SetSystemProfileFolders({"/nonexistent-folder"});
        RefreshProfileLists();
        for (int kind = 1; kind <= 3; ++kind)
            m_rig.m_colorManager.SetDefaultProfile(kind, "");
    }
    void TearDown() override {
        for (int kind = 1; kind <= 3; ++kind)
            m_rig.m_colorManager.SetDefaultProfile(kind, "");
        fs::remove_all(fs::path(std::getenv("XDG_DATA_HOME")) / "icc");
        SetSystemProfileFolders({});
        ClearProfileLists();
    }
    void SetPreference(int kind, const std::string& name) {
        CFileSpec spec;
        spec.SetName(name);
        m_rig.Preferences().SetDefaultOutProfile(kind, spec);
    }
    // The size of the profile the TIFF writer embeds for RGB output.
    int EmbeddedSize() {
        CColorManager& manager = m_rig.m_colorManager;
        manager.SetOutputProfilesOn(true);
        return manager.SelectInputProfileForMode(0);
    }
    CWindowRig m_rig;
};

TEST_F(OutputProfilesLinkTest, TheChosenDefaultsBecomeTheColourManagersAndAreEmbedded) {
    SaveProfile("Chosen RGB.icc", false);
    SaveProfile("Chosen grey.icc", true);
    SaveProfile("Input.icc", false);
    SetPreference(1, "Chosen RGB.icc");
    SetPreference(3, "Chosen grey.icc");
    CColorManager& manager = m_rig.m_colorManager;
    manager.SetInputProfile(CFileSpec("Input.icc"));
    manager.SetRGBProfile(CFileSpec(".dfR:"));
    ASSERT_TRUE(manager.GetDefaultProfileSpec(1).GetName().empty());

    // The hardware set-up of a new window hands the defaults over.
    std::unique_ptr<CPreviewWindow> window = m_rig.MakeWindow();
    window->m_askYesNo = [](const QString&) { return false; };
    window->m_showMessage = [](const QString&) {};
    {
        CDeviceSearchScope startUp;
        window->InitializeHardware();
    }
    EXPECT_EQ(manager.GetDefaultProfileSpec(1).GetName(), "Chosen RGB.icc");
    EXPECT_EQ(manager.GetDefaultProfileSpec(3).GetName(), "Chosen grey.icc");
    const std::uintmax_t chosenSize = fs::file_size(fs::path(std::getenv("XDG_DATA_HOME")) / "icc" / "Chosen RGB.icc");
    EXPECT_EQ(EmbeddedSize(), static_cast<int>(chosenSize));

    // A new choice confirmed on the output profiles page; one that is not installed (the
    // CMYK name here) stays empty rather than standing for a profile nobody can open.
    SaveProfile("Newer RGB.icm", false);
    SetPreference(1, "Newer RGB");
    SetPreference(2, "Not installed");
    static_cast<IPreviewWindowLink*>(window.get())->ReloadColorProfiles();
    EXPECT_EQ(manager.GetDefaultProfileSpec(2).GetName(), "");
    CStreamDirectMemory stream(nullptr, 8192);
    manager.SetOutputProfilesOn(true);
    const int size = manager.SelectInputProfileForModeFor(&stream, 0);
    ASSERT_GT(size, 128);
    const std::vector<std::uint8_t> file = [] {
        std::ifstream in(fs::path(std::getenv("XDG_DATA_HOME")) / "icc" / "Newer RGB.icm", std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    EXPECT_EQ(std::vector<std::uint8_t>(stream.GetData(), stream.GetData() + size), file);
}

} // namespace output_profiles_link_test
