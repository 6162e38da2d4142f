// The slide show: the preview fills the screen in a top-level window of its own, the
// controller floats above it, and timer 5976 steps one image every few seconds.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/MainFrame.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewWindow.h"
#include "ui/previewwindow/SlideShowController.h"

namespace {

constexpr int kSlideShowZoomFitCommand = 1025;
constexpr int kSlideShowToolWindowsCommand = 32966;
constexpr int kSlideShowUpdateKind = 9999;
constexpr int kSlideShowForwardIcon = 559;
constexpr int kSlideShowBackwardIcon = 2043;

} // namespace

QWidget* CPreviewWindow::GetMainFrameWindow() {
    IAppLink* app = GetAppLink();
    if (CMainFrame* frame = app ? app->GetMainFrame() : nullptr)
        return frame;
    return window() == this ? nullptr : window();
}

int CPreviewWindow::GetSlideShowInterval() const {
    return m_pSlideShowTimer && m_SlideShowTimer != -1 ? m_pSlideShowTimer->interval() : 0;
}

void CPreviewWindow::SetSlideShowTimer(int milliseconds) {
    if (!m_pSlideShowTimer) {
        m_pSlideShowTimer = new QTimer(this);
        connect(m_pSlideShowTimer, &QTimer::timeout, this, [this] { OnTimer(kSlideShowTimerId); });
    }
    m_pSlideShowTimer->start(milliseconds);
    m_SlideShowTimer = kSlideShowTimerId;
}

void CPreviewWindow::KillSlideShowTimer() {
    if (m_pSlideShowTimer)
        m_pSlideShowTimer->stop();
    m_SlideShowTimer = -1;
}

bool CPreviewWindow::IsFullScreen() {
    return m_bSlideShowActive;
}

void CPreviewWindow::RaiseFullScreenWindow() {
    if (!m_bSlideShowActive || !m_pSlideShowWindow)
        return;
    m_pSlideShowWindow->raise();
    // The controller stays in front with the focus: an active window in the full-screen
    // state would rise above the top-most controller and hide it.
    if (m_pSlideShowController) {
        m_pSlideShowController->raise();
        m_pSlideShowController->activateWindow();
    } else {
        m_pSlideShowWindow->activateWindow();
    }
}

bool CPreviewWindow::PlaceSlideShowWindow(QWidget* window) {
    if (m_placeSlideShowWindow)
        return m_placeSlideShowWindow(window);
    window->show();
    return window->isVisible();
}

bool CPreviewWindow::AskStartSlideShow(bool forward) {
    if (m_bSlideShowActive)
        return false;
    const QString question = ResourceQString("Start slide show ?", 46082);
    bool yes = false;
    if (m_askYesNo) {
        yes = m_askYesNo(question);
    } else {
        // The information box shows the direction's picture in place of its standard icon;
        // the icon goes with this box only.
        HideProgressWindow();
        yes = AppMessageBox(question.toStdU16String(), MB_YESNO | MB_ICONINFORMATION, 0,
                            forward ? kSlideShowForwardIcon : kSlideShowBackwardIcon) == IDYES;
    }
    if (yes) {
        if (!m_pSlideShowController)
            m_pSlideShowController = new CSlideShowController(forward, this);
        m_pSlideShowController->hide();
        m_pSlideShowController->m_Frequency = CSlideShowController::RememberedFrequency();
        m_pSlideShowController->UpdateData(false);
        if (IAppLink* app = GetAppLink())
            app->ExecuteCommand(kSlideShowToolWindowsCommand);
        StartSlideShow();
    }
    return true;
}

void CPreviewWindow::StartSlideShow() {
    KillSlideShowTimer();
    if (!m_bSlideShowActive && m_pPreview) {
        m_pPreviewParent = m_pPreview->parentWidget();
        m_PreviewRect = m_pPreview->geometry();
        if (!m_pSlideShowWindow) {
            m_pSlideShowWindow = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
            auto* layout = new QVBoxLayout(m_pSlideShowWindow);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        m_pPreview->setParent(m_pSlideShowWindow);
        m_pSlideShowWindow->layout()->addWidget(m_pPreview);
        m_pPreview->show();
        if (m_pSlideShowController) {
            CSlideShowController* controller = m_pSlideShowController;
            const QRect remembered = CSlideShowController::RememberedRect();
            if (!remembered.isEmpty())
                controller->setGeometry(remembered);
            if (PlaceSlideShowWindow(controller)) {
                if (QWidget* frame = GetMainFrameWindow()) {
                    m_MainFrameRect = frame->geometry();
                    frame->hide();
                }
                m_pSlideShowWindow->setWindowState(Qt::WindowFullScreen);
                if (PlaceSlideShowWindow(m_pSlideShowWindow))
                    m_bSlideShowActive = true;
            }
            controller->raise();
            controller->activateWindow();
        }
    }
    if (m_pSlideShowController && m_bSlideShowActive) {
        if (m_pSlideShowController->m_bForward)
            OnNextImage();
        else
            OnPreviousImage();
        // Loading the next picture runs events: an Escape or Stop among them ends the show
        // and takes its controller away.
        if (!m_pSlideShowController || !m_bSlideShowActive)
            return;
        m_pSlideShowController->raise();
        m_pSlideShowController->activateWindow();
        SetSlideShowTimer(m_pSlideShowController->m_Frequency * 1000);
    }
}

void CPreviewWindow::StopSlideShow() {
    KillSlideShowTimer();
    // A show whose windows could not be placed still gives the preview its place back.
    const bool previewAway = m_pPreview && m_pSlideShowWindow && m_pPreview->parentWidget() == m_pSlideShowWindow;
    if (!m_bSlideShowActive && !previewAway)
        return;
    m_bSlideShowActive = false;
    if (CSlideShowController* controller = m_pSlideShowController) {
        m_pSlideShowController = nullptr;
        CSlideShowController::RememberedFrequency() = controller->m_Frequency;
        controller->hide();
        controller->deleteLater();
    }
    QWidget* parent = m_pPreviewParent ? m_pPreviewParent.data() : m_pViewPlace;
    if (m_pPreview) {
        m_pPreview->setParent(parent);
        if (parent && parent->layout())
            parent->layout()->addWidget(m_pPreview);
    }
    if (m_pSlideShowWindow)
        m_pSlideShowWindow->hide();
    if (QWidget* frame = GetMainFrameWindow()) {
        if (!m_MainFrameRect.isEmpty())
            frame->setGeometry(m_MainFrameRect);
        frame->show();
        frame->update();
    }
    if (m_pPreview) {
        m_pPreview->setGeometry(m_PreviewRect);
        m_pPreview->show();
        if (HasPreviewImage())
            m_pPreview->KillUpdate();
    }
    if (QWidget* frame = GetMainFrameWindow())
        frame->raise();
    // The full-resolution picture was laid out for the screen: a thumbnail standing in for it
    // is not the window's picture any more.
    if (HasPreviewImage() && m_pPreview->IsHiresMode())
        m_pPreview->SetThumbnailShown(false, false);
    OnZoomCommand(kSlideShowZoomFitCommand);
    ConfigureForCurrentDevice(false);
    if (HasPreviewImage())
        m_pPreview->RequestUpdate(kSlideShowUpdateKind, 0);
}
