// CNotifySpinButtonCtrl: a small up-down control that tells its parent window once per mouse
// click how far the click moved its position: at the release of the left button it posts
// message 1124 to the parent, wParam the control's address and lParam the position at the
// press minus the position now (positive when the position went down). Holding the button
// repeats the step; the one message at release carries the whole difference.
#pragma once

#include <functional>
#include <utility>

#include <QTimer>
#include <QWidget>

#include "ui/kit/DialogHelpers.h"

class CNotifySpinButtonCtrl : public QWidget, public CSpinRangeTarget {
public:
    static constexpr unsigned kClickedMessage = 1124;

    explicit CNotifySpinButtonCtrl(QWidget* parent = nullptr);
    ~CNotifySpinButtonCtrl() override;

    int GetPos32() const { return m_nPos; }
    // Sets the position, kept inside the range; the former position.
    int SetPos32(int position);
    void SetRange32(int lower, int upper) override;
    int GetPressPos() const { return m_nPressPos; }
    bool IsRepeating() const { return m_repeat.isActive(); }
    // Called with the new position after each step of a click (the buddy field follows it).
    void SetStepHandler(std::function<void(int)> handler) { m_onStep = std::move(handler); }

    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The release: the default processing, then the message to the parent.
    void OnLButtonUp();

private:
    void Step();

    int m_nPressPos = -1;
    int m_nPos = 0;
    int m_nLower = 0;
    int m_nUpper = 100;
    // +1 while the upper half is held, -1 for the lower half.
    int m_nStep = 0;
    QTimer m_repeat;
    std::function<void(int)> m_onStep;
};
