// The debug console: what Enter executes and keeps, the history keys, the prompt, the size
// limits, the drain of the debug manager's lines and the place kept in UserLinks.ini.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QListWidget>
#include <QScreen>
#include <QTest>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/FileSpec.h"
#include "core/IniFile.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "settings/DebugManager.h"
#include "settings/PreferencesPC.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/service/DebugWindow.h"
#include "ui/service/tests/CorrectionTestSupport.h"
#include "ui/service/tests/ServiceTestSupport.h"

namespace debug_window_test {

namespace fs = std::filesystem;

class DebugWindowTest : public testing::Test {
protected:
    void SetUp() override {
        m_savedManager = GetDebugManager();
        SetDebugManager(&m_manager);
        m_savedSeparator = GetFileSpecSeparator();
        SetFileSpecSeparator('/');
    }
    void TearDown() override {
        SetFileSpecSeparator(m_savedSeparator);
        SetDebugManager(m_savedManager);
    }
    // A console as the application makes it, its commands recorded.
    std::unique_ptr<CDebugWindow> MakeConsole(int width = 550, IPreviewViewLink* view = nullptr) {
        auto console = std::make_unique<CDebugWindow>(view);
        console->resize(width, 300);
        console->Create(CDebugWindow::kTemplateId, nullptr);
        console->SetCommandRunner([this](const std::string& line) { m_commands.push_back(line); });
        return console;
    }
    void Type(CDebugWindow& console, const QString& text) {
        CEditCommandoLine* field = console.GetCommandField();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        QCoreApplication::sendPostedEvents();
    }
    std::vector<QString> Rows(CDebugWindow& console) {
        console.Drain();
        std::vector<QString> rows;
        for (int i = 0; i < console.GetOutputList()->count(); ++i)
            rows.push_back(console.GetOutputList()->item(i)->text());
        return rows;
    }

    CDebugManager m_manager;
    CDebugManager* m_savedManager = nullptr;
    char m_savedSeparator = '/';
    std::vector<std::string> m_commands;
};

// With the program's preview window open, a tool window's Return moves on from a text field;
// the command field keeps Return for itself.
TEST_F(DebugWindowTest, EnterRunsTheLineWhileThePreviewWindowIsOpen) {
    CServiceTestPreview preview;
    CRecordingPreviewView view(&preview);
    auto console = MakeConsole(550, &view);
    console->show();
    CEditCommandoLine* field = console->GetCommandField();
    field->setFocus();
    QApplication::setActiveWindow(console.get());
    Type(*console, QStringLiteral("List"));
    EXPECT_EQ(m_commands, std::vector<std::string>{"list"});
    EXPECT_EQ(field->text(), QStringLiteral(">"));
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST_F(DebugWindowTest, EnterLogsTheLineAsTypedAndRunsItLowerCased) {
    auto console = MakeConsole();
    CEditCommandoLine* field = console->GetCommandField();
    ASSERT_EQ(field->text(), QStringLiteral(">"));
    const struct {
        QString typed;
        const char* run;
        const char* logged;
    } cases[] = {
        {QStringLiteral("LoadKeys"), "loadkeys", "LoadKeys"},
        // Every prompt character goes, also typed ones.
        {QStringLiteral(">>list"), "list", "list"},
        // Only ASCII letters are lower-cased; other characters keep their bytes.
        {QStringLiteral("Set \u00C4X"), "set \xC3\x84x", "Set \xC3\x84X"},
    };
    for (const auto& c : cases) {
        Type(*console, c.typed);
        EXPECT_EQ(m_commands.back(), c.run);
        EXPECT_EQ(Rows(*console).back().toStdString(), c.logged);
        EXPECT_EQ(field->text(), QStringLiteral(">"));
        EXPECT_EQ(field->GetHistory().GetCurrent(), u"");
    }
    EXPECT_EQ(m_commands.size(), 3u);
    // The newest row is selected; a prompt alone runs nothing.
    EXPECT_EQ(console->GetOutputList()->currentRow(), console->GetOutputList()->count() - 1);
    Type(*console, QString());
    EXPECT_EQ(m_commands.size(), 3u);
    // The history keeps what was typed, in its case.
    QTest::keyClick(field, Qt::Key_Up);
    QTest::keyClick(field, Qt::Key_Up);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), QStringLiteral(">LoadKeys"));
}

