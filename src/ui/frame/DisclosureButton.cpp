#include "ui/frame/DisclosureButton.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "ui/kit/QtPlatform.h"
#include "ui/kit/ResourceImages.h"

CDisclosureButton::CDisclosureButton(QWidget* parent) : CModeButton(parent) {
    LoadIcons();
}

CDisclosureButton::~CDisclosureButton() = default;

void CDisclosureButton::LoadIcons() {
    m_icons = {LoadResourceIcon(kClosedIcon), LoadResourceIcon(kOpenIcon), LoadResourceIcon(kClosedFocusIcon),
               LoadResourceIcon(kOpenFocusIcon)};
}

void CDisclosureButton::DrawItem(QPainter& painter, const QRect& rect) {
    const bool open = IsDown();
    int index = open ? 1 : 0;
    if (hasFocus() || isDown())
        index = open ? 3 : 2;
    if (m_icons[index].isNull()) {
        LoadIcons(); // drawn the next time
        return;
    }
    const int dx = (rect.width() - 16) / 2;
    const int dy = (rect.height() - 16) / 2;
    const QRect item = rect.adjusted(dx, dy, -dx, -dy);
    painter.drawPixmap(QRect(item.left() + 1, item.top() + 1, 16, 16), m_icons[index]);
}

void CDisclosureButton::showEvent(QShowEvent* event) {
    CModeButton::showEvent(event);
    TakeHeaderLabel();
}

void CDisclosureButton::TakeHeaderLabel() {
    QWidget* parent = parentWidget();
    if (!parent || !accessibleName().isEmpty())
        return;
    const QList<QLabel*> labels = parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    QLabel* header = nullptr;
    for (QLabel* label : labels) {
        if (label->buddy() == this)
            return;
        const QRect place = label->geometry();
        const int middle = place.center().y();
        if (label->buddy() || label->text().trimmed().isEmpty() || place.left() < geometry().right() ||
            middle < geometry().top() - 4 || middle > geometry().bottom() + 4)
            continue;
        if (!header || place.left() < header->geometry().left())
            header = label;
    }
    if (header && header->geometry().left() - geometry().right() <= 40)
        header->setBuddy(this);
}

void CDisclosureButton::mouseReleaseEvent(QMouseEvent* event) {
    const bool stateBefore = IsDown();
    CModeButton::mouseReleaseEvent(event);
    // The system's client rectangle holds its right and bottom edges here too.
    const QPoint point = event->position().toPoint();
    const bool inside = point.x() >= 0 && point.y() >= 0 && point.x() <= width() && point.y() <= height();
    if (inside && parentWidget()) {
        CWindowMessageEvent message(kDisclosureButtonMessage, reinterpret_cast<std::uintptr_t>(this),
                                    stateBefore ? 1 : 0);
        QCoreApplication::sendEvent(parentWidget(), &message);
    }
}
