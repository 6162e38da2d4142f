#include "ui/frame/TraceChannel.h"

#include <QWidget>

#include "platform/StringConversions.h"
#include "core/UIMessage.h"
#include "ui/frame/AppLink.h"

namespace {

CDebugTextTarget* ShownDebugWindow() {
    IAppLink* app = GetAppLink();
    CDebugTextTarget* target = app ? app->GetDebugDescriptionWindow() : nullptr;
    if (!target)
        return nullptr;
    QWidget* window = target->GetDebugWindow();
    return window && window->isVisible() ? target : nullptr;
}

} // namespace

void RouteTraceLine(const std::u16string& line) {
    IAppLink* app = GetAppLink();
    const bool onUiThread = app && app->IsUiThread();
    // On the window's own thread a line that nobody would see is not even queued.
    if (onUiThread && !ShownDebugWindow())
        return;
    PostUIMessage(WideToUtf8String(line), GetUIMessagePoster(), kUIMessageTraceKind);
    // The line is in the window before the call returns, behind the workers' earlier lines.
    if (onUiThread)
        DrainUIMessages();
}

void DrainUIMessages() {
    CUIMessagePoster& queue = GetUIMessagePoster();
    int size = queue.GetCount();
    while (size != 0) {
        // The queue's lock is held only inside PopFront, never while the window is touched.
        const CUIMessage message = queue.PopFront();
        if (!message.m_text.empty()) {
            if (CDebugTextTarget* target = ShownDebugWindow())
                target->AppendDebugText(Utf8StringToWide(message.m_text));
        }
        size = queue.GetCount();
    }
}
