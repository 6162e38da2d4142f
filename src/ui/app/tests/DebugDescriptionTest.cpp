// The debug description window: the trace category box and its check marks, the local-server
// trace switch, the appending of lines, the log file commands, the editor report and the
// window position kept in UserLinks.ini.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QWidget>

#include "core/DebugSettings.h"
#include "core/MessageBox.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "core/UIMessage.h"
#include "settings/PreferencesPC.h"
#include "ui/app/App.h"
#include "ui/app/DebugDescriptionDialog.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/ThemeComboBox.h"
#include "AppTestSupport.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace debug_description_test {

class CDescriptionTestWindow : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return &m_widget; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return -1; }
    QWidget m_widget;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Utf16le(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

class DebugDescriptionTest : public testing::Test {
protected:
    void SetUp() override {
        PrepareTracingPreferences();
        m_savedMask = GetTraceMask();
        m_app = std::make_unique<CApp>();
        m_app->SetDebugDescriptionWindow(&m_sink);
        m_app->SetPreviewView(&m_view);
        CApp::SetStartUpStepHook([this](int) {
            SetMessageBoxPresenter(&m_presenter);
            return true;
        });
        ASSERT_TRUE(m_app->InitInstance());
        ASSERT_TRUE(m_app->StartUp());
        m_app->GetMainFrame()->SetPreviewWindow(&m_view.m_window.m_widget);
        GetDebugSettings()->m_LogEvent = true;
        m_app->ShowDebugDescriptionWindow(true, -1);
        ASSERT_NE(Dialog(), nullptr);
    }
    void TearDown() override {
        CApp::SetStartUpStepHook(nullptr);
        m_app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetMessageBoxPresenter(nullptr);
        SetTraceMask(m_savedMask);
        SetLocalServerTraceSink(nullptr);
    }
    CDebugDescriptionDialog* Dialog() { return m_app->GetDebugDescriptionDialog(); }
    bool Checked(int position) {
        const CMirrorEntry* entry = Dialog()->GetLevelBox()->GetMirror()->Find(position, 0x400);
        return entry && entry->checked;
    }

    CTestDebugSink m_sink;
    CFakePreviewViewOf<CDescriptionTestWindow> m_view;
    CHeadlessMessageBoxPresenter m_presenter;
    std::unique_ptr<CApp> m_app;
    std::uint32_t m_savedMask = 0;
};

// The controls below the text lie side by side and never over one another, at the window's
// first size and at the narrowest it can be made.
TEST(DebugDescriptionLayout, TheBottomRowsControlsNeverOverlap) {
    CDebugDescriptionDialog dialog(nullptr);
    dialog.show();
    std::vector<QWidget*> row;
    for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!qobject_cast<QPlainTextEdit*>(child) && !child->isHidden())
            row.push_back(child);
    ASSERT_GE(row.size(), 7u);
    for (const int wanted : {dialog.width(), 1}) {
        dialog.resize(wanted, dialog.height());
        QCoreApplication::processEvents();
        for (std::size_t a = 0; a < row.size(); ++a)
            for (std::size_t b = a + 1; b < row.size(); ++b)
                EXPECT_FALSE(row[a]->geometry().intersects(row[b]->geometry()))
                    << row[a]->metaObject()->className() << " and " << row[b]->metaObject()->className()
                    << " at width " << dialog.width();
    }
}

TEST_F(DebugDescriptionTest, TheLevelBoxSwitchesTraceCategoriesAndShowsThemChecked) {
    CThemeComboBox* box = Dialog()->GetLevelBox();
    ASSERT_EQ(box->count(), 34);
    EXPECT_EQ(box->itemText(7), QStringLiteral("Bitno 5 (Reserved for CPreviewWindow)"));
    EXPECT_EQ(box->itemText(33), QStringLiteral("Bitno 31"));

    Dialog()->OnLevelSelected(1);
    EXPECT_EQ(GetTraceMask(), 0xFFFFFFFFu);
    Dialog()->OnLevelSelected(2 + 5);
    EXPECT_EQ(GetTraceMask(), 0xFFFFFFDFu);
    for (int position = 2; position < 34; ++position)
        EXPECT_EQ(Checked(position), position != 7) << position;

    // Bit 17 switches the local server's trace on, then off again.
    Dialog()->OnLevelSelected(0);
    EXPECT_EQ(GetTraceMask(), 0u);
    EXPECT_EQ(GetLocalServerTraceSink(), nullptr);
    Dialog()->OnLevelSelected(2 + 17);
    EXPECT_EQ(GetTraceMask(), 0x20000u);
    EXPECT_EQ(GetLocalServerTraceSink(), &TraceLocalServerLine);
    Dialog()->OnLevelSelected(2 + 17);
    EXPECT_EQ(GetLocalServerTraceSink(), nullptr);
    // No selection: the last valid one comes back and the mask stays.
    Dialog()->OnLevelSelected(-1);
    EXPECT_EQ(box->currentIndex(), 2 + 17);
    EXPECT_EQ(GetTraceMask(), 0u);
}

