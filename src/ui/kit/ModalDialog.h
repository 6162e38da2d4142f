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
