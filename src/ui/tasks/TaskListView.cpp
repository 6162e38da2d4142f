#include "ui/tasks/TaskListView.h"

#include <algorithm>
#include <cstring>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include "core/ResourceText.h"
#include "tasks/TaskManager.h"
#include "tasks/TaskServer.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/MemDC.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/WindowGeometry.h"

namespace {

// Sets a bar's value from inside the list's own paint: the bar is redrawn with the next
// update of the window, since an immediate repaint nested in this paint is refused.
void SetValueUnpainted(QProgressBar* bar, int value) {
    const bool enabled = bar->updatesEnabled();
    bar->setUpdatesEnabled(false);
    bar->setValue(value);
    bar->setUpdatesEnabled(enabled);
    bar->update();
}

constexpr QRgb kEvenTaskRowColor = qRgb(237, 243, 254);
constexpr int kRemoveButtonId = 1970;
constexpr unsigned kCancellingText = 41941;
constexpr unsigned kUnfinishedText = 44188;
constexpr int kUnfinishedLabelId = 2134;
constexpr int kRowBitStatus = 1;
constexpr int kRowBitSecond = 2;
constexpr int kRowBitState = 4;
constexpr int kRowBitName = 8;
constexpr int kRowBitPercent = 0x20;

int gNextProgressBarId = kFirstProgressBarId;
// True while a list handles a scroll.
bool gTaskListScrolling = false;
// How far left of a bar its percentage text reaches.
constexpr int kPercentTextReach = 50;

// The Windows rectangle (right and bottom exclusive) of a QRect and back.
QRect FromEdges(int left, int top, int right, int bottom) {
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

int TaskPercent(const CTask* task) {
    return static_cast<int>(task->fProgress * 100.0f);
}

QString CancellingText() {
    return QString::fromStdU16String(LoadResourceText("Cancelling", kCancellingText)) + QStringLiteral("...");
}

} // namespace

CTaskListViewProgressCtrl::CTaskListViewProgressCtrl(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setTextVisible(false);
}

void CTaskListViewProgressCtrl::mousePressEvent(QMouseEvent* event) {
    QWidget* list = parentWidget();
    if (!list)
        return;
    const QPointF point = mapTo(list, event->position().toPoint());
    QMouseEvent forwarded(QEvent::MouseButtonPress, point, mapToGlobal(event->position()), Qt::LeftButton,
                          Qt::LeftButton, event->modifiers());
    QCoreApplication::sendEvent(list, &forwarded);
}

bool IsListedTask(const CTask* task) {
    if (!task || dynamic_cast<const CTaskServer*>(task) || !task->fServerTask)
        return false;
    const std::uint32_t type = task->fServerTask->fType;
    return type != kTaskContextImageFileReader && type != kTaskContextCalibrations;
}

CTaskListView::CTaskListView(QWidget* parent) : COLEDragAndDropListBox(parent) {
    m_ownDropsAllowed = true;
}

CTaskListView::~CTaskListView() {
    RemoveAllRows();
}

CTask* CTaskListView::GetRowTask(int row) const {
    const unsigned long* id = GetItem(row);
    if (!id || !m_pManager)
        return nullptr;
    return m_pManager->FindTask(static_cast<std::uint32_t>(*id));
}

int CTaskListView::FindRow(std::uint32_t taskId) const {
    for (int row = 0; row < GetCount(); ++row) {
        const unsigned long* id = GetItem(row);
        if (id && *id == taskId)
            return row;
    }
    return -1;
}

std::vector<int> CTaskListView::GetSelectedRows() const {
    std::vector<int> rows;
    for (int row = 0; row < GetCount(); ++row) {
        if (IsSelected(row))
            rows.push_back(row);
    }
    return rows;
}

QRect CTaskListView::GetRowRect(int row) const {
    const QListWidgetItem* line = item(row);
    if (!line)
        return {};
    const QRect rect = visualItemRect(line);
    return QRect(0, rect.top(), viewport()->width(), rect.height());
}

QRect CTaskListView::GetProgressBarRect(int row) const {
    if (row < 0)
        return {};
    const QRect rowRect = GetRowRect(row);
    const int right = rowRect.left() + rowRect.width();
    const int top = rowRect.top() + 2;
    const int bottom = rowRect.top() + rowRect.height() - 2;
    int left = right - 56;
    if (QWidget* parent = parentWidget()) {
        if (QWidget* remove = GetDlgItem(parent, kRemoveButtonId)) {
            const int buttonLeft = viewport()->mapFrom(parent, remove->geometry().topLeft()).x();
            left = std::min(left, buttonLeft) + 2;
        }
    }
    return FromEdges(left, top + 8, right - 2, bottom - 8);
}

int CTaskListView::GetLastVisibleRow() const {
    const int height = viewport()->height();
    if (GetCount() == 0 || height <= 0)
        return -1;
    const QModelIndex topIndex = indexAt(QPoint(1, 1));
    const int top = topIndex.isValid() ? topIndex.row() : 0;
    int rowHeight = RowHeight();
    if (rowHeight <= 0)
        rowHeight = kTaskRowHeight;
    return std::min(GetCount() - 1, top + (height + rowHeight - 1) / rowHeight - 1);
}

CTaskListViewProgressCtrl* CTaskListView::GetBar(std::uint32_t taskId) const {
    const auto found = m_bars.find(taskId);
    return found == m_bars.end() ? nullptr : found->second;
}

void CTaskListView::ShowUnfinishedCount(int count) {
    QWidget* parent = parentWidget();
    auto* label = parent ? qobject_cast<QLabel*>(GetDlgItem(parent, kUnfinishedLabelId)) : nullptr;
    if (!label)
        return;
    if (count > 0) {
        const QString text = QStringLiteral("%1 %2").arg(ResourceQString("Unfinished", kUnfinishedText)).arg(count);
        if (text.compare(label->text(), Qt::CaseInsensitive) != 0)
            label->setText(text);
        label->adjustSize();
        label->show();
    } else {
        label->clear();
        label->hide();
    }
}

void CTaskListView::AddCancelling(std::uint32_t taskId) {
    if (!IsCancelling(taskId))
        m_cancelling.push_back(taskId);
}

bool CTaskListView::IsCancelling(std::uint32_t taskId) const {
    return std::find(m_cancelling.begin(), m_cancelling.end(), taskId) != m_cancelling.end();
}

void CTaskListView::ForgetCancelling(std::uint32_t taskId) {
    m_cancelling.erase(std::remove(m_cancelling.begin(), m_cancelling.end(), taskId), m_cancelling.end());
}

void CTaskListView::PostToParent(unsigned message) {
    if (QWidget* parent = parentWidget())
        QCoreApplication::postEvent(parent, new CWindowMessageEvent(message, 0, 0));
}

void CTaskListView::RemoveStaleRows() {
    for (int row = GetCount() - 1; row >= 0; --row) {
        if (!GetRowTask(row)) {
            if (const unsigned long* id = GetItem(row)) {
                RemoveProgressBar(static_cast<std::uint32_t>(*id), true);
                m_rowCache.erase(static_cast<std::uint32_t>(*id));
            }
            DeleteItem(row);
        }
    }
}

QString CTaskListView::StatusLine(const CTask* task) const {
    if (IsCancelling(task->fTaskID))
        return CancellingText();
    return QString::fromStdString(task->fStatusText);
}

bool CTaskListView::UpdateRowCache(CTask* task, int& bits) {
    const std::string status = StatusLine(task).toStdString();
    const int percent = TaskPercent(task);
    auto found = m_rowCache.find(task->fTaskID);
    if (found == m_rowCache.end()) {
        CRowRecord record;
        record.state = task->fState;
        record.percent = percent;
        record.status = status;
        record.name = task->fName;
        m_rowCache.emplace(task->fTaskID, record);
        bits = 0;
        return true;
    }
    CRowRecord& record = found->second;
    bits = 0;
    if (record.status != status) {
        record.status = status;
        bits |= kRowBitStatus;
    }
    if (record.state != task->fState) {
        record.state = task->fState;
        bits |= kRowBitState;
    }
    if (record.name != task->fName) {
        record.name = task->fName;
        bits |= kRowBitName;
    }
    if (record.percent != percent) {
        record.percent = percent;
        bits |= kRowBitPercent;
    }
    record.bits = bits;
    return bits != 0;
}

void CTaskListView::RefreshRows(bool force) {
    if (!m_pManager)
        return;
    RemoveStaleRows();
    const QModelIndex topIndex = indexAt(QPoint(1, 1));
    const int top = topIndex.isValid() ? topIndex.row() : 0;
    const int lastVisible = GetLastVisibleRow();
    for (int position = 0; position < m_pManager->GetTaskCount(); ++position) {
        CTask* task = m_pManager->GetTaskAt(position);
        if (!IsListedTask(task))
            continue;
        int row = FindRow(task->fTaskID);
        if (row < 0) {
            row = AddItem(new unsigned long(task->fTaskID));
        } else if (task->fState == kTaskDone || task->fState == kTaskAborted) {
            ForgetCancelling(task->fTaskID);
        }
        if (!force && lastVisible >= 0 && (row < top || row > lastVisible))
            continue;
        UpdateProgressBar(row, false);
        // A row counts while its bottom edge is not above the client area: one scrolled half
        // out at the top is still brought up to date.
        const QRect rowRect = GetRowRect(row);
        if (rowRect.isEmpty() || rowRect.top() + rowRect.height() < 0)
            continue;
        int bits = 0;
        if (!UpdateRowCache(task, bits))
            continue;
        QRect area = rowRect;
        const QRect bar = GetProgressBarRect(row);
        if ((bits & kRowBitPercent) || gTaskListScrolling)
            area.setLeft(bar.left() - kPercentTextReach);
        else
            area.setRight(bar.left() - 2 - 1);
        if (bits & (kRowBitStatus | kRowBitName))
            area.setLeft(rowRect.left() + 72);
        if (bits & kRowBitState)
            area.setLeft(rowRect.left());
        if (!area.isEmpty())
            viewport()->update(area);
    }
}

CTaskListViewProgressCtrl* CTaskListView::GetProgressBar(std::uint32_t taskId, const QRect& rect,
                                                         bool& created) {
    created = false;
    CTaskListViewProgressCtrl* bar = GetBar(taskId);
    CTask* task = m_pManager ? m_pManager->FindTask(taskId) : nullptr;
    if (!bar) {
        if (!task || task->fState != kTaskActive)
            return nullptr;
        bar = new CTaskListViewProgressCtrl(viewport());
        bar->setObjectName(QString::number(gNextProgressBarId++));
        // A screen reader reads whose progress it is.
        bar->setAccessibleName(QString::fromStdString(task->fName));
        bar->hide();
        bar->setGeometry(rect);
        m_bars[taskId] = bar;
        created = true;
        return bar;
    }
    const bool active = task && task->fState == kTaskActive;
    if (bar->isHidden() || bar->geometry() != rect) {
        if (bar->geometry() != rect) {
            const QRect old = bar->geometry();
            bar->setGeometry(rect);
            if (active)
                viewport()->update(old.adjusted(-50, 0, 0, 0));
        }
        if (active && bar->isHidden())
            bar->show();
    }
    return bar;
}

bool CTaskListView::UpdateProgressBar(int row, bool force) {
    if (m_paintGuard)
        return false;
    ++m_paintGuard;
    CTask* task = GetRowTask(row);
    bool done = false;
    if (task) {
        done = true;
        if (task->fState == kTaskDone || task->fState == kTaskAborted) {
            --m_paintGuard;
            return RemoveProgressBar(task->fTaskID, false);
        }
        bool created = false;
        CTaskListViewProgressCtrl* bar = GetProgressBar(task->fTaskID, GetProgressBarRect(row), created);
        if (bar && (force || created)) {
            if (task->fState == kTaskActive) {
                if (created || bar->isHidden())
                    bar->show();
                if (force || bar->value() != TaskPercent(task))
                    bar->setValue(std::min(TaskPercent(task), 100));
            } else if (bar->isVisible()) {
                bar->hide();
            }
        }
    }
    --m_paintGuard;
    return done;
}

bool CTaskListView::RemoveProgressBar(std::uint32_t taskId, bool immediate) {
    const auto found = m_bars.find(taskId);
    if (found == m_bars.end())
        return true;
    CTaskListViewProgressCtrl* bar = found->second;
    // Out of the list first: the bar's last value can repaint the list at once, whose drawing
    // removes finished bars again.
    m_bars.erase(found);
    QRect area;
    if (!immediate && bar->isVisible()) {
        if (bar->value() != 100)
            bar->setValue(100);
        area = bar->geometry();
    }
    bar->hide();
    bar->deleteLater();
    if (!immediate && !area.isEmpty()) {
        const int textWidth = fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 5;
        viewport()->update(area.adjusted(-textWidth, 0, 0, 0));
    }
    return true;
}

void CTaskListView::RemoveAllRows() {
    for (auto& [id, bar] : m_bars)
        delete bar;
    m_bars.clear();
    m_rowCache.clear();
    RemoveAllItems();
}

const std::vector<int>& CTaskListView::CollectMovableSelection() {
    m_movable.clear();
    for (int row : GetSelectedRows()) {
        const CTask* task = GetRowTask(row);
        if (task && task->fState != kTaskActive)
            m_movable.push_back(row);
    }
    return m_movable;
}

void CTaskListView::SelectAll() {
    for (int row = 0; row < GetCount(); ++row)
        item(row)->setSelected(true);
}

void CTaskListView::RemoveSelectedTasks() {
    if (!m_pManager)
        return;
    bool deleted = false;
    const std::vector<int> rows = GetSelectedRows();
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        const unsigned long* id = GetItem(*row);
        if (!id)
            continue;
        const auto taskId = static_cast<std::uint32_t>(*id);
        m_rowCache.erase(taskId);
        if (m_pManager->RemoveTask(taskId) == 0) {
            RemoveProgressBar(taskId, true);
            DeleteItem(*row);
            deleted = true;
        }
    }
    if (deleted)
        PostToParent(kTaskRowsRemovedMessage);
}

