#include <gtest/gtest.h>

#include <cstdlib>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QMenu>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "devicelink/DeviceLinkExports.h"
#include "devicelink/LinkNames.h"
#include "devicelink/LinkResult.h"
#include "devicelink/SCSIScanClient.h"
#include "devicelink/tray/TrayDialog.h"
#include "platform/ProcessSpawn.h"
#include "platform/SharedMemory.h"
#include "testing/ManualClock.h"
#include "testing/run/TestPaths.h"

using vantrel::testing::TestPath;

namespace {

// This program's own link, apart from any other.
const bool gSuffixSet = [] {
    setenv("VANTREL_DEVICELINK_SUFFIX", ("tray" + std::to_string(getpid())).c_str(), 1);
    return true;
}();

// Answers the next message box with the button of `role` once it shows; its text in `text`.
void AnswerNextBox(QMessageBox::ButtonRole role, QString* text) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, role, text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        *text = box->text();
        for (QAbstractButton* button : box->buttons()) {
            if (box->buttonRole(button) == role) {
                button->click();
                break;
            }
        }
        timer->stop();
        timer->deleteLater();
    });
    timer->start();
}

QApplication& App() {
    static int argc = 1;
    static char name[] = "devicelink_tray_tests";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

TEST(TrayDialog, IndicatorMovesOnSuccessesAndFailuresAddLinesInArrivalOrder) {
    App();
    CTorDeviceLinkMFCDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Torvenmark Device Link"));
    EXPECT_EQ(dialog.IndicatorText(), QStringLiteral("..."));
    dialog.OnServiceResult(0);
    dialog.OnServiceResult(ScanStatusResult(1));
    dialog.OnServiceResult(0);
    EXPECT_EQ(dialog.IndicatorText(), QStringLiteral("   ."));
    EXPECT_TRUE(dialog.LogLines().isEmpty());

    dialog.OnServiceResult(kScanDeviceNotOpen);
    dialog.OnServiceResult(static_cast<std::int32_t>(0x80070037));
    dialog.OnServiceResult(HResultFromWin32(0xFFF0));
    const QStringList lines = dialog.LogLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8} \\(0x80D40007\\)\\. Torvenmark code$")).match(lines[0]).hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("(0x80070037). The device is no longer available.")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("(0x8007FFF0). System error without a message")))
        << lines[2].toStdString();
    // Failures leave the indicator alone; eight successes bring it round.
    for (int i = 0; i < 5; ++i)
        dialog.OnServiceResult(0);
    EXPECT_EQ(dialog.IndicatorText(), QStringLiteral("."));
}

TEST(TrayDialog, CancelKeepsTheServiceAndACloseRequestEndsItWithoutAQuestion) {
    App();
    ASSERT_TRUE(gSuffixSet);
    {
        CTorDeviceLinkMFCDlg dialog;
        dialog.StartService();
        ASSERT_NE(dialog.ServiceThread(), nullptr);
        ASSERT_TRUE(QTest::qWaitFor([] { return IsServerRuning() != 0; }, 5000));

        QString question;
        AnswerNextBox(QMessageBox::RejectRole, &question);
        dialog.show();
        dialog.close();
        EXPECT_TRUE(question.startsWith(QStringLiteral("Are you sure you want to close the Torvenmark Device Link.")));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_NE(IsServerRuning(), 0);

        // A client's close request: the service ends, the dialog closes with no box at all.
        bool finished = false;
        QObject::connect(&dialog, &QDialog::finished, [&finished] { finished = true; });
        CManualClock clock;
        EXPECT_EQ(SCSIScanClient::SendCloseServer(clock), kScanCloseServer);
        EXPECT_TRUE(QTest::qWaitFor([&finished] { return finished; }, 5000));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        std::uint32_t exitCode = 0;
        ASSERT_TRUE(GetThreadExitCode(dialog.ServiceThread(), &exitCode));
        EXPECT_EQ(exitCode, static_cast<std::uint32_t>(kScanCloseServer));
        EXPECT_EQ(IsServerRuning(), 0);
    }
    CSharedMemory::Remove(LinkObjectName(kMappingPrefix, kCmdMemMapName));
    CSharedMemory::Remove(LinkObjectName(kSemaphorePrefix, kCommandSyncName));
    CSharedMemory::Remove(LinkObjectName(kSemaphorePrefix, kReplySyncName));
}

// The names in /dev/shm that belong to this program's link (they carry its suffix).
std::vector<std::string> LinkObjectsLeft() {
    const std::string suffix = std::getenv("VANTREL_DEVICELINK_SUFFIX");
    std::vector<std::string> left;
    if (DIR* folder = opendir("/dev/shm")) {
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                left.push_back(name);
        }
        closedir(folder);
    }
    return left;
}

