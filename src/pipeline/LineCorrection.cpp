#include "pipeline/LineCorrection.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "color/ColorManager.h"
#include "core/SystemHelpers.h"
#include "kernels/SharpenAndBlur.h"
#include "kernels/ShiftedSamples.h"
#include "pipeline/ImageData.h"
#include "pipeline/LineHandler.h"
#include "scanner/Scanner.h"
#include "settings/DebugManager.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/PixelCorrection.h"
#include "settings/ToneCurves.h"

namespace {

// Raw-mode sharpening.
constexpr std::int32_t kRawAmount = 120;
constexpr std::int32_t kRawDarkLimit = 640;
// Debug value 48 at 150 switches the raw-mode sharpening off.
constexpr int kRawSharpenDebugValue = 48;
constexpr int kRawSharpenOff = 150;

} // namespace

float CLineCorrection::GetSourceSpeedFactor(CImageData* imageData) {
    CScanner* source = imageData != nullptr ? imageData->GetCurrentSource() : nullptr;
    return source != nullptr ? source->GetSpeedFactor() : 0.0f;
}

CLineCorrection::CLineCorrection(CImageData* imageData, std::uint32_t width, CLineHandler* next,
                                 CPixelCorrection* inputStage, float speedFactor, float sharpeningScale,
                                 bool rawMode)
    : m_imageData(imageData), m_next(next), m_speedFactor(speedFactor), m_width(width), m_builtWidth(width),
      m_inputStage(inputStage), m_rawMode(rawMode ? 1 : 0) {
    Allocate();
    if (!rawMode) {
        m_colorManager = imageData->GetColorManager();
        m_correction = imageData->GetCorrection();
        m_sharpener = imageData->CreateSharpener(width, GetSourceSpeedFactor(imageData), sharpeningScale,
                                                 m_correction, nullptr);
    } else {
        m_rawCurve = std::make_unique<CGammaNegCurve>(nullptr, 0);
        const std::int32_t amount =
            debugValue[kRawSharpenDebugValue].load() == kRawSharpenOff ? 0 : kRawAmount;
        m_sharpener =
            new CSharpenAndBlur(width, imageData->GetColorManager(), amount, kRawDarkLimit, 0, 1.0f);
    }
    TakeTables();
    m_lineDelay = m_sharpener != nullptr ? m_sharpener->GetLineDelay() : 0;
}

CLineCorrection::CLineCorrection(CColorManager* colorManager, std::uint32_t width,
                                 CImageCorrection* correction, CImageData* imageData, CLineHandler* next,
                                 float speedFactor, float sharpeningScale)
    : m_colorManager(colorManager), m_correction(correction), m_imageData(imageData), m_next(next),
      m_speedFactor(speedFactor), m_width(width), m_builtWidth(width) {
    Allocate();
    if (imageData != nullptr)
        m_sharpener =
            imageData->CreateSharpener(width, speedFactor, sharpeningScale, correction, colorManager);
    TakeTables();
    m_lineDelay = m_sharpener != nullptr ? m_sharpener->GetLineDelay() : 0;
}

CLineCorrection::CLineCorrection(CImageData* imageData, std::uint32_t width, CStream* output,
                                 float speedFactor, CPixelCorrection* inputStage)
    : m_colorManager(imageData->GetColorManager()), m_correction(imageData->GetCorrection()),
      m_imageData(imageData), m_speedFactor(speedFactor), m_width(width), m_builtWidth(width),
      m_inputStage(inputStage) {
    Allocate();
    if (output != nullptr) {
        const int mode = m_correction != nullptr ? m_correction->m_mode : eColorModeRGB;
        const std::uint16_t threshold = m_correction != nullptr ? m_correction->m_threshold : 0;
        m_next = CreateOutputLineHandler(mode, threshold, imageData, width, output);
    }
    m_sharpener = imageData->CreateSharpener(width, GetSourceSpeedFactor(imageData), 1.0f, nullptr, nullptr);
    TakeTables();
    m_lineDelay = m_sharpener != nullptr ? m_sharpener->GetLineDelay() : 0;
}

CLineCorrection::~CLineCorrection() {
    delete m_sharpener;
    delete m_next;
}

void CLineCorrection::Allocate() {
    const std::size_t values = static_cast<std::size_t>(m_width) * 3;
    m_workLine = std::make_unique<std::uint16_t[]>(values);
    m_ownedOutputLine = std::make_unique<std::uint16_t[]>(values);
    m_outputLine = m_ownedOutputLine.get();
}

