#include "core/UIMessage.h"

#include <atomic>

#include "core/StringConversions.h"

namespace {

std::atomic<TraceWindowHandler> gTraceWindowHandler{nullptr};

} // namespace

CUIMessagePoster& GetUIMessagePoster() {
    static CUIMessagePoster poster;
    return poster;
}

void PostUIMessage(const std::string& text, CUIMessagePoster& queue, int kind) {
    queue.Push(CUIMessage(kind, text));
    queue.Notify();
}

void SetTraceToDebugWindowHandler(TraceWindowHandler handler) {
    gTraceWindowHandler.store(handler);
}

void TraceToDebugWindow(const std::u16string& line) {
    if (TraceWindowHandler handler = gTraceWindowHandler.load()) {
        handler(line);
        return;
    }
    PostUIMessage(WideToUtf8String(line), GetUIMessagePoster(), kUIMessageTraceKind);
}