// Ctrl+W in the command field closes the console (the field's own close key); Ctrl+C stays
// with the field and closes nothing.
TEST_F(DebugWindowTest, CtrlWInTheCommandFieldClosesTheConsole) {
    auto console = MakeConsole();
    console->show();
    CEditCommandoLine* field = console->GetCommandField();
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(console->isVisible());
    QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(console->isVisible()) << "closed once the key's handling has ended";
    QCoreApplication::processEvents();
    EXPECT_FALSE(console->isVisible());
    EXPECT_TRUE(m_commands.empty());
}

// The main menu's Close Window key pressed on a console button is the console's own command:
// the console hides and the main window comes to the top; the main window's command does not
// run.
TEST_F(DebugWindowTest, CtrlWOnAConsoleButtonRunsTheConsolesCloseWindowCommand) {
    CServiceTestMainWindow main(CDebugWindow::kCloseCommand);
    auto console = MakeConsole();
    console->show();
    console->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(console.get()));
    QWidget* clear = GetDlgItem(console.get(), CDebugWindow::kClearButton);
    ASSERT_NE(clear, nullptr);
    clear->setFocus();
    QTest::keyClick(clear, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !console->isVisible(); }, 2000))
        << "the console's own close-window command did not run";
    EXPECT_TRUE(main.m_ranOnFrame.empty()) << "the key ran the main window's command instead of the console's";
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &main.m_frame; }, 2000))
        << "the main window did not come to the top";
}

TEST_F(DebugWindowTest, TheHistoryKeepsTenAndWrapsBothWays) {
    auto console = MakeConsole();
    CEditCommandoLine* field = console->GetCommandField();
    // An empty history leaves the field alone.
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), QStringLiteral(">"));
    for (int i = 1; i <= 11; ++i)
        Type(*console, QStringLiteral("c%1").arg(i));
    EXPECT_EQ(field->GetHistory().GetCount(), 10);
    EXPECT_EQ(field->GetHistory().GetPosition(), 10);
    const struct {
        Qt::Key key;
        const char* shown;
    } steps[] = {
        {Qt::Key_Up, ">c11"},   // right after executing: the newest
        {Qt::Key_Down, ">c2"},  // Down at the newest: the oldest (c1 has gone)
        {Qt::Key_Up, ">c11"},   // Up at the oldest: the newest
        {Qt::Key_Up, ">c10"},
    };
    for (const auto& step : steps) {
        QTest::keyClick(field, step.key);
        EXPECT_EQ(field->text().toStdString(), step.shown);
        EXPECT_EQ(field->cursorPosition(), field->text().size());
    }
    // Deleting the prompt puts it back in front of what is left.
    field->setText(QStringLiteral(">abc"));
    field->setCursorPosition(1);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QStringLiteral(">abc"));
    // Left never moves the caret before the prompt.
    field->setCursorPosition(2);
    QTest::keyClick(field, Qt::Key_Left);
    EXPECT_GE(field->cursorPosition(), 1);
}

TEST_F(DebugWindowTest, SizeLimitsFollowTheWidthAtCreation) {
    const struct {
        int width, minimum;
    } cases[] = {{550, 504}, {603, 504}, {604, 504}, {800, 700}};
    for (const auto& c : cases) {
        auto console = MakeConsole(c.width);
        EXPECT_EQ(console->minimumWidth(), c.minimum) << c.width;
        EXPECT_EQ(console->minimumHeight(), CDebugWindow::kMinimumTrackHeight);
        QScreen* screen = console->screen();
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(console->maximumHeight(),
                  std::max(screen->geometry().height(), screen->virtualGeometry().height()) - 40);
    }
}

TEST_F(DebugWindowTest, ClearEmptiesTheListAndLogsTheClearing) {
    auto console = MakeConsole();
    m_manager.AddLogLine(u"one");
    m_manager.AddLogLine(u"two");
    EXPECT_EQ(Rows(*console).size(), 2u);
    console->OnClearLog();
    EXPECT_EQ(console->GetOutputList()->count(), 0);
    EXPECT_EQ(Rows(*console), (std::vector<QString>{QStringLiteral("Log cleared!")}));
    EXPECT_EQ(m_manager.GetLogLineCount(), 1);
}