void CTaskListView::ActivateSelectedTasks() {
    for (int row : GetSelectedRows()) {
        if (CTask* task = GetRowTask(row))
            task->OpenResult();
    }
}

QByteArray CTaskListView::GetDragData(int) {
    if (GetCount() < 2 || m_movable.empty())
        return {};
    QByteArray data;
    auto append = [&data](std::int32_t value) {
        char bytes[4];
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
        data.append(bytes, 4);
    };
    for (int row : m_movable)
        append(row);
    append(-1);
    return data;
}

bool CTaskListView::DropData(int row, const QByteArray& data) {
    if (data.isEmpty() || GetCount() == 0 || !m_pManager)
        return false;
    const unsigned long* targetId = GetItem(row);
    if (!targetId)
        return false;
    const auto target = static_cast<std::uint32_t>(*targetId);
    if (!m_pManager->FindTask(target))
        return false;
    std::vector<std::uint32_t> moving;
    for (int offset = 0; offset + 4 <= data.size(); offset += 4) {
        std::uint32_t raw = 0;
        for (int i = 0; i < 4; ++i)
            raw |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[offset + i])) << (8 * i);
        const auto dragged = static_cast<std::int32_t>(raw);
        if (dragged < 0)
            break;
        if (GetRowTask(dragged))
            moving.push_back(static_cast<std::uint32_t>(*GetItem(dragged)));
    }
    std::sort(moving.begin(), moving.end());
    setUpdatesEnabled(false);
    bool moved = false;
    for (std::uint32_t id : moving) {
        const int from = m_pManager->IndexOfTask(id);
        const int to = m_pManager->IndexOfTask(target);
        if (from >= 0 && to >= 0 && m_pManager->MoveTask(from, to) >= 0)
            moved = true;
    }
    if (moved) {
        RemoveAllRows();
        RefreshRows(true);
    }
    setUpdatesEnabled(true);
    return true;
}

