// The TCP server of the remote-control connection: accepts clients on a loopback (or
// configured) address, gives each an id counting from 1, reads framed messages as they
// arrive, answers the control messages itself and hands program messages to the derived
// class. Sockets are non-blocking; ProcessSocketEvents runs one pass (accept, receive,
// handle, flush) and every callback runs on the calling thread. A user interface watches
// the descriptors from GetWatchedSockets and calls ProcessSocketEvents(0) when one is ready.
//
// The number of users is limited only by the descriptors the system grants: a connection
// that finds none left is accepted on a descriptor kept in reserve, told -5 and closed.
// Limits protect the server from a single bad client: the size of a message, the time a
// started message may take to complete and the output held for a client that does not
// read. Breaking one drops only that client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "remote/NDKMessage.h"

// Why a user was removed.
enum ENDKDisconnectReason : int {
    eNDKClosedByServer = 0,
    eNDKUserLeft = 1,
    eNDKSendFailed = 2,
    eNDKReceiveFailed = 3,
};

inline constexpr std::uint32_t kDefaultMessageTimeoutMs = 30000;
inline constexpr std::size_t kDefaultMaxPendingOutput = 4 * 1024 * 1024;

class CNDKServer {
public:
    struct SWatchedSocket {
        int m_fd = -1;
        bool m_read = false;
        bool m_write = false;
    };

    CNDKServer();
    CNDKServer(const CNDKServer&) = delete;
    CNDKServer& operator=(const CNDKServer&) = delete;
    // Shuts the server down without calling back.
    virtual ~CNDKServer();

    // The address ListenOnPort binds: "127.0.0.1" by default; "0.0.0.0" for all interfaces.
    void SetListenAddress(std::string address) { m_listenAddress = std::move(address); }
    const std::string& GetListenAddress() const { return m_listenAddress; }
    void SetMaxMessageSize(std::size_t bytes) { m_maxMessageSize = bytes; }
    void SetMessageTimeout(std::uint32_t milliseconds) { m_messageTimeoutMs = milliseconds; }
    void SetMaxPendingOutput(std::size_t bytes) { m_maxPendingOutput = bytes; }

    // Starts accepting connections; port 0 takes a free port. False when a listener
    // already exists (that listener is closed as well) or the socket cannot be set up;
    // GetListenError then tells why.
    bool ListenOnPort(int port);
    // Why the last ListenOnPort failed, as the system says it ("Address already in use");
    // empty after a success.
    const std::string& GetListenError() const { return m_listenError; }
    // Sends -1 to every user, then DropAllUsers, then closes the listener.
    void ShutDownServer();
    bool SendToUser(std::int32_t userId, const CNDKMessage& message);
    // Sends -5 and closes the user's connection; OnUserDropped follows with the reason.
    bool DropUser(std::int32_t userId, int reason);
    // Sends -5 to every user and closes every connection; only failed sends are reported.
    void DropAllUsers();
    // Sends -3 with the current tick count.
    bool SendPing(std::int32_t userId);

    // One pass over the sockets, waiting at most `timeoutMs` (0: no wait) for something to
    // happen. Returns the number of sockets that had work.
    int ProcessSocketEvents(int timeoutMs);
    // The descriptors to watch and for what.
    std::vector<SWatchedSocket> GetWatchedSockets() const;
    // Milliseconds until a started message runs out of time (ProcessSocketEvents then drops
    // its user); -1 while no message is in progress. A window arms a timer with it.
    int GetNextTimeoutMs() const { return NextTimeout(-1); }

    // The port given to ListenOnPort, -1 while not started.
    int GetPort() const { return m_port; }
    // The port actually bound (the free port chosen for 0); -1 while not listening.
    int GetListeningPort() const;
    bool IsListening() const { return m_listener >= 0; }
    std::vector<std::int32_t> GetUserIds() const;
    int GetUserCount() const { return static_cast<int>(m_users.size()); }

protected:
    // ShutDownServer without calling back: for destructors of derived classes.
    void ShutDownQuietly();

    virtual bool AcceptsConnection() { return true; }
    virtual void OnUserJoined(std::int32_t /*userId*/) {}
    virtual void OnUserMessage(std::int32_t /*userId*/, const CNDKMessage& /*message*/) {}
    virtual void OnUserDropped(std::int32_t /*userId*/, int /*reason*/) {}
    virtual void OnPingTime(std::int32_t /*userId*/, std::uint32_t /*milliseconds*/) {}

private:
    struct CUser;

    CUser* FindUser(std::int32_t userId);
    void AcceptConnections();
    // A waiting connection that finds no descriptor left is accepted on the reserve, told
    // -5 and closed, and the reserve is taken again; false when even that fails.
    bool RefuseWithReserve();
    bool FailListen(const char* step, int error, int fd);
    // Reads what has arrived and handles the complete messages.
    void ReceiveFrom(std::int32_t userId);
    // Queues the bytes and sends what the socket takes; false when the connection broke
    // or the client holds up more output than allowed.
    bool QueueOutput(CUser& user, const CNDKMessage& message);
    bool Flush(CUser& user);
    // Closes the connection and takes the user off the list, without a callback.
    void RemoveUser(std::int32_t userId);
    void ReportDropped(std::int32_t userId, int reason);
    void CheckMessageTimeouts();
    int NextTimeout(int timeoutMs) const;

    std::string m_listenAddress = "127.0.0.1";
    std::size_t m_maxMessageSize = kDefaultMaxMessageSize;
    std::uint32_t m_messageTimeoutMs = kDefaultMessageTimeoutMs;
    std::size_t m_maxPendingOutput = kDefaultMaxPendingOutput;

    int m_port = -1;
    int m_listener = -1;
    // Held while listening, so that a connection beyond the system's limit can still be
    // told why it is closed.
    int m_reserve = -1;
    std::string m_listenError;
    std::int32_t m_lastUserId = 0;
    std::vector<std::unique_ptr<CUser>> m_users;
    bool m_callbacksEnabled = true;
};
