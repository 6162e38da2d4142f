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
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        // Populated at once: faulting the pages in one by one costs far more.
        void* base = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_SHARED | MAP_POPULATE,
                            fd, 0);
        if (base != MAP_FAILED) {
            ::madvise(base, static_cast<std::size_t>(info.st_size), MADV_WILLNEED);
            m_data = static_cast<const std::uint8_t*>(base);
            m_size = static_cast<std::size_t>(info.st_size);
        }
    }
    ::close(fd);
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
    if (m_preparer.joinable())
        m_preparer.join();
    if (m_base != nullptr)
        ::munmap(m_base, m_baseBytes);
}

void CWritableFileMap::PrepareBehind() {
#ifdef MADV_POPULATE_WRITE
    if (m_base == nullptr || m_preparer.joinable())
        return;
    try {
        // A system without the request leaves the pages to be made on first write.
        m_preparer = std::thread([base = m_base, bytes = m_baseBytes] { ::madvise(base, bytes, MADV_POPULATE_WRITE); });
    } catch (const std::system_error&) {
    }
#endif
}
