#include "calibration/driver/RawShotPreprocess.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "raw/corrections/ImageStatistics.h"
#include "raw/corrections/SensorGeometry.h"
#include "raw/corrections/SplitHalfResponse.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The reference columns: the reference area's when the geometry has one, else the active ones.
void PreprocessReferenceColumns(const SensorGeometry& g, int* first, int* end) {
    int r0 = 0, r1 = 0;
    GetSensorAreaRect(g, (g.areaFlags & 0x4000) ? 14 : -1, &r0, first, &r1, end, true);
    *first = std::clamp(*first, 0, g.width);
    *end = std::clamp(*end, *first, g.width);
}

// Subtracts `level` (plus the pedestal) from samples [first, end) of a row, through the table
// when one is given, limited to 0..65535.
void PreprocessSubtract(std::uint16_t* row, int first, int end, int level, int pedestal,
                        const std::uint16_t* table) {
    const int offset = pedestal - level;
    if (table == nullptr) {
        int x = first;
#if defined(__SSE2__)
        // Saturating 16-bit arithmetic is exactly the limit to 0..65535.
        const __m128i amount =
            _mm_set1_epi16(static_cast<short>(static_cast<std::uint16_t>(std::min(65535, std::abs(offset)))));
        for (; x + 8 <= end; x += 8) {
            __m128i* p = reinterpret_cast<__m128i*>(row + x);
            const __m128i v = _mm_loadu_si128(p);
            _mm_storeu_si128(p, offset >= 0 ? _mm_adds_epu16(v, amount) : _mm_subs_epu16(v, amount));
        }
#endif
        for (; x < end; ++x)
            row[x] = static_cast<std::uint16_t>(std::clamp(int{row[x]} + offset, 0, 65535));
    } else {
        for (int x = first; x < end; ++x)
            row[x] = table[std::clamp(int{row[x]} + offset, 0, 65535)];
    }
}

} // namespace

std::uint16_t MedianOfFiveTrimmed(int stride, const std::uint16_t* values) {
    std::uint16_t v[5];
    for (int i = 0; i < 5; ++i)
        v[i] = values[static_cast<std::ptrdiff_t>(i) * stride];
    std::sort(v, v + 5);
    return v[2];
}

void ScanSampleBits(std::uint16_t* samples, std::size_t count, std::uint32_t flags, std::uint16_t masks[4]) {
    std::uint32_t set = 0, cleared = 0;
    const std::size_t pairs = count / 2;
    const bool swap = (flags & kPreprocessSwapBytes) != 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    {
        __m128i orAll = _mm_setzero_si128(), andAll = _mm_set1_epi32(-1);
        for (; 2 * i + 8 <= count; i += 4) {
            __m128i* p = reinterpret_cast<__m128i*>(samples + 2 * i);
            __m128i v = _mm_loadu_si128(p);
            if (swap) {
                v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
                _mm_storeu_si128(p, v);
            }
            orAll = _mm_or_si128(orAll, v);
            andAll = _mm_and_si128(andAll, v);
        }
        std::uint32_t lanes[4], both[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), orAll);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(both), andAll);
        set = lanes[0] | lanes[1] | lanes[2] | lanes[3];
        cleared = ~(both[0] & both[1] & both[2] & both[3]);
    }
#endif
    for (; i < pairs; ++i) {
        std::uint32_t word = 0;
        std::memcpy(&word, samples + 2 * i, 4);
        if (swap) {
            word = ((word & 0x00FF00FFu) << 8) | ((word >> 8) & 0x00FF00FFu);
            std::memcpy(samples + 2 * i, &word, 4);
        }
        set |= word;
        cleared |= ~word;
    }
    // Little-endian words: the even-index sample in the low half.
    std::uint16_t evenSet = 0, evenCleared = 0, oddSet = 0, oddCleared = 0;
    std::memcpy(&evenSet, &set, 2);
    std::memcpy(&evenCleared, &cleared, 2);
    std::memcpy(&oddSet, reinterpret_cast<const std::uint8_t*>(&set) + 2, 2);
    std::memcpy(&oddCleared, reinterpret_cast<const std::uint8_t*>(&cleared) + 2, 2);
    if (count % 2 != 0) {
        std::uint16_t& last = samples[count - 1];
        if (swap)
            last = static_cast<std::uint16_t>((last << 8) | (last >> 8));
        evenSet |= last;
        evenCleared |= static_cast<std::uint16_t>(~last);
    }
    masks[0] = evenSet;
    masks[1] = evenCleared;
    masks[2] = oddSet;
    masks[3] = oddCleared;
}

void UnfoldRows(std::uint16_t* samples, const SensorGeometry& g) {
    int n = g.left;
    if (g.areaFlags & 0x4000) {
        int r0 = 0, r1 = 0, c1 = 0;
        GetSensorAreaRect(g, 14, &r0, &n, &r1, &c1, true);
    }
    n = std::clamp(n, 0, g.width);
    if (n < 2)
        return;
    std::vector<std::uint16_t> folded(static_cast<std::size_t>(n));
    // Every row, the first included, unfolds from a copy of its own samples.
    for (int y = 0; y < g.height; ++y) {
        std::uint16_t* row = samples + static_cast<std::size_t>(y) * g.width;
        std::copy(row, row + n, folded.begin());
        int front = 0, back = n - 1;
        for (int i = 0; i < n; ++i) {
            if (i % 2 == 0)
                row[front++] = folded[static_cast<std::size_t>(i)];
            else
                row[back--] = folded[static_cast<std::size_t>(i)];
        }
    }
}