// Waits for the child to end; its exit code, or 128 + the signal.
int WaitForChild(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The tray program itself: --help explains it, and once a client closes it, the link's shared
// objects are gone with it (the client's own mappings went before).
TEST(TrayProgram, HelpAndNoSharedObjectsLeftAfterItsEnd) {
    ASSERT_TRUE(gSuffixSet);
    const std::string out = ::testing::TempDir() + "tray-help-" + std::to_string(getpid()) + ".txt";
    pid_t child = 0;
    ASSERT_EQ(
        SpawnProcess({"/bin/sh", "-c", "exec \"$0\" --help > \"$1\"", TestPath("VANTREL_TRAY_PROGRAM"), out},
                     &child),
        0);
    EXPECT_EQ(WaitForChild(child), 0);
    std::string help(200, '\0');
    if (FILE* file = std::fopen(out.c_str(), "rb")) {
        help.resize(std::fread(help.data(), 1, help.size(), file));
        std::fclose(file);
    }
    std::remove(out.c_str());
    EXPECT_EQ(help.rfind("Usage: TorDeviceLinkTray64 [--help]\n", 0), 0u) << help;
    EXPECT_EQ(IsServerRuning(), 0) << "--help started no server";

    ASSERT_TRUE(LinkObjectsLeft().empty()) << LinkObjectsLeft()[0];
    ASSERT_EQ(SpawnProcess({TestPath("VANTREL_TRAY_PROGRAM")}, &child), 0);
    bool running = false;
    for (int i = 0; i < 1000 && !running; ++i) {
        running = IsServerRuning() != 0;
        if (!running)
            usleep(10000);
    }
    ASSERT_TRUE(running) << "the tray program started no server";
    EXPECT_FALSE(LinkObjectsLeft().empty()) << "the link's objects are in /dev/shm while it serves";
    CManualClock clock;
    EXPECT_EQ(SCSIScanClient::SendCloseServer(clock), kScanCloseServer);
    EXPECT_EQ(WaitForChild(child), 0);
    const std::vector<std::string> left = LinkObjectsLeft();
    EXPECT_TRUE(left.empty()) << left.size() << " objects left, the first " << left[0];
}

} // namespace

namespace {

// A desktop with a notification area, as the program finds on one.
class CTrayDesktopDialog : public CTorDeviceLinkMFCDlg {
protected:
    bool HasNotificationArea() const override { return true; }
};

void ChooseTrayItem(CTorDeviceLinkMFCDlg& dialog, const QString& text) {
    auto* icon = dialog.findChild<QSystemTrayIcon*>();
    ASSERT_NE(icon, nullptr);
    ASSERT_NE(icon->contextMenu(), nullptr);
    for (QAction* action : icon->contextMenu()->actions()) {
        if (action->text() == text) {
            action->trigger();
            return;
        }
    }
    FAIL() << "no tray item " << text.toStdString();
}

} // namespace

TEST(TrayDialog, EveryMinimiseSettlesInTheNotificationAreaAndShowBringsTheWindowBack) {
    App();
    CTrayDesktopDialog dialog;
    auto* icon = dialog.findChild<QSystemTrayIcon*>();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Torvenmark device link"));
    ASSERT_EQ(icon->contextMenu()->actions().size(), 2);
    EXPECT_EQ(icon->contextMenu()->defaultAction()->text(), QStringLiteral("Show"));
    EXPECT_EQ(icon->contextMenu()->actions()[1]->text(), QStringLiteral("Exit"));
    dialog.show();
    EXPECT_FALSE(dialog.TrayIconShown());
    for (int round = 0; round < 3; ++round) {
        // The window's own minimise, as its title bar button gives it.
        dialog.setWindowState(dialog.windowState() | Qt::WindowMinimized);
        EXPECT_TRUE(QTest::qWaitFor([&dialog] { return dialog.isHidden() && dialog.TrayIconShown(); }, 2000))
            << "round " << round;
        ChooseTrayItem(dialog, QStringLiteral("Show"));
        EXPECT_TRUE(dialog.isVisible()) << "round " << round;
        EXPECT_FALSE(dialog.isMinimized()) << "round " << round;
        EXPECT_FALSE(dialog.TrayIconShown()) << "round " << round;
    }
}

TEST(TrayDialog, WithoutANotificationAreaAMinimisedWindowStaysReachable) {
    App();
    CTorDeviceLinkMFCDlg dialog;
    dialog.show();
    dialog.setWindowState(Qt::WindowMinimized);
    QTest::qWait(50);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.isMinimized());
}
