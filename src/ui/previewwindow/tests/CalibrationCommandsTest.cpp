// The scanner calibration commands over a recording scanner and recording service dialogs:
// the re-entry guard, the focus steps of the two sets with their levels, the measurements
// alone with Alt+Shift, the white calibration modes and the result messages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "platform/FrameworkException.h"
#include "settings/Progress.h"
#include "core/ServiceLevel.h"
#include "scanner/ScannerSCSI.h"
#include "settings/PreferencesPC.h"
#include "scanner/ScannerSCSIPC.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedFilmScanner.h"
#include "ui/app/AboutTexts.h"
#include "ui/app/App.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/ServiceCommandLinks.h"
#include "ui/kit/CommandTarget.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewCalibration.h"
#include "ui/previewwindow/ScannerCalibrationLink.h"
#include "ui/service/ServiceCalibrationDialogs.h"
#include "ui/previewwindow/tests/PreviewWindowTestSupport.h"
#include "ui/previewwindow/tests/ScannerRoadRig.h"
#include "ui/service/CCDImprintDialog.h"
#include "ui/service/FocusCalibrationDialogs.h"

namespace calibration_commands_test {

class CRecordingCalibrationScanner : public IPreviewCalibrationScanner {
public:
    int GetScannerType() override { return m_type; }
    int GetFocusKind() override { return m_focusKind; }
    int QueryFaultPixelState() override { return m_faultState; }
    void ReloadFaultPixelTable() override { ++m_reloads; }
    int RunImprintCalibration() override { return ++m_imprints, 0; }
    void SetImprintCorrection(bool on) override { m_imprintSetting = on; }
    int SyncModePages(bool final) override { return m_syncs.push_back(final), 0; }
    void PrepareFocusing() override {}
    int RunFocusStep(int code, int level) override {
        m_steps.push_back({code, level});
        return code == m_failingCode ? 7 : 0;
    }
    void TakeFocusValues(int level) override { m_taken.push_back(level); }
    void EndFocusing() override {}
    int MeasureFocus(int position, int& value, std::array<std::uint8_t, 20>& record) override {
        m_measured.push_back(position);
        value = position * 10;
        record.fill(static_cast<std::uint8_t>(position));
        return 0;
    }
    int RunWhiteCalibration(int mode, std::uint16_t value) override {
        m_whiteModes.push_back(mode);
        m_whiteValue = value;
        return 0;
    }
    int RunExternalWhiteCalibration() override { return m_externalResult; }
    int CheckFeeder() override { return ++m_feederChecks, 0; }

    int m_type = 0;
    int m_focusKind = 0;
    int m_faultState = 0;
    int m_failingCode = -1;
    int m_externalResult = 0;
    int m_reloads = 0;
    int m_imprints = 0;
    bool m_imprintSetting = false;
    int m_feederChecks = 0;
    std::uint16_t m_whiteValue = 0;
    std::vector<bool> m_syncs;
    std::vector<std::pair<int, int>> m_steps;
    std::vector<int> m_taken;
    std::vector<int> m_measured;
    std::vector<int> m_whiteModes;
};

class CRecordingCalibrationDialogs : public IPreviewCalibrationDialogs {
public:
    bool RunFocusDialog(bool typeTwo, SFocusOptions& options) override {
        ++m_focusDialogs;
        m_presetMeasure = options.measure;
        if (m_onFocusDialog)
            m_onFocusDialog();
        (void)typeTwo;
        options.measure = m_measure;
        options.firstSet = m_firstSet;
        options.secondSet = m_secondSet;
        return m_ok;
    }
    int RunImprintDialog(bool& option, bool) override {
        m_imprintGiven = option;
        option = m_imprintOption;
        return m_imprintEnd;
    }
    void ShowMotorPositions() override { ++m_motorDialogs; }
    void ShowFocusInfo(int, const std::array<int, 8>& values, const std::array<std::array<std::uint8_t, 20>, 8>&) override {
        m_infoValues = values;
        ++m_infoShown;
    }
    bool SelectWhiteCalibration(int& entry, std::uint16_t& value) override {
        entry = m_entry;
        value = 1234;
        return true;
    }
    bool RunExternalWhiteDialog(const QString& title, const QString& message) override {
        m_title = title;
        m_message = message;
        return true;
    }

