#include "core/WindowMessagePoster.h"

#include <atomic>

namespace {

std::atomic<CWindowMessagePoster*> gInstalledPoster{nullptr};
std::atomic<AppThreadMessagePoster> gAppThreadPoster{nullptr};

} // namespace

int CQueuedWindowMessagePoster::PostWindowMessage(WindowHandle window, unsigned message,
                                                  std::uintptr_t wParam, std::intptr_t lParam) {
    if (!window)
        return 0;
    std::lock_guard lock(m_lock);
    m_posted.push_back({window, message, wParam, lParam});
    return 1;
}

std::vector<CPostedWindowMessage> CQueuedWindowMessagePoster::TakePosted() {
    std::lock_guard lock(m_lock);
    std::vector<CPostedWindowMessage> posted;
    posted.swap(m_posted);
    return posted;
}

void CQueuedWindowMessagePoster::RecordThreadMessage(unsigned message, std::uintptr_t wParam,
                                                     std::intptr_t lParam) {
    std::lock_guard lock(m_lock);
    m_posted.push_back({nullptr, message, wParam, lParam});
}

CQueuedWindowMessagePoster& GetHeadlessWindowMessagePoster() {
    static CQueuedWindowMessagePoster poster;
    return poster;
}

void SetWindowMessagePoster(CWindowMessagePoster* poster) {
    gInstalledPoster.store(poster);
}

CWindowMessagePoster& GetWindowMessagePoster() {
    CWindowMessagePoster* poster = gInstalledPoster.load();
    return poster ? *poster : GetHeadlessWindowMessagePoster();
}

int PostWindowMessage(WindowHandle window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (!window)
        return 0;
    return GetWindowMessagePoster().PostWindowMessage(window, message, wParam, lParam);
}

void SetAppThreadMessagePoster(AppThreadMessagePoster poster) {
    gAppThreadPoster.store(poster);
}

int PostAppThreadMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (AppThreadMessagePoster poster = gAppThreadPoster.load())
        return poster(message, wParam, lParam);
    GetHeadlessWindowMessagePoster().RecordThreadMessage(message, wParam, lParam);
    return 1;
}
