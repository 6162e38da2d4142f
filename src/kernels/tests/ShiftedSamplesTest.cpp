// Shifted, byte-ordered samples, plain and streamed, at every alignment of the target.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernels/ShiftedSamples.h"

TEST(ShiftedSamplesTest, EveryFormAtEveryAlignmentGivesTheShiftedSwappedSamplesAndNothingMore) {
    std::vector<std::uint16_t> line(1100);
    std::uint32_t noise = 3;
    for (std::uint16_t& v : line) {
        noise = noise * 1664525u + 1013904223u;
        v = static_cast<std::uint16_t>(noise >> 16);
    }
    // 64-byte aligned storage; the target starts 0 to 33 samples into it.
    std::vector<std::uint16_t> storage(1200 + 32);
    std::uint16_t* base = storage.data();
    while ((reinterpret_cast<std::uintptr_t>(base) & 63) != 0)
        ++base;
    for (const int shift : {0, 2})
        for (const bool swap : {false, true})
            for (const bool streaming : {false, true})
                for (const std::size_t n : {0, 1, 31, 32, 33, 100, 1001})
                    for (std::size_t offset = 0; offset < 34; ++offset) {
                        SCOPED_TRACE(std::to_string(shift) + (swap ? " swap" : "") + (streaming ? " streaming " : " ") +
                                     std::to_string(n) + " at " + std::to_string(offset));
                        std::fill(storage.begin(), storage.end(), 0xA5A5);
                        std::uint16_t* out = base + offset;
                        StoreShiftedSamples(line.data(), out, n, shift, swap, streaming);
                        for (std::size_t i = 0; i < n; ++i) {
                            const auto shifted = static_cast<std::uint16_t>(line[i] << shift);
                            const auto expected =
                                swap ? static_cast<std::uint16_t>((shifted << 8) | (shifted >> 8)) : shifted;
                            ASSERT_EQ(out[i], expected) << i;
                        }
                        for (std::uint16_t* p = storage.data(); p < storage.data() + storage.size(); ++p) {
                            if (p < out || p >= out + n) {
                                ASSERT_EQ(*p, 0xA5A5) << "beyond the samples at " << (p - out);
                            }
                        }
                    }
}
