#include "platform/FileMap.h"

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
