// The preferences sheet with its scanner and camera pages and its band, driven with recording
// fakes of the devices and of the application's environment.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include <QApplication>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHelpEvent>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSlider>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTimer>
#include <QToolTip>

#include "camera/capture/Camera.h"
#include "camera/capture/tests/ClockedTestCamera.h"
#include "camera/commands/CameraHW.h"
#include "core/AppState.h"
#include "core/KeyStateSource.h"
#include "core/LanguageCodePage.h"
#include "core/MessageBox.h"
#include "core/Mutex.h"
#include "core/ResourceText.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "core/WindowsVersion.h"
#include "platform/StringConversions.h"
#include "devices/HWInterfaceIOCTLPC.h"
#include "scanner/ScannerSCSI.h"
#include "settings/Preferences.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedCameraBack.h"
#include "ui/frame/CameraModelComboBox.h"
#include "ui/frame/PrefsCamWindow.h"
#include "ui/frame/PrefsDevicesAdapter.h"
#include "ui/frame/PrefsScanWindow.h"
#include "ui/frame/PrefsWindow.h"
#include "ui/frame/SetLocaleDialog.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/Dialog.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/PPToolTip.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/ThemedButton.h"
#include "ui/kit/tests/FileDialogProbe.h"

namespace prefs_window_test {

class CKeys : public IKeyStateSource {
public:
    CKeys() { SetKeyStateSource(this); }
    ~CKeys() override { SetKeyStateSource(nullptr); }
    bool IsKeyHeld(int key) override { return key == eHeldKeyAlt ? alt : key == eHeldKeyCtrl && ctrl; }
    bool alt = false, ctrl = false;
};

class CDevices : public IPrefsDevices {
public:
    bool HasCurrentDevice() override { return device; }
    bool IsCameraDeviceSelected() override { return camera; }
    bool HasCamera() override { return camera; }
    bool CanUpdateCameraSystem(int& family, int& kind, int& bodyCode) override {
        family = 1, kind = 1, bodyCode = body;
        return camera && systemTest;
    }
    int GetCameraBodyCode() override { return body; }
    bool IsBodySelectable(bool, int code) override { return code != 0 && refused.count(code) == 0; }
    int GetDefaultCameraDelay(int) override { return 250; }
    int GetCameraAdapter() override { return adapter; }
    void SetCameraBody(int code) override { sentBody = code; }
    bool HasTimingPage() override { return timing; }
    void ReadIdleTimers(std::uint16_t& lightOff, std::uint16_t& powerOff) override {
        lightOff = 10;
        powerOff = 60;
    }
    void ApplyPreferences() override { ++applied; }
    bool HasMonitorFeedback() override { return feedback; }
    bool IsMonitorFeedbackUsable() override { return feedback; }
    bool TestGammaRamp() override { return gammaWorks; }
    std::string GetConnectionText() override { return "SCSI IOCtl device"; }
    bool feedback = false, gammaWorks = false;

    bool device = true, camera = false, timing = false, systemTest = true;
    int body = 99, adapter = 0, sentBody = -1, applied = 0;
    std::set<int> refused;
};

class CEnvironment : public IPrefsEnvironment {
public:
    bool IsScannerOnly() override { return scannerOnly; }
    void SetScannerOnly(bool on) override { scannerOnly = on; }
    int GetLanguageId() override { return languageId; }
    int GetLocaleChoice() override { return localeChoice; }
    bool HasLanguageLibrary(int) override { return true; }
    void SavePreferences() override { ++saves; }
    std::string GetUserLinksIniPath() override { return linksPath; }
    std::string GetUserName() override { return "tester"; }
    int SendMail(const MapiMailMessage& message) override {
        mails.push_back(message);
        return mailResult;
    }

    bool scannerOnly = false;
    int languageId = 1033, localeChoice = 1, saves = 0, mailResult = 0;
    std::string linksPath;
    std::vector<MapiMailMessage> mails;
};

// A sheet whose modal run is a script: it records the page it opened on, runs the action
// and closes with the result.
class CScriptedSheet : public CPrefsWindow {
public:
    using CPrefsWindow::CPrefsWindow;
    std::function<void(CScriptedSheet&)> action;
    int result = QDialog::Accepted;
    int openedOn = -1;
    int localeAnswer = -1;
    int RunSheet() override {
        openedOn = GetTabs()->currentIndex();
        if (action)
            action(*this);
        done(result);
        return result;
    }
    int RunLocaleDialog(int) override { return localeAnswer; }
};

class PrefsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        CPrefsWindow::SetRememberedPage(-1);
        m_separator = GetFileSpecSeparator();
        SetFileSpecSeparator('/');
    }
    void TearDown() override {
        CPrefsWindow::SetRememberedPage(-1);
        SetFileSpecSeparator(m_separator);
    }
    char m_separator = '/';
    CKeys keys;
    CDevices devices;
    CEnvironment environment;
    CPreferences preferences;
};

TEST_F(PrefsWindowTest, PagesFollowAltAndScannerOnlyAndTheRememberedPage) {
    devices.camera = true;
    keys.alt = true;
    {
        CScriptedSheet sheet(&preferences, nullptr, &devices, &environment);
        EXPECT_EQ(sheet.GetTabs()->count(), 7);
        EXPECT_EQ(sheet.GetTabs()->widget(0), sheet.GetScanPage());
        EXPECT_NE(sheet.GetTabs()->widget(1), sheet.GetCamPage()) << "the scanner debug page comes second";
        EXPECT_EQ(sheet.GetTabs()->widget(2), sheet.GetCamPage());
        // Closing on a debug page makes the next opening start on page 0.
        CPrefsWindow::SetRememberedPage(1);
        sheet.result = QDialog::Rejected;
        EXPECT_FALSE(sheet.RunModalAndApply());
        EXPECT_EQ(sheet.openedOn, 1);
        EXPECT_EQ(CPrefsWindow::GetRememberedPage(), 0);
    }
    keys.alt = false;
    environment.scannerOnly = true;
    {
        CScriptedSheet sheet(&preferences, nullptr, &devices, &environment);
        EXPECT_FALSE(sheet.HasCamPage());
        EXPECT_EQ(sheet.GetTabs()->count(), 3);
        // A remembered page past the pages opens the last page, and is kept.
        CPrefsWindow::SetRememberedPage(3);
        sheet.result = QDialog::Rejected;
        sheet.RunModalAndApply();
        EXPECT_EQ(sheet.openedOn, 2);
    }
}

