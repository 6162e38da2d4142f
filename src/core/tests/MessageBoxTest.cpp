// The message-box facade: suppression and the last message, what the presenter is asked
// to do around a box, nesting, boxes from worker threads, the headless default answers
// and the composed texts of the error and confirmation boxes.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <ios>
#include <new>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/FrameworkException.h"

namespace {

// Records every call and answers a fixed button; ShowBox can run an action while the box
// is "open".
class CRecordingPresenter : public CMessageBoxPresenter {
public:
    int ShowBox(const CMessageBoxRequest& request) override {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_boxes.push_back(request);
            m_disabledDuringBox.push_back(m_disabled);
            m_showingFlagDuringBox.push_back(GetBoxShowingFlag());
        }
        if (m_whileOpen) {
            auto action = std::exchange(m_whileOpen, nullptr);
            action();
        }
        return m_answer;
    }
    bool RunOkCancel(const std::u16string& message, const std::u16string& second, bool flush) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_okCancel.push_back(message + u"|" + second + (flush ? u"|flush" : u""));
        m_showingFlagDuringBox.push_back(GetBoxShowingFlag());
        return m_answer == IDOK;
    }
    bool CloseSplashWindow() override {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_splashClosed;
        return true;
    }
    void DisableAppWindows() override {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_disabled;
    }
    void EnableAppWindows() override {
        std::lock_guard<std::mutex> lock(m_lock);
        --m_disabled;
    }
    WindowHandle GetActiveWindow() override { return m_active; }
    bool IsWindowVisible(WindowHandle window) override { return window == m_active; }
    bool IsValidWindow(WindowHandle window) override { return window == m_active; }
    bool IsForegroundWindowModal() override { return false; }
    void PostQuit(int exitCode) override { m_quitCode = exitCode; }

    std::mutex m_lock;
    std::vector<CMessageBoxRequest> m_boxes;
    std::vector<int> m_disabledDuringBox;
    std::vector<int> m_showingFlagDuringBox;
    std::vector<std::u16string> m_okCancel;
    int m_splashClosed = 0;
    int m_disabled = 0;
    int m_answer = IDOK;
    int m_quitCode = -1;
    WindowHandle m_active = nullptr;
    std::function<void()> m_whileOpen;
};

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageBoxPresenter(&m_presenter);
        TakeLastMessage();
    }
    void TearDown() override {
        SetMessageBoxPresenter(nullptr);
        SetMessageBoxesSuppressed(false);
        SetResourceStringTable(nullptr);
        SetAppQuitting(false);
    }
    CRecordingPresenter m_presenter;
};

TEST_F(MessageBoxTest, SuppressedBoxesAnswerOkAtOnceAndKeepTheirText) {
    SetMessageBoxesSuppressed(true);
    m_presenter.m_answer = IDNO;
    EXPECT_EQ(AppMessageBox(u"Scanner not found", MB_YESNO), IDOK);
    EXPECT_EQ(GetLastMessage(), u"Scanner not found");
    EXPECT_EQ(AppMessageBoxEx(u"second", nullptr, u"Caption", MB_YESNO), IDOK);
    EXPECT_EQ(AppMessageBoxById(41525, MB_YESNO), IDOK);
    EXPECT_EQ(GetLastMessage(), u""); // no table: string 41525 has no text of its own

    AppMessageBox(u"for the reply");
    EXPECT_EQ(TakeLastMessage(), u"for the reply");
    EXPECT_EQ(GetLastMessage(), u"");
    // Nothing reached the user interface: no box, splash window and windows untouched.
    EXPECT_TRUE(m_presenter.m_boxes.empty());
    EXPECT_EQ(m_presenter.m_splashClosed, 0);
    EXPECT_EQ(m_presenter.m_disabledDuringBox.size(), 0u);
}

