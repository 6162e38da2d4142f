#include "ui/kit/WindowGeometry.h"

#include <cstdlib>
#include <string>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <QStringDecoder>
#include <QWidget>

#include "platform/StringConversions.h"
#include "ui/kit/Geometry.h"

bool IsPointInClientRect(const QWidget* window, QPoint screenPoint) {
    if (!window)
        return false;
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    const CRect client(origin.x(), origin.y(), origin.x() + window->width(), origin.y() + window->height());
    return client.ContainsInclusive(screenPoint);
}

bool IsCursorOverWindow(const QWidget* window) {
    return IsPointInClientRect(window, QCursor::pos());
}

bool IsPrimaryMouseButtonDown() {
    return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0;
}

bool IsSecondaryMouseButtonDown() {
    return (QGuiApplication::mouseButtons() & Qt::RightButton) != 0;
}

void MoveWindowToCursor(QWidget* window, QPoint offset) {
    if (!window)
        return;
    const QPoint target = QCursor::pos() + offset;
    const QPoint current = window->isWindow() ? window->pos() : window->mapToGlobal(QPoint(0, 0));
    if (current == target)
        return;
    window->move(window->isWindow() ? target : window->parentWidget()->mapFromGlobal(target));
    window->update();
}

QPoint GetCursorPosInWindow(const QWidget* window) {
    const QPoint cursor = QCursor::pos();
    return window ? window->mapFromGlobal(cursor) : cursor;
}

void ScreenToClientSafe(const QWidget* window, QPoint& point) {
    if (window)
        point = window->mapFromGlobal(point);
}

