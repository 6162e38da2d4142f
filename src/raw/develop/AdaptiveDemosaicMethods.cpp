#include "raw/develop/AdaptiveDemosaicMethods.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "pipeline/MosaicPixel.h"
#include "raw/corrections/RawDevelopRecord.h"
#include "raw/develop/AliasingWindow.h"
#include "raw/develop/BandDemosaic.h"
#include "raw/develop/DarkDetailSharpening.h"
#include "raw/develop/DemosaicJob.h"

namespace {

constexpr int kWindowRadius = 5;
constexpr int kWindowSide = 2 * kWindowRadius;
constexpr std::uint32_t kWindowCount = kWindowRadius * kWindowRadius; // samples per phase
constexpr int kWindowShift = 5;                                       // 2^5 >= 25
constexpr std::uint64_t kFlatThreshold = (kWindowCount * kWindowCount * 40) >> kWindowShift; // 781
constexpr int kDetailBorderNear = 10;
constexpr int kDetailBorderFar = 13;
constexpr int kMarginMakeUp = 4;
constexpr std::uint8_t kDetailedFlag = 0x80;
constexpr int kGreenRingRows = 16; // a power of two above the 11 rows one pixel reaches

std::int32_t GainQ12(double gain) {
    const double v = gain * 4096.0 + 0.5;
    return v <= 0.0 ? 0 : static_cast<std::int32_t>(v);
}

// Makes up the frame samples around the region so that the kernels may read beyond it.
void MakeUpFrameMargins(const DemosaicJob& job) {
    if (!job.frame || !GetDemosaicSourceRow(job, 0))
        return;
    const int width = job.sourceWidth;
    const int height = job.sourceHeight;
    for (int y = std::max(job.top, 0); y < std::min(job.bottom, height); ++y) {
        std::uint16_t* row = GetDemosaicSourceRow(job, y);
        for (int k = 1; k <= kMarginMakeUp && job.left - k >= 0; ++k)
            row[job.left - k] = row[job.left - k + 2];
        for (int k = 0; k < kMarginMakeUp && job.right + k < width; ++k)
            if (job.right + k - 2 >= 0)
                row[job.right + k] = row[job.right + k - 2];
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(std::uint16_t);
    for (int k = 1; k <= kMarginMakeUp; ++k)
        if (job.top - k >= 0 && job.top + k < height)
            std::memcpy(GetDemosaicSourceRow(job, job.top - k), GetDemosaicSourceRow(job, job.top + k), rowBytes);
    for (int k = 0; k < kMarginMakeUp; ++k)
        if (job.bottom + k < height && job.bottom + k - 2 >= 0)
            std::memcpy(GetDemosaicSourceRow(job, job.bottom + k), GetDemosaicSourceRow(job, job.bottom + k - 2), rowBytes);
}

struct Pixel3 {
    std::uint16_t* p;
    void Set(std::uint16_t r, std::uint16_t g, std::uint16_t b) const {
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
};

// The detailed path of the statistics kernel, over the record's even region.
class DetailedPath {
public:
    DetailedPath(const AdaptiveDemosaicRecord& r, const DemosaicJob& job) : m_r(r), m_job(job) {}

    // The ring of computed greens (rows by their low bits, each entry tagged with its row).
    bool Allocate() {
        const std::size_t n = static_cast<std::size_t>(kGreenRingRows) * std::max(m_r.columns, 1);
        m_greens.reset(new (std::nothrow) std::uint32_t[n]);
        m_tags.reset(new (std::nothrow) std::int32_t[n]);
        if (!m_greens || !m_tags)
            return false;
        std::fill(m_tags.get(), m_tags.get() + n, -1);
        return true;
    }

    const std::uint16_t* At(int y, int x) const { return m_r.source + static_cast<std::ptrdiff_t>(y) * m_r.sourceStride + x; }
    std::uint16_t* Out(int y, int x) const {
        return m_r.output + static_cast<std::ptrdiff_t>(y) * m_r.outputRowStep + static_cast<std::ptrdiff_t>(x) * m_r.outputPixelStep;
    }
    std::int32_t GainOf(int y, int x) const {
        const int phase = ((y & 1) << 1) | (x & 1);
        return phase == 0 ? m_r.redGainQ12 : phase == 3 ? m_r.blueGainQ12 : m_r.greenGainQ12;
    }

    // Whether the scan has passed a site: the output then holds the green the scan gave it
    // (the flat rule's, the aliasing correction's, the border rule's or this path's own).
    bool Passed(int y, int x) const { return y < m_y || (y == m_y && x < m_x); }
    std::uint32_t PassedGreen(int y, int x) const { return Out(y, x)[1]; }

    // The green of a green site: the output's once the scan has passed it, else
    // highlight-smoothed, clamped, times the green gain.
    std::uint32_t SiteGreen(int y, int x) const {
        if (Passed(y, x))
            return PassedGreen(y, x);
        std::uint32_t* cached = Cached(y, x);
        return cached ? *cached : Store(y, x, ComputeSiteGreen(y, x));
    }
    std::uint32_t ComputeSiteGreen(int y, int x) const {
        const std::uint16_t* p = At(y, x);
        const std::ptrdiff_t s = m_r.sourceStride;
        const std::uint32_t d = p[-s - 1] + p[-s + 1] + p[s - 1] + p[s + 1];
        const std::uint32_t g = std::min<std::uint32_t>(SmoothBrightGreen(m_job, *p, d), 65535);
        return ApplyGainQ12(g, m_r.greenGainQ12);
    }

    // The green at a red or blue site by the pattern rule.
    std::uint32_t PatternGreen(int y, int x) const {
        const std::int32_t n = SiteGreen(y - 1, x), s = SiteGreen(y + 1, x);
        const std::int32_t w = SiteGreen(y, x - 1), e = SiteGreen(y, x + 1);
        const std::int32_t m = (n + s + w + e + 2) >> 2;
        const int pattern = (n > m ? 8 : 0) | (w > m ? 4 : 0) | (e > m ? 2 : 0) | (s > m ? 1 : 0);
        const std::int32_t med = MedianOfFour(n, s, w, e);
        auto limited = [&](std::int32_t value) { return ClipToNeighbourRange(value, n, s, w, e); };
        auto mean2 = [&](int dy0, int dx0, int dy1, int dx1) {
            return static_cast<std::int32_t>((SiteGreen(y + dy0, x + dx0) + SiteGreen(y + dy1, x + dx1) + 1) >> 1);
        };
        std::int32_t v = med;
        switch (pattern) {
        case 3:
        case 12:
            v = limited(CubicTap((w + n + 1) >> 1, (e + s + 1) >> 1, mean2(-2, -1, -1, -2), mean2(1, 2, 2, 1)));
            break;
        case 5:
        case 10:
            v = limited(CubicTap((e + n + 1) >> 1, (w + s + 1) >> 1, mean2(-2, 1, -1, 2), mean2(1, -2, 2, -1)));
            break;
        case 6:
        case 9: {
            const std::int32_t ring = SiteGreen(y - 1, x - 2) + SiteGreen(y - 1, x + 2) + SiteGreen(y + 1, x - 2) +
                                      SiteGreen(y + 1, x + 2) + SiteGreen(y - 2, x - 1) + SiteGreen(y - 2, x + 1) +
                                      SiteGreen(y + 2, x - 1) + SiteGreen(y + 2, x + 1);
            v = limited(2 * med - ((ring + 4) >> 3));
            break;
        }
        default:
            break;
        }
        return static_cast<std::uint32_t>(v);
    }

    // The green the output holds at a red or blue site: the green the scan gave it once it has
    // passed it (its limited green on this path), else the pattern green it is brought in with
    // ahead of the scan.
    std::uint32_t OutputGreenOfSite(int y, int x) const {
        if (Passed(y, x))
            return PassedGreen(y, x);
        const std::uint32_t* cached = Cached(y, x);
        return cached ? *cached : Store(y, x, PatternGreen(y, x));
    }

    // At a red or blue site, when the scan reaches it: its pattern green passed through the
    // ratio-spike limit along the columns and then along the rows, with the neighbours two
    // sites away and the greens the output holds for them at that moment (limited above and
    // left, where the scan has passed, still the pattern green below and right).
    std::uint32_t LimitSiteGreen(int y, int x) const {
        const std::int32_t gain = GainOf(y, x);
        const std::uint32_t c = ApplyGainQ12(*At(y, x), gain);
        const std::int32_t oppositeGain = GainOf(y + 1, x + 1);
        const std::uint32_t d = (ApplyGainQ12(*At(y - 1, x - 1), oppositeGain) + ApplyGainQ12(*At(y - 1, x + 1), oppositeGain) +
                                 ApplyGainQ12(*At(y + 1, x - 1), oppositeGain) + ApplyGainQ12(*At(y + 1, x + 1), oppositeGain) + 2) >> 2;
        std::uint32_t g = OutputGreenOfSite(y, x);
        g = LimitRatioSpike(c, g, ApplyGainQ12(*At(y - 2, x), gain), OutputGreenOfSite(y - 2, x),
                            ApplyGainQ12(*At(y + 2, x), gain), OutputGreenOfSite(y + 2, x), d);
        g = LimitRatioSpike(c, g, ApplyGainQ12(*At(y, x - 2), gain), OutputGreenOfSite(y, x - 2),
                            ApplyGainQ12(*At(y, x + 2), gain), OutputGreenOfSite(y, x + 2), d);
        return Store(y, x, std::min<std::uint32_t>(g, 65535));
    }

    std::uint32_t GreenAt(int y, int x) const { return ((x ^ y) & 1) ? SiteGreen(y, x) : OutputGreenOfSite(y, x); }

    std::uint32_t* Cached(int y, int x) const {
        const std::size_t i = static_cast<std::size_t>(y & (kGreenRingRows - 1)) * m_r.columns + x;
        return m_tags[i] == y ? &m_greens[i] : nullptr;
    }
    std::uint32_t Store(int y, int x, std::uint32_t v) const {
        const std::size_t i = static_cast<std::size_t>(y & (kGreenRingRows - 1)) * m_r.columns + x;
        m_tags[i] = y;
        m_greens[i] = v;
        return v;
    }

    // A neighbour's colour carried to this site's green.
    std::uint32_t Term(int y, int x, std::uint32_t green) const {
        const std::uint32_t colour = ApplyGainQ12(*At(y, x), GainOf(y, x));
        return ScaleByRatio(static_cast<std::uint16_t>(colour), static_cast<std::uint16_t>(GreenAt(y, x)),
                            static_cast<std::uint16_t>(green));
    }

    // With bit 4 of the method byte: where the greens around the pixel vary, red and blue
    // follow the window's colour ratios scaled to the pixel's green. True when it wrote them.
    bool WindowRatioPixel(int y, int x, const std::uint32_t* s, const Pixel3& out) const {
        std::uint64_t u = 0, sq = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const std::uint64_t v = GreenAt(y + dy, x + dx) >> 4;
                u += v;
                sq += v * v;
            }
        const std::uint64_t uu9 = u * u / 9;
        if (!(uu9 < sq && (u * u / 2304) * 12 < sq - uu9))
            return false;
        const std::uint64_t green = GreenAt(y, x);
        const std::uint64_t g0 = (s[1] + s[2]) / (2 * kWindowCount);
        const std::uint64_t w = m_r.greenGainQ12 ? green * 4096 / static_cast<std::uint32_t>(m_r.greenGainQ12) : 0;
        if (g0 == 0 || g0 >= w)
            return false;
        const auto channel = [&](std::uint32_t sum, std::int32_t gain) {
            return ApplyGainQ12(static_cast<std::int64_t>(std::min<std::uint64_t>(w * (sum / kWindowCount) / g0, 0x7FFFFFFF)), gain);
        };
        out.Set(channel(s[0], m_r.redGainQ12), static_cast<std::uint16_t>(green), channel(s[3], m_r.blueGainQ12));
        return true;
    }

    void Pixel(int y, int x, const std::uint32_t* windowSums) const {
        if (x < kDetailBorderNear || y < kDetailBorderNear || x >= m_r.columns - kDetailBorderFar ||
            y >= m_r.rows - kDetailBorderFar) {
            BorderPixel(y, x);
            return;
        }
        m_y = y;
        m_x = x;
        const int phase = ((y & 1) << 1) | (x & 1);
        const bool colourSite = phase == 0 || phase == 3;
        // A red or blue site takes its limited green now, before anything reads the pixel's green.
        const std::uint32_t g = colourSite ? LimitSiteGreen(y, x) : SiteGreen(y, x);
        const Pixel3 out{Out(y, x)};
        if (windowSums && (m_r.methodByte & 0x10) && WindowRatioPixel(y, x, windowSums, out))
            return;
        const std::uint16_t own = ApplyGainQ12(*At(y, x), GainOf(y, x));
        if (colourSite) {
            const std::uint32_t other =
                (Term(y - 1, x - 1, g) + Term(y - 1, x + 1, g) + Term(y + 1, x - 1, g) + Term(y + 1, x + 1, g) + 2) >> 2;
            if (phase == 0)
                out.Set(own, static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(other));
            else
                out.Set(static_cast<std::uint16_t>(other), static_cast<std::uint16_t>(g), own);
            return;
        }
        const std::uint32_t along = (Term(y, x - 1, g) + Term(y, x + 1, g) + 1) >> 1;
        const std::uint32_t across = (Term(y - 1, x, g) + Term(y + 1, x, g) + 1) >> 1;
        if (phase == 1) // red row
            out.Set(static_cast<std::uint16_t>(along), static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(across));
        else
            out.Set(static_cast<std::uint16_t>(across), static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(along));
    }

private:
    // Near the border: plain averages of the neighbours inside the even region (the strips
    // around it are not read), each channel times its gain by the Q12 rule.
    void BorderPixel(int y, int x) const {
        std::uint32_t sums[3] = {}, counts[3] = {};
        for (int dy = -1; dy <= 1; ++dy) {
            if (y + dy < 0 || y + dy >= m_r.rows)
                continue;
            for (int dx = -1; dx <= 1; ++dx) {
                if (x + dx < 0 || x + dx >= m_r.columns || (dy != 0 && dx != 0 && ((x ^ y) & 1)))
                    continue; // a green site takes nothing from its diagonals
                const int phase = (((y + dy) & 1) << 1) | ((x + dx) & 1);
                const int channel = phase == 0 ? 0 : phase == 3 ? 2 : 1;
                sums[channel] += *At(y + dy, x + dx);
                ++counts[channel];
            }
        }
        // The own sample stands for its own colour; a green site's greens are only itself.
        const int own = (((y & 1) << 1) | (x & 1));
        const int ownChannel = own == 0 ? 0 : own == 3 ? 2 : 1;
        sums[ownChannel] = *At(y, x);
        counts[ownChannel] = 1;
        const Pixel3 out{Out(y, x)};
        out.Set(ApplyGainQ12(static_cast<std::int32_t>(counts[0] ? sums[0] / counts[0] : 0), m_r.redGainQ12),
                ApplyGainQ12(static_cast<std::int32_t>(counts[1] ? sums[1] / counts[1] : 0), m_r.greenGainQ12),
                ApplyGainQ12(static_cast<std::int32_t>(counts[2] ? sums[2] / counts[2] : 0), m_r.blueGainQ12));
    }

    const AdaptiveDemosaicRecord& m_r;
    const DemosaicJob& m_job;
    mutable int m_y = 0, m_x = 0; // the pixel being worked
    std::unique_ptr<std::uint32_t[]> m_greens;
    std::unique_ptr<std::int32_t[]> m_tags;
};

bool IsPhaseUneven(std::uint32_t sum, std::uint64_t squares) {
    const std::uint64_t m = sum >> kWindowShift;
    if (m <= 255)
        return false;
    const std::uint64_t f = kWindowCount * (squares >> kWindowShift);
    const std::uint64_t mm = m * m;
    return mm < f && ((m >> 8) * (m >> 8) * kFlatThreshold < f - mm);
}

// The flat-area estimate of one pixel from the window's phase sums.
void FlatPixel(const AdaptiveDemosaicRecord& r, std::uint16_t* out, int phase, std::uint64_t sample,
               const std::uint32_t* s, std::uint64_t a) {
    const std::uint64_t q = kWindowCount;
    const std::uint64_t greenMean = (((s[1] + s[2]) / q) + 1) >> 1;
    std::uint64_t red = 0, green = 0, blue = 0;
    switch (phase) {
    case 0:
        red = sample;
        green = sample * greenMean / a;
        blue = sample * (s[3] / q) / a;
        break;
    case 3:
        red = sample * (s[0] / q) / a;
        green = sample * greenMean / a;
        blue = sample;
        break;
    default:
        red = sample * (s[0] / q) / a;
        green = (sample * (s[phase == 1 ? 2 : 1] / q) / a + sample + 1) >> 1;
        blue = sample * (s[3] / q) / a;
        break;
    }
    out[0] = ApplyGainQ12(static_cast<std::int64_t>(std::min<std::uint64_t>(red, 0x7FFFFFFF)), r.redGainQ12);
    out[1] = ApplyGainQ12(static_cast<std::int64_t>(std::min<std::uint64_t>(green, 0x7FFFFFFF)), r.greenGainQ12);
    out[2] = ApplyGainQ12(static_cast<std::int64_t>(std::min<std::uint64_t>(blue, 0x7FFFFFFF)), r.blueGainQ12);
}

// Column statistics of the window rows, one set per row parity.
struct WindowColumns {
    std::unique_ptr<std::uint32_t[]> sums[2], squares[2], clips;
    int columns = 0;

    bool Allocate(int n) {
        columns = n;
        for (int p = 0; p < 2; ++p) {
            sums[p].reset(new (std::nothrow) std::uint32_t[n]());
            squares[p].reset(new (std::nothrow) std::uint32_t[n]());
            if (!sums[p] || !squares[p])
                return false;
        }
        clips.reset(new (std::nothrow) std::uint32_t[n]());
        return clips != nullptr;
    }
    void AddRow(const std::uint16_t* row, int parity, int sign) {
        std::uint32_t* s = sums[parity].get();
        std::uint32_t* q = squares[parity].get();
        std::uint32_t* c = clips.get();
        for (int x = 0; x < columns; ++x) {
            const std::uint32_t v = row[x];
            const std::uint32_t sq = (v * v) >> kWindowShift;
            const std::uint32_t clipped = v == 65535 ? 1u : 0u;
            if (sign > 0) {
                s[x] += v;
                q[x] += sq;
                c[x] += clipped;
            } else {
                s[x] -= v;
                q[x] -= sq;
                c[x] -= clipped;
            }
        }
    }
};

// The aliasing window over the cubic kernel's result: suspect pixels rebuilt from their green.
void RebuildAliasedPixels(const AdaptiveDemosaicRecord& r) {
    if (r.rows <= kWindowSide || r.columns <= kWindowSide)
        return;
    WindowColumns window;
    if (!window.Allocate(r.columns))
        return;
    CAliasingWindow aliasing;
    InitAliasingWindow(aliasing, r, nullptr);
    for (int y = 0; y < kWindowSide; ++y)
        window.AddRow(r.source + static_cast<std::ptrdiff_t>(y) * r.sourceStride, y & 1, 1);
    for (int y = kWindowRadius; y < r.rows - kWindowRadius; ++y) {
        StartAliasingRow(y, aliasing);
        std::uint32_t s[4] = {};
        for (int x = 0; x < kWindowSide; ++x)
            for (int p = 0; p < 2; ++p)
                s[p * 2 + (x & 1)] += window.sums[p][x];
        std::uint16_t* outRow = r.output + static_cast<std::ptrdiff_t>(y) * r.outputRowStep;
        for (int x = kWindowRadius; x < r.columns - kWindowRadius; ++x) {
            if (x > kWindowRadius) {
                const int leave = x - kWindowRadius - 1, enter = x + kWindowRadius - 1;
                for (int p = 0; p < 2; ++p)
                    s[p * 2 + (leave & 1)] += window.sums[p][enter] - window.sums[p][leave];
            }
            AdvanceAliasingWindow(aliasing, x);
            if (IsAliasingSuspect(aliasing, s))
                RebuildAliasedPixel(x, aliasing, outRow + static_cast<std::ptrdiff_t>(x) * r.outputPixelStep, s);
        }
        if (y + 1 < r.rows - kWindowRadius) {
            window.AddRow(r.source + static_cast<std::ptrdiff_t>(y - kWindowRadius) * r.sourceStride, (y - kWindowRadius) & 1, -1);
            window.AddRow(r.source + static_cast<std::ptrdiff_t>(y + kWindowRadius) * r.sourceStride, (y + kWindowRadius) & 1, 1);
        }
    }
}

} // namespace

std::int32_t CubicTap(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    return std::clamp((9 * a + 9 * b - c - d) / 16, 0, 65535);
}

std::int32_t CubicHalfSample(const std::uint16_t* p, std::ptrdiff_t s, std::ptrdiff_t t) {
    std::int32_t v[4];
    for (int k = -1; k <= 2; ++k) {
        const std::uint16_t* q = p + k * s;
        v[k + 1] = CubicTap(q[0], q[t], q[-t], q[2 * t]);
    }
    return CubicTap(v[2], v[1], v[0], v[3]);
}

void PrepareAdaptiveDemosaic(const DemosaicJob& job, std::uint8_t methodByte, AdaptiveDemosaicRecord& r) {
    r = AdaptiveDemosaicRecord{};
    const int innerTop = job.top + (job.top & 1);
    const int innerLeft = job.left + (job.left & 1);
    const int innerBottom = job.bottom - (job.bottom & 1);
    const int innerRight = job.right - (job.right & 1);
    r.columns = std::max(0, innerRight - innerLeft);
    r.rows = std::max(0, innerBottom - innerTop);
    r.sourceStride = DemosaicSourceStride(job);
    const std::uint16_t* row = r.rows > 0 ? GetDemosaicSourceRow(job, innerTop) : nullptr;
    r.source = row ? row + innerLeft : nullptr;
    r.output = job.output && r.columns > 0 && r.rows > 0 ? job.OutputPixel(innerTop, innerLeft) : nullptr;
    // The border limits of the region itself: a job over a shot image has no image rectangle.
    r.borderLeft = 5;
    r.borderRight = r.columns - 5;
    r.borderTop = 5;
    r.borderBottom = r.rows - 5;
    r.redGainQ12 = GainQ12(job.redGain);
    r.greenGainQ12 = GainQ12(job.greenGain);
    r.blueGainQ12 = GainQ12(job.blueGain);
    r.outputPixelStep = job.pixelStep;
    r.outputRowStep = job.rowStep;
    r.workColumns = r.columns + 8;
    BandDemosaicMatrices(r.forward, r.inverse);
    for (int i = 0; i < 9; ++i) {
        r.forwardQ12[i] = static_cast<std::int32_t>(r.forward[i] * 4096.0);
        r.inverseQ12[i] = static_cast<std::int32_t>(r.inverse[i] * 4096.0);
    }
    r.aliasingCheck = methodByte & 1;
    r.methodByte = methodByte;
    // What the source holds around the even region.
    int dataTop = 0, dataLeft = 0, dataBottom = job.sourceHeight, dataRight = job.sourceWidth;
    if (job.image) {
        dataTop = job.image->m_dataRect.m_top;
        dataLeft = job.image->m_dataRect.m_left;
        dataBottom = job.image->m_dataRect.m_bottom;
        dataRight = job.image->m_dataRect.m_right;
    }
    r.readTop = dataTop - innerTop;
    r.readLeft = dataLeft - innerLeft;
    r.readBottom = dataBottom - innerTop;
    r.readRight = dataRight - innerLeft;
}

void AdaptiveKernelCubic(const AdaptiveDemosaicRecord& r) {
    if (!r.source || !r.output)
        return;
    const std::ptrdiff_t w = r.sourceStride;
    const int y0 = std::max(2, r.readTop + 3), y1 = std::min(r.rows - 2, r.readBottom - 3);
    const int x0 = std::max(2, r.readLeft + 3), x1 = std::min(r.columns - 2, r.readRight - 3);
    const int view = r.methodByte & 3;
    for (int y = y0; y < y1; ++y) {
        const std::uint16_t* row = r.source + y * w;
        std::uint16_t* out = r.output + static_cast<std::ptrdiff_t>(y) * r.outputRowStep;
        for (int x = x0; x < x1; ++x) {
            const std::uint16_t* p = row + x;
            std::int32_t c[3];
            const int phase = ((y & 1) << 1) | (x & 1);
            if (phase == 0 || phase == 3) {
                const int own = phase == 0 ? 0 : 2;
                c[own] = *p;
                c[1] = CubicHalfSample(p - 1, w + 1, -w + 1);
                c[2 - own] = CubicHalfSample(p - w - 1, 2 * w, 2);
            } else {
                const std::int32_t along = CubicTap(p[-1], p[1], p[-3], p[3]);
                const std::int32_t across = CubicTap(p[-w], p[w], p[-3 * w], p[3 * w]);
                c[1] = *p;
                c[phase == 1 ? 0 : 2] = along;
                c[phase == 1 ? 2 : 0] = across;
            }
            std::uint16_t* o = out + static_cast<std::ptrdiff_t>(x) * r.outputPixelStep;
            o[0] = ApplyGainQ12(c[0], r.redGainQ12);
            o[1] = ApplyGainQ12(c[1], r.greenGainQ12);
            o[2] = ApplyGainQ12(c[2], r.blueGainQ12);
            if (view != 0) {
                const std::uint16_t v = o[view - 1];
                o[0] = o[1] = o[2] = v;
            }
        }
    }
    if (r.methodByte & 4)
        RebuildAliasedPixels(r);
}

// The post stage of the statistics kernel: once row r is scanned, row r - 1 has its zipper
// luminance smoothed and its colour differences chosen from its neighbours. Results wait in
// a ring of two rows and go back to the output two rows later, so the stage only ever reads
// values it has not changed. Rows rows - 3 and rows - 2 keep the values of the scan.
class PostStage {
public:
    explicit PostStage(const AdaptiveDemosaicRecord& r) : m_r(r) {}

