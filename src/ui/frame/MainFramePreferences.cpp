// The main frame's Preferences command: runs the sheet, brings the preview window in line,
// and, when the language, the locale or the scanner-only mode changed, asks before the user
// interface is rebuilt.
#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/KeyStateSource.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/MessageDialogs.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/PrefsWindowLink.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/DialogHelpers.h"

bool CMainFrame::RunPreferencesDebugShortcut(IUserInterfaceHost& host) {
    if (!host.IsStartUpComplete() || !IsKeyHeld(eHeldKeyCtrl))
        return false;
    if (IsKeyHeld(eHeldKeyAlt)) {
        host.RunDebugValueDialog();
        return true;
    }
    if (IsKeyHeld(eHeldKeyShift)) {
        host.ShowDebugWindow();
        return true;
    }
    return false;
}

int LanguageIdFromListIndex(int index) {
    static const int kLanguages[] = {2052, 1031, 1033, 1034, 1036, 1040, 1041};
    return index >= 0 && index < 7 ? kLanguages[index] : 2052;
}

bool CMainFrame::RunPreferences(IPrefsWindow& sheet, IUserInterfaceHost& host) {
    IPreviewWindowLink* preview = GetPreviewWindowLink();
    host.ResetProfileCache(true);
    const bool suspended = host.SuspendICMPoll();
    if (suspended)
        TraceDevice("SuspendICMCaching ICMPollThread");
    const bool scannerOnly = host.IsScannerOnlyMode();
    const bool vertical = sheet.GetVerticalMainWindow();
    bool restart = false;
    int languageId = 1033;
    int localeChoice = host.GetLocaleChoice();
    if (sheet.RunModalAndApply() && sheet.IsChanged()) {
        if (preview && sheet.GetDebugRefresh())
            preview->ReInititializeDeviceManager(false);
        if (preview) {
            preview->UpdateSetupControls(host.IsDetailThreaded() ? 0x37 : 0x3F);
            preview->SetMonitorFeedback(sheet.GetUseMonitorFeedback());
            preview->UpdateDeviceStatus(true);
            if (sheet.GetVerticalMainWindow() != vertical)
                preview->SetVerticalLayout(sheet.GetVerticalMainWindow());
            if (preview->IsSystemUpdateAvailable())
                preview->UpdateSystemUpdateMenu();
        }
        const int index = sheet.GetLanguageIndex();
        languageId = index >= 2 && index <= 8 ? LanguageIdFromListIndex(index - 2) : 1033;
        localeChoice = sheet.GetLocaleChoice();
        restart = languageId != host.GetLanguageId() || localeChoice != host.GetLocaleChoice();
        if (host.IsScannerOnlyMode() != scannerOnly) {
            host.StoreScannerOnlyMode(host.IsScannerOnlyMode());
            host.SetRestartPending();
            restart = true;
        }
    }
    if (const CDebugSettings* settings = GetDebugSettings())
        if (settings->m_ShowLogMessageDialog || host.IsDebugDescriptionWindowVisible())
            host.ShowDebugDescriptionWindow(settings->m_ShowLogMessageDialog, settings->m_DebugMessageLevels);
    if (suspended) {
        host.ResumeICMPoll();
        TraceDevice("ResumeICMCaching ICMPollThread");
    }
    host.ResetProfileCache(false);
    if (!restart) {
        if (preview && sheet.IsLensCorrectionChanged() && preview->IsCameraMode())
            preview->RequestLensCorrectionUpdate();
        return false;
    }
    if (!ConfirmYesNoKeepForeground(ResourceQString("Vantrel will need to reboot the userinterface. Proceed ?", 45052)))
        return true;
    // From here on this frame may have been replaced: only the host and the sheet are used.
    if (host.SetLanguage(languageId, localeChoice, true)) {
        if (host.GetProcessLocaleChoice() != localeChoice)
            host.ApplyLocaleChoice(localeChoice);
        // Template texts of the boxes on show are decoded again in the new language's page.
        RedrawThemedComboBoxes();
    }
    return true;
}
