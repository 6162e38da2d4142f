#include "ui/frame/SeparatorComboBox.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>

#include "ui/kit/WindowGeometry.h"

namespace {

constexpr int kSeparatorFieldHeight = 14;
constexpr int kSeparatorTextInset = 2;
const QColor kSeparatorGrey(150, 150, 150);

// Hands the list's drawing and measuring to the box.
class CSeparatorItemDelegate : public QStyledItemDelegate {
public:
    explicit CSeparatorItemDelegate(CSeparatorComboBox* box) : QStyledItemDelegate(box), m_box(box) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        painter->fillRect(option.rect, option.palette.color(QPalette::Base));
        CComboDrawItem item;
        item.painter = painter;
        item.rect = option.rect;
        item.itemId = index.row();
        item.state = (option.state & QStyle::State_Selected) ? ODS_SELECTED : 0;
        m_box->DrawItem(item);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QSize size = m_box->MeasureItem(index.row());
        return size.isValid() ? size : QStyledItemDelegate::sizeHint(option, index);
    }

private:
    CSeparatorComboBox* m_box;
};

} // namespace

CSeparatorComboBox::CSeparatorComboBox(const QString& separator, QWidget* parent)
    : CExComboBox(parent), m_sSeparator(separator) {
    setItemDelegate(new CSeparatorItemDelegate(this));
    MeasureSelectionField();
    connect(model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { UpdateAccessibleTexts(first, last); });
    connect(model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) { UpdateAccessibleTexts(from.row(), to.row()); });
}

void CSeparatorComboBox::UpdateAccessibleTexts(int first, int last) {
    if (m_bUpdatingAccessibleTexts)
        return;
    m_bUpdatingAccessibleTexts = true;
    // Unannounced: the box would take a changed item for a changed choice and tell its owner.
    const QSignalBlocker quiet(model());
    for (int row = std::max(first, 0); row <= last && row < count(); ++row) {
        QString shown = CSeparatorComboBox::GetDisplayText(row);
        // A separator line is read as a line, not as its marker.
        if (shown.isEmpty() && !itemText(row).isEmpty())
            shown = QStringLiteral("\u2014");
        if (itemData(row, Qt::AccessibleTextRole).toString() != shown)
            setItemData(row, shown, Qt::AccessibleTextRole);
    }
    m_bUpdatingAccessibleTexts = false;
}

void CSeparatorComboBox::MeasureSelectionField() {
    m_nSelectionFieldHeight =
        std::min(kSeparatorFieldHeight, GetTextExtentInWindow(this, QStringLiteral("Hello World")).height());
}

void CSeparatorComboBox::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        MeasureSelectionField();
        updateGeometry();
    }
    CExComboBox::changeEvent(event);
}

CSeparatorComboBox::~CSeparatorComboBox() = default;

int CSeparatorComboBox::SendSetCurSel(int position) {
    if (position < 0 || position >= count()) {
        setCurrentIndex(-1);
        return -1;
    }
    setCurrentIndex(position);
    return position;
}

int CSeparatorComboBox::SetCurSel(int position) {
    const int result = SendSetCurSel(position);
    if (result != -1)
        m_nLastValidSel = result;
    return result;
}

bool CSeparatorComboBox::IsSeparatorText(const QString& text, int, bool&) const {
    return text.compare(m_sSeparator, Qt::CaseInsensitive) == 0;
}

bool CSeparatorComboBox::IsSeparatorAt(int position) const {
    if (position < 0 || position >= count())
        return false;
    bool keepAsText = false;
    return IsSeparatorText(itemText(position), position, keepAsText);
}

bool CSeparatorComboBox::IsDisabledText(const QString& text, int) const {
    return text.startsWith(kDisabledItemMarker);
}

bool CSeparatorComboBox::IsSelectableItem(int position) const {
    if (position < 0 || position >= count())
        return false;
    const QString text = itemText(position);
    bool keepAsText = false;
    return !text.isEmpty() && !IsSeparatorText(text, position, keepAsText) && !IsDisabledText(text, position);
}

bool CSeparatorComboBox::IsSelectableIndex(int position) {
    if (position < 0 || position >= count())
        return false;
    if (IsSelectableItem(position))
        return true;
    SendSetCurSel(m_nLastValidSel);
    return false;
}

bool CSeparatorComboBox::ValidateSelection() {
    const int picked = currentIndex();
    bool selectable = IsSelectableIndex(picked);
    if (!selectable && m_nLastValidSel < count()) {
        if (IsSelectableIndex(m_nLastValidSel)) {
            SendSetCurSel(m_nLastValidSel);
            selectable = true;
        }
    }
    if (!selectable) {
        // Move on in the direction of the user's step.
        if (static_cast<unsigned>(picked) < static_cast<unsigned>(m_nLastValidSel))
            SelectPreviousSelectable();
        else
            SelectNextSelectable();
    }
    const int now = currentIndex();
    if (IsSelectableItem(now)) {
        m_nLastValidSel = now;
        return true;
    }
    if (m_nLastValidSel != -1 && static_cast<unsigned>(m_nLastValidSel) < static_cast<unsigned>(count()))
        SendSetCurSel(m_nLastValidSel);
    return false;
}

