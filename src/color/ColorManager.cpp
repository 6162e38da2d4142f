#include "color/ColorManager.h"
#include "color/ColorTrace.h"
#include "color/LuminanceAVX512.h"
#include "color/LuminanceSSE2.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <atomic>
#include <cmath>
#include <cstring>

#include <typeinfo>

#include <strings.h>
#include <sys/stat.h>

#include "color/ColorWorld.h"
#include "color/ProfileFiles.h"
#include "core/SystemHelpers.h"
#include "core/XRect.h"
#include "settings/MessageFactory.h"
#include "tables/CoreRecordKeys.h"

namespace {
constexpr int kMaxSample = 16383;
constexpr int kTableEntries = 16384;
constexpr int kSpareTableEntries = 16390;
// Chroma of a pixel without light: a third each.
constexpr int kNeutralChroma = 5461;

// A sample as a table index: values above the 14-bit scale count as its top.
inline int Sample(std::uint16_t value) {
    return value > kMaxSample ? kMaxSample : value;
}

inline int Clamp14(long long value) {
    return value < 0 ? 0 : (value > kMaxSample ? kMaxSample : static_cast<int>(value));
}

inline int Clamp14(double value) {
    // Truncation first, then the clamp; values far out of range are cut before converting.
    if (!(value > 0.0))
        return 0;
    if (value >= kMaxSample)
        return kMaxSample;
    return static_cast<int>(value);
}

// (intensity, red chroma, blue chroma) of the three linear samples.
inline void IntensityChroma(const std::uint16_t* square14, const std::uint16_t* pixel, int& intensity,
                            int& redChroma, int& blueChroma) {
    const int lr = square14[Sample(pixel[0])];
    const int lg = square14[Sample(pixel[1])];
    const int lb = square14[Sample(pixel[2])];
    const int s = lr + lg + lb;
    if (s == 0) {
        intensity = 0;
        redChroma = blueChroma = kNeutralChroma;
        return;
    }
    intensity = std::min(s / 3, kMaxSample);
    redChroma = std::min(lr * kMaxSample / s, kMaxSample);
    blueChroma = std::min(lb * kMaxSample / s, kMaxSample);
}

// RGB16 from an intensity and two chroma values.
inline void FromIntensityChroma(const std::uint16_t* sqrtTable, int intensity, int redChroma, int blueChroma,
                                std::uint16_t* pixel) {
    const long long t = 3LL * intensity;
    const int r = Clamp14(t * redChroma / kMaxSample);
    const int b = Clamp14(t * blueChroma / kMaxSample);
    const int g = Clamp14(t - r - b);
    pixel[0] = sqrtTable[r];
    pixel[1] = sqrtTable[g];
    pixel[2] = sqrtTable[b];
}

constexpr const char* kDevicePlaceholder = ".dp:";
constexpr const char* kGrayInputPlaceholder = ".dGrayInput:";
constexpr const char* kMonitorPlaceholder = ".dMonitor";
// Longest text of the missing-device-profile message.

std::atomic<std::uint32_t> g_optionMask{0};

// The process-wide default output profiles of kinds 1, 2 and 3.
std::array<CFileSpec, 3>& DefaultProfiles() {
    static std::array<CFileSpec, 3> profiles;
    return profiles;
}

// The placeholder that stands for the profile of a kind.
const char* Placeholder(int kind) {
    static constexpr const char* kNames[] = {".dp:", kDefaultRGBProfileName, kDefaultCMYKProfileName, kDefaultGrayProfileName};
    return kind >= 0 && kind <= 3 ? kNames[kind] : "";
}

// The output kind and space of a colour mode; false for modes without one (line art).
bool OutputOfMode(int mode, int& kind, int& space) {
    switch (mode) {
    case 0:
    case 1:
        kind = 1;
        space = 2;
        return true;
    case 4:
        kind = 2;
        space = 1;
        return true;
    case 2:
    case 5:
        kind = 3;
        space = 3;
        return true;
    default:
        return false;
    }
}

// At most `limit` bytes of a UTF-8 text, never splitting a character.
std::string CutUtf8(const std::string& text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}
// (r R + g G + b B) / 1000 of every pixel, the samples taken as at most 16383; the sums fit
// 32 bits. Also built for AVX2 and chosen when the processor has it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void WeightedLuminanceLoop(std::uint32_t r, std::uint32_t g, std::uint32_t b, const std::uint16_t* __restrict source,
                           std::uint16_t* __restrict destination, int count) {
    for (int i = 0; i < count; ++i) {
        const std::uint32_t sum = r * static_cast<std::uint32_t>(Sample(source[3 * i])) +
                                  g * static_cast<std::uint32_t>(Sample(source[3 * i + 1])) +
                                  b * static_cast<std::uint32_t>(Sample(source[3 * i + 2]));
        destination[i] = static_cast<std::uint16_t>(sum / 1000u);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The quotients of WeightedLuminanceAVX2 for the eight pixels from `s`, in 32-bit lanes in order.
__attribute__((target("avx2"))) inline __m256i LuminanceEightAVX2(const std::uint16_t* s, __m256i spread,
                                                                  __m256i weights, __m256i top, __m256i multiplier) {
    const auto load = [](const std::uint16_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    // Pixels 0 1 | 4 5 and 2 3 | 6 7: the pairwise sums come out in order, 0 1 2 3 | 4 5 6 7.
    const __m256i first = _mm256_inserti128_si256(_mm256_castsi128_si256(load(s)), load(s + 12), 1);
    const __m256i second = _mm256_inserti128_si256(_mm256_castsi128_si256(load(s + 6)), load(s + 18), 1);
    const __m256i a = _mm256_madd_epi16(_mm256_min_epu16(_mm256_shuffle_epi8(first, spread), top), weights);
    const __m256i c = _mm256_madd_epi16(_mm256_min_epu16(_mm256_shuffle_epi8(second, spread), top), weights);
    const __m256i sums = _mm256_hadd_epi32(a, c);
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(sums, multiplier), 32);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(sums, 32), multiplier);
    return _mm256_srli_epi32(_mm256_blend_epi32(even, odd, 0xAA), 9);
}

// WeightedLuminanceLoop sixteen pixels at a time for weights whose sums stay below 2^31 as
// signed 16-bit pairs: each group of eight has each 128-bit half take two pixels as
// (r, g, b, 0) pairs, multiplies and adds them pairwise, and divides by 1000 exactly with a
// high multiply (n < 2^31, and 2^41 / 1000 rounded up times 1000 exceeds 2^41 by less than
// 2^10); the two groups' quotients are packed and stored together. Returns the pixels done;
// a group reads the 26 words from its start, so the loop stops a pixel before the end.
__attribute__((target("avx2"))) int WeightedLuminanceAVX2(std::uint32_t r, std::uint32_t g, std::uint32_t b,
                                                          const std::uint16_t* source, std::uint16_t* destination,
                                                          int count) {
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, -1, -1, 6, 7, 8, 9, 10, 11, -1, -1, 0, 1, 2, 3, 4, 5,
                                            -1, -1, 6, 7, 8, 9, 10, 11, -1, -1);
    const __m256i weights = _mm256_setr_epi16(short(r), short(g), short(b), 0, short(r), short(g), short(b), 0,
                                              short(r), short(g), short(b), 0, short(r), short(g), short(b), 0);
    const __m256i top = _mm256_set1_epi16(kMaxSample);
    const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(((std::uint64_t{1} << 41) + 999) / 1000));
    // From the line's end back to its start: the line has usually just been written from its
    // start on, and its last part is still in the first-level cache.
    const int done = count >= 17 ? (count - 17) / 16 * 16 + 16 : 0;
    for (int i = done - 16; i >= 0; i -= 16) {
        const std::uint16_t* s = source + 3 * static_cast<std::size_t>(i);
        // packus works per 128-bit half: pixels 0-3 8-11 | 4-7 12-15, which permq puts in order.
        const __m256i low = LuminanceEightAVX2(s, spread, weights, top, multiplier);
        const __m256i high = LuminanceEightAVX2(s + 24, spread, weights, top, multiplier);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i), packed);
    }
    return done;
}

