// The output profiles page inside the real preferences sheet: the sheet fills the page's lists
// from the installed profiles, selects the stored defaults by their description, and stores
// the chosen profiles with the preview told only through the devices, and only of a change.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <filesystem>

#include <QTabWidget>

#include "color/ProfileFiles.h"
#include "core/AppState.h"
#include "settings/Preferences.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/DomainComboBoxes.h"
#include "ui/frame/PrefsWindow.h"
#include "ui/tools/OutputProfilesPage.h"

namespace output_profiles_sheet_test {

namespace fs = std::filesystem;

void SaveOutputProfile(cmsHPROFILE profile, const fs::path& path, const char* description) {
    cmsSetDeviceClass(profile, cmsSigDisplayClass);
    cmsSetProfileVersion(profile, 2.1);
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    ASSERT_TRUE(cmsSaveProfileToFile(profile, path.string().c_str()));
    cmsCloseProfile(profile);
}

class CDevices : public IPrefsDevices {
public:
    void ApplyDefaultOutputProfiles() override { ++reloads; }
    int reloads = 0;
};

// The sheet's modal run: shows the output profiles page, records its lists, picks an entry.
class CSheet : public CPrefsWindow {
public:
    using CPrefsWindow::CPrefsWindow;
    int RunSheet() override {
        show();
        IPrefsPage* page = GetOutputProfilesPage();
        GetTabs()->setCurrentWidget(page->GetWidget());
        for (int list = 0; list < 3; ++list) {
            CColorProfileComboBox* combo = page->GetOutputProfileList(list);
            texts[list].clear();
            for (int i = 0; i < combo->count(); ++i)
                texts[list].push_back(combo->itemText(i).toStdString());
            opened[list] = combo->currentIndex();
        }
        if (pick >= 0)
            page->GetOutputProfileList(0)->setCurrentIndex(pick);
        done(Accepted);
        return Accepted;
    }
    int pick = -1;
    int opened[3] = {-1, -1, -1};
    std::vector<std::string> texts[3];
};

class OutputProfilesSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() / "vantrel-output-profiles-sheet";
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        SetSystemProfileFolders({m_folder.string()});
        SaveOutputProfile(cmsCreate_sRGBProfile(), m_folder / "Small.icc", "Small RGB test");
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
        SaveOutputProfile(cmsCreateGrayProfile(cmsD50_xyY(), gamma), m_folder / "Gray22.icm", "Gray 2.2 test");
        cmsCIExyY white;
        cmsWhitePointFromTemp(&white, 6504);
        const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1152, 0.8264, 1.0}, {0.1566, 0.0177, 1.0}};
        cmsToneCurve* curves[3] = {gamma, gamma, gamma};
        SaveOutputProfile(cmsCreateRGBProfile(&white, &primaries, curves), m_folder / "Wide.icc", "Wide gamut test");
        cmsFreeToneCurve(gamma);
        m_previousFactory = GetPrefsPageFactory();
        InstallOutputProfilesPage();
        CPrefsWindow::SetRememberedPage(-1);
    }
    void TearDown() override {
        SetPrefsPageFactory(m_previousFactory);
        SetSystemProfileFolders({});
        fs::remove_all(m_folder);
        CPrefsWindow::SetRememberedPage(-1);
    }
    static int IndexOf(const std::vector<std::string>& texts, const std::string& text) {
        const auto at = std::find(texts.begin(), texts.end(), text);
        return at == texts.end() ? -1 : static_cast<int>(at - texts.begin());
    }
    void SetDefault(int kind, const char* name) {
        CFileSpec spec;
        spec.SetName(name);
        preferences.SetDefaultOutProfile(kind, spec);
    }

    fs::path m_folder;
    CPrefsPageFactory m_previousFactory;
    CPreferences preferences;
    CDevices devices;
};

TEST_F(OutputProfilesSheetTest, StoredDefaultsAreSelectedByDescriptionAndAChoiceIsStored) {
    // Names stored without an extension find their profile as ".icm", else ".icc"; a name
    // without a profile selects the first entry.
    SetDefault(1, "Wide");
    SetDefault(2, "Missing");
    SetDefault(3, "Gray22");
    int small = -1;
    {
        CSheet sheet(&preferences, nullptr, &devices);
        ASSERT_TRUE(sheet.RunModalAndApply());
        ASSERT_GE(IndexOf(sheet.texts[0], "Small RGB test"), 1);
        EXPECT_EQ(sheet.opened[0], IndexOf(sheet.texts[0], "Wide gamut test"));
        EXPECT_EQ(sheet.opened[1], 0);
        EXPECT_EQ(sheet.opened[2], IndexOf(sheet.texts[2], "Gray 2.2 test"));
        EXPECT_FALSE(sheet.IsChanged()) << "nothing chosen: nothing changed";
        EXPECT_EQ(devices.reloads, 0) << "nothing chosen: the preview keeps its profiles";
        // OK stores the profile names of the entries: the first entry (none) stores none.
        EXPECT_EQ(preferences.GetDefaultOutProfile(1).GetName(), "Wide.icc");
        EXPECT_EQ(preferences.GetDefaultOutProfile(2).GetName(), "");
        EXPECT_EQ(preferences.GetDefaultOutProfile(3).GetName(), "Gray22.icm");
        small = IndexOf(sheet.texts[0], "Small RGB test");
    }
    // A new choice: stored by its file name, and the sheet reports the change.
    CSheet sheet(&preferences, nullptr, &devices);
    sheet.pick = small;
    ASSERT_TRUE(sheet.RunModalAndApply());
    EXPECT_EQ(sheet.opened[0], IndexOf(sheet.texts[0], "Wide gamut test")) << "the stored full name is found too";
    EXPECT_TRUE(sheet.IsChanged());
    EXPECT_EQ(preferences.GetDefaultOutProfile(1).GetName(), "Small.icc");
    EXPECT_EQ(preferences.GetDefaultOutProfile(3).GetName(), "Gray22.icm");
    EXPECT_EQ(devices.reloads, 1);
}

// A fresh account's defaults are still placeholders: each list shows the profile its
// placeholder stands for, and OK keeps that profile instead of storing none.
TEST_F(OutputProfilesSheetTest, APlaceholderDefaultShowsItsProfileAndOkKeepsIt) {
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    SaveOutputProfile(cmsCreateGrayProfile(cmsD50_xyY(), gamma), m_folder / "Torvenmark Gray.icc", "Torvenmark Gray");
    cmsFreeToneCurve(gamma);
    CPreferencesPC fresh;
    fresh.SetDefaultOutProfileNames();
    ASSERT_EQ(fresh.GetDefaultOutProfile(3).GetName(), ".dfG:");
    CSheet sheet(&fresh, nullptr, &devices);
    ASSERT_TRUE(sheet.RunModalAndApply());
    EXPECT_EQ(sheet.opened[2], IndexOf(sheet.texts[2], "Torvenmark Gray"));
    EXPECT_GE(sheet.opened[2], 1);
    EXPECT_EQ(fresh.GetDefaultOutProfile(3).GetName(), "Torvenmark Gray.icc");
    // The RGB placeholder's profile is not installed here: none is shown and stored.
    EXPECT_EQ(sheet.opened[0], 0);
}

} // namespace output_profiles_sheet_test
