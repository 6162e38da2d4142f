#include "platform/LocalNotification.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/SessionNames.h"

namespace {

constexpr std::uint32_t kNotificationMagic = 0x564C4E31;

// The datagram: magic, wParam, code (little-endian on every host we build for, same host only).
struct SDatagram {
    std::uint32_t magic;
    std::int64_t wParam;
    std::int64_t code;
};

bool FillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::atomic<int> gSocketCounter{0};

} // namespace

std::string GetPrivateRuntimeFolder(const std::string& name) {
    std::string folder = GetSessionRuntimeFolder();
    if (!folder.empty()) {
        folder += "/" + name;
    } else {
        // Without a runtime folder the session is the login session, or the user outside one
        // (see GetSessionKey). The folder's path stays short: a socket path has 107 bytes.
        const char* tmp = std::getenv("TMPDIR");
        const std::string login = GetLoginSessionId();
        folder = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/" + name + "-" +
                 std::to_string(geteuid()) + (login.empty() ? "" : "-" + login);
    }
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 0777) != 0700)
        return {};
    return folder;
}

CNotificationSocket::~CNotificationSocket() {
    Close();
}

int CNotificationSocket::Open(const std::string& folder) {
    Close();
    const std::string path =
        folder + "/" + std::to_string(getpid()) + "-" + std::to_string(gSocketCounter++) + ".sock";
    sockaddr_un address;
    if (!FillAddress(path, address))
        return ENAMETOOLONG;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(fd);
        return error;
    }
    fFd = fd;
    fPath = path;
    return 0;
}

void CNotificationSocket::Close() {
    if (fFd < 0)
        return;
    close(fFd);
    unlink(fPath.c_str());
    fFd = -1;
    fPath.clear();
}

bool CNotificationSocket::Receive(int timeoutMs, SLocalNotification& notification) {
    if (fFd < 0)
        return false;
    for (;;) {
        pollfd descriptor{fFd, POLLIN, 0};
        const int ready = poll(&descriptor, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        SDatagram datagram{};
        iovec part{&datagram, sizeof datagram};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t length = recvmsg(fFd, &message, MSG_DONTWAIT);
        if (length < 0)
            continue;
        const ucred* credentials = nullptr;
        for (cmsghdr* item = CMSG_FIRSTHDR(&message); item != nullptr; item = CMSG_NXTHDR(&message, item))
            if (item->cmsg_level == SOL_SOCKET && item->cmsg_type == SCM_CREDENTIALS)
                credentials = reinterpret_cast<const ucred*>(CMSG_DATA(item));
        // Only whole notifications of this user count; anything else is dropped.
        if (credentials == nullptr || credentials->uid != geteuid() || length != sizeof datagram ||
            datagram.magic != kNotificationMagic)
            continue;
        notification.wParam = datagram.wParam;
        notification.code = datagram.code;
        notification.senderPid = credentials->pid;
        return true;
    }
}

int CNotificationSocket::Broadcast(const std::string& folder, std::int64_t wParam, std::int64_t code,
                                   const std::string& except) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    const SDatagram datagram{kNotificationMagic, wParam, code};
    int reached = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string path = entry.path().string();
        if (entry.path().extension() != ".sock" || path == except)
            continue;
        sockaddr_un address;
        if (!FillAddress(path, address))
            continue;
        if (sendto(fd, &datagram, sizeof datagram, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&address),
                   sizeof address) == sizeof datagram)
            ++reached;
        else if (errno == ECONNREFUSED)
            unlink(path.c_str()); // its process is gone
    }
    close(fd);
    return reached;
}

CServerLockFile::~CServerLockFile() {
    Release();
}

bool CServerLockFile::Acquire(const std::string& folder, const std::string& name) {
    Release();
    const std::string path = folder + "/" + name;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    fFd = fd;
    return true;
}

void CServerLockFile::Release() {
    if (fFd < 0)
        return;
    flock(fFd, LOCK_UN);
    close(fFd);
    fFd = -1;
}

bool CServerLockFile::IsHeld(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + name;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!held)
        flock(fd, LOCK_UN);
    close(fd);
    return held;
}
