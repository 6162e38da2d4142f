#include "remote/NDKServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

#include "core/TraceLog.h"
#include "platform/Clock.h"

namespace {

// Bytes taken from one connection per pass, so that a fast sender cannot starve the others.
constexpr std::size_t kMaxReadPerPass = 64 * 1024;
constexpr std::size_t kReadChunk = 4096;

// Ends the sending side and closes the connection. Unread input would make the close reset the
// connection and could destroy a notice just sent, so what is waiting is taken first.
void CloseAfterDraining(int fd) {
    shutdown(fd, SHUT_WR);
    std::uint8_t scratch[kReadChunk];
    for (std::size_t drained = 0; drained < kMaxReadPerPass;) {
        const ssize_t got = recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (got <= 0)
            break;
        drained += static_cast<std::size_t>(got);
    }
    close(fd);
}

} // namespace

struct CNDKServer::CUser {
    std::int32_t m_id = 0;
    int m_fd = -1;
    CNDKMessageParser m_parser;
    std::vector<std::uint8_t> m_output;
    std::size_t m_outputSent = 0;
    // Tick count when the message now being read began to arrive.
    bool m_partial = false;
    std::uint32_t m_partialSince = 0;

    std::size_t Pending() const { return m_output.size() - m_outputSent; }
};

CNDKServer::CNDKServer() = default;

CNDKServer::~CNDKServer() {
    ShutDownQuietly();
}

void CNDKServer::ShutDownQuietly() {
    m_callbacksEnabled = false;
    ShutDownServer();
}

CNDKServer::CUser* CNDKServer::FindUser(std::int32_t userId) {
    for (auto& user : m_users)
        if (user->m_id == userId)
            return user.get();
    return nullptr;
}

std::vector<std::int32_t> CNDKServer::GetUserIds() const {
    std::vector<std::int32_t> ids;
    ids.reserve(m_users.size());
    for (const auto& user : m_users)
        ids.push_back(user->m_id);
    return ids;
}

void CNDKServer::ReportDropped(std::int32_t userId, int reason) {
    if (m_callbacksEnabled)
        OnUserDropped(userId, reason);
}

bool CNDKServer::FailListen(const char* step, int error, int fd) {
    m_listenError = error != 0 ? std::system_category().message(error) : std::string(step);
    TraceLog(kTraceAll, "Remote server: listening on %s:%d failed (%s): %s\n", m_listenAddress.c_str(), m_port,
             step, m_listenError.c_str());
    if (fd >= 0)
        close(fd);
    m_port = -1;
    return false;
}

bool CNDKServer::ListenOnPort(int port) {
    m_listenError.clear();
    if (m_listener >= 0) {
        close(m_listener);
        m_listener = -1;
        if (m_reserve >= 0)
            close(m_reserve);
        m_reserve = -1;
        m_port = -1;
        m_listenError = "already listening";
        return false;
    }
    m_port = port;
    if (port < 0 || port > 65535)
        return FailListen("the port is not between 0 and 65535", 0, -1);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, m_listenAddress.c_str(), &address.sin_addr) != 1)
        return FailListen("the address is not an IPv4 address", 0, -1);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return FailListen("socket", errno, -1);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return FailListen("bind", errno, fd);
    // The longest listen queue the system allows: a burst of clients waits there for its
    // accept instead of overflowing the queue and being reset.
    if (listen(fd, SOMAXCONN) != 0)
        return FailListen("listen", errno, fd);
    m_reserve = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (m_reserve < 0)
        return FailListen("reserve descriptor", errno, fd);
    m_listener = fd;
    return true;
}

int CNDKServer::GetListeningPort() const {
    if (m_listener < 0)
        return -1;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    return ntohs(address.sin_port);
}

void CNDKServer::AcceptConnections() {
    for (;;) {
        const int fd = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if ((errno == EMFILE || errno == ENFILE) && RefuseWithReserve())
                continue;
            return;
        }
        if (!AcceptsConnection()) {
            close(fd);
            continue;
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto user = std::make_unique<CUser>();
        user->m_id = ++m_lastUserId;
        user->m_fd = fd;
        user->m_parser.SetMaxMessageSize(m_maxMessageSize);
        const std::int32_t id = user->m_id;
        m_users.push_back(std::move(user));
        if (m_callbacksEnabled)
            OnUserJoined(id);
    }
}

