// The crash report dialog: what a stub mail composer on PATH receives when the user sends
// the crash log (subject, body, attachments under their names, the recipient), the log's
// fate after success and failure, the notes the user adds to it, the address asked for
// with Alt+Ctrl, deleting the log, and a real crash of the crash helper mailed end to end.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "core/DebugSettings.h"
#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/Registry.h"
#include "platform/ProcessSpawn.h"
#include "settings/StackHandler.h"
#include "testing/run/TestPaths.h"
#include "ui/app/PostMortemDebugDialog.h"
#include "ui/frame/AboutDlg.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"

using vantrel::testing::TestPath;

namespace fs = std::filesystem;

namespace post_mortem_dialog_test {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program's world for one test: a stub composer first on PATH (arguments to a file,
// attachments copied beside it, exit status from the environment), a machine key store with
// the support address, the crash handler's version and a crash log.
struct CMailWorld {
    CMailWorld() {
        root = fs::temp_directory_path() /
               ("vantrel-postmortem-" + std::to_string(::getpid()) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(root / "bin");
        const fs::path script = root / "bin" / "xdg-email";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "out=\"$VANTREL_STUB_OUT\"\n"
                                 ": > \"$out\"\n"
                                 "prev=\n"
                                 "n=0\n"
                                 "for a in \"$@\"; do\n"
                                 "  printf '%s\\0' \"$a\" >> \"$out\"\n"
                                 "  if [ \"$prev\" = --attach ]; then n=$((n+1)); cp \"$a\" \"$out.$n\"; fi\n"
                                 "  prev=\"$a\"\n"
                                 "done\n"
                                 "exit ${VANTREL_STUB_STATUS:-0}\n";
        fs::permissions(script, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "";
        ::setenv("PATH", ((root / "bin").string() + ":" + savedPath).c_str(), 1);
        ::setenv("VANTREL_STUB_OUT", (root / "args").c_str(), 1);
        ::setenv("VANTREL_STUB_STATUS", "0", 1);
        SetMachineRegistryPath((root / "Registry.xml").string());
        WriteRegistryString(CPostMortemDebugDialog::kSupportKey, eRegistryLocalMachine,
                            CPostMortemDebugDialog::kSupportValue, u"support@vantrel.com");
        // The handler is the process's one: when this world makes it (for a log inside
        // root), it goes with the world, or later tests would meet a log in a removed folder.
        madeHandler = CStackHandler::GetInstance() == nullptr;
        handler = CStackHandler::GetInstance((root / "qvbomblog.txt").c_str());
        savedVersion = handler->GetAppVersion();
        handler->SetAppVersion("5.0.2134");
        log = root / "logs" / "qvbomblog.txt";
        fs::create_directories(log.parent_path());
        // The preference files beside UserLinks.ini, made only when missing.
        links = GetUserLinksIniPath();
        if (!links.empty()) {
            prefs = links.parent_path() / "Pref.xml";
            for (const fs::path& file : {links, prefs}) {
                if (!fs::exists(file)) {
                    fs::create_directories(file.parent_path());
                    std::ofstream(file) << "made by the test\n";
                    made.push_back(file);
                }
            }
        }
        GetHeadlessMessageBoxPresenter().TakeShown();
    }
    ~CMailWorld() {
        handler->SetAppVersion(savedVersion);
        if (madeHandler)
            ShutdownCrashHandler();
        SetMachineRegistryPath("");
        ::setenv("PATH", savedPath.c_str(), 1);
        ::unsetenv("VANTREL_STUB_OUT");
        ::unsetenv("VANTREL_STUB_STATUS");
        CPostMortemDebugDialog::SetTextAsker(nullptr);
        SetKeyStateSource(nullptr);
        std::error_code error;
        for (const fs::path& file : made)
            fs::remove(file, error);
        fs::remove_all(root, error);
    }
    std::vector<std::string> Arguments() const {
        std::ifstream in(root / "args", std::ios::binary);
        std::vector<std::string> args;
        std::string arg;
        while (std::getline(in, arg, '\0'))
            args.push_back(arg);
        return args;
    }
    // The display names of the attachments, in order.
    std::vector<std::string> AttachmentNames() const {
        std::vector<std::string> names;
        const std::vector<std::string> args = Arguments();
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "--attach")
                names.push_back(fs::path(args[i + 1]).filename().string());
        return names;
    }
    std::string ArgumentAfter(const std::string& option) const {
        const std::vector<std::string> args = Arguments();
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == option)
                return args[i + 1];
        return {};
    }
    fs::path root;
    fs::path log;
    fs::path links;
    fs::path prefs;
    std::vector<fs::path> made;
    std::string savedPath;
    std::string savedVersion;
    CStackHandler* handler = nullptr;
    bool madeHandler = false;
};

constexpr const char* kLogText = "Vantrel crash\r\nFault reason:\r\n\r\nSIGSEGV at 0x10\r\n\r\nRegister Infomation:\r\n"
                                 "\r\nRAX=1\r\n";

void Type(CPostMortemDebugDialog& dialog, const QString& user, const QString& remarks) {
    static_cast<QLineEdit*>(GetDlgItem(&dialog, CPostMortemDebugDialog::kUserNameId))->setText(user);
    static_cast<QPlainTextEdit*>(GetDlgItem(&dialog, CPostMortemDebugDialog::kRemarksId))->setPlainText(remarks);
}

QPushButton* Button(CPostMortemDebugDialog& dialog, int id) {
    return static_cast<QPushButton*>(GetDlgItem(&dialog, id));
}

TEST(PostMortemDialog, SendHandsTheComposerTheLogAndThePreferencesThenDeletesTheLog) {
    CMailWorld world;
    if (world.links.empty())
        GTEST_SKIP() << "no user data folder";
    std::ofstream(world.log, std::ios::binary) << kLogText;
    CPostMortemDebugDialog dialog(u"Vantrel", world.log.u16string());
    EXPECT_TRUE(Button(dialog, CPostMortemDebugDialog::kSendId)->isEnabled());
    EXPECT_TRUE(IsItemChecked(&dialog, CPostMortemDebugDialog::kPreferencesCheckId));
    EXPECT_FALSE(GetItemText(&dialog, CPostMortemDebugDialog::kUserNameId).isEmpty()); // the login name
    EXPECT_TRUE(GetItemText(&dialog, CPostMortemDebugDialog::kNoticeId).startsWith(QStringLiteral("Vantrel ")));
    Type(dialog, QStringLiteral("anna"), QString());
    Button(dialog, CPostMortemDebugDialog::kSendId)->click();

    EXPECT_TRUE(dialog.WasSent());
    EXPECT_EQ(dialog.result(), CPostMortemDebugDialog::kOkId);
    EXPECT_EQ(world.ArgumentAfter("--subject"), "Vantrel 5.0.2134 PC crashlog send by anna");
    EXPECT_EQ(world.ArgumentAfter("--body"),
              "Vantrel crashed when:\n\r\n\r\n\rFault reason:\n\rSIGSEGV at 0x10\n\r\n\r5.0.2134");
    EXPECT_EQ(world.AttachmentNames(),
              (std::vector<std::string>{"Vantrel 5.0.2134 PC crash log.txt", "UserLinks.ini", "Pref.xml"}));
    EXPECT_EQ(world.Arguments().back(), "mailto:support@vantrel.com");
    EXPECT_EQ(ReadAll(world.root / "args.1").rfind(kLogText, 0), 0u);
    EXPECT_FALSE(fs::exists(world.log));
    EXPECT_TRUE(GetHeadlessMessageBoxPresenter().TakeShown().empty());
}

TEST(PostMortemDialog, AFailedSendKeepsTheLogWithTheUsersNotesAndSaysSo) {
    CMailWorld world;
    ::setenv("VANTREL_STUB_STATUS", "1", 1);
    std::ofstream(world.log, std::ios::binary) << kLogText;
    CPostMortemDebugDialog dialog(u"Vantrel", world.log.u16string());
    SetItemChecked(&dialog, CPostMortemDebugDialog::kPreferencesCheckId, false);
    Type(dialog, QStringLiteral("anna"), QStringLiteral("it froze"));
    Button(dialog, CPostMortemDebugDialog::kSendId)->click();

    EXPECT_EQ(world.AttachmentNames(), (std::vector<std::string>{"Vantrel 5.0.2134 PC crash log.txt"}));
    EXPECT_EQ(world.ArgumentAfter("--body"), "Vantrel crashed when:\n\r\n\r\n\rFault reason:\n\rSIGSEGV at 0x10\n\r"
                                             "User feedback:\n\rit froze\n\r\n\r5.0.2134");
    ASSERT_TRUE(fs::exists(world.log));
    const std::string all = ReadAll(world.log);
    ASSERT_EQ(all.rfind(kLogText, 0), 0u);
    std::string notes;
    for (char c : all.substr(std::string(kLogText).size()))
        if (c != '\r')
            notes.push_back(c);
    EXPECT_EQ(notes.rfind("\nUser: anna\n", 0), 0u) << notes;
    const std::size_t report = notes.find("Report Information:\n");
    ASSERT_NE(report, std::string::npos) << notes;
    EXPECT_NE(notes.find("it froze\n", report), std::string::npos) << notes;
    const std::vector<CMessageBoxRequest> shown = GetHeadlessMessageBoxPresenter().TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].m_text, u"For some reason the sending procedure failed. Please do it manually.");
}

