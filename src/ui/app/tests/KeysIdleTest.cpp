// Program-wide keys (hidden codes, Ctrl+Tab, the preview's single-key shortcuts) through the
// application's real event filter, and the idle work: what it asks for, what it finishes
// once the mouse is up, and the idle test that other threads read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/ServiceLevel.h"
#include "platform/DeviceEvents.h"
#include "ui/app/App.h"
#include "ui/frame/FrameDeviceLink.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/UndoCommand.h"
#include "AppTestSupport.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace keys_idle_test {

class CFakeCaptureFlow : public ICaptureFlowLink {
public:
    bool HasPendingOrRunningTasks() override { return false; }
    void RefuseTasks() override {}
    void CancelAndStopTasks() override {}
    bool WantsFastUpdates() override { return m_fast; }
    bool m_fast = false;
};

// A preview window with a line edit and a view widget inside.
class CFakePreviewWindow : public IPreviewWindowLink {
public:
    CFakePreviewWindow() {
        m_edit = new QLineEdit(&m_window);
        m_edit->setObjectName(QStringLiteral("1001"));
        m_view = new QWidget(&m_window);
        m_view->setFocusPolicy(Qt::StrongFocus);
        auto* layout = new QVBoxLayout(&m_window);
        layout->addWidget(m_edit);
        layout->addWidget(m_view);
    }
    QWidget* GetWindow() override { return &m_window; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return 0; }
    ICaptureFlowLink* GetCaptureFlow() override { return &m_flow; }
    std::uint32_t GetStateWord() override { return m_state; }
    void SetStateWord(std::uint32_t word) override {
        m_state = word;
        ++m_stateWrites;
    }
    bool PreTranslateMessage(CKeyMessage& message) override {
        m_keys.push_back(message.m_key);
        return true;
    }
    void ShowTypedCodeLetters(int count) override { m_letters.push_back(count); }
    void ClearTypedCodeDisplay() override { ++m_clears; }
    void OnIdleUpdates(bool) override { ++m_idleUpdates; }

    QWidget m_window;
    QLineEdit* m_edit;
    QWidget* m_view;
    CFakeCaptureFlow m_flow;
    std::uint32_t m_state = 0;
    int m_stateWrites = 0;
    std::vector<unsigned> m_keys;
    std::vector<int> m_letters;
    int m_clears = 0;
    int m_idleUpdates = 0;
};

class CFakePreviewView : public IPreviewViewLink {
public:
    QObject* GetLinkObject() override { return m_window.m_view; }
    IPreviewWindowLink* GetPreviewWindow() override { return &m_window; }
    void RequestUpdate(int, int) override {}
    bool AddSetupState(std::unique_ptr<CUndoCommand>) override { return true; }
    bool IsFullScreen() override { return false; }
    void ResetDropTarget() override { ++m_drops; }
    CFakePreviewWindow m_window;
    int m_drops = 0;
};

class CSwitcherApp : public CApp {
public:
    void ShowWindowSwitcher() override { ++m_switcherShown; }
    void BuildServiceMenu() override { ++m_serviceMenus; }
    int m_switcherShown = 0;
    int m_serviceMenus = 0;
};

// Boxes are recorded; the foreground window counts as modal while `m_modal` is set.
class CModalPresenter : public CHeadlessMessageBoxPresenter {
public:
    bool IsForegroundWindowModal() override { return m_modal; }
    bool m_modal = false;
};

class KeysIdleTest : public testing::Test {
protected:
    void SetUp() override {
        PrepareTracingPreferences();
        SetServiceLevel(kServiceLevelUser);
        SetDebugMode(false);
        SetMessageBoxPresenter(&m_presenter);
        m_app = std::make_unique<CSwitcherApp>();
        m_app->SetDebugDescriptionWindow(&m_sink);
        m_app->SetPreviewView(&m_view);
        m_app->InstallEventHooks();
        m_view.m_window.m_window.show();
        m_view.m_window.m_window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_view.m_window.m_window));
    }
    void TearDown() override {
        m_app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetMessageBoxPresenter(nullptr);
        SetServiceLevel(kServiceLevelUser);
        SetDebugMode(false);
        SetAppQuitting(false);
    }
    // Types the letters into the focused view, through the application's filter.
    void Type(const char* letters) {
        QWidget* view = m_view.m_window.m_view;
        view->setFocus();
        QTest::keyClicks(view, QString::fromLatin1(letters));
    }
    bool Press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        return m_app->PreTranslateMessage(m_view.m_window.m_view, &event);
    }

    CTestDebugSink m_sink;
    CFakePreviewView m_view;
    CModalPresenter m_presenter;
    std::unique_ptr<CSwitcherApp> m_app;
};

