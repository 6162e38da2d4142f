// What the application tests share: a visible stand-in for the debug description window
// that keeps the lines it receives, and per-test folders for the preferences.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "core/DebugSettings.h"
#include "core/StringConversions.h"
#include "core/TraceLog.h"
#include "ui/app/App.h"
#include "ui/app/TraceChannel.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/UndoCommand.h"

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
    void AddSetupState(std::unique_ptr<CUndoCommand>) override {}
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
    return prefs;
}