// Alt and Ctrl held down.
class CPostMortemAltCtrl : public IKeyStateSource {
public:
    bool IsKeyHeld(int key) override { return key == eHeldKeyAlt || key == eHeldKeyCtrl; }
};

TEST(PostMortemDialog, AltCtrlAsksForAnotherAddressAndTakesOnlyAValidOne) {
    CMailWorld world;
    CPostMortemAltCtrl keys;
    SetKeyStateSource(&keys);
    std::ofstream(world.log, std::ios::binary) << kLogText;
    CPostMortemDebugDialog dialog(u"Vantrel", world.log.u16string());
    std::vector<std::u16string> prompts;
    std::u16string answer = u"help@host";
    CPostMortemDebugDialog::SetTextAsker([&](const std::u16string& prompt, const std::u16string& initial) {
        prompts.push_back(prompt + u"|" + initial);
        return answer;
    });
    EXPECT_EQ(dialog.ChooseRecipient(), u"support@vantrel.com");
    EXPECT_EQ(prompts, (std::vector<std::u16string>{u"Send to Email:|support@vantrel.com"}));
    answer = u"help@host.org";
    EXPECT_EQ(dialog.ChooseRecipient(), u"help@host.org");
    SetKeyStateSource(nullptr);
    EXPECT_EQ(dialog.ChooseRecipient(), u"support@vantrel.com");
    EXPECT_EQ(prompts.size(), 2u);
}

