// The single-instance lock and the hand-over socket between two instances of the program.
#include "ui/app/SingleInstance.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QEvent>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/IniFile.h"
#include "core/PathHelpers.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "ui/app/ShellOpenRequest.h"
#include "ui/frame/AppSettings.h"

namespace {

bool FillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    return true;
}

bool IsValidUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUtf8() ==
           QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// One accepted connection: collects its request without blocking and ends itself.
class CShellOpenConnection : public QObject {
public:
    CShellOpenConnection(int fd, int timeoutMs, CShellOpenListener::Handler handler, QObject* parent)
        : QObject(parent), m_fd(fd), m_handler(std::move(handler)) {
        m_notifier = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { Read(); });
        QTimer::singleShot(timeoutMs, this, [this] { Finish(); });
    }
    ~CShellOpenConnection() override {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    void Read() {
        char buffer[kMaxShellOpenRequest + 1];
        const ssize_t count = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (count <= 0) {
            Finish();
            return;
        }
        m_request.append(buffer, static_cast<std::size_t>(count));
        const std::size_t end = m_request.find('\n');
        if (end == std::string::npos) {
            if (m_request.size() >= kMaxShellOpenRequest)
                Finish();
            return;
        }
        long number = 0;
        if (end + 1 == m_request.size() && m_request.size() <= kMaxShellOpenRequest &&
            ParseShellOpenRequest(m_request, number) && m_handler)
            m_handler(number);
        Finish();
    }
    void Finish() {
        if (m_finished)
            return;
        m_finished = true;
        m_notifier->setEnabled(false);
        deleteLater();
    }

    int m_fd;
    CShellOpenListener::Handler m_handler;
    QSocketNotifier* m_notifier = nullptr;
    std::string m_request;
    bool m_finished = false;
};

} // namespace

EInstanceLock CSingleInstanceLock::Acquire() {
    if (m_lock.IsLocked())
        return EInstanceLock::eFirst;
    if (GetHostLockFolder().empty())
        return EInstanceLock::eRefused;
    const int error = m_lock.Create(kSingleInstanceLockName);
    if (error == 0)
        return EInstanceLock::eFirst;
    m_lock.Close();
    return error == EWOULDBLOCK ? EInstanceLock::eOtherRunning : EInstanceLock::eRefused;
}

std::string GetShellOpenSocketPath() {
    const std::string folder = GetHostLockFolder();
    return folder.empty() ? std::string() : folder + "/" + kShellOpenSocketName;
}

CShellOpenListener::CShellOpenListener(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)) {}

CShellOpenListener::~CShellOpenListener() {
    Close();
}

bool CShellOpenListener::Listen(const std::string& path) {
    Close();
    sockaddr_un address;
    if (!FillAddress(path, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // Only a socket file is replaced: the lock we hold says that its listener is gone.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
        ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        TraceLog(eTraceApp, "CShellOpenListener: cannot listen (%d)\n", errno);
        ::close(fd);
        return false;
    }
    ::chmod(path.c_str(), 0600);
    m_fd = fd;
    m_path = path;
    m_notifier = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { Accept(); });
    return true;
}

void CShellOpenListener::Close() {
    if (m_notifier) {
        m_notifier->setEnabled(false);
        delete m_notifier;
        m_notifier = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        ::unlink(m_path.c_str());
    }
}

void CShellOpenListener::Accept() {
    for (;;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        ucred peer {};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer ||
            peer.uid != ::geteuid()) {
            TraceLog(eTraceApp, "CShellOpenListener: a connection of another user was closed\n");
            ::close(fd);
            continue;
        }
        new CShellOpenConnection(fd, m_timeoutMs, m_handler, this);
    }
}

int ConnectToRunningInstance(const std::string& path) {
    sockaddr_un address;
    if (!FillAddress(path, address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendShellOpenRequest(int fd, long number) {
    if (fd < 0)
        return false;
    const std::string request = std::to_string(number) + "\n";
    return ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
}

const int gShellOpenBroadcastMsgID = QEvent::registerEventType();

int GetShellOpenMessageNumber() {
    return gShellOpenBroadcastMsgID;
}

void StoreShellOpenRegistration(int number) {
    if (number <= 0) {
        StoreShellOpenRequest(std::u16string(), -1);
        return;
    }
    int stored = -1;
    std::u16string path;
    ReadShellOpenRequest(stored, path);
    StoreShellOpenRequest(path, number);
}

void ReadShellOpenRequest(int& number, std::u16string& path) {
    number = -1;
    path.clear();
    if (IsAppQuitting())
        return;
    const std::string iniPath = GetUserLinksIniPath();
    if (iniPath.empty())
        return;
    CIniLock lock;
    OzkIniFile ini;
    if (!std::filesystem::is_regular_file(std::filesystem::path(iniPath)) || !ini.Load(iniPath.c_str()))
        return;
    number = ini.GetInt(kShellOpenBroadcastMsgIDSection, kShellOpenBroadcastMsgIDSectionKey, -1);
    const std::string stored = ini.GetString(kShellOpenSection, kShellOpenSectionKey, "");
    if (!stored.empty() && IsValidUtf8(stored))
        path = ExpandShortPath(Utf8StringToWide(stored));
}

void StoreShellOpenRequest(const std::u16string& path, int number) {
    if (IsAppQuitting())
        return;
    const std::string iniPath = GetUserLinksIniPath();
    if (iniPath.empty())
        return;
    CIniLock lock;
    OzkIniFile ini;
    if (!std::filesystem::is_regular_file(std::filesystem::path(iniPath)) || !ini.Load(iniPath.c_str()))
        return;
    ini.SetString(WideToUtf8String(path.empty() ? path : ExpandShortPath(path)).c_str(), kShellOpenSection,
                  kShellOpenSectionKey);
    ini.SetInt(kShellOpenBroadcastMsgIDSection, kShellOpenBroadcastMsgIDSectionKey, number);
}
