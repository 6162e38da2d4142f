// The texts of a window's controls as the core sees them: the user interface implements the small
// interface over its dialogs, and the helpers below change a control's text only when it changed,
// so that a control that is updated often does not flicker.
#pragma once

#include <string>

// The control that SetControlTextIfChanged writes.
inline constexpr int kControlTextStatusId = 1067;

class IControlTextWindow {
public:
    virtual ~IControlTextWindow() = default;
    virtual std::u16string GetControlText(int controlId) = 0;
    virtual void SetControlText(int controlId, const std::u16string& text) = 0;
};

// Replaces the text of control 1067 when the window exists and the text differs from the
// current one without regard to case, or the current text is empty and the new one is not.
// True when the text was set.
bool SetControlTextIfChanged(IControlTextWindow* window, const std::u16string& text);
// Sets the control's text to the decimal value when the window exists and the control is empty or
// shows another integer. True when the text was set.
bool SetControlIntIfChanged(IControlTextWindow* window, int controlId, int value);
// The control's text read as a decimal integer (0 when it does not start with one).
int GetControlInt(IControlTextWindow* window, int controlId);
