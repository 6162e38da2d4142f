// The full-frame road: a raw frame of 4192-word lines (dark rows at the top, overscan columns
// at the right) corrected line by line into an output buffer, with overscan tracking, the
// per-pixel dark, black, column-offset, gain and channel correction, and the passes that lag
// behind: blemish repair (3 lines), row clamp (6), noise filter (10), crosstalk (14), known
// columns and burnt-out marks (16).
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/RawSensorCorrection.h"
#include "camera/storage/RawShotCorrection.h"
#include "camera/storage/ShotCorrectionHelpers.h"
#include "core/SystemHelpers.h"
#include "core/StreamFactory.h"
#include "core/XRect.h"
#include "kernels/Median4.h"
#include "raw/corrections/ColumnCorrection.h"
#include "raw/corrections/WorkerCrew.h"
#include "settings/CorrectionSettings.h"
#include "settings/DebugManager.h"

namespace {

constexpr int kLine = CRawShotCorrection::kFrameLineWords;
constexpr int kOverscanFirst = 4146;
constexpr int kOverscanEnd = 4192;
constexpr int kOverscanStart = 4144;
constexpr std::size_t kOverscanAhead = 12;
// Ring depths leave the lagged passes room to run apart on their threads.
constexpr int kRingRows = 32;
constexpr int kDefectRingRows = 64;
constexpr int kCrosstalkValues = 15;
constexpr int kNewerRoadVersion = 20;
// The raw sensor corrections that work on readout lines (dark reference, linearity, black,
// dark row, gain).
constexpr std::uint32_t kNewerReadoutBits = 0x1FE;
constexpr std::uint32_t kBlemishComplex = 0x1000000;
constexpr std::uint32_t kBlemishKernel = 0x4000000;
constexpr std::uint32_t kFastRoad = CRawShotCorrection::kFrameToneTable | CRawShotCorrection::kFrameDark |
                                    CRawShotCorrection::kFrameBlackRows | CRawShotCorrection::kFrameColumnOffsets |
                                    CRawShotCorrection::kFrameGain | CRawShotCorrection::kFrameChannelFactors;

std::atomic<int> gBayerDumpNumber{0};
std::atomic<bool> gFullFrameShortcuts{true};

// The per-pixel tone road of one line: the values it needs.
struct SToneLine {
    const std::uint16_t* in;
    std::uint16_t* out;
    const std::int16_t* black;
    const std::uint16_t* gain;
    const std::int16_t* columns;
    const std::uint16_t* tone;
    std::uint32_t* defects;
    int n;
    std::int32_t dark, offset, scale;
    std::uint32_t evenFactor, oddFactor;
    bool doubled;  // values written doubled and marks as 0xFFFF (the lagged passes' result)
};

#if defined(__x86_64__)
// The smallest u with u * factor >= 32767 * 65536, where the road's value reaches 0x7FFF: u
// limited to it keeps u * factor within 32 bits and the value unchanged (0 for factor 0).
std::uint32_t ToneRoadLimit(std::uint32_t factor) {
    return factor == 0 ? 0u : static_cast<std::uint32_t>((2147418112ull + factor - 1) / factor);
}

// Eight pixels of the tone road from their looked-up tone values (samples of 0xFFFC and above
// are marked apart).
__attribute__((target("avx2"))) inline __m256i ToneRoadEight(const SToneLine& t, int j, const std::uint16_t* looked,
                                                            __m256i offset, __m256i scale, __m256i factor,
                                                            __m256i limit) {
    const auto widen16 = [](const void* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const __m256i zero = _mm256_setzero_si256();
    const __m256i tone = _mm256_cvtepu16_epi32(widen16(looked));
    const __m256i black = _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_cvtepi16_epi32(widen16(t.black + j)), scale), 12);
    const __m256i column = _mm256_cvtepi16_epi32(widen16(t.columns + j));
    const __m256i v = _mm256_sub_epi32(_mm256_sub_epi32(tone, black), _mm256_add_epi32(column, offset));
    const __m256i gain = _mm256_cvtepu16_epi32(widen16(t.gain + j));
    // (v gain) >> 15 as (v >> 15) gain + ((v & 0x7FFF) gain) >> 15, both parts within 32 bits.
    __m256i u = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(v, 15), gain),
                                 _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_and_si256(v, _mm256_set1_epi32(0x7FFF)), gain), 15));
    u = _mm256_min_epu32(u, limit);
    const __m256i value = _mm256_min_epu32(_mm256_srli_epi32(_mm256_mullo_epi32(u, factor), 16), _mm256_set1_epi32(0x7FFF));
    return _mm256_and_si256(value, _mm256_cmpgt_epi32(v, zero));
}

