// CNotifySliderCtrl: a slider that tells its parent window when the user lets go of it: after
// a left-button or key release it sends message 30331 with the slider as wParam.
#pragma once

#include <QSlider>

inline constexpr unsigned kSliderReleasedMessage = 30331;

class CNotifySliderCtrl : public QSlider {
public:
    explicit CNotifySliderCtrl(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void NotifyParent();
};
