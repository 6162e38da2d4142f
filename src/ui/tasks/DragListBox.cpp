#include "ui/tasks/DragListBox.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace {

constexpr int kDefaultDragRowHeight = 36;
constexpr int kAutoScrollBase = 250;
constexpr int kScrollDownZone = 10;

} // namespace

int AutoScrollInterval(int distance, int rowHeight) {
    if (rowHeight <= 0)
        rowHeight = kDefaultDragRowHeight;
    return kAutoScrollBase / (distance / rowHeight + 1);
}

COLEDragAndDropListBox::COLEDragAndDropListBox(QWidget* parent) : CGenericListBox<unsigned long>(parent) {
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
}

COLEDragAndDropListBox::~COLEDragAndDropListBox() = default;

QByteArray COLEDragAndDropListBox::GetDragData(int row) {
    const QListWidgetItem* line = item(row);
    return line ? line->text().toUtf8() : QByteArray();
}

bool COLEDragAndDropListBox::DropData(int row, const QByteArray& data) {
    QListWidgetItem* line = NewLine(QString::fromUtf8(data));
    insertItem(row < 0 ? count() : row, line);
    clearSelection();
    line->setSelected(true);
    return true;
}

Qt::DropAction COLEDragAndDropListBox::GetDropEffect(const QMimeData*, Qt::KeyboardModifiers keys) {
    if (!m_dragging)
        return (keys & Qt::ShiftModifier) ? Qt::MoveAction : Qt::CopyAction;
    return (keys & Qt::ControlModifier) ? Qt::CopyAction : Qt::MoveAction;
}

Qt::DropActions COLEDragAndDropListBox::GetDragEffects(int) {
    return Qt::CopyAction | Qt::MoveAction;
}

void COLEDragAndDropListBox::RemoveDraggedRow(int row) {
    DeleteLine(row);
}

int COLEDragAndDropListBox::RowFromPoint(const QPoint& point) const {
    const QListWidgetItem* line = itemAt(point);
    return line ? row(line) : -1;
}

void COLEDragAndDropListBox::ActivateParent() {
    if (QWidget* top = window()) {
        top->raise();
        top->activateWindow();
    }
}

void COLEDragAndDropListBox::ResetDragState() {
    m_scrollInterval = 0;
    m_insertMark = -1;
    m_dragSource = -1;
    m_markShown = false;
}

int COLEDragAndDropListBox::RowHeight() const {
    const int height = count() > 0 ? sizeHintForRow(0) : 0;
    return height > 0 ? height : kDefaultDragRowHeight;
}

bool COLEDragAndDropListBox::AcceptsDrag(const QMimeData* data) const {
    if (m_dragging && !m_ownDropsAllowed)
        return false;
    return data && data->hasFormat(QString::fromLatin1(kListDragFormat));
}

void COLEDragAndDropListBox::mousePressEvent(QMouseEvent* event) {
    CGenericListBox<unsigned long>::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    ResetDragState();
    m_dragSource = RowFromPoint(event->position().toPoint());
}

void COLEDragAndDropListBox::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && m_dragSource >= 0) {
        const int source = m_dragSource;
        const QByteArray payload = GetDragData(source);
        if (!payload.isEmpty()) {
            auto* data = new QMimeData;
            data->setData(QString::fromLatin1(kListDragFormat), payload);
            auto* drag = new QDrag(this);
            drag->setMimeData(data);
            m_dragging = true;
            const Qt::DropAction result = drag->exec(GetDragEffects(source));
            m_dragging = false;
            if (result == Qt::MoveAction && m_dragSource >= 0)
                RemoveDraggedRow(m_dragSource);
        }
        m_dragSource = -1;
        emit itemSelectionChanged();
        return;
    }
    CGenericListBox<unsigned long>::mouseMoveEvent(event);
}

void COLEDragAndDropListBox::mouseReleaseEvent(QMouseEvent* event) {
    StopAutoScroll();
    m_scrollInterval = 0;
    m_insertMark = -1;
    m_markShown = false;
    viewport()->update();
    CGenericListBox<unsigned long>::mouseReleaseEvent(event);
}

