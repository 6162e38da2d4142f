// AlignedScratchBlock: one heap block handed out from a start aligned to a chosen boundary
// (the full-raw correction's 2048-byte aligned scratch area).
#pragma once

#include <cstddef>
#include <cstdint>

struct AlignedScratchBlock {
    AlignedScratchBlock() = default;
    AlignedScratchBlock(const AlignedScratchBlock&) = delete;
    AlignedScratchBlock& operator=(const AlignedScratchBlock&) = delete;
    ~AlignedScratchBlock() { Release(); }

    // Frees the block held, allocates size + alignment - 1 bytes and returns the start
    // rounded up to the alignment (the start itself for an alignment of 1 or less). Lack of
    // memory throws std::bad_alloc, with no block held.
    void* Allocate(std::size_t size);
    void Release();

    std::uint8_t* block = nullptr;
    std::int32_t alignment = 0;
};
