#include "pipeline/LiveVideoProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pipeline/LiveVideoSettings.h"

namespace {

constexpr int kPad = 4;          // samples of mirrored padding on each side of a row
constexpr int kHistogramBins = 16384;
constexpr std::uint16_t kClipLevel = 65532;
constexpr std::int32_t kBrightDark = 60000;

// Reflects an index into 0..n-1 keeping its parity (and so its Bayer colour) where it can.
inline int Mirror(int v, int n) {
    if (v < 0)
        v = -v;
    if (v >= n)
        v = 2 * (n - 1) - v;
    return std::clamp(v, 0, n - 1);
}

inline std::int32_t Med3(std::int32_t a, std::int32_t b, std::int32_t c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// The mean of the middle two of four values.
inline std::int32_t Mid4(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    const std::int32_t lo = std::min(std::min(a, b), std::min(c, d));
    const std::int32_t hi = std::max(std::max(a, b), std::max(c, d));
    return (a + b + c + d - lo - hi) / 2;
}

inline std::int32_t Clamp16(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, 65535));
}

// Sites of the Bayer mosaic.
enum ESite { eRed = 0, eGreenRedRow = 1, eGreenBlueRow = 2, eBlue = 3 };

struct Rgb32 {
    std::int32_t r, g, b;
};

// Full-resolution reconstruction where no defective column is near.
template <int Site>
inline Rgb32 Plain(const std::int32_t* u, const std::int32_t* m, const std::int32_t* d, int x) {
    if constexpr (Site == eRed || Site == eBlue) {
        const std::int32_t own = m[x];
        const std::int32_t green = (m[x - 1] + m[x + 1] + u[x] + d[x]) / 4;
        const std::int32_t diagonal = (u[x - 1] + u[x + 1] + d[x - 1] + d[x + 1]) / 4;
        if constexpr (Site == eRed)
            return {own, green, diagonal};
        else
            return {diagonal, green, own};
    } else {
        const std::int32_t horizontal = (m[x - 1] + m[x + 1]) / 2;
        const std::int32_t vertical = (u[x] + d[x]) / 2;
        if constexpr (Site == eGreenRedRow)
            return {horizontal, m[x], vertical};
        else
            return {vertical, m[x], horizontal};
    }
}

template <int First, int Second, typename Out>
inline void PlainRow(const std::int32_t* u, const std::int32_t* m, const std::int32_t* d, int x, int step,
                     int count, Out* out) {
    int c = 0;
    for (; c + 1 < count; c += 2, x += 2 * step) {
        const Rgb32 a = Plain<First>(u, m, d, x);
        const Rgb32 b = Plain<Second>(u, m, d, x + step);
        out[c] = {a.r, a.g, a.b};
        out[c + 1] = {b.r, b.g, b.b};
    }
    if (c < count) {
        const Rgb32 a = Plain<First>(u, m, d, x);
        out[c] = {a.r, a.g, a.b};
    }
}


#if defined(__SSE2__)
// Largest white-balance gain (x 256) for which the vector colour matrix stays in 32 bits:
// components up to 65535 x 3700 / 256 keep 1638 x r + 615 x max below 2^31.
constexpr std::int64_t kMaxVectorGain = 3700;

// The low 32 bits of each lane times `factor`, both non-negative.
inline __m128i MulLow(__m128i a, __m128i factor) {
    const __m128i even = _mm_mul_epu32(a, factor);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), factor);
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// Each lane within 0..65535.
inline __m128i Clamp16Lanes(__m128i v) {
    v = _mm_andnot_si128(_mm_srai_epi32(v, 31), v);
    const __m128i top = _mm_set1_epi32(65535);
    const __m128i over = _mm_cmpgt_epi32(v, top);
    return _mm_or_si128(_mm_andnot_si128(over, v), _mm_and_si128(over, top));
}

inline __m128 AsFloats(__m128i v) {
    return _mm_castsi128_ps(v);
}
#endif
} // namespace

// The 100 lowest dark-subtracted components of a frame.
struct CLiveVideoProcessor::Keeper {
    std::array<std::int32_t, 100> values{};
    int count = 0;
    std::int32_t limit = 0;

    void Offer(std::int32_t v) {
        if (count < 100) {
            if (v > limit)
                return;
            values[static_cast<std::size_t>(count++)] = v;
            if (count == 100)
                limit = *std::max_element(values.begin(), values.end());
            return;
        }
        // Only a value below the largest held one changes the set.
        if (v >= limit)
            return;
        *std::max_element(values.begin(), values.end()) = v;
        limit = *std::max_element(values.begin(), values.end());
    }
    // The (n / 20 + 1)-th smallest of the n held values; 0 when fewer than 5 are held.
    std::int32_t Low() const {
        if (count < 5)
            return 0;
        std::array<std::int32_t, 100> copy = values;
        std::sort(copy.begin(), copy.begin() + count);
        return copy[static_cast<std::size_t>(count / 20)];
    }
};

CLiveVideoProcessor::CLiveVideoProcessor(const LiveVideoOutputPicture& picture)
    : m_picture(picture), m_levels(65536, 0) {
    std::uint8_t scratch[8] = {};
    m_pixelSize = static_cast<int>(m_picture.WritePixel(scratch, 0, 0, 0) - scratch);
}

void CLiveVideoProcessor::InitReadoutGeometry(int frameType, int width, int height, bool color) {
    m_frameType = frameType;
    m_width = width;
    m_rawLineLength = width;
    m_height = height;
    m_color = color;
    m_darkLineRow = -1;
    m_cellMode = false;
}

