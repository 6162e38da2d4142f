// The frame of a modal dialog: as on the program's home platform a modal dialog or message
// box carries only its title, its system menu and its close button. Without this the X11
// window managers give every dialog minimise and maximise buttons, which leave a narrow
// dialog no room for its title. Tool windows and other modeless windows keep the buttons
// their own flags ask for.
#pragma once

#include <Qt>

class QWidget;

// The flags of a modal dialog's frame made from the window's own flags: the window type and
// the hints other than the frame's buttons are kept.
Qt::WindowFlags ModalDialogFrameFlags(Qt::WindowFlags flags);

// Gives every modal dialog the frame above when it is shown, before its window is mapped.
// Installed once on the application object; later calls do nothing.
void InstallDialogFrameFilter();
