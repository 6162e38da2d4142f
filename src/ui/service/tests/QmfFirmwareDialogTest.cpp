// The firmware package upload: the firmware-upload flag around every way a run ends, the OK
// button's captions, the log callback's level, length and limit rules, and the dialog's place
// and log state from UserLinks.ini.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/FileSpec.h"
#include "core/KeyStateSource.h"
#include "core/IniFile.h"
#include "devices/FirmwareUploadFlag.h"
#include "settings/PreferencesPC.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ProgressPC.h"
#include "ui/service/QmfFirmwareDialog.h"

namespace qmf_firmware_dialog_test {

namespace fs = std::filesystem;

CScreenMetrics WideScreen() {
    CScreenMetrics metrics;
    metrics.m_primaryWidth = metrics.m_virtualWidth = 1920;
    metrics.m_primaryHeight = metrics.m_virtualHeight = 1080;
    return metrics;
}

class QmfFirmwareDialogTest : public testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::path(testing::TempDir()) / "qmf-firmware-dialog";
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        std::ofstream(m_folder / "package.qmf") << "package";
        m_package = QString::fromStdString((m_folder / "package.qmf").string());
        m_savedSeparator = GetFileSpecSeparator();
        SetFileSpecSeparator('/');
        SetFirmwareFileChooser([this](QWidget*) { return m_chosen; });
        SetFirmwarePackageRunner([this](CCamera*, const CFileSpec& package, CProgress*, FirmwareLogCallback) {
            m_runs.push_back(package.GetFullPath());
            m_flagDuringRun = IsFirmwareUploadActive();
            if (m_okDuringRun)
                m_okText = m_okDuringRun->text();
            if (m_throw)
                throw std::runtime_error("gone");
            return m_result;
        });
    }
    void TearDown() override {
        SetFirmwarePackageRunner({});
        SetFirmwareFileChooser({});
        SetFirmwareUploadActive(false);
        SetFileSpecSeparator(m_savedSeparator);
        fs::remove_all(m_folder);
    }
    CCamera* Device() { return reinterpret_cast<CCamera*>(&m_deviceStandIn); }

    fs::path m_folder;
    QString m_package;
    QString m_chosen;
    char m_savedSeparator = '/';
    int m_deviceStandIn = 0;
    int m_result = 0;
    bool m_throw = false;
    bool m_flagDuringRun = false;
    QPushButton* m_okDuringRun = nullptr;
    QString m_okText;
    std::vector<std::string> m_runs;
};

TEST_F(QmfFirmwareDialogTest, TheUploadFlagIsSetDuringARunAndRestoredWhateverHappens) {
    const struct {
        const char* what;
        bool chosen;
        int result;
        bool throws;
        bool done;
    } cases[] = {
        {"success", true, 0, false, true},
        {"failure", true, 137, false, false},
        {"cancelled", false, 0, false, false},
        {"exception", true, 0, true, false},
    };
    for (bool before : {false, true}) {
        for (const auto& c : cases) {
            SetFirmwareUploadActive(before);
            m_chosen = c.chosen ? m_package : QString();
            m_result = c.result;
            m_throw = c.throws;
            m_flagDuringRun = false;
            const std::size_t runs = m_runs.size();
            EXPECT_EQ(UpdateFirmwareFromPackage(Device(), nullptr), c.done) << c.what;
            EXPECT_EQ(m_runs.size(), runs + (c.chosen ? 1 : 0)) << c.what;
            if (c.chosen) {
                EXPECT_TRUE(m_flagDuringRun) << c.what;
            }
            EXPECT_EQ(IsFirmwareUploadActive(), before) << c.what;
        }
    }
    EXPECT_EQ(m_runs.front(), m_package.toStdString());
    // Without a device, or with a path that is no file, nothing runs.
    const std::size_t runs = m_runs.size();
    m_chosen = m_package;
    EXPECT_FALSE(UpdateFirmwareFromPackage(nullptr, nullptr));
    m_chosen = QString::fromStdString((m_folder / "missing.qmf").string());
    EXPECT_FALSE(UpdateFirmwareFromPackage(Device(), nullptr));
    EXPECT_EQ(m_runs.size(), runs);
}

