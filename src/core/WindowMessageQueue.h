// A guarded queue or vector that tells a window when elements are waiting: the producer pushes,
// then calls Notify, which posts the queue's message number to its window; the window's thread
// drains the queue. Posting goes through the installed window message poster.
#pragma once

#include <atomic>

#include "core/WindowMessagePoster.h"

template <typename Q, typename T>
class CWindowMessageQueue : public Q {
public:
    void SetWindow(WindowHandle window) { m_window.store(window); }
    void SetMessage(int number) { m_message.store(number); }
    void ResetTarget() {
        m_window.store(nullptr);
        m_message.store(-1);
    }
    WindowHandle GetWindow() const { return m_window.load(); }
    int GetMessage() const { return m_message.load(); }

    // Posts the message number to the window when elements are waiting and a target is set;
    // the result of the post, else 0. The post happens after the lock is released.
    int Notify() {
        if (this->GetCount() <= 0)
            return 0;
        return PostToWindow(m_message.load());
    }

    // Posts the given number to the queue's window; the result of the post, else 0.
    int PostToWindow(int number) {
        WindowHandle window = m_window.load();
        if (!window || number == -1)
            return 0;
        return PostWindowMessage(window, static_cast<unsigned>(number), 0, 0);
    }

private:
    std::atomic<WindowHandle> m_window{nullptr};
    std::atomic<int> m_message{-1};
};
