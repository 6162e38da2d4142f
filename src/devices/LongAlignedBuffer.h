// An owned transfer buffer for SCSI data: a request of n bytes gets (n / 4 + 1) * 4 bytes, so
// there is always at least one spare 32-bit word after the data. The bytes start zeroed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class CLongAlignedBuffer {
public:
    explicit CLongAlignedBuffer(std::size_t bytes)
        : m_size((bytes / 4 + 1) * 4), m_data(std::make_unique<std::uint32_t[]>(m_size / 4)) {}

    std::uint8_t* Get() { return reinterpret_cast<std::uint8_t*>(m_data.get()); }
    const std::uint8_t* Get() const { return reinterpret_cast<const std::uint8_t*>(m_data.get()); }
    std::size_t GetSize() const { return m_size; }

private:
    std::size_t m_size;
    std::unique_ptr<std::uint32_t[]> m_data;
};
