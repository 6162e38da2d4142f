#include "ui/app/AppUserInterfaceHost.h"

#include "color/ICMColorManager.h"
#include "core/AppState.h"
#include "ui/app/DebugDescriptionDialog.h"
#include "ui/app/App.h"
#include "ui/app/AppLanguage.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/PrefsWindowLink.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/frame/ToolWindowLinks.h"

namespace {

constexpr int kEnglishLanguageId = 1033;

DetailThreadedQuery gDetailThreadedQuery = nullptr;

class CAppUserInterfaceHost : public IUserInterfaceHost {
public:
    int GetLanguageId() override {
        const unsigned language = GetCurrentLanguage();
        return language == kNoLanguage ? kEnglishLanguageId : static_cast<int>(language);
    }
    int GetLocaleChoice() override { return GetLocaleMode(); }
    bool IsScannerOnlyMode() override { return IsScannerOnlyScheme(); }
    void StoreScannerOnlyMode(bool scannerOnly) override {
        if (CApp* app = CApp::GetApp())
            app->StoreScannerOnlyMode(scannerOnly);
    }
    void SetScannerOnlyMode(bool scannerOnly) override { SetScannerOnlyScheme(scannerOnly); }
    // The next language choice rebuilds the user interface even when it keeps the language.
    void SetRestartPending() override {
        if (CApp* app = CApp::GetApp())
            app->SetLanguageChangePending(true);
    }
    bool SetLanguage(int languageId, int localeChoice, bool rebuild) override {
        CApp* app = CApp::GetApp();
        return app && app->SetLanguage(static_cast<unsigned>(languageId), localeChoice, rebuild);
    }
    int GetProcessLocaleChoice() override { return GetLocaleMode(); }
    void ApplyLocaleChoice(int localeChoice) override {
        SetLocaleMode(localeChoice);
        ApplyLanguageLocale(GetCurrentLanguage());
    }
    bool SuspendICMPoll() override {
        CApp* app = CApp::GetApp();
        return app && app->SuspendICMPoll(true);
    }
    void ResumeICMPoll() override {
        if (CApp* app = CApp::GetApp())
            app->ResumeICMPoll();
    }
    void ResetProfileCache(bool mode) override {
        if (CApp* app = CApp::GetApp())
            if (CICMColorManager* colours = app->GetColorManager())
                colours->ResetProfileCache(mode);
    }
    // After the setup sheet: the scan-to-file window, when it was made, shows the setups as
    // they are now.
    void RefreshScanToFileWindow() override {
        CApp* app = CApp::GetApp();
        if (!app || IsAppQuitting())
            return;
        if (auto* window = dynamic_cast<IScanToFileWindowLink*>(app->GetToolWindow(EToolWindow::eScanRuvo)))
            window->Refresh();
    }
    bool IsServiceMode() override { return CApp::IsServiceMode(); }
    bool IsZapPreferencesFolderSet() override { return CApp::IsZapPreferencesFolderSet(); }
    void SetZapPreferencesFolder(bool zap) override { CApp::SetZapPreferencesFolder(zap); }
    bool HasLanguageLibrary(int languageId) override {
        CApp* app = CApp::GetApp();
        return app && languageId > 0 && app->HasLanguageResources(static_cast<unsigned>(languageId));
    }
    void ShowPrefsFolderDeletionWarning() override {
        if (CApp::GetApp())
            ::ShowPrefsFolderDeletionWarning();
    }
    std::vector<std::u16string> GetRecentFiles() override {
        CApp* app = CApp::GetApp();
        return app ? app->GetRecentFiles() : std::vector<std::u16string>();
    }
    bool IsDetailThreaded() override { return gDetailThreadedQuery ? gDetailThreadedQuery() : true; }
    bool IsStartUpComplete() override {
        CApp* app = CApp::GetApp();
        return !app || app->IsStartUpComplete();
    }
    void RunDebugValueDialog() override {
        if (CApp* app = CApp::GetApp())
            app->OnDebugValues();
    }
    void ShowDebugWindow() override {
        if (CApp* app = CApp::GetApp())
            app->ShowDebugWindow();
    }
    bool IsDebugDescriptionWindowVisible() override {
        CApp* app = CApp::GetApp();
        QWidget* window = app ? app->GetDebugDescriptionDialog() : nullptr;
        return window && window->isVisible();
    }
    void ShowDebugDescriptionWindow(bool show, int mask) override {
        if (CApp* app = CApp::GetApp())
            app->ShowDebugDescriptionWindow(show, mask);
    }
};

} // namespace

void SetDetailThreadedQuery(DetailThreadedQuery query) { gDetailThreadedQuery = query; }

IUserInterfaceHost& GetAppUserInterfaceHost() {
    static CAppUserInterfaceHost host;
    return host;
}
