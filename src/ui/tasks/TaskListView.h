// CTaskListView: the list of the task window. One row per listed task of the window's task
// manager, each carrying its task id, drawn with a state icon, the thumbnail, the name and
// the status, and for the active task a live progress bar with its percentage. Rows are
// removed, opened and reordered by drag and drop; rows whose task the manager no longer
// knows are skipped everywhere and dropped at the next refresh. User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <QImage>
#include <QProgressBar>

#include "ui/tasks/DragListBox.h"

class CTask;
class CTaskManager;

// The posted messages of the task list to its window.
inline constexpr unsigned kTaskRowsRemovedMessage = 30323;
inline constexpr unsigned kTaskSelectionChangedMessage = 30324;
inline constexpr int kTaskRowHeight = 36;
inline constexpr int kFirstProgressBarId = 7913;
// The state icons by task state.
inline constexpr int kTaskStateIcons[4] = {221, 222, 223, 597};

// A progress bar inside the list: a press on it goes to the list at the same point.
class CTaskListViewProgressCtrl : public QProgressBar {
public:
    explicit CTaskListViewProgressCtrl(QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// Whether the task has a row: a client task of a server other than the readers.
bool IsListedTask(const CTask* task);

class CTaskListView : public COLEDragAndDropListBox {
public:
    explicit CTaskListView(QWidget* parent = nullptr);
    ~CTaskListView() override;

    void SetTaskManager(CTaskManager* manager) { m_pManager = manager; }
    CTaskManager* GetTaskManager() const { return m_pManager; }

    void RefreshRows(bool force);
    void RemoveSelectedTasks();
    void ActivateSelectedTasks();
    bool RemoveProgressBar(std::uint32_t taskId, bool immediate);
    // The window's "Unfinished" label (2134): "Unfinished <count>" shown while count > 0,
    // set only when it differs from the shown text ignoring case; emptied and hidden at 0.
    void ShowUnfinishedCount(int count);
    void AddCancelling(std::uint32_t taskId);
    bool IsCancelling(std::uint32_t taskId) const;

    // The row's task when the manager still knows it, else null.
    CTask* GetRowTask(int row) const;
    int FindRow(std::uint32_t taskId) const;
    std::vector<int> GetSelectedRows() const;
    QRect GetRowRect(int row) const;
    QRect GetProgressBarRect(int row) const;
    int GetLastVisibleRow() const;
    CTaskListViewProgressCtrl* GetBar(std::uint32_t taskId) const;
    const std::vector<int>& CollectMovableSelection();
    void SelectAll();
    // Deletes every row with its id and every bar.
    void RemoveAllRows();

    // The drag slots: the movable rows as 32-bit integers ended by -1; a drop moves the
    // tasks of those rows before the drop row's task in the manager and rebuilds the rows.
    QByteArray GetDragData(int row) override;
    bool DropData(int row, const QByteArray& data) override;
    Qt::DropAction GetDropEffect(const QMimeData* data, Qt::KeyboardModifiers keys) override;
    Qt::DropActions GetDragEffects(int row) override;
    void RemoveDraggedRow(int row) override;

    void DrawItem(QPainter& painter, const QRect& rect, int index, bool selected) override;
    int MeasureItem(int index) const override;
    // The task's name, its status and, while it runs, its percentage.
    QString GetLineText(int index) const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A scroll hides the active bar while the rows move and puts it back at its row after.
    void scrollContentsBy(int dx, int dy) override;

private:
    struct CRowRecord {
        int state = 0;
        int bits = 0x40;
        int percent = 0;
        std::string status;
        std::string second;
        std::string name;
    };

    void RemoveStaleRows();
    bool UpdateRowCache(CTask* task, int& bits);
    bool UpdateProgressBar(int row, bool force);
    CTaskListViewProgressCtrl* GetProgressBar(std::uint32_t taskId, const QRect& rect, bool& created);
    void ForgetCancelling(std::uint32_t taskId);
    void RefreshVisibleProgressBars();
    // Hides (before a scroll) or shows again (after it) the bar of the first active row among
    // the visible rows; the bar taken is remembered between the two calls.
    void ShowActiveProgressBar(bool show);
    // Puts the bar of the first active row whose bar is not at its row's place there, shown.
    void MoveActiveProgressBar();
    // The first and last visible rows; while a scroll is handled both lie one row earlier.
    void GetVisibleRange(int& top, int& last) const;
    // The row under the point or, outside the rows, the nearest one; -1 for an empty list.
    int NearestRow(const QPoint& point) const;
    void DrawThumbnail(const CTask* task, QPainter& painter, const QRect& box);
    QString StatusLine(const CTask* task) const;
    void PostToParent(unsigned message);

    std::vector<std::uint32_t> m_cancelling;
    int m_paintGuard = 0;
    std::vector<int> m_movable;
    std::map<std::uint32_t, CRowRecord> m_rowCache;
    CTaskManager* m_pManager = nullptr;
    std::map<std::uint32_t, CTaskListViewProgressCtrl*> m_bars;
    int m_lastScrollPosition = -1;
    CTaskListViewProgressCtrl* m_hiddenForScroll = nullptr;
};
