// The file-descriptor layer of the device nodes: every system call the SCSI transports make on a
// node (open, close, ioctl, write, read, poll) goes through one CNodeIo. The system one calls the
// kernel; tests install a fake that hands each request to a simulated device.
#pragma once

#include <cstddef>
#include <sys/types.h>

class CNodeIo {
public:
    virtual ~CNodeIo() = default;
    // A descriptor, or -1 with errno set.
    virtual int Open(const char* path, int flags);
    virtual int Close(int fd);
    // 0, or -1 with errno set.
    virtual int Ioctl(int fd, unsigned long request, void* argument);
    virtual ssize_t Write(int fd, const void* bytes, std::size_t size);
    virtual ssize_t Read(int fd, void* bytes, std::size_t size);
    // Waits up to timeoutMs for the descriptor to become readable: 1 readable, 0 not yet, -1 with
    // errno set (also for a node that hung up).
    virtual int PollReadable(int fd, int timeoutMs);
};

// The installed layer (the system one unless a test installed another).
CNodeIo& GetNodeIo();
// Installs `io` (not owned); null restores the system layer.
void SetNodeIo(CNodeIo* io);
