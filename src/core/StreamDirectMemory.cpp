#include "core/StreamDirectMemory.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

CStreamDirectMemory::CStreamDirectMemory(void* data, int size) {
    m_bigEndian = false;
    if (data) {
        m_data = static_cast<unsigned char*>(data);
        m_size = size > 0 ? size : 0;
        return;
    }
    if (size <= 0)
        throw std::invalid_argument("CStreamDirectMemory: an owned block needs a size above 0");
    m_data = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(size), 1));
    if (!m_data)
        throw std::bad_alloc();
    m_size = size;
    m_growthStep = size;
    m_ownsData = true;
}

CStreamDirectMemory::~CStreamDirectMemory() {
    if (m_ownsData)
        std::free(m_data);
}

void CStreamDirectMemory::Read(void* destination, int count) {
    if (count <= 0 || static_cast<long long>(m_position) + count > m_size)
        return;
    std::memcpy(destination, m_data + m_position, static_cast<size_t>(count));
    m_position += count;
}

int CStreamDirectMemory::Write(const void* source, int count) {
    if (count <= 0)
        return 0;
    const long long end = static_cast<long long>(m_position) + count;
    if (m_ownsData && end > m_size) {
        const long long grown =
            m_size + static_cast<long long>(m_growthStep) * ((count - 1) / m_growthStep + 1);
        if (grown > 0x7FFFFFFF)
            throw std::length_error("CStreamDirectMemory: block larger than 2 GiB");
        auto* data = static_cast<unsigned char*>(std::realloc(m_data, static_cast<size_t>(grown)));
        if (!data)
            throw std::bad_alloc();
        std::memset(data + m_size, 0, static_cast<size_t>(grown - m_size));
        m_data = data;
        m_size = static_cast<int>(grown);
    }
    if (end > m_size)
        throw std::runtime_error("Writing past eof direct memory");
    std::memcpy(m_data + m_position, source, static_cast<size_t>(count));
    m_position += count;
    return 0;
}

unsigned char* CStreamDirectMemory::Claim(int count) {
    if (count <= 0 || m_data == nullptr || static_cast<long long>(m_position) + count > m_size)
        return nullptr;
    unsigned char* claimed = m_data + m_position;
    m_position += count;
    return claimed;
}

void CStreamDirectMemory::Seek(int position) {
    // Compared unsigned, as the stored positions are: a negative position lands at the end.
    m_position = static_cast<unsigned>(position) < static_cast<unsigned>(m_size) ? position : m_size;
}