bool CSeparatorComboBox::SelectFound(int position) {
    SendSetCurSel(position);
    m_nLastValidSel = position;
    return true;
}

bool CSeparatorComboBox::SelectFirstSelectable() {
    if (count() == 0)
        return SelectFound(0);
    for (int i = 0; i < count(); ++i) {
        if (IsSelectableItem(i))
            return SelectFound(i);
    }
    return false;
}

bool CSeparatorComboBox::SelectLastSelectable() {
    if (count() == 0)
        return SelectFound(0);
    for (int i = count() - 1; i >= 0; --i) {
        if (IsSelectableItem(i))
            return SelectFound(i);
    }
    return false;
}

bool CSeparatorComboBox::SelectNextSelectable() {
    if (count() == 0)
        return SelectFound(0);
    const int current = currentIndex();
    if (current < 0)
        return false;
    for (int i = current + 1; i < count(); ++i) {
        if (IsSelectableItem(i))
            return SelectFound(i);
    }
    return false;
}

bool CSeparatorComboBox::SelectPreviousSelectable() {
    if (count() == 0)
        return SelectFound(0);
    const int current = currentIndex();
    if (current < 0)
        return false;
    // From item 0, item 0 itself is the candidate.
    for (int i = std::max(current - 1, 0); i >= 0; --i) {
        if (IsSelectableItem(i))
            return SelectFound(i);
    }
    return false;
}

bool CSeparatorComboBox::SelectFirstItem() {
    return SelectFirstSelectable();
}

bool CSeparatorComboBox::SelectLastItem() {
    return SelectLastSelectable();
}

int CSeparatorComboBox::GetIdFromIndex(int position) const {
    return position;
}

int CSeparatorComboBox::GetIndexFromId(int id) const {
    return id;
}

int CSeparatorComboBox::GetIndexOf(int value, unsigned) const {
    return value;
}

int CSeparatorComboBox::GetIdOf(int position, unsigned) const {
    return position;
}

void CSeparatorComboBox::ReplaceItemText(int position, const QString& text) {
    // In place: the item keeps its data (ids, notes) and the selection stays.
    setItemText(position, text);
}

bool CSeparatorComboBox::SetItemEnabled(int position, bool enable) {
    return enable ? EnableItem(position) : DisableItem(position);
}

bool CSeparatorComboBox::EnableItem(int position) {
    if (position < 0 || position >= count() || IsSeparatorAt(position))
        return false;
    if (IsSelectableItem(position))
        return true;
    QString text = itemText(position);
    if (text.isEmpty())
        return false;
    text.remove(kDisabledItemMarker);
    ReplaceItemText(position, text);
    return true;
}

bool CSeparatorComboBox::DisableItem(int position) {
    if (position < 0 || position >= count() || IsSeparatorAt(position))
        return false;
    if (!IsSelectableItem(position))
        return true;
    ReplaceItemText(position, kDisabledItemMarker + itemText(position));
    return true;
}

int CSeparatorComboBox::DeleteItem(int position) {
    if (position < 0 || position >= count())
        return -1;
    removeItem(position);
    return count();
}

QRect CSeparatorComboBox::GetTextRect(const CComboDrawItem& item) const {
    return item.rect.adjusted(kSeparatorTextInset, 0, -kSeparatorTextInset, 0);
}

QRect CSeparatorComboBox::GetDisabledTextRect(const CComboDrawItem& item) const {
    QRect rect = GetTextRect(item);
    const int width = item.painter ? item.painter->fontMetrics().horizontalAdvance(m_sSeparator) : 0;
    rect.setLeft(std::max(rect.left() - width, 0));
    return rect;
}

QRect CSeparatorComboBox::GetSeparatorRect(const CComboDrawItem& item) const {
    return GetDisabledTextRect(item);
}

void CSeparatorComboBox::DrawItem(CComboDrawItem& item) {
    if (item.itemId < 0 || !item.painter)
        return;
    if (item.itemId == currentIndex())
        NoteSelectionDrawn((item.state & ODS_SELECTED) != 0);
    const QString text = itemText(item.itemId);
    bool keepAsText = false;
    const bool separator = IsSeparatorText(text, item.itemId, keepAsText);
    const bool disabled = IsDisabledText(text, item.itemId);
    if (separator)
        DrawSeparator(item);
    else if (disabled)
        DrawDisabledItem(item);
    const bool selected = (item.state & ODS_SELECTED) != 0;
    if (selected)
        BeginSelectedColors(item);
    if (!separator && !disabled)
        DrawNormalItem(item);
    if (selected)
        EndSelectedColors(item);
}