bool CNDKServer::RefuseWithReserve() {
    if (m_reserve < 0)
        return false;
    close(m_reserve);
    m_reserve = -1;
    const int fd = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
        TraceLog(kTraceAll, "Remote server: no descriptor left for a new connection (%d users): closed with -5\n",
                 GetUserCount());
        const std::vector<std::uint8_t> notice = CNDKMessage(eNDKServerClosesConnection).ToBytes();
        (void)send(fd, notice.data(), notice.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        CloseAfterDraining(fd);
    }
    m_reserve = open("/dev/null", O_RDONLY | O_CLOEXEC);
    return fd >= 0 && m_reserve >= 0;
}

bool CNDKServer::Flush(CUser& user) {
    while (user.Pending() > 0) {
        const ssize_t sent = send(user.m_fd, user.m_output.data() + user.m_outputSent, user.Pending(),
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            user.m_outputSent += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        return false;
    }
    if (user.Pending() == 0) {
        user.m_output.clear();
        user.m_outputSent = 0;
    } else if (user.m_outputSent > user.m_output.size() / 2) {
        user.m_output.erase(user.m_output.begin(),
                            user.m_output.begin() + static_cast<std::ptrdiff_t>(user.m_outputSent));
        user.m_outputSent = 0;
    }
    return true;
}

bool CNDKServer::QueueOutput(CUser& user, const CNDKMessage& message) {
    std::vector<std::uint8_t> bytes = message.ToBytes();
    if (user.Pending() + bytes.size() > m_maxPendingOutput)
        return false;
    user.m_output.insert(user.m_output.end(), bytes.begin(), bytes.end());
    return Flush(user);
}

void CNDKServer::RemoveUser(std::int32_t userId) {
    auto it =
        std::find_if(m_users.begin(), m_users.end(), [&](const auto& user) { return user->m_id == userId; });
    if (it == m_users.end())
        return;
    CloseAfterDraining((*it)->m_fd);
    m_users.erase(it);
}

bool CNDKServer::SendToUser(std::int32_t userId, const CNDKMessage& message) {
    CUser* user = FindUser(userId);
    if (!user) {
        ReportDropped(userId, eNDKSendFailed);
        return false;
    }
    if (!QueueOutput(*user, message)) {
        RemoveUser(userId);
        ReportDropped(userId, eNDKSendFailed);
        return false;
    }
    return true;
}

bool CNDKServer::DropUser(std::int32_t userId, int reason) {
    CUser* user = FindUser(userId);
    if (!user) {
        ReportDropped(userId, eNDKSendFailed);
        return false;
    }
    const bool sent = QueueOutput(*user, CNDKMessage(eNDKServerClosesConnection));
    RemoveUser(userId);
    ReportDropped(userId, sent ? reason : eNDKSendFailed);
    return sent;
}

void CNDKServer::DropAllUsers() {
    std::vector<std::int32_t> failed;
    for (auto& user : m_users)
        if (!QueueOutput(*user, CNDKMessage(eNDKServerClosesConnection)))
            failed.push_back(user->m_id);
    for (std::int32_t id : failed) {
        RemoveUser(id);
        ReportDropped(id, eNDKSendFailed);
    }
    while (!m_users.empty())
        RemoveUser(m_users.front()->m_id);
}

void CNDKServer::ShutDownServer() {
    if (m_listener >= 0) {
        std::vector<std::int32_t> failed;
        for (auto& user : m_users)
            if (!QueueOutput(*user, CNDKMessage(eNDKServerShuttingDown)))
                failed.push_back(user->m_id);
        for (std::int32_t id : failed) {
            RemoveUser(id);
            ReportDropped(id, eNDKSendFailed);
        }
    }
    DropAllUsers();
    if (m_listener >= 0) {
        close(m_listener);
        m_listener = -1;
    }
    if (m_reserve >= 0) {
        close(m_reserve);
        m_reserve = -1;
    }
    m_port = -1;
}

bool CNDKServer::SendPing(std::int32_t userId) {
    CNDKMessage ping(eNDKPingFromServer);
    ping.Add(CNDKMessageData::UInt32(GetTickCount(), eNDKLong));
    return SendToUser(userId, ping);
}

void CNDKServer::ReceiveFrom(std::int32_t userId) {
    CUser* user = FindUser(userId);
    if (!user)
        return;
    std::vector<CNDKMessage> messages;
    bool failed = false;
    bool ended = false;
    std::uint8_t chunk[kReadChunk];
    for (std::size_t total = 0; total < kMaxReadPerPass && !failed;) {
        const ssize_t got = recv(user->m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got == 0) {
            ended = true;
            break;
        }
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                failed = true;
            break;
        }
        total += static_cast<std::size_t>(got);
        for (std::size_t offset = 0; offset < static_cast<std::size_t>(got);) {
            std::size_t consumed = 0;
            const auto status =
                user->m_parser.Parse(chunk + offset, static_cast<std::size_t>(got) - offset, consumed);
            offset += consumed;
            if (status == CNDKMessageParser::eError) {
                failed = true;
                break;
            }
            if (status != CNDKMessageParser::eComplete)
                break;
            messages.push_back(user->m_parser.TakeMessage());
            user->m_partial = false;
        }
    }
    if (user->m_parser.IsMidMessage() && !user->m_partial) {
        user->m_partial = true;
        user->m_partialSince = GetTickCount();
    }

    // Messages completed before a failure are still handled, in order.
    for (const CNDKMessage& message : messages) {
        if (!FindUser(userId))
            return;
        switch (message.GetId()) {
        case eNDKClientLeaves:
            DropUser(userId, eNDKUserLeft);
            return;
        case eNDKPingFromServer: {
            const std::uint32_t sentAt = message.GetNbElements() > 0 ? message.GetElement(0).GetUInt32() : 0;
            if (m_callbacksEnabled)
                OnPingTime(userId, GetTickCount() - sentAt);
            break;
        }
        case eNDKPingFromClient:
            SendToUser(userId, message);
            break;
        default:
            if (m_callbacksEnabled)
                OnUserMessage(userId, message);
            break;
        }
    }
    // A connection that ends (even between messages) or breaks loses its user: a client
    // that vanished would otherwise hold its place until a send to it failed.
    if ((failed || ended) && FindUser(userId))
        DropUser(userId, eNDKReceiveFailed);
}