// The language pack's icon 528 as a red square; no other picture.
class CSheetIconImages : public IResourceImageSource {
public:
    CSheetIconImages() { SetResourceImageSource(this); }
    ~CSheetIconImages() override { SetResourceImageSource(nullptr); }
    QPixmap LoadBitmap(const QString&) override { return QPixmap(); }
    QPixmap LoadIcon(int id) override {
        QPixmap picture(16, 16);
        picture.fill(Qt::red);
        return id == 528 ? picture : QPixmap();
    }
};

TEST_F(PrefsWindowTest, TheSheetsSmallIconIsIcon528) {
    CSheetIconImages images;
    CScriptedSheet sheet(&preferences, nullptr, &devices, &environment);
    const QImage icon = sheet.windowIcon().pixmap(16, 16).toImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixelColor(8, 8), QColor(Qt::red));
}

TEST_F(PrefsWindowTest, LanguageIndexGivesItsLanguageAndAChangeAloneCounts) {
    const std::pair<int, int> cases[] = {{2, 2052}, {3, 1031}, {4, 1033}, {5, 1034}, {6, 1036},
                                         {7, 1040}, {8, 1041}, {0, 1033}, {1, 1033}, {9, 1033}};
    for (const auto& [index, id] : cases)
        EXPECT_EQ(CPrefsWindow::LanguageIdOfIndex(index), id) << index;
    EXPECT_EQ(CPrefsWindow::LanguageEntryOf(3079), 3);
    EXPECT_EQ(CPrefsWindow::LanguageEntryOf(11274), 5) << "a Spanish variant";
    EXPECT_EQ(CPrefsWindow::LanguageEntryOf(1049), 4);

    {
        CScriptedSheet sheet(&preferences, nullptr, &devices, &environment);
        ASSERT_TRUE(sheet.RunModalAndApply());
        EXPECT_FALSE(sheet.IsChanged()) << "nothing changed";
    }
    {
        CScriptedSheet sheet(&preferences, nullptr, &devices, &environment);
        sheet.action = [](CScriptedSheet& s) { s.OnLanguageSelected(3); };
        ASSERT_TRUE(sheet.RunModalAndApply());
        EXPECT_TRUE(sheet.IsChanged());
        EXPECT_EQ(sheet.GetLanguageIndex(), 3);
    }
    {
        CScriptedSheet sheet(&preferences, nullptr, &devices, &environment);
        sheet.localeAnswer = 3;
        sheet.action = [](CScriptedSheet& s) {
            auto* list = s.findChild<QComboBox*>(QString::number(CPrefsWindow::kLanguageList));
            s.OnLanguageSelected(0);
            EXPECT_EQ(list->currentIndex(), 4) << "Locale... never stays selected";
            s.OnLanguageSelected(1);
            EXPECT_EQ(list->currentIndex(), 4) << "nor the separator";
        };
        ASSERT_TRUE(sheet.RunModalAndApply());
        EXPECT_EQ(sheet.GetLocaleChoice(), 3);
        EXPECT_EQ(sheet.GetLanguageIndex(), 4);
        EXPECT_TRUE(sheet.IsChanged());
    }
}

