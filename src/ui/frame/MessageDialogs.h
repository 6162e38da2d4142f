// Standard message boxes that hand the foreground back: each notes the window in front,
// shows its box through the program's message box, and afterwards brings that window back to
// the top when it still exists. User-interface thread.
#pragma once

#include <QString>

class QWidget;

// OK and Cancel; true for OK. With an owner the box belongs to it, else it has none.
bool ConfirmOkCancelKeepForeground(const QString& text, QWidget* owner = nullptr);
// A plain message with OK.
void ShowMessageKeepForeground(QWidget* owner, const QString& text);
// Yes and No; true for Yes.
bool ConfirmYesNoKeepForeground(const QString& text);