// Alt held: the key source the dialog helpers read.
class CAltHeld : public IKeyStateSource {
public:
    bool IsKeyHeld(int key) override { return key == eHeldKeyAlt; }
};

TEST_F(QmfFirmwareDialogTest, WithAltTheDialogRunsTheUploadWithItsLogAndReportsTheRun) {
    CAltHeld alt;
    IKeyStateSource* saved = GetKeyStateSource();
    SetKeyStateSource(&alt);
    m_chosen = m_package;
    bool logGiven = false;
    SetFirmwarePackageRunner([&](CCamera*, const CFileSpec& package, CProgress*, FirmwareLogCallback log) {
        m_runs.push_back(package.GetFullPath());
        logGiven = log != nullptr;
        m_flagDuringRun = IsFirmwareUploadActive();
        return 0;
    });
    // The dialog is modal: upload from inside its loop, then close it.
    bool dialogSeen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CQmfFirmwareDialog*>(QApplication::activeModalWidget());
        dialogSeen = dialog != nullptr;
        if (dialog) {
            dialog->OnUpload();
            dialog->GetCancelButton()->click();
        }
    });
    const bool run = UpdateFirmwareFromPackage(Device(), nullptr);
    SetKeyStateSource(saved);
    ASSERT_TRUE(dialogSeen);
    EXPECT_TRUE(run);
    EXPECT_EQ(m_runs, std::vector<std::string>{m_package.toStdString()});
    EXPECT_TRUE(logGiven) << "the dialog passes the interpreter's messages to its log";
    EXPECT_TRUE(m_flagDuringRun);
    EXPECT_FALSE(IsFirmwareUploadActive());
}

// Without Alt the package runs with the standard progress window, shown while the package
// reports: its second line takes the step title, the bar and percentage the position.
TEST_F(QmfFirmwareDialogTest, ThePlainUploadReportsInTheStandardProgressWindow) {
    m_chosen = m_package;
    struct {
        bool isWindow = false;
        int templateId = 0;
        bool shown = false;
        QString title;
        int bar = -1;
        QString percent;
        bool shownAfterEnd = true;
    } seen;
    SetFirmwarePackageRunner([&](CCamera*, const CFileSpec&, CProgress* progress, FirmwareLogCallback log) {
        auto* window = dynamic_cast<CProgressPC*>(progress);
        seen.isWindow = window != nullptr && log == nullptr;
        if (!window)
            return 1;
        seen.templateId = window->GetTemplateId();
        progress->Begin(8, "W");
        progress->SetPosition(4);
        seen.shown = window->isVisible();
        seen.title = window->GetSecondLine()->text();
        seen.bar = window->GetProgressBar()->value();
        seen.percent = window->GetPercentLabel()->text();
        progress->End();
        seen.shownAfterEnd = window->isVisible();
        return 0;
    });
    EXPECT_TRUE(UpdateFirmwareFromPackage(Device(), nullptr));
    ASSERT_TRUE(seen.isWindow);
    EXPECT_EQ(seen.templateId, CDlgInfo::kDefaultTemplate);
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, QStringLiteral("Working"));
    EXPECT_EQ(seen.bar, 4);
    EXPECT_EQ(seen.percent, QStringLiteral("51%"));
    EXPECT_FALSE(seen.shownAfterEnd);
}

