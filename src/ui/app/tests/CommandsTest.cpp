// Commands by number through the main frame's chain and their update rules, the modal
// runner's window disabling, SafeDestroyWindow, and the main thread's damaged-files message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QMenu>
#include <QMenuBar>

#include "AppTestSupport.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "core/UIMessage.h"
#include "core/WindowMessagePoster.h"
#include "ui/browser/tests/PlainViewerLink.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/app/App.h"
#include "ui/frame/MainFrame.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/MenuHelpers.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/QtPlatform.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace commands_test {

class CRecordingApp : public CApp {
public:
    void OnNeutralization(int index) override { m_indexes.push_back(index); }
    bool OnThreadMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
        const bool handled = CApp::OnThreadMessage(message, wParam, lParam);
        if (message == kDamagedFilesMessage) {
            ++m_damagedCalls;
            if (m_onDamaged)
                m_onDamaged();
        }
        return handled;
    }
    std::function<void()> m_onDamaged;
    std::vector<int> m_indexes;
    int m_damagedCalls = 0;
};

class CommandsTest : public CStartedAppTest<CRecordingApp> {
protected:
    QAction* MenuAction(int command) {
        for (QAction* top : m_frame->menuBar()->actions()) {
            if (QMenu* menu = top->menu()) {
                for (QAction* action : menu->actions()) {
                    if (GetActionCommand(action) == command)
                        return action;
                }
            }
        }
        return nullptr;
    }
};

// Counts the enabled-state changes of a widget.
class CEnableCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange)
            ++m_changes;
        return false;
    }
    int m_changes = 0;
};

struct CFakeDialog {
    std::function<int()> m_body;
    int DoModal() { return m_body(); }
};

int gDestroyed = 0;

// A window whose window destruction deletes its own object, as a tool window's does.
struct CSelfDeletingWindow {
    void DestroyWindow() { delete this; }
    ~CSelfDeletingWindow() {
        SetWindowDeletePending(false);
        ++gDestroyed;
    }
};

struct CPlainWindow {
    void DestroyWindow() { m_destroyedWindow = true; }
    ~CPlainWindow() { ++gDestroyed; }
    bool m_destroyedWindow = false;
};

TEST_F(CommandsTest, NeutralizationRangeGivesThePresetIndex) {
    struct Case {
        int command;
        bool handled;
    } cases[] = {{13525, true}, {13526, true}, {16025, true}, {16026, false}, {13524, true}};
    // Routed past the update rule, which keeps the presets off without a camera capture.
    // 13524 is the main frame's last window-list entry, not a preset: no index for it.
    for (const Case& c : cases)
        EXPECT_EQ(RouteCommand(c.command, m_frame->GetCommandChain()), c.handled) << c.command;
    EXPECT_EQ(m_app.m_indexes, (std::vector<int>{0, 1, 2500}));
    // A rebuilt menu moves the range's start: commands below it are ignored.
    m_app.SetNeutralizationRangeStart(13530);
    EXPECT_TRUE(RouteCommand(13528, m_frame->GetCommandChain()));
    EXPECT_TRUE(RouteCommand(13531, m_frame->GetCommandChain()));
    EXPECT_EQ(m_app.m_indexes, (std::vector<int>{0, 1, 2500, 1}));
}

TEST_F(CommandsTest, UpdateRulesDecideTheMenuItems) {
    struct Case {
        int command;
        bool enabled;
    } cases[] = {
        {57667, true},  // Help Topics: on while the frame has no preview window
        {57665, true},  // Exit
        {57634, false}, // Copy: no focused text control
        {32990, false}, // browser toggle: no preview window
        {57664, true},  // About: a handler and no rule
        {13600, false}, // a neutralisation preset: no camera capture
    };
    for (const Case& c : cases)
        EXPECT_EQ(QueryCommandState(c.command, m_frame->GetCommandChain()).m_enabled, c.enabled) << c.command;

    // Through the menu: the items take their state when their menu is about to show.
    QAction* help = MenuAction(57667);
    QAction* copy = MenuAction(57634);
    ASSERT_NE(help, nullptr);
    ASSERT_NE(copy, nullptr);
    QWidget fakePreview;
    m_frame->SetPreviewWindow(&fakePreview);
    for (QAction* top : m_frame->menuBar()->actions())
        emit top->menu()->aboutToShow();
    EXPECT_FALSE(help->isEnabled());
    EXPECT_FALSE(copy->isEnabled());
    // A disabled command is not run even when asked for by number.
    EXPECT_FALSE(m_frame->ExecuteCommand(57634));
    m_frame->SetPreviewWindow(nullptr);
    for (QAction* top : m_frame->menuBar()->actions())
        emit top->menu()->aboutToShow();
    EXPECT_TRUE(help->isEnabled());
}

