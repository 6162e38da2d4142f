// The operator's notice of remote requests that could not be carried out: one small window
// that does not block and never takes the keyboard focus, collecting the texts until the
// operator dismisses it. A text that comes again is counted on its line instead of being
// added once more. It is placed beside the main window where the screen has room, so that it
// covers none of the window's controls; on a screen without room, in its lower right corner.
// A peer's requests never put a modal box on the screen and never wait for one.
#pragma once

#include <string>

class QRect;
class QSize;
class QWidget;

// Adds the text to the notice and shows it (made on first use, without taking the focus). An
// empty text adds nothing.
void ShowRemoteNotice(const std::u16string& text);
// The notice window (null while none was made), and its lines in order: each text once, with
// " (N times)" after it when it came N > 1 times.
QWidget* GetRemoteNoticeWindow();
std::u16string GetRemoteNoticeText();
// Dismisses the notice: hidden, its texts emptied.
void DismissRemoteNotice();
// Where a notice of the wanted size goes on a screen whose free area is `screen`, beside the
// main window's frame `mainFrame` (its own frame included): in the largest strip outside the
// main window that holds at least `minimum`, shrunk to the strip; else in the lower right
// corner of the screen.
QRect PlaceRemoteNotice(const QRect& screen, const QRect& mainFrame, const QSize& wanted, const QSize& minimum);