Qt::DropAction CTaskListView::GetDropEffect(const QMimeData*, Qt::KeyboardModifiers) {
    return Qt::MoveAction;
}

Qt::DropActions CTaskListView::GetDragEffects(int) {
    return Qt::MoveAction;
}

void CTaskListView::RemoveDraggedRow(int) {}

int CTaskListView::MeasureItem(int) const {
    return kTaskRowHeight;
}

QString CTaskListView::GetLineText(int index) const {
    const CTask* task = m_pManager ? GetRowTask(index) : nullptr;
    if (!task)
        return QString();
    QStringList shown;
    for (const QString& text : {QString::fromStdString(task->fName), StatusLine(task)})
        if (!text.isEmpty())
            shown << text;
    if (task->fState == kTaskActive)
        shown << QString::asprintf("%i%%", TaskPercent(task));
    return shown.join(QStringLiteral(", "));
}

void CTaskListView::DrawThumbnail(const CTask* task, QPainter& painter, const QRect& box) {
    const int width = task->fThumbWidth;
    const int height = task->fThumbHeight;
    if (width <= 0 || height <= 0 || task->fThumbnail.size() < static_cast<std::size_t>(width) * height * 3)
        return;
    QImage picture(width, height, QImage::Format_RGB32);
    const std::uint8_t* source = task->fThumbnail.data();
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x, source += 3)
            line[x] = qRgb(source[0], source[1], source[2]);
    }
    QRect target = box;
    if (width > height) {
        const int shrink = (box.height() - box.height() * height / width) / 2;
        target.adjust(0, shrink, 0, -shrink);
    } else {
        const int shrink = (box.width() - box.width() * width / height) / 2;
        target.adjust(shrink, 0, -shrink, 0);
    }
    painter.drawImage(target, picture);
}

