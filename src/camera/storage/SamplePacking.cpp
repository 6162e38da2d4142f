#include "camera/storage/SamplePacking.h"

#include <bit>
#include <cstring>

#include <emmintrin.h>

static_assert(std::endian::native == std::endian::little, "the packed words are stored as little-endian words");

namespace {

// (value + 2) / 4, and value / 4 from 0xFFFD on: the same as capping the first at 0x3FFF.
inline std::uint64_t Reduce(std::uint16_t value) {
    const std::uint32_t rounded = (static_cast<std::uint32_t>(value) + 2) >> 2;
    return rounded > 0x3FFF ? 0x3FFF : rounded;
}

inline std::uint64_t LoadBigEndian64(const std::uint8_t* at) {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return __builtin_bswap64(value);
}

inline void StoreBigEndian64(std::uint8_t* at, std::uint64_t value) {
    value = __builtin_bswap64(value);
    std::memcpy(at, &value, sizeof value);
}

} // namespace

void PackSamplesTo14Bit(std::uint16_t* samples, std::size_t count) {
    const std::size_t groups = count / 8;
    // Each group of 8 samples (112 bits) becomes 7 words. The words of group g lie before
    // the samples of group g + 1, so the samples are read before anything overwrites them.
    for (std::size_t g = 0; g < groups; ++g) {
        // (value + 2) / 4 with the sum saturating at 0xFFFF is exactly the reduction.
        alignas(16) std::uint16_t v[8];
        const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 8 * g));
        _mm_store_si128(reinterpret_cast<__m128i*>(v), _mm_srli_epi16(_mm_adds_epu16(loaded, _mm_set1_epi16(2)), 2));
        // High 64 bits: samples 0-3 (56 bits) and the top 8 bits of sample 4.
        const std::uint64_t high = (std::uint64_t{v[0]} << 50) | (std::uint64_t{v[1]} << 36) |
                                   (std::uint64_t{v[2]} << 22) | (std::uint64_t{v[3]} << 8) | (v[4] >> 6);
        // Low 48 bits: the low 6 bits of sample 4 and samples 5-7.
        const std::uint64_t low = ((std::uint64_t{v[4]} & 0x3F) << 42) | (std::uint64_t{v[5]} << 28) |
                                  (std::uint64_t{v[6]} << 14) | v[7];
        // Words 0-3 and 4-6 as native words in memory order; the eighth word written lies
        // on sample 7 of this group, which has been read already and is rewritten by the
        // next group.
        auto* out = reinterpret_cast<std::uint8_t*>(samples + 7 * g);
        const std::uint64_t words0 = (high >> 48) | ((high >> 16) & 0xFFFF0000ull) |
                                     ((high << 16) & 0xFFFF00000000ull) | (high << 48);
        const std::uint64_t words1 = ((low >> 32) & 0xFFFF) | (low & 0xFFFF0000ull) | ((low & 0xFFFF) << 32);
        std::memcpy(out, &words0, 8);
        if (g + 1 < groups) {
            std::memcpy(out + 8, &words1, 8);
        } else {
            std::memcpy(out + 8, &words1, 6);
        }
    }
    // The rest: at most 7 samples, whole words only.
    std::uint16_t* out = samples + 7 * groups;
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 8 * groups; i < count; ++i) {
        bits = (bits << 14) | static_cast<std::uint32_t>(Reduce(samples[i]));
        held += 14;
        if (held >= 16) {
            held -= 16;
            *out++ = static_cast<std::uint16_t>(bits >> held);
            bits &= (1u << held) - 1;
        }
    }
}

void UnpackSamplesFrom14Bit(std::uint8_t* data, std::size_t count) {
    const std::size_t groups = count / 8;
    // The rest first: its values come last and are written furthest back.
    for (std::size_t i = count; i-- > 8 * groups;) {
        const std::size_t bit = 14 * i;
        const std::size_t at = bit / 8;
        // Three bytes cover the 14 bits; the third may lie past the packed data.
        std::uint32_t window = (static_cast<std::uint32_t>(data[at]) << 16) | (data[at + 1] << 8);
        if ((bit % 8) + 14 > 16)
            window |= data[at + 2];
        const std::uint32_t value = (window >> (24 - (bit % 8) - 14)) & 0x3FFF;
        data[2 * i] = static_cast<std::uint8_t>(value >> 6);
        data[2 * i + 1] = static_cast<std::uint8_t>(value << 2);
    }
    // Whole groups of 8 values (14 bytes in, 16 bytes out), last group first: group g's
    // output starts at 16g, past every byte of the groups before it.
    for (std::size_t g = groups; g-- > 0;) {
        const std::uint8_t* in = data + 14 * g;
        const std::uint64_t high = LoadBigEndian64(in);
        const std::uint64_t low = LoadBigEndian64(in + 6) & 0xFFFFFFFFFFFFull;
        // Each value shifted left by 2, four values to a 64-bit word, high byte first.
        const std::uint64_t first = (((high >> 50) & 0x3FFF) << 50) | (((high >> 36) & 0x3FFF) << 34) |
                                    (((high >> 22) & 0x3FFF) << 18) | (((high >> 8) & 0x3FFF) << 2);
        const std::uint64_t v4 = ((high & 0xFF) << 6) | (low >> 42);
        const std::uint64_t second = (v4 << 50) | (((low >> 28) & 0x3FFF) << 34) | (((low >> 14) & 0x3FFF) << 18) |
                                     ((low & 0x3FFF) << 2);
        StoreBigEndian64(data + 16 * g, first);
        StoreBigEndian64(data + 16 * g + 8, second);
    }
}
