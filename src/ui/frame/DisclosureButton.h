// CDisclosureButton: the small triangle button in the header row of a disclosure section.
// Its open state is the mode button's down state; a click tells the parent window (message
// 1536, wParam the button, lParam the state before the click), which switches the section
// through its group. Icons of the language pack: closed 2042, open 167, with the focus (or
// pressed) 169 closed and 170 open, drawn 16 x 16 in the middle.
#pragma once

#include <array>

#include <QPixmap>

#include "ui/frame/ModeButton.h"

inline constexpr unsigned kDisclosureButtonMessage = 1536;

class CDisclosureButton : public CModeButton {
public:
    static constexpr int kClosedIcon = 2042;
    static constexpr int kOpenIcon = 167;
    static constexpr int kClosedFocusIcon = 169;
    static constexpr int kOpenFocusIcon = 170;

    explicit CDisclosureButton(QWidget* parent = nullptr);
    ~CDisclosureButton() override;

    bool IsOpen() const { return IsDown(); }

protected:
    void DrawItem(QPainter& painter, const QRect& rect) override;
    void showEvent(QShowEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void LoadIcons();
    // The bare arrow is named by its section's header: the label in its row, to its right,
    // becomes its buddy unless a label or a name already names it.
    void TakeHeaderLabel();

    // Closed, open, closed with focus, open with focus.
    std::array<QPixmap, 4> m_icons;
};
