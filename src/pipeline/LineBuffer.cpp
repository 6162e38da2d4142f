#include "pipeline/LineBuffer.h"

#include <cstring>
#include <new>

CLineBuffer::CLineBuffer(std::uint32_t width, std::uint32_t budgetBytes) : m_valuesPerLine(width * 3) {
    if (width == 0)
        return;
    std::int64_t capacity = budgetBytes / (6ull * width);
    for (;;) {
        if (capacity <= 0)
            return;
        m_storage.reset(new (std::nothrow)
                            std::uint16_t[static_cast<std::size_t>(capacity) * m_valuesPerLine]);
        if (m_storage) {
            m_capacity = static_cast<std::int32_t>(capacity);
            return;
        }
        if (capacity < 6)
            return;
        capacity /= 2;
    }
}

CLineBuffer::~CLineBuffer() = default;

bool CLineBuffer::IsFull() const {
    if (m_capacity == 0)
        return true;
    return (m_write + 1) % m_capacity == m_read;
}

bool CLineBuffer::Push(const std::uint16_t* line) {
    if (IsFull()) {
        ++m_lostLines;
        return false;
    }
    std::memcpy(m_storage.get() + static_cast<std::size_t>(m_write) * m_valuesPerLine, line,
                static_cast<std::size_t>(m_valuesPerLine) * 2);
    m_write = (m_write + 1) % m_capacity;
    return true;
}

std::uint16_t* CLineBuffer::BackSlot() {
    if (!HasStorage() || IsFull())
        return nullptr;
    return m_storage.get() + static_cast<std::size_t>(m_write) * m_valuesPerLine;
}

void CLineBuffer::CommitBack() {
    if (HasStorage() && !IsFull())
        m_write = (m_write + 1) % m_capacity;
}

const std::uint16_t* CLineBuffer::PopFront() {
    const std::uint16_t* line = m_storage.get() + static_cast<std::size_t>(m_read) * m_valuesPerLine;
    m_read = (m_read + 1) % m_capacity;
    return line;
}
