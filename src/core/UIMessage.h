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
