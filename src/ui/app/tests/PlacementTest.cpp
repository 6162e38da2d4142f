// The main window's placement between runs on one 1920 by 1080 screen, and the command that
// gathers the tool windows at the top left of the preview.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <QApplication>

#include "core/DebugSettings.h"
#include "core/MessageBox.h"
#include "core/Registry.h"
#include "settings/PreferencesPC.h"
#include "ui/app/App.h"
#include "ui/frame/FrameColorLink.h"
#include "ui/app/WindowPlacementRecord.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/ToolWindow.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/WindowPlacement.h"
#include "AppTestSupport.h"
#include "PeripheryTestSupport.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace placement_test {

CScreenMetrics OneFullHdScreen() {
    CScreenMetrics metrics;
    metrics.m_primaryWidth = 1920;
    metrics.m_primaryHeight = 1080;
    metrics.m_virtualWidth = 1920;
    metrics.m_virtualHeight = 1080;
    metrics.m_monitorCount = 1;
    return metrics;
}

CWindowPlacementRecord Record(std::uint32_t show, int left, int top, int right, int bottom) {
    CWindowPlacementRecord record;
    record.m_showCmd = show;
    record.m_minX = record.m_minY = -1;
    record.m_maxX = record.m_maxY = -1;
    record.m_left = left;
    record.m_top = top;
    record.m_right = right;
    record.m_bottom = bottom;
    return record;
}

// Records the main frame's state at each show and state change.
class CFrameStateRecorder : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (auto* frame = dynamic_cast<CMainFrame*>(watched);
            frame && (event->type() == QEvent::Show || event->type() == QEvent::WindowStateChange))
            m_states.push_back({frame->windowState(), frame->normalGeometry().topLeft()});
        return false;
    }
    std::vector<std::pair<Qt::WindowStates, QPoint>> m_states;
};

class PlacementTest : public testing::Test {
protected:
    void SetUp() override {
        PrepareTracingPreferences();
        SetScreenMetricsProvider(&OneFullHdScreen);
    }
    void TearDown() override {
        CApp::SetStartUpStepHook(nullptr);
        m_app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetMessageBoxPresenter(nullptr);
        SetScreenMetricsProvider(nullptr);
    }
    void Start() {
        m_app = std::make_unique<CApp>();
        m_app->SetDebugDescriptionWindow(&m_sink);
        CApp::SetStartUpStepHook([this](int) {
            SetMessageBoxPresenter(&m_presenter);
            return true;
        });
        ASSERT_TRUE(m_app->InitInstance());
        ASSERT_TRUE(m_app->StartUp());
    }

    CPeripheryFolder m_folder;
    CTestDebugSink m_sink;
    CHeadlessMessageBoxPresenter m_presenter;
    std::unique_ptr<CApp> m_app;
};

TEST_F(PlacementTest, AWindowBeyondTheScreenComesBackWithItsSize) {
    WritePlacementToRegistry(Record(kShowNormal, 3000, 100, 3800, 700));
    ASSERT_NO_FATAL_FAILURE(Start());
    const CWindowPlacementRecord& record = m_app->GetMainWindowPlacement();
    EXPECT_EQ((std::vector<int>{record.m_left, record.m_top, record.m_right, record.m_bottom}),
              (std::vector<int>{10, 100, 810, 700}));
    EXPECT_EQ(m_app->GetMainFrame()->geometry(), QRect(10, 100, 800, 600));
}

TEST_F(PlacementTest, AMaximisedWindowOfAMonitorThatIsGoneMaximisesOnTheFirst) {
    // The normal rectangle lies on a monitor left of the first one, which is gone.
    WritePlacementToRegistry(Record(kShowMaximized, -1500, 100, -700, 700));
    CFrameStateRecorder recorder;
    qApp->installEventFilter(&recorder);
    ASSERT_NO_FATAL_FAILURE(Start());
    qApp->removeEventFilter(&recorder);
    ASSERT_FALSE(recorder.m_states.empty());
    // Shown normal on the first monitor first, then maximised.
    EXPECT_EQ(recorder.m_states.front().first, Qt::WindowNoState);
    EXPECT_TRUE(QRect(0, 0, 1920, 1080).contains(recorder.m_states.front().second));
    EXPECT_TRUE(m_app->GetMainFrame()->isMaximized());
}

TEST_F(PlacementTest, AFrameClosedSomewhereReopensThere) {
    ASSERT_NO_FATAL_FAILURE(Start());
    m_app->GetMainFrame()->setGeometry(100, 80, 800, 600);
    m_app->SaveAllModified();
    m_app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(m_app->GetMainFrame()->geometry(), QRect(100, 80, 800, 600));
    EXPECT_FALSE(m_app->GetMainFrame()->isMaximized());
}

TEST_F(PlacementTest, MainWinPosKeepsItsFortyFourBytes) {
    const CWindowPlacementRecord stored = Record(kShowNormal, 100, 120, 900, 720);
    const std::vector<std::uint8_t> bytes = stored.ToBytes();
    ASSERT_EQ(bytes.size(), 44u);
    // Little-endian fields in the record's order: length 44, flags, show command 1, ...
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 12),
              (std::vector<std::uint8_t>{44, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 28, bytes.begin() + 32),
              (std::vector<std::uint8_t>{100, 0, 0, 0}));
    ASSERT_TRUE(WritePlacementToRegistry(stored));
    ASSERT_NO_FATAL_FAILURE(Start());
    m_app->SaveAllModified();
    std::vector<std::uint8_t> read;
    ASSERT_TRUE(ReadRegistryBinary(eRegistryCurrentUser, "Torvenmark", "MainWinPos", read));
    EXPECT_EQ(read, bytes);
    // A value of another length is not taken.
    WriteRegistryBinary("Torvenmark", eRegistryCurrentUser, "MainWinPos", std::vector<std::uint8_t>(40, 1));
    CWindowPlacementRecord record;
    EXPECT_FALSE(ReadPlacementFromRegistry(record));
}

