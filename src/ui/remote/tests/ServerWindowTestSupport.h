// A raw socket client of the server window, waiting on its conditions while the Qt event
// loop runs the window; a recording main frame; and the byte images of requests.
#pragma once

#include <poll.h>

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
#include "remote/tests/SocketTestSupport.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/remote/TQRPServerDlg.h"

using remotetest::Bytes;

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

// The socket client of the remote tests, reading while the Qt event loop runs the window.
class CClient : public remotetest::CTestClient {
public:
    explicit CClient(int port) : CTestClient(port) {}

    // Exactly `count` bytes, fewer when the connection ends or time runs out.
    Bytes Read(std::size_t count) {
        Bytes bytes;
        RunUntil([&] { return ReadAvailable(bytes, count); }, GetFd());
        return bytes;
    }
    // One whole framed message: its 13-byte frame and the event.
    Bytes ReadMessage() {
        Bytes frame = Read(13);
        if (frame.size() != 13)
            return frame;
        const std::uint32_t length =
            frame[9] | frame[10] << 8 | frame[11] << 16 | std::uint32_t(frame[12]) << 24;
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