// The tone road sixteen pixels a step; returns the pixel where the plain loop goes on.
__attribute__((target("avx2"))) int ToneRoadAVX2(const SToneLine& t) {
    const __m256i offset = _mm256_set1_epi32(t.offset);
    const __m256i scale = _mm256_set1_epi32(t.scale);
    const __m256i factor = _mm256_setr_epi32(int(t.evenFactor), int(t.oddFactor), int(t.evenFactor), int(t.oddFactor),
                                             int(t.evenFactor), int(t.oddFactor), int(t.evenFactor), int(t.oddFactor));
    const std::uint32_t evenLimit = ToneRoadLimit(t.evenFactor), oddLimit = ToneRoadLimit(t.oddFactor);
    const __m256i limit = _mm256_setr_epi32(int(evenLimit), int(oddLimit), int(evenLimit), int(oddLimit),
                                            int(evenLimit), int(oddLimit), int(evenLimit), int(oddLimit));
    const __m256i sign = _mm256_set1_epi16(std::int16_t(0x8000));
    const __m256i full = _mm256_set1_epi16(std::int16_t(0xFFFB ^ 0x8000));
    const __m256i marked = _mm256_set1_epi16(static_cast<std::int16_t>(t.doubled ? 0xFFFF : 0x7FFF));
    const __m128i doubling = _mm_cvtsi32_si128(t.doubled ? 1 : 0);
    alignas(32) std::uint16_t looked[16], index[16];
    // Entries a - dark for samples above the dark level, else 0, at most 0xFFFB: samples from
    // 0xFFFC on read an entry whose value the mark replaces. A dark level above 0xFFFF gives 0
    // as 0xFFFF does.
    const __m256i dark16 = _mm256_set1_epi16(static_cast<std::int16_t>(std::min(t.dark, 0xFFFF)));
    const __m256i lastEntry = _mm256_set1_epi16(static_cast<std::int16_t>(0xFFFB));
    int j = 0;
    for (; j + 16 <= t.n; j += 16) {
        const __m256i a16 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.in + j));
        const __m256i mark = _mm256_cmpgt_epi16(_mm256_xor_si256(a16, sign), full);
        _mm256_store_si256(reinterpret_cast<__m256i*>(index),
                           _mm256_min_epu16(_mm256_subs_epu16(a16, dark16), lastEntry));
        // The tone table is read a pixel at a time (faster than a gather).
        for (int k = 0; k < 16; ++k)
            looked[k] = t.tone[index[k]];
        const __m256i lo = ToneRoadEight(t, j, looked, offset, scale, factor, limit);
        const __m256i hi = ToneRoadEight(t, j + 8, looked + 8, offset, scale, factor, limit);
        __m256i value = _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8);
        value = _mm256_blendv_epi8(_mm256_sll_epi16(value, doubling), marked, mark);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(t.out + j), value);
        const unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(mark));
        if (bits != 0)
            for (int k = 0; k < 16; ++k)
                if (bits & (1u << (2 * k)))
                    t.defects[(j + k) >> 5] |= 0x80000000u >> ((j + k) & 31);
    }
    return j;
}
#endif

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i FrameLoad(const void* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The crosstalk of a line sixteen pixels a step from pixel 2, while the weights of every pixel
// of the line (linear along it: extremes at its ends) and eight of their steps fit 16 bits and
// 16384 plus their sizes stays within 65535, so that a sum of pixels below 0x8000 fits 32
// bits; a step with a pixel of 0x8000 or more ends the vector part. Sixteen-bit pairs
// (above, left), (right, below), (centre, 0) go through multiply-adds. Returns the pixel where
// the plain loop goes on.
__attribute__((target("avx2"))) int CrosstalkLineAVX2(const std::uint16_t* above, const std::uint16_t* centre,
                                                     const std::uint16_t* below, std::uint16_t* out, int n,
                                                     const std::array<std::array<std::int64_t, 4>, 2>& weight,
                                                     const std::array<std::array<std::int64_t, 4>, 2>& step,
                                                     int shift) {
    const std::int64_t last = (n - 3 - 2) / 2;  // steps of the last inner pixel's weights
    for (int q = 0; q < 2; ++q) {
        std::int64_t size[2] = {16384, 16384};
        for (int k = 0; k < 4; ++k) {
            const std::int64_t a = weight[q][k], b = weight[q][k] + last * step[q][k];
            if (a < -32768 || a > 32767 || b < -32768 || b > 32767 || std::abs(8 * step[q][k]) > 32767)
                return 2;
            size[0] += std::abs(a);
            size[1] += std::abs(b);
        }
        if (size[0] > 65535 || size[1] > 65535)
            return 2;
    }
    // Sixteen-bit weight pairs of a block's pixels in the order of the per-half unpacks: low
    // pairs for pixels 0-3 and 8-11, high pairs for 4-7 and 12-15.
    alignas(32) std::int16_t pairs[4][16], increments[4][16];
    for (int half = 0; half < 2; ++half)
        for (int i = 0; i < 8; ++i) {
            const int pixel = (i < 4 ? i : i + 4) + 4 * half;  // 0-3, 8-11 | 4-7, 12-15
            const int q = pixel & 1;
            const std::int64_t count = pixel / 2;
            const auto w = [&](int k) { return static_cast<std::int16_t>(weight[q][k] + count * step[q][k]); };
            const auto d = [&](int k) { return static_cast<std::int16_t>(8 * step[q][k]); };
            pairs[2 * half][2 * i] = w(0), pairs[2 * half][2 * i + 1] = w(1);
            pairs[2 * half + 1][2 * i] = w(2), pairs[2 * half + 1][2 * i + 1] = w(3);
            increments[2 * half][2 * i] = d(0), increments[2 * half][2 * i + 1] = d(1);
            increments[2 * half + 1][2 * i] = d(2), increments[2 * half + 1][2 * i + 1] = d(3);
        }
    __m256i upLeftLo = FrameLoad(pairs[0]), rightDownLo = FrameLoad(pairs[1]), upLeftHi = FrameLoad(pairs[2]),
            rightDownHi = FrameLoad(pairs[3]);
    const __m256i stepUpLeftLo = FrameLoad(increments[0]), stepRightDownLo = FrameLoad(increments[1]),
                  stepUpLeftHi = FrameLoad(increments[2]), stepRightDownHi = FrameLoad(increments[3]);
    const __m256i middle = _mm256_set1_epi32(16384);
    const __m128i count = _mm_cvtsi32_si128(shift);
    int j = 2;
    for (; j + 16 <= n - 2; j += 16) {
        const __m256i up = FrameLoad(above + j), down = FrameLoad(below + j), c = FrameLoad(centre + j);
        const __m256i left = FrameLoad(centre + j - 1), right = FrameLoad(centre + j + 1);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(up, down), _mm256_or_si256(left, right)), c);
        if (_mm256_movemask_epi8(any) & 0xAAAAAAAA)
            break;
        const __m256i zero = _mm256_setzero_si256();
        const __m256i lo = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(up, left), upLeftLo),
                             _mm256_madd_epi16(_mm256_unpacklo_epi16(right, down), rightDownLo)),
            _mm256_madd_epi16(_mm256_unpacklo_epi16(c, zero), middle));
        const __m256i hi = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(up, left), upLeftHi),
                             _mm256_madd_epi16(_mm256_unpackhi_epi16(right, down), rightDownHi)),
            _mm256_madd_epi16(_mm256_unpackhi_epi16(c, zero), middle));
        const __m256i value = _mm256_packus_epi32(_mm256_sra_epi32(lo, count), _mm256_sra_epi32(hi, count));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), value);
        upLeftLo = _mm256_add_epi16(upLeftLo, stepUpLeftLo);
        rightDownLo = _mm256_add_epi16(rightDownLo, stepRightDownLo);
        upLeftHi = _mm256_add_epi16(upLeftHi, stepUpLeftHi);
        rightDownHi = _mm256_add_epi16(rightDownHi, stepRightDownHi);
    }
    return j;
}
#endif

}  // namespace

// What a call of the full-frame road works in: staged lines, their marks, dark levels and
// overscan measures, and the crosstalk's line copies. Kept per calling thread from call to call
// and shot to shot: a fresh buffer for every shot costs the kernel a page fault per page.
struct SFullFrameScratch {
    std::vector<std::uint16_t> stage;
    std::vector<std::uint32_t> stageDefects;
    std::vector<std::uint32_t> lineDark;
    std::vector<std::int64_t> lineTargets;
    std::vector<std::uint16_t> crossLines;
};

static SFullFrameScratch& FrameScratch() {
    thread_local SFullFrameScratch scratch;
    return scratch;
}

namespace {


// Lines of a band: the threads take bands in turn until none is left.
constexpr int kBandLines = 16;

// Runs work(from, to) over [0, count) in bands on up to the processor's threads (the worker
// crew's; the calling thread alone when the crew is busy). A thread that starts late finds the
// bands taken by the others.
// The crew threads for `tasks` tasks: no more than the processor's threads (asked once).
int CrewThreads(int tasks) {
    static const int hardware = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(std::min(hardware, tasks), 1, kMaxCrewJobs);
}

template <typename Work>
void RunInBands(int count, const Work& work) {
    const int bands = std::max(1, count / kBandLines);
    const int threads = CrewThreads(bands);
    std::atomic<int> next{0};
    const auto take = [&](int) {
        for (int b = next.fetch_add(1, std::memory_order_relaxed); b < bands; b = next.fetch_add(1, std::memory_order_relaxed))
            work(int(std::int64_t(count) * b / bands), int(std::int64_t(count) * (b + 1) / bands));
    };
    if (threads == 1 || !RunShared(threads, take))
        work(0, count);
}

// Lagged lines a call must have before its passes run on threads of their own, the lines
// between progress marks, and the crosstalk threads.
constexpr int kLagParallelLines = 64;
constexpr int kLagBlock = 8;
constexpr int kCrosstalkThreads = 2;

// The overscan sum of one raw line: medians of three consecutive columns.
std::int64_t OverscanSum(const std::uint16_t* line, int& samples) {
    std::int64_t sum = 0;
    samples = 0;
    for (int c = kOverscanFirst; c + 2 < kOverscanEnd + 2 && c < kOverscanEnd; ++c) {
        const int a = std::max(c - 1, kOverscanStart), b = std::min(c + 1, kOverscanEnd - 1);
        sum += shotcorrection::Median3(line[a], line[c], line[b]);
        ++samples;
    }
    return sum;
}

// A line's overscan level in hundredths.
std::int64_t OverscanTarget(const std::uint16_t* line) {
    int samples = 0;
    const std::int64_t sum = OverscanSum(line, samples);
    return samples > 0 ? sum * 100 / samples : 0;
}

// The tracked level moves a step towards a line's overscan level; the step shrinks to 20.
void StepTowards(std::int32_t& level, std::int32_t& step, std::int64_t target) {
    if (target > level)
        level += step;
    else if (target < level)
        level -= step;
    if (step > 20)
        step -= 2;
}

// The twelve-neighbour kernel of a blemish: twice the direct neighbours plus the same-colour
// ring at distance 2, less the eight knight-move pixels, over 8.
std::uint16_t TwelveNeighbour(const std::uint16_t* p, std::ptrdiff_t s) {
    const std::int64_t direct = p[-1] + p[1] + p[-s] + p[s];
    const std::int64_t same = p[-2] + p[2] + p[-2 * s] + p[2 * s] + p[-2 * s - 2] + p[-2 * s + 2] + p[2 * s - 2] +
                              p[2 * s + 2];
    const std::int64_t knight = p[-2 * s - 1] + p[-2 * s + 1] + p[2 * s - 1] + p[2 * s + 1] + p[-s - 2] + p[-s + 2] +
                                p[s - 2] + p[s + 2];
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>((2 * direct + same - knight) >> 3, 0, 0x7FFF));
}

std::uint16_t NeighbourMean(const std::uint16_t* p, std::ptrdiff_t s, unsigned bits) {
    static constexpr std::array<std::array<int, 2>, 8> kSteps{
        {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}}};
    std::uint32_t sum = 0, n = 0;
    for (int b = 0; b < 8; ++b)
        if (bits & (1u << b)) {
            sum += p[2 * kSteps[b][0] * s + 2 * kSteps[b][1]];
            ++n;
        }
    return n != 0 ? static_cast<std::uint16_t>(sum / n) : *p;
}