// With Alt the dialog is the information window the package reports to: its log is the
// multi-line text field 1069, the step title and every text go to the log, the bar and the
// percentage follow the position, the caption names the step, and the base's Cancel reaches
// the running package.
TEST_F(QmfFirmwareDialogTest, WithAltThePackageReportsIntoTheDialogAndItsCancelReachesTheRun) {
    CAltHeld alt;
    IKeyStateSource* saved = GetKeyStateSource();
    SetKeyStateSource(&alt);
    m_chosen = m_package;
    struct {
        bool boundLog = false;
        QString caption;
        int bar = -1;
        int barMaximum = -1;
        QString percent;
        QString label;
        bool cancelledBefore = true;
        bool cancelledAfter = false;
        int barAfterEnd = -1;
        QString percentAfterEnd;
        QString log;
    } seen;
    CQmfFirmwareDialog* shown = nullptr;
    SetFirmwarePackageRunner([&](CCamera*, const CFileSpec&, CProgress* progress, FirmwareLogCallback log) {
        auto* dialog = dynamic_cast<CQmfFirmwareDialog*>(progress);
        if (!dialog)
            return 1;
        seen.boundLog = qobject_cast<QPlainTextEdit*>(dialog->GetFirstText()) != nullptr &&
                        dialog->GetFirstText() == GetDlgItem(dialog, CQmfFirmwareDialog::kLogEdit);
        progress->Begin(4, "Flashing");
        seen.caption = dialog->windowTitle();
        progress->SetPosition(3);
        seen.bar = dialog->GetProgressBar()->value();
        seen.barMaximum = dialog->GetProgressBar()->maximum();
        seen.percent = dialog->GetPercentLabel()->text();
        progress->SetText("erasing");
        progress->SetInfoText("");
        log(0, "block %d written", 7);
        seen.label = GetDlgItem(dialog, CQmfFirmwareDialog::kLogLabel)->property("text").toString();
        seen.cancelledBefore = progress->IsCancelled();
        dialog->GetCancelButton()->click();
        seen.cancelledAfter = progress->IsCancelled();
        progress->End();
        seen.barAfterEnd = dialog->GetProgressBar()->value();
        seen.percentAfterEnd = dialog->GetPercentLabel()->text();
        seen.log = dialog->GetLogText();
        return 0;
    });
    QTimer::singleShot(0, [&] {
        shown = dynamic_cast<CQmfFirmwareDialog*>(QApplication::activeModalWidget());
        if (shown)
            shown->OnUpload();
    });
    EXPECT_TRUE(UpdateFirmwareFromPackage(Device(), nullptr));
    SetKeyStateSource(saved);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(seen.boundLog);
    EXPECT_EQ(seen.caption, QStringLiteral("Firmware Update (Flashing)"));
    EXPECT_EQ(seen.bar, 3);
    EXPECT_EQ(seen.barMaximum, 4);
    EXPECT_EQ(seen.percent, QStringLiteral("76%"));
    EXPECT_EQ(seen.label, QStringLiteral("Messages"));
    EXPECT_FALSE(seen.cancelledBefore);
    EXPECT_TRUE(seen.cancelledAfter);
    EXPECT_EQ(seen.barAfterEnd, 0);
    EXPECT_TRUE(seen.percentAfterEnd.isEmpty());
    EXPECT_EQ(seen.log, QStringLiteral("Flashing\nerasing\nblock 7 written\n"));
}

TEST_F(QmfFirmwareDialogTest, TheOkButtonReadsOkDuringTheRunAndDoneAfterASuccess) {
    CQmfFirmwareDialog dialog(Device());
    m_okDuringRun = dialog.GetOkButton();
    dialog.GetOkButton()->setText(QStringLiteral("Close"));
    m_chosen = m_package;
    m_result = 137;
    dialog.OnUpload();
    EXPECT_EQ(m_okText, QStringLiteral("OK"));
    EXPECT_EQ(dialog.GetOkButton()->text(), QStringLiteral("OK"));
    EXPECT_TRUE(dialog.IsUploadRun());
    m_result = 0;
    dialog.OnUpload();
    EXPECT_EQ(dialog.GetOkButton()->text(), QStringLiteral("Done"));
    EXPECT_TRUE(dialog.GetOkButton()->isEnabled());
    EXPECT_EQ(dialog.windowTitle(), dialog.GetInitialCaption());
    EXPECT_FALSE(IsFirmwareUploadActive());
}