TEST(PostMortemDialog, WithoutAComposerSendIsOffAndDeleteRemovesTheLog) {
    CMailWorld world;
    ::setenv("PATH", "/nonexistent-vantrel", 1);
    std::ofstream(world.log, std::ios::binary) << kLogText;
    CPostMortemDebugDialog dialog(u"Vantrel", world.log.u16string());
    EXPECT_FALSE(Button(dialog, CPostMortemDebugDialog::kSendId)->isEnabled());
    Button(dialog, CPostMortemDebugDialog::kDeleteId)->click();
    EXPECT_TRUE(dialog.WasDeleted());
    EXPECT_EQ(dialog.result(), CPostMortemDebugDialog::kDeleteId);
    EXPECT_FALSE(fs::exists(world.log));
}

TEST(PostMortemDialog, ALongLogFolderIsShownWholeAboveTheUserName) {
    // A log folder below a deep home wraps onto a second line; both lines must show.
    const std::u16string log = u"/home/a-rather-long-user-name/.local/share/Vantrel/QVLogs/with/some/more/depth/qvbomblog.txt";
    CPostMortemDebugDialog dialog(u"Vantrel", log);
    auto* folder = qobject_cast<QLabel*>(GetDlgItem(&dialog, CPostMortemDebugDialog::kFolderId));
    QWidget* user = GetDlgItem(&dialog, CPostMortemDebugDialog::kUserNameId);
    auto* notice = qobject_cast<QLabel*>(GetDlgItem(&dialog, CPostMortemDebugDialog::kNoticeId));
    ASSERT_NE(folder, nullptr);
    ASSERT_NE(user, nullptr);
    ASSERT_NE(notice, nullptr);
    EXPECT_GT(folder->fontMetrics().horizontalAdvance(folder->text()), folder->width()) << "the path should wrap";
    EXPECT_GE(folder->height(), folder->heightForWidth(folder->width()));
    EXPECT_LE(folder->geometry().bottom(), user->geometry().top());
    EXPECT_GE(notice->height(), notice->heightForWidth(notice->width()));
    EXPECT_LE(notice->geometry().bottom(), folder->geometry().top());
}

