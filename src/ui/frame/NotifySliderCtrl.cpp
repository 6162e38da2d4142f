#include "ui/frame/NotifySliderCtrl.h"

#include <cstdint>

#include <QCoreApplication>
#include <QMouseEvent>

#include "ui/kit/QtPlatform.h"

CNotifySliderCtrl::CNotifySliderCtrl(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {}

void CNotifySliderCtrl::NotifyParent() {
    if (QWidget* parent = parentWidget())
        QCoreApplication::postEvent(parent, new CWindowMessageEvent(kSliderReleasedMessage,
                                                                    reinterpret_cast<std::uintptr_t>(this), 0));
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
