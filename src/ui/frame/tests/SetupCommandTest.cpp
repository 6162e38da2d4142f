// The main frame's Setup command: the service shortcuts, and how the preview window follows
// what the setup sheet changed (resolution, cancel, rotation, mirror, colour mode).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QWidget>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/KeyStateSource.h"
#include "core/ServiceLevel.h"
#include "pipeline/ImageData.h"
#include "platform/StringConversions.h"
#include "settings/DebugManager.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/PreferencesPC.h"
#include "testing/run/TestPaths.h"
#include "ui/app/App.h"
#include "ui/app/AppUserInterfaceHost.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PrefsWindowLink.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/SetupSheetLink.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/frame/ToolWindowLinks.h"

using vantrel::testing::TestPath;

namespace setup_command_test {

class CHeldKeys : public IKeyStateSource {
public:
    CHeldKeys() { SetKeyStateSource(this); }
    ~CHeldKeys() override { SetKeyStateSource(nullptr); }
    bool IsKeyHeld(int key) override { return held && (key == eHeldKeyShift || key == eHeldKeyCtrl); }
    bool held = false;
};

class CTestImageData : public CImageData {
public:
    std::uint8_t* PackPixel(std::uint8_t* destination, std::uint8_t, std::uint8_t, std::uint8_t) override {
        return destination;
    }
    void Refresh() override {}
};

class CPreview : public IPreviewWindowLink {
public:
    CPreview() {
        data.SetDescription(&description);
        data.SetCorrection(&correction);
    }
    QWidget* GetWindow() override { return &widget; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return cameraMode ? 1 : 0; }
    bool IsCameraMode() override { return cameraMode; }
    CImageData* GetImageData() override { return &data; }
    std::int32_t GetCurrentSetupId() override { return 7; }
    bool LoadSetup(std::int32_t id, int) override {
        calls.push_back("LoadSetup(" + std::to_string(id) + ")");
        return true;
    }
    int GetCMYKConversion() override { return cmyk; }
    void EnableCMYKEntry(bool enable) override { calls.push_back(enable ? "CMYK on" : "CMYK off"); }
    void ApplyMirror() override { calls.push_back("ApplyMirror"); }
    void RelayoutAfterRotation() override { calls.push_back("Relayout"); }
    void RefreshAfterSetup(bool rotated) override { calls.push_back(rotated ? "Refresh(rotated)" : "Refresh"); }
    bool HasPreviewImage() override { return true; }
    void RunMotorPositionsDialog() override { calls.push_back("MotorPositions"); }
    void StopPreviewRender() override { calls.push_back("StopRender"); }
    void RebuildCameraColorCorrection() override { calls.push_back("RebuildColor"); }
    int Count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }

    QWidget widget;
    CImageDescription description;
    CImageCorrection correction;
    CTestImageData data;
    bool cameraMode = false;
    int cmyk = 1;
    std::vector<std::string> calls;
};

class CHost : public IUserInterfaceHost {
public:
    int GetLanguageId() override { return 1033; }
    int GetLocaleChoice() override { return 1; }
    bool IsScannerOnlyMode() override { return false; }
    void StoreScannerOnlyMode(bool) override {}
    void SetRestartPending() override {}
    bool SetLanguage(int, int, bool) override { return false; }
    int GetProcessLocaleChoice() override { return 1; }
    void ApplyLocaleChoice(int) override {}
    bool IsServiceMode() override { return serviceMode; }
    void RefreshScanToFileWindow() override { ++scanToFileRefreshes; }
    bool serviceMode = false;
    int scanToFileRefreshes = 0;
};

// A setup sheet that applies an edit to the description and correction, then closes.
class CEditingSheet : public ISetupSheet {
public:
    CEditingSheet(CImageCorrection* c, CImageDescription* d, std::function<void(CImageCorrection&, CImageDescription&)> e,
                  bool ok)
        : correction(c), description(d), edit(std::move(e)), result(ok) {}
    bool RunModal() override {
        edit(*correction, *description);
        return result;
    }
    std::int32_t GetSetupId() override { return 12; }
    bool GetPreviewRefresh() override { return refresh; }
    void ClearPreviewRefresh() override { refresh = false; }
    CImageCorrection* correction;
    CImageDescription* description;
    std::function<void(CImageCorrection&, CImageDescription&)> edit;
    bool result;
    bool refresh = true;
};

class SetupCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame.SetPreviewWindowLink(&preview);
        preview.description.m_resolution = 300;
        preview.description.m_cropLeft = 1.0f;
        preview.description.m_cropRight = 5.0f;
        preview.description.m_cropTop = 2.0f;
        preview.description.m_cropBottom = 4.0f;
        preview.correction.m_mode = eColorModeRGB;
    }
    void TearDown() override { SetSetupSheetFactory({}); }
    void Edit(std::function<void(CImageCorrection&, CImageDescription&)> edit, bool ok = true) {
        SetSetupSheetFactory([edit, ok](CImageCorrection* c, CImageDescription* d, std::int32_t, bool) {
            return std::make_unique<CEditingSheet>(c, d, edit, ok);
        });
    }

    CHeldKeys keys;
    CPreview preview;
    CHost host;
    CMainFrame frame;
};