void CLiveVideoProcessor::SetupType3Frames(int rawLineLength, bool cellMode, int darkLineRow, int mapOffset) {
    m_rawLineLength = rawLineLength;
    m_cellMode = cellMode;
    m_darkLineRow = darkLineRow;
    m_mapOffset = mapOffset;
    m_request = nullptr;
    if (m_histogram.empty())
        m_histogram.assign(kHistogramBins, 0);
    m_type4Layout = false;
    m_top = m_left = m_bottom = m_right = 0;
    m_readoutPairs = 0;
    m_readout.clear();
    m_readout.shrink_to_fit();
}

void CLiveVideoProcessor::SetupType4Frames(int rawLineLength, int firstImageRow, int imageRows, int darkBandHeight) {
    m_rawLineLength = rawLineLength;
    m_firstImageRow = firstImageRow;
    m_darkLineRow = imageRows;
    m_darkBandHeight = darkBandHeight;
    m_request = nullptr;
    if (m_histogram.empty())
        m_histogram.assign(kHistogramBins, 0);
    m_type4Layout = true;
    m_cellMode = false;
}

void CLiveVideoProcessor::SetupRawReadout(const LiveVideoSettings& s) {
    InitReadoutGeometry(s.frameType, s.outputWidth, s.outputHeight, s.color);
    m_decimation = std::max(1, s.decimation);
    m_frameSamples = static_cast<std::int32_t>(std::min<std::uint32_t>(s.byteCount / 2, 0x7FFFFFFF));
    if (s.frameType == 4) {
        SetupType4Frames(s.rawLineLength, s.firstImageRow, s.imageRows, s.darkBandHeight);
        m_top = s.firstImageRow;
        m_left = s.firstColumn + s.columnOffset;
        m_bottom = s.darkBandHeight;
        m_right = s.rawLineLength - m_decimation * (s.outputWidth - 1) - m_left - 1;
        m_phaseOffset = s.phaseOffset;
        m_readoutPairs = s.readoutPairs;
        if (m_readoutPairs > 0)
            m_readout.assign(static_cast<std::size_t>(std::max(0, s.rawLineLength)), 0);
    } else {
        SetupType3Frames(s.rawLineLength, s.cellMode, s.darkLine ? s.darkLineRow : -1, s.firstColumn + 34);
    }
    m_rotation = s.rotation;
    for (int c = 0; c < 3; ++c)
        m_gains[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(s.gains[c] * 256.0f);
}

void CLiveVideoProcessor::RequestWhiteBalance(float* answer, int column, int row) {
    m_request = answer;
    m_pickColumn = static_cast<std::uint16_t>(column);
    m_pickRow = static_cast<std::uint16_t>(row);
}

void CLiveVideoProcessor::SetWhiteBalanceTarget(const float target[3]) {
    for (int c = 0; c < 3; ++c)
        m_target[static_cast<std::size_t>(c)] = target[c];
}

bool CLiveVideoProcessor::IsColumnDefective(int mapIndex) const {
    if (mapIndex < 0 || static_cast<std::size_t>(mapIndex / 8) >= m_defectMap.size())
        return false;
    return (m_defectMap[static_cast<std::size_t>(mapIndex / 8)] & (0x80 >> (mapIndex % 8))) != 0;
}

// ---- geometry ----

bool CLiveVideoProcessor::FrameFits(int decimation) const {
    if (m_width <= 0 || m_height <= 0 || m_rawLineLength < 2 || decimation < 1 || m_frameSamples <= 0)
        return false;
    const std::int64_t rows = m_frameSamples / m_rawLineLength;
    if (rows < 2)
        return false;
    if (m_frameType == 4) {
        if (m_firstImageRow < 0 || m_darkLineRow < 1 || m_darkBandHeight < 0 || m_left < 0)
            return false;
        const std::int64_t darkRow = std::int64_t(m_firstImageRow) + m_darkLineRow + m_darkBandHeight / 2;
        const std::int64_t lastColumn = std::int64_t(m_left) + std::int64_t(decimation) * (m_width - 1);
        return darkRow < rows && lastColumn < m_rawLineLength;
    }
    const std::int64_t lastColumn = std::int64_t(decimation) * (m_width - 1);
    return m_height <= rows && m_darkLineRow < rows && lastColumn < m_rawLineLength;
}

std::uint8_t* CLiveVideoProcessor::PixelAddress(int& step, std::uint8_t* base, int row, int column, int stride,
                                                int wo, int ho) const {
    const std::ptrdiff_t p = m_pixelSize;
    const std::ptrdiff_t s = stride;
    switch (m_rotation) {
    case 90:
        step = stride;
        return base + p * (ho - 1 - row) + s * column;
    case 180:
        step = -m_pixelSize;
        return base + s * (ho - 1 - row) + p * (wo - 1) - p * column;
    case 270:
    case -90:
        step = -stride;
        return base + s * (wo - 1) + p * row - s * column;
    default:
        step = m_pixelSize;
        return base + s * row + p * column;
    }
}

std::uint8_t* CLiveVideoProcessor::GetOutputPixelPointer(int& pixelStep, std::uint8_t* outputBase, int outputRow,
                                                         int lineStride) const {
    const int wo = m_width - m_left - m_right;
    const int ho = m_height - m_top - m_bottom;
    return PixelAddress(pixelStep, outputBase, outputRow, 0, lineStride, wo, ho);
}

// ---- per-frame preparation ----

void CLiveVideoProcessor::PrepareRawLines(std::uint16_t* frame, std::uint32_t sampleCount, bool bigEndian) {
    if (frame == nullptr)
        return;
    const std::uint16_t probe = 1;
    const bool machineBigEndian = *reinterpret_cast<const std::uint8_t*>(&probe) == 0;
    if (bigEndian != machineBigEndian)
        for (std::uint32_t i = 0; i < sampleCount; ++i)
            frame[i] = static_cast<std::uint16_t>(frame[i] << 8 | frame[i] >> 8);
    const std::uint32_t length = static_cast<std::uint32_t>(std::max(0, m_rawLineLength));
    const std::uint32_t pairs = static_cast<std::uint32_t>(std::max(0, m_readoutPairs));
    if (pairs == 0 || length == 0 || 2 * pairs > length || m_readout.size() < length)
        return;
    for (std::uint64_t start = 0; start + 2ull * length <= sampleCount; start += length) {
        std::uint16_t* line = frame + start;
        std::copy(line, line + length, m_readout.begin());
        for (std::uint32_t j = 0; j < pairs; ++j) {
            line[j] = m_readout[2 * j];
            line[2 * pairs - 1 - j] = m_readout[2 * j + 1];
        }
    }
}

void CLiveVideoProcessor::PrepareDark(const std::uint16_t* frame, int darkRow) {
    m_frameRows = m_frameSamples / m_rawLineLength;
    m_dark.assign(static_cast<std::size_t>(m_rawLineLength), 0);
    if (darkRow >= 0 && darkRow < m_frameRows)
        std::copy(frame + std::size_t(darkRow) * m_rawLineLength, frame + std::size_t(darkRow + 1) * m_rawLineLength,
                  m_dark.begin());
    m_rowKeys.fill(-1);
    for (auto& row : m_rows)
        row.resize(static_cast<std::size_t>(m_rawLineLength + 2 * kPad));
}

void CLiveVideoProcessor::PrepareDefects(bool type4) {
    m_columnDefect.assign(static_cast<std::size_t>(m_rawLineLength + 2 * kPad), 0);
    m_anyDefect = false;
    if (m_defectMap.empty())
        return;
    for (int x = 0; x < m_rawLineLength; ++x) {
        const bool defective = IsColumnDefective(type4 ? x - m_mapColumnOffset : m_mapOffset + x);
        m_columnDefect[static_cast<std::size_t>(x + kPad)] = defective ? 1 : 0;
        m_anyDefect = m_anyDefect || defective;
    }
}

const std::int32_t* CLiveVideoProcessor::PaddedRow(const std::uint16_t* frame, int y) {
    const std::size_t slot = static_cast<std::size_t>(y & 3);
    std::int32_t* row = m_rows[slot].data();
    if (m_rowKeys[slot] != y) {
        m_rowKeys[slot] = y;
        const int n = m_rawLineLength;
        const std::uint16_t* source = frame + std::size_t(Mirror(y, m_frameRows)) * n;
        const std::int32_t* dark = m_dark.data();
        std::int32_t* out = row + kPad;
        for (int x = 0; x < n; ++x)
            out[x] = std::int32_t(source[x]) - dark[x];
        for (int x = 1; x <= kPad; ++x) {
            const int left = Mirror(-x, n);
            const int right = Mirror(n - 1 + x, n);
            out[-x] = std::int32_t(source[left]) - dark[left];
            out[n - 1 + x] = std::int32_t(source[right]) - dark[right];
        }
    }
    return row + kPad;
}

// ---- reconstruction ----

CLiveVideoProcessor::Component3 CLiveVideoProcessor::Full(const std::int32_t* u, const std::int32_t* m,
                                                          const std::int32_t* d, int x, int site, int index,
                                                          int indexStart, int indexEnd) const {
    const std::uint8_t* defect = m_columnDefect.data() + kPad;
    std::int32_t own, horizontal, vertical, diagonal;
    const bool greenSite = site == eGreenRedRow || site == eGreenBlueRow;
    if (!defect[x]) {
        own = m[x];
        if (!greenSite) {
            if (defect[x - 1] || defect[x + 1]) {
                const int good = defect[x - 1] ? x + 1 : x - 1;
                horizontal = (u[x] + d[x] + 2 * m[good]) / 4; // green
                diagonal = (u[good] + d[good]) / 2;
            } else {
                horizontal = (m[x - 1] + m[x + 1] + u[x] + d[x]) / 4;
                diagonal = (u[x - 1] + u[x + 1] + d[x - 1] + d[x + 1]) / 4;
            }
            vertical = 0;
        } else {
            if (defect[x - 1])
                horizontal = m[x + 1];
            else if (defect[x + 1])
                horizontal = m[x - 1];
            else
                horizontal = (m[x - 1] + m[x + 1]) / 2;
            vertical = (u[x] + d[x]) / 2;
            diagonal = 0;
        }
    } else {
        // The own column is defective: take the same colour two columns away.
        const bool leftUsable = index - 2 >= indexStart;
        const bool rightUsable = index + 2 < indexEnd;
        if (!leftUsable)
            own = m[x + 2];
        else if (!rightUsable)
            own = m[x - 2];
        else
            own = (m[x - 2] + m[x + 2]) / 2;
        if (!greenSite) {
            horizontal = (m[x - 1] + m[x + 1]) / 2;
            diagonal = (u[x - 1] + u[x + 1] + d[x - 1] + d[x + 1]) / 4;
            vertical = 0;
        } else {
            horizontal = (m[x - 1] + m[x + 1]) / 2;
            if (!leftUsable)
                vertical = (u[x + 2] + d[x + 2]) / 2;
            else if (!rightUsable)
                vertical = (u[x - 2] + d[x - 2]) / 2;
            else
                vertical = (u[x - 2] + u[x + 2] + d[x - 2] + d[x + 2]) / 4;
            diagonal = 0;
        }
    }
    switch (site) {
    case eRed:
        return {own, horizontal, diagonal};
    case eBlue:
        return {diagonal, horizontal, own};
    case eGreenRedRow:
        return {horizontal, own, vertical};
    default:
        return {vertical, own, horizontal};
    }
}

CLiveVideoProcessor::Component3 CLiveVideoProcessor::Robust(const std::int32_t* u, const std::int32_t* m,
                                                            const std::int32_t* d, int x, int site) const {
    const std::int32_t rowMedian = Med3(m[x - 2], m[x], m[x + 2]);
    const std::int32_t rowOthers = Mid4(m[x - 3], m[x - 1], m[x + 1], m[x + 3]);
    const std::int32_t diagonals = Mid4(u[x - 1], u[x + 1], d[x - 1], d[x + 1]);
    switch (site) {
    case eRed:
        return {rowMedian, rowOthers, diagonals};
    case eBlue:
        return {diagonals, rowOthers, rowMedian};
    default: {
        const std::int32_t own = (rowMedian + diagonals) / 2;
        const std::int32_t column = (Med3(u[x - 2], u[x], u[x + 2]) + Med3(d[x - 2], d[x], d[x + 2])) / 2;
        if (site == eGreenRedRow)
            return {rowOthers, own, column};
        return {column, own, rowOthers};
    }
    }
}

void CLiveVideoProcessor::ReconstructType4Row(const std::uint16_t* frame, int y, int decimation, bool robust) {
    const std::int32_t* u = PaddedRow(frame, y - 1);
    const std::int32_t* m = PaddedRow(frame, y);
    const std::int32_t* d = PaddedRow(frame, y + 1);
    const int rowSite = ((y + m_phaseOffset / 2) & 1) << 1;
    const int columnParity = (m_left + m_phaseOffset) & 1;
    Component3* out = m_rowPixels.data();
    if (!robust && !m_anyDefect) {
        switch (rowSite | columnParity) {
        case eRed:
            PlainRow<eRed, eGreenRedRow>(u, m, d, m_left, decimation, m_width, out);
            break;
        case eGreenRedRow:
            PlainRow<eGreenRedRow, eRed>(u, m, d, m_left, decimation, m_width, out);
            break;
        case eGreenBlueRow:
            PlainRow<eGreenBlueRow, eBlue>(u, m, d, m_left, decimation, m_width, out);
            break;
        default:
            PlainRow<eBlue, eGreenBlueRow>(u, m, d, m_left, decimation, m_width, out);
            break;
        }
        return;
    }
    const int indexEnd = m_rawLineLength - m_right;
    for (int c = 0, x = m_left; c < m_width; ++c, x += decimation) {
        const int site = rowSite | ((columnParity ^ c) & 1);
        out[c] = robust ? Robust(u, m, d, x, site) : Full(u, m, d, x, site, x, m_left, indexEnd);
    }
}

// ---- levels and balance ----

namespace {

// The bins at which the count from the bottom and from the top first reach `m`.
void FindClipBins(const std::vector<std::uint32_t>& histogram, std::uint64_t m, int& low, int& high) {
    std::uint64_t sum = 0;
    low = kHistogramBins - 1;
    for (int i = 0; i < kHistogramBins; ++i) {
        sum += histogram[static_cast<std::size_t>(i)];
        if (sum >= m) {
            low = i;
            break;
        }
    }
    sum = 0;
    high = 0;
    for (int i = kHistogramBins - 1; i >= 0; --i) {
        sum += histogram[static_cast<std::size_t>(i)];
        if (sum >= m) {
            high = i;
            break;
        }
    }
}

} // namespace

void CLiveVideoProcessor::BuildType3Levels() {
    std::uint64_t total = 0;
    for (std::uint32_t count : m_histogram)
        total += count;
    int low = 0, high = 0;
    FindClipBins(m_histogram, total / 50, low, high);
    const std::int64_t black = 4 * std::int64_t(low + 1);
    const std::int64_t white = 4 * std::int64_t(high - 1);
    for (std::int64_t v = 0; v < 65536; ++v) {
        std::uint8_t out;
        if (v <= black)
            out = 0;
        else if (v >= white)
            out = 255;
        else
            out = static_cast<std::uint8_t>(255.0 * std::sqrt(double(v - black) / double(white - black)));
        m_levels[static_cast<std::size_t>(v)] = out;
    }
}

void CLiveVideoProcessor::BuildType4Levels() {
    std::uint64_t total = 0;
    for (std::uint32_t count : m_histogram)
        total += count;
    std::int64_t white = 65535;
    if (total > 100) {
        int low = 0, high = 0;
        FindClipBins(m_histogram, total / 50, low, high);
        const int black = low + 1;
        white = 4 * std::int64_t(std::max(high - 1, black + 50));
    }
    m_levels[0] = 0;
    for (std::int64_t v = 1; v < 65536; ++v)
        m_levels[static_cast<std::size_t>(v)] =
            v >= white ? 255 : static_cast<std::uint8_t>(255.0 * std::sqrt(double(v) / double(white)));
}

bool CLiveVideoProcessor::AnswerWhiteBalance() {
    float* answer = m_request;
    m_request = nullptr;
    if (answer == nullptr || m_balanceSums[0] <= 200 || m_balanceSums[1] <= 200 || m_balanceSums[2] <= 200)
        return false;
    const double mean = (m_balanceSums[0] + m_balanceSums[1] + m_balanceSums[2]) / 3.0;
    for (std::size_t c = 0; c < 3; ++c) {
        answer[c] = static_cast<float>(mean / m_balanceSums[c]);
        m_gains[c] = static_cast<std::int32_t>(answer[c] * 256.0f);
    }
    return true;
}

inline void CLiveVideoProcessor::WritePixel(std::uint8_t* at, Component3 c,
                                            const std::array<std::int32_t, 3>* gains, bool matrix) const {
    const std::uint8_t* table = m_levels.data();
    if (!m_color) {
        const std::int32_t grey = std::min<std::int32_t>(65535, (3 * c.r + 4 * c.g + c.b) / 8);
        const std::uint8_t v = table[grey];
        m_picture.WritePixel(at, v, v, v);
        return;
    }
    std::int64_t r = c.r, g = c.g, b = c.b;
    if (gains != nullptr) {
        r = (r * (*gains)[0]) >> 8;
        g = (g * (*gains)[1]) >> 8;
        b = (b * (*gains)[2]) >> 8;
    }
    if (matrix) {
        const std::int64_t r2 = (1638 * r - 205 * (g + 2 * b)) >> 10;
        const std::int64_t g2 = (1076 * g - 102 * (b + r)) >> 10;
        const std::int64_t b2 = (1638 * b - 205 * (r + 2 * g)) >> 10;
        r = r2;
        g = g2;
        b = b2;
    }
    m_picture.WritePixel(at, table[Clamp16(r)], table[Clamp16(g)], table[Clamp16(b)]);
}

// ---- type-3 frames ----

void CLiveVideoProcessor::RenderType3Frame(std::uint8_t* outputBase, int lineStride, std::uint16_t* frame,
                                           int decimation) {
    if (frame == nullptr || outputBase == nullptr || m_frameType != 3 || !FrameFits(decimation))
        return;
    PrepareRawLines(frame, static_cast<std::uint32_t>(m_frameSamples), true);
    PrepareDark(frame, m_darkLineRow);
    PrepareDefects(false);
    if (m_histogram.empty())
        m_histogram.assign(kHistogramBins, 0);
    std::fill(m_histogram.begin(), m_histogram.end(), 0);
    m_balanceSums = {0, 0, 0};
    const bool darkLine = m_darkLineRow >= 0;
    if (m_cellMode) {
        m_greenSums.assign(2 * static_cast<std::size_t>(m_width), 0);
        if (m_columnGains.size() != static_cast<std::size_t>(m_width))
            m_columnGains.assign(static_cast<std::size_t>(m_width), 1.0f);
    }
    const int inset = m_cellMode ? 0 : 1;
    const int rowBegin = m_top + inset, rowEnd = m_height - m_bottom - inset;
    const int columnBegin = m_left + inset, columnEnd = m_width - m_right - inset;

    auto pixel = [&](int r, int c, bool secondPass) -> Component3 {
        if (m_cellMode) {
            const int y = r & ~1;
            int x = c * decimation;
            const std::uint8_t* defect = m_columnDefect.data() + kPad;
            if (defect[x] || defect[x + 1])
                x += 2;
            const std::int32_t* mid = PaddedRow(frame, y);
            const std::int32_t* down = PaddedRow(frame, y + 1);
            const std::int32_t red = mid[x], g1 = mid[x + 1], g2 = down[x], blue = down[x + 1];
            std::int32_t green;
            if (!darkLine) {
                green = (g1 + g2 + 1) / 2;
            } else if (!secondPass) {
                green = (g1 + g2) / 2;
                m_greenSums[2 * static_cast<std::size_t>(c)] += g1;
                m_greenSums[2 * static_cast<std::size_t>(c) + 1] += g2;
            } else {
                green = Clamp16((std::int64_t(g1) +
                                 static_cast<std::int64_t>(m_columnGains[static_cast<std::size_t>(c)] * g2)) / 2);
            }
            return {std::max(0, red), std::max(0, green), std::max(0, blue)};
        }
        const int x = c * decimation;
        const int site = ((r & 1) << 1) | (((columnBegin * decimation) ^ (c - columnBegin)) & 1);
        const Component3 v = Full(PaddedRow(frame, r - 1), PaddedRow(frame, r), PaddedRow(frame, r + 1), x, site, c,
                                  m_left, columnEnd);
        return {std::max(0, v.r), std::max(0, v.g), std::max(0, v.b)};
    };

    // First pass: levels, column greens and the balance sample.
    for (int r = rowBegin; r < rowEnd; ++r)
        for (int c = columnBegin; c < columnEnd; ++c) {
            const Component3 v = pixel(r, c, false);
            ++m_histogram[static_cast<std::size_t>(v.r >> 2)];
            ++m_histogram[static_cast<std::size_t>(v.g >> 2)];
            ++m_histogram[static_cast<std::size_t>(v.b >> 2)];
            if (m_request != nullptr && std::abs(r - m_pickRow) <= 1 && std::abs(c - m_pickColumn) <= 1) {
                m_balanceSums[0] += v.r;
                m_balanceSums[1] += v.g;
                m_balanceSums[2] += v.b;
            }
        }
    BuildType3Levels();
    if (m_cellMode && darkLine)
        for (int c = 0; c < m_width; ++c) {
            const std::int32_t first = m_greenSums[2 * static_cast<std::size_t>(c)];
            const std::int32_t second = m_greenSums[2 * static_cast<std::size_t>(c) + 1];
            const float gain = second < 1 ? 1.0f : static_cast<float>(first) / static_cast<float>(second);
            m_columnGains[static_cast<std::size_t>(c)] = std::clamp(gain, 0.8f, 1.2f);
        }
    if (m_request != nullptr)
        AnswerWhiteBalance();

    // Second pass: draw.
    const std::array<std::int32_t, 3>* gains = decimation > 1 ? &m_gains : nullptr;
    for (int r = rowBegin; r < rowEnd; ++r) {
        int step = 0;
        std::uint8_t* at = GetOutputPixelPointer(step, outputBase, r - m_top, lineStride);
        at += std::ptrdiff_t(step) * (columnBegin - m_left);
        for (int c = columnBegin; c < columnEnd; ++c, at += step) {
            Component3 v = pixel(r, c, true);
            if (gains != nullptr) {
                v.r = std::min<std::int64_t>(65535, (std::int64_t(v.r) * m_gains[0]) >> 8);
                v.g = std::min<std::int64_t>(65535, (std::int64_t(v.g) * m_gains[1]) >> 8);
                v.b = std::min<std::int64_t>(65535, (std::int64_t(v.b) * m_gains[2]) >> 8);
            }
            WritePixel(at, v, nullptr, false);
        }
    }
}

// ---- type-4 frames ----

std::uint32_t CLiveVideoProcessor::RenderType4Frame(std::uint8_t* outputBase, int lineStride,
                                                    const std::uint16_t* frame, int decimation,
                                                    float& exposureFactor) {
    exposureFactor = 1.0f;
    if (frame == nullptr || outputBase == nullptr || !m_type4Layout || !FrameFits(decimation))
        return 0;
    const int imageRows = std::min(m_darkLineRow, m_height);
    const int darkRow = m_firstImageRow + m_darkLineRow + m_darkBandHeight / 2;
    PrepareDark(frame, darkRow);
    PrepareDefects(true);
    if (m_histogram.empty())
        m_histogram.assign(kHistogramBins, 0);
    std::fill(m_histogram.begin(), m_histogram.end(), 0);
    m_balanceSums = {0, 0, 0};
    std::array<std::uint32_t, 16> rawHistogram{};
    std::uint32_t clipped = 0;
    Keeper keeper;
    const bool robust = decimation >= 7;
    const bool automatic = decimation == 1 && (m_target[0] + m_target[1] + m_target[2]) > 0;
    const bool request = m_request != nullptr;
    const int n = m_rawLineLength;
    const int indexEnd = n - m_right;
    const int pickOutputColumn = (int(m_pickColumn) - m_left) / decimation;

    m_rowPixels.resize(static_cast<std::size_t>(m_width));

    // First pass: levels, clipping, the raw histogram and the lowest components.
    for (int row = 0; row < imageRows; ++row) {
        const int y = m_firstImageRow + row;
        ReconstructType4Row(frame, y, decimation, robust);
        const std::uint16_t* raw = frame + std::size_t(y) * n;
        const bool pickRow = request && std::abs(y - int(m_pickRow)) <= 1;
        std::uint32_t* histogram = m_histogram.data();
        for (int c = 0, x = m_left; c < m_width; ++c, x += decimation) {
            const Component3 v = m_rowPixels[static_cast<std::size_t>(c)];
            const std::uint16_t sample = raw[x];
            const Component3 k{std::max(0, v.r), std::max(0, v.g), std::max(0, v.b)};
            if (sample >= kClipLevel) {
                ++clipped;
            } else {
                ++histogram[k.r >> 2];
                ++histogram[k.g >> 2];
                ++histogram[k.b >> 2];
                ++rawHistogram[sample >> 12];
                if ((v.r <= 0 || v.g <= 0 || v.b <= 0) && m_dark[static_cast<std::size_t>(x)] <= kBrightDark) {
                    keeper.Offer(v.r);
                    keeper.Offer(v.g);
                    keeper.Offer(v.b);
                }
            }
            if (automatic || (pickRow && std::abs(c - pickOutputColumn) <= 1)) {
                m_balanceSums[0] += k.r;
                m_balanceSums[1] += k.g;
                m_balanceSums[2] += k.b;
            }
        }
    }

    BuildType4Levels();
    if (request) {
        AnswerWhiteBalance();
    } else if (automatic) {
        const double meanTarget = (double(m_target[0]) + m_target[1] + m_target[2]) / 3.0;
        const double meanSum = (m_balanceSums[0] + m_balanceSums[1] + m_balanceSums[2]) / 3.0;
        for (std::size_t c = 0; c < 3; ++c)
            m_autoGains[c] = meanSum <= 0 || m_balanceSums[c] <= 0
                                 ? 256
                                 : static_cast<std::int32_t>((m_target[c] / meanTarget * 256.0) /
                                                             (m_balanceSums[c] / meanSum));
        m_target = {0, 0, 0};
    }

    // The dark line: the median of it and its vertical neighbours, raised by the low value.
    const std::int32_t low = keeper.Low();
    const std::uint16_t* above = frame + std::size_t(Mirror(darkRow - 1, m_frameRows)) * n;
    const std::uint16_t* dark = frame + std::size_t(darkRow) * n;
    const std::uint16_t* below = frame + std::size_t(Mirror(darkRow + 1, m_frameRows)) * n;
    for (int x = std::max(0, m_left - 2); x < std::min(n, indexEnd + 2); ++x)
        m_dark[static_cast<std::size_t>(x)] = Clamp16(std::int64_t(Med3(above[x], dark[x], below[x])) + low);
    m_rowKeys.fill(-1);

    // Second pass: draw without margins.
    const std::array<std::int32_t, 3>* gains = decimation == 1 ? &m_autoGains : &m_gains;
    const std::uint8_t* table = m_levels.data();
    const std::int64_t gainR = (*gains)[0], gainG = (*gains)[1], gainB = (*gains)[2];
    const auto drawPixel = [&](const Component3& v, int x, std::uint8_t* at) {
        if (v.r <= 0 || v.g <= 0 || v.b <= 0) {
            const std::uint8_t level = m_dark[static_cast<std::size_t>(x)] > kBrightDark ? 255 : 0;
            m_picture.WritePixel(at, level, level, level);
        } else if (!m_color) {
            WritePixel(at, v, nullptr, false);
        } else {
            const std::int64_t r = (v.r * gainR) >> 8, g = (v.g * gainG) >> 8, b = (v.b * gainB) >> 8;
            const std::int64_t r2 = (1638 * r - 205 * (g + 2 * b)) >> 10;
            const std::int64_t g2 = (1076 * g - 102 * (b + r)) >> 10;
            const std::int64_t b2 = (1638 * b - 205 * (r + 2 * g)) >> 10;
            m_picture.WritePixel(at, table[Clamp16(r2)], table[Clamp16(g2)], table[Clamp16(b2)]);
        }
    };
#if defined(__SSE2__)
    // Colour pixels four at a time: gains and matrix in 32-bit lanes, then the level table.
    // The byte position of each channel comes from one pixel written to a probe, so the
    // loop keeps them in registers.
    std::uint8_t probe[8] = {};
    m_picture.WritePixel(probe, 1, 2, 3);
    int channelAt[3] = {-1, -1, -1};
    for (int b = 0; b < m_pixelSize && b < 8; ++b)
        if (probe[b] >= 1 && probe[b] <= 3)
            channelAt[probe[b] - 1] = b;
    const bool vector = m_color && channelAt[0] >= 0 && channelAt[1] >= 0 && channelAt[2] >= 0 &&
                        std::min({gainR, gainG, gainB}) >= 0 && std::max({gainR, gainG, gainB}) <= kMaxVectorGain;
    const __m128i vGainR = _mm_set1_epi32(static_cast<int>(gainR));
    const __m128i vGainG = _mm_set1_epi32(static_cast<int>(gainG));
    const __m128i vGainB = _mm_set1_epi32(static_cast<int>(gainB));
    const __m128i k1638 = _mm_set1_epi32(1638), k205 = _mm_set1_epi32(205);
    const __m128i k1076 = _mm_set1_epi32(1076), k102 = _mm_set1_epi32(102);
    const std::ptrdiff_t redAt = channelAt[0], greenAt = channelAt[1], blueAt = channelAt[2];
#endif
    for (int row = 0; row < imageRows; ++row) {
        ReconstructType4Row(frame, m_firstImageRow + row, decimation, robust);
        int step = 0;
        std::uint8_t* at = PixelAddress(step, outputBase, row, 0, lineStride, m_width, m_height);
        const Component3* pixel = m_rowPixels.data();
        int c = 0;
        int x = m_left;
#if defined(__SSE2__)
        if (vector) {
            alignas(16) std::int32_t levels[12];
            for (; c + 4 <= m_width; c += 4) {
                const auto* words = reinterpret_cast<const __m128i*>(pixel + c);
                const __m128i p0 = _mm_loadu_si128(words);
                const __m128i p1 = _mm_loadu_si128(words + 1);
                const __m128i p2 = _mm_loadu_si128(words + 2);
                // p0 = r0 g0 b0 r1, p1 = g1 b1 r2 g2, p2 = b2 r3 g3 b3.
                const __m128 a = AsFloats(p0), b = AsFloats(p1), d = AsFloats(p2);
                const __m128i red = _mm_castps_si128(
                    _mm_shuffle_ps(a, _mm_shuffle_ps(b, d, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0)));
                const __m128i green = _mm_castps_si128(_mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)),
                                                                      _mm_shuffle_ps(b, d, _MM_SHUFFLE(2, 2, 3, 3)),
                                                                      _MM_SHUFFLE(2, 0, 2, 0)));
                const __m128i blue = _mm_castps_si128(_mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)),
                                                                     _mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 0, 3, 0)),
                                                                     _MM_SHUFFLE(1, 0, 2, 0)));
                const __m128i zero = _mm_setzero_si128();
                const __m128i positive = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(red, zero), _mm_cmpgt_epi32(green, zero)),
                                                       _mm_cmpgt_epi32(blue, zero));
                if (_mm_movemask_epi8(positive) != 0xFFFF) {
                    for (int k = 0; k < 4; ++k, x += decimation, at += step)
                        drawPixel(pixel[c + k], x, at);
                    continue;
                }
                const __m128i r = _mm_srai_epi32(MulLow(red, vGainR), 8);
                const __m128i g = _mm_srai_epi32(MulLow(green, vGainG), 8);
                const __m128i bl = _mm_srai_epi32(MulLow(blue, vGainB), 8);
                const __m128i r2 = _mm_srai_epi32(
                    _mm_sub_epi32(MulLow(r, k1638), MulLow(_mm_add_epi32(g, _mm_add_epi32(bl, bl)), k205)), 10);
                const __m128i g2 =
                    _mm_srai_epi32(_mm_sub_epi32(MulLow(g, k1076), MulLow(_mm_add_epi32(bl, r), k102)), 10);
                const __m128i b2 = _mm_srai_epi32(
                    _mm_sub_epi32(MulLow(bl, k1638), MulLow(_mm_add_epi32(r, _mm_add_epi32(g, g)), k205)), 10);
                _mm_store_si128(reinterpret_cast<__m128i*>(levels), Clamp16Lanes(r2));
                _mm_store_si128(reinterpret_cast<__m128i*>(levels + 4), Clamp16Lanes(g2));
                _mm_store_si128(reinterpret_cast<__m128i*>(levels + 8), Clamp16Lanes(b2));
                for (int k = 0; k < 4; ++k, x += decimation, at += step) {
                    at[redAt] = table[levels[k]];
                    at[greenAt] = table[levels[4 + k]];
                    at[blueAt] = table[levels[8 + k]];
                }
            }
        }
