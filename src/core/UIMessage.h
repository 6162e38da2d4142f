// The trace channel to the debug description window: a queued line (CUIMessage) and the
// process-wide window message queue that carries lines from any thread to the window's thread,
// which drains it when message 8937 arrives.
#pragma once

#include <string>

#include "core/SafeQueue.h"
#include "core/WindowMessageQueue.h"

class CUIMessage {
public:
    CUIMessage() = default;
    CUIMessage(int kind, std::string text) : m_kind(kind), m_text(std::move(text)) {}
    CUIMessage(const CUIMessage&) = default;
    CUIMessage& operator=(const CUIMessage&) = default;
    virtual ~CUIMessage() = default;

    std::int32_t m_kind = 0;
    std::string m_text; // UTF-8
};

// Kind of the lines of the trace channel.
inline constexpr int kUIMessageTraceKind = 1;
// The window message that tells the target that lines are waiting.
inline constexpr int kUIMessagePosterMessage = 8937;
// The line end of timed trace lines and of the debug description window.
inline const std::u16string kTraceLineEnd = u"\r\n";

class CUIMessagePoster : public CWindowMessageQueue<CSafeQueue<CUIMessage>, CUIMessage> {
public:
    CUIMessagePoster() { SetMessage(kUIMessagePosterMessage); }
};

// The process-wide trace queue: message 8937, no window until the main frame registers one.
CUIMessagePoster& GetUIMessagePoster();

// Pushes a copy of the text with the kind, then notifies the queue's window.
void PostUIMessage(const std::string& text, CUIMessagePoster& queue, int kind);

// Hands one finished trace line to the debug description window; callable from any thread. The
// user interface installs the routing it needs (on its own thread it only queues while the window
// is shown, and drains at once); without it the line is queued on the trace queue as a worker's is.
using TraceWindowHandler = void (*)(const std::u16string& line);
void SetTraceToDebugWindowHandler(TraceWindowHandler handler);
void TraceToDebugWindow(const std::u16string& line);

// --- The local server's trace road ---
// Where LocalServerTrace sends its lines; none at load.
using LocalServerTraceSinkFunction = void (*)(const std::string& text);
void SetLocalServerTraceSink(LocalServerTraceSinkFunction sink);
LocalServerTraceSinkFunction GetLocalServerTraceSink();
// On the main thread with a sink set: formats the line (cut to 999 characters) and hands it
// to the sink. Elsewhere nothing. True when called on the main thread.
bool LocalServerTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same on a second sink that nothing installs: only the thread test.
bool LocalServerTrace2(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "HH:MM:SS:<tick> (d <ms since its previous line>) <text>\r\n" to TraceToDebugWindow.
void TraceLocalServerLine(const std::string& text);
// The sink is TraceLocalServerLine while trace bit 17 (local server) is set, else none.
void UpdateLocalServerTraceSink();
// The tick of the previous local-server line is 0 at load, so the first line shows a
// difference of 0.
// Forgets the tick of the previous local-server line (its next line shows a difference of 0).
void ResetLocalServerTraceTick();
