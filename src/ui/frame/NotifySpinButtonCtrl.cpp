#include "ui/frame/NotifySpinButtonCtrl.h"

#include <algorithm>
#include <cstdint>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QStyleOptionSpinBox>
#include <QStylePainter>

#include "ui/kit/QtPlatform.h"

namespace {
// The first repeat comes after a pause, the following ones quickly.
constexpr int kSpinFirstRepeatMs = 400;
constexpr int kSpinRepeatMs = 50;
} // namespace

CNotifySpinButtonCtrl::CNotifySpinButtonCtrl(QWidget* parent) : QWidget(parent) {
    m_repeat.setSingleShot(false);
    QObject::connect(&m_repeat, &QTimer::timeout, [this] {
        m_repeat.setInterval(kSpinRepeatMs);
        Step();
    });
}

CNotifySpinButtonCtrl::~CNotifySpinButtonCtrl() = default;

int CNotifySpinButtonCtrl::SetPos32(int position) {
    const int former = m_nPos;
    m_nPos = std::clamp(position, std::min(m_nLower, m_nUpper), std::max(m_nLower, m_nUpper));
    update();
    return former;
}

void CNotifySpinButtonCtrl::SetRange32(int lower, int upper) {
    m_nLower = lower;
    m_nUpper = upper;
    SetPos32(m_nPos);
}

void CNotifySpinButtonCtrl::Step() {
    const int former = SetPos32(m_nPos + (m_nUpper >= m_nLower ? m_nStep : -m_nStep));
    if (m_onStep && former != m_nPos)
        m_onStep(m_nPos);
}

void CNotifySpinButtonCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_nPressPos = GetPos32();
    // The default processing: one step now, more while the button is held.
    m_nStep = event->position().y() < height() / 2.0 ? 1 : -1;
    Step();
    m_repeat.start(kSpinFirstRepeatMs);
}

void CNotifySpinButtonCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    OnLButtonUp();
}

void CNotifySpinButtonCtrl::OnLButtonUp() {
    m_repeat.stop();
    m_nStep = 0;
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    const int position = GetPos32();
    QCoreApplication::postEvent(parent, new CWindowMessageEvent(kClickedMessage,
                                                                reinterpret_cast<std::uintptr_t>(this),
                                                                m_nPressPos - position));
    m_nPressPos = position;
}

QSize CNotifySpinButtonCtrl::sizeHint() const {
    return QSize(16, 22);
}

void CNotifySpinButtonCtrl::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionSpinBox option;
    option.initFrom(this);
    option.rect = rect();
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    option.buttonSymbols = QAbstractSpinBox::UpDownArrows;
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    if (m_repeat.isActive())
        option.activeSubControls = m_nStep > 0 ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown;
    option.frame = false;
    painter.drawComplexControl(QStyle::CC_SpinBox, option);
}
