#include "noise/AlignedScratchBlock.h"

void* AlignedScratchBlock::Allocate(std::size_t size) {
    Release();
    const std::size_t extra = alignment > 1 ? std::size_t(alignment) - 1 : 0;
    block = new std::uint8_t[size + extra];
    if (alignment <= 1)
        return block;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t unit = std::uintptr_t(alignment);
    return block + ((unit - start % unit) % unit);
}

void AlignedScratchBlock::Release() {
    delete[] block;
    block = nullptr;
}