// One complex blemish: along the column direction or the best diagonal, from the same-colour
// pixels two and the other-colour pixels one and three away.
void RepairBlemishPixel(std::uint16_t* p, std::ptrdiff_t s, std::uint32_t code, std::uint16_t limit) {
    if ((code & 0x2000) && limit != 0) {
        bool over = false;
        for (int k = -3; k <= 3 && !over; ++k)
            over = p[k * s] > limit;
        if (!over)
            code &= ~0x100u;
    }
    if (code & 0x100) {
        std::ptrdiff_t d = 1;
        if (code & 0x1000) {
            const auto score = [&](std::ptrdiff_t step) {
                return std::abs(int(p[-step]) - int(p[step])) + std::abs(int(p[-3 * step]) - int(p[-step])) +
                       std::abs(int(p[3 * step]) - int(p[step]));
            };
            const double horizontal = score(1) * 0.75;
            const int down = score(s + 1), up = score(1 - s);
            if (down < horizontal && down < up)
                d = s + 1;
            else if (up < horizontal)
                d = 1 - s;
        }
        const double m = p[-2 * d], o = p[2 * d];
        double value = (double(p[-d]) + p[d] + m + o - p[-3 * d] - p[3 * d]) / 2;
        const double lo = std::min(m, o), hi = std::max(m, o);
        // Far apart same-colour pixels: the estimate stays within their range.
        if (hi - lo > 128 && lo < hi * 2 / 3)
            value = std::clamp(value, lo, hi);
        *p = static_cast<std::uint16_t>(std::clamp(value, 0.0, double(0x7FFF)));
        return;
    }
    if (code & 0x400) {
        *p = TwelveNeighbour(p, s);
        return;
    }
    *p = NeighbourMean(p, s, code & 0xFF);
}

// Sets every pixel of an n-pixel line whose defect bit is set (most significant bit first) to
// the defect mark 0xFFFF.
void StampDefectMarks(std::uint16_t* out, const std::uint32_t* defects, int words, int n) {
    for (int word = 0; word < words; ++word) {
        const std::uint32_t bits = defects[word];
        if (bits == 0)
            continue;
        for (int b = 0; b < 32 && word * 32 + b < n; ++b)
            if (bits & (0x80000000u >> b))
                out[word * 32 + b] = 0xFFFF;
    }
}

} // namespace

void CRawShotCorrection::AllowFullFrameShortcuts(bool allowed) {
    gFullFrameShortcuts.store(allowed, std::memory_order_relaxed);
}

float CRawShotCorrection::StandardDeviation(std::int64_t count, std::int64_t sum, std::int64_t sumOfSquares) {
    if (count < 2)
        return 0.0f;
    const double variance = (double(sumOfSquares) - double(sum) * double(sum) / double(count)) / double(count - 1);
    return variance > 0 ? static_cast<float>(std::sqrt(variance)) : 0.0f;
}

std::size_t CRawShotCorrection::FullFrameWords() const {
    if (m_record && m_record->header.version >= kNewerRoadVersion) {
        const int top = int(m_record->header.sensorTop) - int(m_record->header.frameTop);
        return top < 0 ? 0 : std::size_t(top + m_record->header.height) * kNewerFrameLineWords;
    }
    if (!m_record || m_rowCount <= 0 || m_firstDarkLine < 0)
        return 0;
    return std::size_t(m_firstDarkLine + m_rowCount) * kLine;
}

bool CRawShotCorrection::PackFullFramePicture(std::uint16_t* output, std::size_t words) const {
    if (!m_record || output == nullptr)
        return false;
    const CalibrationHeader& h = m_record->header;
    const std::size_t width = h.width, height = h.height;
    if (h.version < kNewerRoadVersion)
        return width * height <= words;
    const int top = int(h.sensorTop) - int(h.frameTop), left = int(h.sensorLeft) - int(h.frameLeft);
    if (top < 0 || left < 0 || std::size_t(left) + width > std::size_t(kNewerFrameLineWords) ||
        (std::size_t(top) + height) * kNewerFrameLineWords > words)
        return false;
    // Each row moves to a place at or before its own, so rows in order never overwrite one
    // still to be moved.
    for (std::size_t row = 0; row < height; ++row)
        std::memmove(output + row * width, output + (top + row) * std::size_t(kNewerFrameLineWords) + left,
                     width * sizeof(std::uint16_t));
    return true;
}

bool CRawShotCorrection::FullFrameGeometryFits() const {
    if (!HasValidCalibration())
        return false;
    const CalibrationRecord& r = *m_record;
    const int n = m_rowLength, m = m_rowCount;
    const int f = r.header.blackTopFirstRow, top = r.header.blackTopRowCount;
    return n > 4 && m > 0 && m_firstDarkLine >= 0 && m_firstDarkColumn >= 0 && m_firstDarkColumn + n <= kOverscanStart &&
           m_gainMap != nullptr && m_blackRows != nullptr && f >= 0 && top >= 2 && f + top <= m_firstDarkLine + 1 &&
           r.gainRows.size() >= std::size_t(n) * m && r.blackRows.size() >= std::size_t(n) * (m + top) &&
           m_columnOffsets.size() == std::size_t(n);
}

void CRawShotCorrection::ApplyDetectedColumns(const std::uint16_t* detected, int candidates, int found) {
    const int n = m_rowLength;
    m_supportStatus = candidates >= 201 ? eSupportTooManyCandidates : eSupportNone;
    if (found >= 50)
        m_supportStatus = eSupportTooManyColumns;
    m_columnRepairThreshold = static_cast<std::uint16_t>(std::min(2 * candidates, 400) / 2);
    if (m_supportStatus != eSupportNone || found == 0)
        return;
    for (int i = 2; i < n - 2; ++i) {
        const std::uint16_t v = detected[i];
        if (v == 0)
            continue;
        bool near = false;
        for (std::uint16_t known : m_knownColumns)
            near = near || (known != i && std::abs(int(known) - i) <= 2);
        if (near)
            continue;
        m_columnOffsets[i] = static_cast<std::int16_t>(m_columnOffsets[i] + v);
        const auto at = std::find(m_knownColumns.begin(), m_knownColumns.end(), std::uint16_t(i));
        if (at != m_knownColumns.end()) {
            ++m_knownColumnHits[std::size_t(at - m_knownColumns.begin())];
        } else {
            m_knownColumns.push_back(static_cast<std::uint16_t>(i));
            m_knownColumnHits.push_back(0);
        }
    }
}

