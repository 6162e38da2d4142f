// One running program per user. The first instance holds a lock file (flock, without
// waiting) in the user's private runtime folder and listens on a socket beside it; a second
// instance that finds the lock held connects to that socket, asks the first to come to the
// front and, when it was started with a file, hands the file over through UserLinks.ini and
// sends the first's message number. The first accepts only peers of its own user.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QObject>

#include "platform/HostLock.h"

class QSocketNotifier;

// The lock file's name below the host's lock folder, and the socket file's.
inline constexpr const char* kSingleInstanceLockName = "VantrelInstance";
inline constexpr const char* kShellOpenSocketName = "VantrelInstance.sock";
// The longest request a peer may send, its line break included.
inline constexpr std::size_t kMaxShellOpenRequest = 64;

// The outcome of the lock attempt.
enum class EInstanceLock {
    eFirst,        // this process holds the lock
    eOtherRunning, // another process holds it
    eRefused,      // the runtime folder is missing, not the user's or open to others
};

class CSingleInstanceLock {
public:
    EInstanceLock Acquire();
    void Release() { m_lock.Close(); }
    bool IsHeld() const { return m_lock.IsLocked(); }

private:
    CHostLock m_lock;
};

// The path of the hand-over socket; empty without a private runtime folder.
std::string GetShellOpenSocketPath();

// The first instance's end: accepts connections of its own user and hands each complete
// request (a decimal number and a line break) to the handler. A connection of another user,
// a request that is not a number, longer than kMaxShellOpenRequest or not finished within
// the time-out is closed without effect. Never blocks the thread it runs on.
class CShellOpenListener : public QObject {
public:
    using Handler = std::function<void(long number)>;
    explicit CShellOpenListener(Handler handler, QObject* parent = nullptr);
    ~CShellOpenListener() override;

    // Listens on the path (a stale socket file there is replaced); false on failure.
    bool Listen(const std::string& path);
    void Close();
    // How long a connection may take to send its request.
    void SetRequestTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

private:
    void Accept();

    Handler m_handler;
    int m_fd = -1;
    std::string m_path;
    QSocketNotifier* m_notifier = nullptr;
    int m_timeoutMs = 2000;
};

// The second instance's end: connects to the first; -1 when no instance listens.
int ConnectToRunningInstance(const std::string& path);
// Writes "<number>\n" (the caller closes the connection); false when it was not sent.
bool SendShellOpenRequest(int fd, long number);

// The registered message number of the hand-over (a Qt event type), registered when the
// library loads; 0 or less when the registration failed.
extern const int gShellOpenBroadcastMsgID;
int GetShellOpenMessageNumber();
// What the running instance stores when its main frame is made: with a registered number the
// stored path stays and the number is renewed; without one the path is emptied and the
// number is -1, so that no later start attempts a hand-over.
void StoreShellOpenRegistration(int number);

// The stored hand-over of UserLinks.ini: number -1 and an empty path unless the program is
// not quitting and the file loads. A stored path that is not UTF-8 is dropped.
void ReadShellOpenRequest(int& number, std::u16string& path);
// Stores the path (in its long form) and the number, unless the program is quitting.
void StoreShellOpenRequest(const std::u16string& path, int number);