TEST_F(PrefsWindowTest, LinkedApplicationAndTheImmediateButtons) {
    const std::string folder = std::filesystem::temp_directory_path() / "prefs-window-test";
    std::filesystem::create_directories(folder);
    { std::ofstream(folder + "/UserLinks.ini") << "[x]\n"; }
    { std::ofstream(folder + "/Pref.xml") << "<p/>\n"; }
    { std::ofstream(folder + "/viewer") << "#!/bin/sh\n"; }
    environment.linksPath = folder + "/UserLinks.ini";

    // A linked application that names no file stores an empty link.
    CFileSpec missing;
    missing.SetPath(folder);
    missing.SetName("gone");
    preferences.SetLinkToApp(missing);
    preferences.SetUseLink(true);
    {
        CScriptedSheet sheet(&preferences, nullptr, &devices, &environment);
        EXPECT_TRUE(sheet.GetLinkedApplicationPath().isEmpty());
        ASSERT_TRUE(sheet.RunModalAndApply());
        EXPECT_TRUE(preferences.GetLinkToApp().GetName().empty());
        EXPECT_TRUE(sheet.IsChanged());
    }
    CFileSpec viewer;
    viewer.SetPath(folder);
    viewer.SetName("viewer");
    preferences.SetLinkToApp(viewer);
    {
        CScriptedSheet sheet(&preferences, nullptr, &devices, &environment);
        EXPECT_EQ(sheet.GetLinkedApplicationPath().toStdString(), folder + "/viewer");
        keys.ctrl = true;
        sheet.OnSelectApplication(true);
        EXPECT_TRUE(sheet.GetLinkedApplicationPath().isEmpty());
        EXPECT_FALSE(sheet.GetUseLink());
        EXPECT_TRUE(sheet.findChild<QLabel*>(QString::number(CPrefsWindow::kPathText))->text().isEmpty());

        TakeLastMessage();
        sheet.OnSaveNow();
        EXPECT_EQ(environment.saves, 1);
        EXPECT_EQ(TakeLastMessage(), u"Saving preferences done");

        sheet.OnMailPreferences();
        ASSERT_EQ(environment.mails.size(), 1u);
        const MapiMailMessage& mail = environment.mails[0];
        EXPECT_EQ(mail.m_to, std::vector<std::u16string>{Utf8StringToWide(environment.GetSupportAddress())});
        EXPECT_TRUE(mail.m_cc.empty() && mail.m_bcc.empty() && mail.m_body.empty());
        EXPECT_EQ(mail.m_subject, u"Vantrel PC preferences send by tester");
        EXPECT_EQ(mail.m_attachPaths, (std::vector<std::u16string>{Utf8StringToWide(folder + "/UserLinks.ini"),
                                                                   Utf8StringToWide(folder + "/Pref.xml")}));
        EXPECT_EQ(mail.m_attachNames, (std::vector<std::u16string>{u"UserLinks.ini", u"Pref.xml"}));
        EXPECT_EQ(environment.saves, 2);
        EXPECT_EQ(TakeLastMessage(), u"Sending preferences succeeded!");
        // A failed send is reported; without a mail program nothing is said.
        environment.mailResult = 1;
        sheet.OnMailPreferences();
        EXPECT_EQ(TakeLastMessage(), u"Sending preferences failed!");
        environment.mailResult = -1;
        sheet.OnMailPreferences();
        EXPECT_TRUE(TakeLastMessage().empty());
        EXPECT_EQ(environment.mails.size(), 3u);
        // Without the links file the preferences file still goes.
        environment.mailResult = 0;
        std::filesystem::remove(folder + "/UserLinks.ini");
        sheet.OnMailPreferences();
        ASSERT_EQ(environment.mails.size(), 4u);
        EXPECT_EQ(environment.mails[3].m_attachPaths, std::vector<std::u16string>{Utf8StringToWide(folder + "/Pref.xml")});
        EXPECT_EQ(environment.mails[3].m_attachNames, std::vector<std::u16string>{u"Pref.xml"});
    }
    // A path text narrower than the path shows it in its rich tool tip, at the text's top
    // left corner; one that fits shows none.
    {
        CScriptedSheet sheet(&preferences, nullptr, &devices, &environment);
        sheet.show();
        auto* path = sheet.findChild<QLabel*>(QString::number(CPrefsWindow::kPathText));
        CPPToolTip& tip = sheet.GetPathRichToolTip();
        EXPECT_EQ(tip.GetToolText(path), QStringLiteral("This text will be changing dynamically"));
        EXPECT_EQ((std::vector<std::uint32_t>{tip.GetColorBk(0), tip.GetColorBk(1), tip.GetColorBk(2)}),
                  (std::vector<std::uint32_t>{0xFFFFFF, 0xFFF7F0, 0xD0C0C0}));
        path->setMinimumWidth(0);
        path->setFixedWidth(20);
        QApplication::processEvents();
        EXPECT_TRUE(tip.ShowTipAt(path, path->mapToGlobal(QPoint(5, 5))).contains(QString::fromStdString(folder + "/viewer")));
        EXPECT_EQ(tip.GetLastShownPoint(), path->mapToGlobal(QPoint(0, 0)));
        // The narrow text shows the start of the folder, "..." and the file name; its text
        // stays the whole path.
        path->setFixedWidth(path->fontMetrics().horizontalAdvance(QStringLiteral("/t.../viewer")) + 12);
        QApplication::processEvents();
        const QString shown = sheet.GetShownPathText();
        EXPECT_TRUE(shown.endsWith(QStringLiteral(".../viewer")) && shown.startsWith(u'/')) << shown.toStdString();
        EXPECT_LE(path->fontMetrics().horizontalAdvance(shown), path->contentsRect().width());
        EXPECT_EQ(path->text().toStdString(), folder + "/viewer");
        tip.HideTooltip();
        path->setFixedWidth(path->fontMetrics().horizontalAdvance(sheet.GetLinkedApplicationPath()) + 40);
        QApplication::processEvents();
        EXPECT_EQ(tip.ShowTipAt(path, path->mapToGlobal(QPoint(5, 5))), QString());
        EXPECT_EQ(sheet.GetShownPathText(), sheet.GetLinkedApplicationPath());
    }
    std::filesystem::remove_all(folder);
}

// Select without Ctrl asks for the program in the program's open dialog, on the
// remembered-folder slot of choosing an application: the next choice opens in its folder.
TEST_F(PrefsWindowTest, SelectChoosesTheLinkedApplicationInTheDialogOnItsRememberedFolder) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "prefs-window-app";
    std::filesystem::create_directories(folder);
    { std::ofstream(folder / "viewer") << "#!/bin/sh\n"; }
    ForgetFileDialogLocation(12);
    CScriptedSheet sheet(&preferences, nullptr, &devices, &environment);
    auto* select = sheet.findChild<QAbstractButton*>(QString::number(CPrefsWindow::kSelectButton));
    ASSERT_NE(select, nullptr);
    SFileDialogSeen first;
    AnswerNextFileDialog(&first, (folder / "viewer").string());
    select->click();
    EXPECT_EQ(first.location, 12);
    EXPECT_EQ(sheet.GetLinkedApplicationPath().toStdString(), (folder / "viewer").string());
    EXPECT_EQ(sheet.findChild<QLabel*>(QString::number(CPrefsWindow::kPathText))->text().toStdString(),
              (folder / "viewer").string());
    SFileDialogSeen second;
    AnswerNextFileDialog(&second, {});
    select->click();
    EXPECT_EQ(second.location, 12);
    EXPECT_EQ(second.opened.toStdString(), folder.string());
    EXPECT_EQ(sheet.GetLinkedApplicationPath().toStdString(), (folder / "viewer").string()) << "Cancel keeps it";
    ForgetFileDialogLocation(12);
    std::filesystem::remove_all(folder);
}

TEST(PrefsWindowProfiles, AppendProfileExtensionAddsOnlyAMissingExtension) {
    const struct {
        const char* name;
        const char* extension;
        const char* expected;
    } cases[] = {{"sRGB", ".icm", "sRGB.icm"},      {"sRGB.ICM", ".icm", "sRGB.ICM"}, {"sRGB.icc", ".icm", "sRGB.icc"},
                 {"Press.Icm", ".icc", "Press.Icm"}, {"Gray", ".icc", "Gray.icc"}};
    for (const auto& c : cases)
        EXPECT_EQ(CPrefsWindow::AppendProfileExtension(c.name, c.extension), c.expected) << c.name << c.extension;
}

