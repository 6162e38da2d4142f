// Ctrl+C and SIGTERM close the main frame as the user's close would: the signal handler only
// writes a byte into a pipe, whose reading end the event loop watches (self-pipe). The
// signals are unblocked while the closer lives (the host blocks them while it loads the
// library) and get their default action back when it ends.
#pragma once

#include <functional>

class QSocketNotifier;

class CSignalCloser {
public:
    // `close` runs on the user-interface thread for each signal received.
    explicit CSignalCloser(std::function<void()> close);
    CSignalCloser(const CSignalCloser&) = delete;
    CSignalCloser& operator=(const CSignalCloser&) = delete;
    ~CSignalCloser();

    bool IsActive() const { return m_readFd >= 0; }

private:
    void OnReadable();

    std::function<void()> m_close;
    int m_readFd = -1;
    QSocketNotifier* m_notifier = nullptr;
};