TEST_F(MessageBoxTest, BoxClosesSplashAndDisablesWindowsWhileOpen) {
    m_presenter.m_answer = IDNO;
    EXPECT_EQ(AppMessageBox(u"Overwrite?", MB_YESNO | MB_ICONQUESTION, 77, 128), IDNO);
    ASSERT_EQ(m_presenter.m_boxes.size(), 1u);
    const CMessageBoxRequest& box = m_presenter.m_boxes[0];
    EXPECT_EQ(box.m_text, u"Overwrite?");
    EXPECT_EQ(box.m_type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(box.m_helpContext, 77u);
    EXPECT_EQ(box.m_customIcon, 128);
    EXPECT_EQ(m_presenter.m_splashClosed, 1);
    EXPECT_EQ(m_presenter.m_disabledDuringBox[0], 1);
    EXPECT_EQ(m_presenter.m_showingFlagDuringBox[0], 1);
    EXPECT_EQ(m_presenter.m_disabled, 0);
    EXPECT_EQ(GetBoxShowingFlag(), 0);
    EXPECT_EQ(GetLastMessage(), u"Overwrite?");
}

TEST_F(MessageBoxTest, NestedBoxesKeepWindowsDisabledUntilTheOuterCloses) {
    m_presenter.m_whileOpen = [] { AppMessageBox(u"inner"); };
    AppMessageBox(u"outer");
    ASSERT_EQ(m_presenter.m_boxes.size(), 2u);
    EXPECT_EQ(m_presenter.m_disabledDuringBox[1], 2);
    // After the inner box the outer one is still open.
    EXPECT_EQ(m_presenter.m_disabled, 0);
    EXPECT_EQ(GetBoxShowingFlag(), 0);
    EXPECT_EQ(m_presenter.m_showingFlagDuringBox[1], 1);
}

TEST_F(MessageBoxTest, BoxesWithParentCaptionOrStringNumber) {
    int window = 0;
    m_presenter.m_active = &window;
    AppMessageBoxEx(u"a", &window, nullptr, MB_OK);
    AppMessageBoxEx(u"b", reinterpret_cast<WindowHandle>(0x10), u"Own", MB_OK);
    ASSERT_EQ(m_presenter.m_boxes.size(), 2u);
    EXPECT_EQ(m_presenter.m_boxes[0].m_parent, &window);
    EXPECT_EQ(m_presenter.m_boxes[0].m_caption, u"Vantrel");
    EXPECT_TRUE(m_presenter.m_boxes[1].m_ownerless);
    EXPECT_EQ(m_presenter.m_boxes[1].m_parent, nullptr);
    EXPECT_EQ(m_presenter.m_boxes[1].m_caption, u"Own");

    auto table = std::make_shared<CResourceStringTable>();
    table->Set(41672, u"Noch nicht fertig");
    SetResourceStringTable(table);
    GetCustomIconNumberRef() = 131;
    AppMessageBoxById(41672, MB_OKCANCEL);
    GetCustomIconNumberRef() = -1;
    const CMessageBoxRequest& box = m_presenter.m_boxes.back();
    EXPECT_EQ(box.m_text, u"Noch nicht fertig");
    EXPECT_EQ(box.m_helpContext, 41672u);
    EXPECT_EQ(box.m_stringId, 41672u);
    EXPECT_EQ(box.m_customIcon, -1); // a box by string number shows no custom icon
    EXPECT_EQ(GetLastMessage(), u"Noch nicht fertig");
}

TEST_F(MessageBoxTest, WorkerThreadsCanAskForBoxes) {
    constexpr int kThreads = 8;
    constexpr int kBoxes = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kBoxes; ++i) {
                EXPECT_EQ(AppMessageBox(u"box " + std::u16string(1, static_cast<char16_t>(u'A' + t))), IDOK);
                SetMessageBoxesSuppressed(i % 2 == 0 && t == 0);
                GetLastMessage();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    SetMessageBoxesSuppressed(false);
    EXPECT_GE(m_presenter.m_boxes.size(), static_cast<std::size_t>((kThreads - 1) * kBoxes));
    EXPECT_EQ(m_presenter.m_disabled, 0);
    EXPECT_EQ(GetBoxShowingFlag(), 0);
    EXPECT_EQ(GetLastMessage().rfind(u"box ", 0), 0u);
}

TEST_F(MessageBoxTest, HeadlessPresenterAnswersTheDefaultButton) {
    const std::pair<unsigned, int> cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_OKCANCEL | MB_DEFBUTTON3, IDOK},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_RETRYCANCEL, IDRETRY},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
    };
    SetMessageBoxPresenter(nullptr);
    CHeadlessMessageBoxPresenter& headless = GetHeadlessMessageBoxPresenter();
    headless.TakeShown();
    for (const auto& [type, expected] : cases)
        EXPECT_EQ(AppMessageBox(u"headless", type), expected) << type;
    EXPECT_EQ(headless.TakeShown().size(), std::size(cases));
    EXPECT_EQ(headless.GetDisabledCount(), 0);
    EXPECT_TRUE(AskOkCancelEmpty(u"Continue?"));
}

TEST_F(MessageBoxTest, Utf8ConversionAsksOnlyWhenCharactersAreLost) {
    m_presenter.m_answer = IDNO;
    std::u16string clean = u"caf\u00E9";
    EXPECT_TRUE(ConfirmUtf8Conversion(u"name", clean, true));
    EXPECT_TRUE(m_presenter.m_boxes.empty());

    std::u16string broken = u"a\xD800"
                            u"b";
    EXPECT_FALSE(ConfirmUtf8Conversion(u"Setup name", broken, true));
    EXPECT_EQ(broken, u"a\uFFFDb"); // replaced even though the user said No
    ASSERT_EQ(m_presenter.m_boxes.size(), 1u);
    EXPECT_EQ(m_presenter.m_boxes[0].m_type, MB_ICONWARNING | MB_YESNO);
    EXPECT_EQ(m_presenter.m_boxes[0].m_text,
              u"WARNING! Data will be lost when converting the string \"a\xD800"
              u"b\"\n"
              u"The string will been converted to \"a\uFFFDb\"\n\nSetup name\n\n"
              u"Use the converted string anyway ?.");
    EXPECT_EQ(GetLastMessage(), u""); // this box is not remembered

    std::u16string silent = u"x\xDC00";
    EXPECT_TRUE(ConfirmUtf8Conversion(u"", silent, false));
    EXPECT_EQ(silent, u"x\uFFFD");
    EXPECT_EQ(m_presenter.m_boxes.size(), 1u);
}