TEST(SetLocaleDialog, ChoiceFollowsOnlyASelectionAndShowsTheApplicationLanguage) {
    CSetLocaleDialog dialog(nullptr, 0, 1031);
    auto* list = dialog.findChild<QComboBox*>(QString::number(CSetLocaleDialog::kLocaleList));
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(dialog.GetChoice(), 0) << "no selection: the choice stays";
    EXPECT_TRUE(list->itemText(0).startsWith(QStringLiteral("Application : ")));
    EXPECT_TRUE(list->itemText(0).contains(QString::fromStdU16String(GetLanguageDisplayName(MapToSupportedLanguage(1031)))));
    EXPECT_TRUE(list->itemText(2).startsWith(QStringLiteral("System      : ")));
    emit list->activated(2);
    EXPECT_EQ(dialog.GetChoice(), 3);
    CSetLocaleDialog chosen(nullptr, 2, 1033);
    EXPECT_EQ(chosen.findChild<QComboBox*>(QString::number(CSetLocaleDialog::kLocaleList))->currentIndex(), 1);

    // The list is the program's themed separator list, whose last valid selection follows a pick;
    // OK and Cancel are themed buttons.
    auto* themed = dynamic_cast<CThemeComboBox*>(list);
    ASSERT_NE(themed, nullptr);
    EXPECT_EQ(themed->GetSeparator(), QStringLiteral("<!-!>"));
    EXPECT_EQ(themed->GetLastValidSel(), 2);
    for (int id : {kIdOk, kIdCancel}) {
        auto* button = dialog.findChild<CXPStyleButtonST*>(QString::number(id));
        ASSERT_NE(button, nullptr) << id;
        EXPECT_NE(button->GetThemeHelper(), nullptr) << id;
    }
}

// The band's locale entry runs the dialog modally: a pick confirmed with OK is the choice,
// Cancel leaves it (-1) even after the selection changed.
TEST_F(PrefsWindowTest, TheLocaleDialogsChoiceCountsOnlyAfterOK) {
    class CRealLocaleSheet : public CPrefsWindow {
    public:
        using CPrefsWindow::CPrefsWindow;
        using CPrefsWindow::RunLocaleDialog;
    };
    CRealLocaleSheet sheet(&preferences, nullptr, &devices, &environment);
    for (const int button : {kIdCancel, kIdOk}) {
        bool answered = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<CSetLocaleDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto* list = dialog->findChild<QComboBox*>(QString::number(CSetLocaleDialog::kLocaleList));
            EXPECT_EQ(list->currentIndex(), 0) << "choice 1 shows the application entry";
            list->setCurrentIndex(2);
            emit list->activated(2);
            dialog->findChild<CXPStyleButtonST*>(QString::number(button))->click();
            answered = true;
        });
        EXPECT_EQ(sheet.RunLocaleDialog(1), button == kIdOk ? 3 : -1) << button;
        EXPECT_TRUE(answered);
    }
}

TEST_F(PrefsWindowTest, MonitorFeedbackNeedsAWorkingGammaRamp) {
    {
        CScriptedSheet sheet(&preferences, nullptr, &devices, &environment);
        EXPECT_TRUE(sheet.findChild<CXPStyleButtonST*>(QString::number(CPrefsWindow::kFeedbackBox))->isHidden())
            << "no facility: no box";
    }
    devices.feedback = true;
    for (bool works : {true, false}) {
        devices.gammaWorks = works;
        CScriptedSheet sheet(&preferences, nullptr, &devices, &environment);
        auto* box = sheet.findChild<CXPStyleButtonST*>(QString::number(CPrefsWindow::kFeedbackBox));
        ASSERT_TRUE(box->isEnabled()) << "a sheet whose stored state is closed stays usable";
        TakeLastMessage();
        box->click();
        EXPECT_EQ(sheet.GetUseMonitorFeedback(), works);
        EXPECT_EQ(box->isChecked(), works);
        EXPECT_EQ(box->isEnabled(), works);
        EXPECT_EQ(TakeLastMessage().empty(), works);
    }
}

TEST_F(PrefsWindowTest, TheSheetComesBackWhereItWasClosed) {
    {
        CScriptedSheet sheet(&preferences, nullptr, &devices, &environment);
        sheet.move(100, 80);
    }
    CScriptedSheet sheet(&preferences, nullptr, &devices, &environment);
    EXPECT_EQ(sheet.pos(), QPoint(100, 80));
    EXPECT_TRUE(sheet.isEnabled());
}

// The texts on the grid row under a slider, left to right: its stop labels.
std::string StopLabelsUnder(QWidget& page, int sliderId) {
    auto* grid = qobject_cast<QGridLayout*>(page.layout());
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(grid->indexOf(page.findChild<QSlider*>(QString::number(sliderId))), &row, &column, &rows,
                          &columns);
    QStringList texts;
    for (int c = 0; c < grid->columnCount(); ++c)
        if (QLayoutItem* item = grid->itemAtPosition(row + 1, c))
            if (auto* label = qobject_cast<QLabel*>(item->widget()))
                texts << label->text();
    return texts.join(QLatin1Char('|')).toStdString();
}

TEST_F(PrefsWindowTest, ScannerPageSlidersAndTimers) {
    // A stored light-off of 45 sits on stop 7 and is kept while the slider is not moved.
    preferences.SetLightOff(45);
    preferences.SetPowerOff(60);
    {
        CPrefsScanWindow page;
        page.SetPreferences(&preferences);
        page.SetDevices(&devices);
        page.LoadFromPreferences();
        page.DoDataExchange(false);
        auto* lightOff = page.findChild<QSlider*>(QString::number(CPrefsScanWindow::kLightOffSlider));
        EXPECT_EQ(lightOff->value(), 7);
        // Both sliders carry the labels of their stops; the stop of value 0 reads Off.
        EXPECT_EQ(StopLabelsUnder(page, CPrefsScanWindow::kLightOffSlider), "30|40|50|60|70|80|90|Off");
        EXPECT_EQ(StopLabelsUnder(page, CPrefsScanWindow::kPowerOffSlider), "30|40|50|60|70|80|90|Off");
        EXPECT_FALSE(page.ApplyToPreferences());
        EXPECT_EQ(preferences.GetLightOff(), 45);
        lightOff->triggerAction(QAbstractSlider::SliderSingleStepSub);
        EXPECT_TRUE(page.ApplyToPreferences());
        EXPECT_EQ(preferences.GetLightOff(), 90);
    }
    // Timing class 2: the scanner's 600 seconds and power-off 60 are stops 1 and 3.
    devices.timing = true;
    {
        CPrefsScanWindow page;
        page.SetPreferences(&preferences);
        page.SetDevices(&devices);
        page.DoDataExchange(false);
        EXPECT_EQ(page.findChild<QSlider*>(QString::number(CPrefsScanWindow::kLightOffSlider))->value(), 1);
        EXPECT_EQ(page.findChild<QSlider*>(QString::number(CPrefsScanWindow::kPowerOffSlider))->value(), 3);
        QStringList labels;
        for (int i = 0; i < 8; ++i)
            labels << page.findChild<QLabel*>(QString::number(CPrefsScanWindow::kFirstStopLabel + i))->text();
        EXPECT_EQ(labels.join(QLatin1Char('|')).toStdString(), "5 min|10|15|20|25|30|35|40");
        EXPECT_EQ(StopLabelsUnder(page, CPrefsScanWindow::kPowerOffSlider), "30|40|50|60|70|80|90|Off");
        EXPECT_FALSE(page.findChild<CXPStyleButtonST*>(QString::number(CPrefsScanWindow::kAutoFrameBox))->isHidden());
        EXPECT_TRUE(page.ApplyToPreferences());
        EXPECT_EQ(preferences.GetLightOff(), 10);
    }
    // Without a current device the light-off slider is disabled, the power-off one not.
    devices.device = false;
    {
        CPrefsScanWindow page;
        page.SetDevices(&devices);
        page.DoDataExchange(false);
        EXPECT_FALSE(page.findChild<QSlider*>(QString::number(CPrefsScanWindow::kLightOffSlider))->isEnabled());
        EXPECT_TRUE(page.findChild<QSlider*>(QString::number(CPrefsScanWindow::kPowerOffSlider))->isEnabled());
    }
}