    bool Allocate() {
        const std::size_t n = static_cast<std::size_t>(std::max(m_r.columns, 1));
        m_converted.reset(new (std::nothrow) std::int32_t[3 * 3 * n]);
        m_results.reset(new (std::nothrow) std::uint16_t[2 * 3 * n]);
        m_pending.reset(new (std::nothrow) std::uint8_t[2 * n]());
        m_flags.reset(new (std::nothrow) std::uint8_t[2 * n]());
        return m_converted && m_results && m_pending && m_flags;
    }

    // The statistics kernel's per-column flags, one row per row parity.
    std::uint8_t* Flags(int y) const { return m_flags.get() + static_cast<std::ptrdiff_t>(y & 1) * m_r.columns; }

    // After the scan of row r: converts it, then treats row r - 1.
    void AfterRow(int r) {
        Convert(r);
        if (r >= 2 && r - 1 <= m_r.rows - 2 && m_r.columns >= 3)
            TreatRow(r - 1);
    }

private:
    std::uint16_t* Out(int y, int x) const {
        return m_r.output + static_cast<std::ptrdiff_t>(y) * m_r.outputRowStep + static_cast<std::ptrdiff_t>(x) * m_r.outputPixelStep;
    }
    std::int32_t Green(int y, int x) const { return Out(y, x)[1]; }
    // Luminance and the two colour differences (two extra bits of precision) of a scanned pixel.
    const std::int32_t* Yc(int y, int x) const {
        return m_converted.get() + (static_cast<std::ptrdiff_t>(y % 3) * m_r.columns + x) * 3;
    }

