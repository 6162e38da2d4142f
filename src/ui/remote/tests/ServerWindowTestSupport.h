// A raw socket client of the server window, waiting on its conditions while the Qt event
// loop runs the window; a recording main frame; and the byte images of requests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QLineEdit>

#include "remote/EventHeader.h"
#include "remote/NDKMessage.h"
#include "remote/RemoteMainFrame.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/remote/TQRPServerDlg.h"

using Bytes = std::vector<std::uint8_t>;

// Runs the event loop until `done` holds, waiting for the descriptor (or 5 ms) between turns;
// false when 10 s pass first.
inline bool RunUntil(const std::function<bool()>& done, int fd = -1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents);
        pollfd watch{fd, POLLIN, 0};
        poll(&watch, fd >= 0 ? 1 : 0, 5);
    }
    return true;
}

class CClient {
public:
    explicit CClient(int port) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    CClient(const CClient&) = delete;
    CClient& operator=(const CClient&) = delete;
    ~CClient() { Close(); }

    bool IsConnected() const { return m_connected; }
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
    // Exactly `count` bytes, fewer when the connection ends or time runs out.
    Bytes Read(std::size_t count) {
        Bytes bytes;
        RunUntil(
            [&] {
                std::uint8_t chunk[4096];
                while (bytes.size() < count) {
                    const ssize_t n = recv(m_fd, chunk, std::min(sizeof chunk, count - bytes.size()), MSG_DONTWAIT);
                    if (n > 0) {
                        bytes.insert(bytes.end(), chunk, chunk + n);
                        continue;
                    }
                    return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
                }
                return true;
            },
            m_fd);
        return bytes;
    }
    // One whole framed message: its 13-byte frame and the event.
    Bytes ReadMessage() {
        Bytes frame = Read(13);
        if (frame.size() != 13)
            return frame;
        const std::uint32_t length = frame[9] | frame[10] << 8 | frame[11] << 16 | std::uint32_t(frame[12]) << 24;
        const Bytes body = Read(length);
        frame.insert(frame.end(), body.begin(), body.end());
        return frame;
    }
    // The event of the next message, decoded.
    std::unique_ptr<CEventHeader> ReadEvent() {
        const Bytes message = ReadMessage();
        if (message.size() <= 13)
            return nullptr;
        std::int32_t type = 0;
        return DecodeEvent(message.data() + 13, message.size() - 13, type);
    }
    int GetFd() const { return m_fd; }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// The framed message of id `id` carrying the event.
inline Bytes Frame(std::int32_t id, CEventHeader& event) {
    const Bytes image = event.Serialize();
    CNDKMessage message(id);
    message.AddBuffer(image.data(), image.size());
    return message.ToBytes();
}

inline Bytes Request(int type, std::uint32_t token, std::int32_t headerUserId = 1) {
    std::unique_ptr<CEventHeader> event = CreateEventByType(type);
    event->m_nToken = token;
    event->m_lUserId = headerUserId;
    return Frame(type == eLogonRequest ? 1 : 2, *event);
}

// Starts the window's server on a free port of the loopback; the port, or -1.
inline int StartOnFreePort(CTQRPServerDlg& window) {
    if (auto* port = qobject_cast<QLineEdit*>(GetDlgItem(&window, 1008)))
        port->setText(QStringLiteral("0"));
    window.OnStartStop();
    return window.GetServer() && window.GetServer()->IsRunning() ? window.GetServer()->GetListeningPort() : -1;
}
