// The user-interface end of the trace channel: TraceToDebugWindow routes each finished trace
// line into the process-wide trace queue and, on the user-interface thread, moves it into the
// debug description window at once; DrainUIMessages empties the queue into that window when
// the main frame receives message 8937. Workers never touch the window.
#pragma once

#include <string>

class QWidget;

// What the trace channel needs of the debug description window.
class CDebugTextTarget {
public:
    virtual ~CDebugTextTarget() = default;
    // The window whose visibility decides whether lines are shown; null when there is none.
    virtual QWidget* GetDebugWindow() = 0;
    virtual void AppendDebugText(const std::u16string& text) = 0;
};

// The routing that the application installs as the core's TraceToDebugWindow handler.
void RouteTraceLine(const std::u16string& line);
// User-interface thread only: moves every queued line into the window while it is shown;
// lines taken while it is hidden are dropped.
void DrainUIMessages();