    void Convert(int y) {
        std::int32_t* c = m_converted.get() + static_cast<std::ptrdiff_t>(y % 3) * m_r.columns * 3;
        const std::int32_t* f = m_r.forwardQ12;
        for (int x = 0; x < m_r.columns; ++x, c += 3) {
            const std::uint16_t* p = Out(y, x);
            const std::int64_t red = p[0], green = p[1], blue = p[2];
            for (int k = 0; k < 3; ++k)
                c[k] = static_cast<std::int32_t>((f[3 * k] * red + f[3 * k + 1] * green + f[3 * k + 2] * blue) >> 10);
        }
    }

    bool MarkedVertical(int y, int x) const {
        if (y < 2)
            return false;
        const std::int32_t g = Green(y, x), above = Green(y - 1, x), below = Green(y + 1, x), up2 = Green(y - 2, x);
        return (g > above && g > below && above < up2) || (g < above && g < below && above > up2);
    }
    bool MarkedHorizontal(int y, int x) const {
        if (x < 2 || x > m_r.columns - 3)
            return false;
        const std::int32_t g = Green(y, x), left = Green(y, x - 1), right = Green(y, x + 1);
        const std::int32_t left2 = Green(y, x - 2), right2 = Green(y, x + 2);
        return (g > left && g > right && left < left2 && right < right2) ||
               (g < left && g < right && left > left2 && right > right2);
    }