TEST_F(KeysIdleTest, TheServiceCodeRaisesTheLevelOnceAndOnlyFromAFreshBuffer) {
    struct Case {
        const char* typed;
        int level;
    };
    const Case cases[] = {
        {"tqmx", kServiceLevelDealer}, // upper or lower case alike
        {"TQMX", kServiceLevelDealer},
        {"xtqmx", kServiceLevelUser},  // the buffer is cleared at four letters
        {"tqamx", kServiceLevelUser},  // another key clears it
        {"tqm", kServiceLevelUser},
    };
    for (const Case& c : cases) {
        SetServiceLevel(kServiceLevelUser);
        Type(c.typed);
        Type("a"); // a key outside the codes ends what was typed
        EXPECT_EQ(GetServiceLevel(), c.level) << c.typed;
        EXPECT_EQ(GetServiceAccessBits() & kServiceBitNoServiceCode, c.level == kServiceLevelDealer ? 4 : 0)
            << c.typed;
    }
    // With the bit of value 4 set the code is no longer collected: the level stays.
    SetServiceLevel(kServiceLevelService);
    Type("tqmx");
    EXPECT_EQ(GetServiceLevel(), kServiceLevelService);
    // The typed letters are never traced.
    for (const std::string& line : m_sink.m_lines) {
        EXPECT_EQ(line.find("tqmx"), std::string::npos) << line;
        EXPECT_EQ(line.find("TQMX"), std::string::npos) << line;
    }
}

TEST_F(KeysIdleTest, TheDebugCodeSwitchesDebugModeOnAfterThePause) {
    CFakePreviewWindow& preview = m_view.m_window;
    Type("pyvx");
    EXPECT_EQ(preview.m_letters, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview.m_clears == 1; }, 3000));
    EXPECT_FALSE(IsDebugMode());
    EXPECT_EQ(m_app->m_serviceMenus, 0);

    preview.m_letters.clear();
    Type("pyvk");
    EXPECT_EQ(preview.m_letters, (std::vector<int>{1, 2, 3, 4}));
    // Not at once: the count stays shown for the pause first.
    EXPECT_FALSE(IsDebugMode());
    EXPECT_TRUE(QTest::qWaitFor([&] { return IsDebugMode(); }, 3000));
    EXPECT_EQ(preview.m_clears, 2);
    EXPECT_EQ(m_app->m_serviceMenus, 1);

    // Another key ends the letters and their count with them, at once; a key that ends
    // nothing clears nothing.
    SetDebugMode(false);
    preview.m_letters.clear();
    Type("p");
    Type(".");
    EXPECT_EQ(preview.m_letters, (std::vector<int>{1}));
    EXPECT_EQ(preview.m_clears, 3);
    Type(".");
    EXPECT_EQ(preview.m_clears, 3);
    Type("pyvk");
    EXPECT_TRUE(QTest::qWaitFor([&] { return IsDebugMode(); }, 3000));

    // Debug mode on: the letters are no longer counted.
    preview.m_letters.clear();
    Type("pyvk");
    EXPECT_TRUE(preview.m_letters.empty());
}

TEST_F(KeysIdleTest, CtrlTabShowsTheSwitcherUnlessABoxIsOpen) {
    EXPECT_TRUE(Press(Qt::Key_Tab, Qt::ControlModifier));
    EXPECT_EQ(m_app->m_switcherShown, 1);
    m_presenter.m_modal = true;
    EXPECT_FALSE(Press(Qt::Key_Tab, Qt::ControlModifier));
    EXPECT_EQ(m_app->m_switcherShown, 1);
    m_presenter.m_modal = false;
    EXPECT_FALSE(Press(Qt::Key_Tab, Qt::NoModifier));
    EXPECT_EQ(m_app->m_switcherShown, 1);
}