void CRawShotCorrection::AnalyseTopDarkRows(const std::uint16_t* frame) {
    const CalibrationRecord& record = *m_record;
    const int n = m_rowLength;
    const int f = record.header.blackTopFirstRow, top = record.header.blackTopRowCount;
    std::uint32_t flags = 0;
    if (!m_settings.correctionsDisabled) {
        flags |= kFrameChannelFactors;
        if (m_settings.fixMethod != 0)
            flags |= kFrameKnownColumns;
        if (m_settings.subtractBlack) {
            flags |= kFrameDark | kFrameDarkOffset;
            if (m_blackRows != nullptr)
                flags |= kFrameBlackRows;
            if (!record.darkRow.empty())
                flags |= kFrameColumnOffsets;
        }
        if (m_settings.applyGain && m_gainMap != nullptr)
            flags |= kFrameGain;
        if (m_settings.fixMethod != 0 && !m_blemishIndex.empty())
            flags |= kFrameBlemish;
        if (m_settings.specialMask != 0)
            flags |= kFrameRowClamp | kFrameNoiseFilter;
        if (m_settings.chargeTransfer && record.filterRows.size() >= std::size_t(m_rowCount) * kCrosstalkValues)
            flags |= kFrameCrosstalk | kFrameCrosstalkFilter;
        if (m_settings.applyGain && !m_toneTable.empty())
            flags |= kFrameToneTable;
    }
    m_frameFlags = flags;
    // Known columns and column values of the defect list, once per state.
    std::vector<bool> defectColumn(std::size_t(n), false);
    if (!m_knownColumnsBuilt) {
        m_knownColumnsBuilt = true;
        m_columnValues.assign(kLine, 0);
        for (std::size_t e = 0; e + 3 < record.badColumns.size() && e / 4 < record.badColumnCount; e += 4) {
            const std::uint16_t column = record.badColumns[e], kind = record.badColumns[e + 1];
            if (column >= n)
                continue;
            if (kind == 4 || kind == 6) {
                m_knownColumns.push_back(column);
                m_knownColumnHits.push_back(0);
            } else if (kind == 5) {
                m_columnValues[column] = record.badColumns[e + 3];
            }
        }
    }
    for (std::size_t e = 0; e + 3 < record.badColumns.size() && e / 4 < record.badColumnCount; e += 4)
        if (record.badColumns[e] < n && record.badColumns[e + 1] >= 4)
            defectColumn[record.badColumns[e]] = true;
    // Statistics of the top dark lines.
    const bool offsets = (flags & kFrameColumnOffsets) != 0 && record.darkRow.size() >= std::size_t(n);
    std::int64_t count = 0, sumMedian = 0, sumU = 0, sumU2 = 0, countO = 0, sumO = 0, sumO2 = 0;
    std::int64_t overscan = 0;
    int overscanSamples = 0;
    std::vector<std::int32_t> u(static_cast<std::size_t>(n));
    for (int line = 4; line <= f + top - 2; ++line) {
        const std::uint16_t* raw = frame + std::size_t(line) * kLine;
        const int limit = line == 4 ? 65535 : 65520;
        const int darkLine = line - f;
        const std::int16_t* black =
            darkLine >= 0 && darkLine < top ? m_blackRows + std::size_t(darkLine) * n : nullptr;
        for (int j = 0; j < n; ++j)
            u[j] = int(raw[m_firstDarkColumn + j]) - (offsets ? record.darkRow[j] : 0);
        for (int j = 2; j < n; ++j) {
            if (raw[m_firstDarkColumn + j] > limit || defectColumn[j] || sumU2 >= 0x7FFF0000ll * 256)
                continue;
            const int median = std::max(std::min(u[j - 2], u[j - 1]), std::min(std::max(u[j - 2], u[j - 1]), u[j]));
            ++count;
            sumMedian += median;
            sumU += u[j];
            sumU2 += std::int64_t(u[j]) * u[j];
            if (black != nullptr) {
                ++countO;
                sumO += black[j];
                sumO2 += std::int64_t(black[j]) * black[j];
            }
        }
        int samples = 0;
        overscan += OverscanSum(raw, samples);
        overscanSamples += samples;
    }
    m_trackedLevel = overscanSamples > 0 ? static_cast<std::int32_t>(overscan * 100 / overscanSamples) : 0;
    m_trackStep = 150;
    const double meanMedian = count > 0 ? double(sumMedian) / count : 0.0;
    m_darkOffset = meanMedian - m_trackedLevel / 100;
    const double su = StandardDeviation(count, sumU, sumU2);
    const double so = StandardDeviation(countO, sumO, sumO2);
    m_blackScale = so > 0.01 ? static_cast<std::uint32_t>(std::min(su * 4096 / so, double(0x7FFF))) : 0;
    m_noiseLevel = static_cast<std::uint16_t>(std::clamp(m_settings.noiseFactor / 150.0 * su, 0.0, 65535.0));
    m_blackNoise = static_cast<std::uint32_t>(so);
    if (offsets)
        std::copy_n(record.darkRow.begin(), n, m_columnOffsets.begin());
    else
        std::fill(m_columnOffsets.begin(), m_columnOffsets.end(), std::int16_t{0});
    // Columns detected in the dark lines.
    std::vector<std::uint16_t> mean(std::size_t(n), 0), detected(std::size_t(n), 0);
    std::uint16_t reference = 0, candidates = 0, found = 0;
    if (top >= 2 &&
        DetectBadColumns(frame, kLine, mean.data(), &reference, &candidates, &found,
                         CXRect(m_firstDarkColumn, f + 1, m_firstDarkColumn + n, f + top), detected.data()))
        ApplyDetectedColumns(detected.data(), candidates, found);
    if (debugValue[13].load() != 0)
        WriteTopDarkDump(frame, mean, detected);
}

void CRawShotCorrection::WriteTopDarkDump(const std::uint16_t* frame, const std::vector<std::uint16_t>& mean,
                                          const std::vector<std::uint16_t>& detected) const {
    // The dump goes only to the per-user firmware folder, never the working folder.
    const char* path = gStreamFactory != nullptr ? gStreamFactory->GetFirmwarePath("TopDarkDump.txt") : nullptr;
    std::FILE* file = path != nullptr ? std::fopen(path, "w") : nullptr;
    if (file == nullptr)
        return;
    const int f = m_record->header.blackTopFirstRow, top = m_record->header.blackTopRowCount;
    std::fputs("index\tMean row\tDetectedColumns", file);
    for (int j = 0; j < m_rowLength; ++j) {
        std::fprintf(file, "%d\t%d\t%d", j, mean[j], detected[j]);
        for (int line = f + 1; line <= f + top - 1; ++line)
            std::fprintf(file, "\t%d", frame[std::size_t(line) * kLine + m_firstDarkColumn + j]);
        std::fputc('\n', file);
    }
    std::fclose(file);
}

void CRawShotCorrection::TrackOverscan(const std::uint16_t* line) {
    StepTowards(m_trackedLevel, m_trackStep, OverscanTarget(line));
}

void CRawShotCorrection::CorrectFrameLine(const std::uint16_t* in, std::uint16_t* out, int k, std::uint32_t dark,
                                          std::uint32_t* defects, bool doubled) const {
    const int n = m_rowLength;
    const std::uint32_t flags = m_frameFlags;
    const std::int64_t offset = static_cast<std::int64_t>(m_darkOffset);
    const std::uint32_t evenFactor = (k & 1) == 0 ? m_channelFactors[0] : m_channelFactors[1];
    const std::uint32_t oddFactor = (k & 1) == 0 ? m_channelFactors[1] : m_channelFactors[2];
    const std::int16_t* black = m_blackRows + std::size_t(m_blackLeadingRows + k) * n;
    const std::uint16_t* gain = m_gainMap + std::size_t(k) * n;
    const std::int16_t* columns = m_columnOffsets.data();
    const std::int64_t scale = m_blackScale;
    // Values are at most 0x7FFF; doubled they stay within 16 bits.
    const int doubling = doubled ? 1 : 0;
    const auto mark = [&](int j) {
        out[j] = doubled ? 0xFFFF : 0x7FFF;
        defects[j >> 5] |= 0x80000000u >> (j & 31);
    };
    if ((flags & kFastRoad) == kFastRoad) {
        const std::uint16_t* tone = m_toneTable.data();
        int j = 0;
#if defined(__x86_64__)
        // 32-bit lanes hold every step while the dark offset stays small.
        if (gFullFrameShortcuts.load(std::memory_order_relaxed) && HasAvx2() && m_toneTable.size() >= 65536 &&
            offset > -(1 << 20) && offset < (1 << 20) && scale <= 65535 && dark < (1u << 30))
            j = ToneRoadAVX2({in, out, black, gain, columns, tone, defects, n, static_cast<std::int32_t>(dark),
                              static_cast<std::int32_t>(offset), static_cast<std::int32_t>(scale), evenFactor,
                              oddFactor, doubled});
#endif
        for (; j < n; ++j) {
            const std::uint32_t a = in[j];
            if (a >= 0xFFFC) {
                mark(j);
                continue;
            }
            const std::uint32_t c = a > dark ? a - dark : 0;
            const std::int64_t v = std::int64_t(tone[c]) - ((black[j] * scale) >> 12) - columns[j] - offset;
            if (v < 1) {
                out[j] = 0;
                continue;
            }
            const std::uint64_t w = ((std::uint64_t(v) * gain[j]) >> 15) * ((j & 1) ? oddFactor : evenFactor);
            out[j] = static_cast<std::uint16_t>(
                (w > 0xFFFFFFFFull ? 0x7FFF : static_cast<std::uint32_t>(std::min<std::uint64_t>(w >> 16, 0x7FFF))) << doubling);
        }
        return;
    }
    for (int j = 0; j < n; ++j) {
        std::int64_t a = in[j];
        if (a >= 0xFFFC) {
            mark(j);
            continue;
        }
        if (flags & kFrameDark)
            a -= dark + offset;
        if (flags & kFrameBlackRows)
            a -= (black[j] * scale) >> 12;
        if (flags & kFrameColumnOffsets)
            a -= columns[j];
        if (a < 1) {
            out[j] = 0;
            continue;
        }
        if (flags & kFrameGain)
            a = (a * gain[j]) >> 15;
        a = (flags & kFrameChannelFactors) ? (a * ((j & 1) ? oddFactor : evenFactor)) >> 16 : a >> 1;
        out[j] = static_cast<std::uint16_t>(std::min<std::int64_t>(a, 0x7FFF) << doubling);
    }
}

