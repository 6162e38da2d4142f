#include "platform/SharedMemory.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <new>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SessionNames.h"
#include "platform/SharedWait.h"

namespace {

constexpr std::uint32_t kReadyMagic = 0x56534D31; // set last by the creator
constexpr int kReadyWaitMs = 2000;

struct SHeader {
    std::atomic<std::uint32_t> ready;
    pthread_mutex_t mutex;
};

// Every mapping holds a shared flock on the object while it uses it; the kernel drops the
// lock of a process that ends in any way. The mapping that gets the lock exclusively on its
// way out is the last user, and removes the name.
bool JoinUsers(int fd) {
    while (flock(fd, LOCK_SH) != 0) {
        if (errno != EINTR)
            return false;
    }
    // The last user of an object removes its name while it holds the lock exclusively: an
    // opener that waited for it holds an object nobody can find any more.
    struct stat info {};
    return fstat(fd, &info) == 0 && info.st_nlink > 0;
}

static_assert(sizeof(SHeader) <= 128, "the shared header leaves room for the subclasses");

} // namespace

CSharedMemory::~CSharedMemory() {
    Unmap();
}

int CSharedMemory::Map(const std::string& name, std::size_t size) {
    Unmap();
    // An object whose last user is removing it is waited out: its name goes at once.
    for (int waited = 0;; waited += 5) {
        const int result = MapOnce(name, size);
        if (result != EAGAIN || fBase != nullptr || waited >= kReadyWaitMs)
            return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int CSharedMemory::MapOnce(const std::string& name, std::size_t size) {
    const std::string objectName = SessionObjectName(name);
    if (objectName.empty())
        return EINVAL;
    const std::size_t total = kHeaderSize + size;
    bool created = true;
    int fd = shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = shm_open(objectName.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
    }
    if (fd < 0)
        return errno;
    if (created) {
        // The mode is set again in case the process's umask narrowed it.
        if (fchmod(fd, 0600) != 0 || ftruncate(fd, static_cast<off_t>(total)) != 0) {
            const int error = errno;
            close(fd);
            shm_unlink(objectName.c_str());
            return error;
        }
    } else {
        // Only an object of ours, private to us and complete, is used.
        struct stat info {};
        bool ours = false;
        for (int waited = 0; waited <= kReadyWaitMs; waited += 5) {
            if (fstat(fd, &info) != 0)
                break;
            ours = info.st_uid == geteuid() && (info.st_mode & 0777) == 0600 &&
                   static_cast<std::size_t>(info.st_size) == total;
            // A creator may not have sized it yet.
            if (ours || info.st_size != 0 || info.st_uid != geteuid())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!ours) {
            close(fd);
            return EACCES;
        }
    }
    if (!JoinUsers(fd)) {
        close(fd);
        // An object this call made and cannot use is not left behind, never marked ready.
        if (created)
            shm_unlink(objectName.c_str());
        return created ? EIO : EAGAIN;
    }
    void* base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        const int mapError = errno;
        close(fd);
        if (created)
            shm_unlink(objectName.c_str());
        return mapError;
    }

    auto* header = static_cast<SHeader*>(base);
    if (created) {
        new (&header->ready) std::atomic<std::uint32_t>(0);
        InitialiseSharedMutex(&header->mutex);
        InitialiseExtra(static_cast<std::uint8_t*>(base) + kExtraOffset);
        header->ready.store(kReadyMagic, std::memory_order_release);
    } else {
        int waited = 0;
        while (header->ready.load(std::memory_order_acquire) != kReadyMagic && waited < kReadyWaitMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            waited += 5;
        }
        if (header->ready.load(std::memory_order_acquire) != kReadyMagic) {
            munmap(base, total);
            close(fd);
            return EINVAL;
        }
    }
    fFd = fd;
    fName = objectName;
    fBase = base;
    fData = static_cast<std::uint8_t*>(base) + kHeaderSize;
    fSize = size;
    fTotal = total;
    fCreated = created;
    return 0;
}

void CSharedMemory::Unmap() {
    if (fBase == nullptr)
        return;
    if (fLocked)
        Unlock();
    msync(fBase, fTotal, MS_SYNC);
    munmap(fBase, fTotal);
    // The last user removes the name, as a system object goes with its last handle; the memory
    // lives on for a mapping that is still there. Users that died count no more.
    struct stat info {};
    if (flock(fFd, LOCK_EX | LOCK_NB) == 0 && fstat(fFd, &info) == 0 && info.st_nlink > 0)
        shm_unlink(fName.c_str());
    close(fFd);
    fFd = -1;
    fName.clear();
    fBase = nullptr;
    fData = nullptr;
    fSize = 0;
    fTotal = 0;
}

bool CSharedMemory::Lock() {
    if (fBase == nullptr)
        return false;
    if (LockSharedMutex(&static_cast<SHeader*>(fBase)->mutex) != 0)
        return false;
    fLocked = true;
    return true;
}

int CSharedMemory::LockWithin(std::uint32_t timeoutMs) {
    if (fBase == nullptr)
        return EINVAL;
    auto* header = static_cast<SHeader*>(fBase);
    int result = 0;
    if (timeoutMs == 0xFFFFFFFFu) {
        result = pthread_mutex_lock(&header->mutex);
    } else {
        const timespec deadline = MonotonicDeadline(timeoutMs);
        result = pthread_mutex_clocklock(&header->mutex, CLOCK_MONOTONIC, &deadline);
    }
    if (result == EOWNERDEAD)
        pthread_mutex_consistent(&header->mutex);
    else if (result != 0)
        return result;
    fLocked = true;
    return result;
}

void CSharedMemory::Unlock() {
    if (fBase == nullptr || !fLocked)
        return;
    fLocked = false;
    pthread_mutex_unlock(&static_cast<SHeader*>(fBase)->mutex);
}

void CSharedMemory::Remove(const std::string& name) {
    const std::string objectName = SessionObjectName(name);
    if (!objectName.empty())
        shm_unlink(objectName.c_str());
}
