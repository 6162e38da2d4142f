#include "raw/develop/RatioDemosaic.h"

#include <algorithm>
#include <memory>
#include <new>

#include "pipeline/MosaicPixel.h"
#include "raw/develop/DemosaicJob.h"

namespace {

constexpr std::uint32_t kRatioCap = 65534;

bool IsColourSite(int row, int column) {
    return ((row ^ column) & 1) == 0;
}
// Output channel of the own colour of a red (even, even) or blue (odd, odd) site.
int OwnChannel(int row) {
    return (row & 1) ? 2 : 0;
}

class FrameView {
public:
    explicit FrameView(const RatioDemosaicRecord& r) : m_r(r) {}
    std::uint16_t* Px(int row, int column) const {
        return m_r.output + (static_cast<std::ptrdiff_t>(row) * m_r.width + column) * 3;
    }
    std::uint32_t Green(int row, int column) const { return Px(row, column)[1]; }
    std::uint32_t Sample(int row, int column) const { return GetDemosaicSourceRow(*m_r.job, row)[column]; }
    // A pixel of a line: along a row the line is that row, else that column.
    std::uint16_t* LinePx(bool alongRows, int line, int position) const {
        return alongRows ? Px(line, position) : Px(position, line);
    }

private:
    const RatioDemosaicRecord& m_r;
};

std::uint32_t Term(std::uint32_t k, std::uint32_t colour, std::uint32_t green) {
    return green == 0 ? k : static_cast<std::uint32_t>(static_cast<std::uint64_t>(k) * colour / green);
}

std::uint32_t Luminance(const std::uint16_t* p) {
    return (3u * p[0] + 4u * p[1] + p[2]) >> 3;
}

void SmoothPixel(std::uint16_t* p, const std::uint32_t* l, int q) {
    if (l[q] == 0)
        return;
    const std::uint64_t w = (l[q - 1] + l[q + 1] + 2 * l[q]) >> 2;
    for (int k = 0; k < 3; ++k)
        p[k] = static_cast<std::uint16_t>(std::min<std::uint64_t>(p[k] * w / l[q], kRatioCap));
}

} // namespace

RatioDemosaicRecord InitRatioDemosaic(const DemosaicJob& job) {
    RatioDemosaicRecord r;
    r.frame = job.frame;
    r.job = &job;
    r.output = job.output;
    r.width = job.sourceWidth;
    r.height = job.sourceHeight;
    return r;
}

