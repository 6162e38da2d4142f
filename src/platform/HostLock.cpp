#include "platform/HostLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/LocalNotification.h"

std::string GetHostLockFolder() {
    return GetPrivateRuntimeFolder("Vantrel");
}

std::string GetHostLockPath(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return {};
    const std::string folder = GetHostLockFolder();
    if (folder.empty())
        return {};
    return folder + "/" + name + ".lock";
}

CHostLock::~CHostLock() {
    Close();
}

int CHostLock::Create(const std::string& name) {
    Close();
    m_path = GetHostLockPath(name);
    if (m_path.empty())
        return EINVAL;
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        return errno;
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
        return errno;
    m_locked = true;
    return 0;
}

bool CHostLock::OpenExisting(const std::string& name) {
    Close();
    m_path = GetHostLockPath(name);
    if (m_path.empty())
        return false;
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    return m_fd >= 0;
}

void CHostLock::Close() {
    if (m_fd >= 0)
        ::close(m_fd); // closing the description releases its lock
    m_fd = -1;
    m_locked = false;
}

bool IsHostLockHeld(const std::string& name) {
    const std::string path = GetHostLockPath(name);
    if (path.empty())
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}