TEST_F(DebugWindowTest, FileButtonsActOnlyOnAChosenExistingFile) {
    auto console = MakeConsole();
    const fs::path folder = fs::path(testing::TempDir()) / "debug-console-files";
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The key and log files go through the program's stream factory, as after start-up.
    const bool ownFactory = gStreamFactory == nullptr;
    if (ownFactory)
        SetStreamFactory(new CStreamFactoryPC);
    QString chosen;
    console->SetFileChooser([&chosen](int) { return chosen; });
    m_manager.SetKey(u"alpha", 3, false);
    chosen = QString::fromStdString((folder / "keys.xml").string());
    console->OnSaveKeys();
    ASSERT_TRUE(fs::exists(folder / "keys.xml"));
    m_manager.RemoveKey(u"alpha", false);
    // A path that is not an existing file loads nothing; the saved one brings the key back.
    chosen = QString::fromStdString((folder / "missing.xml").string());
    console->OnLoadKeys();
    EXPECT_EQ(m_manager.GetKeys().count(u"alpha"), 0u);
    chosen = QString::fromStdString((folder / "keys.xml").string());
    console->OnLoadKeys();
    EXPECT_EQ(m_manager.GetKeys().count(u"alpha"), 1u);
    // A cancelled dialog writes nothing.
    chosen.clear();
    console->OnSaveLog();
    EXPECT_FALSE(fs::exists(folder / "QVDebugLog.txt"));
    chosen = QString::fromStdString((folder / "log.txt").string());
    console->OnSaveLog();
    EXPECT_TRUE(fs::exists(folder / "log.txt"));
    if (ownFactory)
        SetStreamFactory(nullptr);
    fs::remove_all(folder);
}

// With the preferences ready the console's place survives in UserLinks.ini.
class DebugWindowPlaceTest : public DebugWindowTest {
protected:
    void SetUp() override {
        DebugWindowTest::SetUp();
        m_folder = fs::path(testing::TempDir()) / "debug-console-place";
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        std::ofstream(m_folder / "UserLinks.ini") << "[DebugCommandoSection]\n";
        m_savedPrefs = GetPrefsFolderSpec();
        CFileSpec spec;
        spec.SetPath(m_folder.string() + "/");
        SetPrefsFolderSpec(spec);
        m_savedApp = GetAppPreferences();
        SetAppPreferences(&m_preferences);
    }
    void TearDown() override {
        SetAppPreferences(m_savedApp);
        SetPrefsFolderSpec(m_savedPrefs);
        fs::remove_all(m_folder);
        DebugWindowTest::TearDown();
    }
    void Store(int left, int top, int right, int bottom, int state) {
        CIniLock lock;
        OzkIniFile ini(BuildUserLinksIniPathIfReady().c_str(), false);
        ASSERT_TRUE(ini.Load(nullptr));
        ini.SetInt("DebugCommandoSection", "DebugCommandoKeyXPos", left);
        ini.SetInt("DebugCommandoSection", "DebugCommandoKeyYPos", top);
        ini.SetInt("DebugCommandoSection", "DebugCommandoKeyX1Pos", right);
        ini.SetInt("DebugCommandoSection", "DebugCommandoKeyY1Pos", bottom);
        ini.SetInt("DebugCommandoSection", "DebugCommandoShowWindowState", state);
    }
    QPoint Centred(CDebugWindow& console) {
        return console.screen()->availableGeometry().center() - console.rect().center();
    }

    fs::path m_folder;
    CFileSpec m_savedPrefs;
    CPreferencesPC m_preferences;
    CPreferencesPC* m_savedApp = nullptr;
};

TEST_F(DebugWindowPlaceTest, ThePlaceWrittenOnDestroyIsReadBack) {
    {
        auto console = MakeConsole(600);
        console->setGeometry(120, 130, 610, 320);
    }
    auto console = MakeConsole();
    EXPECT_EQ(console->pos(), QPoint(120, 130));
    EXPECT_EQ(console->size(), QSize(610, 320));
    EXPECT_TRUE(console->isVisible());
}

TEST_F(DebugWindowPlaceTest, AMinimisedOrOffDesktopPlaceOpensCentred) {
    int desktopWidth = 0, desktopHeight = 0;
    GetDesktopSize(desktopWidth, desktopHeight);
    Store(desktopWidth + 10, 100, desktopWidth + 600, 400, 5);
    {
        auto console = MakeConsole();
        EXPECT_EQ(console->pos(), Centred(*console));
    }
    Store(100, 100, 700, 400, 2);
    auto console = MakeConsole();
    EXPECT_FALSE(console->isMinimized());
    EXPECT_TRUE(console->isVisible());
    EXPECT_EQ(console->pos(), Centred(*console));
}

} // namespace debug_window_test