TEST_F(MessageBoxTest, FatalErrorShowsItsPlaceAndQuits) {
    ReportFatalErrorAndQuit(812, u"no device");
    ASSERT_EQ(m_presenter.m_boxes.size(), 1u);
    EXPECT_EQ(m_presenter.m_boxes[0].m_text, u" no device\n\nLine:812 File:..\\Source\\CPreviewWindow.\n\n");
    EXPECT_EQ(m_presenter.m_boxes[0].m_type, MB_OK);
    EXPECT_TRUE(IsAppQuitting());
    EXPECT_EQ(m_presenter.m_quitCode, 0);
}

TEST_F(MessageBoxTest, ComposedTexts) {
    ShowNotImplemented("Export");
    ShowNotImplemented(nullptr);
    ReportException(std::runtime_error("bad size"), "Scan.cpp", 40);
    ReportUnknownException("Scan.cpp", 41);
    EXPECT_EQ(ShowMessageBox("Title", ""), 0);
    int window = 0;
    m_presenter.m_active = &window;
    ShowMessageBox(nullptr, "Saved");

    std::vector<std::u16string> texts;
    for (const CMessageBoxRequest& box : m_presenter.m_boxes)
        texts.push_back(box.m_text);
    const std::vector<std::u16string> expected = {
        u"Export Sorry - To be implemented!.",
        u"Sorry - To be implemented!.",
        u"Exception thrown:bad size in File:Scan.cpp at Line:40",
        u"Failure: caught an unknown exception. in File:Scan.cpp at Line:41\n",
        u"Saved",
    };
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(m_presenter.m_boxes.back().m_caption, u"Vantrel Message");
    EXPECT_EQ(m_presenter.m_boxes.back().m_type, MB_ICONINFORMATION);
}

// The one pattern for a caught exception: each kind gets its text, a framework exception with
// its own report shows that.
TEST_F(MessageBoxTest, ACaughtExceptionShowsTheTextOfItsKind) {
    const std::u16string outOfMemory = u"Out of memory !. You should properly quit Vantrel asap.";
    const std::u16string fileFailed = u"A file read/write operation failed!.";
    const struct {
        std::function<void()> raise;
        std::u16string shown;
    } cases[] = {
        {[] { throw CFileException(); }, fileFailed},
        {[] { throw CFileException("/shots/a.ruv", 28); }, fileFailed},
        {[] { throw CFileException("Drive E: is full."); }, u"Drive E: is full."},
        {[] { throw CMemoryException(); }, outOfMemory},
        {[] { throw CMemoryException("Own report"); }, u"Own report"},
        {[] { throw CFrameworkException(); }, outOfMemory},
        {[] { throw std::bad_alloc(); }, outOfMemory},
        {[] { throw std::ios_base::failure("short read"); }, fileFailed},
        {[] { throw std::filesystem::filesystem_error("gone", std::error_code()); }, fileFailed},
        {[] { throw std::runtime_error("bad size"); }, u"Exception thrown:bad size in File:Scan.cpp at Line:7"},
        {[] { throw 3; }, u"Failure: caught an unknown exception. in File:Scan.cpp at Line:7\n"},
    };
    for (const auto& c : cases) {
        m_presenter.m_boxes.clear();
        try {
            c.raise();
        } catch (...) {
            ReportCurrentException("Scan.cpp", 7);
        }
        ASSERT_EQ(m_presenter.m_boxes.size(), 1u);
        EXPECT_EQ(m_presenter.m_boxes[0].m_text, c.shown);
    }
}

TEST_F(MessageBoxTest, OkCancelQuestionsGoToTheConfirmationDialog) {
    m_presenter.m_answer = IDCANCEL;
    EXPECT_FALSE(AskOkCancel(u"details", u"Delete?"));
    EXPECT_FALSE(AskOkCancelAndFlush(u"Move?", u""));
    EXPECT_FALSE(AskOkCancelById(u"", "Default question", 41999));
    const std::vector<std::u16string> expected = {u"Delete?|details", u"Move?||flush", u"Default question|"};
    EXPECT_EQ(m_presenter.m_okCancel, expected);
    EXPECT_EQ(m_presenter.m_showingFlagDuringBox, std::vector<int>({1, 1, 1}));
    EXPECT_EQ(m_presenter.m_disabled, 0);
}

TEST(SystemErrorTest, LastErrorText) {
    errno = 5;
    EXPECT_EQ(LastErrorText(), u"LastErr:5");
    EXPECT_FALSE(FormatSystemError(5).empty());
    errno = 0;
    EXPECT_EQ(LastErrorText(), u"");
    EXPECT_EQ(FormatSystemError(-1), u"");
}

} // namespace