// The pairs (r R + g G, b B) of the two pixels in each half of the 16 words from `at`, each
// sample taken as at most 16383: a half holds two whole pixels from its third word (the low
// half) or its first (the high half), which `spread` puts as (R, G) (R, G) (B, 0) (B, 0).
__attribute__((target("avx2"))) inline __m256i LuminancePairsAVX2(const std::uint16_t* at, __m256i spread,
                                                                  __m256i weights, __m256i top) {
    const __m256i samples = _mm256_min_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), top);
    return _mm256_madd_epi16(_mm256_shuffle_epi8(samples, spread), weights);
}

// The sums of the sixteen pixels from `s` (which points two words before the first): the
// loads at 0, 12, 24 and 36 words each take pixels 4k, 4k + 1 in the low half and 4k + 2,
// 4k + 3 in the high half, so `low` comes out as 0 1 4 5 | 2 3 6 7 and `high` as
// 8 9 12 13 | 10 11 14 15.
__attribute__((target("avx2"))) inline void LuminanceSumsSixteenAVX2(const std::uint16_t* s, __m256i spread,
                                                                     __m256i weights, __m256i top, __m256i& low,
                                                                     __m256i& high) {
    const __m256i p0 = LuminancePairsAVX2(s, spread, weights, top);
    const __m256i p1 = LuminancePairsAVX2(s + 12, spread, weights, top);
    const __m256i p2 = LuminancePairsAVX2(s + 24, spread, weights, top);
    const __m256i p3 = LuminancePairsAVX2(s + 36, spread, weights, top);
    low = _mm256_add_epi32(_mm256_unpacklo_epi64(p0, p1), _mm256_unpackhi_epi64(p0, p1));
    high = _mm256_add_epi32(_mm256_unpacklo_epi64(p2, p3), _mm256_unpackhi_epi64(p2, p3));
}

// floor(n / 1000) for n below 16384000: 8 floor(n / 8) (n with its three low bits cleared,
// which converts exactly as n < 2^24) times fl(1/125) / 8, truncated; the scaling by 8 and
// 1/8 being exact, that is T fl(1/125) rounded, T = floor(n / 8) = 125 k + j (j < 125,
// k < 16384). With fl(1/125) = (1 + d) / 125, 0 < d < 5e-8, the exact product lies in
// [k, k + 124/125 + 16384 d] within [k, k + 0.9929]: rounding keeps it at least k (which is
// representable) and, the rounding error being at most 2^-11 below 16384, below k + 1. Every
// n is also checked by a test.
__attribute__((target("avx2"))) inline __m256i QuotientsByThousandAVX2(__m256i sums, __m256i clearLow,
                                                                       __m256 eighthOfReciprocal) {
    const __m256 eights = _mm256_cvtepi32_ps(_mm256_and_si256(sums, clearLow));
    return _mm256_cvttps_epi32(_mm256_mul_ps(eights, eighthOfReciprocal));
}

