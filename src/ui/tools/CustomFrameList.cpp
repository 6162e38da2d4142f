#include "ui/tools/CustomFrameList.h"

#include <algorithm>

#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>

#include "film/Frame.h"
#include "film/FrameManager.h"
#include "film/FrameScanner.h"
#include "ui/frame/TransparentBitmap.h"
#include "ui/frame/WindowRedrawLock.h"
#include "ui/kit/MemDC.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/WindowGeometry.h"
#include "ui/tools/CustomFrameWindow.h"

namespace {

// The owner-draw fill (COLORREF, blue in the high byte): a light blue behind the lines.
constexpr std::uint32_t kLineFill = 0xFEF3ED;
constexpr int kStandardFrameBitmap = 380;
constexpr int kMenuIcon = 164;
constexpr int kPartIndent = 8;

QColor FromColorRef(std::uint32_t color) {
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

} // namespace

CCustomFrameList::CCustomFrameList(QWidget* parent) : CGenericListBox<short>(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
}

CCustomFrameList::~CCustomFrameList() { DeleteAll(); }

void CCustomFrameList::Bind(CFrameWindow* owner, CFrameManager* manager) {
    m_pOwner = owner;
    m_pFrameManager = manager;
}

void CCustomFrameList::RefillList(bool keepTop) {
    const int top = GetTopIndex();
    const QSignalBlocker quiet(this);
    DeleteAll();
    m_items.clear();
    if (m_pFrameManager) {
        std::vector<CFrameManager::SFrameListEntry> entries;
        m_pFrameManager->FillFrameList(entries, m_pOwner && m_pOwner->GetGroupParts());
        for (const auto& entry : entries)
            m_items.push_back({entry.id, entry.shown});
    }
    for (std::size_t i = 0; i < m_items.size(); ++i)
        AddItem(new short(static_cast<short>(i)));
    if (keepTop && top >= 0 && top <= GetCount() - 1)
        SetTopIndex(top);
}

int CCustomFrameList::FindLine(int frameId) const {
    for (std::size_t i = 0; i < m_items.size() && static_cast<int>(i) < GetCount(); ++i)
        if (m_items[i].frameId == frameId)
            return static_cast<int>(i);
    return 0;
}

CCustomFrameList::SLine CCustomFrameList::GetLineFrame(int index) const {
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return {};
    return m_items[static_cast<std::size_t>(index)];
}

void CCustomFrameList::SelectLines(int frameId, short count, short visibleCount) {
    const int line = FindLine(frameId);
    const int lines = GetCount();
    ClearSelection();
    const int limited = std::min<int>(count, lines - line);
    if (limited > 1) {
        {
            const QSignalBlocker quiet(this);
            for (int i = line; i < line + limited; ++i)
                item(i)->setSelected(true);
        }
        if (m_pOwner)
            m_pOwner->SetCurrentFrame(GetLineFrame(line).frameId);
    }
    EnsureVisible(std::max(0, line + std::min<int>(visibleCount, lines - line) - 1));
}

void CCustomFrameList::EnsureVisible(int line) {
    if (line < 0 || line >= GetCount())
        return;
    const int top = GetTopIndex();
    const int visible = GetVisibleLineCount();
    if (line < top)
        SetTopIndex(line);
    else if (line > top + visible - 1)
        SetTopIndex(std::max(0, line - (visible - 1)));
}

void CCustomFrameList::SelectAll() {
    QWidget* owner = m_pOwner ? static_cast<QWidget*>(m_pOwner) : this;
    CWindowRedrawLock lock(owner);
    for (int i = 0; i < GetCount(); ++i) {
        item(i)->setSelected(true);
        EnsureVisible(i);
    }
}

void CCustomFrameList::ToggleMenuFlags() {
    std::vector<int> selection;
    GetSelection(selection);
    if (selection.empty())
        return;
    const bool state = !GetLineFrame(selection.front()).inMenu;
    for (const int index : selection)
        if (index < static_cast<int>(m_items.size()))
            m_items[static_cast<std::size_t>(index)].inMenu = state;
    viewport()->update();
}

void CCustomFrameList::ApplyMenuFlags() {
    if (!m_pFrameManager || !m_pFrameManager->GetScanner())
        return;
    const std::uint32_t mask = m_pFrameManager->GetScanner()->GetModelMask();
    bool changed = false;
    for (const SLine& line : m_items) {
        const CFrame* frame = m_pFrameManager->FindFrame(line.frameId, true);
        if (!frame || ((frame->fMenuMap & mask) != 0) == line.inMenu)
            continue;
        m_pFrameManager->SetFrameInMenu(line.frameId, line.inMenu);
        changed = true;
    }
    if (changed)
        m_pFrameManager->MarkChanged();
}

void CCustomFrameList::MakeFirstSelectedCurrent() {
    const int first = GetFirstSelected();
    if (first >= 0 && m_pOwner)
        m_pOwner->SetCurrentFrame(GetLineFrame(first).frameId);
}

QString CCustomFrameList::NameForDrawing(const std::string& name) {
    QString text = QString::fromStdString(name);
    if (text.size() >= kNameBufferSize)
        text = text.left(kNameBufferSize - 2) + QChar(0x2026);
    return text;
}

void CCustomFrameList::DrawItem(QPainter& target, const QRect& rect, int index, bool selected) {
    CMemDC memory(&target, rect, false);
    QPainter& painter = *memory.GetPainter();
    if (!GetItem(index)) {
        painter.fillRect(rect, Qt::white);
        return;
    }
    if (!m_pOwner || !m_pFrameManager)
        return;
    const COwnerDrawItem ownerItem{CRect(rect), selected, false};
    QColor oldBackground;
    QColor oldText;
    QColor fill = FromColorRef(kLineFill);
    painter.setPen(palette().color(QPalette::Text));
    PrepareOwnerDrawColors(&painter, ownerItem, oldBackground, oldText, fill);
    const SLine line = GetLineFrame(index);
    QRect cell(rect.left(), rect.bottom() - 15, 16, 16);
    if (line.frameId < 100) {
        static const QPixmap standard = LoadResourceBitmap(QString::number(kStandardFrameBitmap));
        if (!standard.isNull())
            DrawTransparentBitmap(painter, standard, cell.right() - 2 - standard.width() + 1, cell.top(), 0xFFFFFF);
    }
    cell.translate(16, 0);
    if (line.inMenu) {
        static const QPixmap icon = LoadResourceIcon(kMenuIcon);
        if (!icon.isNull())
            painter.drawPixmap(QRect(cell.left(), rect.top() + 1, 16, 16), icon);
        else
            painter.fillRect(QRect(cell.left() + 4, rect.top() + 5, 8, 8), QColor(0, 128, 0));
    }
    int left = rect.left() + kNameLeft;
    const int parent = m_pFrameManager->GetParentFrame(line.frameId);
    if (m_pOwner->GetGroupParts() && parent != -1 && parent != line.frameId)
        left += kPartIndent;
    const QRect textRect(left, rect.top() + 1, rect.left() + kNameRight - left, rect.height() - 1);
    const QString name = NameForDrawing(m_pFrameManager->GetFrameName(line.frameId));
    const QFont font = parentWidget() ? parentWidget()->font() : this->font();
    painter.setFont(font);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(font).elidedText(name, Qt::ElideMiddle, textRect.width()));
    if (selected) {
        DrawSelectionFrame(&painter, ownerItem);
        painter.setBackground(oldBackground);
    }
}

