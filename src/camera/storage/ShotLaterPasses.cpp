// The passes of the streaming road that run behind the row correction: the order and lags
// of all passes, the special multi-shot filters, the colour crosstalk correction, the
// known-column repair, the debug marks and the binned preview with its channel statistics.
#include <algorithm>
#include <array>
#include <cmath>

#include "camera/storage/RawShotCorrection.h"
#include "camera/storage/ShotCorrectionHelpers.h"
#include "imagefiles/K40ImageCaptureData.h"
#include "kernels/Median4.h"
#include "raw/corrections/ColumnCorrection.h"
#include "settings/DebugManager.h"

namespace {


// The eight same-colour neighbours at distance 2 of a pixel: minimum and maximum.
template <typename Sample>
void NeighbourRange(const Sample* p, std::ptrdiff_t s, std::int32_t& lo, std::int32_t& hi) {
    const std::array<Sample, 8> n{p[-2 * s - 2], p[-2 * s], p[-2 * s + 2], p[-2], p[2],
                                  p[2 * s - 2],  p[2 * s],  p[2 * s + 2]};
    lo = *std::min_element(n.begin(), n.end());
    hi = *std::max_element(n.begin(), n.end());
}

// The 48 pixels of the 7 x 7 block around a pixel, without the pixel itself, as offsets for
// one row stride.
std::array<std::ptrdiff_t, 48> BlockOffsets(std::ptrdiff_t s) {
    std::array<std::ptrdiff_t, 48> offsets{};
    std::size_t k = 0;
    for (int dr = -3; dr <= 3; ++dr)
        for (int dc = -3; dc <= 3; ++dc)
            if (dr != 0 || dc != 0)
                offsets[k++] = dr * s + dc;
    return offsets;
}

// The row clamp of the special filters on samples of the range [low, high].
template <typename Sample>
void ClampRow(const Sample* row, std::ptrdiff_t s, Sample* out, int count, std::int64_t low, std::int64_t high) {
    for (int i = 0; i < count; ++i)
        out[i] = row[i];
    for (int i = 2; i < count - 2; ++i) {
        std::int32_t lo, hi;
        NeighbourRange(row + i, s, lo, hi);
        const std::int64_t half = (std::int64_t(hi) - lo) / 2;
        out[i] = static_cast<Sample>(std::clamp<std::int64_t>(row[i], std::max<std::int64_t>(lo - half, low),
                                                              std::min<std::int64_t>(hi + half, high)));
    }
}

// The noise filter of the special filters with noise level n on samples of the range
// [low, high].
template <typename Sample>
void FilterRow(const Sample* row, std::ptrdiff_t s, Sample* out, int count, std::int64_t n, std::int64_t low,
               std::int64_t high) {
    for (int i = 0; i < count; ++i)
        out[i] = row[i];
    if (n <= 0)
        return;
    const std::array<std::ptrdiff_t, 48> block = BlockOffsets(s);
    // G x E / 3 stays within 32 bits for every E below 32n: G is at most 2^32 / (32n / 3).
    const std::int64_t bound = std::int64_t(4294967295ull / std::uint64_t((((n * 87360) >> 12) + 21824 * n + 1364) >> 11));
    for (int i = 4; i < count - 4; ++i) {
        const Sample* p = row + i;
        std::int32_t lo, hi;
        NeighbourRange(p, s, lo, hi);
        const std::int64_t span = std::int64_t(hi) - lo;
        const std::int64_t lowBound = std::int64_t(lo) - span / 2, highBound = std::int64_t(hi) + span / 2;
        std::int64_t a = std::clamp<std::int64_t>(p[0], std::max(lowBound, low), std::min(highBound, high));
        const std::int64_t e = 4 * std::int64_t(p[0]) + 2 * (std::int64_t(p[-1]) + p[1] + p[-s] + p[s]) +
                               (std::int64_t(p[-s - 1]) + p[-s + 1] + p[s - 1] + p[s + 1]);
        std::int64_t g = 0;
        for (int dr = -2; dr <= 2; dr += 2)
            for (int dc = -2; dc <= 2; dc += 2)
                g += p[dr * s + dc];
        if (a < 8 * n && e < 32 * n && g <= bound) {
            std::int64_t m = 0;
            for (const std::ptrdiff_t offset : block)
                m += p[offset];
            const std::int64_t estimate =
                m <= 1000 ? (g * 2275 / 4096 + 227 * g + 1135) >> 11
                          : g * ((((e * 2730) >> 12) + 682 * e + 1364) >> 11) / m;
            if (estimate > lowBound && estimate < highBound) {
                if (e <= 16 * n)
                    a = estimate;
                else
                    a = (a * ((e - 16 * n) >> 4) + estimate * ((32 * n - e) >> 4)) / n;
            }
        }
        out[i] = static_cast<Sample>(std::clamp(a, low, high));
    }
}

} // namespace

