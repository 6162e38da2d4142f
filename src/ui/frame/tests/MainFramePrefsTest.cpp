// What the main frame does after the preferences sheet (setup controls, monitor feedback,
// vertical layout, the lens correction update) and how its Setup command is reached.
#include <gtest/gtest.h>

#include <QWidget>

#include "core/DebugSettings.h"
#include "core/KeyStateSource.h"
#include "core/LanguageCodePage.h"
#include "core/MessageBox.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/PrefsWindowLink.h"
#include "ui/frame/SetupSheetLink.h"
#include "ui/frame/ThemeComboBox.h"

namespace main_frame_prefs_test {

class CSheet : public IPrefsWindow {
public:
    bool RunModalAndApply() override {
        vertical = newVertical;
        return true;
    }
    bool IsChanged() override { return changed; }
    int GetLanguageIndex() override { return languageIndex; }
    int GetLocaleChoice() override { return 1; }
    bool IsLensCorrectionChanged() override { return lens; }
    bool GetUseMonitorFeedback() override { return true; }
    bool GetVerticalMainWindow() override { return vertical; }
    bool changed = true, lens = false, vertical = false, newVertical = false;
    int languageIndex = 4; // the application's own language
};

class CHost : public IUserInterfaceHost {
public:
    int GetLanguageId() override { return 1033; }
    int GetLocaleChoice() override { return 1; }
    bool IsScannerOnlyMode() override { return false; }
    void StoreScannerOnlyMode(bool) override {}
    void SetRestartPending() override {}
    // The switch (when it succeeds) puts the new language's code page in force.
    bool SetLanguage(int, int, bool) override {
        if (switchedCodePage != -1)
            SetLanguageCodePage(switchedCodePage);
        return switchedCodePage != -1;
    }
    int switchedCodePage = -1;
    int GetProcessLocaleChoice() override { return 1; }
    void ApplyLocaleChoice(int) override {}
    bool IsDetailThreaded() override { return threaded; }
    bool IsStartUpComplete() override { return startUpComplete; }
    void RunDebugValueDialog() override { calls.push_back("DebugValues"); }
    void ShowDebugWindow() override { calls.push_back("DebugWindow"); }
    bool IsDebugDescriptionWindowVisible() override { return descriptionVisible; }
    void ShowDebugDescriptionWindow(bool show, int mask) override {
        calls.push_back("Description " + std::to_string(show) + " " + std::to_string(mask));
    }
    void ResetProfileCache(bool mode) override { calls.push_back(mode ? "Cache on" : "Cache off"); }
    bool threaded = true, startUpComplete = true, descriptionVisible = false;
    std::vector<std::string> calls;
};

class CHeldKeys : public IKeyStateSource {
public:
    CHeldKeys() { SetKeyStateSource(this); }
    ~CHeldKeys() override { SetKeyStateSource(nullptr); }
    bool IsKeyHeld(int key) override { return key >= 0 && key < 3 && held[key]; }
    bool held[3] = {};
};

class CPreview : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return &widget; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return camera ? 1 : 0; }
    bool IsCameraMode() override { return camera; }
    void UpdateSetupControls(unsigned mask) override { calls.push_back("Controls " + std::to_string(mask)); }
    void SetMonitorFeedback(bool on) override { calls.push_back(on ? "Feedback on" : "Feedback off"); }
    void SetVerticalLayout(bool vertical) override { calls.push_back(vertical ? "Vertical" : "Horizontal"); }
    void RequestLensCorrectionUpdate() override { calls.push_back("Lens"); }
    void UpdateDeviceStatus(bool) override { calls.push_back("Status"); }
    QWidget widget;
    bool camera = false;
    std::vector<std::string> calls;
};

class MainFramePrefsTest : public ::testing::Test {
protected:
    void SetUp() override { frame.SetPreviewWindowLink(&preview); }
    CPreview preview;
    CHost host;
    CSheet sheet;
    CMainFrame frame;
};

TEST_F(MainFramePrefsTest, AChangedSheetRefreshesThePreviewWindow) {
    struct {
        bool threaded, newVertical;
        std::vector<std::string> calls;
    } const cases[] = {
        {true, false, {"Controls 55", "Feedback on", "Status"}},
        {false, true, {"Controls 63", "Feedback on", "Status", "Vertical"}},
    };
    for (const auto& c : cases) {
        preview.calls.clear();
        host.threaded = c.threaded;
        sheet.vertical = false;
        sheet.newVertical = c.newVertical;
        EXPECT_FALSE(frame.RunPreferences(sheet, host));
        EXPECT_EQ(preview.calls, c.calls);
    }
    sheet.changed = false;
    preview.calls.clear();
    frame.RunPreferences(sheet, host);
    EXPECT_TRUE(preview.calls.empty()) << "nothing changed: nothing follows";
}

