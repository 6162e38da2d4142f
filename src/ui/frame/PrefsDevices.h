// What the preferences sheet and its pages ask of the preview window's devices and of the
// application: the current device and its camera or scanner, the preview window's
// preference hand-over, and the process-wide settings the band edits. The preview window
// and the application implement them; the defaults answer as when there is no device.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/MapiMailer.h"

class CColorProfileComboBox;
class QWidget;

// The preferences sheet's services for the output profiles page's lists: filling them and
// selecting the stored defaults, remembering the selections the page opened with, storing
// the chosen profiles (the page's OK), and remembering the sheet's active page (the page's OK
// and Cancel).
class IOutputProfileServices {
public:
    virtual ~IOutputProfileServices() = default;
    virtual void FillOutputProfileLists() = 0;
    virtual void RememberOutputProfileSelections() = 0;
    virtual void ApplyOutputProfiles() = 0;
    virtual void RememberActivePage() = 0;
};

class IPrefsDevices {
public:
    virtual ~IPrefsDevices() = default;
    // A current device exists; it is a camera (device type 1); it has a camera object.
    virtual bool HasCurrentDevice() { return false; }
    virtual bool IsCameraDeviceSelected() { return false; }
    virtual bool HasCamera() { return false; }

    // --- the camera of the current device ---
    // The camera-system test: the back family, body kind and body code it reports.
    virtual bool CanUpdateCameraSystem(int& family, int& kind, int& body) {
        return (void)family, (void)kind, (void)body, false;
    }
    // The body code the camera reports (99 when it reports none).
    virtual int GetCameraBodyCode() { return 99; }
    // Whether the body can be chosen for the camera's back and adapter.
    virtual bool IsBodySelectable(bool restrictToAdapter, int bodyCode) { return (void)restrictToAdapter, bodyCode != 0; }
    // The camera's default delay for the body.
    virtual int GetDefaultCameraDelay(int bodyCode) { return (void)bodyCode, 200; }
    // The delay the reset button shows: the body table's delay for codes 100 to 135, else 80.
    virtual int GetResetCameraDelay(int bodyCode) { return GetDefaultCameraDelay(bodyCode); }
    virtual int GetCameraAdapter() { return 0; }
    virtual int GetCameraBackType() { return 0; }
    virtual void SetCameraBody(int bodyCode) { (void)bodyCode; }
    // Sets the camera's link aside when it is a simulated link, so that the body questions
    // are answered without it; true when it did. The camera stays connected and gets the
    // same link back from ReattachCameraLink.
    virtual bool DetachSimulatedCameraLink() { return false; }
    virtual void ReattachCameraLink() {}

    // --- the scanner of the current device ---
    // The scanner keeps its idle timers itself (timing class 2).
    virtual bool HasTimingPage() { return false; }
    // Reads the scanner's light-off minutes and power-off value.
    virtual void ReadIdleTimers(std::uint16_t& lightOffMinutes, std::uint16_t& powerOff) {
        (void)lightOffMinutes, (void)powerOff;
    }
    // The kind of connection of the scanner ("" when it is not a SCSI device).
    virtual std::string GetConnectionText() { return {}; }

    // --- the preview window ---
    // Passes the preferences on to the devices (the scanner's timers and page flag).
    virtual void ApplyPreferences() {}
    // The preview window takes up changed default output profiles.
    virtual void ApplyDefaultOutputProfiles() {}
    // The monitor feedback facility exists and is usable.
    virtual bool HasMonitorFeedback() { return false; }
    virtual bool IsMonitorFeedbackUsable() { return false; }
    // Reads the display's gamma ramp, writes a copy and then the saved ramp back; false when
    // any step fails (or the display has no ramp to set).
    virtual bool TestGammaRamp() { return false; }
};

// The process-wide state and actions of the application that the band uses.
class IPrefsEnvironment {
public:
    virtual ~IPrefsEnvironment() = default;
    virtual bool IsScannerOnly() { return false; }
    virtual void SetScannerOnly(bool scannerOnly) { (void)scannerOnly; }
    virtual int GetLanguageId() { return 1033; }
    virtual int GetLocaleChoice() { return 1; }
    virtual bool UsesLocalServer() { return false; }
    virtual bool GetDeletePrefsFolderAtExit() { return false; }
    virtual void SetDeletePrefsFolderAtExit(bool deleteFolder) { (void)deleteFolder; }
    // The warning that the preferences folder goes when the program quits.
    virtual void WarnPrefsFolderDeletion() {}
    // A language's resource library exists; the program's Misc ini exists.
    virtual bool HasLanguageLibrary(int languageId) { return languageId == 1033; }
    virtual bool HasMiscIni() { return true; }
    virtual void SavePreferences() {}
    virtual std::string GetUserLinksIniPath() { return {}; }
    // The user's login name, empty when unknown.
    virtual std::string GetUserName();
    // Hands the mail to the program's mailer (the desktop's composer, which shows it before
    // anything goes): 0 handed over, -1 no mail program, 1 logon or sending failed.
    virtual int SendMail(const MapiMailMessage& message);
    // The support address mail goes to.
    virtual std::string GetSupportAddress() { return "support@vantrel.invalid"; }
};

// The pages of other windows that the sheet holds: each is a widget with the refresh request
// that the sheet reads after OK (the debug pages'; 0 for the others).
class IPrefsPage {
public:
    virtual ~IPrefsPage() = default;
    virtual QWidget* GetWidget() = 0;
    virtual std::uint8_t GetRefreshRequest() { return 0; }
    // Checks the page's values before the sheet closes with OK; false keeps the sheet open
    // (the page has told the user why).
    virtual bool OnKillActive() { return true; }
    // The sheet's OK (before it reads the refresh request) and Cancel, for a page it shows.
    virtual void OnOK() {}
    virtual void OnCancel() {}
    // The output profiles page: its lists (0 RGB, 1 CMYK, 2 gray; null when not a window) and
    // the sheet's services for them, which the sheet hands it when it is built.
    virtual CColorProfileComboBox* GetOutputProfileList(int list) { return (void)list, nullptr; }
    virtual void SetOutputProfileServices(IOutputProfileServices* services) { (void)services; }
};

enum EPrefsPageKind : int {
    ePrefsScanDebugPage = 0,
    ePrefsCamDebugPage = 1,
    ePrefsMiscToolsPage = 2,
    ePrefsLocalServerPage = 3,
    ePrefsOutputProfilesPage = 4,
};
// Makes the page of the kind; the default makes an empty page.
using CPrefsPageFactory = std::function<std::unique_ptr<IPrefsPage>(int kind)>;
void SetPrefsPageFactory(CPrefsPageFactory factory);
// The installed factory (empty when none), so that an installer can chain it.
CPrefsPageFactory GetPrefsPageFactory();
std::unique_ptr<IPrefsPage> MakePrefsPage(int kind);
