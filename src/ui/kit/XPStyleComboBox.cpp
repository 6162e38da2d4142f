#include "ui/kit/XPStyleComboBox.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include "ui/kit/ThemedButton.h"

CXPStyleComboBoxST::CXPStyleComboBoxST(QWidget* parent) : QComboBox(parent) {
    setAttribute(Qt::WA_Hover);
}

int CXPStyleComboBoxST::PanelState() const {
    if (m_bDisabled)
        return 4;
    if (m_bPressed)
        return 3;
    return m_bHot ? 2 : 1;
}

void CXPStyleComboBoxST::DrawItem(QPainter& painter, const QRect& rect, unsigned itemState) {
    m_bPressed = (itemState & kItemSelected) ? 1 : 0;
    m_bFocused = (itemState & kItemFocus) ? 1 : 0;
    m_bDisabled = (itemState & kItemDisabled) ? 1 : 0;
    painter.fillRect(rect.adjusted(0, 0, 1, 1), palette().brush(QPalette::Active, QPalette::Button));
    painter.setBackgroundMode(Qt::TransparentMode);
    if (m_bThemed && VisualStylesActive()) {
        QStyleOptionButton option;
        option.initFrom(this);
        option.rect = rect;
        option.state &= ~(QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_Enabled);
        switch (PanelState()) {
        case 4:
            break;
        case 3:
            option.state |= QStyle::State_Enabled | QStyle::State_Sunken;
            break;
        case 2:
            option.state |= QStyle::State_Enabled | QStyle::State_MouseOver;
            break;
        default:
            option.state |= QStyle::State_Enabled | QStyle::State_Raised;
            break;
        }
        style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    }
    DrawItemContent(&painter, &rect);
}

bool CXPStyleComboBoxST::SetThemed(bool on) {
    m_bThemed = on ? 1 : 0;
    return on && VisualStylesActive();
}

int CXPStyleComboBoxST::DrawItemContent(QPainter*, const QRect*) {
    return 0;
}

void CXPStyleComboBoxST::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    unsigned state = 0;
    if (!isEnabled())
        state |= kItemDisabled;
    if (hasFocus())
        state |= kItemFocus;
    if (view() && view()->isVisible())
        state |= kItemSelected;
    DrawItem(painter, rect().adjusted(0, 0, -1, -1), state);
}

void CXPStyleComboBoxST::enterEvent(QEnterEvent* event) {
    m_bHot = 1;
    update();
    QComboBox::enterEvent(event);
}

void CXPStyleComboBoxST::leaveEvent(QEvent* event) {
    m_bHot = 0;
    update();
    QComboBox::leaveEvent(event);
}
