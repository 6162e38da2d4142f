// The custom setups menu's side of CCustomSetupList: filling it from the setup handler,
// including and excluding setups, keyboard and mouse, and drawing.
#include <algorithm>
#include <new>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "core/MessageBox.h"
#include "settings/SetupListHandler.h"
#include "ui/frame/CustomSetupList.h"
#include "ui/frame/PreserveListState.h"
#include "ui/frame/WindowRedrawLock.h"
#include "ui/kit/Rect.h"
#include "ui/kit/MemDC.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/WindowGeometry.h"

namespace {

constexpr std::uint32_t kCustomSetupBackground = 0xFEF3ED; // COLORREF
constexpr char16_t kCustomSetupEmptyText[] = u"The setup list can't be empty!. The default setup is selected.";

} // namespace

const CCustomSetupEntry* CCustomSetupList::GetEntry(int line) const {
    const short* index = GetItem(line);
    if (!index || *index < 0 || *index >= static_cast<int>(m_entries.size()))
        return nullptr;
    return &m_entries[static_cast<std::size_t>(*index)];
}

void CCustomSetupList::DeleteLinesAndEntries() {
    DeleteAll();
    m_entries.clear();
}

void CCustomSetupList::FillList(bool useDefaults) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    DeleteLinesAndEntries();
    m_allDefault = true;
    CSetupListHandler* handler = m_owner ? m_owner->GetSetupHandler() : nullptr;
    if (!handler)
        return;
    const int count = handler->CountMenuItems(false, -1);
    for (int line = 1; line <= count; ++line) {
        std::int32_t id = 0;
        std::string name;
        bool userDefined = false;
        if (!handler->GetMenuItem(line, id, name, userDefined, false, -1))
            continue;
        CCustomSetupEntry entry = MakeCustomSetupEntry(id, false, name);
        const bool byDefault = handler->IsEntryAccepted(id);
        if (!entry.m_bTitleLine)
            entry.m_bShown = useDefaults ? byDefault : handler->IsEntryListed(id);
        if (!useDefaults)
            m_allDefault = m_allDefault && entry.m_bShown == byDefault;
        m_entries.push_back(entry);
    }
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        short* index = new (std::nothrow) short(static_cast<short>(i));
        const int line = AddLine();
        if (line < 0) {
            delete index;
            continue;
        }
        SetLineData(line, index);
    }
    m_modified = useDefaults;
    m_owner->UpdateDefaultButton();
}

void CCustomSetupList::ToggleSelectedSetups() {
    const int first = GetFirstSelected();
    const CCustomSetupEntry* firstEntry = first >= 0 ? GetEntry(first) : nullptr;
    if (firstEntry) {
        const bool listed = !firstEntry->m_bShown;
        for (int line = 0; line < GetCount(); ++line) {
            if (!IsSelected(line) || IsSeparatorLine(line))
                continue;
            if (GetEntry(line))
                m_entries[static_cast<std::size_t>(*GetItem(line))].m_bShown = listed;
        }
        EnsureNotEmpty();
        viewport()->repaint();
        m_modified = true;
        m_allDefault = false;
    }
    if (m_owner) {
        m_owner->UpdateIncludeButton();
        m_owner->UpdateDefaultButton();
    }
}

void CCustomSetupList::SelectAllSetups() {
    for (int line = 0; line < GetCount(); ++line) {
        if (GetEntry(line) && !IsSeparatorLine(line)) {
            item(line)->setSelected(true);
            EnsureLineVisible(line);
        }
    }
}

void CCustomSetupList::EnsureNotEmpty() {
    const bool anyListed = std::any_of(m_entries.begin(), m_entries.end(), [](const CCustomSetupEntry& entry) {
        return !entry.m_bTitleLine && entry.m_bShown;
    });
    if (anyListed)
        return;
    AppMessageBox(kCustomSetupEmptyText, MB_OK, 0);
    if (m_entries.empty())
        return;
    CSetupListHandler* handler = m_owner ? m_owner->GetSetupHandler() : nullptr;
    const std::int32_t defaultId = handler ? handler->GetDefaultSetupId() : -1;
    for (CCustomSetupEntry& entry : m_entries) {
        if (!entry.m_bTitleLine && entry.m_id == defaultId) {
            entry.m_bShown = true;
            return;
        }
    }
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (!it->m_bTitleLine) {
            it->m_bShown = true;
            return;
        }
    }
}

void CCustomSetupList::ApplyToHandler() {
    CSetupListHandler* handler = m_owner ? m_owner->GetSetupHandler() : nullptr;
    if (!m_modified || !handler)
        return;
    for (int line = 0; line < GetCount(); ++line) {
        if (const CCustomSetupEntry* entry = GetEntry(line))
            handler->SetEntryListed(entry->m_id, entry->m_bShown);
    }
    handler->SaveMenuSelection();
    m_modified = false;
}

bool CCustomSetupList::IsSeparatorLine(int line) const {
    const CCustomSetupEntry* entry = line >= 0 && line < GetCount() ? GetEntry(line) : nullptr;
    return entry && entry->m_bTitleLine;
}

std::int32_t CCustomSetupList::GetFirstSelectedId() const {
    const CCustomSetupEntry* entry = GetEntry(GetFirstSelected());
    return entry ? entry->m_id : -1;
}