void CNDKServer::CheckMessageTimeouts() {
    const std::uint32_t now = GetTickCount();
    std::vector<std::int32_t> late;
    for (const auto& user : m_users)
        if (user->m_partial && now - user->m_partialSince >= m_messageTimeoutMs)
            late.push_back(user->m_id);
    for (std::int32_t id : late)
        DropUser(id, eNDKReceiveFailed);
}

int CNDKServer::NextTimeout(int timeoutMs) const {
    const std::uint32_t now = GetTickCount();
    long wait = timeoutMs < 0 ? LONG_MAX : timeoutMs;
    for (const auto& user : m_users) {
        if (!user->m_partial)
            continue;
        const std::uint32_t elapsed = now - user->m_partialSince;
        const long left = elapsed >= m_messageTimeoutMs ? 0 : long(m_messageTimeoutMs - elapsed);
        wait = std::min(wait, left);
    }
    return wait == LONG_MAX ? -1 : static_cast<int>(std::min<long>(wait, INT_MAX));
}

std::vector<CNDKServer::SWatchedSocket> CNDKServer::GetWatchedSockets() const {
    std::vector<SWatchedSocket> sockets;
    if (m_listener >= 0)
        sockets.push_back({m_listener, true, false});
    for (const auto& user : m_users)
        sockets.push_back({user->m_fd, true, user->Pending() > 0});
    return sockets;
}

int CNDKServer::ProcessSocketEvents(int timeoutMs) {
    std::vector<pollfd> fds;
    std::vector<std::int32_t> ids;
    if (m_listener >= 0) {
        fds.push_back({m_listener, POLLIN, 0});
        ids.push_back(0);
    }
    for (const auto& user : m_users) {
        fds.push_back({user->m_fd, static_cast<short>(POLLIN | (user->Pending() > 0 ? POLLOUT : 0)), 0});
        ids.push_back(user->m_id);
    }
    int worked = 0;
    if (!fds.empty() || timeoutMs > 0) {
        const int ready = poll(fds.data(), fds.size(), NextTimeout(timeoutMs));
        for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            ++worked;
            if (ids[i] == 0) {
                if (m_listener == fds[i].fd)
                    AcceptConnections();
                continue;
            }
            CUser* user = FindUser(ids[i]);
            if (!user)
                continue;
            if ((fds[i].revents & POLLOUT) && !Flush(*user)) {
                RemoveUser(ids[i]);
                ReportDropped(ids[i], eNDKSendFailed);
                continue;
            }
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                ReceiveFrom(ids[i]);
        }
    }
    CheckMessageTimeouts();
    return worked;
}