// The quotients of LuminanceSumsSixteenAVX2's sums, stored in pixel order at `at`: packus
// leaves the pixel pairs as 0 4 8 12 | 2 6 10 14 (each pair named by its first pixel), which
// `order` (0, 4, 1, 5, 2, 6, 3, 7) puts right.
__attribute__((target("avx2"))) inline void StoreLuminanceSixteenAVX2(std::uint16_t* at, __m256i low, __m256i high,
                                                                      __m256i clearLow, __m256 eighthOfReciprocal,
                                                                      __m256i order) {
    const __m256i packed = _mm256_packus_epi32(QuotientsByThousandAVX2(low, clearLow, eighthOfReciprocal),
                                               QuotientsByThousandAVX2(high, clearLow, eighthOfReciprocal));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_permutevar8x32_epi32(packed, order));
}

// WeightedLuminanceLoop for weights whose sum is at most 1000 (so each sum stays below
// 16384000), sixteen pixels at a time from pixel 1 on; pixel 0, whose group would start
// before the line, is done alone. Returns the pixels done, 0 or 1 + 16 n; a group reads two
// words before its first pixel and two past its last, so the groups stop two pixels before
// the end.
__attribute__((target("avx2"))) int WeightedLuminanceThousandthsAVX2(std::uint32_t r, std::uint32_t g,
                                                                     std::uint32_t b, const std::uint16_t* source,
                                                                     std::uint16_t* destination, int count) {
    const int groups = count >= 18 ? (count - 2) / 16 : 0;
    if (groups == 0)
        return 0;
    WeightedLuminanceLoop(r, g, b, source, destination, 1);
    // Low half: words 2-4 and 5-7 are the pixels; high half: words 0-2 and 3-5.
    const __m256i spread = _mm256_setr_epi8(4, 5, 6, 7, 10, 11, 12, 13, 8, 9, -1, -1, 14, 15, -1, -1, 0, 1, 2, 3, 6,
                                            7, 8, 9, 4, 5, -1, -1, 10, 11, -1, -1);
    const __m256i weights = _mm256_setr_epi16(short(r), short(g), short(r), short(g), short(b), 0, short(b), 0,
                                              short(r), short(g), short(r), short(g), short(b), 0, short(b), 0);
    const __m256i top = _mm256_set1_epi16(kMaxSample);
    const __m256i clearLow = _mm256_set1_epi32(~7);
    const __m256 eighthOfReciprocal = _mm256_set1_ps(1.0f / 125.0f / 8.0f);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // From the line's end back to its start: the line has usually just been written from its
    // start on, and its last part is still in the first-level cache. An odd group count
    // leaves the last group alone; then each turn sums two groups while the two before them
    // are divided and stored. The group from pixel `at` starts two words before it.
    const auto group = [source](int at) { return source + 3 * static_cast<std::size_t>(at) - 2; };
    int i = 1 + 16 * (groups - 1);
    if (groups % 2 == 1) {
        __m256i low, high;
        LuminanceSumsSixteenAVX2(group(i), spread, weights, top, low, high);
        StoreLuminanceSixteenAVX2(destination + i, low, high, clearLow, eighthOfReciprocal, order);
        i -= 16;
    }
    if (i >= 17) {
        __m256i low0, high0, low1, high1;
        LuminanceSumsSixteenAVX2(group(i), spread, weights, top, low0, high0);
        LuminanceSumsSixteenAVX2(group(i - 16), spread, weights, top, low1, high1);
        for (; i > 17; i -= 32) {
            __m256i nextLow0, nextHigh0, nextLow1, nextHigh1;
            LuminanceSumsSixteenAVX2(group(i - 32), spread, weights, top, nextLow0, nextHigh0);
            LuminanceSumsSixteenAVX2(group(i - 48), spread, weights, top, nextLow1, nextHigh1);
            StoreLuminanceSixteenAVX2(destination + i, low0, high0, clearLow, eighthOfReciprocal, order);
            StoreLuminanceSixteenAVX2(destination + i - 16, low1, high1, clearLow, eighthOfReciprocal, order);
            low0 = nextLow0;
            high0 = nextHigh0;
            low1 = nextLow1;
            high1 = nextHigh1;
        }
        StoreLuminanceSixteenAVX2(destination + 17, low0, high0, clearLow, eighthOfReciprocal, order);
        StoreLuminanceSixteenAVX2(destination + 1, low1, high1, clearLow, eighthOfReciprocal, order);
    }
    return 1 + 16 * groups;
}

#endif

void WeightedLuminance(std::uint32_t r, std::uint32_t g, std::uint32_t b, const std::uint16_t* source,
                       std::uint16_t* destination, int count) {
#if defined(__x86_64__) && defined(__GNUC__)
    const bool fits = std::max({r, g, b}) < 32768 && std::uint64_t{r + g + b} * kMaxSample < 0x80000000ull;
    if (fits && HasLuminanceAVX512()) {
        const int done = WeightedLuminanceAVX512(r, g, b, source, destination, count);
        source += 3 * static_cast<std::size_t>(done);
        destination += done;
        count -= done;
    }
    if (fits && HasAvx2()) {
        const int done = std::uint64_t{r} + g + b <= 1000
                             ? WeightedLuminanceThousandthsAVX2(r, g, b, source, destination, count)
                             : WeightedLuminanceAVX2(r, g, b, source, destination, count);
        source += 3 * static_cast<std::size_t>(done);
        destination += done;
        count -= done;
    }
    if (fits) {
        const int done = WeightedLuminanceSSE2(r, g, b, source, destination, count);
        source += 3 * static_cast<std::size_t>(done);
        destination += done;
        count -= done;
    }
#endif
    WeightedLuminanceLoop(r, g, b, source, destination, count);
}
} // namespace