void CRawShotCorrection::RunLaterPasses(const SShotCorrectionSwitches& on, bool special, bool allRows, int& finished) {
    CK40_ImageCaptureData& shot = *m_shot;
    const int corrected = m_rowsCorrected;
    int frontier = corrected;
    if (on.repair) {
        const int end = allRows ? corrected : corrected - 2;
        const int first = std::max(m_repairEnd - 2, 0);
        if (end > first) {
            RepairRows(first, end, m_settings.fixMethod);
            if (on.black && (m_multiShot || m_darkTime >= 500) && (on.specialMask & 0x20) == 0 && !special)
                HotPixelPass(first, end);
            if (m_settings.fixMethod >= 3 && m_settings.fixMethod <= 5 && !m_cropped) {
                const int from = m_repairEnd > 0 ? m_repairEnd : ((shot.m_cropTop + 1) + 1) & ~1;
                RepairColumnPixels(from, end, m_settings.fixMethod);
                m_postRepairDone = true;
            }
            m_repairEnd = end;
        }
        frontier = std::min(frontier, std::max(end, 0));
        if (m_settings.fixMethod >= 3 && !allRows)
            frontier -= 6;
    }
    if (on.specialMask != 0) {
        // The multi-shot filters run over the whole shot once it is complete.
        if (allRows)
            SpecialFilters(on.specialMask, allRows, frontier);
        else
            frontier = std::min<int>(frontier, shot.m_cropTop);
    }
    if (m_correctionsEnabled && m_settings.chargeTransfer && HasCrosstalk()) {
        CrosstalkPass(m_crosstalkEnd, allRows ? shot.m_height : frontier - 1);
        frontier = allRows ? frontier : std::min(frontier, m_crosstalkEnd - 1);
    }
    if (m_columnCorrection != nullptr && m_noiseLevel != 0) {
        if (debugValue[9].load() != 0 && !m_knownColumnsPainted)
            PaintKnownColumns();
        const int end = allRows ? shot.m_height - 2 : frontier - 4;
        KnownColumnPass(std::max(m_knownColumnEnd - 4, 3), end);
        m_knownColumnEnd = std::max(m_knownColumnEnd, end);
        if (!allRows)
            frontier = std::min(frontier, end - 2);
    }
    frontier = std::max(std::min(frontier, corrected), 0);
    if (m_previewTarget != nullptr)
        PreviewPass(m_previewRowsDone, allRows ? shot.m_height : frontier);
    finished = allRows ? corrected : frontier;
}

void CRawShotCorrection::ClampRowToNeighbours(const std::uint16_t* row, int stride, std::uint16_t* out, int count) {
    ClampRow(row, stride, out, count, 0, 0xFFFF);
}

void CRawShotCorrection::ClampRowToNeighboursSigned(const std::int16_t* row, int stride, std::int16_t* out,
                                                    int count) {
    ClampRow(row, stride, out, count, -32768, 32767);
}

void CRawShotCorrection::FilterRowNoise(const std::uint16_t* row, int stride, std::uint16_t* out, int count) const {
    FilterRow(row, stride, out, count, m_noiseLevel, 0, 0xFFFF);
}

void CRawShotCorrection::FilterRowNoiseSigned(const std::int16_t* row, int stride, std::int16_t* out,
                                              int count) const {
    FilterRow(row, stride, out, count, m_noiseLevel, -32768, 32767);
}