    // The converted 3 x 3 neighbourhood of a pixel: n[1 + i][1 + j][k] for row offset i, column
    // offset j and component k (0 luminance, 1 and 2 the colour differences).
    using Neighbourhood = std::int32_t[3][3][3];

    // A ridge of difference k across the columns (the pixel's column against its sides) or
    // along the rows: the own line's two comparisons hold and at most one of the four outer
    // ones fails.
    static bool Ridge(const Neighbourhood& n, int k, bool across) {
        const auto greater = [&](int line, int side) {
            return across ? n[1 + line][1][k] > n[1 + line][1 + side][k] : n[1][1 + line][k] > n[1 + side][1 + line][k];
        };
        if (!greater(0, -1) || !greater(0, 1))
            return false;
        const int failed = !greater(-1, -1) + !greater(-1, 1) + !greater(1, -1) + !greater(1, 1);
        return failed <= 1;
    }
    // Whether one side (column across, row along) has more than twice the luminance of the other.
    static bool OneSideDominates(const Neighbourhood& n, bool across) {
        std::int64_t a = 0, b = 0;
        for (int t = 0; t < 3; ++t) {
            a += across ? n[t][0][0] : n[0][t][0];
            b += across ? n[t][2][0] : n[2][t][0];
        }
        return a > 2 * b || b > 2 * a;
    }

