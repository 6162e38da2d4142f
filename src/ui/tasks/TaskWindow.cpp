#include "ui/tasks/TaskWindow.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimerEvent>

#include "core/AppState.h"
#include "core/ResourceText.h"
#include "tasks/TaskManagerPC.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/CommandTarget.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/QtPlatform.h"
#include "ui/tasks/TaskListView.h"
#include "ui/tasks/TrayIcon.h"

namespace {

constexpr unsigned kProductNameText = 41525;
constexpr unsigned kActiveTasksText = 46066;
constexpr unsigned kHideTasksText = 46067;
constexpr unsigned kShowTasksText = 46068;
constexpr unsigned kCloseIconText = 46069;
constexpr unsigned kTasksTitleText = 46070;
constexpr int kTaskLayoutMargin = 6;
constexpr int kTaskScreenReserve = 40;
constexpr const char* kDismissTip = "Number of active tasks";

// The one task window. NotifyTaskWindow posts under the lock, and the window clears the
// pointer under the same lock before anything of it goes, so a post never reaches a window
// that is being destroyed (Qt drops the events still queued for it).
std::mutex gTaskWindowLock;
std::atomic<CTaskWindow*> gTaskWindow{nullptr};

// The icon animation: frame counter and direction.
int gTrayFrame = 3;
bool gTrayAscending = false;

} // namespace

int NotifyTaskWindow(std::uintptr_t) {
    std::lock_guard guard(gTaskWindowLock);
    if (CTaskWindow* window = gTaskWindow.load())
        QCoreApplication::postEvent(window, new CWindowMessageEvent(kTaskFinishedMessage, 0, 0));
    return 0;
}

void ResetTrayIconAnimation() {
    gTrayFrame = 3;
    gTrayAscending = false;
}