void CTaskListView::DrawItem(QPainter& target, const QRect& rect, int index, bool selected) {
    if (index < 0 || !m_pManager)
        return;
    CTask* task = GetRowTask(index);
    if (!task)
        return;
    // A bar shown or moved while a refresh holds the guard paints at once, and with it the
    // rows waiting for their repaint: those are drawn all the same (a row skipped here would
    // stay blank on screen), only the bar's own upkeep below waits for the refresh.
    const bool nested = m_paintGuard != 0;
    ++m_paintGuard;
    {
        CMemDC memory(&target, rect, false);
        QPainter& painter = *memory.GetPainter();
        painter.setFont(parentWidget() ? parentWidget()->font() : font());
        const QRect item = rect.translated(1, 0);
        CTaskListViewProgressCtrl* bar = GetBar(task->fTaskID);
        if (task->fState == kTaskActive && bar && bar->isVisible())
            painter.setClipRegion(QRegion(rect) - QRegion(bar->geometry()));
        // Windows edges of the inner rectangle.
        const int left = item.left();
        const int top = item.top() + 2;
        const int bottom = item.top() + item.height() - 2;
        const int right = item.left() + item.width();
        const QColor rowColor = (index % 2 == 0) ? QColor(kEvenTaskRowColor) : QColor(Qt::white);
        painter.fillRect(rect, rowColor);
        COwnerDrawItem ownerItem{CRect(rect), selected, false};
        QColor oldBackground;
        QColor oldText;
        QColor fill = rowColor;
        painter.setPen(QApplication::palette().color(QPalette::Text));
        PrepareOwnerDrawColors(&painter, ownerItem, oldBackground, oldText, fill);
        const int state = std::clamp(task->fState, 0, 3);
        const QPixmap icon = LoadResourceIcon(kTaskStateIcons[state]);
        if (!icon.isNull())
            painter.drawPixmap(QRect(left, top + 1, 32, 32), icon);
        const bool hasThumbnail = task->fThumbWidth > 0 && task->fThumbHeight > 0;
        if (hasThumbnail)
            DrawThumbnail(task, painter, FromEdges(left + 36, top + 1, left + 68, bottom - 1));
        const int textLeft = left + (hasThumbnail ? 72 : 40);
        const int textRight = right - 40;
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
        const QRect first = FromEdges(textLeft, top + 1, textRight, bottom - 16);
        const QRect second = FromEdges(textLeft, top + 17, textRight, bottom);
        const QString name = QString::fromStdString(task->fName);
        const QString status = StatusLine(task);
        if (!name.isEmpty())
            painter.drawText(first, flags,
                             painter.fontMetrics().elidedText(name, Qt::ElideMiddle, first.width()));
        if (!status.isEmpty())
            painter.drawText(second, flags,
                             painter.fontMetrics().elidedText(status, Qt::ElideMiddle, second.width()));
        const int percent = TaskPercent(task);
        if (task->fState == kTaskActive && bar) {
            const QString text = QString::asprintf("%i%%", percent);
            const int width = painter.fontMetrics().horizontalAdvance(text);
            painter.setClipping(false);
            painter.drawText(bar->geometry().translated(-(width + 5), 0), flags, text);
        }
        if (selected)
            DrawSelectionFrame(&painter, ownerItem);
    }
    // The bar follows the percent and goes above 99 % or when the task is no longer active.
    if (CTaskListViewProgressCtrl* bar = nested ? nullptr : GetBar(task->fTaskID)) {
        const int percent = TaskPercent(task);
        if (task->fState == kTaskActive) {
            if (bar->value() != percent)
                SetValueUnpainted(bar, std::min(percent, 100));
            if (percent > 99) {
                viewport()->update(bar->geometry());
                RemoveProgressBar(task->fTaskID, true);
            }
        } else if (bar->isVisible()) {
            viewport()->update(bar->geometry());
            RemoveProgressBar(task->fTaskID, true);
        }
    }
    --m_paintGuard;
}

