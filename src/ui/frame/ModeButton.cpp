#include "ui/frame/ModeButton.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include "ui/kit/ResourceImages.h"

CModeButton::CModeButton(QWidget* parent) : QAbstractButton(parent) {}

CModeButton::~CModeButton() = default;

void CModeButton::SetMode(bool down) {
    if (down == m_bDown)
        return;
    const QString text = GetPictureName();
    if (!text.isEmpty()) {
        const QString up = text + QStringLiteral("U");
        const QString pressed = text + QStringLiteral("D");
        if (down) {
            m_normal = LoadResourceBitmap(pressed);
            m_selected = LoadResourceBitmap(up);
            m_focused = LoadResourceBitmap(hasFocus() ? text + QStringLiteral("DF") : text + QStringLiteral("F"));
        } else {
            m_normal = LoadResourceBitmap(up);
            m_selected = LoadResourceBitmap(pressed);
            m_focused = LoadResourceBitmap(text + QStringLiteral("F"));
        }
        m_disabled = LoadResourceBitmap(text + QStringLiteral("X"));
    }
    m_bDown = down;
    update();
}

void CModeButton::SetPictureName(const QString& name) {
    m_pictureName = name;
    update();
}

QSize CModeButton::sizeHint() const {
    if (!m_normal.isNull())
        return m_normal.deviceIndependentSize().toSize();
    return QSize(20, 20);
}

void CModeButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawItem(painter, rect());
}

void CModeButton::DrawItem(QPainter& painter, const QRect& rect) {
    // The pictures fall back to the normal one as a bitmap button's do.
    const QPixmap* picture = &m_normal;
    if (!isEnabled() && !m_disabled.isNull())
        picture = &m_disabled;
    else if (isDown() && !m_selected.isNull())
        picture = &m_selected;
    else if (hasFocus() && !m_focused.isNull())
        picture = &m_focused;
    if (picture->isNull() && !GetPictureName().isEmpty()) {
        // Before its first switch the button shows the pack's picture of its state.
        const QString name = GetPictureName() + (m_bDown ? QStringLiteral("D") : QStringLiteral("U"));
        if (name != m_initialName) {
            m_initialName = name;
            m_initial = LoadResourceBitmap(name);
        }
        if (!m_initial.isNull()) {
            painter.drawPixmap(rect, m_initial);
            return;
        }
    }
    if (picture->isNull()) {
        // No picture in the language pack: a push button showing the text.
        QStyleOptionButton option;
        option.initFrom(this);
        option.rect = rect;
        option.text = text();
        if (m_bDown || isDown())
            option.state |= QStyle::State_Sunken;
        style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
        return;
    }
    painter.drawPixmap(rect, *picture);
}