class CCascadePreviewWindow : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return &m_widget; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return -1; }
    QWidget m_widget;
};

// A preview view whose widget sits at a known place on the screen.
class CCascadeView : public IPreviewViewLink {
public:
    CCascadeView() {
        m_widget.setGeometry(200, 150, 400, 300);
        m_widget.show();
    }
    QObject* GetLinkObject() override { return &m_widget; }
    IPreviewWindowLink* GetPreviewWindow() override { return &m_window; }
    void RequestUpdate(int, int) override {}
    bool AddSetupState(std::unique_ptr<CUndoCommand>) override { return true; }
    bool IsFullScreen() override { return false; }
    QWidget m_widget;
    CCascadePreviewWindow m_window;
};

class CPlainFactory : public IToolWindowFactory {
public:
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection*) override {
        return new CToolWindow(manager, view, spec.m_toolIndex);
    }
};

TEST(Cascade, FiveToolWindowsAreStackedFromThePreviewCornerInRegistryOrder) {
    SetScreenMetricsProvider(&OneFullHdScreen);
    CPreferencesPC preferences;
    SetAppPreferences(&preferences);
    for (std::int16_t state : {12, 13, 14, 15, 17, 19})
        SetWindowPlacement(state, 5, 5, 100, 100, true, &preferences);
    CCascadeView view;
    {
        CApp app;
        app.SetPreviewView(&view);
        app.SetToolWindowFactory(std::make_unique<CPlainFactory>());
        CToolManager* manager = app.EnsureToolManager();
        app.CreateColorCorrectionWindow(manager, &view, nullptr);
        app.CreateGradationWindow(manager, &view, nullptr);
        app.CreateHistogramWindow(manager, &view);
        app.CreateTextureWindow(manager, &view, nullptr);
        app.CreateDetailWindow(manager, &view);
        std::vector<QWidget*> tools;
        for (EToolWindow kind : {EToolWindow::eColorCorrection, EToolWindow::eGradation, EToolWindow::eHistogram,
                                 EToolWindow::eTexture, EToolWindow::eDetail}) {
            QWidget* window = app.GetToolWindow(kind);
            ASSERT_NE(window, nullptr);
            window->move(1500, 900);
            window->show();
        }
        // Registry order: the windows as the application's window list holds them.
        std::vector<QWidget*> ordered;
        for (QWidget* window : GetAppWindowsByActivation()) {
            if (app.IsToolWindow(window, true))
                ordered.push_back(window);
        }
        ASSERT_EQ(ordered.size(), 5u);
        EXPECT_TRUE(app.IsCascadeEnabled());
        app.CascadeToolWindows();
        const QPoint corner = view.m_widget.mapToGlobal(QPoint(0, 0));
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(ordered[i]->pos(), corner + QPoint(10 * i, 19 * i)) << i;
        for (std::int16_t state : {12, 13, 14, 15, 17, 19}) {
            const CWindowState stored = preferences.GetWindowState(state);
            EXPECT_EQ(stored.m_visible, 0) << state;
            EXPECT_EQ(stored.m_right, 0) << state;
        }
    }
    SetAppPreferences(nullptr);
    SetScreenMetricsProvider(nullptr);
}

// A setup sheet window as the main frame holds it.
class CPlacedSheet : public QWidget, public ISetupSheetLink {
public:
    int GetActivePage() override { return 0; }
    bool HasICMPageWindow() override { return false; }
    void RefreshICMPage() override {}
    void MarkICMPageRefreshPending() override {}
    void PostICMPageRefresh() override {}
    bool RefreshDescriptionPage() override { return false; }
    void Raise() override {}
};

TEST(Cascade, AnOpenSetupSheetIsCentredAndItsPlaceStored) {
    SetScreenMetricsProvider(&OneFullHdScreen);
    CPreferencesPC preferences;
    SetAppPreferences(&preferences);
    SetWindowPlacement(19, 5, 5, 100, 100, true, &preferences);
    {
        CApp app;
        CMainFrame frame;
        app.SetMainFrameForTests(&frame);
        CPlacedSheet sheet;
        sheet.setGeometry(10, 10, 300, 200);
        sheet.show();
        frame.SetSetupSheet(&sheet);
        app.CascadeToolWindows();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_EQ(sheet.frameGeometry().center().x() / 4, screen.center().x() / 4);
        const CWindowState stored = preferences.GetWindowState(12);
        EXPECT_EQ(stored.m_left, sheet.frameGeometry().left());
        EXPECT_EQ(stored.m_visible, 1);
        EXPECT_EQ(preferences.GetWindowState(19).m_right, 0); // the modal device list is never open here
        frame.SetSetupSheet(nullptr);
        app.SetMainFrameForTests(nullptr);
    }
    SetAppPreferences(nullptr);
    SetScreenMetricsProvider(nullptr);
}

}  // namespace placement_test