void CTaskListView::GetVisibleRange(int& top, int& last) const {
    last = GetLastVisibleRow();
    const QModelIndex topIndex = indexAt(QPoint(1, 1));
    top = topIndex.isValid() ? topIndex.row() : 0;
    if (gTaskListScrolling) {
        if (top > 0)
            --top;
        if (last > 0)
            --last;
    }
}

int CTaskListView::NearestRow(const QPoint& point) const {
    if (GetCount() == 0)
        return -1;
    const int under = RowFromPoint(point);
    if (under >= 0)
        return under;
    const QModelIndex topIndex = indexAt(QPoint(1, 1));
    const int top = topIndex.isValid() ? topIndex.row() : 0;
    const int row = top + (point.y() < 0 ? -1 : point.y() / RowHeight());
    return std::clamp(row, 0, GetCount() - 1);
}

void CTaskListView::RefreshVisibleProgressBars() {
    int top = 0;
    int last = -1;
    GetVisibleRange(top, last);
    for (int row = top; row <= last; ++row) {
        const unsigned long* id = GetItem(row);
        if (id && !IsCancelling(static_cast<std::uint32_t>(*id)))
            UpdateProgressBar(row, true);
    }
}

void CTaskListView::ShowActiveProgressBar(bool show) {
    if (show) {
        for (const auto& [id, bar] : m_bars) {
            if (bar == m_hiddenForScroll)
                bar->show();
        }
        m_hiddenForScroll = nullptr;
        return;
    }
    m_hiddenForScroll = nullptr;
    if (GetCount() == 0 || m_bars.empty())
        return;
    int top = 0;
    int last = -1;
    GetVisibleRange(top, last);
    for (int row = top; row <= last; ++row) {
        const CTask* task = GetRowTask(row);
        CTaskListViewProgressCtrl* bar = task && task->fState == kTaskActive ? GetBar(task->fTaskID) : nullptr;
        if (bar && bar->isVisible()) {
            bar->hide();
            viewport()->update(bar->geometry().adjusted(-kPercentTextReach, 0, 0, 0));
            m_hiddenForScroll = bar;
            return;
        }
    }
}