// The stand-in debug settings library's program folder and the log of its calls.
class CDiagSheetFolder {
public:
    CDiagSheetFolder() : m_oldFolder(GetAppFolderSpec()) {
        std::filesystem::remove(m_log);
        setenv("FAKE_DIAGSHEET_LOG", m_log.c_str(), 1);
        CFileSpec folder;
        folder.SetName(TestPath("VANTREL_FAKE_DIAGSHEET_FOLDER"));
        SetAppFolderSpec(folder);
    }
    ~CDiagSheetFolder() {
        SetAppFolderSpec(m_oldFolder);
        unsetenv("FAKE_DIAGSHEET_LOG");
        std::filesystem::remove(m_log);
    }
    std::string Calls() const {
        std::ifstream file(m_log);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    const CFileSpec m_oldFolder;
    const std::string m_log = std::filesystem::temp_directory_path() / "setup-command-diag.log";
};

TEST_F(SetupCommandTest, ShiftCtrlRunsTheServiceSheetsOnlyInServiceModeForACamera) {
    keys.held = true;
    preview.cameraMode = true;
    CDiagSheetFolder diag;
    ASSERT_EQ(GetAppFolderSpec().GetFullPath(), TestPath("VANTREL_FAKE_DIAGSHEET_FOLDER"));

    frame.RunSetup(host);
    EXPECT_EQ(diag.Calls(), "") << "no service mode: nothing";
    EXPECT_TRUE(preview.calls.empty());

    host.serviceMode = true;
    frame.RunSetup(host);
    EXPECT_EQ(diag.Calls(), "called 0 0\n");
    EXPECT_EQ(preview.calls, (std::vector<std::string>{"RebuildColor"}));

    // A program folder without the library: nothing is loaded, nothing rebuilt.
    CFileSpec empty;
    empty.SetName("/nonexistent-program-folder");
    SetAppFolderSpec(empty);
    frame.RunSetup(host);
    EXPECT_EQ(preview.Count("RebuildColor"), 1);

    // A scanner opens the motor positions dialog.
    preview.cameraMode = false;
    frame.RunSetup(host);
    EXPECT_EQ(preview.Count("MotorPositions"), 1);
}

// The application's own host: its service mode is the hidden one the preferences folder's
// marker switches on at start-up.
TEST_F(SetupCommandTest, TheApplicationsServiceModeOpensTheDebugSettingsSheet) {
    CApp app;
    IUserInterfaceHost& appHost = GetAppUserInterfaceHost();
    keys.held = true;
    preview.cameraMode = true;
    CDiagSheetFolder diag;
    const std::filesystem::path markers = std::filesystem::temp_directory_path() / "setup-command-markers";
    std::filesystem::remove_all(markers);
    std::filesystem::create_directories(markers);
    const std::u16string markerFolder = Utf8StringToWide(markers.string() + "/");
    const std::int16_t saved[] = {debugValue[18].load(), debugValue[49].load()};

    SetServiceLevel(kServiceLevelUser);
    ApplyHiddenModeMarkers(markerFolder);
    EXPECT_FALSE(appHost.IsServiceMode());
    frame.RunSetup(appHost);
    EXPECT_EQ(diag.Calls(), "");
    EXPECT_TRUE(preview.calls.empty());

    std::ofstream(markers / "KT7Unseal4") << "";
    ApplyHiddenModeMarkers(markerFolder);
    EXPECT_TRUE(appHost.IsServiceMode());
    frame.RunSetup(appHost);
    EXPECT_EQ(diag.Calls(), "called 0 0\n");
    EXPECT_EQ(preview.calls, (std::vector<std::string>{"RebuildColor"}));

    SetServiceLevel(kServiceLevelUser);
    SetDebugMode(false);
    debugValue[18] = saved[0];
    debugValue[49] = saved[1];
    std::filesystem::remove_all(markers);
}

TEST_F(SetupCommandTest, AResolutionChangeKeepsTheOutputSizeAndCancelReloads) {
    const std::uint32_t frameBefore = preview.description.m_frame;
    Edit([](CImageCorrection&, CImageDescription& d) {
        d.m_resolution = 600;
        d.m_cropLeft = d.m_cropRight = d.m_cropTop = d.m_cropBottom = 9.0f;
        d.m_frame = 99;
    });
    EXPECT_TRUE(frame.RunSetup(host));
    EXPECT_FLOAT_EQ(preview.description.m_cropLeft, 0.5f);
    EXPECT_FLOAT_EQ(preview.description.m_cropRight, 2.5f);
    EXPECT_FLOAT_EQ(preview.description.m_cropTop, 1.0f);
    EXPECT_FLOAT_EQ(preview.description.m_cropBottom, 2.0f);
    EXPECT_EQ(preview.description.m_frame, frameBefore) << "the frame comes back";
    EXPECT_EQ(preview.Count("LoadSetup(12)"), 1);
    EXPECT_FALSE(frame.IsSetupSheetOpen());
    EXPECT_EQ(host.scanToFileRefreshes, 1);

    preview.calls.clear();
    Edit([](CImageCorrection&, CImageDescription& d) { d.m_rotation = 90; }, false);
    EXPECT_FALSE(frame.RunSetup(host));
    EXPECT_EQ(preview.calls, (std::vector<std::string>{"StopRender", "StopRender", "CMYK on", "LoadSetup(7)"}));
}

// The preview's render reads what the sheet and the steps after it change: it is stopped before
// the sheet runs and again before the window follows the sheet (a render may have started
// while the sheet was open).
TEST_F(SetupCommandTest, ThePreviewsRenderStopsBeforeTheSheetAndBeforeTheWindowFollowsIt) {
    Edit([this](CImageCorrection&, CImageDescription& d) {
        preview.calls.push_back("Sheet");
        d.m_rotation = 90;
    });
    EXPECT_TRUE(frame.RunSetup(host));
    ASSERT_GE(preview.calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(preview.calls.begin(), preview.calls.begin() + 4),
              (std::vector<std::string>{"StopRender", "Sheet", "StopRender", "LoadSetup(12)"}));
    EXPECT_EQ(preview.Count("StopRender"), 2);
}

// A scan-to-file window that counts its refreshes.
class CCountingScanToFileWindow : public CToolWindow, public IScanToFileWindowLink {
public:
    using CToolWindow::CToolWindow;
    void ShowScanRuvoWindow(bool) override {}
    void Refresh() override { ++refreshes; }
    int refreshes = 0;
};

class CScanToFileFactory : public IToolWindowFactory {
public:
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection*) override {
        return spec.m_kind == EToolWindow::eScanRuvo ? new CCountingScanToFileWindow(manager, view, spec.m_toolIndex)
                                                     : nullptr;
    }
};

