// RunKeepingWindowsLive: a long step that reports no progress and touches no window (a file
// conversion after a scan, say) runs on a thread of its own while the user-interface thread
// goes on answering: its event loop runs until the step has ended, with the application
// windows disabled meanwhile as under the progress window, so that nothing starts a second
// operation or closes a window under the step. Off the user-interface thread, without an
// application object, or when no thread can be started, the step runs in place. What the
// step throws is thrown here.
#pragma once

#include <functional>

void RunKeepingWindowsLive(const std::function<void()>& step);