    std::function<void()> m_onFocusDialog;
    bool m_ok = true;
    bool m_measure = false;
    bool m_firstSet = true;
    bool m_secondSet = false;
    bool m_presetMeasure = false;
    bool m_imprintOption = false;
    bool m_imprintGiven = false;
    int m_imprintEnd = 0;
    int m_entry = 0;
    int m_focusDialogs = 0;
    int m_motorDialogs = 0;
    int m_infoShown = 0;
    std::array<int, 8> m_infoValues{};
    QString m_title;
    QString m_message;
};

// The image data's progress window as the calibration drives it.
class CRecordingProgress : public CProgress {
public:
    void SetText(const char* text) override { m_log.push_back(std::string("text ") + text); }
    void EnableCancel(bool enable) override { m_log.push_back(enable ? "cancel shown" : "cancel hidden"); }
    void End() override { m_log.push_back("end"); }
    std::vector<std::string> m_log;
};

class CalibrationCommandsTest : public testing::Test {
protected:
    void SetUp() override {
        m_window = m_rig.MakeWindow();
        m_window->SetCalibration(&m_scanner, &m_dialogs);
        m_window->m_keyModifiers = [this] { return m_keys; };
        m_window->m_showCalibrationResult = [this](const QString& text, const QString& caption) {
            m_results.push_back(text);
            m_captions.push_back(caption);
        };
        m_window->m_askOkCancel = [this](const QString&) { return m_confirm; };
        m_window->m_showMessage = [this](const QString& text) { m_messages.push_back(text); };
        // The image data owns its progress window.
        m_progress = new CRecordingProgress;
        m_rig.m_data.SetProgress(m_progress);
    }
    void TearDown() override { SetServiceLevel(kServiceLevelUser); }

