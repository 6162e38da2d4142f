// A socket client for the server tests and a server that records its callbacks. Everything
// runs on the test's thread: whenever the client waits for bytes, it pumps the server.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <dirent.h>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "remote/DataMessage.h"
#include "remote/MFCSocketServer.h"

namespace remotetest {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

inline bool PumpUntil(CNDKServer& server, const std::function<bool()>& done, int timeoutMs = 10000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        server.ProcessSocketEvents(5);
    }
    return true;
}

class CTestServer : public CMFCSocketServer {
public:
    std::vector<std::int32_t> m_joined;
    std::vector<std::pair<std::int32_t, int>> m_dropped;
    std::vector<std::pair<std::int32_t, std::uint32_t>> m_pings;

    // Takes every queued data message.
    std::vector<std::unique_ptr<CDataMessage>> TakeQueued() {
        std::vector<std::unique_ptr<CDataMessage>> messages;
        while (GetQueue().GetCount() > 0)
            messages.emplace_back(GetQueue().PopFront());
        return messages;
    }

protected:
    void OnUserJoined(std::int32_t userId) override {
        m_joined.push_back(userId);
    }
    void OnUserDropped(std::int32_t userId, int reason) override {
        m_dropped.emplace_back(userId, reason);
        CMFCSocketServer::OnUserDropped(userId, reason);
    }
    void OnPingTime(std::int32_t userId, std::uint32_t milliseconds) override {
        m_pings.emplace_back(userId, milliseconds);
    }
};

class CTestClient {
public:
    // Connects to 127.0.0.1:port; a small receive buffer is set before connecting.
    explicit CTestClient(int port, int receiveBuffer = 0) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        m_connectError = m_connected ? 0 : errno;
    }
    // Starts a non-blocking connect that the kernel completes without the server's help
    // (as long as its listen queue has room); WaitConnected tells whether it did.
    struct SStartOnly {};
    CTestClient(int port, SStartOnly) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        m_connectError = m_connected || errno == EINPROGRESS ? 0 : errno;
    }
    bool WaitConnected(int timeoutMs) {
        if (!m_connected && m_connectError == 0) {
            pollfd entry{m_fd, POLLOUT, 0};
            if (poll(&entry, 1, std::max(timeoutMs, 0)) == 1) {
                int error = 0;
                socklen_t length = sizeof error;
                getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length);
                m_connected = error == 0;
                m_connectError = error;
            }
        }
        return m_connected;
    }
    CTestClient(const CTestClient&) = delete;
    CTestClient& operator=(const CTestClient&) = delete;
    ~CTestClient() { Close(); }

    bool IsConnected() const { return m_connected; }
    int GetConnectError() const { return m_connectError; }
    void Close() {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

    bool Send(const Bytes& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads exactly `count` bytes, pumping the server while waiting; fewer when the
    // connection ends or the time runs out.
    Bytes Read(CNDKServer& server, std::size_t count, int timeoutMs = 10000) {
        Bytes bytes;
        PumpUntil(server, [&] { return ReadAvailable(bytes, count); }, timeoutMs);
        return bytes;
    }

    // Adds what has arrived to `bytes`, up to `count` in all, without waiting: true once
    // there are `count` bytes or the connection ended (or failed), false while more may come.
    bool ReadAvailable(Bytes& bytes, std::size_t count) {
        std::uint8_t chunk[4096];
        while (bytes.size() < count) {
            const std::size_t want = std::min(sizeof chunk, count - bytes.size());
            const ssize_t n = recv(m_fd, chunk, want, MSG_DONTWAIT);
            if (n > 0) {
                bytes.insert(bytes.end(), chunk, chunk + n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return false;
            return true; // end of stream or error
        }
        return true;
    }

    // True when the server closed the connection (end of stream or reset) and nothing
    // more came.
    bool ReadsEnd(CNDKServer& server, int timeoutMs = 10000) {
        bool end = false;
        bool extra = false;
        PumpUntil(
            server,
            [&] {
                std::uint8_t byte = 0;
                const ssize_t n = recv(m_fd, &byte, 1, MSG_DONTWAIT);
                if (n > 0) {
                    extra = true;
                    return true;
                }
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    return false;
                end = true;
                return true;
            },
            timeoutMs);
        return end && !extra;
    }

    int GetFd() const { return m_fd; }

private:
    int m_fd = -1;
    bool m_connected = false;
    int m_connectError = 0;
};

inline int CountOpenDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

inline Bytes LE32(std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace remotetest
