// CPrefsWindow: the preferences sheet: the scanner, camera, scan-to-file and output profile
// pages (and, with Alt held, the debug, tools and local-server pages) over a band of general
// settings. Pages are loaded from the preferences before it opens and applied after OK; the
// results tell the main frame what follows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>
#include <QString>

#include "ui/frame/PrefsDevices.h"
#include "ui/frame/PrefsWindowLink.h"

class CMyToolTipCtrl;
class CPPToolTip;
class CPreferences;
class CPrefsCamWindow;
class CPrefsScanWindow;
class CScanRuvoPrefsDialog;
class CThemeHelperST;
class CXPStyleButtonST;
class QComboBox;
class QLabel;
class QTabWidget;

class CPrefsWindow : public QDialog, public IPrefsWindow, public IOutputProfileServices {
public:
    // Band item numbers.
    static constexpr int kScannerOnlyBox = 1014, kLanguageLabel = 1012, kLanguageList = 1013, kOpenInAppBox = 1002,
                         kPathText = 1008, kSelectButton = 1003, kUnitsLabel = 1011, kUnitsList = 1007,
                         kAutoApplyBox = 1004, kDeletePrefsBox = 1009, kVerticalBox = 1006, kSaveButton = 1016,
                         kMailButton = 1017, kFeedbackBox = 1005, kMenuColorsButton = 1015;
    static constexpr int kBandHeight = 95;
    // The language ids of list entries 2 to 8.
    static constexpr int kLanguageIds[7] = {2052, 1031, 1033, 1034, 1036, 1040, 1041};

    // The devices and the environment may be null (no device; the application's defaults).
    CPrefsWindow(CPreferences* preferences, QWidget* parent, IPrefsDevices* devices = nullptr,
                 IPrefsEnvironment* environment = nullptr);
    ~CPrefsWindow() override;

    // IPrefsWindow
    bool RunModalAndApply() override;
    bool IsChanged() override { return m_bChanged; }
    bool GetDebugRefresh() override { return m_debugRefresh != 0; }
    int GetLanguageIndex() override { return m_nLanguageIndex; }
    int GetLocaleChoice() override { return m_nLocaleChoice; }
    bool IsLensCorrectionChanged() override { return m_bLensCorrectionChanged; }
    bool IsLensCorrectionOn() const { return m_bLensCorrectionOn; }
    bool GetScannerOnly() const { return m_bScannerOnly; }
    bool GetUseLink() const { return m_bUseLink; }
    bool GetAutoApplyAfterCrop() const { return m_bAutoApply; }
    bool GetUseMonitorFeedback() override { return m_bMonitorFeedback; }
    bool GetVerticalMainWindow() override { return m_bVertical; }
    int GetMeasureUnit() const { return m_nMeasureUnit; }
    QString GetLinkedApplicationPath() const { return m_linkedApp; }

    // Stores the active page as the page to open next (0 for a debug, tools or server page).
    void RememberActivePage() override;
    // The process-wide remembered page (-1 before the first opening).
    static int GetRememberedPage();
    static void SetRememberedPage(int page);
    // IOutputProfileServices, over the output profiles page's three lists.
    void FillOutputProfileLists() override;
    void RememberOutputProfileSelections() override;
    void ApplyOutputProfiles() override;
    IPrefsPage* GetOutputProfilesPage() const { return m_outputProfilesPage.get(); }

    // The language id that Preferences applies for a list index.
    static int LanguageIdOfIndex(int index);
    // Appends the extension (".icm" or ".icc") to a profile name unless the name already
    // holds it or the other of the two, letter case ignored.
    static std::string AppendProfileExtension(const std::string& name, const std::string& extension);
    // The list entry of an application language id.
    static int LanguageEntryOf(int languageId);