CColorManager::CColorManager()
    : m_sqrtTable(std::make_unique<std::uint16_t[]>(kTableEntries)),
      m_squareTable(std::make_unique<float[]>(kSpareTableEntries)),
      m_square14Table(std::make_unique<std::uint16_t[]>(kSpareTableEntries)),
      m_cubeRootTable(std::make_unique<float[]>(kSpareTableEntries)) {
    for (int i = 0; i < kTableEntries; ++i) {
        const double root = kMaxSample * std::sqrt(i / double(kMaxSample));
        m_sqrtTable[i] = static_cast<std::uint16_t>(std::min(root, double(kMaxSample)));
    }
    for (int i = 0; i < kSpareTableEntries; ++i) {
        const double x = i / double(kMaxSample);
        m_squareTable[i] = static_cast<float>(x * x);
        m_square14Table[i] = static_cast<std::uint16_t>(double(m_squareTable[i]) * kMaxSample);
        m_cubeRootTable[i] = static_cast<float>(std::cbrt(x));
    }
}

CColorManager::~CColorManager() = default;

bool CColorManager::MayConvertLine(int /*target*/, int /*space*/) {
    return typeid(*this) != typeid(CColorManager);
}

void CColorManager::CopyRGB16(const std::uint16_t* source, std::uint16_t* destination, int count) {
    if (count > 0)
        std::memmove(destination, source, sizeof(std::uint16_t) * std::size_t(count));
}

void CColorManager::RGBToGray(const std::uint16_t* source, std::uint16_t* grey, int count) {
    for (int i = 0; i < count; ++i) {
        const long double value = 0.2125L * Sample(source[3 * i]) + 0.7154L * Sample(source[3 * i + 1]) +
                                  0.0721L * Sample(source[3 * i + 2]);
        grey[i] = static_cast<std::uint16_t>(std::min<long>(static_cast<long>(value), 16383));
    }
}

void CColorManager::RGB16ToCMYK8(int /*target*/, const std::uint16_t* source, std::uint8_t* cmyk, int count) {
    for (int i = 0; i < count; ++i) {
        int c = (kMaxSample - Sample(source[3 * i])) / 64;
        int m = (kMaxSample - Sample(source[3 * i + 1])) / 64;
        int y = (kMaxSample - Sample(source[3 * i + 2])) / 64;
        const int k = std::min({c, m, y});
        c -= k / 20;
        m -= k / 20;
        y -= k / 20;
        cmyk[4 * i] = static_cast<std::uint8_t>(c);
        cmyk[4 * i + 1] = static_cast<std::uint8_t>(m);
        cmyk[4 * i + 2] = static_cast<std::uint8_t>(y);
        cmyk[4 * i + 3] = static_cast<std::uint8_t>(k);
    }
}

void CColorManager::LineToLuminance(const float* weights, const std::uint16_t* source,
                                    std::uint16_t* destination, int count) {
    std::array<float, 3> w{};
    if (weights)
        std::copy(weights, weights + 3, w.begin());
    else
        w = GetLuminanceWeights();
    const auto wr = static_cast<std::int64_t>(double(w[0]) * 1000.0);
    const auto wg = static_cast<std::int64_t>(double(w[1]) * 1000.0);
    const auto wb = static_cast<std::int64_t>(double(w[2]) * 1000.0);
    if (wr >= 0 && wg >= 0 && wb >= 0 && (wr + wg + wb) * kMaxSample <= 0xFFFFFFFFLL) {
        // Non-negative weights whose sums fit 32 bits: unsigned arithmetic, which vectorises.
        WeightedLuminance(static_cast<std::uint32_t>(wr), static_cast<std::uint32_t>(wg),
                          static_cast<std::uint32_t>(wb), source, destination, count);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const std::int64_t sum =
            wr * Sample(source[3 * i]) + wg * Sample(source[3 * i + 1]) + wb * Sample(source[3 * i + 2]);
        destination[i] = static_cast<std::uint16_t>(sum / 1000);
    }
}

void CColorManager::SplitChannels(const std::uint16_t* source, std::uint16_t* red, std::uint16_t* green,
                                  std::uint16_t* blue, int count) {
    for (int i = 0; i < count; ++i) {
        red[i] = source[3 * i];
        green[i] = source[3 * i + 1];
        blue[i] = source[3 * i + 2];
    }
}

void CColorManager::GrayToRGB16(int /*target*/, const std::uint16_t* grey, std::uint16_t* destination,
                                int count) {
    // Backwards, so that the grey values may sit at the start of the destination line.
    for (int i = count - 1; i >= 0; --i) {
        const std::uint16_t value = grey[i];
        destination[3 * i] = destination[3 * i + 1] = destination[3 * i + 2] = value;
    }
}

void CColorManager::CMYK16ToRGB16(const std::uint16_t* source, std::uint16_t* destination, int count) {
    for (int i = 0; i < count; ++i) {
        destination[3 * i] = static_cast<std::uint16_t>(kMaxSample - source[4 * i]);
        destination[3 * i + 1] = static_cast<std::uint16_t>(kMaxSample - source[4 * i + 1]);
        destination[3 * i + 2] = static_cast<std::uint16_t>(kMaxSample - source[4 * i + 2]);
    }
}

void CColorManager::RGB16ToOpponent(int /*unused*/, const std::uint16_t* source, std::int16_t* records,
                                    int count) {
    const std::uint16_t* square = m_square14Table.get();
    for (int i = 0; i < count; ++i) {
        const double r = square[Sample(source[3 * i])];
        const double g = square[Sample(source[3 * i + 1])];
        const double b = square[Sample(source[3 * i + 2])];
        records[3 * i] = static_cast<std::int16_t>(static_cast<int>(0.316 * r + 0.7593 * g - 0.0753 * b));
        records[3 * i + 1] = static_cast<std::int16_t>(static_cast<int>(0.3869 * r - 0.49 * g + 0.0703 * b));
        records[3 * i + 2] = static_cast<std::int16_t>(static_cast<int>(0.4434 * r + 0.8738 * g - 1.1423 * b));
    }
}