void InterpolateGreenByPattern(const RatioDemosaicRecord& r) {
    const FrameView v(r);
    const int W = r.width, H = r.height;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (y < 2 || y >= H - 2 || x < 2 || x >= W - 2)
                std::fill(v.Px(y, x), v.Px(y, x) + 3, std::uint16_t(0));
    // Greens of the green sites first: the pattern of a red or blue site reads only those.
    for (int y = 2; y < H - 2; ++y)
        for (int x = 2 + ((y + 1) & 1); x < W - 2; x += 2) {
            const std::uint32_t d = v.Sample(y - 1, x - 1) + v.Sample(y - 1, x + 1) + v.Sample(y + 1, x - 1) + v.Sample(y + 1, x + 1);
            v.Px(y, x)[1] = static_cast<std::uint16_t>(std::min<std::uint32_t>(SmoothBrightGreen(*r.job, v.Sample(y, x), d), 65535));
        }
    for (int y = 2; y < H - 2; ++y)
        for (int x = 2 + (y & 1); x < W - 2; x += 2) {
            const std::uint32_t s = v.Sample(y, x);
            std::uint16_t* p = v.Px(y, x);
            p[OwnChannel(y)] = static_cast<std::uint16_t>(s);
            const std::uint32_t n = v.Green(y - 1, x), so = v.Green(y + 1, x), we = v.Green(y, x - 1), e = v.Green(y, x + 1);
            const std::uint32_t m = (n + so + we + e + 2) >> 2;
            const std::uint32_t med =
                MedianOfFour(static_cast<std::uint16_t>(n), static_cast<std::uint16_t>(so),
                             static_cast<std::uint16_t>(we), static_cast<std::uint16_t>(e));
            const int pattern = (n > m ? 8 : 0) | (we > m ? 4 : 0) | (e > m ? 2 : 0) | (so > m ? 1 : 0);
            const std::uint32_t outer = v.Green(y - 1, x - 2) + v.Green(y - 1, x + 2) + v.Green(y + 1, x - 2) +
                                        v.Green(y + 1, x + 2) + v.Green(y - 2, x - 1) + v.Green(y - 2, x + 1) +
                                        v.Green(y + 2, x - 1) + v.Green(y + 2, x + 1);
            std::uint32_t g = med;
            if (pattern == 12 || pattern == 10 || pattern == 5 || pattern == 3) {
                const std::uint32_t a = (s + v.Sample(y - 2, x) + v.Sample(y + 2, x) + v.Sample(y, x - 2) + v.Sample(y, x + 2) + 2) / 5;
                if (a == 0) {
                    g = s;
                } else {
                    const std::uint32_t mean = (n + so + we + e + outer + 6) / 12;
                    const double value = static_cast<double>(mean) * s / a;
                    g = value >= kRatioCap ? kRatioCap : static_cast<std::uint32_t>(value);
                }
            } else if (pattern == 9 || pattern == 6) {
                const std::int32_t stripe = 2 * static_cast<std::int32_t>(med) - static_cast<std::int32_t>((outer + 4) / 8);
                g = static_cast<std::uint32_t>(ClipToNeighbourRange(stripe, std::int32_t(n), std::int32_t(so),
                                                                    std::int32_t(we), std::int32_t(e)));
            }
            p[1] = static_cast<std::uint16_t>(g);
        }
}

void SuppressRatioSpikes(const RatioDemosaicRecord& r, bool alongRows) {
    const FrameView v(r);
    const int lines = alongRows ? r.height : r.width;
    const int length = alongRows ? r.width : r.height;
    for (int line = 2; line < lines - 2; ++line) {
        int pos = IsColourSite(alongRows ? line : 5, alongRows ? 5 : line) ? 5 : 6;
        if (pos >= length - 4)
            continue;
        const int channel = OwnChannel(alongRows ? line : pos);
        std::uint32_t cp = v.LinePx(alongRows, line, pos - 2)[channel];
        std::uint32_t gp = v.LinePx(alongRows, line, pos - 2)[1];
        for (; pos < length - 4; pos += 2) {
            std::uint16_t* p = v.LinePx(alongRows, line, pos);
            const std::uint16_t* next = v.LinePx(alongRows, line, pos + 2);
            const std::uint32_t c = p[channel], g = p[1], cn = next[channel], gn = next[1];
            std::uint32_t result = g;
            if (g > c && c * gp < cp * g && c * gn < cn * g) {
                const bool useNext = gn * cp > cn * gp;
                const std::uint32_t divisor = useNext ? cn : cp;
                if (divisor != 0)
                    result = std::max(c * (useNext ? gn : gp) / divisor, c);
            } else if (g < c && c * gp > cp * g && c * gn > cn * g) {
                const bool useNext = gn * cp < cn * gp;
                const std::uint32_t divisor = useNext ? cn : cp;
                if (divisor != 0)
                    result = std::min(c * (useNext ? gn : gp) / divisor, c);
            }
            cp = c;
            gp = g; // the neighbour as it was before this line's change
            if (result != g)
                p[1] = static_cast<std::uint16_t>(std::min(result, kRatioCap));
        }
    }
}