    CWindowRig m_rig;
    CRecordingCalibrationScanner m_scanner;
    CRecordingCalibrationDialogs m_dialogs;
    std::unique_ptr<CPreviewWindow> m_window;
    Qt::KeyboardModifiers m_keys = Qt::NoModifier;
    bool m_confirm = true;
    std::vector<QString> m_results;
    std::vector<QString> m_captions;
    std::vector<QString> m_messages;
    CRecordingProgress* m_progress = nullptr;
};

using Steps = std::vector<std::pair<int, int>>;

TEST_F(CalibrationCommandsTest, ASecondCommandWhileOneRunsIsIgnored) {
    m_dialogs.m_onFocusDialog = [this] { m_window->OnCalibrate(); };
    m_window->OnCalibrate();
    EXPECT_EQ(m_dialogs.m_focusDialogs, 1);
    EXPECT_FALSE(m_window->m_bCalibrationRunning);
    m_dialogs.m_onFocusDialog = nullptr;
    m_window->OnCalibrate();
    EXPECT_EQ(m_dialogs.m_focusDialogs, 2);
}

TEST_F(CalibrationCommandsTest, FocusSetsRunTheirStepsAndMeasurements) {
    m_scanner.m_type = 2;
    m_dialogs.m_secondSet = true;
    m_dialogs.m_measure = true;
    m_window->OnCalibrate();
    EXPECT_EQ(m_scanner.m_steps, (Steps{{3, 0}, {16, 0}, {7, 0}, {18, 0}, {9, 5}, {17, 5}, {19, 5}, {14, 5}}));
    EXPECT_EQ(m_scanner.m_measured, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(m_dialogs.m_infoShown, 1);
    EXPECT_EQ(m_dialogs.m_infoValues[6], 60);
    ASSERT_EQ(m_results.size(), 1u);
    EXPECT_EQ(m_results[0], "Focus calibration was successfully finished");
    EXPECT_EQ(m_captions[0], "Focus Calibration");

    // Only the second set: positions 4 to 7.
    m_scanner.m_steps.clear();
    m_scanner.m_measured.clear();
    m_dialogs.m_firstSet = false;
    m_window->OnCalibrate();
    EXPECT_EQ(m_scanner.m_steps, (Steps{{9, 5}, {17, 5}, {19, 5}, {14, 5}}));
    EXPECT_EQ(m_scanner.m_measured, (std::vector<int>{4, 5, 6, 7}));
}

TEST_F(CalibrationCommandsTest, AFailingStepStopsAndNoValuesAreShown) {
    m_scanner.m_failingCode = 16;
    m_dialogs.m_measure = true;
    m_window->OnCalibrate();
    EXPECT_EQ(m_scanner.m_steps, (Steps{{3, 0}, {16, 0}}));
    EXPECT_TRUE(m_scanner.m_measured.empty());
    EXPECT_EQ(m_dialogs.m_infoShown, 0);
    ASSERT_EQ(m_results.size(), 1u);
    EXPECT_EQ(m_results[0], "Focus calibration failed!");
}

TEST_F(CalibrationCommandsTest, ServiceBitTwoWithAltShiftOnlyMeasures) {
    SetServiceLevel(kServiceLevelService);
    m_dialogs.m_measure = true;
    // Alt+Shift opens the imprint calibration from the command; the focus road is asked
    // directly with the keys held.
    m_keys = Qt::AltModifier | Qt::ShiftModifier;
    m_window->RunFocusCalibration();
    EXPECT_TRUE(m_dialogs.m_presetMeasure);
    EXPECT_TRUE(m_scanner.m_steps.empty());
    EXPECT_EQ(m_scanner.m_measured, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(m_scanner.m_taken.empty());

    // Without the keys the steps run, the values are written back and the final sync runs.
    m_keys = Qt::NoModifier;
    m_window->RunFocusCalibration();
    EXPECT_EQ(m_scanner.m_steps.size(), 4u);
    EXPECT_EQ(m_scanner.m_taken, std::vector<int>{0});
    ASSERT_FALSE(m_scanner.m_syncs.empty());
    EXPECT_TRUE(m_scanner.m_syncs.back());
}

TEST_F(CalibrationCommandsTest, TheFocusStepsReportInTheProgressWindowWithCancelOnlyWhileTheyRun) {
    SetServiceLevel(kServiceLevelService);
    m_dialogs.m_measure = true;
    m_window->OnCalibrate();
    const std::string update = "text Updating calibration values. Please wait...";
    EXPECT_EQ(m_progress->m_log,
              (std::vector<std::string>{"cancel shown", "text ", "end", "text ", "end", "text ", "end", "text ", "end",
                                        "cancel hidden", update, "cancel hidden", update}));
}

TEST_F(CalibrationCommandsTest, AThrownCalibrationShowsTheOneTextOfItsKind) {
    struct SCase {
        std::function<void()> raise;
        const char* shown; // nullptr: no message
    };
    const SCase cases[] = {
        {[] { throw CFileException(); }, "A file read/write operation failed!."},
        {[] { throw CFileException("Drive E: is full."); }, "Drive E: is full."},
        {[] { throw CMemoryException(); }, "Out of memory !. You should properly quit Vantrel asap."},
        {[] { throw CFrameworkException(); }, "Out of memory !. You should properly quit Vantrel asap."},
        {[] { throw CMemoryException("Own memory report"); }, "Own memory report"},
        {[] { throw std::bad_alloc(); }, "Out of memory !. You should properly quit Vantrel asap."},
        {[] { throw std::runtime_error("motor stalled"); }, "motor stalled"},
        {[] { throw 7; }, nullptr},
    };
    // The framework's and memory exceptions reach the program's own report as boxes; the
    // window's message shows the rest.
    CHeadlessMessageBoxPresenter boxes;
    SetMessageBoxPresenter(&boxes);
    for (const SCase& c : cases) {
        m_messages.clear();
        m_dialogs.m_onFocusDialog = c.raise;
        m_window->OnCalibrate();
        std::vector<QString> shown = m_messages;
        for (const CMessageBoxRequest& box : boxes.TakeShown())
            shown.push_back(QString::fromStdU16String(box.m_text));
        if (c.shown)
            EXPECT_EQ(shown, std::vector<QString>{QString::fromUtf8(c.shown)});
        else
            EXPECT_TRUE(shown.empty());
        EXPECT_FALSE(m_window->m_bCalibrationRunning) << (c.shown ? c.shown : "unknown");
    }
    SetMessageBoxPresenter(nullptr);
}

TEST_F(CalibrationCommandsTest, HiddenVariantsAndWhiteCalibration) {
    m_keys = Qt::AltModifier | Qt::ControlModifier;
    m_window->OnCalibrate();
    EXPECT_EQ(m_dialogs.m_motorDialogs, 1);
    EXPECT_EQ(m_dialogs.m_focusDialogs, 0);

    for (int entry : {0, 1, 2, 3}) {
        m_dialogs.m_entry = entry;
        m_window->OnWhiteCalibration();
    }
    EXPECT_EQ(m_scanner.m_whiteModes, (std::vector<int>{5, 4, 24, 2}));
    EXPECT_EQ(m_scanner.m_whiteValue, 1234);
    EXPECT_FALSE(m_window->m_bBusy);

    m_keys = Qt::NoModifier;
    m_scanner.m_externalResult = 3;
    m_window->OnWhiteCalibration();
    EXPECT_TRUE(m_dialogs.m_message.contains("210"));
    ASSERT_EQ(m_results.size(), 1u);
    EXPECT_EQ(m_results[0], "White calibration failed!");
    EXPECT_EQ(m_captions[0], "White calibration");

    m_window->m_bBusy = true;
    m_window->OnCheckFeeder();
    EXPECT_EQ(m_scanner.m_feederChecks, 0);
    m_window->m_bBusy = false;
    m_window->OnCheckFeeder();
    EXPECT_EQ(m_scanner.m_feederChecks, 1);
}

TEST_F(CalibrationCommandsTest, ImprintCalibrationKeepsThePreviousSettingWhenCancelled) {
    m_keys = Qt::AltModifier | Qt::ShiftModifier;
    CPreferencesPC& preferences = m_rig.Preferences();
    // The dialog starts from the preference, whatever the window held before.
    preferences.SetScannerOption(1);
    m_window->m_bImprintCorrection = false;
    m_dialogs.m_imprintEnd = 2; // Cancel
    m_dialogs.m_imprintOption = false;
    m_window->OnCalibrate();
    EXPECT_TRUE(m_dialogs.m_imprintGiven);
    EXPECT_TRUE(m_window->m_bImprintCorrection);
    EXPECT_EQ(preferences.GetScannerOption(), 1);
    EXPECT_TRUE(m_scanner.m_imprintSetting);

    // The stored calibration switched off: the preference takes it.
    m_dialogs.m_imprintEnd = 1318;
    m_window->OnCalibrate();
    EXPECT_FALSE(m_window->m_bImprintCorrection);
    EXPECT_EQ(preferences.GetScannerOption(), 0);
    EXPECT_FALSE(m_scanner.m_imprintSetting);
    EXPECT_EQ(m_scanner.m_reloads, 1);
    m_dialogs.m_imprintEnd = 2;
    m_dialogs.m_imprintOption = true;
    m_window->OnCalibrate();
    EXPECT_FALSE(m_dialogs.m_imprintGiven);
    EXPECT_EQ(preferences.GetScannerOption(), 0);

    // A refused replacement calibrates nothing and still switches the calibration on.
    m_scanner.m_faultState = 1;
    m_confirm = false;
    m_dialogs.m_imprintEnd = 1319;
    m_window->OnCalibrate();
    EXPECT_EQ(m_scanner.m_imprints, 0);
    EXPECT_TRUE(m_window->m_bImprintCorrection);
    EXPECT_EQ(preferences.GetScannerOption(), 1);
}

// Without a scanner side installed the command works on the film scanner of the image data
// through the CCD imprint dialog itself: a stored calibration (state 1) leaves the restore
// button disabled; the store button with the switch off, confirmed, reads the record again
// from the scanner and turns the correction off in the scanner and the preferences.
TEST(ImprintCalibrationOnTheScanner, TheDialogStoresTheSwitchAndTheRecordIsReadAgain) {
    CWindowRig rig;
    std::unique_ptr<CPreviewWindow> window = rig.MakeWindow();
    window->m_askOkCancel = [](const QString&) { return true; };
    auto* scanner = dynamic_cast<CScannerSCSI*>(rig.m_data.GetDeviceScanner());
    ASSERT_NE(scanner, nullptr);
    const std::string block = std::string("Faul Pixs", 10) + "  1\n  0\n  0\n" + "  5\t  5\n 123\t -45\n" +
                              "  0\t  0\n  0\t  0\n" + "1\n";
    std::vector<std::uint8_t> memory(1024, 0);
    memory.insert(memory.end(), block.begin(), block.end());
    auto sim = std::make_shared<CSimulatedFilmScanner>("Quorax", "Sindral Alto", "V3.0");
    sim->blocks[0xE0000000] = memory;
    auto bus = std::make_shared<CSimulatedBus>();
    bus->Attach(CDeviceID(0, 3), sim);
    CRecordingTransport transport(bus);
    transport.SetDeviceID(CDeviceID(0, 3));
    transport.SetConnected(true);
    scanner->SetInterface(&transport);
    scanner->SetFaultCorrection(true);
    rig.Preferences().SetScannerOption(1);

    bool restoreEnabled = true;
    bool checkedAtStart = false;
    std::size_t receivedInDialog = 0;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CCCDImprintCaliDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        receivedInDialog = sim->Received().size();
        restoreEnabled = GetDlgItem(dialog, CCCDImprintCaliDlg::kRestoreId)->isEnabled();
        checkedAtStart = IsItemChecked(dialog, CCCDImprintCaliDlg::kUseImprintId);
        SetItemChecked(dialog, CCCDImprintCaliDlg::kUseImprintId, false);
        static_cast<QPushButton*>(GetDlgItem(dialog, CCCDImprintCaliDlg::kRestoreId))->setEnabled(true);
        static_cast<QPushButton*>(GetDlgItem(dialog, CCCDImprintCaliDlg::kRestoreId))->click();
    });
    window->RunImprintCalibration();
    EXPECT_FALSE(restoreEnabled);
    EXPECT_TRUE(checkedAtStart);
    EXPECT_GT(sim->Received().size(), receivedInDialog);
    EXPECT_EQ(scanner->GetPixelFaults(false).list, (std::vector<std::int16_t>{1, 123, -45, 0, 0, 1}));
    EXPECT_FALSE(scanner->IsFaultCorrectionOn());
    EXPECT_EQ(rig.Preferences().GetScannerOption(), 0);
    scanner->SetInterface(nullptr);
}

// The keys the application reads for its calibration commands.
class CHeldKeys : public IKeyStateSource {
public:
    CHeldKeys() { SetKeyStateSource(this); }
    ~CHeldKeys() override { SetKeyStateSource(nullptr); }
    bool IsKeyHeld(int key) override { return key >= 0 && key < 3 && m_held[key]; }
    void Hold(bool alt, bool ctrl, bool shift) { m_held[0] = alt, m_held[1] = ctrl, m_held[2] = shift; }
    bool m_held[3] = {false, false, false};
};

// Another dialog than the one a test waits for (a key taken as held opens another
// calibration's) is closed, so that the test fails instead of waiting for it for ever.
void RejectModalDialog() {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        dialog->reject();
}

// The application's service and calibration commands reach the real window on a simulated
// film scanner of service kind 2 behind the SCSI generic transport.
class AppCalibrationCommandsTest : public testing::Test {
protected:
    bool Enabled(int command) {
        return QueryCommandState(command, m_road.m_rig.m_frame.GetCommandChain()).m_enabled;
    }
    CScannerRoadRig m_road{"Sindral 540"};
    CPreviewWindow& m_window = *m_road.m_window;
    CApp& m_app = m_road.m_rig.m_app;
    CHeldKeys m_keys;
};

// The imprint command opens the CCD imprint dialog itself while the window is marked busy; a
// second service command then finds the busy flag and does nothing. Storing the switch off,
// confirmed, reads the record again from the scanner and turns the correction off in the
// scanner and the preferences. Alt+Shift with the focus command opens the same dialog, and
// Escape there keeps the setting.
TEST_F(AppCalibrationCommandsTest, TheImprintCommandRunsTheDialogOnTheScannerUnderTheBusyFlag) {
    ASSERT_EQ(dynamic_cast<IServiceCommandLinks*>(m_app.GetPreviewWindow()), static_cast<IServiceCommandLinks*>(&m_window));
    auto* scanner = dynamic_cast<CScannerSCSI*>(m_road.m_data->GetDeviceScanner());
    ASSERT_NE(scanner, nullptr);
    EXPECT_TRUE(m_window.PassesCalibrationCheck());
    EXPECT_TRUE(Enabled(41665));
    EXPECT_TRUE(Enabled(32980));
    EXPECT_TRUE(Enabled(32981));
    EXPECT_TRUE(Enabled(41670));
    m_window.m_askOkCancel = [](const QString&) { return true; };
    m_road.m_rig.Preferences().SetScannerOption(1);
    scanner->SetFaultCorrection(true);

    bool dialogShown = false;
    bool busyInDialog = false;
    bool checkedAtStart = false;
    bool secondRan = true;
    std::size_t receivedInDialog = 0;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CCCDImprintCaliDlg*>(QApplication::activeModalWidget());
        if (!dialog)
            RejectModalDialog();
        ASSERT_NE(dialog, nullptr);
        dialogShown = true;
        busyInDialog = m_window.IsDeviceBusy();
        checkedAtStart = IsItemChecked(dialog, CCCDImprintCaliDlg::kUseImprintId);
        // The memory test would send its diagnostic and clear the flag at its end.
        const std::size_t beforeSecond = m_road.m_sim->Received().size();
        m_app.ExecuteCommand(41670);
        receivedInDialog = m_road.m_sim->Received().size();
        secondRan = receivedInDialog != beforeSecond || !m_window.IsDeviceBusy();
        SetItemChecked(dialog, CCCDImprintCaliDlg::kUseImprintId, false);
        auto* store = static_cast<QPushButton*>(GetDlgItem(dialog, CCCDImprintCaliDlg::kRestoreId));
        store->setEnabled(true);
        store->click();
    });
    m_app.ExecuteCommand(41665);
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(busyInDialog);
    EXPECT_TRUE(checkedAtStart);
    EXPECT_FALSE(secondRan);
    EXPECT_GT(m_road.m_sim->Received().size(), receivedInDialog);
    EXPECT_FALSE(m_window.IsDeviceBusy());
    EXPECT_FALSE(scanner->IsFaultCorrectionOn());
    EXPECT_EQ(m_road.m_rig.Preferences().GetScannerOption(), 0);

    m_keys.Hold(true, false, true);
    bool again = false;
    QTimer::singleShot(0, [&] {
        if (auto* dialog = dynamic_cast<CCCDImprintCaliDlg*>(QApplication::activeModalWidget())) {
            again = true;
            SetItemChecked(dialog, CCCDImprintCaliDlg::kUseImprintId, true);
            static_cast<QDialog*>(dialog)->reject();
        } else {
            RejectModalDialog();
        }
    });
    m_app.ExecuteCommand(32980);
    EXPECT_TRUE(again);
    EXPECT_EQ(m_road.m_rig.Preferences().GetScannerOption(), 0);
}