int CCustomSetupList::FindLineById(std::int32_t id) const {
    for (int line = 0; line < GetCount(); ++line) {
        const CCustomSetupEntry* entry = GetEntry(line);
        if (entry && entry->m_id == id)
            return line;
    }
    return 0;
}

bool CCustomSetupList::IsIdListed(std::int32_t id) const {
    const CCustomSetupEntry* entry = GetEntry(FindLineById(id));
    return entry && entry->m_bShown;
}

void CCustomSetupList::DeselectAll() { clearSelection(); }

void CCustomSetupList::EnsureLineVisible(int line) {
    const int visible = std::max(1, viewport()->height() / kItemHeight);
    const int top = GetTopIndex();
    if (line >= top + visible)
        SetTopIndex(std::max(0, line - visible + 1));
    else if (line < top)
        SetTopIndex(line);
}

void CCustomSetupList::DeselectCategoryLines() {
    for (int line = 0; line < GetCount(); ++line)
        if (IsSeparatorLine(line) && IsSelected(line))
            item(line)->setSelected(false);
}

void CCustomSetupList::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        CWindowRedrawLock lock(this);
        CGenericListBox<short>::keyPressEvent(event);
        DeselectCategoryLines();
        if (m_owner)
            m_owner->UpdateIncludeButton();
        return;
    }
    if (event->key() == Qt::Key_A && (event->modifiers() & Qt::ControlModifier)) {
        CWindowRedrawLock lock(this);
        CPreserveListTopIndex<short> top(this);
        SelectAllSetups();
        if (m_owner)
            m_owner->UpdateIncludeButton();
        return;
    }
    CGenericListBox<short>::keyPressEvent(event);
}

void CCustomSetupList::mousePressEvent(QMouseEvent* event) {
    const int line = ItemFromPoint(event->position().toPoint());
    if (event->button() == Qt::LeftButton && IsSeparatorLine(line))
        return;
    {
        CWindowRedrawLock lock(this);
        CGenericListBox<short>::mousePressEvent(event);
    }
    const int first = GetFirstSelected();
    if (first != m_lastFirstSelected) {
        if (m_owner)
            m_owner->UpdateIncludeButton();
        m_lastFirstSelected = static_cast<std::int16_t>(first);
    }
}

void CCustomSetupList::mouseDoubleClickEvent(QMouseEvent* event) {
    const int line = ItemFromPoint(event->position().toPoint());
    CWindowRedrawLock lock(window());
    if (IsSeparatorLine(line)) {
        CPreserveListTopIndex<short> top(this);
        DeselectAll();
        for (int next = line + 1; next < GetCount() && !IsSeparatorLine(next); ++next) {
            item(next)->setSelected(true);
            EnsureLineVisible(next);
        }
        if (m_owner)
            m_owner->UpdateIncludeButton();
        return;
    }
    CGenericListBox<short>::mouseDoubleClickEvent(event);
    if (line < 0 || line >= GetCount() || !GetEntry(line))
        return;
    DeselectAll();
    item(line)->setSelected(true);
    EnsureLineVisible(line);
    ToggleSelectedSetups();
}

QString CCustomSetupList::GetLineText(int index) const {
    const CCustomSetupEntry* entry = index >= 0 && index < GetCount() ? GetEntry(index) : nullptr;
    if (!entry)
        return QString();
    const QString name = QString::fromUtf8(entry->m_name.c_str());
    if (entry->m_bTitleLine)
        return name;
    return name + (entry->m_bShown ? QStringLiteral(", listed") : QStringLiteral(", not listed"));
}

void CCustomSetupList::DrawItem(QPainter& target, const QRect& rect, int index, bool selected) {
    const CCustomSetupEntry* entry = GetEntry(index);
    if (!entry) {
        target.fillRect(rect, Qt::white);
        return;
    }
    if (!m_owner || !m_owner->GetSetupHandler())
        return;
    // The item is drawn off screen and put onto the list in one piece.
    CMemDC memory(&target, rect, false);
    QPainter& painter = *memory.GetPainter();
    painter.save();
    const CRect r(rect);
    COwnerDrawItem ownerItem{r, selected, false};
    QColor oldBackground;
    QColor oldText;
    QColor fill = QColor::fromRgb(kCustomSetupBackground & 0xFF, (kCustomSetupBackground >> 8) & 0xFF,
                                  (kCustomSetupBackground >> 16) & 0xFF);
    painter.setPen(palette().color(QPalette::Text));
    PrepareOwnerDrawColors(&painter, ownerItem, oldBackground, oldText, fill);
    if (entry->m_bShown && !entry->m_bTitleLine) {
        if (m_markIcon.isNull())
            m_markIcon = LoadResourceIcon(kMarkIcon);
        if (!m_markIcon.isNull())
            painter.drawPixmap(QRect(r.left, r.top + 1, 16, 16), m_markIcon);
    }
    QFont font = painter.font();
    font.setBold(entry->m_id == m_owner->GetCurrentSetupId());
    painter.setFont(font);
    const QRect text(r.left + kNameLeft, r.top + 1, kNameRight - kNameLeft, r.Height() - 1);
    const QString name = QString::fromUtf8(entry->m_name.c_str());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(name, Qt::ElideMiddle, text.width()));
    DrawSelectionFrame(&painter, ownerItem);
    painter.restore();
}