#endif
        for (; c < m_width; ++c, x += decimation, at += step)
            drawPixel(pixel[c], x, at);
    }

    const std::uint64_t pixels = std::uint64_t(m_width) * m_height;
    if (clipped > pixels / 250) {
        exposureFactor = 1.4f;
    } else if (clipped < pixels / 2500) {
        std::uint64_t sum = 0;
        for (int bin = 15; bin >= 0; --bin) {
            sum += rawHistogram[static_cast<std::size_t>(bin)];
            if (sum >= pixels / 20) {
                if (bin <= 1)
                    exposureFactor = 0.6f;
                else if (bin <= 3)
                    exposureFactor = 0.8f;
                break;
            }
        }
    }
    const bool turned = m_rotation == 90 || m_rotation == 270 || m_rotation == -90;
    return static_cast<std::uint32_t>(std::int64_t(lineStride) * (turned ? m_width : m_height));
}

// ---- test pattern and focus ----

void CLiveVideoProcessor::DrawTestPattern(std::uint8_t* outputBase, int lineStride) {
    if (outputBase == nullptr)
        return;
    for (int j = 0; j < m_height; ++j) {
        std::uint8_t* at = outputBase + std::ptrdiff_t(lineStride) * j;
        for (int i = 0; i < m_width; ++i) {
            const std::uint8_t v = ((i / 4 + j / 4) & 1) != 0 ? 255 : 128;
            at = m_picture.WritePixel(at, v, v, v);
        }
    }
}