TEST_F(MainFramePrefsTest, ALensCorrectionChangeUpdatesACameraPreview) {
    sheet.lens = true;
    for (bool camera : {false, true}) {
        preview.camera = camera;
        preview.calls.clear();
        frame.RunPreferences(sheet, host);
        EXPECT_EQ(std::count(preview.calls.begin(), preview.calls.end(), "Lens"), camera ? 1 : 0) << camera;
    }
}

TEST_F(MainFramePrefsTest, TheSetupCommandRunsThroughTheHost) {
    int sheets = 0;
    SetSetupSheetFactory([&](CImageCorrection*, CImageDescription*, std::int32_t, bool) -> std::unique_ptr<ISetupSheet> {
        ++sheets;
        return nullptr;
    });
    EXPECT_TRUE(frame.ExecuteCommand(32789));
    EXPECT_EQ(sheets, 0) << "no host: nothing runs";
    frame.SetUserInterfaceHost(&host);
    frame.ExecuteCommand(32789);
    EXPECT_EQ(sheets, 0) << "no image data: no sheet";
    SetSetupSheetFactory({});
}

TEST_F(MainFramePrefsTest, ControlShortcutsOpenTheDebugWindowsOnceStartedUp) {
    frame.SetUserInterfaceHost(&host);
    CHeldKeys keys;
    struct {
        bool started, alt, ctrl, shift;
        const char* call; // null: the sheet would open
    } const cases[] = {
        {true, true, true, false, "DebugValues"}, {true, false, true, true, "DebugWindow"},
        {true, true, true, true, "DebugValues"},  {false, true, true, false, nullptr},
        {false, false, true, true, nullptr},      {true, true, false, true, nullptr},
        {true, false, true, false, nullptr},
    };
    for (const auto& c : cases) {
        host.calls.clear();
        host.startUpComplete = c.started;
        keys.held[eHeldKeyAlt] = c.alt;
        keys.held[eHeldKeyCtrl] = c.ctrl;
        keys.held[eHeldKeyShift] = c.shift;
        if (c.call) {
            // Through the command: the sheet is never built.
            EXPECT_TRUE(frame.ExecuteCommand(32960));
            EXPECT_EQ(host.calls, std::vector<std::string>{c.call});
        } else {
            EXPECT_FALSE(frame.RunPreferencesDebugShortcut(host));
            EXPECT_TRUE(host.calls.empty());
        }
    }
}

TEST_F(MainFramePrefsTest, TheDebugDescriptionWindowFollowsTheSettingsAfterTheSheet) {
    CDebugSettings* settings = GetDebugSettings();
    ASSERT_NE(settings, nullptr);
    const CDebugSettings saved = *settings;
    settings->m_DebugMessageLevels = 6;
    struct {
        bool setting, visible;
        std::vector<std::string> calls;
    } const cases[] = {
        {false, false, {"Cache on", "Cache off"}},
        {true, false, {"Cache on", "Description 1 6", "Cache off"}},
        {false, true, {"Cache on", "Description 0 6", "Cache off"}},
    };
    for (const auto& c : cases) {
        host.calls.clear();
        settings->m_ShowLogMessageDialog = c.setting;
        host.descriptionVisible = c.visible;
        frame.RunPreferences(sheet, host);
        EXPECT_EQ(host.calls, c.calls) << c.setting << c.visible;
    }
    *settings = saved;
}

// A language switch the user confirmed decodes the template texts of the themed boxes on show
// again in the new language's code page; a switch that did not happen leaves them.
TEST_F(MainFramePrefsTest, ALanguageSwitchRedecodesTheShownThemedBoxes) {
    const QString misread = QString::fromUtf8("\xc3\x8f\xc3\xb0\xc3\xa8"); // 1251 text read as 1252
    CThemeComboBox box;
    box.addItem(misread);
    box.show();
    sheet.languageIndex = 5; // Spanish
    EXPECT_TRUE(frame.RunPreferences(sheet, host)); // the switch fails: nothing is decoded
    EXPECT_EQ(box.itemText(0), misread);
    host.switchedCodePage = 1251;
    EXPECT_TRUE(frame.RunPreferences(sheet, host));
    SetLanguageCodePage(-1);
    if (!box.IsCodePageApplied())
        GTEST_SKIP() << "this system cannot decode code page 1251";
    EXPECT_EQ(box.itemText(0), QString::fromUtf8("При"));
}

} // namespace main_frame_prefs_test
