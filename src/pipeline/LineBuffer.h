// CLineBuffer: the ring of whole 16-bit RGB lines in front of the line correction engine.
// The reading side pushes lines while it is not full, the processing side pops them in
// order while it is not empty. One slot always stays free, so a ring of n slots holds
// n - 1 lines.
#pragma once

#include <cstdint>
#include <memory>

class CLineBuffer {
public:
    // Capacity budget / (6 x width) lines; halved while the allocation fails, as long as
    // it is at least 6. Ends with no storage when even that fails.
    CLineBuffer(std::uint32_t width, std::uint32_t budgetBytes);
    CLineBuffer(const CLineBuffer&) = delete;
    CLineBuffer& operator=(const CLineBuffer&) = delete;
    virtual ~CLineBuffer();

    // False, and the line not taken, when the buffer is full or has no storage: the
    // caller still holds the line and must pop one first.
    bool Push(const std::uint16_t* line);
    // The slot the next push fills, for a reader that puts a line straight into it (null
    // while full or without storage); CommitBack then takes it as pushed.
    std::uint16_t* BackSlot();
    void CommitBack();
    bool IsFull() const;
    bool IsEmpty() const { return m_write == m_read; }
    // The oldest line; only while not empty.
    const std::uint16_t* PopFront();

    bool HasStorage() const { return m_storage != nullptr; }
    std::int32_t GetCapacity() const { return m_capacity; }
    // Lines refused by Push because the buffer was full.
    std::uint32_t GetLostLines() const { return m_lostLines; }

private:
    std::unique_ptr<std::uint16_t[]> m_storage;
    std::int32_t m_capacity = 0;
    std::int32_t m_write = 0;
    std::int32_t m_read = 0;
    std::uint32_t m_valuesPerLine = 0;
    std::uint32_t m_lostLines = 0;
};