TEST_F(PrefsWindowTest, ConnectionTextShowsTheScsiInterfaceKindOnlyWithAlt) {
    // The adapter names the kind only of the SCSI interface family; a transport of another
    // kind (the simulated bus) and no scanner give no text.
    CHWInterfaceSCSIPC scsi;
    CHWInterfaceIOCTLPC ioctl(CDeviceID(0, 3));
    CRecordingTransport simulated(std::make_shared<CSimulatedBus>());
    struct {
        CHWInterface* hw;
        std::string text;
    } const cases[] = {{&scsi, scsi.GetDeviceKindText()}, {&ioctl, ioctl.GetDeviceKindText()}, {&simulated, ""}};
    for (const auto& c : cases) {
        CScannerSCSI scanner;
        scanner.SetInterface(c.hw);
        CPrefsDevicesAdapter adapter(nullptr, nullptr, &scanner);
        EXPECT_EQ(adapter.GetConnectionText(), c.text);
        EXPECT_FALSE(c.text.empty() && c.hw != &simulated);
        scanner.SetInterface(nullptr);
    }
    EXPECT_EQ(CPrefsDevicesAdapter(nullptr, nullptr, nullptr).GetConnectionText(), "");

    // The page shows the text only while Alt is held and only with a current device.
    struct {
        bool alt, device;
        const char* text;
    } const pages[] = {{true, true, "SCSI IOCtl device"}, {false, true, ""}, {true, false, ""}};
    for (const auto& c : pages) {
        keys.alt = c.alt;
        devices.device = c.device;
        CPrefsScanWindow page;
        page.SetPreferences(&preferences);
        page.SetDevices(&devices);
        page.LoadFromPreferences();
        page.DoDataExchange(false);
        auto* text = page.findChild<QLabel*>(QString::number(CPrefsScanWindow::kConnectionText));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text().toStdString(), c.text);
        EXPECT_EQ(text->isVisibleTo(&page), c.alt);
    }
    keys.alt = false;
}

TEST_F(PrefsWindowTest, ScannerPageIsStoredAlsoWhileACameraIsCurrent) {
    devices.camera = true;
    preferences.SetPowerOff(30);
    CScriptedSheet sheet(&preferences, nullptr, &devices, &environment);
    sheet.action = [](CScriptedSheet& s) {
        auto* powerOff = s.GetScanPage()->findChild<QSlider*>(QString::number(CPrefsScanWindow::kPowerOffSlider));
        powerOff->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    };
    ASSERT_TRUE(sheet.RunModalAndApply());
    EXPECT_EQ(preferences.GetPowerOff(), 40);
    EXPECT_EQ(devices.applied, 1);
}

// When the camera system cannot be asked and the stored camera type is no body of the list, the
// page takes the body the back reports as the camera type when it opens (also if the sheet is
// then cancelled) and selects it; a listed type stays.
TEST_F(PrefsWindowTest, ABodyReportedByTheBackReplacesAStoredTypeOutsideTheList) {
    devices.camera = true;
    devices.systemTest = false;
    devices.body = 112;
    struct Case {
        int stored;
        int expected;
    } cases[] = {{99, 112}, {110, 110}};
    for (const Case& c : cases) {
        preferences.SetCameraType(c.stored);
        CScriptedSheet sheet(&preferences, nullptr, &devices, &environment);
        sheet.result = QDialog::Rejected;
        int selected = -1;
        sheet.action = [&selected](CScriptedSheet& s) {
            selected = s.GetCamPage()->findChild<QComboBox*>(QString::number(CPrefsCamWindow::kBodyList))->currentIndex();
        };
        sheet.RunModalAndApply();
        EXPECT_EQ(preferences.GetCameraType(), c.expected) << c.stored;
        ASSERT_GE(selected, 0) << c.stored;
        EXPECT_EQ(CPrefsCamWindow::kBodyCodes[selected], c.expected) << c.stored;
    }
}

