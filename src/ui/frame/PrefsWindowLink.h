// What the Preferences command of the main frame uses: the preferences sheet (run modally and
// applied), and the application's language, locale and scanner-only state that a change of
// them rebuilds the user interface for.
#pragma once

#include <string>
#include <vector>

class IPrefsWindow {
public:
    virtual ~IPrefsWindow() = default;
    // Runs the sheet and applies its pages; false when cancelled.
    virtual bool RunModalAndApply() = 0;
    virtual bool IsChanged() = 0;
    virtual bool GetDebugRefresh() { return false; }
    // The language list index (2 to 8 name languages) and the locale choice.
    virtual int GetLanguageIndex() = 0;
    virtual int GetLocaleChoice() = 0;
    virtual bool IsLensCorrectionChanged() { return false; }
    // The band values the frame applies: monitor feedback and the vertical layout.
    virtual bool GetUseMonitorFeedback() { return false; }
    virtual bool GetVerticalMainWindow() { return false; }
};

class IUserInterfaceHost {
public:
    virtual ~IUserInterfaceHost() = default;
    virtual int GetLanguageId() = 0;
    virtual int GetLocaleChoice() = 0;
    // The process-wide scanner-only mode (the sheet changes it).
    virtual bool IsScannerOnlyMode() = 0;
    virtual void StoreScannerOnlyMode(bool scannerOnly) = 0;
    // Sets the process-wide flag only (the preferences sheet's OK).
    virtual void SetScannerOnlyMode(bool scannerOnly) { (void)scannerOnly; }
    virtual void SetRestartPending() = 0;
    // Switches the language and rebuilds the user interface; true when it rebuilt it.
    virtual bool SetLanguage(int languageId, int localeChoice, bool rebuild) = 0;
    // The process-wide locale choice; applying one makes it process-wide, applies the locale
    // for the application's language and redraws the themed combo boxes.
    virtual int GetProcessLocaleChoice() = 0;
    virtual void ApplyLocaleChoice(int localeChoice) = 0;
    virtual bool SuspendICMPoll() { return false; }
    virtual void ResumeICMPoll() {}
    // The service-mode flag, the colour manager's profile cache (mode flag), the scan-to-file
    // window's refresh, and whether the detail views run threaded.
    virtual bool IsServiceMode() { return false; }
    virtual void ResetProfileCache(bool mode) { (void)mode; }
    virtual void RefreshScanToFileWindow() {}
    virtual bool IsDetailThreaded() { return true; }
    // The debug windows that Preferences reaches: the debug value dialog and the debug window
    // (Alt+Ctrl and Shift+Ctrl once the start-up has completed) and the debug description
    // window, which follows the debug settings after the sheet.
    virtual bool IsStartUpComplete() { return true; }
    virtual void RunDebugValueDialog() {}
    virtual void ShowDebugWindow() {}
    virtual bool IsDebugDescriptionWindowVisible() { return false; }
    virtual void ShowDebugDescriptionWindow(bool show, int mask) { (void)show, (void)mask; }
    // The application's recent files, the newest first: the File menu lists them.
    virtual std::vector<std::u16string> GetRecentFiles() { return {}; }
    // The process-wide flag that the preferences folder is deleted when the program quits,
    // and the warning the sheet shows when it is switched on.
    virtual bool IsZapPreferencesFolderSet() { return false; }
    virtual void SetZapPreferencesFolder(bool zap) { (void)zap; }
    virtual void ShowPrefsFolderDeletionWarning() {}
    // Whether a language of the preferences' list can be chosen (its resources exist).
    virtual bool HasLanguageLibrary(int languageId) { return languageId == 1033; }
};

// The language id of a language list index less 2: 0 2052, 1 1031, 2 1033, 3 1034, 4 1036,
// 5 1040, 6 1041, others 2052.
int LanguageIdFromListIndex(int index);
