// Tool windows that are open at the exit come back open, where they were: the exit work stores
// their places and open states while they are still up (the next run places them from what
// the exit wrote; the window placement tests cover that side).
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "core/AppState.h"
#include "settings/LogList.h"
#include "settings/PreferencesPC.h"
#include "ui/app/App.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/frame/ToolWindow.h"
#include "ui/kit/QtPlatform.h"
#include "ui/service/LogProgressWindow.h"
#include "AppTestSupport.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace places_at_exit_test {

TEST(PlacesAtExit, OpenToolWindowsComeBackOpenWhereTheyWereLeft) {
    PrepareTracingPreferences();
    CFakePreviewViewOf<CQuietPreviewWindow> view;
    struct CWindowCase {
        EToolWindow kind;
        QPoint place;
    } cases[] = {{EToolWindow::eGradation, {150, 160}}, {EToolWindow::eColorInfo, {400, 300}}};
    // The window of the kind: the one the start-up made, else made now (and placed from the
    // stored state).
    const auto windowOf = [&](CApp& app, EToolWindow kind) {
        if (!app.GetToolWindow(kind)) {
            if (kind == EToolWindow::eGradation)
                app.CreateGradationWindow(app.EnsureToolManager(), &view, nullptr);
            else if (kind == EToolWindow::eColorInfo)
                app.CreateColorInfoWindow(app.EnsureToolManager(), &view, nullptr);
            else
                app.CreateHistogramWindow(app.EnsureToolManager(), &view);
        }
        return app.GetToolWindow(kind);
    };
    {
        auto app = std::make_unique<CApp>();
        app->SetPreviewView(&view);
        ASSERT_TRUE(app->InitInstance());
        ASSERT_TRUE(app->StartUp());
        for (const CWindowCase& c : cases) {
            CToolWindow* window = windowOf(*app, c.kind);
            ASSERT_NE(window, nullptr);
            window->show();
            window->move(c.place);
        }
        // A window left closed stays closed.
        if (CToolWindow* closed = windowOf(*app, EToolWindow::eHistogram))
            closed->hide();
        QApplication::processEvents();
        ASSERT_TRUE(app->DoAppExitStuff());
        CPreferencesPC* preferences = GetAppPreferences();
        ASSERT_NE(preferences, nullptr);
        for (const CWindowCase& c : cases) {
            const CWindowState stored = preferences->GetWindowState(GetToolWindowSpec(c.kind).m_stateIndex);
            EXPECT_EQ(QPoint(stored.m_left, stored.m_top), c.place) << static_cast<int>(c.kind);
            EXPECT_EQ(stored.m_visible, 1) << static_cast<int>(c.kind);
        }
        EXPECT_EQ(preferences->GetWindowState(GetToolWindowSpec(EToolWindow::eHistogram).m_stateIndex).m_visible, 0);
        // The log window goes with the application, through the window's own destroy.
        InstallLogProgressWindow(*app);
        CreateLogWindow();
        QPointer<QWidget> log = app->GetLogProgressWindow();
        ASSERT_FALSE(log.isNull());
        app->ExitInstance();
        EXPECT_TRUE(log.isNull());
        EXPECT_EQ(GetLogWindow(), nullptr);
    }
    // The exit left the process quitting: the tests that follow run without an application.
    SetAppQuitting(false);
    EndAppTest();
}

} // namespace places_at_exit_test