TEST(PostMortemDialog, ARealCrashLogIsMailedWithItsFaultReasonAndWithoutRegisters) {
    CMailWorld world;
    // The crash helper writes the log of a real segmentation fault.
    pid_t child = 0;
    ASSERT_EQ(SpawnProcess({TestPath("VANTREL_CRASH_HELPER"), world.log.string(), "segv"}, &child), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(fs::exists(world.log));
    const std::string log = ReadAll(world.log);
    ASSERT_NE(log.find("RAX="), std::string::npos);

    CPostMortemDebugDialog dialog(u"Vantrel", world.log.u16string());
    SetItemChecked(&dialog, CPostMortemDebugDialog::kPreferencesCheckId, false);
    Type(dialog, QString(), QString()); // nothing added to the log
    Button(dialog, CPostMortemDebugDialog::kSendId)->click();
    const std::string body = world.ArgumentAfter("--body");
    EXPECT_NE(body.find("SIGSEGV (Segmentation fault)"), std::string::npos) << body;
    EXPECT_EQ(body.find("RAX="), std::string::npos) << body;
    EXPECT_EQ(ReadAll(world.root / "args.1"), log);
    EXPECT_FALSE(fs::exists(world.log));
}

TEST(PostMortemDialog, TheRunnerHidesTheSplashAndAnswersWhatTheUserTyped) {
    CMailWorld world;
    std::ofstream(world.log, std::ios::binary) << kLogText;
    std::vector<std::string> splash;
    SetHideSplashWindowHook([&] {
        splash.push_back("hide");
        return true;
    });
    // The user types a note and closes the dialog.
    QTimer::singleShot(0, [] {
        auto* dialog = dynamic_cast<CPostMortemDebugDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        Type(*dialog, QStringLiteral("anna"), QStringLiteral("it froze"));
        Button(*dialog, CPostMortemDebugDialog::kOkId)->click();
    });
    std::u16string user, remarks;
    bool sent = true, deleted = true;
    const int result = ShowCrashReportDialog(world.log.u16string(), user, remarks, u"Vantrel", sent, deleted);
    SetHideSplashWindowHook(nullptr);
    EXPECT_EQ(result, CPostMortemDebugDialog::kOkId);
    EXPECT_EQ(user, u"anna");
    EXPECT_EQ(remarks, u"it froze");
    EXPECT_FALSE(sent);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(splash, (std::vector<std::string>{"hide"}));
    // The hidden splash is gone, so a new one came instead.
    if (CAboutDlg* again = CAboutDlg::GetCurrent())
        again->CloseNow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ReadAll(world.log), kLogText); // the start-up code appends the notes
    EXPECT_TRUE(world.Arguments().empty());
}

// The darkest pixel of the rectangle of the grab.
QRgb DarkestIn(const QImage& image, const QRect& rect) {
    QRgb darkest = qRgb(255, 255, 255);
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qGray(pixel) < qGray(darkest))
                darkest = pixel;
        }
    return darkest;
}

bool Near(QRgb a, const QColor& b) {
    return std::abs(qRed(a) - b.red()) <= 8 && std::abs(qGreen(a) - b.green()) <= 8 && std::abs(qBlue(a) - b.blue()) <= 8;
}

} // namespace post_mortem_dialog_test

TEST(RealProgramCrashDialog, WithoutAMailProgramSendIsGreyedAndDeleteIsNot) {
    if (!std::getenv("VANTREL_REAL_WINDOW") || QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    using namespace post_mortem_dialog_test;
    CMailWorld world;
    ::setenv("PATH", "/nonexistent-vantrel", 1);
    std::ofstream(world.log, std::ios::binary) << kLogText;
    CPostMortemDebugDialog dialog(u"Vantrel", world.log.u16string());
    dialog.show();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    const QImage grab = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const std::string out = std::string(TestPath("VANTREL_TEST_OUTPUT_FOLDER")) + "/crash-dialog.png";
    grab.save(QString::fromStdString(out));
    ASSERT_FALSE(grab.isNull());
    QPushButton* send = Button(dialog, CPostMortemDebugDialog::kSendId);
    QPushButton* erase = Button(dialog, CPostMortemDebugDialog::kDeleteId);
    ASSERT_FALSE(send->isEnabled());
    const QRect inside(QPoint(0, 0), dialog.size());
    for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(inside.contains(child->geometry())) << child->metaObject()->className();
    // The labels' darkest pixels: the disabled and the enabled button-text colours.
    const QRect sendText = send->geometry().adjusted(6, 6, -6, -6);
    const QRect deleteText = erase->geometry().adjusted(6, 6, -6, -6);
    const QColor disabled = send->palette().color(QPalette::Disabled, QPalette::ButtonText);
    const QColor enabled = erase->palette().color(QPalette::Active, QPalette::ButtonText);
    EXPECT_TRUE(Near(DarkestIn(grab, sendText), disabled)) << std::hex << DarkestIn(grab, sendText);
    EXPECT_TRUE(Near(DarkestIn(grab, deleteText), enabled)) << std::hex << DarkestIn(grab, deleteText);
}