CTaskWindow::CTaskWindow(CToolManager* owner, IPreviewViewLink* view)
    : CToolWindow(owner, view, kTaskWindowToolIndex) {
    setWindowTitle(QStringLiteral("Task list"));
    m_pList = new CTaskListView(this);
    SetDlgItemId(m_pList, kTaskListId);
    m_pRemove = new QPushButton(QStringLiteral("Remove"), this);
    SetDlgItemId(m_pRemove, kTaskRemoveButtonId);
    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    SetDlgItemId(m_pCancel, kTaskCancelButtonId);
    m_pLabel = new QLabel(this);
    SetDlgItemId(m_pLabel, kTaskUnfinishedLabelId);
    m_pRemove->setEnabled(false);
    m_pCancel->setEnabled(false);
    QObject::connect(m_pRemove, &QPushButton::clicked, this, [this] { OnRemove(); });
    QObject::connect(m_pCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    QObject::connect(m_pList, &QListWidget::itemDoubleClicked, this,
                     [this] { m_pList->ActivateSelectedTasks(); });
    std::lock_guard guard(gTaskWindowLock);
    gTaskWindow.store(this);
}

CTaskWindow::~CTaskWindow() {
    {
        std::lock_guard guard(gTaskWindowLock);
        if (gTaskWindow.load() == this)
            gTaskWindow.store(nullptr);
    }
    if (m_bIconShown)
        SetTrayIcon(eNimDelete, QString::fromLatin1(kDismissTip), this, 0);
    m_bIconShown = false;
    StopActivityTimer();
    m_pList->RemoveAllRows();
    Detach();
}

CTaskWindow* CTaskWindow::GetTaskWindow() {
    return gTaskWindow.load();
}

void CTaskWindow::SetTaskManager(CTaskManager* manager) {
    m_pTaskManager = manager;
    m_pList->SetTaskManager(manager);
}

void CTaskWindow::Detach() {
    SetTaskManager(nullptr);
}

void CTaskWindow::TerminateTasks() {
    if (!m_pTaskManager)
        return;
    if (auto* manager = dynamic_cast<CTaskManagerPC*>(m_pTaskManager))
        manager->TerminateTasks();
    else
        m_pTaskManager->CancelAllTasks();
}

void CTaskWindow::RefreshTasks(bool fullRedraw) {
    m_pList->RefreshRows(fullRedraw);
    if (!m_bIconDismissed)
        UpdateActivity(false);
    UpdateButtons();
}

void CTaskWindow::StopActivityTimer() {
    m_activityTimer.stop();
}

int CTaskWindow::NextTrayIconFrame() {
    const int icon = kTrayFrameFirstIcon + gTrayFrame;
    if (gTrayAscending) {
        if (++gTrayFrame >= 3)
            gTrayAscending = false;
    } else if (--gTrayFrame <= 0) {
        gTrayAscending = true;
    }
    return icon;
}

void CTaskWindow::UpdateActivity(bool force) {
    if (IsAppQuitting() || m_bIconDismissed) {
        if (m_bIconShown) {
            SetTrayIcon(eNimDelete, QString::fromLatin1(kDismissTip), this, 0);
            m_bIconShown = false;
            StopActivityTimer();
            setWindowTitle(BuildTitle(false, 0));
        }
        return;
    }
    const int count = m_pTaskManager ? m_pTaskManager->CountPending() : m_nLastCount;
    if (count == m_nLastCount && !force)
        return;
    int message = eNimModify;
    if (count > 0 && !m_bIconShown) {
        m_bIconShown = true;
        message = eNimAdd;
    } else if (count == 0 && m_bIconShown) {
        m_bIconShown = false;
        StopActivityTimer();
        setWindowTitle(BuildTitle(false, 0));
        message = eNimDelete;
    }
    SetTrayIcon(message, BuildTitle(true, count), this, NextTrayIconFrame());
    setWindowTitle(BuildTitle(false, count));
    m_nLastCount = count;
    if (message == eNimAdd) {
        StopActivityTimer();
        m_activityTimer.start(kTaskActivityInterval, this);
    }
}

QString CTaskWindow::BuildTitle(bool forTip, int count) {
    if (IsAppQuitting() || !QCoreApplication::instance())
        return {};
    m_pList->ShowUnfinishedCount(count);
    const QString active = ResourceQString("Number of active tasks are", kActiveTasksText);
    if (forTip)
        return QStringLiteral("%1 : %2 %3").arg(ResourceQString("Vantrel", kProductNameText), active).arg(count);
    QString title = m_baseTitle.isEmpty() ? ResourceQString("Tasks", kTasksTitleText) : m_baseTitle;
    if (count > 0)
        title += QStringLiteral(" (%1 %2)").arg(active).arg(count);
    return title;
}

void CTaskWindow::UpdateButtons() {
    bool removable = false;
    bool cancellable = false;
    for (int row : m_pList->GetSelectedRows()) {
        const CTask* task = m_pList->GetRowTask(row);
        if (!task)
            continue;
        if (task->fState == kTaskActive)
            cancellable = true;
        else
            removable = true;
    }
    m_pRemove->setEnabled(removable);
    m_pCancel->setEnabled(cancellable);
}

void CTaskWindow::OnRemove() {
    if (m_pList->GetCount() == 0)
        return;
    const int first = m_pList->GetFirstSelected();
    m_pList->RemoveSelectedTasks();
    const int count = m_pList->GetCount();
    if (count > 0 && first >= 0) {
        m_pList->clearSelection();
        m_pList->item(std::min(first, count - 1))->setSelected(true);
    }
}

void CTaskWindow::OnCancel() {
    if (!m_pTaskManager)
        return;
    for (int row : m_pList->GetSelectedRows()) {
        const CTask* task = m_pList->GetRowTask(row);
        if (!task)
            continue;
        const std::uint32_t id = task->fTaskID;
        if (m_pTaskManager->CancelTask(id, false) == 0) {
            m_pList->AddCancelling(id);
            m_pList->RemoveProgressBar(id, false);
        }
    }
    m_pList->viewport()->update();
}

void CTaskWindow::ShowRestored() {
    if (isHidden())
        Show(kSwRestore);
    raise();
    activateWindow();
}

void CTaskWindow::OnTrayCommand(int command) {
    switch (command) {
    case kTaskShowCommand:
        ShowRestored();
        break;
    case kTaskHideCommand:
        hide();
        break;
    case kTaskCloseIconCommand:
        StopActivityTimer();
        SetTrayIcon(eNimDelete, QString::fromLatin1(kDismissTip), this, 0);
        m_bIconShown = false;
        m_bIconDismissed = true;
        break;
    default:
        break;
    }
}

void CTaskWindow::ShowTrayMenu() {
    if (IsAppQuitting() || !QCoreApplication::instance())
        return;
    QMenu menu;
    const bool visible = isVisible();
    QAction* toggle = menu.addAction(visible ? ResourceQString("Hide Tasks window", kHideTasksText)
                                             : ResourceQString("Show Tasks window", kShowTasksText));
    toggle->setData(visible ? kTaskHideCommand : kTaskShowCommand);
    menu.addSeparator();
    menu.addAction(ResourceQString("Close", kCloseIconText))->setData(kTaskCloseIconCommand);
    activateWindow();
    const QPoint cursor = QCursor::pos();
    if (QAction* chosen = menu.exec(QPoint(cursor.x(), cursor.y() - menu.sizeHint().height())))
        OnTrayCommand(chosen->data().toInt());
}

std::intptr_t CTaskWindow::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                      bool& handled) {
    switch (message) {
    case kTaskFinishedMessage:
        handled = true;
        if (!IsAppQuitting() && m_pTaskManager) {
            const bool changed = m_pTaskManager->TakeChanged();
            const bool polled = m_pTaskManager->PollTasks();
            if (changed || polled)
                RefreshTasks(m_pTaskManager->TakeListChanged());
        }
        return 0;
    case kTaskRowsRemovedMessage:
        handled = true;
        if (!IsAppQuitting())
            RefreshTasks(m_pTaskManager ? m_pTaskManager->TakeListChanged() : false);
        return 0;
    case kTaskSelectionChangedMessage:
        // Not handed on: the framework reads this number's parameter as an undo command.
        handled = true;
        if (!IsAppQuitting())
            UpdateButtons();
        return 0;
    case kWmCommand:
        if ((wParam & 0xFFFF) != static_cast<std::uintptr_t>(kTaskCloseWindowCommand))
            return CToolWindow::WindowProc(message, wParam, lParam, handled);
        // Close window: the window closes once this message is done, the main window comes up.
        handled = true;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        if (QWidget* main = GetAppMainWindow())
            main->raise();
        return 0;
    case kTrayIconCallbackMessage:
        handled = true;
        if (lParam == 0x7B || lParam == 0x204) {
            ShowTrayMenu();
        } else if (lParam == 0x203) {
            if (isVisible())
                hide();
            else
                ShowRestored();
        }
        return 0;
    default:
        return CToolWindow::WindowProc(message, wParam, lParam, handled);
    }
}

