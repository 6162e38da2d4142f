// The program folder check, the preload of listed libraries, the scratchpad folder an
// installer proposed, and the small helpers of the application object.
#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <map>
#include <memory>

#include "AppTestSupport.h"
#include "PeripheryTestSupport.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "pipeline/ImageDataPC.h"
#include "platform/StringConversions.h"
#include "scanner/ScannerSCSI.h"
#include "settings/ImageDescription.h"
#include "settings/PreferencesPC.h"
#include "testing/run/TestPaths.h"
#include "ui/app/App.h"
#include "ui/app/AppServices.h"
#include "ui/app/EntryPoints.h"
#include "ui/frame/WindowServices.h"
#include "ui/frame/tests/FrameTestSupport.h"

using vantrel::testing::TestPath;

// Everything of this file in a namespace of its own: the test files compile together.
namespace start_up_services_test {

CFileSpec FolderSpec(const std::string& folder) {
    CFileSpec spec;
    spec.SetPath(folder);
    return spec;
}

// Sets a process-wide folder for the test and puts the previous one back.
class CAppFolderScope {
public:
    explicit CAppFolderScope(const std::string& folder) : m_saved(GetAppFolderSpec()) {
        SetAppFolderSpec(FolderSpec(folder));
    }
    ~CAppFolderScope() { SetAppFolderSpec(m_saved); }

private:
    CFileSpec m_saved;
};

class CPrefsFolderScope {
public:
    explicit CPrefsFolderScope(const std::string& folder) : m_saved(GetPrefsFolderSpec()) {
        SetPrefsFolderSpec(FolderSpec(folder));
    }
    ~CPrefsFolderScope() { SetPrefsFolderSpec(m_saved); }

private:
    CFileSpec m_saved;
};

TEST(ProgramFolderCheck, MissingFoldersAreListedInOrderInOneWarning) {
    CPeripheryFolder folder;
    const std::string program = folder.MakeFolder("program") + "/";
    for (const std::string& name : GetCheckedProgramFolders())
        folder.MakeFolder("program/" + name);
    CAppFolderScope scope(program);
    GetHeadlessMessageBoxPresenter().TakeShown();

    CheckProgramFolders();
    EXPECT_TRUE(GetHeadlessMessageBoxPresenter().TakeShown().empty());

    std::filesystem::remove(program + "Language");
    std::filesystem::remove(program + "Misc");
    CheckProgramFolders();
    const auto shown = GetHeadlessMessageBoxPresenter().TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].m_type, 48u);
    const std::string text = WideToUtf8String(shown[0].m_text);
    EXPECT_NE(text.find("This could prevent the application to work properly:\n\n" + program + "Misc\n" + program +
                        "Language\n"),
              std::string::npos)
        << text;
}

TEST(ProgramFolderCheck, NoProgramFolderNoCheck) {
    CAppFolderScope scope("");
    GetHeadlessMessageBoxPresenter().TakeShown();
    CheckProgramFolders();
    EXPECT_TRUE(GetHeadlessMessageBoxPresenter().TakeShown().empty());
}