void CLineCorrection::TakeTables() {
    if (m_correction == nullptr)
        return;
    m_redTable = m_correction->GetChannelTable(0);
    m_greenTable = m_correction->GetChannelTable(1);
    m_blueTable = m_correction->GetChannelTable(2);
}

bool CLineCorrection::Reconfigure(std::uint32_t width, float speedFactor, float sharpeningScale) {
    // The lines keep the size they were built with.
    if (width > m_builtWidth)
        return false;
    // The stage's places move with its new width: a last line kept there goes back into
    // the work line, which a later flush feeds again.
    if (m_lastWork != nullptr && m_lastWork != m_workLine.get()) {
        std::memcpy(m_workLine.get(), m_lastWork, static_cast<std::size_t>(m_width) * 6);
        m_lastWork = m_workLine.get();
    }
    m_width = width;
    m_speedFactor = speedFactor;
    TakeTables();
    if (m_sharpener != nullptr) {
        m_sharpener->Configure(width, m_correction, m_imageData, speedFactor, sharpeningScale,
                               m_colorManager);
        m_lineDelay = m_sharpener->GetLineDelay();
    }
    return true;
}

void CLineCorrection::MirrorLine() {
    MirrorLine(m_workLine.get());
}

void CLineCorrection::MirrorLine(std::uint16_t* line) {
    if (!m_mirrorAllowed || m_imageData == nullptr || m_imageData->GetDescription() == nullptr ||
        !m_imageData->GetDescription()->m_mirror)
        return;
    if (m_next != nullptr && !m_next->IsActive())
        return;
    for (std::uint32_t left = 0, right = m_width; right > left + 1; ++left, --right) {
        std::uint16_t* a = line + 3 * static_cast<std::size_t>(left);
        std::uint16_t* b = line + 3 * static_cast<std::size_t>(right - 1);
        std::swap(a[0], b[0]);
        std::swap(a[1], b[1]);
        std::swap(a[2], b[2]);
    }
}

namespace {

// One pixel through the tables; values above the 14-bit range read the table's last entry.
inline void MapPixelLimited(const std::uint16_t* source, std::uint16_t* work, const std::uint16_t* red,
                            const std::uint16_t* green, const std::uint16_t* blue) {
    const std::uint16_t r = red[std::min<std::uint32_t>(source[0], 16383)];
    const std::uint16_t g = green[std::min<std::uint32_t>(source[1], 16383)];
    const std::uint16_t b = blue[std::min<std::uint32_t>(source[2], 16383)];
    work[0] = r;
    work[1] = g;
    work[2] = b;
}

// Whether one of 48 values is above the 14-bit range (has one of the top two bits set).
inline bool BlockAboveRange(const std::uint16_t* in) {
#if defined(__SSE2__)
    const auto words = [in](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * k)); };
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_or_si128(words(0), words(1)), _mm_or_si128(words(2), words(3))),
                                     _mm_or_si128(words(4), words(5)));
    const __m128i high = _mm_and_si128(any, _mm_set1_epi16(static_cast<short>(0xC000)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF;
#else
    std::uint16_t any = 0;
    for (int k = 0; k < 48; ++k)
        any = static_cast<std::uint16_t>(any | in[k]);
    return any > 16383;
#endif
}

#if defined(__SSE2__)
// Eight values through the tables, value k through tables[(Phase + k) % 3], none above the
// 14-bit range. The indices come from two 64-bit loads and the results go straight into the
// vector's words: the processor's load units then serve the table reads alone, where a load
// for each index and a combine through general registers kept them busy with more.
template <int Phase>
inline __m128i MapEight(const std::uint16_t* in, const std::uint16_t* const* tables) {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, in, sizeof a);
    std::memcpy(&b, in + 4, sizeof b);
    const auto table = [tables](int k) { return tables[(Phase + k) % 3]; };
    __m128i v = _mm_cvtsi32_si128(table(0)[a & 0xFFFF]);
    v = _mm_insert_epi16(v, table(1)[(a >> 16) & 0xFFFF], 1);
    v = _mm_insert_epi16(v, table(2)[(a >> 32) & 0xFFFF], 2);
    v = _mm_insert_epi16(v, table(3)[a >> 48], 3);
    v = _mm_insert_epi16(v, table(4)[b & 0xFFFF], 4);
    v = _mm_insert_epi16(v, table(5)[(b >> 16) & 0xFFFF], 5);
    v = _mm_insert_epi16(v, table(6)[(b >> 32) & 0xFFFF], 6);
    v = _mm_insert_epi16(v, table(7)[b >> 48], 7);
    return v;
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// MapEight with the indices taken out of the 64-bit loads by bit-field extracts, one
// instruction each where a copy, a shift and a zero extension took three.
template <int Phase>
__attribute__((target("avx2,bmi"))) inline __m128i MapEightExtracted(const std::uint16_t* in,
                                                                const std::uint16_t* const* tables) {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, in, sizeof a);
    std::memcpy(&b, in + 4, sizeof b);
    const auto table = [tables](int k) { return tables[(Phase + k) % 3]; };
    __m128i v = _mm_cvtsi32_si128(table(0)[a & 0xFFFF]);
    v = _mm_insert_epi16(v, table(1)[_bextr_u64(a, 16, 16)], 1);
    v = _mm_insert_epi16(v, table(2)[_bextr_u64(a, 32, 16)], 2);
    v = _mm_insert_epi16(v, table(3)[a >> 48], 3);
    v = _mm_insert_epi16(v, table(4)[b & 0xFFFF], 4);
    v = _mm_insert_epi16(v, table(5)[_bextr_u64(b, 16, 16)], 5);
    v = _mm_insert_epi16(v, table(6)[_bextr_u64(b, 32, 16)], 6);
    v = _mm_insert_epi16(v, table(7)[b >> 48], 7);
    return v;
}

