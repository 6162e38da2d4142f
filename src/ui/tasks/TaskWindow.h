// CTaskWindow: the tool window of the background tasks. It lists the tasks of the task
// manager it is handed (CTaskListView), offers Cancel and Remove, tells the number of
// unfinished tasks in its title, its label and the tip of an animated notification-area
// icon, and refreshes when a task finishes (NotifyTaskWindow, callable from any thread).
// User-interface thread only, except NotifyTaskWindow.
#pragma once

#include <QBasicTimer>
#include <QString>

#include "ui/frame/ToolWindow.h"

class CTaskListView;
class CTaskManager;
class QLabel;
class QPushButton;

inline constexpr int kTaskWindowTemplate = 437;
inline constexpr int kTaskWindowToolIndex = 10;
inline constexpr int kTaskListId = 1043;
inline constexpr int kTaskRemoveButtonId = 1970;
inline constexpr int kTaskCancelButtonId = 1992;
inline constexpr int kTaskUnfinishedLabelId = 2134;
inline constexpr unsigned kTaskFinishedMessage = 30322;
inline constexpr int kTaskActivityTimer = 89;
inline constexpr int kTaskActivityInterval = 500;
inline constexpr int kTaskWindowMinHeight = 187;
// The icon menu's commands.
inline constexpr int kTaskShowCommand = 1814;
inline constexpr int kTaskHideCommand = 1815;
inline constexpr int kTaskCloseIconCommand = 1816;
inline constexpr int kTaskCloseWindowCommand = 33038;
// The first of the four animation frames.
inline constexpr int kTrayFrameFirstIcon = 2044;

// Posts "a task finished" to the task window when there is one; any thread. The shape of a
// task manager's done callback.
int NotifyTaskWindow(std::uintptr_t data = 0);

class CTaskWindow : public CToolWindow {
public:
    CTaskWindow(CToolManager* owner, IPreviewViewLink* view);
    ~CTaskWindow() override;

    // The one task window, or null; user-interface thread.
    static CTaskWindow* GetTaskWindow();

    void SetTaskManager(CTaskManager* manager);
    CTaskManager* GetTaskManager() const { return m_pTaskManager; }
    CTaskListView* GetList() const { return m_pList; }
    QPushButton* GetCancelButton() const { return m_pCancel; }
    QPushButton* GetRemoveButton() const { return m_pRemove; }
    QLabel* GetUnfinishedLabel() const { return m_pLabel; }

    void RefreshTasks(bool fullRedraw);
    void UpdateActivity(bool force);
    QString BuildTitle(bool forTip, int count);
    void TerminateTasks();
    void UpdateButtons();
    // The icon menu's choice (1814, 1815, 1816).
    void OnTrayCommand(int command);
    void OnRemove();
    void OnCancel();
    bool IsActivityTimerRunning() const { return m_activityTimer.isActive(); }
    int GetMinimumWidth() const { return m_nMinWidth; }

    bool OnInitDialog() override;
    void InitControls() override;
    void DefineLayout() override;
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                             bool& handled) override;

protected:
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The next animation frame's icon number.
    static int NextTrayIconFrame();
    void StopActivityTimer();
    void ShowTrayMenu();
    void ShowRestored();
    void Detach();

    bool m_bLayoutApplied = false;
    int m_nMinWidth = 0;
    int m_nLastCount = 0;
    CTaskListView* m_pList = nullptr;
    CTaskManager* m_pTaskManager = nullptr;
    bool m_bIconShown = false;
    bool m_bIconDismissed = false;
    QBasicTimer m_activityTimer;
    QString m_baseTitle;
    QPushButton* m_pCancel = nullptr;
    QPushButton* m_pRemove = nullptr;
    QLabel* m_pLabel = nullptr;

    friend class CTaskWindowTestAccess;
};

// Puts the icon animation back at its start (tests).
void ResetTrayIconAnimation();