// The focus and white commands reach the window's calibrations, the variants with Alt+Ctrl;
// the motor sequence's command flag is the window's.
TEST_F(AppCalibrationCommandsTest, FocusAndWhiteCommandsReachTheWindowsCalibrations) {
    CRecordingCalibrationScanner scanner;
    CRecordingCalibrationDialogs dialogs;
    m_window.SetCalibration(&scanner, &dialogs);
    m_window.m_showCalibrationResult = [](const QString&, const QString&) {};
    dialogs.m_ok = false;

    m_app.ExecuteCommand(32980);
    EXPECT_EQ(dialogs.m_focusDialogs, 1);
    m_app.ExecuteCommand(32981);
    EXPECT_FALSE(dialogs.m_title.isEmpty());
    EXPECT_TRUE(scanner.m_whiteModes.empty());

    m_keys.Hold(true, true, false);
    m_app.ExecuteCommand(32980);
    EXPECT_EQ(dialogs.m_motorDialogs, 1);
    EXPECT_EQ(dialogs.m_focusDialogs, 1);
    m_app.ExecuteCommand(32981);
    EXPECT_EQ(scanner.m_whiteModes.size(), 1u);

    m_window.SetCommandFlag(true);
    EXPECT_TRUE(m_window.IsCommandRunning());
    m_window.SetCommandFlag(false);
    m_window.SetCalibration(nullptr, nullptr);
}