void CRawShotCorrection::RepairBlemishRow(std::uint16_t* output, int line, std::uint32_t* defects) {
    const CalibrationRecord& record = *m_record;
    const int n = m_rowLength;
    const std::size_t at = m_blemishIndex[std::size_t(line)];
    const std::uint8_t* data = record.blemishRows.data() + at;
    const std::uint16_t entries = ReadU16At(data + 2);
    std::uint16_t* row = output + std::size_t(line) * n;
    for (int e = 0; e < entries; ++e) {
        const std::uint32_t entry = ReadU32At(data + 4 + 4 * e);
        const int column = entry & 0xFFFF;
        if (column < 4 || column >= n - 4)
            continue;
        defects[column >> 5] &= ~(0x80000000u >> (column & 31));
        std::uint16_t* p = row + column;
        if (entry & kBlemishComplex)
            RepairBlemishPixel(p, n, entry >> 16, m_columnValues.empty() ? 0 : m_columnValues[column]);
        else if (entry & kBlemishKernel)
            *p = TwelveNeighbour(p, n);
        else
            *p = NeighbourMean(p, n, (entry >> 16) & 0xFF);
    }
}

void CRawShotCorrection::CorrectCrosstalkRow(std::uint16_t* output, int line) {
    const int n = m_rowLength;
    CrosstalkFromLines(m_filterRing.data() + std::size_t((line - 1) % kRingRows) * n,
                       m_filterRing.data() + std::size_t(line % kRingRows) * n,
                       m_filterRing.data() + std::size_t((line + 1) % kRingRows) * n, output + std::size_t(line) * n,
                       line);
}

void CRawShotCorrection::CrosstalkFromLines(const std::uint16_t* above, const std::uint16_t* centre,
                                            const std::uint16_t* below, std::uint16_t* out, int line) const {
    const int n = m_rowLength;
    const std::int16_t* p = m_record->filterRows.data() + std::size_t(line) * kCrosstalkValues;
    const int shift = std::clamp(m_crosstalkShift - 1, 0, 30);
    // Weights per column parity (above, left, right, below) growing along the row.
    std::array<std::array<std::int64_t, 4>, 2> weight{}, step{};
    const std::int64_t common = 2 * std::int64_t(p[14]);
    for (int parity = 0; parity < 2; ++parity)
        for (int k = 0; k < 4; ++k) {
            weight[parity][k] = k < 2 ? p[parity * 2 + k] : p[4 + parity * 2 + (k - 2)];
            step[parity][k] = k == 0 ? p[8 + parity] : k == 3 ? p[10 + parity] : p[12 + parity] + (parity ? common : 0);
        }
    for (int j : {0, 1, n - 2, n - 1})
        if (j >= 0 && j < n)
            out[j] = static_cast<std::uint16_t>(std::min(2 * centre[j], 0xFFFF));
    int j = 2;
#if defined(__x86_64__)
    if (gFullFrameShortcuts.load(std::memory_order_relaxed) && HasAvx2() && n >= 20)
        j = CrosstalkLineAVX2(above, centre, below, out, n, weight, step, shift);
#endif
    // Pixel j of either parity has had (j - 2) / 2 steps of its weights.
    for (int parity = 0; parity < 2; ++parity)
        for (int k = 0; k < 4; ++k)
            weight[parity][k] += std::int64_t((j - 2) / 2) * step[parity][k];
    for (; j < n - 2; ++j) {
        auto& w = weight[j & 1];
        const std::int64_t sum = std::int64_t(above[j]) * w[0] + std::int64_t(centre[j - 1]) * w[1] +
                                 std::int64_t(centre[j + 1]) * w[2] + std::int64_t(below[j]) * w[3] +
                                 std::int64_t(centre[j]) * 16384;
        out[j] = static_cast<std::uint16_t>(std::clamp<std::int64_t>(sum >> shift, 0, 0xFFFF));
        for (int k = 0; k < 4; ++k)
            w[k] += step[j & 1][k];
    }
}

void CRawShotCorrection::RepairKnownColumns(std::uint16_t* output, int line) {
    const int n = m_rowLength;
    std::uint16_t* row = output + std::size_t(line) * n;
    const std::uint16_t* above = row - 2 * std::ptrdiff_t(n);
    const std::uint16_t* below = row + 2 * std::ptrdiff_t(n);
    for (std::uint16_t c : m_knownColumns) {
        if (c <= 2 || c >= n - 2)
            continue;
        const std::uint16_t m = Median4(below[c + 2], below[c - 2], above[c - 2], above[c + 2]);
        if (std::abs(int(row[c]) - int(m)) < m_columnRepairThreshold)
            row[c] = m;
    }
}

void CRawShotCorrection::RunFrameLags(std::uint16_t* output, int k) {
    FrameLagsFront(output, k);
    FrameLagsCross(output, k);
    FrameLagsLast(output, k);
}

void CRawShotCorrection::FrameLagsFront(std::uint16_t* output, int k) {
    const int n = m_rowLength, m = m_rowCount;
    const std::uint32_t flags = m_frameFlags;
    const auto inside = [m](int line) { return line >= 0 && line < m; };
    // Blemish repairs read up to three lines on either side.
    if (const int line = k - 3; inside(line - 3) && inside(line + 3) && (flags & kFrameBlemish))
        RepairBlemishRow(output, line,
                          m_defectRing.data() + std::size_t(line % kDefectRingRows) * m_defectRingWords);
    if (const int line = k - 6; inside(line - 2) && inside(line + 2) && (flags & kFrameRowClamp)) {
        // The output lines hold 0 to 0x7FFF: the signed filters read them as they are.
        std::vector<std::uint16_t>& scratch = m_rowScratch;
        scratch.resize(std::size_t(n));
        ClampRowToNeighboursSigned(reinterpret_cast<const std::int16_t*>(output + std::size_t(line) * n), n,
                                   reinterpret_cast<std::int16_t*>(scratch.data()), n);
        std::copy(scratch.begin(), scratch.end(), output + std::size_t(line) * n);
    }
    if (const int line = k - 10; inside(line)) {
        std::uint16_t* ring = m_filterRing.data() + std::size_t(line % kRingRows) * n;
        if ((flags & kFrameNoiseFilter) && inside(line - 4) && inside(line + 4))
            FilterRowNoiseSigned(reinterpret_cast<const std::int16_t*>(output + std::size_t(line) * n), n,
                                 reinterpret_cast<std::int16_t*>(ring), n);
        else
            std::copy_n(output + std::size_t(line) * n, n, ring);
    }
}

void CRawShotCorrection::FrameLagsCross(std::uint16_t* output, int k) {
    const int n = m_rowLength, m = m_rowCount;
    const std::uint32_t flags = m_frameFlags;
    const auto inside = [m](int line) { return line >= 0 && line < m; };
    if (const int line = k - 14; inside(line)) {
        if ((flags & (kFrameCrosstalk | kFrameCrosstalkFilter)) == (kFrameCrosstalk | kFrameCrosstalkFilter) &&
            inside(line - 1) && inside(line + 1)) {
            CorrectCrosstalkRow(output, line);
        } else {
            const std::uint16_t* ring = m_filterRing.data() + std::size_t(line % kRingRows) * n;
            std::uint16_t* out = output + std::size_t(line) * n;
            for (int j = 0; j < n; ++j)
                out[j] = static_cast<std::uint16_t>(std::min(2 * ring[j], 0xFFFF));
        }
    }
}

void CRawShotCorrection::FrameLagsLast(std::uint16_t* output, int k) {
    const int n = m_rowLength, m = m_rowCount;
    const std::uint32_t flags = m_frameFlags;
    const auto inside = [m](int line) { return line >= 0 && line < m; };
    if (const int line = k - 16; inside(line)) {
        if ((flags & kFrameKnownColumns) && inside(line - 2) && inside(line + 2))
            RepairKnownColumns(output, line);
        std::uint16_t* out = output + std::size_t(line) * n;
        StampDefectMarks(out, m_defectRing.data() + std::size_t(line % kDefectRingRows) * m_defectRingWords,
                         m_defectRingWords, n);
        std::fill_n(m_defectRing.data() + std::size_t(line % kDefectRingRows) * m_defectRingWords, m_defectRingWords, 0u);
        m_frameResult = line;
    }
}