TEST(LibraryPreload, OnlyEnabledExistingOrdinaryLibrariesAreOpened) {
    CPeripheryFolder folder;
    SelectShellHandlerNamesFor(false);
    const std::string probe = TestPath("VANTREL_PRELOAD_PROBE");
    auto copy = [&](const std::string& name) {
        const std::string path = folder.Path(name);
        std::filesystem::copy_file(probe, path);
        return path;
    };
    const std::string off = copy("off.so");
    const std::string language = copy("vantrellang.so");
    const std::string handler = copy("vantrelshthumbhandler.dll");
    const std::string ini = folder.MakeFile("UserLinks.ini", "[PreloadDLLS]\r\n" + off + "=0\r\n" + language +
                                                                 "=1\r\n" + handler + "=1\r\n/gone/lib.so=1\r\n" +
                                                                 probe + "=1\r\n");
    EXPECT_EQ(PreloadListedLibraries(ini), (std::vector<std::string>{probe}));
    EXPECT_NE(::dlopen(probe.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    for (const std::string& path : {off, language, handler})
        EXPECT_EQ(::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << path;
    EXPECT_TRUE(PreloadListedLibraries(folder.Path("missing.ini")).empty());
}

TEST(LibraryPreload, TheReleaseForgetsTheHostReservation) {
    int block = 0;
    EntrySetVMBaseAddress(&block);
    ReleaseHostReservation();
    EXPECT_EQ(GetHostReservationBase(), nullptr);
    ReleaseHostReservation();
    EXPECT_EQ(GetHostReservationBase(), nullptr);
}

class ScratchpadTest : public testing::Test {
protected:
    void SetUp() override {
        m_prefsFolder = m_folder.MakeFolder("prefs") + "/";
        m_prefsScope = std::make_unique<CPrefsFolderScope>(m_prefsFolder);
        m_preferences = std::make_unique<CPreferencesPC>();
        m_ini = m_prefsFolder + "UserLinks.ini";
    }
    bool Install(bool fresh) { return InstallScratchpadFolderFrom(m_preferences.get(), m_ini, fresh); }
    std::string IconFolder() const { return m_preferences->GetIconFolder().GetFullPath(); }

    CPeripheryFolder m_folder;
    std::string m_prefsFolder;
    std::unique_ptr<CPrefsFolderScope> m_prefsScope;
    std::string m_ini;
    std::unique_ptr<CPreferencesPC> m_preferences;
};

TEST_F(ScratchpadTest, AProposedFolderIsCreatedStoredAndTakenOnce) {
    const std::string pad = m_folder.Path("pad");
    std::ofstream(m_ini) << "[ScratchpadInstall]\r\nInited=0\r\nPath=" << pad << "\r\n";
    EXPECT_TRUE(Install(false));
    EXPECT_TRUE(std::filesystem::is_directory(pad));
    EXPECT_EQ(IconFolder(), pad + "/");
    EXPECT_NE(ReadWholeFile(m_ini).find("Inited=1"), std::string::npos);

    m_preferences->SetIconFolder(FolderSpec(m_folder.MakeFolder("other") + "/"));
    EXPECT_FALSE(Install(false));
    EXPECT_EQ(IconFolder(), m_folder.Path("other") + "/");
}

TEST_F(ScratchpadTest, OldPreferencesWithoutTheMarkerChangeNothing) {
    const std::string before = "[ScratchpadInstall]\r\nPath=" + m_folder.Path("pad") + "\r\n";
    std::ofstream(m_ini) << before;
    const std::string icon = IconFolder();
    EXPECT_FALSE(Install(false));
    EXPECT_EQ(ReadWholeFile(m_ini), before);
    EXPECT_EQ(IconFolder(), icon);
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path("pad")));
}

TEST_F(ScratchpadTest, FreshPreferencesTakeThePathWithoutRewritingTheMarker) {
    const std::string pad = m_folder.Path("pad");
    const std::string before = "[ScratchpadInstall]\r\nInited=1\r\nPath=" + pad + "\r\n";
    std::ofstream(m_ini) << before;
    EXPECT_TRUE(Install(true));
    EXPECT_EQ(IconFolder(), pad + "/");
    EXPECT_EQ(ReadWholeFile(m_ini), before);
}

TEST_F(ScratchpadTest, AFolderThatCannotBeMadeLeavesThePreferences) {
    const std::string icon = IconFolder();
    std::ofstream(m_ini) << "[ScratchpadInstall]\r\nInited=0\r\nPath=" << m_folder.Path("no/such/pad") << "\r\n";
    EXPECT_FALSE(Install(false));
    EXPECT_EQ(IconFolder(), icon);
    EXPECT_NE(ReadWholeFile(m_ini).find("Inited=1"), std::string::npos);
    EXPECT_FALSE(InstallScratchpadFolderFrom(m_preferences.get(), m_folder.Path("none.ini"), true));
}

TEST(ImageArea, MinusOneSelectsTheWholeImageAndReportsAChangeOnce) {
    CImageDescription description;
    description.m_cropLeft = 5;
    description.m_cropTop = 6;
    description.m_cropRight = 50;
    description.m_cropBottom = 60;
    EXPECT_TRUE(SetImageAreaOf(&description, 400, 300, -1, -1, -1, -1));
    EXPECT_EQ(description.m_cropLeft, 0.0f);
    EXPECT_EQ(description.m_cropTop, 0.0f);
    EXPECT_EQ(description.m_cropRight, 400.0f);
    EXPECT_EQ(description.m_cropBottom, 300.0f);
    EXPECT_FALSE(SetImageAreaOf(&description, 400, 300, -1, -1, -1, -1));
    // A value that differs only by rounding (less than 1.1920929e-7) is no change; a larger
    // difference is.
    description.m_cropLeft = 0.1f;
    EXPECT_FALSE(SetImageAreaOf(&description, 400, 300, std::nextafter(0.1f, 1.0f), 0, 400, 300));
    EXPECT_TRUE(SetImageAreaOf(&description, 400, 300, 0.1f + 2.5e-7f, 0, 400, 300));
    EXPECT_FALSE(SetImageAreaOf(nullptr, 400, 300, -1, -1, -1, -1));
    EXPECT_FALSE(SetImageArea(&description, nullptr, -1, -1, -1, -1));
}

// The set-up hands the image data's film scanner its preferences: the start value of a scanner
// not yet initialised, the autofocus, page and preview options, the lamp times, the colour
// manager and the three position tables as the focus table's entries. A rebuild of the user
// interface makes a new scanner that takes the settings as they are then.
TEST(ScannerPreferences, TheImageDataScannerTakesTheScannerSettingsOfThePreferences) {
    CApp app;
    ASSERT_TRUE(app.InitPreferencesAndProcessing());
    CPreferencesPC* preferences = GetAppPreferences();
    ASSERT_NE(preferences, nullptr);
    preferences->SetScannerValue(-7);
    preferences->SetAutoFocus(false);
    preferences->SetScannerPageFlag(true);
    preferences->SetLightOff(12);
    preferences->SetPowerOff(5);
    preferences->SetPreviewBatch(true);
    for (int i = 0; i < 20; ++i) {
        preferences->SetDrumPos(i, 1000 + i);
        preferences->SetOpticPos(i, 2000 + i);
        preferences->SetCCDPos(i, 3000 + i);
    }
    app.SetRestartInProgress(true);
    ASSERT_TRUE(app.InitPreferencesAndProcessing());
    app.SetRestartInProgress(false);
    auto* scanner = dynamic_cast<CScannerSCSI*>(app.GetImageData()->GetDeviceScanner());
    ASSERT_NE(scanner, nullptr);
    EXPECT_EQ(scanner->GetStartValue(), -7);
    EXPECT_FALSE(scanner->GetAutofocus());
    EXPECT_TRUE(scanner->GetOptionFlag());
    EXPECT_TRUE(scanner->GetPreviewOption());
    std::uint16_t lightOff = 0, powerOff = 0;
    scanner->ReadIdleTimers(lightOff, powerOff);
    EXPECT_EQ(lightOff, 12);
    EXPECT_EQ(powerOff, 5);
    EXPECT_EQ(scanner->GetColorManager(), app.GetImageData()->GetColorManager());
    EXPECT_NE(scanner->GetColorManager(), nullptr);
    const auto& table = scanner->GetStoredTriples();
    for (int i : {0, 7, 19}) {
        const auto& entry = table[static_cast<std::size_t>(i)];
        EXPECT_EQ(entry[0], 3000 + i) << i;
        EXPECT_EQ(entry[1], 2000 + i) << i;
        EXPECT_EQ(entry[2], 1000 + i) << i;
    }
}

TEST(ImageArea, ApplyingAChangedAreaMovesTheCropFrameWithoutANewRendering) {
    struct CCropView : CFakePreviewViewOf<CFakePreviewWindow> {
        void RequestUpdate(int, int) override { ++renders; }
        void UpdateCropTracker() override { ++trackerUpdates; }
        int renders = 0;
        int trackerUpdates = 0;
    };
    CApp app;
    ASSERT_TRUE(app.InitPreferencesAndProcessing());
    ASSERT_NE(app.GetImageData(), nullptr);
    CImageDescription* description = app.GetImageData()->GetDescription();
    ASSERT_NE(description, nullptr);
    CCropView view;
    app.SetPreviewView(&view);
    description->m_cropLeft = -5; // taken as the image's left edge: a change
    EXPECT_TRUE(app.ApplyImageArea());
    EXPECT_EQ(description->m_cropLeft, 0.0f);
    EXPECT_EQ(view.trackerUpdates, 1);
    EXPECT_EQ(view.renders, 0);
    EXPECT_FALSE(app.ApplyImageArea()); // unchanged: the frame stays
    EXPECT_EQ(view.trackerUpdates, 1);
    app.SetPreviewView(nullptr);
}

TEST(RenameWatchedFolder, NeverReplacesAnExistingFolder) {
    CPeripheryFolder folder;
    const std::string from = folder.MakeFolder("from");
    folder.MakeFile("from/a.tif", "a");
    const std::string to = folder.MakeFolder("to");
    folder.MakeFile("to/b.tif", "b");
    const struct {
        std::string from, to;
    } refused[] = {{from, to}, {from, from}, {from, ""}, {"", to}, {folder.Path("none"), folder.Path("new")}};
    for (const auto& c : refused)
        EXPECT_FALSE(RenameWatchedFolder(Utf8StringToWide(c.from), Utf8StringToWide(c.to))) << c.from << " " << c.to;
    EXPECT_EQ(ReadWholeFile(from + "/a.tif"), "a");
    EXPECT_EQ(ReadWholeFile(to + "/b.tif"), "b");

    EXPECT_TRUE(RenameWatchedFolder(Utf8StringToWide(from), Utf8StringToWide(folder.Path("renamed"))));
    EXPECT_EQ(ReadWholeFile(folder.Path("renamed/a.tif")), "a");
    EXPECT_FALSE(std::filesystem::exists(from));
}

TEST(NewestCameraFolder, TheFolderOfTheNewestCameraImageBelowADcimFolder) {
    CPeripheryFolder folder;
    const std::string old = folder.MakeFile("card/DCIM/100/old.dng");
    const std::string newer = folder.MakeFile("card/DCIM/101/new.RUVR");
    folder.MakeFile("card/other/newest.dng");
    folder.MakeFile("card/DCIM/102/newest.jpg");
    // The search goes three folder levels below the card's root, no further.
    const std::string third = folder.MakeFile("card/DCIM/103/x/third.dng");
    folder.MakeFile("card/DCIM/104/x/y/too_deep.dng");
    const auto now = std::filesystem::file_time_type::clock::now();
    std::filesystem::last_write_time(old, now - std::chrono::hours(3));
    std::filesystem::last_write_time(newer, now - std::chrono::hours(1));
    std::filesystem::last_write_time(third, now - std::chrono::hours(2));
    const std::map<std::string, int> extensions = {{"dng", 0}, {"ruvr", 0}, {"ruv", 0}};
    EXPECT_EQ(FindNewestCameraFolder(Utf8StringToWide(folder.Path("card")), extensions),
              Utf8StringToWide(folder.Path("card/DCIM/101/")));
    EXPECT_EQ(FindNewestCameraFolder(Utf8StringToWide(folder.Path("card/other")), extensions), u"");
    std::filesystem::last_write_time(third, now - std::chrono::minutes(30));
    EXPECT_EQ(FindNewestCameraFolder(Utf8StringToWide(folder.Path("card")), extensions),
              Utf8StringToWide(folder.Path("card/DCIM/103/x/")));
}

TEST(MiscIni, FoundOnlyWhenItExists) {
    CPeripheryFolder folder;
    const std::string program = folder.MakeFolder("program") + "/";
    CAppFolderScope scope(program);
    const bool ownFactory = !gStreamFactory;
    if (ownFactory)
        SetStreamFactory(new CStreamFactoryPC);
    CApp app;
    std::u16string path = u"x";
    EXPECT_FALSE(app.GetMiscIniPath(path));
    EXPECT_TRUE(path.empty());
    folder.MakeFile("program/Misc/Misc.ini", "[Misc]\r\n");
    EXPECT_TRUE(app.GetMiscIniPath(path));
    EXPECT_EQ(path, Utf8StringToWide(program + "Misc/Misc.ini"));
    if (ownFactory)
        SetStreamFactory(nullptr);
}

}  // namespace start_up_services_test