// Without installed sides the focus and white commands work on the image data's film scanner
// through the service dialogs themselves: the focus options dialog of the scanner's line and
// the external white dialog with the texts built for it; cancelling either runs nothing and
// shows no result.
TEST_F(AppCalibrationCommandsTest, WithoutInstalledSidesTheCommandsOpenTheServiceDialogsForTheFilmScanner) {
    std::vector<QString> results;
    m_window.m_showCalibrationResult = [&](const QString& text, const QString&) { results.push_back(text); };
    auto* scanner = dynamic_cast<CScannerSCSI*>(m_road.m_data->GetDeviceScanner());
    ASSERT_NE(scanner, nullptr);
    const bool newerLine = scanner->GetGeneration() == 2;

    bool focusShown = false;
    bool lineDialog = false;
    std::size_t sentInDialog = 0;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CFocusCaliDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        focusShown = true;
        lineDialog = dynamic_cast<CVegaFocusCaliDlg*>(dialog) != nullptr;
        sentInDialog = m_road.m_sim->Received().size();
        dialog->reject();
    });
    m_app.ExecuteCommand(32980);
    EXPECT_TRUE(focusShown);
    EXPECT_EQ(lineDialog, newerLine);
    EXPECT_EQ(m_road.m_sim->Received().size(), sentInDialog) << "a cancelled dialog runs no step";
    EXPECT_TRUE(results.empty());

    QString title;
    QString message;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CExternWhiteCaliDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        title = GetWindowTextOf(GetDlgItem(dialog, CExternWhiteCaliDlg::kFirstTextId));
        message = GetWindowTextOf(GetDlgItem(dialog, CExternWhiteCaliDlg::kSecondTextId));
        dialog->reject();
    });
    m_app.ExecuteCommand(32981);
    EXPECT_FALSE(title.isEmpty());
    EXPECT_TRUE(message.contains(newerLine ? QStringLiteral("300") : QStringLiteral("210"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("^0")));
    EXPECT_TRUE(results.empty());
}