void CTaskListView::MoveActiveProgressBar() {
    for (int row = 0; row < GetCount(); ++row) {
        const CTask* task = GetRowTask(row);
        CTaskListViewProgressCtrl* bar = task && task->fState == kTaskActive ? GetBar(task->fTaskID) : nullptr;
        const QRect place = GetProgressBarRect(row);
        // The viewport's scroll carries its children along, so a bar may already sit at its
        // place while still hidden from before the scroll.
        if (!bar || (bar->geometry() == place && bar->isVisible()))
            continue;
        const QRect old = bar->geometry();
        bar->setGeometry(place);
        bar->show();
        viewport()->update(old.adjusted(-kPercentTextReach, 0, 0, 0));
        return;
    }
}

void CTaskListView::scrollContentsBy(int dx, int dy) {
    gTaskListScrolling = true;
    ShowActiveProgressBar(false);
    COLEDragAndDropListBox::scrollContentsBy(dx, dy);
    const int position = verticalScrollBar()->value();
    if (position == m_lastScrollPosition) {
        ShowActiveProgressBar(true);
    } else {
        m_lastScrollPosition = position;
        m_hiddenForScroll = nullptr;
        MoveActiveProgressBar();
    }
    gTaskListScrolling = false;
}

void CTaskListView::mousePressEvent(QMouseEvent* event) {
    ResetDragState();
    const QPoint point = event->position().toPoint();
    const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    int clicked = RowFromPoint(point);
    if (shift) {
        const int nearest = NearestRow(point);
        if (nearest >= 0)
            item(nearest)->setSelected(true);
        if (clicked >= 0)
            m_dragSource = clicked;
    } else {
        COLEDragAndDropListBox::mousePressEvent(event);
    }
    if (m_dragSource >= 0) {
        CollectMovableSelection();
        if (shift && std::find(m_movable.begin(), m_movable.end(), clicked) == m_movable.end()) {
            const CTask* task = GetRowTask(clicked);
            if (task && task->fState != kTaskActive) {
                m_movable.push_back(clicked);
                std::sort(m_movable.begin(), m_movable.end());
            }
        }
    }
    if (GetFirstSelected() >= 0)
        PostToParent(kTaskSelectionChangedMessage);
    RefreshVisibleProgressBars();
}

void CTaskListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        RemoveSelectedTasks();
        return;
    }
    if (event->key() == Qt::Key_A && (event->modifiers() & Qt::ControlModifier)) {
        if (GetFirstSelected() >= 0) {
            SelectAll();
            PostToParent(kTaskSelectionChangedMessage);
        }
        return;
    }
    const std::vector<int> before = GetSelectedRows();
    COLEDragAndDropListBox::keyPressEvent(event);
    // A selection the keys changed enables the window's buttons as a click's does.
    if (GetFirstSelected() >= 0 && GetSelectedRows() != before)
        PostToParent(kTaskSelectionChangedMessage);
}