TEST_F(PrefsWindowTest, CameraPageBodiesAndDelays) {
    devices.camera = true;
    for (int body : {143, 135}) {
        devices.body = body;
        CPrefsCamWindow page;
        page.SetPreferences(&preferences);
        page.SetDevices(&devices);
        page.LoadFromPreferences();
        page.InitDialog();
        EXPECT_EQ(page.m_nBodyIndex, 22) << body;
        EXPECT_EQ(CPrefsCamWindow::kBodyCodes[22], 128);
    }
    // Typing the body's default delay and applying stores -1; another value is stored.
    devices.body = 110;
    preferences.SetCameraType(110);
    preferences.SetBodySetting(110, 300);
    struct {
        const char* typed;
        int stored;
    } const cases[] = {{"250", -1}, {"275", 275}};
    for (const auto& c : cases) {
        CPrefsCamWindow page;
        page.SetPreferences(&preferences);
        page.SetDevices(&devices);
        page.LoadFromPreferences();
        page.InitDialog();
        page.findChild<QLineEdit*>(QString::number(CPrefsCamWindow::kCameraDelayEdit))->setText(c.typed);
        page.ApplyToPreferences();
        EXPECT_EQ(preferences.GetBodySetting(110), c.stored) << c.typed;
        EXPECT_EQ(devices.sentBody, 110);
    }
    // Codes from 124 on read 150 and store nothing.
    EXPECT_EQ(preferences.GetBodySetting(130), 150);
    preferences.SetBodySetting(130, 99);
    EXPECT_EQ(preferences.GetBodySetting(130), 150);
    // Adapters 10 and 11 lock the adapter check box.
    for (int adapter : {0, 10, 11}) {
        devices.adapter = adapter;
        CPrefsCamWindow page;
        page.SetPreferences(&preferences);
        page.SetDevices(&devices);
        page.LoadFromPreferences();
        page.InitDialog();
        EXPECT_EQ(page.findChild<CXPStyleButtonST*>(QString::number(CPrefsCamWindow::kAdapterBox))->isEnabled(), adapter == 0);
    }
}

TEST_F(PrefsWindowTest, TheBodyListKeepsItsSeparatorsAndDisabledBodiesUnchosen) {
    devices.camera = true;
    devices.body = 110;
    devices.refused = {113};
    CPrefsCamWindow page;
    page.SetPreferences(&preferences);
    page.SetDevices(&devices);
    page.LoadFromPreferences();
    page.InitDialog();
    auto* list = page.findChild<CCameraModelComboBox*>(QString::number(CPrefsCamWindow::kBodyList));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), CPrefsCamWindow::BodyCount());
    for (int i = 0; i < list->count(); ++i)
        if (CPrefsCamWindow::kBodyCodes[i] == 0) {
            EXPECT_TRUE(list->IsSeparatorAt(i) && !list->IsSelectableItem(i)) << i;
        }
    // Entry 2 is body 110, entry 3 the refused 113, entry 5 body 112.
    ASSERT_EQ(page.m_nBodyIndex, 2);
    EXPECT_FALSE(list->IsSeparatorAt(3));
    EXPECT_FALSE(list->IsSelectableItem(3));
    EXPECT_FALSE(list->GetDisplayText(3).contains(kDisabledItemMarker));
    EXPECT_FALSE(list->GetDisplayText(3).isEmpty());
    auto* delay = page.findChild<QLineEdit*>(QString::number(CPrefsCamWindow::kCameraDelayEdit));
    delay->setText(QStringLiteral("333"));
    // Picking the separator or the refused body leaves the body and its typed delay.
    for (int picked : {1, 3}) {
        emit list->activated(picked);
        EXPECT_EQ(list->currentIndex(), 2) << picked;
        EXPECT_EQ(page.m_nBodyIndex, 2) << picked;
        EXPECT_EQ(delay->text(), QStringLiteral("333")) << picked;
    }
    emit list->activated(5);
    EXPECT_EQ(page.m_nBodyIndex, 5);
    EXPECT_EQ(list->GetLastValidSel(), 5);
    EXPECT_EQ(delay->text(), QStringLiteral("250"));
}

// The reset button unsets the body's stored delay at once, so that it stays unset also when
// the sheet is cancelled afterwards; the edit shows the default delay and the button is off.
TEST_F(PrefsWindowTest, CameraResetUnsetsTheStoredDelayAtOnceAlsoWhenTheSheetIsCancelled) {
    devices.camera = true;
    devices.body = 110;
    preferences.SetCameraType(110);
    for (int result : {QDialog::Rejected, QDialog::Accepted}) {
        preferences.SetBodySetting(110, 300);
        CScriptedSheet sheet(&preferences, nullptr, &devices, &environment);
        sheet.result = result;
        sheet.action = [this](CScriptedSheet& s) {
            auto* reset = s.GetCamPage()->findChild<QAbstractButton*>(QString::number(CPrefsCamWindow::kResetButton));
            ASSERT_NE(reset, nullptr);
            ASSERT_TRUE(reset->isEnabled()) << "300 is not the default delay";
            reset->click();
            EXPECT_EQ(preferences.GetBodySetting(110), -1) << "unset at the click";
            EXPECT_FALSE(reset->isEnabled());
            auto* delay = s.GetCamPage()->findChild<QLineEdit*>(QString::number(CPrefsCamWindow::kCameraDelayEdit));
            ASSERT_NE(delay, nullptr);
            EXPECT_EQ(delay->text(), QString::number(devices.GetResetCameraDelay(110)));
        };
        sheet.RunModalAndApply();
        EXPECT_EQ(preferences.GetBodySetting(110), -1) << result;
    }
}

// The buttons of a widget outside the sheet's pages, by item number.
std::map<int, CXPStyleButtonST*> ThemedButtonsOutsidePages(QWidget& widget) {
    std::map<int, CXPStyleButtonST*> buttons;
    for (auto* button : widget.findChildren<CXPStyleButtonST*>()) {
        bool inPage = false;
        for (QWidget* up = button; up && !inPage; up = up->parentWidget())
            inPage = dynamic_cast<CPrefsScanWindow*>(up) || dynamic_cast<CPrefsCamWindow*>(up);
        if (!inPage)
            buttons[button->objectName().toInt()] = button;
    }
    return buttons;
}

TEST_F(PrefsWindowTest, ThePagesRichToolTipShowsNothing) {
    CPrefsScanWindow scan;
    CPrefsCamWindow cam;
    for (QWidget* page : {static_cast<QWidget*>(&scan), static_cast<QWidget*>(&cam)}) {
        CPPToolTip& tip = page == &scan ? scan.GetRichToolTip() : cam.GetRichToolTip();
        EXPECT_EQ(tip.GetOwner(), page);
        tip.AddTool(page, QStringLiteral("a text"));
        EXPECT_EQ(tip.ShowTipAt(page, page->mapToGlobal(QPoint(1, 1))), QString());
        EXPECT_EQ(tip.GetToolText(page), QStringLiteral("a text")) << "the tool keeps its text";
    }
    // The same kit over a plain owner shows the tool's text.
    QWidget plain;
    plain.resize(20, 20);
    CPPToolTip tip;
    tip.Create(&plain);
    tip.AddTool(&plain, QStringLiteral("a text"));
    EXPECT_FALSE(tip.ShowTipAt(&plain, plain.mapToGlobal(QPoint(1, 1))).isEmpty());
    tip.HideTooltip();
}

