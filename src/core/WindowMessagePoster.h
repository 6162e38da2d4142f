// Posting numbered window messages from the core. The user interface installs a poster that
// delivers them to its windows as posted events; without one, a headless poster keeps the
// posted messages in a list, so that tests and tools can see what would have been delivered.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

// A window of the user interface, opaque to the core. Null means no window.
using WindowHandle = void*;

class CWindowMessagePoster {
public:
    virtual ~CWindowMessagePoster() = default;
    // Non-zero when the message was queued for the window.
    virtual int PostWindowMessage(WindowHandle window, unsigned message, std::uintptr_t wParam,
                                  std::intptr_t lParam) = 0;
};

struct CPostedWindowMessage {
    WindowHandle m_window = nullptr;
    unsigned m_message = 0;
    std::uintptr_t m_wParam = 0;
    std::intptr_t m_lParam = 0;
};

// The headless default: every post to a window succeeds and is kept in order.
class CQueuedWindowMessagePoster : public CWindowMessagePoster {
public:
    int PostWindowMessage(WindowHandle window, unsigned message, std::uintptr_t wParam,
                          std::intptr_t lParam) override;
    // Hands over the messages posted so far and forgets them.
    std::vector<CPostedWindowMessage> TakePosted();
    // Keeps a thread message of the main thread (null window) in the same list.
    void RecordThreadMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

private:
    std::mutex m_lock;
    std::vector<CPostedWindowMessage> m_posted;
};

// Installs the poster (not owned; it must outlive its use). Null restores the headless default.
void SetWindowMessagePoster(CWindowMessagePoster* poster);
CWindowMessagePoster& GetWindowMessagePoster();
// The headless default poster, also when another one is installed.
CQueuedWindowMessagePoster& GetHeadlessWindowMessagePoster();

// Posts through the installed poster; 0 without a window.
int PostWindowMessage(WindowHandle window, unsigned message, std::uintptr_t wParam = 0,
                      std::intptr_t lParam = 0);

// Thread messages of the application's main thread (the user-interface thread), which the
// application object answers. The user interface installs the handler that queues them for
// that thread; without one they go to the headless poster with a null window.
using AppThreadMessagePoster = int (*)(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
void SetAppThreadMessagePoster(AppThreadMessagePoster poster);
// Non-zero when the message was queued.
int PostAppThreadMessage(unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