void CRawShotCorrection::SpecialFilters(int mask, bool, int&) {
    CK40_ImageCaptureData& shot = *m_shot;
    const int w = shot.m_width;
    const int left = shot.m_cropLeft, count = shot.m_cropRight - shot.m_cropLeft;
    const int top = shot.m_cropTop, bottom = shot.m_cropBottom;
    // Each filter reads its rows' neighbours before they are rewritten: a ring holds the
    // filtered rows until no later row reads the original.
    const auto run = [&](int reach, auto&& filter) {
        const int ringRows = reach + 1;
        m_filterRing.assign(std::size_t(ringRows) * count, 0);
        const int first = top + reach, end = bottom - reach;
        for (int r = first; r < end; ++r) {
            std::uint16_t* slot = m_filterRing.data() + std::size_t(r % ringRows) * count;
            filter(shot.m_imageBuffer + std::size_t(r) * w + left, slot);
            const int back = r - reach;
            if (back >= first)
                std::copy_n(m_filterRing.data() + std::size_t(back % ringRows) * count, count,
                            shot.m_imageBuffer + std::size_t(back) * w + left);
        }
        for (int back = std::max(end - reach, first); back < end; ++back)
            std::copy_n(m_filterRing.data() + std::size_t(back % ringRows) * count, count,
                        shot.m_imageBuffer + std::size_t(back) * w + left);
    };
    if (mask & 0x20) {
        run(2, [&](const std::uint16_t* row, std::uint16_t* out) { ClampRowToNeighbours(row, w, out, count); });
        run(4, [&](const std::uint16_t* row, std::uint16_t* out) { FilterRowNoise(row, w, out, count); });
        return;
    }
    if ((mask & 0x8) == 0)
        return;
    const std::int64_t smooth = m_settings.noiseFactor / 2;
    const std::int64_t margin = m_darkTime >= 500 ? 6000 / m_darkTime : 12;
    run(3, [&](const std::uint16_t* row, std::uint16_t* out) {
        const std::ptrdiff_t s = w;
        std::copy_n(row, count, out);
        for (int i = 3; i < count - 3; ++i) {
            const std::uint16_t* p = row + i;
            const std::array<std::ptrdiff_t, 4> steps{-s, s, -1, 1};
            std::array<std::int64_t, 4> near{}, estimates{};
            std::int64_t lo = 65535, hi = 0, sum = 2;
            for (int k = 0; k < 4; ++k) {
                const std::int64_t neighbour = p[2 * steps[k]];
                const std::int64_t one = p[steps[k]], far = p[3 * steps[k]];
                near[k] = neighbour;
                sum += neighbour;
                estimates[k] = far >= 101 && far > one ? one * neighbour / far : neighbour;
                lo = std::min({lo, neighbour, estimates[k]});
                hi = std::max({hi, neighbour, estimates[k]});
            }
            std::int64_t v = p[0];
            std::int64_t a = sum / 4;
            if (mask & 1)
                v = std::max(v, lo);
            if (mask & 2) {
                v = std::min(v, hi + hi * margin / 16);
                a = std::min<std::int64_t>((estimates[0] + estimates[1] + estimates[2] + estimates[3]) / 4, 65535);
            }
            if ((mask & 4) && smooth > 0) {
                if (a >= smooth)
                    ;
                else if (2 * a > smooth)
                    v = a * (smooth + v - a) / smooth;
                else
                    v = (a + v + 1) / 2;
            }
            out[i] = static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 0xFFFF));
        }
    });
}

bool CRawShotCorrection::HasCrosstalk() const {
    return std::any_of(m_crosstalk.begin(), m_crosstalk.end(), [](double d) { return d != 0.0; });
}