TEST_F(CommandsTest, NestedModalDialogsDisableTheFrameOnce) {
    // The application switches its frame off while the frame holds its preview window.
    QWidget preview;
    m_frame->SetPreviewWindow(&preview);
    CEnableCounter counter;
    m_frame->installEventFilter(&counter);
    bool disabledInInner = false;
    bool disabledAfterInner = false;
    CFakeDialog inner{[&] {
        disabledInInner = !m_frame->isEnabled();
        return 7;
    }};
    CFakeDialog outer{[&] {
        const int result = RunModalDialog(&inner);
        disabledAfterInner = !m_frame->isEnabled();
        return result + 1;
    }};
    EXPECT_EQ(RunModalDialog(&outer), 8);
    EXPECT_TRUE(disabledInInner);
    EXPECT_TRUE(disabledAfterInner);
    EXPECT_TRUE(m_frame->isEnabled());
    EXPECT_EQ(counter.m_changes, 2);
    EXPECT_EQ(CEnableWindows::GetNesting(), 0);

    // A throwing dialog gives -1 with the frame usable again.
    CFakeDialog throwing{[]() -> int { throw std::runtime_error("dialog"); }};
    EXPECT_EQ(RunModalDialog(&throwing), -1);
    EXPECT_TRUE(m_frame->isEnabled());
    EXPECT_TRUE(preview.isEnabled());
    m_frame->removeEventFilter(&counter);
    m_frame->SetPreviewWindow(nullptr);
}

TEST(SafeDestroyWindow, DeletesEachObjectOnceAndTheTaskWindowNever) {
    gDestroyed = 0;
    auto* selfDeleting = new CSelfDeletingWindow;
    EXPECT_EQ(SafeDestroyWindow(selfDeleting), nullptr);
    EXPECT_EQ(gDestroyed, 1);
    EXPECT_TRUE(IsWindowDeletePending());

    auto* plain = new CPlainWindow;
    EXPECT_EQ(SafeDestroyWindow(plain), nullptr);
    EXPECT_EQ(gDestroyed, 2);

    CPlainWindow taskWindow;
    EXPECT_EQ(SafeDestroyWindowKeepObject(&taskWindow), nullptr);
    EXPECT_TRUE(taskWindow.m_destroyedWindow);
    EXPECT_EQ(gDestroyed, 2);
    EXPECT_EQ(SafeDestroyWindow<CPlainWindow>(nullptr), nullptr);
}

TEST(DamagedFiles, AFileThatKeepsFailingIsTriedAgainAfterAPause) {
    CRecordingApp app;
    auto* factory = new CStreamFactoryPC;
    SetStreamFactory(factory);
    // A file in a folder that does not exist can never be renamed.
    CFileSpec missing;
    missing.SetPath("/nonexistent-folder-for-damaged-test/");
    missing.SetName("shot.ruv");
    factory->MarkDamaged(missing);

    QElapsedTimer clock;
    clock.start();
    CStreamFactoryPC::PostDamagedRetry();
    QCoreApplication::processEvents();
    EXPECT_EQ(app.m_damagedCalls, 1);
    EXPECT_EQ(factory->GetDamagedCount(), 1);
    // Not at once again: the event loop stays free.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(app.m_damagedCalls, 1);
    QEventLoop loop;
    app.m_onDamaged = [&] { loop.quit(); };
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(app.m_damagedCalls, 2);
    EXPECT_GE(clock.elapsed(), 900);
    factory->ClearDamaged();
    SetStreamFactory(nullptr);
}