TEST_F(QmfFirmwareDialogTest, TheLogShowsLevelZeroMessagesCutAndEmptiedAtItsLimit) {
    CQmfFirmwareDialog dialog(Device());
    dialog.show();
    FirmwareLogMessage(1, "%s", "hidden");
    EXPECT_TRUE(dialog.GetLogText().isEmpty());
    // Each line ends the log with its line break (the edit shows CR LF as one).
    FirmwareLogMessage(0, "%s", "Step %d of %s");
    EXPECT_EQ(dialog.GetLogText(), QStringLiteral("Step %d of %s\n"));
    const std::string longText(1200, 'x');
    FirmwareLogMessage(0, "%s", longText.c_str());
    EXPECT_TRUE(dialog.GetLogText().endsWith(QString(999, QLatin1Char('x')) + QStringLiteral("\n")));
    EXPECT_FALSE(dialog.GetLogText().contains(QString(1000, QLatin1Char('x'))));
    dialog.SetLogLimit(20);
    dialog.AppendLogLine(QStringLiteral("fresh"));
    EXPECT_EQ(dialog.GetLogText(), QStringLiteral("fresh\n"));
    // The progress texts reach the log too.
    dialog.SetText("from the package");
    EXPECT_TRUE(dialog.GetLogText().endsWith(QStringLiteral("from the package\n")));
}

class QmfFirmwarePlaceTest : public QmfFirmwareDialogTest {
protected:
    void SetUp() override {
        QmfFirmwareDialogTest::SetUp();
        std::ofstream(m_folder / "UserLinks.ini") << "[QmfFirmware]\n";
        m_savedPrefs = GetPrefsFolderSpec();
        CFileSpec spec;
        spec.SetPath(m_folder.string() + "/");
        SetPrefsFolderSpec(spec);
        m_savedApp = GetAppPreferences();
        SetAppPreferences(&m_preferences);
        SetScreenMetricsProvider(&WideScreen);
    }
    void TearDown() override {
        SetScreenMetricsProvider(nullptr);
        SetAppPreferences(m_savedApp);
        SetPrefsFolderSpec(m_savedPrefs);
        QmfFirmwareDialogTest::TearDown();
    }
    void Store(const char* key, const char* value) {
        CIniLock lock;
        OzkIniFile ini(BuildUserLinksIniPathIfReady().c_str(), false);
        ASSERT_TRUE(ini.Load(nullptr));
        ini.SetString(value, "QmfFirmware", key);
    }

    CFileSpec m_savedPrefs;
    CPreferencesPC m_preferences;
    CPreferencesPC* m_savedApp = nullptr;
};

TEST_F(QmfFirmwarePlaceTest, TheStoredPlaceAndLogStateComeBackWithinTheScreen) {
    QRect templatePlace;
    {
        // Keys missing: the template's place.
        CQmfFirmwareDialog dialog(Device());
        templatePlace = dialog.geometry();
        EXPECT_FALSE(dialog.IsLogOpen());
    }
    Store("Left", "5000");
    Store("Top", "200");
    Store("right", "5400");
    Store("Bottom", "260");
    Store("Disclosure", "1");
    {
        CQmfFirmwareDialog dialog(Device());
        EXPECT_EQ(dialog.x(), 100);
        EXPECT_EQ(dialog.y(), 200);
        EXPECT_EQ(dialog.height(), 90);
        EXPECT_TRUE(dialog.IsLogOpen());
        dialog.setGeometry(300, 310, 500, 200);
    }
    CQmfFirmwareDialog dialog(Device());
    EXPECT_EQ(dialog.geometry(), QRect(300, 310, 500, 200));
    EXPECT_TRUE(dialog.IsLogOpen());
}

// Tracking limits on a 1920 x 1080 desktop: the creation width is the narrowest, the desktop
// less 40 pixels of height the largest, 90 the lowest with the log open. Showing the dialog
// keeps the log as it is; a size change by the user opens it; closing it with its button
// stays closed.
TEST_F(QmfFirmwarePlaceTest, SizeLimitsAndAResizeThatOpensTheLog) {
    CQmfFirmwareDialog dialog(Device());
    EXPECT_EQ(dialog.GetInitialWidth(), 420);
    EXPECT_EQ(dialog.minimumWidth(), 420);
    EXPECT_EQ(dialog.maximumSize(), QSize(1920, 1040));
    dialog.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog.IsLogOpen());
    dialog.resize(600, 200);
    EXPECT_TRUE(dialog.IsLogOpen());
    // The log itself appears with the layout that ends the size change.
    QWidget* log = GetDlgItem(&dialog, CQmfFirmwareDialog::kLogEdit);
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(dialog.IsLogShownOnNextLayout());
    EXPECT_FALSE(log->isVisible());
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog.IsLogShownOnNextLayout());
    EXPECT_TRUE(log->isVisible());
    EXPECT_EQ(dialog.minimumHeight(), 90);
    dialog.resize(100, 50);
    EXPECT_EQ(dialog.size(), QSize(420, 90));
    dialog.resize(5000, 5000);
    EXPECT_EQ(dialog.size(), QSize(1920, 1040));
    auto* logButton = static_cast<QPushButton*>(GetDlgItem(&dialog, CQmfFirmwareDialog::kLogButton));
    ASSERT_NE(logButton, nullptr);
    logButton->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog.IsLogOpen());
    dialog.hide();
}