// BlockAboveRange with three 32-byte loads.
__attribute__((target("avx2"))) inline bool BlockAboveRangeAVX2(const std::uint16_t* in) {
    const auto* words = reinterpret_cast<const __m256i*>(in);
    const __m256i any =
        _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(words), _mm256_loadu_si256(words + 1)),
                        _mm256_loadu_si256(words + 2));
    return _mm256_testz_si256(any, _mm256_set1_epi16(static_cast<short>(0xC000))) == 0;
}

// The whole blocks of MapThroughTables (see there) with MapEightExtracted and the range test
// of BlockAboveRangeAVX2; answers the values done.
__attribute__((target("avx2,bmi"))) int MapBlocksExtracted(const std::uint16_t* source, std::uint16_t* work, int values,
                                                      const std::uint16_t* red, const std::uint16_t* green,
                                                      const std::uint16_t* blue) {
    const std::uint16_t* const tables[3] = {red, green, blue};
    constexpr int kBlock = 48;
    constexpr int kPrefetchValues = 1024;
    int i = 0;
    for (; i + kBlock <= values; i += kBlock) {
        const std::uint16_t* in = source + i;
        std::uint16_t* out = work + i;
        __builtin_prefetch(in + kPrefetchValues);
        __builtin_prefetch(in + kPrefetchValues + 32);
        if (BlockAboveRangeAVX2(in)) [[unlikely]] {
            for (int k = 0; k < kBlock; k += 3)
                MapPixelLimited(in + k, out + k, red, green, blue);
            continue;
        }
        const __m128i v0 = MapEightExtracted<0>(in, tables);
        const __m128i v1 = MapEightExtracted<2>(in + 8, tables);
        const __m128i v2 = MapEightExtracted<1>(in + 16, tables);
        const __m128i v3 = MapEightExtracted<0>(in + 24, tables);
        const __m128i v4 = MapEightExtracted<2>(in + 32, tables);
        const __m128i v5 = MapEightExtracted<1>(in + 40, tables);
        // Each group is read before it is stored: `source` and `work` may be one line.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), v1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), v2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), v3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), v4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 40), v5);
    }
    return i;
}

// Whether the processor has the bit-field extract and AVX2.
bool HasBitFieldExtract() {
    static const bool has = HasAvx2() && __builtin_cpu_supports("bmi");
    return has;
}
#endif

} // namespace

