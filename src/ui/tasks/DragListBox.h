// COLEDragAndDropListBox: an owner-drawn list of task ids that is a source and a target of
// drag and drop under one private format, with an insertion mark along a row's top edge and
// automatic scrolling while a drag hovers near the list's bottom or above its top. Subclasses
// decide what a drag carries and what a drop does. User-interface thread only.
#pragma once

#include <QBasicTimer>
#include <QByteArray>

#include "ui/kit/GenericListBox.h"

class QMimeData;

// The private drag format of the lists.
inline constexpr const char* kListDragFormat = "{2FCA1C31-D8F1-4f20-8051-B0CCF7B6FD0D}";
// The automatic-scroll timers (down and up).
inline constexpr int kScrollDownTimer = 100;
inline constexpr int kScrollUpTimer = 101;

// The automatic-scroll interval for a distance beyond the list's edge in pixels:
// 250 / (distance / rowHeight + 1) milliseconds.
int AutoScrollInterval(int distance, int rowHeight);

class COLEDragAndDropListBox : public CGenericListBox<unsigned long> {
public:
    explicit COLEDragAndDropListBox(QWidget* parent = nullptr);
    ~COLEDragAndDropListBox() override;

    // What a drag of the row carries; empty for no drag. The default: the row's text (UTF-8).
    virtual QByteArray GetDragData(int row);
    // Takes dropped data before `row`; the default inserts the text as a new selected row.
    virtual bool DropData(int row, const QByteArray& data);
    virtual Qt::DropAction GetDropEffect(const QMimeData* data, Qt::KeyboardModifiers keys);
    virtual Qt::DropActions GetDragEffects(int row);
    virtual void RemoveDraggedRow(int row);
    // The row under the point (viewport coordinates), -1 outside the rows.
    virtual int RowFromPoint(const QPoint& point) const;
    virtual void ActivateParent();

    // The drop of `data` at the point: the drop row, the refusals and the order of the
    // own-move steps; true when the drop was taken.
    bool HandleDrop(const QPoint& point, const QMimeData* data, Qt::DropAction action,
                    Qt::KeyboardModifiers keys);
    // Moves the mark above the row (-1: below the last row), repainting the old and new lines.
    void MoveInsertionMark(int row);
    // The automatic scrolling for the height of the pointer in the viewport.
    void UpdateAutoScroll(int y);
    void StopAutoScroll();

    int GetDragSource() const { return m_dragSource; }
    int GetScrollInterval() const { return m_scrollInterval; }
    // kScrollDownTimer, kScrollUpTimer or 0.
    int GetActiveScrollTimer() const;
    bool IsDragging() const { return m_dragging; }
    // Whether the insertion mark is drawn: from its first move until the drag ends or leaves,
    // whichever list the drag came from.
    bool IsInsertionMarkShown() const { return m_markShown; }

protected:
    void ResetDragState();
    int RowHeight() const;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    int m_dragSource = -1;
    int m_insertMark = -1;
    int m_scrollInterval = 0;
    bool m_ownDropsAllowed = false;
    bool m_dragging = false;
    bool m_markShown = false;

private:
    bool AcceptsDrag(const QMimeData* data) const;
    QLine MarkLine(int row) const;
    void StepScroll(bool down);

    QBasicTimer m_scrollDown;
    QBasicTimer m_scrollUp;
};