// The laid-out places: OK 12 pixels from the right and bottom edges, the upload button 12 to its
// left, the bar from 12 pixels in to 38 left of the upload button and 4 below its top, the
// percentage 6 right of the bar and one lower, the log 12 in from both sides and 12 above OK.
TEST_F(QmfFirmwarePlaceTest, TheControlsKeepTheirDistancesToTheEdgesAndEachOther) {
    CQmfFirmwareDialog dialog(Device());
    dialog.SetLogOpen(true);
    dialog.show();
    dialog.resize(640, 320);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    const QRect ok = GetDlgItem(&dialog, 1)->geometry();
    const QRect upload = GetDlgItem(&dialog, CQmfFirmwareDialog::kUploadButton)->geometry();
    const QRect bar = GetDlgItem(&dialog, CQmfFirmwareDialog::kProgressBar)->geometry();
    const QRect percent = GetDlgItem(&dialog, CQmfFirmwareDialog::kPercentText)->geometry();
    const QRect log = GetDlgItem(&dialog, CQmfFirmwareDialog::kLogEdit)->geometry();
    const auto right = [](const QRect& r) { return r.x() + r.width(); };
    const auto bottom = [](const QRect& r) { return r.y() + r.height(); };
    EXPECT_EQ(right(ok), dialog.width() - 12);
    EXPECT_EQ(bottom(ok), dialog.height() - 12);
    EXPECT_EQ(right(upload), ok.x() - 12);
    EXPECT_EQ(upload.y(), ok.y());
    EXPECT_EQ(bar.x(), 12);
    EXPECT_EQ(bar.y(), upload.y() + 4);
    EXPECT_EQ(right(bar), upload.x() - 38);
    EXPECT_EQ(percent.x(), right(bar) + 6);
    EXPECT_EQ(percent.y(), bar.y() + 1);
    EXPECT_EQ(log.x(), 12);
    EXPECT_EQ(right(log), dialog.width() - 12);
    EXPECT_EQ(bottom(log), ok.y() - 12);
    dialog.hide();
}

// A double click on the title bar marks the size change it causes; that change, like a
// maximised one, ends the size change (the layout runs once). Maximised, the dialog keeps its
// own corner and takes its largest size, 1920 x 1040 on this desktop.
TEST_F(QmfFirmwarePlaceTest, ATitleDoubleClickAndMaximisingEndTheSizeChangeAtTheDialogsOwnCorner) {
    CQmfFirmwareDialog dialog(Device());
    dialog.setGeometry(130, 140, 500, 200);
    dialog.show();
    QCoreApplication::processEvents();
    QMouseEvent doubleClick(QEvent::NonClientAreaMouseButtonDblClick, QPointF(10, -5), QPointF(140, 135),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &doubleClick);
    EXPECT_TRUE(dialog.IsSizeAfterCaptionDoubleClick());
    dialog.resize(640, 300);
    EXPECT_FALSE(dialog.IsSizeAfterCaptionDoubleClick());
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog.HasLaidOutOnce());

    dialog.showMaximized();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(dialog.isMaximized());
    EXPECT_EQ(dialog.size(), QSize(1920, 1040));
    EXPECT_EQ(dialog.pos(), QPoint(130, 140));
    dialog.hide();
}

} // namespace qmf_firmware_dialog_test