// The plan of one call's passes and their progress. Tasks in order: the blemishes (one task,
// line by line), the copies of each crosstalk band, the crosstalk of each band, the known
// columns and marks (one task, line by line). A task waits only on tasks before it.
struct CRawShotCorrection::SLagPasses {
    std::uint16_t* output = nullptr;
    int first = 0, end = 0, lagEnd = 0;
    int c0 = 0, c1 = 0, b0 = 0, b1 = 0, bands = 0;
    bool crosstalk = false;
    std::atomic<int> repaired{0};  // blemish steps done: lines below this are repaired
    std::unique_ptr<std::atomic<int>[]> copied, crossed;
    int Count() const { return 2 + 2 * bands; }
    int BandStart(int b) const { return c0 + int(std::int64_t(c1 - c0) * b / bands); }
};

namespace {

void WaitFor(const std::atomic<int>& value, int atLeast) {
    for (int seen = value.load(std::memory_order_acquire); seen < atLeast; seen = value.load(std::memory_order_acquire))
        value.wait(seen, std::memory_order_acquire);
}

void Publish(std::atomic<int>& value, int to) {
    value.store(to, std::memory_order_release);
    value.notify_all();
}

}  // namespace

int CRawShotCorrection::CorrectFullFrame(const std::uint16_t* raw, std::uint16_t* output, int count,
                                         std::uint32_t mask) {
    if (!HasValidCalibration() || raw == nullptr || output == nullptr || count <= 0)
        return m_frameResult;
    if (m_record->header.version >= kNewerRoadVersion)
        return CorrectNewerFrame(raw, output, count, mask);
    if (!FullFrameGeometryFits())
        return m_frameResult;
    if (m_settings.dumpCalibrationRows) {
        if (m_rawDump == nullptr) {
            char name[32];
            std::snprintf(name, sizeof(name), "Bayer%d.raw", gBayerDumpNumber.fetch_add(1));
            OpenFirmwareDump(name);
        }
        if (m_rawDump != nullptr)
            std::fwrite(raw, sizeof(std::uint16_t), std::size_t(count), m_rawDump);
    }
    SFullFrameScratch& scratch = FrameScratch();
    const std::size_t capacity = FullFrameWords();
    const std::size_t received = std::size_t(m_frameWordsReceived);
    const std::size_t take = std::min<std::size_t>(std::size_t(count), capacity - std::min(received, capacity));
    const std::size_t reach = received + take;
    const int lines = static_cast<int>(reach / kLine);
    const int d0 = m_firstDarkLine, n = m_rowLength, m = m_rowCount;
    const bool shortcuts = gFullFrameShortcuts.load(std::memory_order_relaxed);
    const bool apart = shortcuts && raw != output + received && take > 0;
    // Words handed apart from the output are copied behind those received, but for the image
    // lines this call corrects, wholly inside the new words, from the third on: the corrected
    // lines overwrite those words within the call, and everything before reads them from the
    // caller's words. The words behind the corrected lines are copied on the band threads.
    std::size_t skipFrom = reach, skipTo = reach;
    if (apart && std::min(m, lines - d0) > m_frameLinesDone) {
        const std::size_t firstWhole =
            std::max<std::size_t>((received + kLine - 1) / kLine, std::size_t(d0 + m_frameLinesDone + 2));
        skipFrom = std::min(firstWhole * kLine, reach);
        skipTo = std::max(skipFrom, std::min(std::size_t(std::min(m, lines - d0)) * n, reach));
    }
    if (raw != output + received && take > 0)
        std::copy_n(raw, (skipFrom < skipTo ? skipFrom : reach) - received, output + received);
    m_frameWordsReceived = static_cast<std::int32_t>(reach);
    const auto wholeInRaw = [&](std::size_t at, std::size_t words) { return apart && at >= received && at + words <= reach; };
    if (!m_frameAnalysed) {
        if (lines <= d0)
            return m_frameResult;
        StartFullFrame(output, mask);
    }
    const int first = m_frameLinesDone;
    const int end = std::min(m, lines - d0);
    if (end <= first)
        return m_frameResult;
    const int lineCount = end - first;
    // The dark level of each new line follows the overscan line by line. With enough lines,
    // the bands measure the overscan of their lines first (see below).
    scratch.lineDark.resize(std::size_t(lineCount));
    const bool trackInBands = shortcuts && m_trackedLine == d0 + first && lineCount >= 2 * kBandLines;
    const auto lineAt = [&](std::size_t at) { return wholeInRaw(at, kLine) ? raw + (at - received) : output + at; };
    for (int k = first; k < end && !trackInBands; ++k) {
        for (; m_trackedLine <= d0 + k; ++m_trackedLine) {
            const std::size_t at = std::size_t(m_trackedLine) * kLine;
            // The overscan of each line lies in memory of its own: the loop waits on memory
            // unless the lines ahead are fetched meanwhile.
            if (const std::size_t ahead = at + kOverscanAhead * kLine; ahead + kLine <= reach) {
                const std::uint16_t* next = lineAt(ahead) + kOverscanStart;
                __builtin_prefetch(next);
                __builtin_prefetch(next + 32);
                __builtin_prefetch(next + (kOverscanEnd - kOverscanStart - 1));
            }
            TrackOverscan(lineAt(at));
        }
        scratch.lineDark[std::size_t(k - first)] = static_cast<std::uint32_t>(std::max(m_trackedLevel / 100, 0));
    }
    // The image part of the new raw lines is staged: output lines overwrite raw lines behind them.
    // Lines wholly inside words the caller handed apart from the output are read from there.
    const auto inRaw = [&](int k) { return wholeInRaw(std::size_t(d0 + k) * kLine + m_firstDarkColumn, std::size_t(n)); };
    scratch.stage.resize(std::size_t(lineCount) * n);
    for (int k = first; k < end; ++k)
        if (!inRaw(k))
            std::copy_n(output + std::size_t(d0 + k) * kLine + m_firstDarkColumn, n,
                        scratch.stage.data() + std::size_t(k - first) * n);
    // Each band clears the marks of its lines.
    scratch.stageDefects.resize(std::size_t(lineCount) * m_defectRingWords);
    const bool markKnownColumns = debugValue[9].load() != 0 && d0 + first < 100;
    // The last line lets the lagged passes finish the frame.
    const int lagEnd = end == m ? m + 16 : end;
    // When the lagged passes only double a line and mark its defects, the lines whose last
    // pass falls in this call are finished with their correction.
    const std::uint32_t pairs = kFrameCrosstalk | kFrameCrosstalkFilter;
    const bool doubleOnly = shortcuts && !markKnownColumns && (m_frameFlags & pairs) != pairs &&
                            (m_frameFlags & (kFrameBlemish | kFrameRowClamp | kFrameNoiseFilter | kFrameKnownColumns)) == 0;
    const int finishedEnd = doubleOnly ? std::max(first, std::min(end, lagEnd - 16)) : first;
    const std::size_t tail = skipFrom < skipTo ? reach - skipTo : 0;
    const auto correctLines = [&](int from, int to) {
        if (tail > 0) {
            const std::size_t a = tail * std::size_t(from) / std::size_t(lineCount);
            const std::size_t b = tail * std::size_t(to) / std::size_t(lineCount);
            std::copy(raw + (skipTo - received) + a, raw + (skipTo - received) + b, output + skipTo + a);
        }
        for (int i = from; i < to; ++i) {
            const int k = first + i;
            const std::uint16_t* in =
                inRaw(k) ? raw + (std::size_t(d0 + k) * kLine + m_firstDarkColumn - received) : scratch.stage.data() + std::size_t(i) * n;
            std::uint16_t* out = output + std::size_t(k) * n;
            std::uint32_t* marks = scratch.stageDefects.data() + std::size_t(i) * m_defectRingWords;
            std::fill_n(marks, m_defectRingWords, 0u);
            // A line whose lagged passes only double it and mark its defects is finished at once.
            CorrectFrameLine(in, out, k, scratch.lineDark[std::size_t(i)], marks, k < finishedEnd);
        }
    };
    // Without row clamp and noise filter the lagged passes of a long call run pass by pass,
    // as tasks behind the corrections.
    const bool byPass = shortcuts && !markKnownColumns && !doubleOnly &&
                        (m_frameFlags & (kFrameRowClamp | kFrameNoiseFilter)) == 0 && lagEnd - first >= kLagParallelLines;
    SLagPasses passes;
    if (byPass)
        PrepareLagPasses(passes, output, first, end, lagEnd);
    const int passTasks = byPass ? passes.Count() : 0;
    bool carriedInTask = false;
    if (trackInBands) {
        // Tasks 0 .. bands - 1 measure the overscan of a band's lines, tasks bands ..
        // 2 bands - 1 follow the level from the call's first line through the band's lines
        // once every band before has been measured, then correct them. Every measure is taken
        // before any correction (whose output lines overwrite raw words of earlier lines only).
        scratch.lineTargets.resize(std::size_t(lineCount));
        const int bands = lineCount / kBandLines;
        const auto bandStart = [&](int b) { return int(std::int64_t(lineCount) * b / bands); };
        std::unique_ptr<std::atomic<int>[]> measured(new std::atomic<int>[std::size_t(bands)]);
        std::unique_ptr<std::atomic<int>[]> corrected(new std::atomic<int>[std::size_t(bands)]);
        for (int b = 0; b < bands; ++b) {
            measured[std::size_t(b)].store(0, std::memory_order_relaxed);
            corrected[std::size_t(b)].store(0, std::memory_order_relaxed);
        }
        // Lines are corrected through `line` once every band up to its own is (called by one
        // task, with lines in order).
        int correctedBands = 0;
        const std::function<void(int)> waitCorrected = [&](int line) {
            for (; correctedBands < bands && first + bandStart(correctedBands) <= line; ++correctedBands)
                WaitFor(corrected[std::size_t(correctedBands)], 1);
        };
        // When the passes only double and mark, a task first takes the steps of the lines begun
        // in earlier calls: they touch only those lines and their ring slots.
        carriedInTask = doubleOnly;
        const int extra = carriedInTask ? 1 : 0;
        std::atomic<int> next{0};
        const auto task = [&](int) {
            for (int t = next.fetch_add(1, std::memory_order_relaxed); t < 2 * bands + extra + passTasks;
                 t = next.fetch_add(1, std::memory_order_relaxed)) {
                if (t >= 2 * bands + extra) {
                    RunLagPassTask(passes, t - 2 * bands - extra, scratch, waitCorrected);
                    continue;
                }
                if (t < extra) {
                    for (int k = first; k < std::min(lagEnd, first + 16); ++k) {
                        if (k - 10 < first)
                            FrameLagsFront(output, k);
                        if (k - 14 < first)
                            FrameLagsCross(output, k);
                        FrameLagsLast(output, k);
                    }
                    continue;
                }
                t -= extra;
                if (t < bands) {
                    for (int i = bandStart(t); i < bandStart(t + 1); ++i)
                        scratch.lineTargets[std::size_t(i)] = OverscanTarget(lineAt(std::size_t(d0 + first + i) * kLine));
                    measured[std::size_t(t)].store(1, std::memory_order_release);
                    measured[std::size_t(t)].notify_all();
                    continue;
                }
                const int band = t - bands, from = bandStart(band), to = bandStart(band + 1);
                for (int b = 0; b <= band; ++b)
                    measured[std::size_t(b)].wait(0, std::memory_order_acquire);
                std::int32_t level = m_trackedLevel, step = m_trackStep;
                for (int i = 0; i < to; ++i) {
                    StepTowards(level, step, scratch.lineTargets[std::size_t(i)]);
                    if (i >= from)
                        scratch.lineDark[std::size_t(i)] = static_cast<std::uint32_t>(std::max(level / 100, 0));
                }
                correctLines(from, to);
                Publish(corrected[std::size_t(band)], 1);
            }
        };
        // One thread runs the task on the caller.
        if (!RunShared(CrewThreads(bands), task))
            task(0);
        for (int i = 0; i < lineCount; ++i)
            StepTowards(m_trackedLevel, m_trackStep, scratch.lineTargets[std::size_t(i)]);
        m_trackedLine = d0 + end;
    } else {
        RunInBands(lineCount, correctLines);
        if (byPass) {
            std::atomic<int> next{0};
            const std::function<void(int)> corrected = [](int) {};
            const auto task = [&](int) {
                for (int t = next.fetch_add(1, std::memory_order_relaxed); t < passTasks;
                     t = next.fetch_add(1, std::memory_order_relaxed))
                    RunLagPassTask(passes, t, scratch, corrected);
            };
            if (!RunShared(CrewThreads(passTasks), task))
                task(0);
        }
    }
    // The line's marks join the defect ring as its lagged passes begin.
    const auto addMarks = [&](int k) {
        if (k >= end)
            return;
        std::uint32_t* ring = m_defectRing.data() + std::size_t(k % kDefectRingRows) * m_defectRingWords;
        const std::uint32_t* marks = scratch.stageDefects.data() + std::size_t(k - first) * m_defectRingWords;
        for (int w = 0; w < m_defectRingWords; ++w)
            ring[w] |= marks[w];
    };
    if (doubleOnly) {
        // Only the lines begun in other calls take their passes step by step.
        const auto finished = [&](int line) { return line >= first && line < finishedEnd; };
        const auto stepped = [&](int line) { return !finished(line) && (line >= first || !carriedInTask); };
        for (int k = first; k < lagEnd; ++k) {
            if (!finished(k))
                addMarks(k);
            if (stepped(k - 10))
                FrameLagsFront(output, k);
            if (stepped(k - 14))
                FrameLagsCross(output, k);
            if (stepped(k - 16))
                FrameLagsLast(output, k);
            else if (finished(k - 16))
                m_frameResult = k - 16;
        }
        m_frameLinesDone = end;
        return m_frameResult;
    }
    if (byPass) {
        EndLagPasses(passes, scratch);
        m_frameLinesDone = end;
        return m_frameResult;
    }
    // Lines apart, the passes run on the worker crew: the front passes write lines k - 3 and
    // k - 6, which nothing reads before step k, and filter ring line k - 10, whose earlier
    // occupant the crosstalk of step k + 5 - kRingRows last read; they fill defect ring line k,
    // whose earlier occupant the marks of step k - kDefectRingRows + 16 cleared. The crosstalk
    // of line k - 14 reads the ring only; the known columns and marks of line k - 16 read lines
    // up to k - 14 as the crosstalk left them.
    enum { kFront, kCross, kLast };
    const bool together =
        !markKnownColumns && lagEnd - first >= kLagParallelLines &&
        RunStagedSteps(first, lagEnd, kLagBlock,
                       {{1, {{kLast, 16 - kDefectRingRows}, {kCross, 5 - kRingRows}}, [&](int k, int) {
                             addMarks(k);
                             FrameLagsFront(output, k);
                         }},
                        {kCrosstalkThreads, {{kFront, 0}}, [&](int k, int) { FrameLagsCross(output, k); }},
                        {1, {{kCross, 0}}, [&](int k, int) { FrameLagsLast(output, k); }}});
    if (!together)
        for (int k = first; k < lagEnd; ++k) {
            addMarks(k);
            RunFrameLags(output, k);
            if (markKnownColumns && k < end && d0 + k < 100)
                for (std::uint16_t c : m_knownColumns)
                    if (c < n)
                        output[std::size_t(k) * n + c] = shotcorrection::kKnownColumnMark;
        }
    m_frameLinesDone = end;
    return m_frameResult;
}