void CLineCorrection::MapThroughTables(const std::uint16_t* source, std::uint16_t* work, int values) const {
    const std::uint16_t* red = m_redTable;
    const std::uint16_t* green = m_greenTable;
    const std::uint16_t* blue = m_blueTable;
    // Values above the 14-bit range do not occur in the pipeline proper: a block of 16 pixels
    // is tested for them at once (the top two bits of its words), and only a block that has
    // one takes the limit pixel by pixel. The lookups of a block then run without a test
    // between them, eight values (four pixels without SSE2) at a time, their results stored
    // together. The line usually comes from memory that no cache holds; the lookups keep the
    // processor too busy for its own prefetching, so the source is asked for ahead of them.
    // Where the processor has bit-field extracts, the blocks take the indices out with them.
    constexpr int kBlock = 48;
    constexpr int kPrefetchValues = 1024;
    int i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (HasBitFieldExtract())
        i = MapBlocksExtracted(source, work, values, red, green, blue);
#endif
    for (; i + kBlock <= values; i += kBlock) {
        const std::uint16_t* in = source + i;
        std::uint16_t* out = work + i;
        __builtin_prefetch(in + kPrefetchValues);
        __builtin_prefetch(in + kPrefetchValues + 32);
        if (BlockAboveRange(in)) [[unlikely]] {
            for (int k = 0; k < kBlock; k += 3)
                MapPixelLimited(in + k, out + k, red, green, blue);
            continue;
        }
#if defined(__SSE2__)
        const std::uint16_t* const tables[3] = {red, green, blue};
        const __m128i v0 = MapEight<0>(in, tables);
        const __m128i v1 = MapEight<2>(in + 8, tables);
        const __m128i v2 = MapEight<1>(in + 16, tables);
        const __m128i v3 = MapEight<0>(in + 24, tables);
        const __m128i v4 = MapEight<2>(in + 32, tables);
        const __m128i v5 = MapEight<1>(in + 40, tables);
        // Each group is read before it is stored: `source` and `work` may be one line.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), v1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), v2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), v3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), v4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 40), v5);
#else
        constexpr int kGroup = 12;
#pragma GCC unroll 4
        for (int k = 0; k < kBlock; k += kGroup) {
            std::uint16_t mapped[kGroup];
#pragma GCC unroll 4
            for (int p = 0; p < kGroup; p += 3) {
                mapped[p] = red[in[k + p]];
                mapped[p + 1] = green[in[k + p + 1]];
                mapped[p + 2] = blue[in[k + p + 2]];
            }
            std::memcpy(out + k, mapped, sizeof mapped);
        }
#endif
    }
    for (; i + 2 < values; i += 3)
        MapPixelLimited(source + i, work + i, red, green, blue);
}

bool CLineCorrection::HasTables() const {
    return !m_rawMode && m_correction != nullptr && m_redTable != nullptr && m_greenTable != nullptr &&
           m_blueTable != nullptr;
}

bool CLineCorrection::HasPlainInput() const {
    return m_inputStage == nullptr &&
           (m_plainCopy || m_imageData == nullptr || m_imageData->GetCameraPixelCorrection() == nullptr);
}

bool CLineCorrection::CanMapAhead() const {
    return HasTables() && HasPlainInput() && !m_correction->IsEnhancedShadowActive();
}

void CLineCorrection::MapAhead(std::uint16_t* line) const {
    MapThroughTables(line, line, static_cast<int>(m_width) * 3);
}

std::uint16_t CLineCorrection::ProcessLine(const std::uint16_t* source) {
    return Process(source, nullptr);
}

std::uint16_t CLineCorrection::ProcessMappedLine(std::uint16_t* line) {
    return Process(line, line);
}