// The scanner side over the simulated film scanner: a focus step calibrates the table entry
// of its code against the target; the entry keeps the new values only when the level's values
// were taken, and is given back at the end otherwise. A measurement answers the resolution it
// measured at and the five mean sharpness values as its record.
TEST_F(AppCalibrationCommandsTest, TheScannerSideCalibratesTheEntryOfTheStepAndKeepsItOnlyWhenTaken) {
    auto* scanner = dynamic_cast<CScannerSCSI*>(m_road.m_data->GetDeviceScanner());
    ASSERT_NE(scanner, nullptr);
    m_road.m_sim->focusPeakLine = 60;
    m_road.m_sim->barPeriod = 960;
    m_road.m_sim->barOffset = 100;
    CScannerCalibrationLink link(*scanner, nullptr);
    EXPECT_EQ(link.GetScannerType(), scanner->GetGeneration());
    const auto before = scanner->GetStoredTriples()[18];

    link.PrepareFocusing();
    ASSERT_EQ(link.RunFocusStep(18, 0), 0);
    const auto calibrated = scanner->GetStoredTriples()[18];
    EXPECT_NE(calibrated, before);
    link.EndFocusing();
    EXPECT_EQ(scanner->GetStoredTriples()[18], before) << "values not taken are given back";

    link.PrepareFocusing();
    ASSERT_EQ(link.RunFocusStep(18, 0), 0);
    link.TakeFocusValues(0);
    link.EndFocusing();
    EXPECT_EQ(scanner->GetStoredTriples()[18], calibrated);
    EXPECT_EQ(link.RunFocusStep(20, 0), 1) << "no such entry";

    int value = -1;
    std::array<std::uint8_t, 20> record{};
    ASSERT_EQ(link.MeasureFocus(0, value, record), 0);
    EXPECT_GT(value, 0);
    for (int mean : DecodeFocusRecord(record))
        EXPECT_GT(mean, 0);
    EXPECT_EQ(link.MeasureFocus(8, value, record), 1);
    EXPECT_EQ(value, 0);
}