std::array<std::int16_t, 4> CRawShotCorrection::CrosstalkCoefficients(int type) const {
    const auto& d = m_crosstalk;
    const auto fixed = [](double v) { return static_cast<std::int16_t>(std::clamp(v * 16384.0, -32768.0, 32767.0)); };
    switch (type & 3) {
    case 0:
        return {fixed(-d[6]), fixed(-(d[1] - d[8])), fixed(2 * d[0] + 1 + 2 * d[4]), fixed(-d[1])};
    case 1:
        return {fixed(-d[7]), fixed(-(d[0] - d[8])), fixed(2 * d[1] + 1 + 2 * d[5]), fixed(-d[0])};
    case 2:
        return {fixed(-d[4]), fixed(-(d[3] - d[8])), fixed(2 * d[2] + 1 + 2 * d[6]), fixed(-d[3])};
    default:
        return {fixed(-d[5]), fixed(-(d[2] - d[8])), fixed(2 * d[3] + 1 + 2 * d[7]), fixed(-d[2])};
    }
}

void CRawShotCorrection::CrosstalkPass(int first, int end) {
    CK40_ImageCaptureData& shot = *m_shot;
    const int w = shot.m_width;
    const int left = shot.m_cropLeft, right = shot.m_cropRight;
    const int top = shot.m_cropTop, bottom = shot.m_cropBottom;
    first = std::max(first, top + 1);
    end = std::min(end, bottom - 1);
    if (m_crosstalkRows.size() != std::size_t(2) * w)
        m_crosstalkRows.assign(std::size_t(2) * w, 0);
    std::array<std::array<std::int32_t, 4>, 4> weights{};
    for (int t = 0; t < 4; ++t) {
        const auto c = CrosstalkCoefficients(t);
        weights[t] = {c[0], c[1], c[2], c[3]};
    }
    // The Bayer phase of the shot's first active pixel swaps the pairing within a row.
    const int phase = left & 1;
    const auto writeBack = [&](int r) {
        std::copy(m_crosstalkRows.begin() + std::ptrdiff_t(r & 1) * w + left,
                  m_crosstalkRows.begin() + std::ptrdiff_t(r & 1) * w + right,
                  shot.m_imageBuffer + std::size_t(r) * w + left);
    };
    for (int r = first; r < end; ++r) {
        const std::uint16_t* row = shot.m_imageBuffer + std::size_t(r) * w;
        std::uint16_t* out = m_crosstalkRows.data() + std::size_t(r & 1) * w;
        for (int c = left; c < right; ++c) {
            const std::uint16_t p = row[c];
            if (p == 0xFFFF || c == 0 || c + 1 >= w) {
                out[c] = p;
                continue;
            }
            const auto& k = weights[(r & 1) * 2 + ((c + phase) & 1)];
            const std::int64_t sum = (std::int64_t(row[c - w]) + row[c + w]) * k[0] + std::int64_t(row[c - 1]) * k[1] +
                                     std::int64_t(p) * k[2] + std::int64_t(row[c + 1]) * k[3];
            out[c] = sum < 0 ? 0 : sum >= (std::int64_t(1) << 30) ? 0xFFFF
                                                                    : static_cast<std::uint16_t>(std::min<std::int64_t>(sum >> 14, 0xFFFF));
        }
        if (r > first)
            writeBack(r - 1);
    }
    if (end > first)
        writeBack(end - 1);
    m_crosstalkEnd = std::max(m_crosstalkEnd, end);
}

void CRawShotCorrection::KnownColumnPass(int first, int end) {
    CK40_ImageCaptureData& shot = *m_shot;
    const int w = shot.m_width;
    const std::int64_t threshold = std::int64_t(2 * m_columnCorrection->m_level) << std::max<int>(m_gainShift, 0);
    end = std::min(end, shot.m_height - 2);
    first = std::max(first, 2);
    for (const CColumnInfo& entry : m_columnCorrection->GetColumns()) {
        const int c = entry.column;
        if (c < shot.m_cropLeft + 2 || c >= shot.m_cropRight - 2)
            continue;
        for (int r = first; r < end; ++r) {
            std::uint16_t* p = shot.m_imageBuffer + std::size_t(r) * w + c;
            const std::uint16_t m = Median4(p[2 * w + 2], p[2 * w - 2], p[-2 * w - 2], p[-2 * w + 2]);
            if (std::abs(std::int64_t(*p) - m) < threshold)
                *p = m;
        }
    }
}