void CColorManager::OpponentToRGB16(int /*unused*/, const std::int16_t* records, std::uint16_t* destination,
                                    int count) {
    const std::uint16_t* root = m_sqrtTable.get();
    for (int i = 0; i < count; ++i) {
        const double a = records[3 * i];
        const double b = records[3 * i + 1];
        const double c = records[3 * i + 2];
        destination[3 * i] = root[Clamp14(1.054 * a + 1.6846 * b + 0.0342 * c)];
        destination[3 * i + 1] = root[Clamp14(0.9944 * a - 0.6885 * b - 0.1079 * c)];
        destination[3 * i + 2] = root[Clamp14(1.1698 * a + 0.1273 * b - 0.9447 * c)];
    }
}

void CColorManager::RGB16ToLab(const std::uint16_t* source, std::int16_t* records, int count) {
    const float* square = m_squareTable.get();
    const float* cubeRoot = m_cubeRootTable.get();
    const auto f = [cubeRoot](float t) -> float {
        if (t < 0.008856f)
            return 7.787f * t + 0.13793103f;
        const int index = std::min(static_cast<int>(kMaxSample * t), kSpareTableEntries - 1);
        return cubeRoot[index];
    };
    for (int i = 0; i < count; ++i) {
        const float r = square[Sample(source[3 * i])];
        const float g = square[Sample(source[3 * i + 1])];
        const float b = square[Sample(source[3 * i + 2])];
        const float x = 0.4582f * r + 0.3489f * g + 0.1303f * b;
        const float y = 0.2502f * r + 0.6977f * g + 0.0521f * b;
        const float z = 0.0227f * r + 0.1163f * g + 0.6861f * b;
        const float fx = f(x);
        const float fy = f(y);
        const float fz = f(z);
        const float l = y < 0.008856f ? 903.3f * y : 116.0f * fy - 16.0f;
        records[3 * i] = static_cast<std::int16_t>(Clamp14(double(l * 163.84f)));
        records[3 * i + 1] = static_cast<std::int16_t>(Clamp14(double(64.0f * (500.0f * (fx - fy) + 128.0f))));
        records[3 * i + 2] = static_cast<std::int16_t>(Clamp14(double(64.0f * (200.0f * (fy - fz) + 128.0f))));
    }
}

void CColorManager::LabToRGB16(const std::int16_t* records, std::uint16_t* destination, int count) {
    const std::uint16_t* root = m_sqrtTable.get();
    const auto inverse = [](double f) {
        const double cube = f * f * f;
        return cube > 0.008856 ? cube : (116.0 * f - 16.0) / 903.3;
    };
    for (int i = 0; i < count; ++i) {
        const double l = records[3 * i] * 0.006103515625;
        const double a = (records[3 * i + 1] - 8192) / 64.0;
        const double b = (records[3 * i + 2] - 8192) / 64.0;
        double fy = (l + 16.0) / 116.0;
        const double y = l > 7.999625 ? fy * fy * fy : l / 903.3;
        if (y <= 0.008856)
            fy = (903.3 * y + 16.0) / 116.0;
        const double x = inverse(fy + a / 500.0);
        const double z = inverse(fy - b / 200.0);
        const double red = 2.976 * x - 1.412 * y - 0.458 * z;
        const double green = -1.073 * x + 1.961 * y + 0.055 * z;
        const double blue = 0.084 * x - 0.286 * y + 1.464 * z;
        destination[3 * i] = root[Clamp14(kMaxSample * red)];
        destination[3 * i + 1] = root[Clamp14(kMaxSample * green)];
        destination[3 * i + 2] = root[Clamp14(kMaxSample * blue)];
    }
}

void CColorManager::RGB16ToIntensityChroma(const std::uint16_t* source, std::int16_t* records, int count) {
    for (int i = 0; i < count; ++i) {
        int intensity = 0;
        int red = 0;
        int blue = 0;
        IntensityChroma(m_square14Table.get(), source + 3 * i, intensity, red, blue);
        records[3 * i] = static_cast<std::int16_t>(intensity);
        records[3 * i + 1] = static_cast<std::int16_t>(red);
        records[3 * i + 2] = static_cast<std::int16_t>(blue);
    }
}

void CColorManager::IntensityChromaToRGB16(const std::int16_t* records, std::uint16_t* destination,
                                           int count) {
    for (int i = 0; i < count; ++i)
        FromIntensityChroma(m_sqrtTable.get(), records[3 * i], records[3 * i + 1], records[3 * i + 2],
                            destination + 3 * i);
}

bool CColorManager::Store(CFileSpec& held, const CFileSpec& spec) {
    if (held == spec)
        return false;
    held = spec;
    return true;
}

bool CColorManager::SetInputProfile(CFileSpec spec) {
    if (!Store(m_inputProfile, spec))
        return false;
    m_usedDeviceProfile.SetName("");
    return true;
}

bool CColorManager::SetRGBProfile(CFileSpec spec) {
    return Store(m_rgbProfile, spec);
}

bool CColorManager::SetCMYKProfile(CFileSpec spec) {
    return Store(m_cmykProfile, spec);
}

bool CColorManager::SetGrayProfile(CFileSpec spec) {
    return Store(m_grayProfile, spec);
}

bool CColorManager::SetMonitorProfile(CFileSpec spec) {
    return Store(m_monitorProfile, spec);
}