void CTaskWindow::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_activityTimer.timerId()) {
        if (!m_bIconDismissed)
            UpdateActivity(true);
        return;
    }
    CToolWindow::timerEvent(event);
}

void CTaskWindow::showEvent(QShowEvent* event) {
    if (!m_bLayoutApplied) {
        m_bLayoutApplied = true;
        ApplyLayout(true);
        DefineLayout();
    }
    CToolWindow::showEvent(event);
}

void CTaskWindow::resizeEvent(QResizeEvent* event) {
    CToolWindow::resizeEvent(event);
    DefineLayout();
}

bool CTaskWindow::OnInitDialog() {
    CToolWindow::OnInitDialog();
    if (m_pList)
        AddControlToolTip(m_pList, &GetToolTip(), QStringLiteral("Task list rearrange tasks by drag'n drop"));
    return true;
}

void CTaskWindow::InitControls() {
    SetResizableFrame(true);
    m_nMinWidth = width() >= 200 ? width() - 100 : 100;
    setMinimumSize(m_nMinWidth, kTaskWindowMinHeight);
    int screenHeight = 0;
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        screenHeight = screen->geometry().height();
        if (QGuiApplication::screens().size() > 1)
            screenHeight = std::max(screenHeight, screen->virtualGeometry().height());
    }
    if (screenHeight > kTaskScreenReserve)
        setMaximumHeight(screenHeight - kTaskScreenReserve);
    m_baseTitle = windowTitle();
    m_pLabel->clear();
    m_pLabel->hide();
    DefineLayout();
}

void CTaskWindow::DefineLayout() {
    if (!m_pList)
        return;
    int bottomMargin = kTaskLayoutMargin;
    int sideMargin = kTaskLayoutMargin;
    if (HasSizeGrip()) {
        const QRect box = GetStatusBarRect();
        if (box.height() >= kTaskLayoutMargin)
            bottomMargin = box.height() + 1;
        if (box.width() >= kTaskLayoutMargin)
            sideMargin = box.width();
    }
    const QSize cancel = m_pCancel->sizeHint();
    const QSize remove = m_pRemove->sizeHint();
    const int buttonHeight = cancel.height();
    m_pCancel->setGeometry(width() - sideMargin - cancel.width(), kTaskLayoutMargin, cancel.width(),
                           buttonHeight);
    m_pRemove->setGeometry(width() - (cancel.width() + 2 * sideMargin) - remove.width(), kTaskLayoutMargin,
                           remove.width(), remove.height());
    const QSize label = m_pLabel->sizeHint();
    m_pLabel->setGeometry(sideMargin, (buttonHeight - label.height()) / 2 + kTaskLayoutMargin, label.width(),
                          label.height());
    const int listTop = buttonHeight + 12;
    m_pList->setGeometry(-1, listTop, width() + 2, std::max(0, height() - bottomMargin - listTop));
}