void CRawShotCorrection::PaintKnownColumns() {
    m_knownColumnsPainted = true;
    CK40_ImageCaptureData& shot = *m_shot;
    const int w = shot.m_width;
    for (const CColumnInfo& entry : m_columnCorrection->GetColumns()) {
        const int c = entry.column;
        if (entry.pixel == 1) {
            for (int cc : {c - 1, c + 1})
                if (cc >= 0 && cc < w)
                    for (int r = 0; r < std::min(50, m_rowsReceived); ++r)
                        shot.m_imageBuffer[std::size_t(r) * w + cc] = shotcorrection::kKnownColumnMark;
        } else if (c >= 0 && c < w) {
            const bool upper = c < m_columnCorrection->m_lineLength && m_columnCorrection->m_rawOffsets[c] != 0;
            for (int r = 0; r < std::min(upper ? 100 : 150, m_rowsReceived); ++r)
                shot.m_imageBuffer[std::size_t(r) * w + c] = shotcorrection::kKnownColumnMark;
        }
    }
}

void CRawShotCorrection::PreviewPass(int first, int end) {
    CK40_ImageCaptureData& shot = *m_shot;
    const int w = shot.m_width;
    const int R = m_previewReduction;
    const int top = shot.m_cropTop, left = shot.m_cropLeft;
    const int binsX = (shot.m_cropRight - left) / R, binsY = (shot.m_cropBottom - top) / R;
    if (binsX <= 0 || binsY <= 0)
        return;
    if (m_previewBins.size() != std::size_t(3) * binsX)
        m_previewBins.assign(std::size_t(3) * binsX, 0);
    // Whole bands of R rows only.
    int band = std::max(first - top, 0) / R;
    for (; band < binsY && top + (band + 1) * R <= end; ++band) {
        std::fill(m_previewBins.begin(), m_previewBins.end(), 0u);
        for (int r = top + band * R; r < top + (band + 1) * R; ++r) {
            const std::uint16_t* row = shot.m_imageBuffer + std::size_t(r) * w + left;
            // The filter lies on the sensor's pixels: red at its even rows and columns,
            // whatever the parity of the active area's first row and column.
            const int rowSite = (r & 1) * 2;
            for (int c = 0; c < binsX * R; ++c) {
                const int position = rowSite + ((left + c) & 1);
                const int channel = position == 0 ? 0 : position == 3 ? 2 : 1;
                m_previewBins[std::size_t(c / R) * 3 + channel] += row[c];
            }
        }
        const double quarter = R * R / 4.0, half = R * R / 2.0;
        for (int bx = 0; bx < binsX; ++bx) {
            int tx = bx, ty = band, tw = binsX;
            switch (m_rotation) {
            case 90: tx = binsY - 1 - band; ty = bx; tw = binsY; break;
            case 180: tx = binsX - 1 - bx; ty = binsY - 1 - band; break;
            case 270: tx = band; ty = binsX - 1 - bx; tw = binsY; break;
            default: break;
            }
            std::uint16_t* target = m_previewTarget + (std::size_t(ty) * tw + tx) * 3;
            for (int ch = 0; ch < 3; ++ch) {
                const std::uint32_t sum = m_previewBins[std::size_t(bx) * 3 + ch];
                m_channelSums[ch] += sum;
                m_channelCounts[ch] += ch == 1 ? R * R / 2 : R * R / 4;
                const double v = sum * m_previewMultipliers[ch] / (ch == 1 ? half : quarter);
                target[ch] = v >= 65536 ? 65535 : static_cast<std::uint16_t>(std::max(v, 0.0));
            }
        }
        m_previewRowsDone = top + (band + 1) * R;
    }
}

std::uint16_t CRawShotCorrection::ChannelMean(int channel) const {
    if (channel < 0 || channel > 2 || m_channelCounts[channel] == 0)
        return 0;
    return static_cast<std::uint16_t>(std::min(m_channelSums[channel] / m_channelCounts[channel], 65535.0));
}
