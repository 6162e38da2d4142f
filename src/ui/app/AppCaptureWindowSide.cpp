#include "ui/app/AppCaptureWindowSide.h"

#include <cerrno>
#include <filesystem>
#include <memory>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QString>
#include <QThread>
#include <QWidget>

#include "core/AppState.h"
#include "platform/StringConversions.h"
#include "tasks/TaskManager.h"
#include "ui/app/App.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/frame/WindowServices.h"
#include "ui/kit/KSFileDialog.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/TextEntryDialog.h"
#include "ui/tasks/TaskWindow.h"

std::string CAppCaptureWindowSide::GetVersionText() {
    return m_app != nullptr ? m_app->GetVersionText(false) : std::string();
}

std::string CAppCaptureWindowSide::GetCurrentDeviceIoctlName() {
    return m_app != nullptr ? WideToUtf8String(m_app->GetCurrentDeviceIoctlName()) : std::string();
}

std::string CAppCaptureWindowSide::AskText(const std::string& prompt, const std::string& title,
                                          const std::string& initialText) {
    if (m_app == nullptr || IsAppQuitting())
        return {};
    QWidget* parent = QApplication::activeWindow();
    if (parent == nullptr)
        parent = GetAppMainWindow();
    CGetText dialog(QString::fromStdString(prompt), parent);
    dialog.SetTitle(QString::fromStdString(title));
    return dialog.AskNarrow(QString::fromStdString(initialText));
}

std::string CAppCaptureWindowSide::ChooseFileToOpen() {
    if (m_app == nullptr || IsAppQuitting())
        return {};
    // Hide read-only, overwrite prompt, explorer style, resizable; folder location 15.
    constexpr unsigned kFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_ENABLESIZING;
    constexpr int kLocation = 15;
    std::unique_ptr<CKSFileDialog> dialog(
        CreateFileDialog(QString(), true, QString(), kFlags, QString(), GetAppMainWindow(), kLocation, QString()));
    if (!dialog || RunModalDialog(dialog.get()) != IDOK)
        return {};
    return dialog->GetPathName().toStdString();
}

void CAppCaptureWindowSide::OpenBrowserWindow(bool cameraCard) {
    if (m_app != nullptr && !IsAppQuitting())
        m_app->ShowCardBrowser(cameraCard);
}

void CAppCaptureWindowSide::CloseBrowserWindow() {
    if (m_app != nullptr && !IsAppQuitting())
        m_app->CloseBrowserWindow();
}

void CAppCaptureWindowSide::ShowCaptureProgress(const std::string& text, double fraction) {
    if (m_app == nullptr || IsAppQuitting())
        return;
    IPreviewWindowLink* preview = m_app->GetPreviewWindow();
    QWidget* window = preview != nullptr ? preview->GetWindow() : nullptr;
    if (window == nullptr)
        return;
    const QString caption = QString::fromStdString(text);
    if (QThread::currentThread() == window->thread()) {
        preview->ShowCaptureProgress(caption, fraction);
        return;
    }
    CApp* app = m_app;
    QMetaObject::invokeMethod(
        window,
        [app, caption, fraction] {
            if (IPreviewWindowLink* shown = IsAppQuitting() ? nullptr : app->GetPreviewWindow())
                shown->ShowCaptureProgress(caption, fraction);
        },
        Qt::QueuedConnection);
}

void CAppCaptureWindowSide::PumpEvents(int maxEvents) {
    if (QCoreApplication::instance() == nullptr || maxEvents <= 0)
        return;
    // One pass over what is pending, without user input, bounded in time.
    CApp::CPumpScope pumping(m_app);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, maxEvents);
}

void CAppCaptureWindowSide::PumpPaintEvents(int maxEvents) {
    if (QCoreApplication::instance() == nullptr || maxEvents <= 0)
        return;
    // The windows' pending repaints only: timers (the preview's heartbeat polls the camera and
    // the capture folder) and queued calls wait until the capture has returned.
    CApp::CPumpScope pumping(m_app);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
}

bool CAppCaptureWindowSide::IsExitWaiting() {
    return m_app != nullptr && (m_app->IsQuitRequested() || IsAppQuitting());
}

