// The main frame's Setup (32789) and Preferences (32960) commands: both run through the
// application's side of the frame (IUserInterfaceHost); Preferences builds the sheet for the
// application's preferences and the preview window's devices.
#include <filesystem>

#include "core/DebugSettings.h"
#include "devices/HWInterfaceSCSIPC.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PrefsWindow.h"
#include "ui/frame/PreviewLinks.h"

namespace {

constexpr int kSetupCommand = 32789;
constexpr int kPreferencesCommand = 32960;

// The band's view of the application, through the frame's host.
class CHostPrefsEnvironment : public IPrefsEnvironment {
public:
    explicit CHostPrefsEnvironment(IUserInterfaceHost& host) : m_host(host) {}
    bool IsScannerOnly() override { return m_host.IsScannerOnlyMode(); }
    void SetScannerOnly(bool scannerOnly) override { m_host.SetScannerOnlyMode(scannerOnly); }
    int GetLanguageId() override { return m_host.GetLanguageId(); }
    int GetLocaleChoice() override { return m_host.GetLocaleChoice(); }
    // The program works through the local server: the diagnostics settings ask for it, or a
    // local server client already carries the device requests.
    bool UsesLocalServer() override {
        const CDebugSettings* settings = GetDebugSettings();
        return (settings != nullptr && settings->m_RunLocalServer) || IsLocalServerMode();
    }
    bool HasLanguageLibrary(int languageId) override { return m_host.HasLanguageLibrary(languageId); }
    bool HasMiscIni() override {
        std::u16string path;
        IAppLink* app = GetAppLink();
        return !app || (app->GetMiscIniPath(path) && !path.empty());
    }
    void SavePreferences() override {
        if (IAppLink* app = GetAppLink())
            app->SavePreferences();
    }
    std::string GetUserLinksIniPath() override { return ::GetUserLinksIniPath(); }
    bool GetDeletePrefsFolderAtExit() override { return m_host.IsZapPreferencesFolderSet(); }
    void SetDeletePrefsFolderAtExit(bool deleteFolder) override { m_host.SetZapPreferencesFolder(deleteFolder); }
    void WarnPrefsFolderDeletion() override { m_host.ShowPrefsFolderDeletionWarning(); }

private:
    IUserInterfaceHost& m_host;
};

} // namespace

void CMainFrame::RegisterSetupCommands() {
    m_commands.AddCommand(kSetupCommand, [this](int) {
        if (m_pUserInterfaceHost)
            RunSetup(*m_pUserInterfaceHost);
    });
    m_commands.AddUpdate(kSetupCommand, [](CCmdUI&) {});
    m_commands.AddCommand(kPreferencesCommand, [this](int) {
        IUserInterfaceHost* host = m_pUserInterfaceHost;
        if (!host || RunPreferencesDebugShortcut(*host))
            return;
        IPreviewWindowLink* preview = GetPreviewWindowLink();
        if (preview && CPrefsWindow::GetRememberedPage() == -1)
            CPrefsWindow::SetRememberedPage(preview->IsCameraDeviceSelected() ? 1 : 0);
        CHostPrefsEnvironment environment(*host);
        CPrefsWindow sheet(GetAppPreferences(), preview ? preview->GetWindow() : this,
                           preview ? preview->GetPrefsDevices() : nullptr, &environment);
        RunPreferences(sheet, *host);
    });
    m_commands.AddUpdate(kPreferencesCommand, [](CCmdUI&) {});
}