TEST_F(KeysIdleTest, AShortcutKeyInAnEditFieldStaysThereAndOnTheViewReachesThePreview) {
    CFakePreviewWindow& preview = m_view.m_window;
    preview.m_edit->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), preview.m_edit);
    QTest::keyClick(preview.m_edit, Qt::Key_S);
    EXPECT_EQ(preview.m_edit->text(), QStringLiteral("s"));
    EXPECT_TRUE(preview.m_keys.empty());

    preview.m_view->setFocus();
    QTest::keyClick(preview.m_view, Qt::Key_S);
    QTest::keyClick(preview.m_view, Qt::Key_3, Qt::KeypadModifier);
    // Keys that are no shortcut, or come with a modifier, are not forwarded.
    QTest::keyClick(preview.m_view, Qt::Key_B);
    QTest::keyClick(preview.m_view, Qt::Key_S, Qt::ShiftModifier);
    EXPECT_EQ(preview.m_keys, (std::vector<unsigned>{'S', 0x63}));
    EXPECT_EQ(preview.m_edit->text(), QStringLiteral("s"));

    // With a box open the preview gets nothing.
    m_presenter.m_modal = true;
    QTest::keyClick(preview.m_view, Qt::Key_S);
    EXPECT_EQ(preview.m_keys.size(), 2u);
}

// Letters typed into the open list of a combo box of the preview window choose its items; none
// reaches the preview as a shortcut.
TEST_F(KeysIdleTest, AShortcutKeyInAnOpenComboListStaysWithTheBox) {
    CFakePreviewWindow& preview = m_view.m_window;
    auto* combo = new QComboBox(&preview.m_window);
    combo->addItems({QStringLiteral("As Shot"), QStringLiteral("Daylight"), QStringLiteral("Shade")});
    combo->show();
    combo->setFocus();
    combo->showPopup();
    QWidget* list = combo->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_S);
    QTest::keyClick(list, Qt::Key_H);
    EXPECT_TRUE(preview.m_keys.empty()) << "forwarded " << preview.m_keys.size();
    combo->hidePopup();
    delete combo;
}

