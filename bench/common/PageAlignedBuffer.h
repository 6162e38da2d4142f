// A buffer for a plain file reference that starts on a page, as the file cache's pages do.
// The kernel copies out of the file cache into an address a few bytes past a 64-byte boundary
// (where an ordinary heap block starts) several times slower on some processors (2.8 against
// 16 GB/s here): a reference reading into such a block would be the slower side by accident.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

class CPageAlignedBuffer {
public:
    CPageAlignedBuffer(std::size_t bytes, std::uint8_t fill)
        : m_bytes(bytes),
          m_data(static_cast<std::uint8_t*>(std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096))) {
        std::memset(m_data.get(), fill, bytes);
    }
    std::uint8_t* Data() const { return m_data.get(); }
    std::size_t Size() const { return m_bytes; }

private:
    struct CFree {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::size_t m_bytes;
    std::unique_ptr<std::uint8_t[], CFree> m_data;
};
