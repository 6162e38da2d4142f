// The tool windows as a group: hidden by 32966 and brought back in their order, a single
// toggle between the two, which windows the hiding leaves alone, and the refresh of the
// correction windows in their fixed order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "ui/app/App.h"
#include "ui/frame/DebugWindowLinks.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/UndoCommand.h"
#include "ui/kit/AppWindows.h"
#include "AppTestSupport.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace tool_visibility_test {

std::vector<std::string> gRefreshed;

class CRecordingToolWindow : public CToolWindow {
public:
    CRecordingToolWindow(CToolManager* manager, IPreviewViewLink* view, int toolIndex, const char* name)
        : CToolWindow(manager, view, toolIndex), m_name(name) {}
    void UpdateControls() override { gRefreshed.push_back(m_name); }
    std::string m_name;
};

class CRecordingFactory : public IToolWindowFactory {
public:
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection*) override {
        return new CRecordingToolWindow(manager, view, spec.m_toolIndex, spec.m_name);
    }
};

class CFakePreviewWindow : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return &m_widget; }
    QWidget m_widget;
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int index, bool check) override { m_buttons.emplace_back(index, check); }
    int GetCurrentDeviceType() override { return -1; }
    std::uint32_t GetStateWord() override { return m_state; }
    std::uint32_t m_state = 0;
    std::vector<std::pair<int, bool>> m_buttons;
};

using CFakePreviewView = CFakePreviewViewOf<CFakePreviewWindow>;

class ToolVisibilityTest : public testing::Test {
protected:
    void SetUp() override {
        PrepareTracingPreferences();
        m_app = std::make_unique<CApp>();
        m_app->SetDebugDescriptionWindow(&m_sink);
        m_app->SetPreviewView(&m_view);
        m_app->SetToolWindowFactory(std::make_unique<CRecordingFactory>());
        CApp::SetStartUpStepHook([this](int) {
            SetMessageBoxPresenter(&m_presenter);
            return true;
        });
        ASSERT_TRUE(m_app->InitInstance());
        ASSERT_TRUE(m_app->StartUp());
        m_app->GetMainFrame()->SetPreviewWindow(&m_view.m_window.m_widget);
        for (int kind = 0; kind < kToolWindowCount; ++kind) {
            if (CToolWindow* window = m_app->GetToolWindow(static_cast<EToolWindow>(kind)))
                window->hide();
        }
        gRefreshed.clear();
    }
    void TearDown() override {
        CApp::SetStartUpStepHook(nullptr);
        m_app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetMessageBoxPresenter(nullptr);
    }
    CToolWindow* Window(EToolWindow kind) { return m_app->GetToolWindow(kind); }

    CTestDebugSink m_sink;
    CFakePreviewView m_view;
    CHeadlessMessageBoxPresenter m_presenter;
    std::unique_ptr<CApp> m_app;
};

// Records the order in which windows are shown.
class CShowRecorder : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            m_shown.push_back(static_cast<QWidget*>(watched));
        return false;
    }
    std::vector<QWidget*> m_shown;
};

template <class Condition>
bool WaitFor(Condition condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 2000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

TEST_F(ToolVisibilityTest, HiddenToolWindowsComeBackEnabledInTheirOrder) {
    // Activated one after the other: the last one is on top, the first at the bottom.
    const EToolWindow kinds[] = {EToolWindow::eHistogram, EToolWindow::eGradation, EToolWindow::eColorCorrection};
    for (EToolWindow kind : kinds) {
        ASSERT_NE(Window(kind), nullptr);
        Window(kind)->show();
        Window(kind)->activateWindow();
        QApplication::setActiveWindow(Window(kind));
        ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == Window(kind); }));
    }
    // The icon viewer is not one of them here.
    ASSERT_NE(Window(EToolWindow::eIconViewer), nullptr);
    Window(EToolWindow::eIconViewer)->show();
    std::vector<QWidget*> topDown;
    for (QWidget* window : GetAppWindowsByActivation()) {
        for (EToolWindow kind : kinds) {
            if (window == Window(kind))
                topDown.push_back(window);
        }
    }
    ASSERT_EQ(topDown, (std::vector<QWidget*>{Window(kinds[2]), Window(kinds[1]), Window(kinds[0])}));

    ASSERT_TRUE(m_app->ExecuteCommand(32966));
    for (EToolWindow kind : kinds) {
        EXPECT_FALSE(Window(kind)->isVisible());
        EXPECT_FALSE(Window(kind)->isEnabled());
    }
    EXPECT_TRUE(Window(EToolWindow::eIconViewer)->isVisible());

    CShowRecorder recorder;
    for (EToolWindow kind : kinds)
        Window(kind)->installEventFilter(&recorder);
    ASSERT_TRUE(m_app->ExecuteCommand(32966));
    for (EToolWindow kind : kinds) {
        EXPECT_TRUE(Window(kind)->isVisible());
        EXPECT_TRUE(Window(kind)->isEnabled());
        Window(kind)->removeEventFilter(&recorder);
    }
    // Shown and raised from the bottom up, so the top window ends on top again.
    EXPECT_EQ(recorder.m_shown, (std::vector<QWidget*>(topDown.rbegin(), topDown.rend())));
}

