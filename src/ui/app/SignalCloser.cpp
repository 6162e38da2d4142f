#include "ui/app/SignalCloser.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace {

std::atomic<int> gWriteFd{-1};

void OnSignal(int) {
    const int saved = errno;
    const int fd = gWriteFd.load();
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

void SetHandler(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

sigset_t ClosingSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

CSignalCloser::CSignalCloser(std::function<void()> close) : m_close(std::move(close)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_readFd = fds[0];
    gWriteFd.store(fds[1]);
    m_notifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read);
    QObject::connect(m_notifier, &QSocketNotifier::activated, [this] { OnReadable(); });
    SetHandler(&OnSignal);
    // A signal that came while the library loaded is delivered now, into the pipe.
    const sigset_t closing = ClosingSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &closing, nullptr);
}

CSignalCloser::~CSignalCloser() {
    if (m_readFd < 0)
        return;
    SetHandler(SIG_DFL);
    delete m_notifier;
    const int writeFd = gWriteFd.exchange(-1);
    ::close(writeFd);
    ::close(m_readFd);
}

void CSignalCloser::OnReadable() {
    char bytes[16];
    bool received = false;
    while (::read(m_readFd, bytes, sizeof bytes) > 0)
        received = true;
    if (received && m_close)
        m_close();
}
