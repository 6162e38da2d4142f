#include "platform/FileMap.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

CReadOnlyFileMap::CReadOnlyFileMap(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Populated at once: faulting the pages in one by one in an order of its own costs far more.
    Map(fd, true);
    ::close(fd);
}

CReadOnlyFileMap::CReadOnlyFileMap(int fd, bool populate) {
    if (fd >= 0)
        Map(fd, populate);
}

void CReadOnlyFileMap::Map(int fd, bool populate) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
        return;
    const auto size = static_cast<std::size_t>(info.st_size);
    void* base = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | (populate ? MAP_POPULATE : 0), fd, 0);
    if (base == MAP_FAILED)
        return;
    ::madvise(base, size, populate ? MADV_WILLNEED : MADV_SEQUENTIAL);
    m_data = static_cast<const std::uint8_t*>(base);
    m_size = size;
}

CReadOnlyFileMap::~CReadOnlyFileMap() {
    if (m_data != nullptr)
        ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
}

CWritableFileMap::CWritableFileMap(int fd, std::uint64_t offset, std::uint64_t size) {
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (fd < 0 || size == 0 || pageSize <= 0)
        return;
    // Reserved, not only sized: a page of a sparse file written through the map needs a block,
    // and a file system without one left answers the write with a signal.
    int reserved = -1;
    do
        reserved = ::fallocate(fd, 0, static_cast<off_t>(offset), static_cast<off_t>(size));
    while (reserved != 0 && errno == EINTR);
    if (reserved == 0) {
        const std::uint64_t start = offset / std::uint64_t(pageSize) * std::uint64_t(pageSize);
        const auto bytes = static_cast<std::size_t>(offset + size - start);
        void* base = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(start));
        if (base != MAP_FAILED) {
            m_base = base;
            m_baseBytes = bytes;
            m_data = static_cast<std::uint8_t*>(base) + (offset - start);
            m_size = size;
        }
    }
}

CWritableFileMap::~CWritableFileMap() {
    for (std::thread& preparer : m_preparers)
        if (preparer.joinable())
            preparer.join();
    if (m_base != nullptr)
        ::munmap(m_base, m_baseBytes);
}

void CWritableFileMap::PrepareBehind() {
#ifdef MADV_POPULATE_WRITE
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (m_base == nullptr || m_preparers[0].joinable() || pageSize <= 0)
        return;
    // Two threads, half the range each, make the pages about half as fast again as one. A
    // system without the request leaves the pages to be made on first write.
    auto* base = static_cast<std::uint8_t*>(m_base);
    const std::size_t half = m_baseBytes / 2 / std::size_t(pageSize) * std::size_t(pageSize);
    const std::size_t parts[2][2] = {{0, half}, {half, m_baseBytes - half}};
    try {
        for (int k = 0; k < 2; ++k)
            if (parts[k][1] > 0)
                m_preparers[k] = std::thread([from = base + parts[k][0], bytes = parts[k][1]] {
                    ::madvise(from, bytes, MADV_POPULATE_WRITE);
                });
    } catch (const std::system_error&) {
    }
#endif
}

void CWritableFileMap::ReleaseBehind(std::unique_ptr<CWritableFileMap> map) {
    if (map == nullptr)
        return;
    try {
        std::thread([owned = std::move(map)]() mutable { owned.reset(); }).detach();
    } catch (const std::system_error&) {
        // The thread's function, holding the map, is gone with the failed start: unmapped.
    }
}
