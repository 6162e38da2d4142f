// The neutralisation presets menu and the diagnostic windows' commands over recording fakes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include <QCloseEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "core/FileSpec.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"

#include "settings/Neutralization.h"
#include "settings/PreferencesPC.h"
#include "ui/app/App.h"
#include "ui/app/AppServices.h"
#include "testing/SmallRawFile.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/frame/DebugWindowLinks.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ToneGenerator.h"
#include "ui/frame/UndoCommand.h"
#include "ui/kit/MenuHelpers.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/QtPlatform.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace object_helpers_test {

std::vector<std::pair<int, std::string>> Items(QMenu& menu) {
    std::vector<std::pair<int, std::string>> items;
    for (QAction* action : menu.actions())
        items.emplace_back(GetActionCommand(action), action->text().toStdString());
    return items;
}

class CRecordingDebugWindow : public IDebugWindowLink {
public:
    QWidget* GetWindow() override { return m_window; }
    bool IsConsoleRefreshOn() override { return m_refreshOn; }
    void RefreshText() override { ++m_refreshes; }
    QPointer<QWidget> m_window = new QWidget;
    bool m_refreshOn = true;
    int m_refreshes = 0;
};

class CRecordingValueDialog : public IDebugValueDialog {
public:
    explicit CRecordingValueDialog(int* runs) : m_runs(runs) {}
    int DoModal() override { return ++*m_runs, 1; }
    int* m_runs;
};

TEST(NeutralizationMenu, NamedPresetsGetTheNextFreeCommands) {
    QMenu menu;
    AppendMenuItem(0, &menu, 32882, QStringLiteral("Add neutralisation"));
    AppendMenuItem(0, &menu, 32883, QStringLiteral("Manage"));
    AppendMenuItem(0, &menu, 13525, QStringLiteral("stale"));
    CPreferencesPC preferences;
    while (preferences.GetNeutralizationCount() > 0)
        preferences.RemoveNeutralization(0);
    preferences.AddNeutralization(CNeutralization(0.5, 1.0, 2.0, "warm", false));
    preferences.AddNeutralization(CNeutralization(0.5, 1.0, 2.0, "", false));
    preferences.AddNeutralization(CNeutralization(0.5, 1.0, 2.0, "cool", false));
    EXPECT_EQ(RebuildNeutralizationMenuIn(&menu, &preferences), 13525);
    EXPECT_EQ(Items(menu), (std::vector<std::pair<int, std::string>>{
                               {32882, "Add neutralisation"}, {32883, "Manage"}, {13525, "warm"}, {13526, "cool"}}));
    EXPECT_EQ(RebuildNeutralizationMenuIn(nullptr, &preferences), -1);
}

// A flow that names every preset "from shot".
class CNamingFlow : public CAppCaptureFlow {
public:
    CNamingFlow() : CAppCaptureFlow(nullptr, nullptr, static_cast<ICaptureWindowSide*>(nullptr)) {}
    std::string AskPresetName(const std::string&) override { return "from shot"; }
};

