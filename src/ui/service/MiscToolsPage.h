// CMiscToolsPropPage: the service page of the preferences sheet for support staff: shell viewer
// registration with the offer to reboot, the raw file viewer, the Devices folder and its import,
// removal of "CVS" folders from a tree, the user ini files, language presets, the preloaded
// library list, the library load check with its automatic interval, the device-list timer
// period, threaded detail views and the process information tool. The page also owns the
// periodic library check that idle processing runs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "ui/frame/PrefsDevices.h"

class CPreferencesPC;
class CProgress;
class CThemeComboBox;
class QCheckBox;
class QLineEdit;
class QPushButton;

// What the page asks of the application and the system; the defaults are the application's.
class IMiscToolsServices {
public:
    virtual ~IMiscToolsServices() = default;
    virtual bool IsShuttingDown();
    virtual bool AreViewersRegistered();
    // Registers or deregisters the shell viewers of raw scan files; true on success.
    virtual bool SetViewersRegistered(bool doRegister);
    virtual void ChooseRuvoFileViewer();
    virtual void CollectLanguagePresets();
    virtual void EnableAppWindows(bool enable);
    virtual void SavePreferences();
    // Ends the application's run (after a reboot request went out).
    virtual void QuitApplication();
    virtual CPreferencesPC* GetPreferences();
    // The message catalogue is loaded and the main preview window has a device manager.
    virtual bool CanImportDevices();
    // Copies the current Devices folder's contents into the new folder, reporting to the
    // progress window.
    virtual void ImportDevicesFolder(const std::string& newFolder, CProgress* progress);
    virtual void RepaintDetailWindow();
    // A folder dialog at the remembered location; the chosen folder's path as the file
    // system's bytes, false when cancelled.
    virtual bool ChooseFolder(int location, const QString& title, std::string& folder);
    // Opens a document with its associated program; 0 when started.
    virtual int OpenDocument(const std::string& path);
    // Starts a program by absolute path with its arguments; 0 when started.
    virtual int StartProgram(const std::vector<std::string>& argv);
    // The program folder with a trailing separator.
    virtual std::string GetProgramFolder();
};

// The automatic library check (process-wide, not stored): off at start, every 5000 ms.
bool IsAutoDllCheckOn();
int GetAutoDllCheckInterval();
void SetAutoDllCheck(bool on, int intervalMs);
// Idle processing: with LogEvent on, bit 0x10000 of the trace mask set and the automatic check
// on, runs the check once more than the interval has passed since the last one and traces every
// library it reports. True when it ran.
bool RunPeriodicDllCheck(std::int64_t nowMs);

class CMiscToolsPropPage : public QWidget, public IPrefsPage {
public:
    static constexpr int kTemplateId = 2032;
    static constexpr int kViewersButton = 2103, kViewerProgramButton = 2105, kProcessInfoButton = 2096,
                         kImportDevicesButton = 2107, kRemoveCvsButton = 2108, kUserLinksButton = 2109,
                         kQvIniButton = 2111, kPrefXmlButton = 2112, kLanguagePresetsButton = 2110,
                         kPreloadListButton = 2113, kDevicesFolderEdit = 2129, kCvsFolderEdit = 2130,
                         kTimerPeriodEdit = 2205, kDllCheckCombo = 2210, kDllLoadCheckBox = 2211,
                         kThreadedDetailBox = 2213, kCrashTestButton = 2153;
    // The trace and debug-level bit of the library load analysis.
    static constexpr std::uint32_t kDllAnalysisBit = 0x10000;

    explicit CMiscToolsPropPage(std::unique_ptr<IMiscToolsServices> services, QWidget* parent = nullptr);
    ~CMiscToolsPropPage() override;

    // IPrefsPage: the first request for the widget initialises the page.
    QWidget* GetWidget() override;
    bool OnKillActive() override { return DoDataExchange(true); }
    void OnOK() override;
    void OnCancel() override;

    void OnInitDialog();
    // Saving checks the timer period (2000 to 10000 on current systems, else exactly 3000)
    // and refuses with the range message; false then.
    bool DoDataExchange(bool save);

    void OnViewers();
    void OnViewerProgram();
    void OnProcessInfo();
    void OnImportDevices();
    void OnRemoveCvs();
    void OnOpenUserLinks();
    void OnOpenQvIni();
    void OnOpenPrefXml();
    void OnLanguagePresets();
    void OnRemovePreloadList();
    void OnDllCheckSelected();
    void OnCrashTest();

    QWidget* GetControl(int id) const;
    CThemeComboBox* GetDllCheckCombo() const { return m_dllCheck; }
    // The text of the last CVS removal log and the file it was written to.
    const std::string& GetCvsLog() const { return m_cvsLog; }
    const std::string& GetCvsLogFile() const { return m_cvsLogFile; }

    std::string m_devicesFolder;
    std::string m_cvsFolder;
    int m_timerPeriod = 2000;
    int m_dllLoadCheck = 1;
    int m_threadedDetail = 1;

private:
    std::string SameFolderFile(const char* name) const;
    void OpenIfExists(const std::string& path);

    std::unique_ptr<IMiscToolsServices> m_services;
    std::map<int, QWidget*> m_controls;
    CThemeComboBox* m_dllCheck = nullptr;
    int m_previousCheckItem = 2;
    bool m_bInitialized = false;
    std::string m_cvsLog;
    std::string m_cvsLogFile;
};

// Makes the preferences sheet's tools page this one (the other kinds stay with the factory
// installed before).
void InstallMiscToolsPage();
