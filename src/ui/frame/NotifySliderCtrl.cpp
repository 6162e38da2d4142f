#include "ui/frame/NotifySliderCtrl.h"

#include <cstdint>

#include <QCoreApplication>
#include <QMouseEvent>

#include "ui/kit/QtPlatform.h"

CNotifySliderCtrl::CNotifySliderCtrl(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {}

void CNotifySliderCtrl::NotifyParent() {
    // Sent, not posted: the parent handles the release before the slider returns.
    if (QWidget* parent = parentWidget()) {
        CWindowMessageEvent message(kSliderReleasedMessage, reinterpret_cast<std::uintptr_t>(this), 0);
        QCoreApplication::sendEvent(parent, &message);
    }
}

void CNotifySliderCtrl::mouseReleaseEvent(QMouseEvent* event) {
    QSlider::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        NotifyParent();
}

void CNotifySliderCtrl::keyReleaseEvent(QKeyEvent* event) {
    QSlider::keyReleaseEvent(event);
    NotifyParent();
}
