// What the application tests share: a visible stand-in for the debug description window
// that keeps the lines it receives, per-test folders for the preferences, a quiet preview
// window and a fixture with the application started.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include "core/DebugSettings.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "ui/app/App.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/TraceChannel.h"
#include "ui/frame/UndoCommand.h"
#include "ui/kit/QtPlatform.h"

// A preview view that shows nothing and hands out the test's fake preview window.
template <class Window>
class CFakePreviewViewOf : public IPreviewViewLink {
public:
    CFakePreviewViewOf() = default;
    CFakePreviewViewOf(const CFakePreviewViewOf&) = delete;
    CFakePreviewViewOf& operator=(const CFakePreviewViewOf&) = delete;
    // Like the preview window's view, it unhooks itself from the application as it goes.
    ~CFakePreviewViewOf() override {
        if (CApp* app = CApp::GetApp(); app && app->GetPreviewView() == this)
            app->SetPreviewView(nullptr);
    }
    QObject* GetLinkObject() override { return nullptr; }
    IPreviewWindowLink* GetPreviewWindow() override { return &m_window; }
    void RequestUpdate(int, int) override {}
    bool AddSetupState(std::unique_ptr<CUndoCommand>) override { return true; }
    bool IsFullScreen() override { return false; }
    Window m_window;
};

class CTestDebugSink : public CDebugTextTarget {
public:
    CTestDebugSink() { m_window.setObjectName(QStringLiteral("testDebugSink")); }
    QWidget* GetDebugWindow() override { return &m_window; }
    void AppendDebugText(const std::u16string& text) override { m_lines.push_back(WideToUtf8String(text)); }

    QWidget m_window;
    std::vector<std::string> m_lines;
};

// The preferences folder of the test programs' own data folder, without preference files and
// with a QV.ini that turns the application's trace on; the trace settings are loaded from it
// at once, so that the first start-up steps are traced too.
inline std::filesystem::path PrepareTracingPreferences() {
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::filesystem::path prefs = std::filesystem::path(data ? data : "/tmp") / "Vantrel";
    std::filesystem::create_directories(prefs);
    // Each test starts from fresh preferences: an earlier test's exit wrote its own.
    for (const char* name : {"Pref.xml", "Pref.prf", "FramesPref.xml", "FramesPref.prf"})
        std::filesystem::remove(prefs / name);
    std::ofstream(prefs / "QV.ini") << "[Debug]\r\nLogEvent=1\r\nDebugMessageLevels=4\r\nShowSplashDialog=0\r\n";
    SetDebugSettingsPath((prefs / "QV.ini").string());
    if (GetDebugSettings()) {
        ResetDebugSettings();
        LoadDebugSettings();
    }
    SetTraceMask(eTraceApp);
    // The log folder is found once per process, below the product folder that the tests that
    // zap the preferences folder remove: it is made again, or the key log has nowhere to go.
    if (const std::string logs = GetLogFolder(); !logs.empty())
        std::filesystem::create_directories(logs);
    return prefs;
}

// A preview window without a window of its own that takes every message and answers nothing;
// its device is a camera unless the test sets another type.
class CQuietPreviewWindow : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return m_deviceType; }
    int m_deviceType = 1;
};

// What an application test leaves behind for the next one: no platform interfaces of its
// application, and no widget waiting for its deferred delete.
inline void EndAppTest() {
    UninstallQtPlatformInterfaces();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The application started on fresh preferences, with its main frame.
template <class App = CApp>
class CStartedAppTest : public testing::Test {
protected:
    void SetUp() override {
        PrepareTracingPreferences();
        ASSERT_TRUE(m_app.InitInstance());
        ASSERT_TRUE(m_app.StartUp());
        m_frame = m_app.GetMainFrame();
        ASSERT_NE(m_frame, nullptr);
    }
    void TearDown() override { EndAppTest(); }

    App m_app;
    CMainFrame* m_frame = nullptr;
};