// A browser view that notes when its folder watch stops and starts, and whether the file
// stood under its old or its new name at that moment.
class CWatchingView : public CPlainViewerLink {
public:
    void StopWatching() override { m_log.push_back("stop " + Where()); }
    void StartWatching() override { m_log.push_back("start " + Where()); }
    std::string Where() const {
        if (std::filesystem::exists(m_file + "_DAMAGED"))
            return "renamed";
        return std::filesystem::exists(m_file) ? "old" : "gone";
    }
    std::string m_file;
    std::vector<std::string> m_log;
};

class CBrowsingApp : public CRecordingApp {
public:
    IIconViewerLink* GetBrowserView(bool cardBrowser) const override { return cardBrowser ? nullptr : m_view; }
    CWatchingView* m_view = nullptr;
};

TEST(DamagedFiles, TheMessageRenamesAFileWhileTheBrowserStopsWatchingItsFolder) {
    CFileSpec::SetWindowsSeparator(); // as start-up does
    CBrowsingApp app;
    CWatchingView view;
    app.m_view = &view;
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "damaged-rename";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    view.m_file = (folder / "shot.ruv").string();
    { std::ofstream(view.m_file) << "x"; }
    auto* factory = new CStreamFactoryPC;
    SetStreamFactory(factory);
    CFileSpec damaged;
    damaged.SetPath(folder.string() + "/");
    damaged.SetName("shot.ruv");
    factory->MarkDamaged(damaged);

    CStreamFactoryPC::PostDamagedRetry();
    QCoreApplication::processEvents();
    EXPECT_EQ(app.m_damagedCalls, 1);
    EXPECT_EQ(factory->GetDamagedCount(), 0);
    EXPECT_EQ(view.m_log, (std::vector<std::string>{"stop old", "start renamed"}));
    EXPECT_FALSE(std::filesystem::exists(view.m_file));
    EXPECT_TRUE(std::filesystem::exists(view.m_file + "_DAMAGED"));
    SetStreamFactory(nullptr);
    std::filesystem::remove_all(folder);
}

TEST(WindowRegistry, ActivationOrdersTheRegisteredWindows) {
    QWidget a;
    QWidget b;
    QWidget c;
    for (QWidget* window : {&a, &b, &c})
        RegisterAppWindow(window);
    auto ours = [&] {
        std::vector<QWidget*> order;
        for (QWidget* window : GetAppWindowsByActivation()) {
            if (window == &a || window == &b || window == &c)
                order.push_back(window);
        }
        return order;
    };
    EXPECT_EQ(ours(), (std::vector<QWidget*>{&a, &b, &c}));
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&c, &activate);
    QCoreApplication::sendEvent(&b, &activate);
    EXPECT_EQ(ours(), (std::vector<QWidget*>{&b, &c, &a}));
    {
        QWidget d;
        RegisterAppWindow(&d);
        EXPECT_EQ(GetAppWindowsByActivation().back(), &d);
    }
    // A destroyed window drops out; an unregistered one too.
    UnregisterAppWindow(&c);
    EXPECT_EQ(ours(), (std::vector<QWidget*>{&b, &a}));
    UnregisterAppWindow(&a);
    UnregisterAppWindow(&b);
}

TEST_F(CommandsTest, AWorkersLineReachesTheWindowThroughTheFramesMessage) {
    InstallQtPlatformInterfaces();
    CTestDebugSink sink;
    sink.m_window.show();
    m_app.SetDebugDescriptionWindow(&sink);
    GetUIMessagePoster().Clear();
    ASSERT_EQ(GetUIMessagePoster().GetWindow(), ToWindowHandle(m_frame));
    std::thread worker([] { TraceToDebugWindow(u"from the worker"); });
    worker.join();
    EXPECT_TRUE(sink.m_lines.empty());
    // Message 8937 to the frame drains the queue on this thread.
    QCoreApplication::processEvents();
    EXPECT_EQ(sink.m_lines, std::vector<std::string>{"from the worker"});
    m_app.SetDebugDescriptionWindow(nullptr);
}

}  // namespace commands_test