void CSeparatorComboBox::BeginSelectedColors(CComboDrawItem& item) {
    QPainter* painter = item.painter;
    m_crSavedBk = painter->background().color();
    m_crSavedText = painter->pen().color();
    const QPalette palette = QApplication::palette();
    painter->setBackground(palette.color(QPalette::Highlight));
    painter->setBackgroundMode(Qt::OpaqueMode);
    painter->setPen(palette.color(QPalette::HighlightedText));
}

void CSeparatorComboBox::EndSelectedColors(CComboDrawItem& item) {
    item.painter->setBackground(m_crSavedBk);
    item.painter->setBackgroundMode(Qt::TransparentMode);
    item.painter->setPen(m_crSavedText);
}

void CSeparatorComboBox::DrawNormalItem(CComboDrawItem& item) {
    DrawItemText(item);
}

void CSeparatorComboBox::DrawItemText(CComboDrawItem& item) {
    const QString text = itemText(item.itemId);
    if (text.isEmpty())
        return;
    if (item.painter->backgroundMode() == Qt::OpaqueMode)
        item.painter->fillRect(item.rect, item.painter->background());
    item.painter->drawText(GetTextRect(item), Qt::AlignLeft | Qt::AlignTop, text);
}

void CSeparatorComboBox::DrawDisabledItem(CComboDrawItem& item) {
    const QRect rect = GetDisabledTextRect(item);
    QString text = itemText(item.itemId);
    if (text.startsWith(kDisabledItemMarker))
        text.remove(kDisabledItemMarker);
    item.painter->fillRect(rect, Qt::white);
    const QPen old = item.painter->pen();
    item.painter->setPen(kSeparatorGrey);
    // A disabled item never shows the selection colours.
    item.state = ODS_GRAYED | ODS_DISABLED;
    item.painter->drawText(rect, Qt::AlignLeft | Qt::AlignTop, text);
    item.painter->setPen(old);
}

void CSeparatorComboBox::DrawSeparator(CComboDrawItem& item) {
    QRect rect = GetSeparatorRect(item);
    item.painter->fillRect(rect, Qt::white);
    const QPen old = item.painter->pen();
    rect.adjust(-2, 0, 1, 0);
    const int middle = rect.top() + rect.height() / 2;
    // An etched line through the middle of the item.
    item.painter->setPen(kSeparatorGrey);
    item.painter->drawLine(rect.left(), middle, rect.right(), middle);
    item.painter->setPen(Qt::white);
    item.painter->drawLine(rect.left(), middle + 1, rect.right(), middle + 1);
    item.painter->setPen(old);
}

QSize CSeparatorComboBox::MeasureItem(int position) const {
    if (position < 0)
        return {};
    if (!m_bMeasureByText)
        return QSize(14, 14);
    return GetTextExtentInWindow(this, itemText(position));
}

int CSeparatorComboBox::GetItemHeight(int position) const {
    if (position < 0)
        return m_nSelectionFieldHeight;
    const QSize size = MeasureItem(position);
    return size.isValid() ? size.height() : view()->sizeHintForRow(position);
}

int CSeparatorComboBox::GetClosedBoxHeight() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(0, m_nSelectionFieldHeight), this).height();
}

QSize CSeparatorComboBox::sizeHint() const {
    return QSize(CExComboBox::sizeHint().width(), GetClosedBoxHeight());
}

QSize CSeparatorComboBox::minimumSizeHint() const {
    return QSize(CExComboBox::minimumSizeHint().width(), GetClosedBoxHeight());
}

QString CSeparatorComboBox::GetDisplayText(int position) const {
    QString text = itemText(position);
    if (IsDisabledText(text, position))
        text.remove(kDisabledItemMarker);
    bool keepAsText = false;
    if (IsSeparatorText(text, position, keepAsText) && !keepAsText)
        return {};
    return text;
}

void CSeparatorComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    CComboDrawItem item;
    item.painter = &painter;
    item.rect = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    item.itemId = currentIndex();
    item.state = ODS_COMBOBOXEDIT | (hasFocus() && !view()->isVisible() ? ODS_SELECTED : 0);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    DrawItem(item);
}

void CSeparatorComboBox::keyReleaseEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        QWidget* focus = QApplication::focusWidget();
        if (focus && (focus == this || isAncestorOf(focus))) {
            if (key == Qt::Key_Up ? HooksUpArrow() : HooksDownArrow()) {
                OnHookedArrowKey();
                return;
            }
        }
    }
    CExComboBox::keyReleaseEvent(event);
}
