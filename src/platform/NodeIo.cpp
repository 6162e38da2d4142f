#include "platform/NodeIo.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

CNodeIo gSystemIo;
std::atomic<CNodeIo*> gIo{&gSystemIo};

} // namespace

int CNodeIo::Open(const char* path, int flags) {
    return open(path, flags | O_CLOEXEC | O_NOCTTY);
}

int CNodeIo::Close(int fd) {
    return close(fd);
}

int CNodeIo::Ioctl(int fd, unsigned long request, void* argument) {
    int result;
    do
        result = ioctl(fd, request, argument);
    while (result < 0 && errno == EINTR);
    return result < 0 ? -1 : 0;
}

ssize_t CNodeIo::Write(int fd, const void* bytes, std::size_t size) {
    ssize_t result;
    do
        result = write(fd, bytes, size);
    while (result < 0 && errno == EINTR);
    return result;
}

ssize_t CNodeIo::Read(int fd, void* bytes, std::size_t size) {
    ssize_t result;
    do
        result = read(fd, bytes, size);
    while (result < 0 && errno == EINTR);
    return result;
}

int CNodeIo::PollReadable(int fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    int result;
    do
        result = poll(&entry, 1, timeoutMs);
    while (result < 0 && errno == EINTR);
    if (result <= 0)
        return result;
    if ((entry.revents & POLLIN) != 0)
        return 1;
    errno = (entry.revents & POLLNVAL) != 0 ? EBADF : ENODEV;
    return -1;
}

CNodeIo& GetNodeIo() {
    return *gIo.load();
}

void SetNodeIo(CNodeIo* io) {
    gIo.store(io != nullptr ? io : &gSystemIo);
}