// The setup sheet may have made or removed setups: through the application's host, the
// scan-to-file window, once it exists, re-reads its set and refills its setup lists; in camera
// mode it is left alone.
TEST_F(SetupCommandTest, AfterTheSheetTheApplicationsScanToFileWindowRefreshes) {
    CPreferencesPC preferences;
    CPreferencesPC* savedPreferences = GetAppPreferences();
    SetAppPreferences(&preferences);
    {
        CApp app;
        IUserInterfaceHost& appHost = GetAppUserInterfaceHost();
        app.SetScannerObjectProbe([] { return true; });
        app.SetToolWindowFactory(std::make_unique<CScanToFileFactory>());
        Edit([](CImageCorrection&, CImageDescription&) {});
        EXPECT_TRUE(frame.RunSetup(appHost)) << "no window yet: nothing to refresh";

        app.CreateScanRuvoWindow(app.EnsureToolManager(), nullptr);
        auto* window = dynamic_cast<CCountingScanToFileWindow*>(app.GetToolWindow(EToolWindow::eScanRuvo));
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(frame.RunSetup(appHost));
        EXPECT_EQ(window->refreshes, 1);
        Edit([](CImageCorrection&, CImageDescription&) {}, false);
        EXPECT_FALSE(frame.RunSetup(appHost));
        EXPECT_EQ(window->refreshes, 2) << "a cancelled sheet may have saved setups too";

        preview.cameraMode = true;
        frame.RunSetup(appHost);
        EXPECT_EQ(window->refreshes, 2);
        app.DestroyToolWindows();
    }
    SetAppPreferences(savedPreferences);
}

TEST_F(SetupCommandTest, RotationMirrorAndColourModeChanges) {
    Edit([](CImageCorrection&, CImageDescription& d) { d.m_rotation = 90; });
    frame.RunSetup(host);
    EXPECT_EQ(preview.Count("Relayout"), 1);
    EXPECT_EQ(preview.Count("Refresh(rotated)"), 1);
    EXPECT_EQ(preview.Count("ApplyMirror"), 0);

    preview.calls.clear();
    Edit([](CImageCorrection&, CImageDescription& d) { d.m_mirror = !d.m_mirror; });
    const bool mirror = preview.description.m_mirror;
    frame.RunSetup(host);
    EXPECT_EQ(preview.Count("ApplyMirror"), 1);
    EXPECT_EQ(preview.description.m_mirror, mirror) << "the mirror command does the mirroring";
    EXPECT_EQ(preview.Count("Relayout"), 0);
    EXPECT_EQ(preview.Count("Refresh"), 0) << "the mirror command took the refresh";

    for (int cmyk : {0, 1}) {
        preview.cmyk = cmyk;
        preview.correction.m_mode = eColorModeRGB;
        Edit([](CImageCorrection& c, CImageDescription&) { c.m_mode = eColorModeCMYK; });
        frame.RunSetup(host);
        EXPECT_EQ(preview.correction.m_mode, cmyk ? eColorModeCMYK : eColorModeRGB) << cmyk;
    }
}

} // namespace setup_command_test