// The steps first .. lagEnd - 1 of the lagged passes, one pass after another. A line's state as
// each pass reads it is the one the steps in order leave: blemish repair (line k - 3 at step k)
// reads the lines above as repaired and those below as corrected; the filter copy (k - 10)
// holds the line as repaired; the crosstalk (k - 14) reads the copies only; known columns and
// marks (k - 16) read the line two above as finished and the line two below after its
// crosstalk. Without row clamp or noise filter nothing else touches these lines, so the
// passes may run whole: blemishes and known columns in line order, the crosstalk in bands.
// The marks of this call's lines stay in the stage until the call ends; lines still waiting
// for their last pass then take theirs to the defect ring, and the filter ring receives the
// copies a later call's crosstalk reads.
void CRawShotCorrection::PrepareLagPasses(SLagPasses& p, std::uint16_t* output, int first, int end, int lagEnd) {
    const int m = m_rowCount;
    p.output = output;
    p.first = first, p.end = end, p.lagEnd = lagEnd;
    // Crosstalk lines c0 .. c1 - 1 read the copies of lines b0 .. b1 - 1.
    p.c0 = std::max(first - 14, 0), p.c1 = std::max(p.c0, std::min(lagEnd - 14, m));
    p.b0 = std::max(p.c0 - 1, 0), p.b1 = std::min(p.c1 + 1, m);
    p.bands = p.c0 < p.c1 ? std::max(1, (p.c1 - p.c0) / kBandLines) : 0;
    p.crosstalk = (m_frameFlags & (kFrameCrosstalk | kFrameCrosstalkFilter)) == (kFrameCrosstalk | kFrameCrosstalkFilter);
    p.copied.reset(new std::atomic<int>[std::size_t(std::max(p.bands, 1))]);
    p.crossed.reset(new std::atomic<int>[std::size_t(std::max(p.bands, 1))]);
    for (int b = 0; b < p.bands; ++b) {
        p.copied[std::size_t(b)].store(0, std::memory_order_relaxed);
        p.crossed[std::size_t(b)].store(0, std::memory_order_relaxed);
    }
    if (p.bands > 0)
        FrameScratch().crossLines.resize(std::size_t(p.b1 - p.b0) * m_rowLength);
}