bool CColorManager::CallSetter(int kind, const CFileSpec& spec) {
    switch (kind) {
    case eKindInput:
        return SetInputProfile(spec);
    case eKindRGB:
        return SetRGBProfile(spec);
    case eKindCMYK:
        return SetCMYKProfile(spec);
    case eKindGray:
        return SetGrayProfile(spec);
    default:
        return false;
    }
}

CFileSpec CColorManager::GetRawProfileSpec(int kind) const {
    switch (kind) {
    case eKindInput:
        return m_inputProfile;
    case eKindRGB:
        return m_rgbProfile;
    case eKindCMYK:
        return m_cmykProfile;
    case eKindGray:
        return m_grayProfile;
    default:
        return {};
    }
}

CFileSpec CColorManager::GetProfileSpec(int kind) {
    return ResolveProfileSpec(GetRawProfileSpec(kind), kind);
}

CFileSpec CColorManager::ResolveProfileSpec(const CFileSpec& spec, int kind) {
    if (kind < eKindInput || kind > eKindGray || spec.GetName() != Placeholder(kind))
        return spec;
    CFileSpec result;
    CFileSpec target = kind == eKindInput ? GetDeviceProfile() : GetDefaultProfileSpec(kind);
    std::string displayName;
    if (ValidateProfile(kind, target, &displayName) != -1)
        result.SetName(displayName);
    return result;
}

bool CColorManager::IsProfileNamed(const CFileSpec& spec) {
    const std::string& name = spec.GetName();
    if (name == kDevicePlaceholder)
        return !GetDeviceProfile().GetName().empty();
    for (int kind = eKindRGB; kind <= eKindGray; ++kind)
        if (name == Placeholder(kind))
            return !GetDefaultProfileSpec(kind).GetName().empty();
    return !name.empty();
}

bool CColorManager::SetProfileByName(int kind, const std::string& name) {
    if (kind < eKindInput || kind > eKindGray)
        return false;
    CFileSpec spec(name);
    ValidateProfile(kind, spec, nullptr);
    return CallSetter(kind, spec);
}

bool CColorManager::SetDefaultProfile(int kind, const std::string& name) {
    CFileSpec spec(name);
    ValidateProfile(kind, spec, nullptr);
    if (kind < eKindRGB || kind > eKindGray)
        return false;
    CFileSpec& stored = DefaultProfiles()[kind - 1];
    if (stored == spec)
        return false;
    stored = spec;
    if (GetRawProfileSpec(kind).GetName() == Placeholder(kind)) {
        // The setter must see a change so that transforms built on the old default go.
        CFileSpec placeholder = GetRawProfileSpec(kind);
        CFileSpec changed = placeholder;
        changed.SetName("DefaultProfileChanged");
        CallSetter(kind, changed);
        HeldProfile(kind).SetName(placeholder.GetName());
    }
    return true;
}

CFileSpec CColorManager::GetDefaultProfileSpec(int kind) {
    if (kind < eKindRGB || kind > eKindGray)
        return {};
    return DefaultProfiles()[kind - 1];
}

bool CColorManager::HasConversionProfiles(int target, int space) {
    if (!IsProfileNamed(m_inputProfile))
        return false;
    if (target != eTargetOutput && target != eTargetProof)
        return true;
    switch (space) {
    case 0:
    case 2:
        return IsProfileNamed(m_rgbProfile);
    case 1:
        return IsProfileNamed(m_cmykProfile);
    case 3:
        return IsProfileNamed(m_grayProfile);
    default:
        return true;
    }
}

bool CColorManager::HasProfilesForMode(int mode) {
    int kind = 0;
    int space = 0;
    if (!IsEnabled() || !m_outputProfilesOn || GetProfileSpec(eKindInput).GetName().empty() ||
        !OutputOfMode(mode, kind, space))
        return false;
    return !GetProfileSpec(kind).GetName().empty();
}

std::uint8_t* CColorManager::TransformFailedFlag(int target, int space) {
    const int spaceIndex = space == 1 ? 1 : space == 3 ? 2 : 0;
    switch (target) {
    case eTargetOutput:
        return &m_transformFailed[static_cast<std::size_t>(spaceIndex)];
    case eTargetProof:
        return &m_transformFailed[static_cast<std::size_t>(3 + spaceIndex)];
    case eTargetMonitor:
        return &m_transformFailed[space == 3 ? 7 : 6];
    default:
        return nullptr;
    }
}

CFileSpec CColorManager::ResolveProfile(const CFileSpec& spec, int kind) {
    CFileSpec result = spec;
    if (kind != -1) {
        ValidateProfile(kind, result, nullptr);
        return result;
    }
    for (int k = 0; k <= 4; ++k) {
        if (ValidateProfile(k, result, nullptr) != -1)
            break;
        result = spec;
    }
    return result;
}

int CColorManager::GetInputProfileForMode(int mode, CFileSpec& spec, int& kind) {
    if (mode == -1 || mode == 3)
        return -1;
    kind = eKindInput;
    spec = GetProfileDisplaySpec(eKindInput, -1);
    if (spec.GetName().empty())
        return -1;
    int outputKind = 0;
    int space = 0;
    if (m_outputProfilesOn && OutputOfMode(mode, outputKind, space) && CanConvert(eTargetOutput, space)) {
        CFileSpec output = GetProfileDisplaySpec(outputKind, -1);
        if (!output.GetName().empty()) {
            kind = outputKind;
            spec = output;
        }
    }
    if (kind == eKindInput && (mode == 2 || mode == 5))
        spec.SetName(kGrayInputPlaceholder);
    return 0;
}