TEST_F(DebugDescriptionTest, LinesAreAppendedWithOneLineEndAndOnlyWhileEventsAreLogged) {
    Dialog()->AppendDebugText(u"first\r\n");
    Dialog()->AppendDebugText(u"second");
    EXPECT_EQ(Dialog()->GetEdit()->toPlainText(), QStringLiteral("first\nsecond\n"));
    GetDebugSettings()->m_LogEvent = false;
    Dialog()->AppendDebugText(u"third");
    EXPECT_EQ(Dialog()->GetEdit()->toPlainText(), QStringLiteral("first\nsecond\n"));
    GetDebugSettings()->m_LogEvent = true;
    // A full edit is emptied before the next line.
    Dialog()->SetTextLimit(10);
    Dialog()->AppendDebugText(u"fourth");
    EXPECT_EQ(Dialog()->GetEdit()->toPlainText(), QStringLiteral("fourth\n"));
    // Hidden: nothing.
    m_app->ShowDebugDescriptionWindow(false, -1);
    Dialog()->AppendDebugText(u"fifth");
    EXPECT_EQ(Dialog()->GetEdit()->toPlainText(), QStringLiteral("fourth\n"));
}

TEST_F(DebugDescriptionTest, ShortTextsGoToTheLogAsOneLineAndLongOnesReplaceIt) {
    const std::string path = GetLogFilePath();
    ASSERT_FALSE(path.empty());
    // Tests that zap the preferences folder before this one may have taken the log folder along.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::remove(path);
    const std::string shortText(999, 'a');
    Dialog()->GetEdit()->setPlainText(QString::fromStdString(shortText));
    Dialog()->WriteTextToLogFile();
    EXPECT_TRUE(Dialog()->GetEdit()->toPlainText().isEmpty());
    std::string log = ReadAll(path);
    EXPECT_NE(log.find(Utf16le(shortText)), std::string::npos);
    EXPECT_EQ(log.find(Utf16le(shortText + "a")), std::string::npos);

    // A text with % signs is written literally.
    Dialog()->GetEdit()->setPlainText(QStringLiteral("100%s %n"));
    Dialog()->WriteTextToLogFile();
    EXPECT_NE(ReadAll(path).find(Utf16le("100%s %n")), std::string::npos);

    const std::string longText(1000, 'b');
    Dialog()->GetEdit()->setPlainText(QString::fromStdString(longText));
    Dialog()->WriteTextToLogFile();
    log = ReadAll(path);
    EXPECT_EQ(log.find(Utf16le(shortText)), std::string::npos); // replaced
    const std::size_t at = log.find(longText);
    ASSERT_NE(at, std::string::npos);
    EXPECT_GT(at, 0u); // after the time line
    EXPECT_LT(log.size(), longText.size() + 100);
}

TEST_F(DebugDescriptionTest, TheEditorReportStaysInTheTemporaryFolderUntilTheWindowGoes) {
    std::string opened;
    Dialog()->SetEditorStarter([&opened](const std::string& path) {
        opened = path;
        return 0;
    });
    Dialog()->GetEdit()->setPlainText(QStringLiteral("trace line"));
    const std::string path = Dialog()->OpenInEditor();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(opened, path);
    EXPECT_NE(std::filesystem::path(path).filename().string().find("qvlog"), std::string::npos);
    ASSERT_TRUE(std::filesystem::exists(path));
    const std::string report = ReadAll(path);
    for (const char* piece : {"Hardware information:", "Device information:\r\n", "LogTrace:\r\ntrace line\r\n\r\n"})
        EXPECT_NE(report.find(piece), std::string::npos) << piece;
    m_app->DestroyDebugDescriptionWindow();
    EXPECT_EQ(m_app->GetDebugDescriptionDialog(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(DebugDescriptionTest, ThePositionIsKeptAndAnOffDesktopOneIgnored) {
    ASSERT_FALSE(BuildUserLinksIniPathIfReady().empty());
    Dialog()->move(50, 60);
    m_app->DestroyDebugDescriptionWindow();
    m_app->ShowDebugDescriptionWindow(true, 0);
    EXPECT_EQ(Dialog()->pos(), QPoint(50, 60));

    int width = 0;
    int height = 0;
    GetDesktopSize(width, height);
    Dialog()->move(width + 10, 70);
    m_app->DestroyDebugDescriptionWindow();
    m_app->ShowDebugDescriptionWindow(true, 0);
    EXPECT_NE(Dialog()->pos().x(), width + 10);

    // The close box hides the window and switches ShowLogMessageDialog off.
    GetDebugSettings()->m_ShowLogMessageDialog = true;
    Dialog()->close();
    EXPECT_FALSE(Dialog()->isVisible());
    EXPECT_FALSE(GetDebugSettings()->m_ShowLogMessageDialog);
}

TEST_F(DebugDescriptionTest, ADeviceChangeShowsTheWindowWhenTheSettingAsksForIt) {
    m_app->DestroyDebugDescriptionWindow();
    GetDebugSettings()->m_ShowLogMessageDialog = false;
    m_app->UpdateDeviceDiagnostics();
    EXPECT_EQ(Dialog(), nullptr);
    GetDebugSettings()->m_ShowLogMessageDialog = true;
    m_app->UpdateDeviceDiagnostics();
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_TRUE(Dialog()->isVisible());
    // It is the trace channel's target now.
    EXPECT_EQ(m_app->GetDebugDescriptionWindow(), Dialog());
    GetDebugSettings()->m_ShowLogMessageDialog = false;
}

} // namespace debug_description_test
