// The operator's notice of remote requests that could not be carried out: one window that
// does not block, collecting the texts until the operator dismisses it. A peer's requests
// never put a modal box on the screen and never wait for one.
#pragma once

#include <string>

class QWidget;

// Adds the text to the notice and shows it (made on first use, above the main window,
// without taking the focus). An empty text adds nothing.
void ShowRemoteNotice(const std::u16string& text);
// The notice window (null while none was made), and its texts in order.
QWidget* GetRemoteNoticeWindow();
std::u16string GetRemoteNoticeText();
// Dismisses the notice: hidden, its texts emptied.
void DismissRemoteNotice();
