#include "ui/frame/MirrorMenu.h"

#include <algorithm>

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QPolygon>

#include "ui/frame/ExComboBox.h"
#include "ui/frame/SeparatorComboBox.h"

CMirrorEntry* CMirrorMenu::Find(int item, unsigned flags) {
    return const_cast<CMirrorEntry*>(static_cast<const CMirrorMenu*>(this)->Find(item, flags));
}

const CMirrorEntry* CMirrorMenu::Find(int item, unsigned flags) const {
    if (flags == kComboByPosition)
        return item >= 0 && item < GetCount() ? &m_entries[static_cast<std::size_t>(item)] : nullptr;
    if (flags != 0)
        return nullptr;
    const int position = FindPositionOfId(item);
    return position >= 0 ? &m_entries[static_cast<std::size_t>(position)] : nullptr;
}

int CMirrorMenu::FindPositionOfId(int id) const {
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].id == id)
            return static_cast<int>(i);
    }
    return -1;
}

bool CMirrorMenu::DeleteAt(int position) {
    if (position < 0 || position >= GetCount())
        return false;
    m_entries.erase(m_entries.begin() + position);
    if (m_nDefaultItem == position)
        m_nDefaultItem = -1;
    else if (m_nDefaultItem > position)
        --m_nDefaultItem;
    return true;
}

bool CMirrorMenu::Rename(int id, const QString& text) {
    const int position = FindPositionOfId(id);
    if (position < 0)
        return false;
    m_entries[static_cast<std::size_t>(position)].text = text;
    return true;
}

void CMirrorMenu::DrawEntry(const CComboDrawItem& item, const CMirrorEntry& entry) const {
    QPainter* painter = item.painter;
    const std::array<COLORREF, 4>& colors = GetMenuColorTable();
    const bool selected = (item.state & ODS_SELECTED) != 0;
    const bool grayed = (item.state & ODS_GRAYED) != 0;
    painter->save();
    painter->fillRect(
        item.rect,
        ColorFromColorRef(colors[selected && !entry.separator ? eMenuHighlight : eMenuBackground]));
    if (entry.separator) {
        const int middle = item.rect.top() + item.rect.height() / 2;
        painter->setPen(ColorFromColorRef(colors[eMenuGrayText]));
        painter->drawLine(item.rect.left() + 2, middle, item.rect.right() - 2, middle);
        painter->restore();
        return;
    }
    if (m_bImageColumn) {
        const QRect column(item.rect.left() + 2, item.rect.top(), kImageWidth + 4, item.rect.height());
        if (!entry.image.isNull()) {
            const QPixmap image = entry.image.scaled(kImageWidth, std::min(kImageWidth, item.rect.height()),
                                                     Qt::KeepAspectRatio, Qt::SmoothTransformation);
            painter->drawPixmap(column.left() + (column.width() - image.width()) / 2,
                                column.top() + (column.height() - image.height()) / 2, image);
        } else if (item.state & ODS_CHECKED) {
            painter->setPen(ColorFromColorRef(colors[eMenuText]));
            const QPoint c = column.center();
            painter->drawPolyline(QPolygon({c + QPoint(-4, 0), c + QPoint(-1, 3), c + QPoint(4, -3)}));
        }
    }
    QColor textColor = ColorFromColorRef(colors[grayed ? eMenuGrayText : eMenuText]);
    if (selected && !grayed)
        textColor = QApplication::palette().color(QPalette::HighlightedText);
    painter->setPen(textColor);
    if (m_nDefaultItem >= 0 && item.itemId == m_nDefaultItem) {
        QFont bold = painter->font();
        bold.setBold(true);
        painter->setFont(bold);
    }
    const QRect textRect = item.rect.adjusted(GetTextOffset(), 0, -4, 0);
    const int tab = entry.text.indexOf(QLatin1Char('\t'));
    const QString label = tab < 0 ? entry.text : entry.text.left(tab);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, label);
    if (tab >= 0 && m_bShortcutColumn)
        painter->drawText(textRect, Qt::AlignRight | Qt::AlignVCenter, entry.text.mid(tab + 1));
    painter->restore();
}