void COLEDragAndDropListBox::dragEnterEvent(QDragEnterEvent* event) {
    if (!AcceptsDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    ActivateParent();
    const QPoint point = event->position().toPoint();
    MoveInsertionMark(RowFromPoint(point));
    UpdateAutoScroll(point.y());
    event->setDropAction(GetDropEffect(event->mimeData(), event->modifiers()));
    event->accept();
}

void COLEDragAndDropListBox::dragMoveEvent(QDragMoveEvent* event) {
    if (!AcceptsDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    const QPoint point = event->position().toPoint();
    MoveInsertionMark(RowFromPoint(point));
    UpdateAutoScroll(point.y());
    event->setDropAction(GetDropEffect(event->mimeData(), event->modifiers()));
    event->accept();
}

void COLEDragAndDropListBox::dragLeaveEvent(QDragLeaveEvent*) {
    StopAutoScroll();
    MoveInsertionMark(-1);
    m_scrollInterval = 0;
    m_insertMark = -1;
    m_markShown = false;
}

void COLEDragAndDropListBox::dropEvent(QDropEvent* event) {
    const Qt::DropAction action = GetDropEffect(event->mimeData(), event->modifiers());
    if (HandleDrop(event->position().toPoint(), event->mimeData(), action, event->modifiers())) {
        event->setDropAction(action);
        event->accept();
    } else {
        event->ignore();
    }
}

bool COLEDragAndDropListBox::HandleDrop(const QPoint& point, const QMimeData* data, Qt::DropAction action,
                                        Qt::KeyboardModifiers) {
    StopAutoScroll();
    if (!AcceptsDrag(data))
        return false;
    const int dropRow = RowFromPoint(point);
    const QByteArray payload = data->data(QString::fromLatin1(kListDragFormat));
    if (!m_dragging || action != Qt::MoveAction) {
        DropData(dropRow, payload);
        emit itemSelectionChanged();
    } else if (m_dragSource != dropRow) {
        if (m_dragSource < dropRow) {
            DropData(dropRow, payload);
            RemoveDraggedRow(m_dragSource);
        } else {
            RemoveDraggedRow(m_dragSource);
            DropData(dropRow, payload);
        }
        m_dragSource = -1;
    }
    m_insertMark = -1;
    m_markShown = false;
    viewport()->update();
    return true;
}

QLine COLEDragAndDropListBox::MarkLine(int row) const {
    const int last = count() - 1;
    if (row < 0 && last < 0)
        return {};
    const QRect rect = visualItemRect(item(row < 0 ? last : row));
    const int y = row < 0 ? rect.bottom() + 1 : rect.top() + 1;
    return QLine(rect.left(), y, rect.right() - 1, y);
}

void COLEDragAndDropListBox::MoveInsertionMark(int row) {
    const QLine before = MarkLine(m_insertMark);
    m_insertMark = row;
    m_markShown = true;
    const QLine after = MarkLine(row);
    viewport()->update(QRect(before.p1(), before.p2()).normalized().adjusted(0, -2, 0, 2));
    viewport()->update(QRect(after.p1(), after.p2()).normalized().adjusted(0, -2, 0, 2));
}

void COLEDragAndDropListBox::paintEvent(QPaintEvent* event) {
    CGenericListBox<unsigned long>::paintEvent(event);
    if (!m_markShown)
        return;
    const QLine line = MarkLine(m_insertMark);
    if (line.isNull() || !viewport()->rect().contains(line.p1()))
        return;
    QPainter painter(viewport());
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(line);
}

void COLEDragAndDropListBox::UpdateAutoScroll(int y) {
    const int height = viewport()->height();
    int distance = 0;
    bool down = false;
    if (y > height - kScrollDownZone) {
        distance = y - height;
        down = true;
    } else if (y > kScrollDownZone - 1) {
        StopAutoScroll();
        m_scrollInterval = 0;
        return;
    } else {
        distance = y < 0 ? -y : y;
    }
    const int interval = AutoScrollInterval(distance, RowHeight());
    QBasicTimer& timer = down ? m_scrollDown : m_scrollUp;
    if (interval != m_scrollInterval || !timer.isActive()) {
        (down ? m_scrollUp : m_scrollDown).stop();
        m_scrollInterval = interval;
        timer.start(interval, this);
        StepScroll(down);
    }
}

void COLEDragAndDropListBox::StopAutoScroll() {
    m_scrollDown.stop();
    m_scrollUp.stop();
}

int COLEDragAndDropListBox::GetActiveScrollTimer() const {
    if (m_scrollDown.isActive())
        return kScrollDownTimer;
    return m_scrollUp.isActive() ? kScrollUpTimer : 0;
}

void COLEDragAndDropListBox::StepScroll(bool down) {
    QScrollBar* bar = verticalScrollBar();
    if (down) {
        if (m_insertMark < 0) {
            m_scrollDown.stop();
            return;
        }
        MoveInsertionMark(m_insertMark + 1 < count() ? m_insertMark + 1 : -1);
        bar->setValue(bar->value() + 1);
    } else if (bar->value() > 0) {
        if (m_insertMark > 0)
            MoveInsertionMark(m_insertMark - 1);
        bar->setValue(bar->value() - 1);
    } else {
        m_scrollUp.stop();
    }
}

void COLEDragAndDropListBox::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_scrollDown.timerId()) {
        StepScroll(true);
        return;
    }
    if (event->timerId() == m_scrollUp.timerId()) {
        StepScroll(false);
        return;
    }
    CGenericListBox<unsigned long>::timerEvent(event);
}