TEST_F(ToolVisibilityTest, ASingleToggleAfterHidingMakesTheNextToggleHideAgain) {
    Window(EToolWindow::eHistogram)->show();
    ASSERT_TRUE(m_app->ExecuteCommand(32966));
    EXPECT_FALSE(m_app->IsToolWindowDisplayOn());
    ASSERT_TRUE(m_app->ExecuteCommand(32984));
    EXPECT_TRUE(Window(EToolWindow::eGradation)->isVisible());
    EXPECT_EQ(m_view.m_window.m_buttons.back(), std::make_pair(0, true));
    EXPECT_TRUE(m_app->IsToolWindowDisplayOn());
    ASSERT_TRUE(m_app->ExecuteCommand(32966));
    EXPECT_FALSE(Window(EToolWindow::eGradation)->isVisible());
    EXPECT_FALSE(Window(EToolWindow::eHistogram)->isVisible());
}

// Registered among the program's windows as the real console is (a tool window).
class CFakeDebugWindow : public QWidget, public IDebugWindowLink {
public:
    CFakeDebugWindow() { RegisterAppWindow(this); }
    QWidget* GetWindow() override { return this; }
    bool IsConsoleRefreshOn() override { return false; }
    void RefreshText() override {}
};

TEST_F(ToolVisibilityTest, HideAllTakesTheDebugConsoleButLeavesTheIncludeOnlyWindows) {
    QPointer<CFakeDebugWindow> debug;
    m_app->SetDebugWindowFactory(
        [&](IPreviewViewLink*) -> IDebugWindowLink* { return debug = new CFakeDebugWindow; });
    m_app->ShowDebugWindow();
    ASSERT_TRUE(debug);
    std::vector<QWidget*> staying;
    for (EToolWindow kind :
         {EToolWindow::eIconViewer, EToolWindow::eTask, EToolWindow::eScanRuvo, EToolWindow::eCustomFrame}) {
        if (CToolWindow* window = Window(kind))
            staying.push_back(window);
    }
    ASSERT_FALSE(staying.empty());
    Window(EToolWindow::eHistogram)->show();
    for (QWidget* window : staying)
        window->show();
    EXPECT_TRUE(m_app->IsToolWindow(debug, false));

    ASSERT_TRUE(m_app->ExecuteCommand(32966));
    EXPECT_FALSE(debug->isVisible());
    EXPECT_FALSE(Window(EToolWindow::eHistogram)->isVisible());
    for (QWidget* window : staying)
        EXPECT_TRUE(window->isVisible()) << window->windowTitle().toStdString();
    ASSERT_TRUE(m_app->ExecuteCommand(32966));
    EXPECT_TRUE(debug->isVisible() && debug->isEnabled());
    EXPECT_TRUE(Window(EToolWindow::eHistogram)->isVisible());
    delete debug.data();
}

TEST_F(ToolVisibilityTest, CorrectionWindowsRefreshInTheirOrderUnlessThePreviewIsBusy) {
    m_app->UpdateCorrectionWindows(6);
    EXPECT_EQ(gRefreshed, (std::vector<std::string>{"Histogram", "Gradation"}));
    gRefreshed.clear();
    m_app->UpdateCorrectionWindows(63);
    EXPECT_EQ(gRefreshed, (std::vector<std::string>{"Color correction", "Histogram", "Gradation", "Texture",
                                                    "Exposure"}));
    gRefreshed.clear();
    m_view.m_window.m_state = 0x800000;
    m_app->UpdateCorrectionWindows(63);
    EXPECT_TRUE(gRefreshed.empty());
}

} // namespace tool_visibility_test
