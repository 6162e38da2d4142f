#include "ui/kit/FeedbackSlider.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

CFeedbackSlider::CFeedbackSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {}

void CFeedbackSlider::SetupRange(int minimum, int maximum, int position) {
    minimum = std::min(minimum, maximum);
    setRange(minimum, maximum);
    position = std::clamp(position, minimum, maximum);
    setValue(position);
    m_LastPos = position;
}

void CFeedbackSlider::SetCallback(OwnerCast cast, Callback callback) {
    m_cast = std::move(cast);
    m_Callback = std::move(callback);
}

void CFeedbackSlider::NotifyOwner(int event) {
    void* owner = m_cast ? m_cast(parentWidget()) : nullptr;
    if (!owner || !m_Callback)
        return;
    m_Callback(owner, event, this, m_LastPos);
    m_LastPos = sliderPosition();
}

void CFeedbackSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint p = event->position().toPoint();
        SliderJumpToClick(this, p.x(), p.y());
    }
    QSlider::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        NotifyOwner(eButtonDown);
}

void CFeedbackSlider::mouseReleaseEvent(QMouseEvent* event) {
    QSlider::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        NotifyOwner(eButtonUp);
}

void CFeedbackSlider::mouseMoveEvent(QMouseEvent* event) {
    QSlider::mouseMoveEvent(event);
    if ((event->buttons() & Qt::LeftButton) && sliderPosition() != m_LastPos)
        NotifyOwner(eMoved);
}

void CFeedbackSlider::keyPressEvent(QKeyEvent* event) {
    QSlider::keyPressEvent(event);
    NotifyOwner(eKeyDown);
}

void CFeedbackSlider::keyReleaseEvent(QKeyEvent* event) {
    QSlider::keyReleaseEvent(event);
    NotifyOwner(eKeyUp);
}

void CFeedbackSlider::wheelEvent(QWheelEvent* event) {
    QSlider::wheelEvent(event);
    if (sliderPosition() != m_LastPos)
        NotifyOwner(eMoved);
}

int SliderPositionFromPoint(int current, int minimum, int maximum, const QRect& channel, bool vertical,
                            const QPoint& point) {
    const int start = vertical ? channel.top() : channel.left();
    const int length = vertical ? channel.height() : channel.width();
    const int at = vertical ? point.y() : point.x();
    if (length <= 0)
        return current;
    if (at <= start)
        return minimum;
    if (at >= start + length)
        return maximum;
    const double offset = std::max(0, at - start);
    const double exact = minimum + offset / length * (maximum - minimum);
    const int rounded = static_cast<int>(exact < 0 ? std::ceil(exact - 0.5) : std::floor(exact + 0.5));
    return std::clamp(rounded, minimum, maximum);
}

namespace {
QStyleOptionSlider FeedbackSliderOption(const QSlider* slider) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.subControls = QStyle::SC_None;
    option.activeSubControls = QStyle::SC_None;
    option.orientation = slider->orientation();
    option.maximum = slider->maximum();
    option.minimum = slider->minimum();
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    option.upsideDown = slider->orientation() == Qt::Horizontal ? slider->invertedAppearance()
                                                                : !slider->invertedAppearance();
    option.direction = Qt::LeftToRight;
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    if (slider->orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    return option;
}
} // namespace

QRect SliderThumbRect(const QSlider* slider) {
    const QStyleOptionSlider option = FeedbackSliderOption(slider);
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
}

QRect SliderChannelRect(const QSlider* slider) {
    const QStyleOptionSlider option = FeedbackSliderOption(slider);
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
}

bool SliderJumpToClick(QSlider* slider, int x, int y) {
    if (!slider)
        return false;
    const QPoint point(x, y);
    if (SliderThumbRect(slider).contains(point))
        return false;
    const int current = slider->value();
    const int p = SliderPositionFromPoint(current, slider->minimum(), slider->maximum(), SliderChannelRect(slider),
                                          slider->orientation() == Qt::Vertical, point);
    if (p == current)
        return true;
    // The value change is the scroll notification the parent hears.
    slider->setValue(p);
    return true;
}

CColorView::CColorView(QWidget* parent) : QAbstractButton(parent) {}

void CColorView::SetColor(const QColor& color) {
    m_Color = color;
    update();
}

void CColorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_Color);
}
