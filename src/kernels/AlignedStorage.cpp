#include "kernels/AlignedStorage.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

void* AllocZeroed(std::size_t alignment, std::size_t bytes) {
    if (bytes == 0)
        return nullptr;
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    bytes = (bytes + alignment - 1) / alignment * alignment;
    void* block = std::aligned_alloc(alignment, bytes);
    if (block)
        std::memset(block, 0, bytes);
    return block;
}

} // namespace

std::int32_t* AllocAlignedInts(int alignment, std::size_t count) {
    if (alignment <= 0 || (alignment & (alignment - 1)) != 0 || count > (std::size_t(-1) >> 3))
        return nullptr;
    return static_cast<std::int32_t*>(AllocZeroed(std::size_t(alignment), count * 4));
}

std::uint16_t* AlignedAllocWords(std::size_t count, int alignment) {
    if (alignment <= 0 || (alignment & (alignment - 1)) != 0 || count > (std::size_t(-1) >> 2))
        return nullptr;
    return static_cast<std::uint16_t*>(AllocZeroed(std::size_t(alignment), count * 2));
}

void** AlignedAllocPointers(int alignment, std::size_t count) {
    if (alignment <= 0 || (alignment & (alignment - 1)) != 0 ||
        count > (std::size_t(-1) / (2 * sizeof(void*))))
        return nullptr;
    return static_cast<void**>(AllocZeroed(std::size_t(alignment), count * sizeof(void*)));
}

void* AllocAlignedVectors(std::size_t count) {
    if (count > (std::size_t(-1) >> 5))
        return nullptr;
    return AllocZeroed(16, count * 16);
}

void FreeAligned(void* block) {
    std::free(block);
}

CAlignedKernel::CAlignedKernel(int alignment) : m_weights(AllocAlignedInts(alignment, kTaps)) {
    if (!m_weights)
        throw std::bad_alloc();
}

CAlignedKernel::~CAlignedKernel() {
    FreeAligned(m_weights);
}

void CAlignedKernel::fill(std::int32_t value) {
    for (std::size_t tap = 0; tap < kTaps; ++tap)
        m_weights[tap] = value;
}