void CLiveVideoProcessor::RedrawStoredPicture(const std::uint8_t* stored, int storedStride, std::uint8_t* outputBase,
                                              int lineStride, std::uint64_t channelSums[3]) const {
    channelSums[0] = channelSums[1] = channelSums[2] = 0;
    if (stored == nullptr || outputBase == nullptr)
        return;
    // The channel of each byte position of a pixel: write (1, 2, 3) and read it back.
    std::uint8_t probe[8] = {};
    m_picture.WritePixel(probe, 1, 2, 3);
    // The picture as the frames draw it: W x H pixels (type-4 frames draw without margins,
    // type-3 frames have none).
    const int wo = std::max(0, m_width);
    const int ho = std::max(0, m_height);
    for (int row = 0; row < ho; ++row) {
        int step = 0;
        std::uint8_t* at = PixelAddress(step, outputBase, row, 0, lineStride, wo, ho);
        const std::uint8_t* from = stored + std::ptrdiff_t(storedStride) * row;
        for (int column = 0; column < wo; ++column, at += step, from += m_pixelSize)
            for (int b = 0; b < m_pixelSize; ++b) {
                at[b] = from[b];
                if (probe[b] >= 1 && probe[b] <= 3)
                    channelSums[probe[b] - 1] += from[b];
            }
    }
}

