// The application's wait cursor: shown over every window until its matching end. Calls nest;
// the cursor goes back when the last one ends.
#pragma once

void BeginAppWaitCursor();
void EndAppWaitCursor();
// How many begins are not ended yet.
int GetAppWaitCursorDepth();

// For its scope the wait cursor is off, whatever began it (a modal dialog that the user
// works in); the begins are taken up again at the end.
class CAppWaitCursorPause {
public:
    CAppWaitCursorPause();
    ~CAppWaitCursorPause();
    CAppWaitCursorPause(const CAppWaitCursorPause&) = delete;
    CAppWaitCursorPause& operator=(const CAppWaitCursorPause&) = delete;

private:
    int m_depth;
};
// Installs (or, with false, removes) the application's wait cursor as the one that the
// operations below the user interface show (core/WaitCursor.h). Only the user-interface
// thread shows it; a wait on another thread shows nothing.
void InstallAppWaitCursor(bool install);