void CAppCaptureWindowSide::InvalidatePreview() {
    if (m_app == nullptr || IsAppQuitting())
        return;
    IPreviewWindowLink* preview = m_app->GetPreviewWindow();
    QWidget* window = preview != nullptr ? preview->GetWindow() : nullptr;
    if (window == nullptr)
        return;
    if (QThread::currentThread() == window->thread()) {
        preview->InvalidatePreview();
        return;
    }
    CApp* app = m_app;
    QMetaObject::invokeMethod(
        window,
        [app] {
            if (IPreviewWindowLink* shown = IsAppQuitting() ? nullptr : app->GetPreviewWindow())
                shown->InvalidatePreview();
        },
        Qt::QueuedConnection);
}

namespace {

// The views update from the application's image data, which holds the current picture.
void UpdateDetailViewsOfApp(CApp* app) {
    if (IsAppQuitting())
        return;
    if (auto* detail = dynamic_cast<IDetailWindowLink*>(app->GetToolWindow(EToolWindow::eDetail)))
        detail->UpdateFeedbackAllSuspended(0, -1, 2);
}

} // namespace

void CAppCaptureWindowSide::UpdateDetailFeedback(CRawImageFile* image) {
    (void)image;
    if (m_app == nullptr || IsAppQuitting())
        return;
    QWidget* window = m_app->GetToolWindow(EToolWindow::eDetail);
    if (window == nullptr)
        return;
    if (QThread::currentThread() == window->thread()) {
        UpdateDetailViewsOfApp(m_app);
        return;
    }
    CApp* app = m_app;
    QMetaObject::invokeMethod(window, [app] { UpdateDetailViewsOfApp(app); }, Qt::QueuedConnection);
}

void CAppCaptureWindowSide::StopPreviewRender() {
    if (m_app == nullptr)
        return;
    if (IPreviewViewLink* view = m_app->GetPreviewView())
        view->KillUpdate();
}

bool CAppCaptureWindowSide::OpenInLinkedApp(const std::string& path, std::uint8_t option) {
    if (m_app == nullptr || path.empty())
        return false;
    m_app->OpenInLinkedApp(Utf8StringToWide(path), option != 0);
    return true;
}

bool CAppCaptureWindowSide::RenameWatchedFile(const std::string& oldPath, const std::string& newPath) {
    errno = 0;
    if (RenameWatchedFolder(Utf8StringToWide(oldPath), Utf8StringToWide(newPath)))
        return true;
    // Refused before any rename was tried (a missing file, an existing target): say why.
    if (errno == 0) {
        std::error_code ignored;
        errno = std::filesystem::exists(newPath, ignored) ? EEXIST : ENOENT;
    }
    return false;
}

void CAppCaptureWindowSide::ShowTaskWindow(bool show) {
    CTaskWindow* window = m_app != nullptr && !IsAppQuitting() ? m_app->GetTaskWindow() : nullptr;
    if (window == nullptr)
        return;
    if (!show) {
        window->hide();
        return;
    }
    if (!window->isVisible())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->setEnabled(true);
    window->raise();
    window->activateWindow();
}

void CAppCaptureWindowSide::UpdateTaskWindow() {
    CTaskWindow* window = m_app != nullptr && !IsAppQuitting() ? m_app->GetTaskWindow() : nullptr;
    if (window == nullptr)
        return;
    CTaskManager* manager = window->GetTaskManager();
    window->RefreshTasks(manager != nullptr && manager->TakeListChanged());
}

void CAppCaptureWindowSide::SetTaskListSource(CTaskManager* manager) {
    if (CTaskWindow* window = m_app != nullptr ? m_app->GetTaskWindow() : nullptr)
        window->SetTaskManager(manager);
}

void CAppCaptureWindowSide::ReleaseTaskListSource(CTaskManager* manager) {
    CTaskWindow* window = m_app != nullptr ? m_app->GetTaskWindow() : nullptr;
    if (window != nullptr && manager != nullptr && window->GetTaskManager() == manager)
        window->SetTaskManager(nullptr);
}

std::unique_ptr<ICaptureWindowSide> CApp::MakeCaptureWindowSide() {
    return std::make_unique<CAppCaptureWindowSide>(this);
}