void CRawShotCorrection::RunLagPassTask(SLagPasses& p, int t, SFullFrameScratch& scratch,
                                        const std::function<void(int)>& waitCorrected) {
    const int n = m_rowLength, m = m_rowCount, words = m_defectRingWords;
    const int first = p.first, lagEnd = p.lagEnd;
    const auto defectsOf = [&](int line) {
        return line >= first ? scratch.stageDefects.data() + std::size_t(line - first) * words
                             : m_defectRing.data() + std::size_t(line % kDefectRingRows) * words;
    };
    const auto copyOf = [&](int line) { return scratch.crossLines.data() + std::size_t(line - p.b0) * n; };
    if (t == 0) {
        // Blemishes line by line; a repair reads three lines below as corrected.
        const bool blemish = (m_frameFlags & kFrameBlemish) != 0;
        for (int line = std::max(first - 3, 0); line < std::min(lagEnd - 3, m); ++line) {
            waitCorrected(std::min(line + 3, p.end - 1));
            if (blemish && line >= 3 && line + 3 < m)
                RepairBlemishRow(p.output, line, defectsOf(line));
            if ((line & 7) == 7)
                Publish(p.repaired, line + 1);
        }
        Publish(p.repaired, m + 1);
        return;
    }
    if (t <= p.bands) {
        // The copies of a band's lines (and of the lines on either side of the crosstalk) as
        // the blemishes left them: lines copied in earlier calls from the filter ring.
        const int band = t - 1;
        const int from = band == 0 ? p.b0 : p.BandStart(band), to = band == p.bands - 1 ? p.b1 : p.BandStart(band + 1);
        WaitFor(p.repaired, to);
        for (int line = from; line < to; ++line)
            std::copy_n(line < first - 10 ? m_filterRing.data() + std::size_t(line % kRingRows) * n
                                          : p.output + std::size_t(line) * n,
                        n, copyOf(line));
        Publish(p.copied[std::size_t(band)], 1);
        return;
    }
    if (t <= 2 * p.bands) {
        // A band's crosstalk once the copies it reads are made, and once no blemish still to
        // come reads its lines as they were.
        const int band = t - 1 - p.bands, from = p.BandStart(band), to = p.BandStart(band + 1);
        for (int b = std::max(band - 1, 0); b <= std::min(band + 1, p.bands - 1); ++b)
            WaitFor(p.copied[std::size_t(b)], 1);
        WaitFor(p.repaired, std::min(to + 3, m + 1));
        for (int line = from; line < to; ++line) {
            std::uint16_t* out = p.output + std::size_t(line) * n;
            if (p.crosstalk && line >= 1 && line + 1 < m) {
                CrosstalkFromLines(copyOf(line - 1), copyOf(line), copyOf(line + 1), out, line);
            } else {
                const std::uint16_t* centre = copyOf(line);
                for (int j = 0; j < n; ++j)
                    out[j] = static_cast<std::uint16_t>(std::min(2 * centre[j], 0xFFFF));
            }
        }
        Publish(p.crossed[std::size_t(band)], 1);
        return;
    }
    // Known columns and marks line by line, once the crosstalk has passed two lines below.
    int crossedBands = 0;
    for (int line = std::max(first - 16, 0); line < std::min(lagEnd - 16, m); ++line) {
        for (; crossedBands < p.bands && p.BandStart(crossedBands) <= std::min(line + 2, p.c1 - 1); ++crossedBands)
            WaitFor(p.crossed[std::size_t(crossedBands)], 1);
        if ((m_frameFlags & kFrameKnownColumns) != 0 && line >= 2 && line + 2 < m)
            RepairKnownColumns(p.output, line);
        std::uint16_t* out = p.output + std::size_t(line) * n;
        std::uint32_t* defects = defectsOf(line);
        StampDefectMarks(out, defects, words, n);
        if (line < first)
            std::fill_n(defects, words, 0u);
        m_frameResult = line;
    }
}

void CRawShotCorrection::EndLagPasses(SLagPasses& p, SFullFrameScratch& scratch) {
    const int n = m_rowLength, m = m_rowCount, words = m_defectRingWords;
    // What later calls read: the marks of lines still waiting for their last pass and the
    // filter copies of the lines next to the crosstalk.
    for (int line = std::max(p.lagEnd - 16, p.first); line < p.end; ++line) {
        std::uint32_t* ring = m_defectRing.data() + std::size_t(line % kDefectRingRows) * words;
        const std::uint32_t* marks = scratch.stageDefects.data() + std::size_t(line - p.first) * words;
        for (int w = 0; w < words; ++w)
            ring[w] |= marks[w];
    }
    for (int line = std::max({p.lagEnd - 15, p.first - 10, 0}); line < std::min(p.lagEnd - 10, m); ++line)
        std::copy_n(line < p.b1 && p.bands > 0 ? scratch.crossLines.data() + std::size_t(line - p.b0) * n
                                               : p.output + std::size_t(line) * n,
                    n, m_filterRing.data() + std::size_t(line % kRingRows) * n);
}

int CRawShotCorrection::CorrectNewerFrame(const std::uint16_t* raw, std::uint16_t* output, int count,
                                          std::uint32_t mask) {
    CalibrationRecord& r = *m_record;
    const std::size_t capacity = FullFrameWords();
    const std::size_t received = std::size_t(m_frameWordsReceived);
    const std::uint32_t recordFlags = r.correctionFlags;
    const std::uint32_t flags = recordFlags & mask & m_settings.newerRoadMask;
    if ((ActiveSensorCorrections(r, GetCorrectionSettingsWord()) & flags & kNewerReadoutBits) == 0) {
        // Nothing corrects the readout: the words are only collected, whole lines count as done.
        const std::size_t take = std::min<std::size_t>(std::size_t(count), capacity - std::min(received, capacity));
        if (raw != output + received && take > 0)
            std::copy_n(raw, take, output + received);
        m_frameWordsReceived = static_cast<std::int32_t>(received + take);
        const int top = int(r.header.sensorTop) - int(r.header.frameTop);
        m_frameResult = std::min(m_frameWordsReceived / kNewerFrameLineWords - top, int(r.header.height)) - 1;
        m_frameResult = std::max(m_frameResult, -1);
        return m_frameResult;
    }
    r.correctionFlags = flags;
    const int finished = ApplyRawSensorCorrections(raw, kNewerFrameLineWords, &r, std::size_t(count),
                                                   kNewerOverscanStart, received == 0, output, capacity);
    r.correctionFlags = recordFlags;
    m_frameWordsReceived = static_cast<std::int32_t>(std::min(received + std::size_t(count), capacity));
    m_frameResult = finished - 1;
    return m_frameResult;
}

void CRawShotCorrection::StartFullFrame(const std::uint16_t* frame, std::uint32_t mask) {
    m_frameAnalysed = true;
    m_filterRing.assign(std::size_t(kRingRows) * m_rowLength, 0);
    m_defectRingWords = (m_rowLength + 31) / 32;
    m_defectRing.assign(std::size_t(kDefectRingRows) * m_defectRingWords, 0);
    BuildBlemishIndex();
    AnalyseTopDarkRows(frame);
    m_frameFlags &= mask;
    m_trackedLine = m_firstDarkLine;
}

void CRawShotCorrection::BuildBlemishIndex() {
    m_blemishIndex.clear();
    const std::vector<std::uint8_t>& data = m_record->blemishRows;
    std::size_t at = 0;
    std::vector<std::size_t> index;
    for (int row = 0; row < m_rowCount; ++row) {
        if (at + 4 > data.size())
            return;  // a list that does not hold every row is not used
        const std::size_t entries = ReadU16At(data.data() + at + 2);
        index.push_back(at);
        at += 4 + 4 * entries;
        if (at > data.size())
            return;
    }
    m_blemishIndex = std::move(index);
}