// Taking a set's focus values after new calibration points recomputes the entries the scanner
// derives from the lens for that class (here the rows with a resolution of an older model): they follow the moved point, while the calibration points keep what was measured.
TEST(ScannerFocusSet, TakingTheValuesRecomputesTheDerivedEntriesThroughTheNewPoints) {
    // The rig's frame manager and message catalogue; the scanner is an older model, which the
    // device search does not take, attached directly.
    CScannerRoadRig road;
    auto sim = std::make_shared<CSimulatedFilmScanner>("Quorax", "Sindral Alto", "V3.0");
    auto bus = std::make_shared<CSimulatedBus>();
    bus->Attach(CDeviceID(0, 3), sim);
    CRecordingTransport transport(bus);
    transport.SetDeviceID(CDeviceID(0, 3));
    transport.SetConnected(true);
    CScannerSCSIPC older;
    older.SetAllowedModels(0xFFFF);
    older.SetInterface(&transport);
    CScannerSCSI* scanner = &older;
    ASSERT_EQ(scanner->GetGeneration(), 1) << scanner->GetModel();
    auto& table = scanner->GetStoredTriples();
    const auto before = table;
    CScannerCalibrationLink link(*scanner, nullptr);
    // A set not taken changes nothing.
    link.PrepareFocusing();
    link.EndFocusing();
    EXPECT_EQ(table, before);

    link.PrepareFocusing();
    // What a calibration of the first set's finest point measured.
    table[3][0] += 20000;
    table[3][1] += 30000;
    const auto point = table[3];
    link.TakeFocusValues(0);
    link.EndFocusing();
    EXPECT_EQ(table[3], point);
    for (int entry : {1, 2, 4, 6}) {
        const auto& e = table[static_cast<std::size_t>(entry)];
        EXPECT_NE(e, before[static_cast<std::size_t>(entry)]) << entry;
        EXPECT_EQ(e[2], before[static_cast<std::size_t>(entry)][2]) << entry;
    }
    // Entry 1 is the 2400 dpi row of the first model of the line, the 3200 dpi row of the next.
    const float resolution = scanner->GetModel() == 2 ? 2400.0f : 3200.0f;
    EXPECT_EQ(table[1][0], scanner->GetCCDFocusPosition(0, resolution));
    EXPECT_EQ(table[1][1], scanner->GetOpticFocusPosition(0, resolution));
    older.SetInterface(nullptr);
}

// The splash's scan count is the sum of the two scan counters of the information log page,
// which the scanners of generation 2 keep; an older scanner gives no count even when it
// answers the page.
TEST(ScanCountText, SumsTheScanCountersOfTheInformationLogPageOfGenerationTwoOnly) {
    CScannerRoadRig road("Sindral 540");
    CScanner* scanner = road.m_data->GetDeviceScanner();
    std::vector<std::uint8_t> page(52, 0);
    page[12] = 5;
    page[16] = 7;
    page[17] = 1;
    road.m_sim->logPage = page;
    // The model table's rows: 12 the connected 540, 2 and 1 older models that answer the
    // page too.
    const struct {
        int model, generation;
        const char16_t* text;
    } cases[] = {{12, 2, u"Number of scans:268"}, {2, 1, u""}, {1, 0, u""}};
    for (const auto& c : cases) {
        scanner->SetModel(c.model);
        ASSERT_EQ(scanner->GetGeneration(), c.generation) << c.model;
        EXPECT_EQ(GetScanCountText(), c.text) << c.model;
    }
    scanner->SetModel(12);
}

} // namespace calibration_commands_test
