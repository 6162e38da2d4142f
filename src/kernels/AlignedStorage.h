// Aligned storage of the filter stages: blocks whose size is rounded up to a multiple of
// the alignment, the rounding tail zeroed; released with FreeAligned.
#pragma once

#include <cstddef>
#include <cstdint>

// `count` 32-bit values at `alignment` bytes (at least the pointer size); null for 0 or
// when memory is exhausted.
std::int32_t* AllocAlignedInts(int alignment, std::size_t count);
// `count` 16-bit words at `alignment` bytes (a power of two, at least the pointer size is
// used); null for 0 or when memory is exhausted.
std::uint16_t* AlignedAllocWords(std::size_t count, int alignment);
// `count` pointers at `alignment` bytes, the rounding tail zeroed; null for 0 or on failure.
void** AlignedAllocPointers(int alignment, std::size_t count);
// `count` 16-byte vectors on a 16-byte boundary, zeroed; null for 0 or on failure.
void* AllocAlignedVectors(std::size_t count);
void FreeAligned(void* block);

// A filter kernel of `kTaps` 32-bit weights in storage from AllocAlignedInts, zeroed; throws
// std::bad_alloc when the storage cannot be had.
class CAlignedKernel {
public:
    static constexpr std::size_t kTaps = 9;

    explicit CAlignedKernel(int alignment);
    ~CAlignedKernel();
    CAlignedKernel(const CAlignedKernel&) = delete;
    CAlignedKernel& operator=(const CAlignedKernel&) = delete;

    std::int32_t* data() { return m_weights; }
    const std::int32_t* data() const { return m_weights; }
    std::int32_t* begin() { return m_weights; }
    std::int32_t* end() { return m_weights + kTaps; }
    std::int32_t& operator[](std::size_t tap) { return m_weights[tap]; }
    std::int32_t operator[](std::size_t tap) const { return m_weights[tap]; }
    void fill(std::int32_t value);

private:
    std::int32_t* m_weights;
};
