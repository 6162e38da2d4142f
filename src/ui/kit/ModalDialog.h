// RunModalDialog: the one way the program runs a dialog modally. While the dialog runs the
// application windows are disabled, the preview's ghost-rectangle cursor is suppressed and
// the modal flag is up; all three come back on every way out, an exception included, which
// turns into the result -1. A dialog class with DoModal() is run through it, any other
// QDialog through exec().
#pragma once

#include "core/MessageBox.h"
#include "ui/kit/AppWindows.h"

template <class Dialog>
int RunModalDialog(Dialog* dialog) {
    if (!dialog)
        return -1;
    try {
        CEnableWindows windows;
        CDelayGhostRectCursor ghost(-1);
        ClearPreviewDragGhost();
        CModalShowingScope modal;
        if constexpr (requires { dialog->DoModal(); })
            return static_cast<int>(dialog->DoModal());
        else
            return static_cast<int>(dialog->exec());
    } catch (...) {
        return -1;
    }
}

namespace detail {
// Destroys the object's window: its own DestroyWindow when it has one, else it is hidden
// (a Qt window goes with its object).
template <class Window>
void DestroyWindowOf(Window* window) {
    if constexpr (requires { window->DestroyWindow(); })
        window->DestroyWindow();
    else
        window->hide();
}
} // namespace detail

// SafeDestroyWindow: destroys an owned modeless window and deletes its object exactly once,
// also when the object deletes itself while its window is destroyed (its destructor clears
// the delete-pending flag). Always null, for the member that held the window; exceptions
// are swallowed.
template <class Window>
Window* SafeDestroyWindow(Window* window) {
    if (!window)
        return nullptr;
    try {
        SetWindowDeletePending(true);
        detail::DestroyWindowOf(window);
        if (IsWindowDeletePending())
            delete window;
    } catch (...) {
    }
    SetWindowDeletePending(true);
    return nullptr;
}

// The form for the task window: its window is destroyed, its object never deleted here.
template <class Window>
Window* SafeDestroyWindowKeepObject(Window* window) {
    if (!window)
        return nullptr;
    try {
        SetWindowDeletePending(true);
        detail::DestroyWindowOf(window);
    } catch (...) {
    }
    SetWindowDeletePending(true);
    return nullptr;
}