TEST_F(PrefsWindowTest, BandPagesAndOkCancelUseThemedButtonsOfOneHelperEach) {
    const int checks[] = {CPrefsWindow::kScannerOnlyBox, CPrefsWindow::kOpenInAppBox, CPrefsWindow::kAutoApplyBox,
                          CPrefsWindow::kDeletePrefsBox, CPrefsWindow::kVerticalBox, CPrefsWindow::kFeedbackBox};
    const int pushes[] = {CPrefsWindow::kSelectButton, CPrefsWindow::kSaveButton, CPrefsWindow::kMailButton, IDOK,
                          IDCANCEL};
    for (int result : {QDialog::Accepted, QDialog::Rejected}) {
        CPrefsWindow sheet(&preferences, nullptr, &devices, &environment);
        const auto buttons = ThemedButtonsOutsidePages(sheet);
        ASSERT_EQ(buttons.size(), 11u);
        CThemeHelperST* helper = buttons.begin()->second->GetThemeHelper();
        ASSERT_NE(helper, nullptr);
        for (int id : checks) {
            ASSERT_EQ(buttons.count(id), 1u) << id;
            EXPECT_EQ(buttons.at(id)->GetButtonStyle(), CXPStyleButtonST::eCheckBox) << id;
            EXPECT_TRUE(buttons.at(id)->isCheckable()) << id;
            EXPECT_EQ(buttons.at(id)->GetThemeHelper(), helper) << id;
        }
        for (int id : pushes) {
            ASSERT_EQ(buttons.count(id), 1u) << id;
            EXPECT_EQ(buttons.at(id)->GetButtonStyle(), CXPStyleButtonST::ePushButton) << id;
            EXPECT_EQ(buttons.at(id)->GetThemeHelper(), helper) << id;
        }
        // The themed OK and Cancel still end the sheet.
        buttons.at(result == QDialog::Accepted ? IDOK : IDCANCEL)->click();
        EXPECT_EQ(sheet.result(), result);
    }

    // The pages' check boxes and the reset button, each page with its own helper.
    CPrefsScanWindow scan;
    CPrefsCamWindow cam;
    const struct {
        QWidget* page;
        std::vector<std::pair<int, int>> items;
    } pages[] = {{&scan, {{CPrefsScanWindow::kPageFlagBox, 1}, {CPrefsScanWindow::kAutoFrameBox, 1}}},
                 {&cam,
                  {{CPrefsCamWindow::kResetButton, 0},
                   {CPrefsCamWindow::kAdapterBox, 1},
                   {CPrefsCamWindow::kUnusedBox, 1},
                   {CPrefsCamWindow::kLensBox, 1}}}};
    for (const auto& p : pages) {
        CThemeHelperST* helper = nullptr;
        for (const auto& [id, style] : p.items) {
            auto* button = p.page->findChild<CXPStyleButtonST*>(QString::number(id));
            ASSERT_NE(button, nullptr) << id;
            EXPECT_EQ(button->GetButtonStyle(), style) << id;
            ASSERT_NE(button->GetThemeHelper(), nullptr) << id;
            if (!helper)
                helper = button->GetThemeHelper();
            EXPECT_EQ(button->GetThemeHelper(), helper) << id;
        }
    }
}

// What a person hovering over a band control reads.
QString HoverText(QWidget* control) {
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), control->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(control, &help);
    const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return text;
}

TEST_F(PrefsWindowTest, EveryBandControlShowsItsToolTipAndTheMenuAppearanceButtonIsOnlyOnWindowsXP) {
    keys.alt = true; // expert mode: the delete box and the mail button are shown
    devices.feedback = true;
    const struct {
        int id;
        const char* tip;
    } tips[] = {
        {CPrefsWindow::kScannerOnlyBox, "Vantrel is a scanner and camera aware application (high memory usage)."},
        {CPrefsWindow::kOpenInAppBox, "Open images in this application after scan/capturing"},
        {CPrefsWindow::kSelectButton, "Select hmm"},
        {CPrefsWindow::kUnitsList, "Show crop in cm/inches/pixels"},
        {CPrefsWindow::kAutoApplyBox, "Automatic apply color corrections after cropping"},
        {CPrefsWindow::kDeletePrefsBox, "bla bla"},
        {CPrefsWindow::kVerticalBox, "Show vertical on main window. Usefull on small monitors"},
        {CPrefsWindow::kSaveButton, "bla bla"},
        {CPrefsWindow::kMailButton, "bla bla"},
        {CPrefsWindow::kFeedbackBox, "Use video feedback (instead re-calculate directly on current image)"},
    };
    {
        CPrefsWindow sheet(&preferences, nullptr, &devices, &environment);
        sheet.show();
        // The band's own controls (the pages reuse some of the numbers).
        QWidget* band = sheet.findChild<QWidget*>(QString::number(CPrefsWindow::kScannerOnlyBox))->parentWidget();
        for (const auto& t : tips) {
            auto* control = band->findChild<QWidget*>(QString::number(t.id), Qt::FindDirectChildrenOnly);
            ASSERT_NE(control, nullptr) << t.id;
            ASSERT_TRUE(control->isVisible()) << t.id;
            EXPECT_EQ(HoverText(control).toStdString(), t.tip) << t.id;
        }
        // This system is not Windows XP: the sheet has no menu appearance button.
        EXPECT_EQ(sheet.findChild<QWidget*>(QString::number(CPrefsWindow::kMenuColorsButton)), nullptr);
    }
    // In scanner-only mode the box's first tip has its own wording; switching off and on
    // again gives the wording of the click.
    environment.scannerOnly = true;
    {
        CPrefsWindow sheet(&preferences, nullptr, &devices, &environment);
        sheet.show();
        auto* box = sheet.findChild<QAbstractButton*>(QString::number(CPrefsWindow::kScannerOnlyBox));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(HoverText(box).toStdString(), "Vantrel is a scanner application only (low memory usage).");
        box->click();
        EXPECT_EQ(HoverText(box).toStdString(), "Vantrel is a scanner and camera aware application (high memory usage).");
        box->click();
        EXPECT_EQ(HoverText(box).toStdString(), "Vantrel is a scanner application only (small memory usage).");
    }
    environment.scannerOnly = false;
    SetWindowsVersionCache("Windows XP", eWindowsXP);
    {
        CPrefsWindow sheet(&preferences, nullptr, &devices, &environment);
        sheet.show();
        auto* button = sheet.findChild<CXPStyleButtonST*>(QString::number(CPrefsWindow::kMenuColorsButton));
        ResetWindowsVersionCache();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetButtonStyle(), CXPStyleButtonST::ePushButton);
        EXPECT_EQ(HoverText(button), QStringLiteral("hmm"));

        // After the menu appearance dialog every themed list on show is drawn again: a
        // visible list whose texts wait for the interface's code page is repaired, a hidden
        // one is left alone. The dialog runs first (here it switches the code page).
        CThemeComboBox shown;
        CThemeComboBox hidden;
        for (CThemeComboBox* box : {&shown, &hidden})
            box->addItem(QString::fromUtf8("\xc3\x8f\xc3\xb0\xc3\xa8"));
        shown.show();
        int runs = 0;
        CPrefsWindow::SetMenuColorRunner([&](QWidget* parent) {
            EXPECT_EQ(parent, &sheet);
            ++runs;
            SetLanguageCodePage(1251);
        });
        button->click();
        SetLanguageCodePage(-1);
        CPrefsWindow::SetMenuColorRunner({});
        EXPECT_EQ(runs, 1);
        if (!QStringDecoder("windows-1251").isValid())
            GTEST_SKIP() << "this system cannot decode code page 1251";
        EXPECT_EQ(shown.itemText(0), QString::fromUtf8("При"));
        EXPECT_EQ(hidden.itemText(0), QString::fromUtf8("\xc3\x8f\xc3\xb0\xc3\xa8"));
    }
}