    void ChooseDifferences(const Neighbourhood& n, int y, int x, std::int32_t& d1, std::int32_t& d2) const {
        d1 = n[1][1][1];
        d2 = n[1][1][2];
        if (m_r.aliasingCheck) {
            for (const int k : {1, 2}) {
                std::int32_t& d = k == 1 ? d1 : d2;
                d = ClipToNeighbourRange(d, n[0][1][k], n[2][1][k], n[1][0][k], n[1][2][k]);
            }
            return;
        }
        for (const bool across : {true, false}) {
            // The two sides: left and right across, above and below along.
            const std::int32_t* a = across ? n[1][0] : n[0][1];
            const std::int32_t* b = across ? n[1][2] : n[2][1];
            const bool both = OneSideDominates(n, across);
            const bool odd = ((across ? x : y) & 1) != 0;
            if ((both || odd) && Ridge(n, 1, across)) {
                d1 = std::max(a[1], b[1]);
                d2 = std::min(a[2], b[2]);
                return;
            }
            if ((both || !odd) && Ridge(n, 2, across)) {
                d1 = std::min(a[1], b[1]);
                d2 = std::max(a[2], b[2]);
                return;
            }
        }
    }

    void TreatRow(int y) {
        const int slot = y & 1;
        std::uint16_t* results = m_results.get() + static_cast<std::ptrdiff_t>(slot) * m_r.columns * 3;
        std::uint8_t* pending = m_pending.get() + static_cast<std::ptrdiff_t>(slot) * m_r.columns;
        const std::uint8_t* flags = Flags(y);
        const std::int32_t* v = m_r.inverseQ12;
        const std::int32_t* rows[3] = {Yc(y - 1, 0), Yc(y, 0), Yc(y + 1, 0)};
        for (int x = 1; x <= m_r.columns - 2; ++x) {
            const bool vertical = MarkedVertical(y, x), horizontal = MarkedHorizontal(y, x);
            // Row y - 2 goes back to the output once its pixel has been read.
            if (pending[x]) {
                std::copy(results + 3 * x, results + 3 * x + 3, Out(y - 2, x));
                pending[x] = 0;
            }
            if (!vertical && !horizontal && !(flags[x] & kDetailedFlag))
                continue;
            Neighbourhood n;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    for (int k = 0; k < 3; ++k)
                        n[i][j][k] = rows[i][3 * (x - 1 + j) + k];
            std::int32_t c = n[1][1][0];
            const std::int32_t above = n[0][1][0], below = n[2][1][0], left = n[1][0][0], right = n[1][2][0];
            if (vertical && horizontal)
                c = (above + left + 4 * c + right + below) >> 3;
            else if (vertical)
                c = (above + 2 * c + below) >> 2;
            else if (horizontal)
                c = (left + 2 * c + right) >> 2;
            std::int32_t d1, d2;
            ChooseDifferences(n, y, x, d1, d2);
            for (int k = 0; k < 3; ++k) {
                const std::int64_t value = static_cast<std::int64_t>(v[3 * k]) * c + static_cast<std::int64_t>(v[3 * k + 1]) * d1 +
                                           static_cast<std::int64_t>(v[3 * k + 2]) * d2;
                results[3 * x + k] = value < 0x4000 ? 0 : static_cast<std::uint16_t>(std::min<std::int64_t>(value >> 14, 65535));
            }
            pending[x] = 1;
        }
    }

