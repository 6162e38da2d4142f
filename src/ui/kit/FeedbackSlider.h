// The slider that reports every user action (press, release, key, drag, wheel) to its owner
// window with the position it had before, the jump-to-click handling every slider of the
// program shares, and the owner-drawn colour swatch.
#pragma once

#include <functional>

#include <QAbstractButton>
#include <QColor>
#include <QRect>
#include <QSlider>

class CFeedbackSlider : public QSlider {
public:
    // Event codes of the owner callback.
    enum EEvent { eButtonUp = 0, eButtonDown = 1, eKeyUp = 2, eKeyDown = 3, eMoved = 4 };
    static constexpr int kNoPosition = -1000000000;
    // Answers the owner object when the parent is of the owner class, else null.
    using OwnerCast = std::function<void*(QWidget* parent)>;
    using Callback = std::function<void(void* owner, int event, CFeedbackSlider* slider, int previous)>;

    explicit CFeedbackSlider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    // Range (a minimum above the maximum is lowered to it), position clamped into it; the
    // position becomes the last reported one.
    void SetupRange(int minimum, int maximum, int position);
    void SetCallback(OwnerCast cast, Callback callback);
    int GetLastPos() const { return m_LastPos; }
    // Calls the owner when the parent is one, then takes the current position as the last.
    void NotifyOwner(int event);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int m_LastPos = kNoPosition;
    OwnerCast m_cast;
    Callback m_Callback;
};

// The slider whose owner is a window of class T, reporting to a member function of it.
template <class T>
class CGenericFeedBackSlider : public CFeedbackSlider {
public:
    using Member = void (T::*)(int event, QSlider* slider, int previous);
    explicit CGenericFeedBackSlider(QWidget* parent = nullptr, Qt::Orientation orientation = Qt::Horizontal)
        : CFeedbackSlider(orientation, parent) {}
    void Setup(Member callback, int minimum, int maximum, int position) {
        SetCallback([](QWidget* parent) -> void* { return dynamic_cast<T*>(parent); },
                    [callback](void* owner, int event, CFeedbackSlider* slider, int previous) {
                        if (callback)
                            (static_cast<T*>(owner)->*callback)(event, slider, previous);
                    });
        SetupRange(minimum, maximum, position);
    }
};

// The position a point selects on a slider channel (left/top to right/bottom, exclusive of
// the far edge as a window rectangle): the minimum at or before the start, the maximum at or
// after the end, else proportional, rounded half away from zero; with an empty channel the
// current position.
int SliderPositionFromPoint(int current, int minimum, int maximum, const QRect& channel, bool vertical,
                            const QPoint& point);
// A click beside the thumb moves it there at once (a value change the parent hears). True
// when it moved the thumb or the position was already the clicked one; false on the thumb.
bool SliderJumpToClick(QSlider* slider, int x, int y);
// The thumb and the channel of a slider as its style draws them.
QRect SliderThumbRect(const QSlider* slider);
QRect SliderChannelRect(const QSlider* slider);

// A button that shows nothing but a solid colour.
class CColorView : public QAbstractButton {
public:
    explicit CColorView(QWidget* parent = nullptr);
    void SetColor(const QColor& color);
    QColor GetColor() const { return m_Color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_Color{255, 255, 255};
};
