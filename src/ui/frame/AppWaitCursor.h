// The application's wait cursor: shown over every window until its matching end. Calls nest;
// the cursor goes back when the last one ends.
#pragma once

void BeginAppWaitCursor();
void EndAppWaitCursor();
// How many begins are not ended yet.
int GetAppWaitCursorDepth();