// The simulated back's link as the device list gives it for a virtual back.
class CSimulatedLink : public CRecordingTransport {
public:
    using CRecordingTransport::CRecordingTransport;
    bool IsVirtual() override { return simulated; }
    bool simulated = true;
};

// A real camera page over a real camera whose back takes only the bodies of its adapter.
class CAdapterWithKind : public CPrefsDevicesAdapter {
public:
    using CPrefsDevicesAdapter::CPrefsDevicesAdapter;
    // The preview window's current device is the camera.
    bool HasCurrentDevice() override { return true; }
    bool CanUpdateCameraSystem(int& family, int& kind, int& body) override {
        family = 3, kind = reportedKind, body = 101;
        return true;
    }
    int reportedKind = 0;
};

TEST_F(PrefsWindowTest, BodyListOfASimulatedBackIsBuiltWithoutItsLinkAndKeepsItConnected) {
    CManualClock clock{1000};
    auto back = std::make_shared<CSimulatedCameraBack>(&clock);
    auto bus = std::make_shared<CSimulatedBus>();
    bus->Attach(CDeviceID(0, 1), back);
    back->LoadFamily(3);
    // The status page version that carries the adapter byte; adapter 1 takes body 101 only.
    back->SetPageField(0x21, 1, 22, 1);
    back->SetPageField(0x21, 3, 1, 1);
    back->SetPageField(0x21, 23, 1, 1);
    CSimulatedLink link(bus);
    link.SetDeviceID(CDeviceID(0, 1));
    // Connecting writes the back's support history into the preferences folder.
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "vantrel-prefs-body-list";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const CFileSpec savedPrefs = GetPrefsFolderSpec();
    CFileSpec prefsFolder;
    prefsFolder.SetPath(folder.string());
    SetPrefsFolderSpec(prefsFolder);
    SetStreamFactory(new CStreamFactoryPC);
    CClockedTestCamera camera(clock);
    camera.GetHW()->SetClock(&clock);
    camera.GetHW()->SetCommandLock(std::make_unique<CMutexPC>());
    ASSERT_EQ(camera.Connect(&link, false), 0);
    ASSERT_EQ(camera.GetHW()->GetBackType(), kBackCalvex);

    // Entry 2 is body 110 (another adapter's), entry 7 body 101.
    ASSERT_EQ(CPrefsCamWindow::kBodyCodes[2], 110);
    ASSERT_EQ(CPrefsCamWindow::kBodyCodes[7], 101);
    struct {
        bool simulated;
        int kind;
        bool otherBodyOffered;
    } const cases[] = {{true, 0, true}, {true, 2, true}, {true, 1, false}, {false, 0, false}};
    for (const auto& c : cases) {
        link.simulated = c.simulated;
        CAdapterWithKind devices(nullptr, &camera, nullptr);
        devices.reportedKind = c.kind;
        CPrefsCamWindow page;
        page.SetPreferences(&preferences);
        page.SetDevices(&devices);
        page.LoadFromPreferences();
        page.InitDialog();
        auto* list = page.findChild<CCameraModelComboBox*>(QString::number(CPrefsCamWindow::kBodyList));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->IsSelectableItem(2), c.otherBodyOffered) << c.simulated << "/" << c.kind;
        EXPECT_TRUE(list->IsSelectableItem(7)) << c.simulated << "/" << c.kind;
        EXPECT_EQ(page.m_nBodyIndex, 7);
        // The link is back in place and the back still connected, without a new connect.
        EXPECT_EQ(camera.GetHW()->GetInterface(), &link);
        EXPECT_TRUE(camera.GetHW()->IsInterfaceConnected());
        EXPECT_EQ(camera.GetHW()->GetBackType(), kBackCalvex);
    }

    // Setting the interface to none forgets the connection; the swap keeps it.
    CHWInterface* previous = camera.GetHW()->SwapInterface(nullptr);
    EXPECT_EQ(previous, &link);
    EXPECT_NE(camera.GetHW()->IsConnected(), nullptr);
    camera.GetHW()->SwapInterface(previous);
    EXPECT_TRUE(camera.GetHW()->IsInterfaceConnected());
    camera.GetHW()->SetInterface(nullptr);
    camera.GetHW()->SetInterface(&link);
    EXPECT_FALSE(camera.GetHW()->IsInterfaceConnected());
    SetStreamFactory(nullptr);
    SetPrefsFolderSpec(savedPrefs);
    fs::remove_all(folder);
}

} // namespace prefs_window_test