double CLiveVideoProcessor::MeasureFocus(const std::uint16_t* frame, int x, int y) {
    if (frame == nullptr || m_rawLineLength <= 0)
        return 0.0;
    const bool type3 = !m_type4Layout;
    const int rows = type3 ? m_height : m_darkLineRow;
    const int columns = type3 ? m_width : m_rawLineLength;
    if (x < 0)
        x = (m_left + columns - m_right) / 2;
    if (y < 0)
        y = (rows + m_top - m_bottom) / 2;
    const std::int64_t frameRows = m_frameSamples / m_rawLineLength;
    auto inside = [&](int row, int column) {
        return row >= 0 && row < frameRows && column >= 0 && column < m_rawLineLength;
    };
    auto defective = [&](int column) {
        return IsColumnDefective(type3 ? m_mapOffset + column : column - m_mapColumnOffset);
    };
    auto at = [&](int row, int column) { return std::int32_t(frame[std::size_t(row) * m_rawLineLength + column]); };
    auto usable = [&](int row, int column) {
        return row >= m_top + 2 && row < rows - m_bottom && column >= m_left + 2 && column < columns - m_right &&
               inside(row, column) && !defective(column);
    };
    std::int32_t lo = 65535, hi = 0;
    std::int64_t count = 0, sum = 0;
    for (int i = -30; i <= 30; i += 2)
        for (int j = -30; j <= 30; j += 2)
            if (i * i + j * j <= 900 && usable(y + i, x + j)) {
                const std::int32_t t = at(y + i, x + j);
                lo = std::min(lo, t);
                hi = std::max(hi, t);
                ++count;
                sum += t;
            }
    if (count <= 1 || sum == 0)
        return 0.0;
    const std::int32_t middle = (lo + hi) / 2;
    double squares = 0.0;
    int differences = 0;
    for (int i = -30; i <= 30; i += 2)
        for (int j = -30; j <= 30; j += 2) {
            const int row = y + i, column = x + j;
            if (i * i + j * j > 900 || !usable(row, column) || !inside(row, column - 2) || defective(column - 2))
                continue;
            const std::int32_t t = at(row, column);
            const std::int32_t left = at(row, column - 2);
            if ((t < middle) != (left < middle)) {
                squares += double(t - left) * (t - left);
                ++differences;
            }
            if (inside(row - 2, column)) {
                const std::int32_t up = at(row - 2, column);
                if ((t < middle) != (up < middle)) {
                    squares += double(t - up) * (t - up);
                    ++differences;
                }
            }
        }
    if (differences < 2 || hi == lo)
        return 0.0;
    return std::sqrt(squares / differences) / double(hi - lo);
}
