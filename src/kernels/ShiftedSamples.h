// Sixteen-bit samples shifted and put in a byte order, as an output handler writes them;
// into a large block, which is read long after it was filled, past the caches.
#pragma once

#include <cstddef>
#include <cstdint>

// out[i] = line[i] << shift (0 or 2; 16-bit, wrapping), its two bytes swapped with `swap`,
// for i < n. With `streaming`, from the first 64-byte boundary of `out` on (16-byte where
// the processor has neither AVX-512 nor AVX2) the samples go with streaming stores, whole
// cache lines at a time, and a store fence at the end orders them before what the thread
// writes next.
void StoreShiftedSamples(const std::uint16_t* line, std::uint16_t* out, std::size_t n, int shift, bool swap,
                         bool streaming);

// Where a line's samples go in that form: StoreShiftedSamples(line, out, n, shift, swap,
// streaming) gives the bytes a writer of the line must leave at `out`.
struct SShiftedTarget {
    std::uint16_t* out = nullptr;
    int shift = 0;
    bool swap = false;
    bool streaming = false;
};

// StoreShiftedSamples into `target`.
inline void StoreShiftedSamples(const std::uint16_t* line, const SShiftedTarget& target, std::size_t n) {
    StoreShiftedSamples(line, target.out, n, target.shift, target.swap, target.streaming);
}
