// Suspending and resuming a thread by handle, and fitting a child window to its
// parent's client area.
#pragma once

class QWidget;

// Threads cannot be suspended from outside here: a null or invalid (-1) handle answers
// false at once, and any other handle false after a trace line.
bool SuspendThreadByHandle(void* thread);
bool ResumeThreadByHandle(void* thread);

// Fits the child to its parent's client width (and height when `vertical`), minus the
// margins; moves and repaints only when the rectangle changes.
void FitWindowToParent(QWidget* child, bool vertical, int horizontalMargin, int verticalMargin);