int RemoveRowOffsets(std::uint16_t* samples, const SensorGeometry& g, std::uint32_t flags,
                     const std::uint16_t* table) {
    const int width = g.width, height = g.height;
    if (width <= 0 || height <= 0)
        return 0;
    int rc0 = 0, rc1 = 0;
    PreprocessReferenceColumns(g, &rc0, &rc1);
    const int pedestal = (flags & kPreprocessNoPedestal) ? 0 : kPreprocessPedestal;
    auto rowAt = [&](int y) { return samples + static_cast<std::size_t>(y) * width; };
    int result = 0;
    const int meeting = g.columnMarkA;
    if (meeting <= 0) {
        const int firstTracked = std::min(4, height - 1),
                  endTracked = std::clamp(30, firstTracked + 1, height);
        double tracked = 0.0;
        for (int y = firstTracked; y < endTracked; ++y)
            tracked += RowReferenceLevel(rc1, rc0, rowAt(y), 1, true);
        tracked /= endTracked - firstTracked;
        double step = 1.5;
        for (int y = 0; y < height; ++y) {
            std::uint16_t* row = rowAt(y);
            const double level = RowReferenceLevel(rc1, rc0, row, 1, true);
            const double shortLevel = RowReferenceLevel(rc1, rc0, row, 1, false);
            if (std::fabs(level - shortLevel) > 7.0)
                result = 7;
            if (tracked < level)
                tracked = std::min(level, tracked + step);
            else if (tracked > level)
                tracked = std::max(level, tracked - step);
            if (y > 30 && step > 0.2)
                step -= 0.02;
            const int applied = static_cast<int>(std::lround(tracked));
            if (applied < 200)
                result = 6;
            PreprocessSubtract(row, 0, width, applied, pedestal, table);
        }
        return result;
    }
    // Split sensor: each half's level is the median of its levels over three rows, measured
    // on its phase of the reference columns.
    const int split = std::clamp(meeting, 0, width);
    auto levels = [&](int y, double out[2]) {
        const std::uint16_t* row = rowAt(y);
        for (int p = 0; p < 2; ++p) {
            out[p] = RowReferenceLevel(rc1, rc0 + p, row, 2, true);
            const double shortLevel = RowReferenceLevel(rc1, rc0 + p, row, 2, false);
            if (std::fabs(out[p] - shortLevel) > 7.0)
                result = 7;
        }
    };
    double previous[2] = {0, 0}, current[2] = {0, 0}, next[2] = {0, 0};
    levels(0, current);
    if (height > 1)
        levels(1, next);
    else
        next[0] = current[0], next[1] = current[1];
    previous[0] = next[0], previous[1] = next[1];
    for (int y = 0; y < height; ++y) {
        int applied[2];
        for (int p = 0; p < 2; ++p) {
            const double m = std::max(std::min(previous[p], current[p]),
                                      std::min(std::max(previous[p], current[p]), next[p]));
            applied[p] = static_cast<int>(std::lround(m));
            if (applied[p] < 200)
                result = 6;
        }
        // Levels of the next rows are measured before this row is changed.
        double following[2] = {current[0], current[1]};
        if (y + 2 < height)
            levels(y + 2, following);
        std::uint16_t* row = rowAt(y);
        PreprocessSubtract(row, 0, split, applied[0], pedestal, table);
        PreprocessSubtract(row, split, width, applied[1], pedestal,
                           table != nullptr ? table + 65536 : nullptr);
        previous[0] = current[0], previous[1] = current[1];
        current[0] = next[0], current[1] = next[1];
        next[0] = following[0], next[1] = following[1];
    }
    return result;
}

std::uint16_t PreprocessRawShot(std::uint16_t masks[4], std::uint32_t flags, std::uint16_t* samples,
                                const SensorGeometry& g, const std::uint16_t* table) {
    if (samples == nullptr || g.width <= 0 || g.height <= 0)
        return 0;
    const std::size_t count = static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height);
    std::uint16_t ownMasks[4];
    if (masks == nullptr)
        masks = ownMasks;
    ScanSampleBits(samples, count, flags, masks);
    const bool split = g.columnMarkA > 0;
    if (!split) {
        masks[0] |= masks[2];
        masks[1] |= masks[3];
        masks[2] = 0;
        masks[3] = 0;
    }
    if (flags & kPreprocessUnfold)
        UnfoldRows(samples, g);
    std::uint16_t result = 0;
    if (flags & kPreprocessRemoveOffsets) {
        const int code = RemoveRowOffsets(samples, g, flags, table);
        if (code != 0)
            result = static_cast<std::uint16_t>(-code);
    }
    if (split && (flags & kPreprocessSeam)) {
        int r0 = 0, c0 = 0, r1 = 0, c1 = 0;
        GetSensorAreaRect(g, 13, &r0, &c0, &r1, &c1, true);
        CorrectSensorSeam(r0, samples, g.width, g.width, g.height, g.columnMarkA, r1);
    }
    return result;
}