    QTabWidget* GetTabs() const { return m_tabs; }
    CPrefsScanWindow* GetScanPage() const { return m_scanPage.get(); }
    CPrefsCamWindow* GetCamPage() const { return m_camPage.get(); }
    bool HasCamPage() const { return m_bCamPage; }
    // Band actions (also the handlers of their controls).
    void OnLanguageSelected(int entry);
    void OnSelectApplication(bool ctrlHeld);
    void OnSaveNow();
    void OnMailPreferences();
    void OnMonitorFeedback(bool on);
    // Command 1015: the menu colour dialog, run by the installed runner (none: nothing).
    void OnMenuColors();
    static void SetMenuColorRunner(std::function<void(QWidget* parent)> runner);
    // What the path text shows of the linked application's path in its width (the path
    // ellipsis keeps the file name).
    QString GetShownPathText() const;
    // The path text's tool tip: the full path when it does not fit the control, else empty.
    QString GetPathToolTip() const;
    // The rich tool tip of the path text, which asks the sheet for its text before it shows.
    CPPToolTip& GetPathRichToolTip() { return *m_pathToolTip; }

protected:
    // Runs the sheet modally; the result of the modal runner (1 OK).
    virtual int RunSheet();
    // Opens the locale dialog; its choice after OK, else -1.
    virtual int RunLocaleDialog(int choice);
    // Asks for an application to link; empty when cancelled.
    virtual QString AskForApplication();
    void done(int result) override;
    // Answers the path tool tip's display request.
    bool event(QEvent* event) override;

private:
    // The action on each page of another window that the sheet shows (the debug, tools and
    // local server pages).
    void ForEachShownOtherPage(const std::function<void(IPrefsPage&)>& action);
    void BuildBand(QWidget* band);
    void InitBand();
    IPrefsEnvironment& Environment();

    CPreferences* m_pPreferences;
    IPrefsDevices* m_pDevices;
    IPrefsEnvironment* m_pEnvironment;
    IPrefsEnvironment m_defaultEnvironment;
    std::unique_ptr<CMyToolTipCtrl> m_toolTip;
    std::unique_ptr<CPPToolTip> m_pathToolTip;
    std::unique_ptr<CPrefsScanWindow> m_scanPage;
    std::unique_ptr<CPrefsCamWindow> m_camPage;
    std::unique_ptr<IPrefsPage> m_outputProfilesPage;
    std::unique_ptr<IPrefsPage> m_scanDebugPage;
    std::unique_ptr<IPrefsPage> m_camDebugPage;
    std::unique_ptr<CScanRuvoPrefsDialog> m_scanRuvoPage;
    std::unique_ptr<IPrefsPage> m_miscToolsPage;
    std::unique_ptr<IPrefsPage> m_localServerPage;
    QTabWidget* m_tabs = nullptr;
    // The band's check boxes and push buttons and the sheet's OK and Cancel are themed
    // buttons sharing this helper.
    std::unique_ptr<CThemeHelperST> m_theme;

    CXPStyleButtonST* m_scannerOnlyBox = nullptr;
    QComboBox* m_languageList = nullptr;
    CXPStyleButtonST* m_openInAppBox = nullptr;
    QLabel* m_pathText = nullptr;
    QComboBox* m_unitsList = nullptr;
    CXPStyleButtonST* m_autoApplyBox = nullptr;
    CXPStyleButtonST* m_deletePrefsBox = nullptr;
    CXPStyleButtonST* m_verticalBox = nullptr;
    CXPStyleButtonST* m_feedbackBox = nullptr;
    CXPStyleButtonST* m_mailButton = nullptr;
    QString m_linkedApp;

    int m_nRememberedPage = -1;
    // The output profile selections (RGB, CMYK, gray) the output profiles page opened with.
    int m_outputProfileSelections[3] = {-1, -1, -1};
    int m_nEnglishItem = -1;
    int m_nLastLanguageEntry = 4;
    bool m_bChanged = false;
    std::uint8_t m_debugRefresh = 0;
    bool m_bLensCorrectionChanged = false;
    bool m_bLensCorrectionOn = false;
    bool m_bCamPage = false, m_bScanDebugPage = false, m_bCamDebugPage = false, m_bMiscToolsPage = false,
         m_bLocalServerPage = false;

    bool m_bUseLink = false;
    bool m_bScannerOnly = false;
    int m_nMeasureUnit = 0;
    int m_nLanguageIndex = 4;
    int m_nLocaleChoice = 1;
    bool m_bAutoApply = false;
    bool m_bMonitorFeedback = false;
    bool m_bVertical = false;
    bool m_bExpert = false;
};