QString CCustomFrameList::GetLineText(int index) const {
    if (!m_pFrameManager || index < 0 || index >= static_cast<int>(m_items.size()))
        return QString();
    const SLine& line = m_items[static_cast<std::size_t>(index)];
    const QString name = QString::fromStdString(m_pFrameManager->GetFrameName(line.frameId));
    return line.inMenu ? name + QStringLiteral(", in menu") : name;
}

QString CCustomFrameList::GetToolTipText(const QPoint& point, QPoint* tipAt) {
    const QModelIndex index = indexAt(point);
    if (!index.isValid() || !m_pOwner || !m_pFrameManager)
        return QString();
    const QString name = QString::fromStdString(m_pFrameManager->GetFrameName(GetLineFrame(index.row()).frameId));
    if (QFontMetrics(font()).horizontalAdvance(name) <= kToolTipWidth)
        return QString();
    if (tipAt)
        *tipAt = viewport()->mapToGlobal(visualRect(index).topLeft() + QPoint(32, 0));
    return name;
}

void CCustomFrameList::OnDoubleClick() {
    const int first = GetFirstSelected();
    if (first < 0 || !m_pOwner)
        return;
    CWindowRedrawLock lock(m_pOwner);
    {
        const QSignalBlocker quiet(this);
        ClearSelection();
        item(first)->setSelected(true);
    }
    EnsureVisible(first);
    ToggleMenuFlags();
    m_pOwner->UpdateMenuButtonText();
    m_pOwner->PublishFrameChanges();
}

void CCustomFrameList::OnMousePressed() {
    if (!m_pOwner)
        return;
    CWindowRedrawLock lock(m_pOwner);
    // The selection change of the click comes first: the pending edits are stored.
    m_pOwner->OnListSelectionChanged();
    MakeFirstSelectedCurrent();
}

bool CCustomFrameList::OnKey(int key, bool ctrl) {
    switch (key) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (m_pOwner && GetFirstSelected() >= 0)
            m_pOwner->RunCommand([this] { m_pOwner->OnDeleteFrames(); });
        return true;
    case Qt::Key_A:
        if (ctrl)
            SelectAll();
        return true;
    default:
        return false;
    }
}

void CCustomFrameList::keyPressEvent(QKeyEvent* event) {
    if (OnKey(event->key(), (event->modifiers() & Qt::ControlModifier) != 0))
        return;
    CGenericListBox<short>::keyPressEvent(event);
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)
        MakeFirstSelectedCurrent();
}

void CCustomFrameList::mouseDoubleClickEvent(QMouseEvent* event) {
    CGenericListBox<short>::mouseDoubleClickEvent(event);
    OnDoubleClick();
}

void CCustomFrameList::mousePressEvent(QMouseEvent* event) {
    CGenericListBox<short>::mousePressEvent(event);
    OnMousePressed();
}

