#include "core/UIMessage.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "core/MessageBox.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "platform/Clock.h"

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

// --- The local server's trace road ---

namespace {

std::atomic<LocalServerTraceSinkFunction> gLocalServerSink{nullptr};
// Only the main thread formats into it.
char gLocalServerBuffer[1000];
// The tick of the previous local-server line; 0 until the first line, whose difference is 0.
std::atomic<std::uint32_t> gTraceStartTick{0};

} // namespace

void SetLocalServerTraceSink(LocalServerTraceSinkFunction sink) {
    gLocalServerSink.store(sink);
}

LocalServerTraceSinkFunction GetLocalServerTraceSink() {
    return gLocalServerSink.load();
}

bool LocalServerTrace(const char* format, ...) {
    if (!IsOnMainThread())
        return false;
    LocalServerTraceSinkFunction sink = gLocalServerSink.load();
    if (!sink || !format)
        return true;
    va_list args;
    va_start(args, format);
    std::vsnprintf(gLocalServerBuffer, sizeof gLocalServerBuffer, format, args);
    va_end(args);
    sink(std::string(gLocalServerBuffer));
    return true;
}

bool LocalServerTrace2(const char*, ...) {
    return IsOnMainThread();
}

void TraceLocalServerLine(const std::string& text) {
    SLocalTime now = GetLocalTimeNow();
    const std::uint32_t tick = GetTickCount();
    const std::uint32_t previous = gTraceStartTick.exchange(tick);
    char header[64];
    std::snprintf(header, sizeof header, "%02d:%02d:%02d:%u (d %u) ", now.hour, now.minute, now.second, tick,
                  previous == 0 ? 0u : tick - previous);
    TraceToDebugWindow(Utf8StringToWide(header) + Utf8StringToWide(text) + kTraceLineEnd);
}

void UpdateLocalServerTraceSink() {
    SetLocalServerTraceSink((GetTraceMask() & eTraceLocalServer) ? &TraceLocalServerLine : nullptr);
}

void ResetLocalServerTraceTick() {
    gTraceStartTick.store(0);
}