TEST_F(KeysIdleTest, IdleAsksForMoreOnlyWhileTheCaptureFlowWantsFastUpdates) {
    CFakePreviewWindow& preview = m_view.m_window;
    EXPECT_FALSE(m_app->OnIdle(0));
    EXPECT_EQ(m_app->GetIdlePeriod(), 250);
    preview.m_flow.m_fast = true;
    EXPECT_TRUE(m_app->OnIdle(0));
    EXPECT_EQ(m_app->GetIdlePeriod(), 50);

    // The driver keeps the rounds coming at the period while the loop waits.
    const int before = preview.m_idleUpdates;
    QEventLoop loop;
    QTimer::singleShot(600, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_GE(preview.m_idleUpdates - before, 4);

    // None while quitting.
    SetAppQuitting(true);
    const int quitting = preview.m_idleUpdates;
    m_app->OnIdle(0);
    EXPECT_EQ(preview.m_idleUpdates, quitting);
}

TEST_F(KeysIdleTest, TheNextIdleRoundFinishesAMouseActionOnceTheButtonsAreUp) {
    m_app->OnIdle(0);
    EXPECT_EQ(m_view.m_drops, 0);
    m_app->SetMouseUpPending();
    m_app->OnIdle(0);
    EXPECT_EQ(m_view.m_drops, 1);
    EXPECT_FALSE(m_app->IsMouseUpPending());
    m_app->OnIdle(0);
    EXPECT_EQ(m_view.m_drops, 1);
}

TEST_F(KeysIdleTest, PreviewStateBitsChangeOnlyWhenNoneOfThemIsSet) {
    CFakePreviewWindow& preview = m_view.m_window;
    preview.m_state = 0x10000000;
    m_app->SetPreviewStateBits(0x10000000, true);
    m_app->SetPreviewStateBits(0x40000000 | 0x10000000, true);
    EXPECT_EQ(preview.m_stateWrites, 0);
    EXPECT_EQ(preview.m_state, 0x10000000u);
    m_app->SetPreviewStateBits(0x40000000, true);
    EXPECT_EQ(preview.m_state, 0x50000000u);
    m_app->SetPreviewStateBits(0x40000000, false);
    EXPECT_EQ(preview.m_state, 0x10000000u);
    EXPECT_TRUE(m_app->TestPreviewStateBits(0x10000000 | 0x1));
    EXPECT_FALSE(m_app->TestPreviewStateBits(0x40000000));
}

TEST_F(KeysIdleTest, TheUserInterfaceIsIdleOnlyWithoutBusyStates) {
    // Read from another thread, as the monitor profile poll does.
    auto idleElsewhere = [] {
        bool idle = false;
        std::thread([&] { idle = CApp::IsUIIdle(); }).join();
        return idle;
    };
    m_app->OnIdle(0);
    EXPECT_TRUE(idleElsewhere());
    for (std::uint32_t bit : {0x10000u, 0x800000u, 0x4000000u}) {
        m_app->SetPreviewStateBits(bit, true);
        EXPECT_FALSE(idleElsewhere()) << bit;
        m_app->SetPreviewStateBits(bit, false);
        EXPECT_TRUE(idleElsewhere()) << bit;
    }
    SetAppQuitting(true);
    EXPECT_FALSE(idleElsewhere());
}

// A device list in which the current device is still there; the check runs `m_duringCheck`.
class CCheckedDeviceList : public IFrameDeviceLink {
public:
    bool IsCameraActive() override { return false; }
    bool IsDeviceSearchRunning() override { return false; }
    bool IsCameraOperationBusy() override { return false; }
    int GetImagingCount() override { return 0; }
    bool RememberInsertedMedia(const std::string&) override { return false; }
    void ForgetRemovedMedia(const std::string&) override {}
    void ShowInsertedMedia(const std::string&) override {}
    void RefreshBrowserWindows() override {}
    int GetDriveType(int) override { return 0; }
    std::string GetDriveText(int) override { return {}; }
    bool RefreshDeviceList(bool& found) override {
        ++m_checks;
        m_duringCheck();
        found = true;
        return false;
    }
    bool IsCurrentDeviceVirtual() override { return false; }
    bool IsVirtualCameraSelected() override { return false; }
    bool HasCurrentInterface() override { return false; }
    int GetCurrentInterfaceAddress() override { return 0; }
    bool IsCurrentInterfaceConnected() override { return true; }
    void CloseDeviceAt(int) override {}
    void FreeIOCTLDeviceLists() override {}
    void SelectVirtualScanner() override {}
    void SelectVirtualCamera() override {}
    bool SuspendICMPoll() override { return false; }
    void ResumeICMPoll() override {}
    std::function<void()> m_duringCheck;
    int m_checks = 0;
};

TEST_F(KeysIdleTest, TheMainFramesDeviceListCheckKeepsTheUserInterfaceBusy) {
    CMainFrame frame;
    CCheckedDeviceList devices;
    frame.SetPreviewWindowLink(&m_view.m_window);
    frame.SetDeviceLink(&devices);
    frame.SetDeviceListInterval(0);
    m_app->SetMainFrameForTests(&frame);
    bool idleHere = true;
    bool idleElsewhere = true;
    devices.m_duringCheck = [&] {
        idleHere = CApp::IsUIIdle();
        // An idle round inside the check's nested loops hands the state to other threads.
        m_app->OnIdle(0);
        std::thread([&] { idleElsewhere = CApp::IsUIIdle(); }).join();
    };
    m_app->OnIdle(0);
    ASSERT_TRUE(CApp::IsUIIdle());
    frame.OnDeviceChange(kDbtDevNodesChanged, nullptr);
    ASSERT_EQ(devices.m_checks, 1);
    EXPECT_FALSE(idleHere);
    EXPECT_FALSE(idleElsewhere);
    EXPECT_TRUE(CApp::IsUIIdle());
    m_app->OnIdle(0);
    bool idleAfter = false;
    std::thread([&] { idleAfter = CApp::IsUIIdle(); }).join();
    EXPECT_TRUE(idleAfter);
    m_app->SetMainFrameForTests(nullptr);
}

}  // namespace keys_idle_test