int CColorManager::SelectResolved(CStream* stream, const CFileSpec& spec, int kind) {
    const CFileSpec resolved = ResolveProfile(spec, kind);
    if (resolved.GetName().empty())
        return 0;
    return UseInputProfile(stream, resolved);
}

int CColorManager::SelectInputProfile(const CFileSpec& spec, int kind) {
    return SelectResolved(nullptr, spec, kind);
}

int CColorManager::SelectInputProfileFor(CStream* stream, const CFileSpec& spec, int kind) {
    return SelectResolved(stream, spec, kind);
}

int CColorManager::SelectInputProfileForMode(int mode) {
    CFileSpec spec;
    int kind = 0;
    GetInputProfileForMode(mode, spec, kind);
    return spec.GetName().empty() ? 0 : SelectInputProfile(spec, kind);
}

int CColorManager::SelectInputProfileForModeFor(CStream* stream, int mode) {
    CFileSpec spec;
    int kind = 0;
    GetInputProfileForMode(mode, spec, kind);
    return spec.GetName().empty() ? 0 : SelectInputProfileFor(stream, spec, kind);
}

bool CColorManager::IsActive(bool needDevice) {
    if (!IsEnabled() || (GetOptionMask() & kOptionNoColorManagement) != 0)
        return false;
    return !needDevice || HasDeviceId();
}

int CColorManager::EnsureDeviceProfile(const std::string& profileName, bool /*keep*/) {
    if (!IsActive(true) || DeviceProfileAvailable())
        return 0;
    CFileSpec spec = LookUpDeviceProfile(profileName);
    ValidateProfile(eKindInput, spec, nullptr);
    if (!spec.GetName().empty()) {
        const int prepared = PrepareDeviceAssociation();
        return prepared != 0 ? prepared : AssociateDeviceProfile(profileName);
    }
    CMessageFactory* messages = GetMessageFactory();
    if (messages != nullptr) {
        std::string text = profileName + messages->GetMessage(3, 1);
        text = CutUtf8(text, kMaxMessageText);
        messages->ShowError(text);
    }
    return -1;
}

bool CColorManager::DeviceProfileAvailable() {
    return !GetDeviceProfile().GetName().empty();
}

void CColorManager::GetDeviceProfileFor(CFileSpec& result, const std::string& profileName, const char* deviceId) {
    const CFileSpec savedProfile = m_deviceProfile;
    const bool loaded = savedProfile.GetName() != profileName;
    if (loaded)
        LoadDeviceProfile(profileName);
    const std::string savedId = m_deviceId;
    SetDeviceId(deviceId);
    result = GetDeviceProfile();
    if (result.GetName().empty())
        result = m_deviceProfile;
    m_deviceId = savedId;
    if (loaded)
        m_deviceProfile = savedProfile;
}

int CColorManager::GetDeviceProfileName(std::string& buffer) {
    buffer = GetDeviceProfile().GetName();
    return 0;
}

int CColorManager::GetDefaultProfileName(int kind, std::string& buffer) {
    buffer = GetDefaultProfileSpec(kind).GetName();
    return 0;
}

bool CColorManager::HasDefaultProfile(const CFileSpec& marker) {
    static const char* const markers[] = {kDefaultRGBProfileName, kDefaultCMYKProfileName, kDefaultGrayProfileName};
    for (int kind = eKindRGB; kind <= eKindGray; ++kind) {
        if (::strcasecmp(marker.GetName().c_str(), markers[kind - 1]) != 0)
            continue;
        const std::string name = GetDefaultProfileSpec(kind).GetName();
        if (name.empty())
            return false;
        const std::string path = GetColorProfilePath(name);
        struct stat info {};
        return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    }
    return false;
}

bool CColorManager::UpdateMonitor(CXRect /*rect*/) {
    return false;
}

CFileSpec CColorManager::GetStandardProfile(int which) {
    switch (which) {
    case 0:
        return CFileSpec("sRGB Profile.icc");
    case 1:
        return CFileSpec("Adobe RGB (1998)");
    case 2:
        return CFileSpec("Generic Gray Profile.icc");
    default:
        return {};
    }
}

void CColorManager::LoadDeviceProfile(const std::string& profileName) {
    m_deviceProfile = LookUpDeviceProfile(profileName);
    ValidateProfile(eKindInput, m_deviceProfile, nullptr);
}

void CColorManager::SetDeviceId(const char* deviceId) {
    m_deviceId = deviceId != nullptr ? CutUtf8(deviceId, kMaxDeviceIdLength) : std::string();
}

int CColorManager::SetColorDevice(const char* deviceId, const std::string& profileName, bool keep) {
    if (!m_deviceFromPicture)
        keep = true;
    else if (keep)
        m_deviceFromPicture = false;
    if (keep || m_deviceProfile.GetName().empty())
        LoadDeviceProfile(profileName);
    const std::string savedId = m_deviceId;
    if (deviceId == nullptr || m_deviceId == deviceId || !IsValidDeviceName(deviceId))
        return 0;
    SetDeviceId(deviceId);
    int result = 0;
    if (IsActive(false))
        result = EnsureDeviceProfile(profileName, keep);
    if (!keep)
        m_deviceId = savedId;
    return result;
}

int CColorManager::SetColorDeviceFromPicture(const std::string& profileName, const char* deviceId) {
    m_deviceFromPicture = true;
    LoadDeviceProfile(profileName);
    SetDeviceId(deviceId);
    if (IsActive(true) && DeviceProfileAvailable())
        return EnsureDeviceProfile(profileName, true);
    m_deviceId.clear();
    return 0;
}

