// CMainFrame: the main frame window. It carries the main menu (resource 111, built from the
// command numbers), takes the product name as its title, is the target of the trace queue
// (window message 8937 drains it) and runs the application's exit work when it is closed.
// Commands of its menu go along the chain frame -> active view -> application, each item's
// state is asked of the same chain when its menu is about to show.
#pragma once

#include <vector>

#include <QMainWindow>
#include <QPointer>

#include "ui/kit/CommandTarget.h"

class QMenu;

// The frame and menu resource number, and the frame style of the overlapped main window.
inline constexpr int kMainFrameResource = 111;
inline constexpr unsigned kMainFrameStyle = 0xCF8000;
// The window message of the trace queue.
inline constexpr unsigned kTraceQueueMessage = 8937;

// The debug manager's message that a log line was kept.
inline constexpr unsigned kDebugConsoleRefreshMessage = 30342;

class CMainFrame : public QMainWindow, public CCommandTarget {
public:
    CMainFrame();
    ~CMainFrame() override;

    // Builds the frame of the resource: the main menu, the title and the default size; it
    // stays hidden. False for a resource other than the main frame's.
    bool LoadFrame(int resource, unsigned style, QWidget* parent);

    // The preview window the frame holds (null while there is none).
    void SetPreviewWindow(QWidget* preview) { m_pPreviewWindow = preview; }
    QWidget* GetPreviewWindow() const { return m_pPreviewWindow.data(); }
    // The command target of the active view (null while there is none).
    void SetActiveViewTarget(CCommandTarget* view) { m_pActiveView = view; }
    // Frame, active view, application.
    std::vector<CCommandTarget*> GetCommandChain();
    // Runs the command when its update state allows it; false when it was not run.
    bool ExecuteCommand(int command);

    // Set once the frame closes for good.
    bool IsClosing() const { return m_bClosing; }
    void SetClosing(bool closing) { m_bClosing = closing; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMainMenu();
    QMenu* AddPopup(const QString& title);

    QPointer<QWidget> m_pPreviewWindow;
    CCommandTarget* m_pActiveView = nullptr;
    bool m_bClosing = false;
};
