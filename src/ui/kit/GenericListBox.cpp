#include "ui/kit/GenericListBox.h"

#include <algorithm>

#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVariant>

namespace {

constexpr int kListLineDataRole = Qt::UserRole;

// Hands the drawing and the height of every line to the list.
class CListBoxLineDelegate : public QStyledItemDelegate {
public:
    explicit CListBoxLineDelegate(CListBoxLines* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        m_list->DrawItem(*painter, option.rect, index.row(), (option.state & QStyle::State_Selected) != 0);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QSize size = QStyledItemDelegate::sizeHint(option, index);
        const int height = m_list->MeasureItem(index.row());
        return height > 0 ? QSize(size.width(), height) : size;
    }

private:
    CListBoxLines* m_list;
};

// A line whose accessible text is asked of its list when a screen reader reads it, so that
// it follows what the line draws.
class CListBoxLine : public QListWidgetItem {
public:
    using QListWidgetItem::QListWidgetItem;
    QVariant data(int role) const override {
        if (role == Qt::AccessibleTextRole)
            if (auto* list = dynamic_cast<const CListBoxLines*>(listWidget()))
                return list->GetLineText(list->row(this));
        return QListWidgetItem::data(role);
    }
    QListWidgetItem* clone() const override { return new CListBoxLine(*this); }
};

} // namespace

CListBoxLines::CListBoxLines(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setItemDelegate(new CListBoxLineDelegate(this));
    // A list box scrolls by whole lines, so that the scroll position is the top index.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
}

CListBoxLines::~CListBoxLines() = default;

int CListBoxLines::AddLine() {
    addItem(NewLine());
    return count() - 1;
}

QListWidgetItem* CListBoxLines::NewLine(const QString& text) {
    return new CListBoxLine(text);
}

QString CListBoxLines::GetLineText(int) const {
    return QString();
}

void* CListBoxLines::GetLineData(int index) const {
    const QListWidgetItem* line = index >= 0 && index < count() ? item(index) : nullptr;
    return line ? reinterpret_cast<void*>(line->data(kListLineDataRole).value<quintptr>()) : nullptr;
}

int CListBoxLines::SetLineData(int index, void* data) {
    QListWidgetItem* line = index >= 0 && index < count() ? item(index) : nullptr;
    if (!line)
        return LB_ERR;
    line->setData(kListLineDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(data)));
    return 0;
}

int CListBoxLines::DeleteLine(int index) {
    if (index < 0 || index >= count())
        return LB_ERR;
    delete takeItem(index);
    return count();
}

bool CListBoxLines::IsSelected(int index) const {
    const QListWidgetItem* line = index >= 0 && index < count() ? item(index) : nullptr;
    return line && line->isSelected();
}

int CListBoxLines::GetFirstSelected() const {
    for (int index = 0; index < count(); ++index) {
        if (item(index)->isSelected())
            return index;
    }
    return -1;
}

int CListBoxLines::DetachAllItems() {
    for (int index = count() - 1; index >= 0; --index) {
        if (SetLineData(index, nullptr) == LB_ERR)
            return LB_ERR;
    }
    return 0;
}

int CListBoxLines::ClearLines() {
    int result = 0;
    for (int index = count() - 1; index >= 0; --index) {
        SetLineData(index, nullptr);
        if ((result = DeleteLine(index)) == LB_ERR)
            break;
    }
    return result;
}

int CListBoxLines::ClearSelectedLines() {
    int result = 0;
    for (int index = count() - 1; index >= 0; --index) {
        if (IsSelected(index) && (result = DeleteLine(index)) == LB_ERR)
            break;
    }
    return result;
}

void CListBoxLines::GetSelection(std::vector<int>& out) const {
    for (int index = 0; index < count(); ++index)
        if (item(index)->isSelected())
            out.push_back(index);
}

void CListBoxLines::ClearSelection() {
    if (!selectedItems().isEmpty())
        clearSelection();
}

void CListBoxLines::SelectIndices(const std::vector<int>& indices) {
    for (const int index : indices)
        if (index >= 0 && index < count())
            item(index)->setSelected(true);
}

int CListBoxLines::GetTopIndex() {
    if (count() == 0)
        return 0;
    executeDelayedItemsLayout();
    return verticalScrollBar()->value();
}

void CListBoxLines::SetTopIndex(int index) {
    if (index < 0 || index >= count())
        return;
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(index);
}

int CListBoxLines::GetVisibleLineCount() {
    const int height = count() > 0 ? sizeHintForRow(0) : MeasureItem(0);
    return height > 0 ? std::max(1, viewport()->height() / height) : 1;
}

void CListBoxLines::DrawItem(QPainter&, const QRect&, int, bool) {}

int CListBoxLines::MeasureItem(int) const {
    return 0;
}