QPoint ScreenToScrollView(const QAbstractScrollArea* view, QPoint screenPoint) {
    if (!view)
        return screenPoint;
    const QPoint client = view->viewport()->mapFromGlobal(screenPoint);
    return client + QPoint(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
}

QPoint GetCursorPosInScrollView(const QAbstractScrollArea* view) {
    return ScreenToScrollView(view, QCursor::pos());
}

CRect GetWindowRectInParent(const QWidget* window, const QWidget* relativeTo) {
    if (!window)
        return CRect();
    const QWidget* reference = relativeTo ? relativeTo : window->parentWidget();
    const QPoint global = window->mapToGlobal(QPoint(0, 0));
    const QPoint origin = reference ? reference->mapFromGlobal(global) : global;
    return CRect(origin.x(), origin.y(), origin.x() + window->width(), origin.y() + window->height());
}

void ResizeClient(QWidget* window, const CRect& wanted) {
    if (!window)
        return;
    if (CRect(window->geometry()) == wanted)
        return;
    window->update();
    window->setGeometry(wanted.ToQRect());
    // A window whose size is held by its minimum or maximum cannot reach every size.
    constexpr int kMaxRounds = 64;
    for (int round = 0; round < kMaxRounds; ++round) {
        const QSize size = window->size();
        if (size.width() == wanted.Width() && size.height() == wanted.Height())
            break;
        const int dx = size.width() < wanted.Width() ? 1 : (size.width() > wanted.Width() ? -1 : 0);
        const int dy = size.height() < wanted.Height() ? 1 : (size.height() > wanted.Height() ? -1 : 0);
        const QSize before = size;
        window->resize(size.width() + dx, size.height() + dy);
        if (window->size() == before)
            break;
    }
}

QSize GetTextExtentInWindow(const QWidget* window, const QString& text) {
    if (!window)
        return QSize(18, 18);
    const QFontMetrics metrics(window->font());
    return metrics.size(Qt::TextSingleLine, text.isEmpty() ? QStringLiteral("Hello World") : text);
}

QRegion GetClipRegion(const QPainter* painter) {
    if (!painter || !painter->hasClipping())
        return QRegion();
    return painter->clipRegion();
}

int SelectClipRegion(QPainter* painter, const QRegion& region) {
    if (!painter || !painter->isActive())
        return 1;
    painter->setClipRegion(region);
    return 0;
}

void PrepareOwnerDrawColors(QPainter* painter, const COwnerDrawItem& item, QColor& oldBackground,
                            QColor& oldText, QColor& fill, const COwnerDrawStyle& style) {
    if (!painter)
        return;
    oldBackground = painter->background().color();
    oldText = painter->pen().color();
    const QPalette palette = QApplication::palette();
    const QColor highlight = palette.color(QPalette::Highlight);
    const QRect rect = item.rect.ToQRect();
    if (item.selected) {
        painter->setBackground(highlight);
        if (style.paletteDevice || !style.kitXpStyle) {
            painter->setPen(palette.color(QPalette::HighlightedText));
        } else {
            // The fill's own outline (the window colour darkened by 0.02) lies under the
            // highlight frame, so only the frame shows.
            const QColor brush = LightenColor(style.kitXpThemeActive ? 0.7 : 0.85, highlight);
            painter->fillRect(rect, brush);
            painter->setPen(highlight);
            painter->drawRect(rect.adjusted(0, 0, -1, -1));
            painter->setBackground(brush);
            painter->setPen(oldText);
        }
        fill = painter->background().color();
        return;
    }
    if (item.drawEntire)
        fill = Qt::white;
    painter->fillRect(rect, fill);
}

void DrawSelectionFrame(QPainter* painter, const COwnerDrawItem& item, const COwnerDrawStyle& style) {
    if (!painter || !item.selected || style.paletteDevice || !style.kitXpStyle)
        return;
    const QPen old = painter->pen();
    painter->setPen(QApplication::palette().color(QPalette::Highlight));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(item.rect.ToQRect().adjusted(0, 0, -1, -1));
    painter->setPen(old);
}

void FillBackground(QPainter* painter, const CRect& rect) {
    if (painter)
        painter->fillRect(rect.ToQRect(), painter->background());
}

void FillWhite(QPainter* painter, const CRect& rect) {
    if (painter)
        painter->fillRect(rect.ToQRect(), Qt::white);
}

CPreserveComboItem::CPreserveComboItem(QComboBox* combo) : CPreserve<QComboBox>(combo) {
    Save();
}

CPreserveComboItem::~CPreserveComboItem() {
    Restore();
}

void CPreserveComboItem::Save() {
    m_index = m_control ? m_control->currentIndex() : -1;
}

void CPreserveComboItem::Restore() {
    if (!m_control || m_control->count() == 0)
        return;
    m_control->setCurrentIndex(m_index >= 0 && m_index < m_control->count() ? m_index : 0);
}

QStringList ReadComboItems(const QComboBox* combo) {
    QStringList items;
    if (combo) {
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
    }
    return items;
}

int ApplyCodePageToComboBox(QComboBox* combo, unsigned codePage) {
    if (!combo)
        return 0;
    // The core decodes the pages it knows; the others (the Far East pages) Qt does.
    std::u16string probe;
    const bool coreDecodes = MultiByteToWString("", probe, codePage);
    const QByteArray name = "windows-" + QByteArray::number(codePage);
    QStringDecoder decoder(name.constData());
    if (!coreDecodes && !decoder.isValid())
        return 0;
    IComboTextOwner* owner = dynamic_cast<IComboTextOwner*>(combo);
    for (int i = 0; i < combo->count(); ++i) {
        if (owner && owner->SkipsRedecode(i))
            continue;
        const std::string bytes = WideToAnsiString(combo->itemText(i).toStdU16String());
        QString text;
        if (coreDecodes) {
            std::u16string wide;
            MultiByteToWString(bytes.c_str(), wide, codePage);
            text = QString::fromStdU16String(wide);
        } else {
            text = decoder.decode(QByteArray::fromStdString(bytes));
        }
        if (owner)
            owner->ReplaceRedecodedText(i, text);
        else
            combo->setItemText(i, text);
    }
    return 1;
}