void InterpolateColoursByRatio(const RatioDemosaicRecord& r) {
    const FrameView v(r);
    for (int y = 2; y < r.height - 2; ++y)
        for (int x = 2; x < r.width - 2; ++x) {
            std::uint16_t* p = v.Px(y, x);
            const std::uint32_t k = p[1];
            auto term = [&](int dy, int dx, int channel) {
                const std::uint16_t* q = v.Px(y + dy, x + dx);
                return Term(k, q[channel], q[1]);
            };
            if (IsColourSite(y, x)) {
                const int other = 2 - OwnChannel(y);
                const std::uint32_t sum = term(-1, -1, other) + term(-1, 1, other) + term(1, -1, other) + term(1, 1, other);
                p[other] = static_cast<std::uint16_t>(std::min((sum + 2) >> 2, kRatioCap));
            } else {
                const int along = (y & 1) ? 2 : 0, across = 2 - along;
                p[along] = static_cast<std::uint16_t>(std::min((term(0, -1, along) + term(0, 1, along) + 1) >> 1, kRatioCap));
                p[across] = static_cast<std::uint16_t>(std::min((term(-1, 0, across) + term(1, 0, across) + 1) >> 1, kRatioCap));
            }
        }
}

void SmoothLuminanceZipper(const RatioDemosaicRecord& r, bool alongRows, std::uint32_t* l) {
    const FrameView v(r);
    const int lines = alongRows ? r.height : r.width;
    const int length = alongRows ? r.width : r.height;
    if (length < 8)
        return;
    for (int line = 2; line < lines - 2; ++line) {
        for (int p = 0; p < length; ++p)
            l[p] = Luminance(v.LinePx(alongRows, line, p));
        bool rising = l[6] > l[5];
        int counter = 2;
        for (int p = 5; p < length - 2; ++p) {
            const bool reversal = rising ? l[p + 2] < l[p + 1] : l[p + 2] > l[p + 1];
            if (reversal) {
                rising = !rising;
                ++counter;
                if (counter == 5)
                    SmoothPixel(v.LinePx(alongRows, line, p - 1), l, p - 1);
                if (counter >= 5)
                    SmoothPixel(v.LinePx(alongRows, line, p), l, p);
            } else {
                if (counter >= 5)
                    SmoothPixel(v.LinePx(alongRows, line, p), l, p);
                counter = 2;
            }
        }
    }
}

void RepairClippedColours(const RatioDemosaicRecord& r) {
    const FrameView v(r);
    for (int y = 2; y < r.height - 2; ++y)
        for (int x = 2 + (y & 1); x < r.width - 2; x += 2) {
            std::uint16_t* p = v.Px(y, x);
            const int k = OwnChannel(y);
            if (p[k] != 65535)
                continue;
            const std::uint16_t *above = v.Px(y - 1, x), *below = v.Px(y + 1, x);
            const std::uint16_t *left = v.Px(y, x - 1), *right = v.Px(y, x + 1);
            if (above[1] != 65535 && (left[1] == 65535 || right[1] == 65535))
                p[k] = static_cast<std::uint16_t>((above[k] + below[k]) / 2);
            else if (left[1] < 65535 && right[1] < 65535 && (above[1] == 65535 || below[1] == 65535))
                p[k] = static_cast<std::uint16_t>((left[k] + right[k]) / 2);
        }
}

bool DemosaicFrameByRatios(CTaskQueues* sink, const RatioDemosaicRecord& r) {
    if (!r.job || !r.output || r.width < 5 || r.height < 5 || !GetDemosaicSourceRow(*r.job, 0))
        return false;
    std::unique_ptr<std::uint32_t[]> line(new (std::nothrow) std::uint32_t[std::max(r.width, r.height)]);
    if (!line)
        return false;
    const int span = DemosaicProgressSpan(sink);
    auto step = [&](int hundredths) {
        ReportDemosaicPosition(sink, span * hundredths / 100);
        return !IsDemosaicCancelled(sink);
    };
    InterpolateGreenByPattern(r);
    if (!step(25))
        return false;
    SuppressRatioSpikes(r, true);
    if (!step(29))
        return false;
    SuppressRatioSpikes(r, false);
    if (!step(37))
        return false;
    InterpolateColoursByRatio(r);
    if (!step(58))
        return false;
    SmoothLuminanceZipper(r, true, line.get());
    if (!step(70))
        return false;
    SmoothLuminanceZipper(r, false, line.get());
    if (!step(88))
        return false;
    RepairClippedColours(r);
    return true;
}