bool CColorManager::RefreshDeviceInputProfile() {
    if (!GetDeviceChangedFlag(1))
        return false;
    bool result = false;
    const CFileSpec input = m_inputProfile;
    if (!m_usedDeviceProfile.GetName().empty() && input.GetName() == kDevicePlaceholder &&
        !(GetDeviceProfile() == m_usedDeviceProfile)) {
        // The setter must see a change: the input side is rebuilt for the new device.
        m_inputProfile.SetName("DeviceChanged");
        SetInputProfile(input);
        result = true;
    }
    SetDeviceChangedFlag(false, 0);
    return result;
}

bool CColorManager::TestAndClearProfilesChanged() {
    if (!IsEnabled())
        return false;
    const bool changed = GetProfilesChangedFlag(1);
    SetProfilesChangedFlag(false, 1);
    return changed;
}

bool CColorManager::HasDeviceId() const {
    return !m_deviceId.empty() && (m_deviceId[0] == 'S' || m_deviceId[0] == 'C');
}

int CColorManager::GetDeviceModelName(std::string& buffer) const {
    if (HasDeviceId() && m_deviceId.size() >= 2) {
        buffer = m_deviceId.substr(2);
        return 0;
    }
    buffer.clear();
    return -1;
}

int CColorManager::GetDeviceClassCode(std::uint32_t& code) const {
    if (!m_deviceId.empty() && m_deviceId[0] == 'S') {
        code = kScannerClass;
        return 0;
    }
    if (!m_deviceId.empty() && m_deviceId[0] == 'C') {
        code = kCameraClass;
        return 0;
    }
    code = 0;
    return -1;
}

void* CColorManager::GetCachedTransform(const CColorWorld& world) {
    // A copy or a transform that runs out of memory propagates; the cache is unlocked all the same.
    struct CCacheLock {
        explicit CCacheLock(CColorManager& manager) : m_manager(manager) { m_manager.Lock(); }
        ~CCacheLock() { m_manager.Unlock(); }
        CColorManager& m_manager;
    } lock(*this);
    void* transform = nullptr;
    for (CCachedColorWorld* entry : m_cache) {
        if (*entry->GetWorld() == world) {
            entry->CountUse();
            transform = entry->GetTransform();
            break;
        }
    }
    if (transform == nullptr) {
        auto copy = std::make_unique<CColorWorld>(world);
        transform = CreateTransform(copy.get());
        if (transform != nullptr) {
            auto entry = std::make_unique<CCachedColorWorld>(copy.release(), transform);
            m_cache.push_back(entry.get());
            entry.release();
        }
    }
    return transform;
}

void CColorManager::StandardRGB8ToMonitor(std::uint8_t* pixels, int count) {
    CFileSpec standard = GetStandardProfile(0);
    ValidateProfile(eKindRGB, standard, nullptr);
    const CColorWorld world(standard, CFileSpec(kMonitorPlaceholder));
    RGB8ToRGB8(world, pixels, count);
}

void CColorManager::SetOptionMask(std::uint32_t mask) {
    g_optionMask.store(mask);
}

std::uint32_t CColorManager::GetOptionMask() {
    return g_optionMask.load();
}

CFileSpec& CColorManager::HeldProfile(int kind) {
    switch (kind) {
    case eKindRGB:
        return m_rgbProfile;
    case eKindCMYK:
        return m_cmykProfile;
    case eKindGray:
        return m_grayProfile;
    default:
        return m_inputProfile;
    }
}

CCachedColorWorld::CCachedColorWorld(CColorWorld* world, void* transform) : m_world(world), m_transform(transform) {}

CCachedColorWorld::~CCachedColorWorld() {
    delete m_world;
}

void RGB16ToLineArt(CColorManager* colorManager, const std::uint16_t* source, std::uint8_t* bits, int count,
                    std::uint16_t threshold) {
    for (int i = 0; i < count; ++i) {
        std::uint16_t grey = 0;
        colorManager->RGBToGray(source + 3 * i, &grey, 1);
        const auto mask = static_cast<std::uint8_t>(0x80 >> (i % 8));
        if ((grey >> 6) > threshold)
            bits[i / 8] = static_cast<std::uint8_t>(bits[i / 8] | mask);
        else
            bits[i / 8] = static_cast<std::uint8_t>(bits[i / 8] & ~mask);
    }
}

void SplitLumaChroma(const CColorManager* colorManager, int count, const std::uint16_t* source,
                     std::int16_t* records, std::uint16_t* intensity) {
    const std::uint16_t* square = colorManager->GetSquare14Table();
    for (int i = 0; i < count; ++i) {
        const std::uint16_t* pixel = source + 3 * i;
        int level = 0;
        int red = 0;
        int blue = 0;
        IntensityChroma(square, pixel, level, red, blue);
        intensity[i] = static_cast<std::uint16_t>(level);
        records[3 * i] = static_cast<std::int16_t>(
            (299 * Sample(pixel[0]) + 587 * Sample(pixel[1]) + 114 * Sample(pixel[2])) / 1000);
        records[3 * i + 1] = static_cast<std::int16_t>(red);
        records[3 * i + 2] = static_cast<std::int16_t>(blue);
    }
}

void MergeLumaChroma(const CColorManager* colorManager, int count, const std::uint16_t* intensity,
                     const std::int16_t* records, std::uint16_t* destination) {
    const std::uint16_t* root = colorManager->GetSqrtTable();
    for (int i = 0; i < count; ++i)
        FromIntensityChroma(root, intensity[i], records[3 * i + 1], records[3 * i + 2], destination + 3 * i);
}

void CColorManager::SelectCameraDevice(const std::string& deviceText, const std::string& defaultDeviceName,
                                       bool force) {
    SetColorDevice(deviceText.empty() ? nullptr : deviceText.c_str(), defaultDeviceName, force);
}
