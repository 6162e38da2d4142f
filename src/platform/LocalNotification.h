// Notifications between the processes of one user: each process that wants them binds a datagram
// socket in a private folder (mode 0700, under $XDG_RUNTIME_DIR); a broadcast sends one datagram
// to every socket there. Receivers accept datagrams only from the same user. A server process
// marks that it runs by holding a lock on a file in the same folder.
#pragma once

#include <cstdint>
#include <string>

// The private folder `name` below $XDG_RUNTIME_DIR (or below the temporary folder, with the user
// id and the login session added, when that is unset), created with mode 0700; empty when it
// exists but is not ours.
std::string GetPrivateRuntimeFolder(const std::string& name);

struct SLocalNotification {
    std::int64_t wParam = 0;
    std::int64_t code = 0;
    std::int32_t senderPid = 0;
};

class CNotificationSocket {
public:
    CNotificationSocket() = default;
    CNotificationSocket(const CNotificationSocket&) = delete;
    CNotificationSocket& operator=(const CNotificationSocket&) = delete;
    ~CNotificationSocket();

    // Binds "<folder>/<pid>-<n>.sock"; 0 or an error number.
    int Open(const std::string& folder);
    void Close();
    bool IsOpen() const { return fFd >= 0; }
    int Descriptor() const { return fFd; }
    // Waits up to timeoutMs (-1 without limit) for a notification of this user; false otherwise.
    bool Receive(int timeoutMs, SLocalNotification& notification);

    // Sends the notification to every socket in the folder except `except` (a socket path); the
    // number of sockets reached. Sockets whose process is gone are removed.
    static int Broadcast(const std::string& folder, std::int64_t wParam, std::int64_t code,
                         const std::string& except = {});
    const std::string& Path() const { return fPath; }

private:
    int fFd = -1;
    std::string fPath;
};

// A lock on "<folder>/<name>" that a running server holds for its lifetime.
class CServerLockFile {
public:
    CServerLockFile() = default;
    CServerLockFile(const CServerLockFile&) = delete;
    CServerLockFile& operator=(const CServerLockFile&) = delete;
    ~CServerLockFile();

    bool Acquire(const std::string& folder, const std::string& name);
    void Release();
    // True when some process holds the lock.
    static bool IsHeld(const std::string& folder, const std::string& name);

private:
    int fFd = -1;
};