    const AdaptiveDemosaicRecord& m_r;
    std::unique_ptr<std::int32_t[]> m_converted; // three most recent rows, Y, d1, d2 per pixel
    std::unique_ptr<std::uint16_t[]> m_results;  // two rows waiting to go back
    std::unique_ptr<std::uint8_t[]> m_pending;
    std::unique_ptr<std::uint8_t[]> m_flags;
};

bool AdaptiveKernelStatistics(const AdaptiveDemosaicRecord& r, const DemosaicJob& job, CTaskQueues* sink) {
    if (!r.source || !r.output)
        return true;
    DetailedPath detail(r, job);
    WindowColumns window;
    PostStage post(r);
    if (!window.Allocate(std::max(r.columns, 1)) || !post.Allocate() || !detail.Allocate())
        return false;
    CAliasingWindow aliasing;
    InitAliasingWindow(aliasing, r, nullptr);
    const bool hasWindow = r.rows >= kWindowSide + 1 && r.columns >= kWindowSide + 1;
    if (hasWindow)
        for (int y = 0; y < kWindowSide; ++y)
            window.AddRow(r.source + static_cast<std::ptrdiff_t>(y) * r.sourceStride, y & 1, 1);
    const int span = DemosaicProgressSpan(sink);
    for (int y = 0; y < r.rows; ++y) {
        if (sink && y % 100 == 0) {
            ReportDemosaicPosition(sink, static_cast<int>(static_cast<std::int64_t>(y) * span * 4 / (static_cast<std::int64_t>(r.rows) * 5)));
            if (IsDemosaicCancelled(sink))
                return false;
        }
        const bool windowRow = hasWindow && y >= kWindowRadius && y < r.rows - kWindowRadius;
        std::uint32_t s[4] = {};
        std::uint64_t q[4] = {};
        int clipFreeFrom = 0;
        if (windowRow) {
            for (int x = 0; x < kWindowSide; ++x) {
                for (int p = 0; p < 2; ++p) {
                    s[p * 2 + (x & 1)] += window.sums[p][x];
                    q[p * 2 + (x & 1)] += window.squares[p][x];
                }
                if (window.clips[x] != 0)
                    clipFreeFrom = std::max(clipFreeFrom, x + kWindowSide);
            }
        }
        if (r.aliasingCheck)
            StartAliasingRow(y, aliasing);
        const std::uint16_t* row = r.source + static_cast<std::ptrdiff_t>(y) * r.sourceStride;
        std::uint16_t* outRow = r.output + static_cast<std::ptrdiff_t>(y) * r.outputRowStep;
        std::uint8_t* flags = post.Flags(y);
        for (int x = 0; x < r.columns; ++x) {
            bool flat = false;
            if (windowRow && x >= kWindowRadius && x < r.columns - kWindowRadius) {
                if (x > kWindowRadius) { // slide one column: x - 6 leaves, x + 4 enters
                    const int leave = x - kWindowRadius - 1, enter = x + kWindowRadius - 1;
                    for (int p = 0; p < 2; ++p) {
                        const int j = p * 2 + (leave & 1);
                        s[j] += window.sums[p][enter] - window.sums[p][leave];
                        q[j] += window.squares[p][enter];
                        q[j] -= window.squares[p][leave];
                    }
                    if (window.clips[enter] != 0)
                        clipFreeFrom = enter + kWindowSide;
                }
                std::uint16_t* out = outRow + static_cast<std::ptrdiff_t>(x) * r.outputPixelStep;
                if (r.aliasingCheck && CorrectAliasedPixel(x, aliasing, out, s, q, kWindowShift)) {
                    flags[x] = 0;
                    continue;
                }
                const int phase = ((y & 1) << 1) | (x & 1);
                const std::uint64_t a = s[phase] / kWindowCount;
                flat = a > 255 && x >= clipFreeFrom && !IsPhaseUneven(s[0], q[0]) && !IsPhaseUneven(s[1], q[1]) &&
                       !IsPhaseUneven(s[2], q[2]) && !IsPhaseUneven(s[3], q[3]);
                if (flat)
                    FlatPixel(r, out, phase, row[x], s, a);
            }
            flags[x] = flat ? 0 : kDetailedFlag;
            if (!flat)
                detail.Pixel(y, x, windowRow && x >= kWindowRadius && x < r.columns - kWindowRadius ? s : nullptr);
        }
        if (windowRow && y + 1 < r.rows - kWindowRadius) {
            window.AddRow(r.source + static_cast<std::ptrdiff_t>(y - kWindowRadius) * r.sourceStride, (y - kWindowRadius) & 1, -1);
            window.AddRow(r.source + static_cast<std::ptrdiff_t>(y + kWindowRadius) * r.sourceStride, (y + kWindowRadius) & 1, 1);
        }
        post.AfterRow(y);
    }
    return true;
}

bool RunAdaptiveDemosaic(DemosaicJob& job, CTaskQueues* sink, std::uint8_t methodByte) {
    MakeUpFrameMargins(job);
    const int innerTop = job.top + (job.top & 1);
    const int innerLeft = job.left + (job.left & 1);
    const int innerBottom = job.bottom - (job.bottom & 1);
    const int innerRight = job.right - (job.right & 1);
    DemosaicBorderStrips(job, innerTop, innerLeft, innerBottom, innerRight);
    AdaptiveDemosaicRecord record;
    PrepareAdaptiveDemosaic(job, methodByte, record);
    ApplySaturationMask(job);
    if (IsDemosaicCancelled(sink))
        return false;
    if ((methodByte & 0x60) == 0x40)
        AdaptiveKernelCubic(record);
    else if (!AdaptiveKernelStatistics(record, job, sink))
        return false;
    const int level = (methodByte >> 1) & 3;
    if (level == 0 || !job.output || job.bottom <= job.top || job.right <= job.left)
        return true;
    // The region as laid out in memory: its lowest corner, the row stride and the row count.
    std::uint16_t* corner = job.OutputPixel(job.top, job.left);
    for (std::uint16_t* p : {job.OutputPixel(job.top, job.right - 1), job.OutputPixel(job.bottom - 1, job.left),
                             job.OutputPixel(job.bottom - 1, job.right - 1)})
        corner = std::min(corner, p);
    const int rowPixels = job.outputRowSamples / 3;
    const bool rowsAreRows = job.rowStep == job.outputRowSamples || job.rowStep == -job.outputRowSamples;
    const int rows = rowsAreRows ? job.bottom - job.top : job.right - job.left;
    SharpenDarkDetail(sink, corner, rowPixels, rows, 1.2, 0.4 + 0.4 * level, record.forward);
    return !IsDemosaicCancelled(sink);
}