std::uint16_t CLineCorrection::Process(const std::uint16_t* source, std::uint16_t* mapped) {
    // A sharpen stage without delay has sharpening and blur off and copies lines through
    // unchanged; the stages then work in the output line itself and spare that copy (in a
    // mapped line itself, when there is one).
    const bool passThrough = m_sharpener == nullptr || m_lineDelay == 0;
    std::uint16_t* output = passThrough && mapped != nullptr ? mapped : m_outputLine;
    std::uint16_t* work = output;
    if (!passThrough) {
        // Built where the sharpen stage keeps its next line, where it offers that place,
        // which spares the stage its copy of the line.
        std::uint16_t* next = m_sharpener->GetNextInputLine(m_width);
        work = next != nullptr ? next : m_workLine.get();
        m_lastWork = work;
    }
    const int count = static_cast<int>(m_width);
    const int values = count * 3;
    const bool tables = HasTables();
    // With a plain input and no shadow stage the tables read the source directly, which
    // spares one pass over the line; a mapped line has been through them already.
    const bool direct = mapped != nullptr || (tables && HasPlainInput() && !m_correction->IsEnhancedShadowActive());
    if (mapped != nullptr) {
        if (work != mapped)
            std::memcpy(work, mapped, static_cast<std::size_t>(values) * 2);
    } else if (direct)
        MapThroughTables(source, work, values);
    else if (m_inputStage != nullptr)
        m_inputStage->Apply(source, work, count);
    else if (!m_plainCopy && m_imageData != nullptr)
        m_imageData->ApplyPixelCorrection(m_width, work, source);
    else
        std::memcpy(work, source, static_cast<std::size_t>(values) * 2);
    if (m_developedRow < m_developedLines && mapped == nullptr) {
        // A direct line has no input stage: the source is the developed line.
        std::memcpy(m_developedCopy + static_cast<std::size_t>(m_developedRow) * static_cast<std::size_t>(values),
                    direct ? source : work, static_cast<std::size_t>(values) * 2);
        ++m_developedRow;
    }

    if (m_rawMode) {
        if (m_rawCurve->IsValid14()) {
            const std::uint16_t* table = m_rawCurve->GetTable14();
            for (int i = 0; i < values; ++i)
                work[i] = table[std::min<std::uint16_t>(work[i], 16383)];
        }
    } else if (m_correction != nullptr) {
        if (!direct) {
            m_correction->ApplyEnhancedShadow(work, values, m_speedFactor);
            if (tables)
                MapThroughTables(work, work, values);
        }
        m_correction->ApplyColorCorrection(work, values, work);
        m_correction->ApplyLuminanceCurve(work, m_colorManager, count);
        MirrorLine(work);
    }

    // A next handler that only stores the line in a final form (into a memory block) gets it
    // from the sharpen stage in that form, written while the stage computes it: the line
    // does not go through the output line and the handler's pass over it. Not where the
    // output line is someone else's or is copied on.
    SShiftedTarget target;
    const bool toTarget = !passThrough && m_next != nullptr && m_copyTarget == nullptr &&
                        output == m_ownedOutputLine.get() && m_next->PeekLineTarget(target);
    if (toTarget) {
        // The stage drops the borrowed target however ProcessLine ends.
        struct SDropTarget {
            CSharpenAndBlur* stage;
            ~SDropTarget() { stage->SetFinalTarget(nullptr); }
        } drop{m_sharpener};
        m_sharpener->SetFinalTarget(&target);
        const bool written = m_sharpener->ProcessLine(work, output);
        const bool final = m_sharpener->TakeFinalWritten();
        if (!written) {
            if (m_pendingLines < m_lineDelay)
                ++m_pendingLines;
            return kLineHeld;
        }
        // A stage form that does not write final samples has written the output line.
        if (!final)
            StoreShiftedSamples(output, target, static_cast<std::size_t>(values));
        return m_next->CommitLine();
    }
    if (!passThrough && !m_sharpener->ProcessLine(work, output)) {
        if (m_pendingLines < m_lineDelay)
            ++m_pendingLines;
        return kLineHeld;
    }
    std::uint16_t result = 0;
    if (m_next != nullptr)
        result = m_next->HandleLine(output);
    if (m_copyTarget != nullptr)
        std::memcpy(m_copyTarget, output, static_cast<std::size_t>(values) * 2);
    return result;
}

bool CLineCorrection::EmitHeldLine() {
    if (m_sharpener == nullptr || m_pendingLines == 0)
        return false;
    --m_pendingLines;
    return m_sharpener->ProcessLine(nullptr, m_outputLine);
}

std::uint16_t CLineCorrection::Flush() {
    std::uint16_t last = 0;
    if (m_imageData != nullptr && m_sharpener != nullptr) {
        // Each pass feeds the last work line again (the stage keeps it for more passes than
        // the delay); only lines that were held come out, so an image shorter than the
        // delay brings no lines that were never put in.
        for (std::uint16_t pass = 0; pass < m_lineDelay && m_pendingLines > 0; ++pass) {
            if (!m_sharpener->ProcessLine(m_lastWork, m_outputLine))
                continue;
            --m_pendingLines;
            if (m_next != nullptr) {
                const std::uint16_t result = m_next->HandleLine(m_outputLine);
                if (result != 0)
                    last = result;
            }
            if (m_copyTarget != nullptr)
                std::memcpy(m_copyTarget, m_outputLine, static_cast<std::size_t>(m_width) * 6);
        }
    }
    if (m_next != nullptr)
        m_next->Flush();
    return last;
}