// A preset saved from a camera shot through the capture flow shows up in the main menu's
// neutralisation submenu, after its two fixed items, with the first preset command, which
// the application then takes as a preset command.
TEST(NeutralizationMenu, APresetSavedFromAShotIsListedInTheMainMenu) {
    CFileSpec::SetWindowsSeparator();
    SetStreamFactory(new CStreamFactoryPC);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("vantrel-neutral-menu-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    CFileSpec spec;
    spec.SetPath(folder.string());
    spec.SetName("Shot 7.ruv");
    {
        CRawImageFile file(spec);
        ASSERT_TRUE(testing_support::BeginSmallRawFile(file));
        CSourceInfo source;
        source.SetKind(1);
        source.CreateCaptureInfo();
        const float gains[3] = {0.5f, 1.0f, 2.0f};
        source.GetCaptureInfo()->m_bufferInfo.SetChannelGains(gains);
        ASSERT_EQ(file.WriteSourceInfo(&source), 0);
        ASSERT_EQ(file.Save(), 0);
        ASSERT_EQ(file.Close(), 0);
    }
    QMainWindow main;
    auto* bar = new QMenuBar;
    main.setMenuBar(bar);
    QMenu* image = bar->addMenu(QStringLiteral("Image"));
    QMenu* presets = image->addMenu(QStringLiteral("Neutralization"));
    AppendMenuItem(0, presets, 32882, QStringLiteral("Add"));
    AppendMenuItem(0, presets, 32883, QStringLiteral("Manage"));
    QWidget* savedMain = GetAppMainWindow();
    SetAppMainWindow(&main);
    CPreferencesPC preferences;
    while (preferences.GetNeutralizationCount() > 0)
        preferences.RemoveNeutralization(0);
    CPreferencesPC* savedPreferences = GetAppPreferences();
    SetAppPreferences(&preferences);
    {
        CApp app;
        CNamingFlow flow;
        flow.SetFlowPreferences(&preferences);
        CRawImageFile raw(spec);
        ASSERT_TRUE(flow.SaveNeutralizationPreset(&raw));
        EXPECT_EQ(Items(*presets), (std::vector<std::pair<int, std::string>>{
                                       {32882, "Add"}, {32883, "Manage"}, {13525, "from shot"}}));
        EXPECT_EQ(app.GetNeutralizationRangeStart(), 13525);
        EXPECT_TRUE(app.IsNeutralizationCommand(13525));
    }
    SetAppPreferences(savedPreferences);
    SetAppMainWindow(savedMain);
    std::filesystem::remove_all(folder);
}

TEST(DebugWindows, MadeOnceRefreshedByTheirOptionAndForgottenWhenGone) {
    CApp app;
    CRecordingDebugWindow window;
    int made = 0;
    app.SetDebugWindowFactory([&](IPreviewViewLink*) {
        ++made;
        return &window;
    });
    app.RefreshDebugWindow();
    EXPECT_EQ(window.m_refreshes, 0);
    app.ShowDebugWindow();
    app.ShowDebugWindow();
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(window.m_window->isVisible());
    app.RefreshDebugWindow();
    window.m_refreshOn = false;
    app.RefreshDebugWindow();
    EXPECT_EQ(window.m_refreshes, 1);
    window.m_refreshOn = true;
    delete window.m_window.data();
    app.RefreshDebugWindow();
    EXPECT_EQ(window.m_refreshes, 1);

    int runs = 0;
    app.OnDebugValues();
    app.SetDebugValueDialogFactory([&] { return std::make_unique<CRecordingValueDialog>(&runs); });
    app.OnDebugValues();
    EXPECT_EQ(runs, 1);
}

struct CCountingWaveOutput : IWaveOutput {
    explicit CCountingWaveOutput(std::vector<std::string>* calls) : m_calls(calls) {}
    int Open(WindowHandle) override { return m_calls->push_back("open"), 0; }
    int Prepare(CWaveBlock&) override { return 0; }
    int Unprepare(CWaveBlock&) override { return m_calls->push_back("unprepare"), 0; }
    int Write(CWaveBlock&) override { return m_calls->push_back("write"), 0; }
    int Reset() override { return m_calls->push_back("reset"), 0; }
    int Close() override { return m_calls->push_back("close"), 0; }
    std::vector<std::string>* m_calls;
};

class CCameraPreview : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return &m_widget; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return m_deviceType; }
    QWidget m_widget;
    int m_deviceType = 1;
};

class CCameraView : public IPreviewViewLink {
public:
    QObject* GetLinkObject() override { return nullptr; }
    IPreviewWindowLink* GetPreviewWindow() override { return &m_window; }
    void RequestUpdate(int, int) override {}
    bool AddSetupState(std::unique_ptr<CUndoCommand>) override { return true; }
    bool IsFullScreen() override { return false; }
    CCameraPreview m_window;
};

TEST(ToneRouting, TheApplicationPassesTheSoundMessagesAndTheSystemCloseToItsToneGenerator) {
    std::vector<std::string> calls;
    SetWaveOutputFactory([&] { return std::make_unique<CCountingWaveOutput>(&calls); });
    CCameraView view;
    CApp app;
    app.SetPreviewView(&view);
    // Only a camera gets a tone generator.
    view.m_window.m_deviceType = 0;
    app.CreateToneGenerator();
    EXPECT_EQ(app.GetToneGenerator(), nullptr);
    view.m_window.m_deviceType = 1;
    app.CreateToneGenerator();
    CToneGenerator* tone = app.GetToneGenerator();
    ASSERT_NE(tone, nullptr);
    QWidget owner;
    tone->SetOwner(&owner);
    ASSERT_TRUE(tone->ToneOnOff(true));

    CWindowMessageEvent opened(kWaveOpenMessage, 0, 0);
    EXPECT_TRUE(app.PreTranslateMessage(&owner, &opened));
    EXPECT_EQ(calls, (std::vector<std::string>{"open", "write", "write"}));
    // A close of a window while the tone plays stops the tone instead.
    QCloseEvent close;
    EXPECT_TRUE(app.PreTranslateMessage(&owner, &close));
    EXPECT_EQ(calls.back(), "reset");
    CWindowMessageEvent done(kWaveDoneMessage, 0, 0);
    EXPECT_TRUE(app.PreTranslateMessage(&owner, &done));
    EXPECT_EQ(calls.back(), "close");
    CWindowMessageEvent closed(kWaveCloseMessage, 0, 0);
    EXPECT_TRUE(app.PreTranslateMessage(&owner, &closed));
    EXPECT_FALSE(tone->IsDeviceOpen());
    // Nothing plays now: a close passes on.
    EXPECT_FALSE(app.PreTranslateMessage(&owner, &close));
    SetWaveOutputFactory(nullptr);
}

}  // namespace object_helpers_test
