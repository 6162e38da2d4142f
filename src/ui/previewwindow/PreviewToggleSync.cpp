// The toggles of the scan-to-file window and the two image windows follow whether their
// window is in front, so that a toggle brings a covered window forward instead of hiding it.
#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>

#include "core/AppState.h"
#include "core/TraceLog.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

constexpr int kSyncScanFileToggle = 32773;
constexpr int kSyncBrowserToggle = 32936;
constexpr int kSyncCaptureFolderToggle = 2143;

QWidget* ExistingToolWindow(EToolWindow kind) {
    IAppLink* app = GetAppLink();
    return app ? app->GetToolWindow(kind) : nullptr;
}

bool PointerOnButton(const QAbstractButton* button) {
    return button->isVisible() && button->rect().contains(button->mapFromGlobal(QCursor::pos()));
}

void TraceToggle(bool traced, int step, bool checked) {
    if (traced)
        TraceLog(eTracePreviewWindow, "%d.m_nScanRuvoWindowWasTopMostWindow:%s", step,
                 checked ? "BST_CHECKED" : "BST_UNCHECKED");
}

} // namespace

void CPreviewWindow::SyncToggle(int buttonId, QWidget* toolWindow, int& wasTopMost, bool traced) {
    if (IsAppQuitting() || IsAppClosing())
        return;
    auto* button = qobject_cast<QAbstractButton*>(GetControl(buttonId));
    // Only a button drawn as a check button changes its check state here.
    const bool checkable = button && button->isCheckable();
    const bool checked = checkable && button->isChecked();
    if (!toolWindow) {
        if (checked) {
            button->setChecked(false);
            button->update();
            TraceToggle(traced, 1, false);
        }
        wasTopMost = 0;
        return;
    }
    if (!toolWindow->isVisible()) {
        wasTopMost = 0;
        if (checked) {
            button->setChecked(false);
            TraceToggle(traced, 4, false);
        }
        return;
    }
    QWidget* foreground = QApplication::activeWindow();
    if (!foreground) {
        if (checked) {
            // Between the two windows' activations, as below.
            if (!PointerOnButton(button))
                wasTopMost = 0;
            button->setChecked(false);
            TraceToggle(traced, 2, false);
        }
        return;
    }
    const bool front = foreground == toolWindow->window();
    if (checkable && front != checked) {
        button->setChecked(front);
        TraceToggle(traced, 3, front);
    }
    if (QGuiApplication::mouseButtons() & Qt::LeftButton)
        return;
    const int nowChecked = checkable && button->isChecked() ? 1 : 0;
    // The window manager makes the main window active on the press that clicks the toggle,
    // before that press reaches the program: while the pointer rests on the toggle, a window
    // that just left the front keeps its remembered state, so that the click hides it.
    if (!nowChecked && wasTopMost && PointerOnButton(button))
        return;
    wasTopMost = nowChecked;
}

void CPreviewWindow::SyncScanWindowToggle() {
    SyncToggle(kSyncScanFileToggle, ExistingToolWindow(EToolWindow::eScanRuvo), m_nScanRuvoWindowWasTopMostWindow, true);
}

void CPreviewWindow::SyncBrowserToggle(bool second) {
    if (second)
        SyncToggle(kSyncCaptureFolderToggle, ExistingToolWindow(EToolWindow::eCardBrowser), m_SecondBrowserWasTopMost,
                   false);
    else
        SyncToggle(kSyncBrowserToggle, ExistingToolWindow(EToolWindow::eIconViewer), m_BrowserWasTopMost, false);
}

// The application's toggle commands ask for the remembered states and have the toggles
// synchronised after they showed or hid the window.
bool CPreviewWindow::IsIconViewerButtonRemembered() {
    return m_BrowserWasTopMost != 0;
}

void CPreviewWindow::RefreshIconViewerButton() {
    SyncBrowserToggle(false);
}

bool CPreviewWindow::IsScanToFileButtonRemembered() {
    return m_nScanRuvoWindowWasTopMostWindow != 0;
}

void CPreviewWindow::RefreshScanToFileButton() {
    SyncScanWindowToggle();
}

bool CPreviewWindow::IsScanToFileButtonEnabled() {
    QWidget* button = GetControl(kSyncScanFileToggle);
    if (!button)
        return false;
    // In the maximised layout the column's record holds the wanted state.
    if (IsMaximisedLayout())
        if (const PanelLayoutRecord* record = FindLayoutRecord(button))
            return record->enabled;
    return button->isEnabled();
}

bool CPreviewWindow::IsCardBrowserShown() {
    return m_SecondBrowserWasTopMost != 0;
}

void CPreviewWindow::SetCardBrowserShown(bool shown) {
    m_SecondBrowserWasTopMost = shown ? 1 : 0;
}

void CPreviewWindow::RefreshCardBrowserButton() {
    SyncBrowserToggle(true);
}
