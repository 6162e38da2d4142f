#include "raw/develop/AliasingWindow.h"

#include <algorithm>
#include <cstdlib>

#include "raw/develop/AdaptiveDemosaicMethods.h"

namespace {

constexpr std::uint32_t kRatioOverflow = 2147483;
constexpr std::uint32_t kRebuildCeiling = 0x0FFFF000;

std::uint32_t Diff(std::uint32_t a, std::uint32_t b) {
    return a > b ? a - b : b - a;
}

const std::uint16_t* Sample(const CAliasingWindow& w, int row, int column) {
    return w.samples + static_cast<std::ptrdiff_t>(row) * w.stride + column;
}

// The first window row holding red or blue in `column` (same parity as the column).
int FirstColourRow(const CAliasingWindow& w, int column) {
    return w.topRow + ((w.topRow ^ column) & 1);
}

std::uint32_t VerticalActivity(const CAliasingWindow& w, int x) {
    std::uint32_t sum = 0;
    const int y0 = FirstColourRow(w, x);
    for (int k = 0; k + 1 < w.radius; ++k)
        sum += Diff(*Sample(w, y0 + 2 * k, x), *Sample(w, y0 + 2 * k + 2, x));
    return sum;
}

std::uint32_t HorizontalActivity(const CAliasingWindow& w, int x) {
    std::uint32_t sum = 0;
    const int y0 = FirstColourRow(w, x);
    for (int k = 0; k < w.radius; ++k)
        sum += Diff(*Sample(w, y0 + 2 * k, x), *Sample(w, y0 + 2 * k, x + 2));
    return sum;
}

// Along the zig-zag of greens between column x and x + 1, one per window row.
std::uint32_t GreenActivity(const CAliasingWindow& w, int x) {
    std::uint32_t sum = 0;
    std::uint32_t previous = 0;
    for (int k = 0; k < 2 * w.radius; ++k) {
        const int y = w.topRow + k;
        const std::uint32_t g = *Sample(w, y, ((x + y) & 1) ? x : x + 1);
        if (k > 0)
            sum += Diff(g, previous);
        previous = g;
    }
    return sum;
}

void AddRedBlue(CAliasingWindow& w, int x, std::uint32_t v) {
    (x & 1 ? w.blueActivity : w.redActivity) += v;
}

// activity x count x 1000 / (differences x level), the divisor shrunk instead on overflow.
std::uint32_t ActivityRatio(std::uint32_t activity, std::uint32_t count, std::uint32_t differences, std::uint32_t level) {
    const std::uint32_t scaled = activity * count;
    std::uint32_t divisor = differences * level;
    if (scaled >= kRatioOverflow) {
        divisor /= 1000;
        return divisor ? scaled / divisor : 0xFFFFFFFFu;
    }
    return divisor ? scaled * 1000 / divisor : (scaled ? 0xFFFFFFFFu : 0);
}

std::uint16_t Rebuilt(std::uint64_t product) {
    return product > kRebuildCeiling ? 65535 : static_cast<std::uint16_t>(product >> 12);
}

} // namespace

void InitAliasingWindow(CAliasingWindow& w, const AdaptiveDemosaicRecord& record, std::uint32_t* external) {
    w = CAliasingWindow{};
    const int r = record.radius;
    w.radius = r;
    w.ringLength = 2 * r;
    w.firstColumn = r;
    w.endColumn = record.columns - r;
    w.firstRow = r;
    w.endRow = record.rows - r;
    w.samples = record.source;
    w.stride = record.sourceStride;
    w.redGain = record.redGainQ12;
    w.greenGain = record.greenGainQ12;
    w.blueGain = record.blueGainQ12;
    w.greenDifferences = static_cast<std::uint32_t>((2 * r - 1) * (2 * r - 1));
    w.redBlueDifferences = static_cast<std::uint32_t>(2 * r * (r - 1));
    w.greenSamples = static_cast<std::uint32_t>(2 * r * r);
    w.planeSamples = static_cast<std::uint32_t>(r * r);
    w.correlationHalf = (r & ~1) + 1;
    std::uint32_t* rings = external ? external : 4 * r <= 24 ? w.inlineRings : nullptr;
    if (rings && r > 0) {
        w.greenRing = rings;
        w.redBlueRing = rings + w.ringLength;
    }
}

void StartAliasingRow(int row, CAliasingWindow& w) {
    // A window without rings never becomes active.
    w.active = w.greenRing && row >= w.firstRow && row < w.endRow && w.firstColumn < w.endColumn;
    if (!w.active)
        return;
    w.topRow = row - w.radius;
    w.rowParity = static_cast<std::uint8_t>((w.topRow + 1) & 1);
    w.redActivity = w.greenActivity = w.blueActivity = 0;
    const int n = w.ringLength;
    for (int x = 0; x < n; ++x) {
        const std::uint32_t rb = VerticalActivity(w, x) + (x + 2 < n ? HorizontalActivity(w, x) : 0);
        const std::uint32_t g = x + 1 < n ? GreenActivity(w, x) : 0;
        w.redBlueRing[x] = rb;
        w.greenRing[x] = g;
        AddRedBlue(w, x, rb);
        w.greenActivity += g;
    }
}

void AdvanceAliasingWindow(CAliasingWindow& w, int c) {
    if (!w.active || c <= w.firstColumn || c >= w.endColumn)
        return;
    const int n = w.ringLength, r = w.radius;
    const int leaving = c - r - 1;
    const int slot = leaving % n;
    AddRedBlue(w, leaving, 0u - w.redBlueRing[slot]);
    w.greenActivity -= w.greenRing[slot];
    const int horizontal = c + r - 3;
    const std::uint32_t h = HorizontalActivity(w, horizontal);
    w.redBlueRing[horizontal % n] += h;
    AddRedBlue(w, horizontal, h);
    const int green = c + r - 2;
    const std::uint32_t g = GreenActivity(w, green);
    w.greenRing[green % n] = g;
    w.greenActivity += g;
    const int vertical = c + r - 1;
    const std::uint32_t v = VerticalActivity(w, vertical);
    w.redBlueRing[vertical % n] = v;
    AddRedBlue(w, vertical, v);
}

bool IsAliasingSuspect(const CAliasingWindow& w, const std::uint32_t* s) {
    if (!w.active)
        return false;
    std::uint32_t g = s[1] + s[2];
    const std::uint32_t limit = 2000 * w.greenSamples;
    if (g > limit)
        g = limit + (g - limit) / 2;
    const std::uint32_t green = ActivityRatio(w.greenActivity, w.greenSamples, w.greenDifferences, g);
    const std::uint32_t red = ActivityRatio(w.redActivity, w.planeSamples, w.redBlueDifferences, s[0]);
    const std::uint32_t blue = ActivityRatio(w.blueActivity, w.planeSamples, w.redBlueDifferences, s[3]);
    return green > static_cast<std::uint32_t>(w.greenLimit) &&
           static_cast<std::int32_t>(green - std::max(red, blue)) > w.marginLimit;
}

bool HasNegativeColourCorrelation(int x, const CAliasingWindow& w) {
    const int h = w.correlationHalf;
    const int y = w.topRow + w.radius;
    if (x - h < w.firstColumn || x + h + 1 >= w.endColumn || y - h < w.firstRow || y + h >= w.endRow)
        return false;
    if ((x ^ y) & 1)
        return false;
    std::int64_t sa = 0, sb = 0, sab = 0, n = 0;
    for (int row = y - h + 1; row <= y + h; row += 2)
        for (int column = x - h + 1; column <= x + h; column += 2) {
            const std::uint16_t* p = Sample(w, row, column);
            const std::int64_t a = *p >> 5;
            const std::int64_t b = (static_cast<std::int64_t>(p[-w.stride - 1]) + p[-w.stride + 1] + p[w.stride - 1] +
                                    p[w.stride + 1]) >> 7;
            sa += a;
            sb += b;
            sab += a * b;
            ++n;
        }
    return n > 0 && sab - sa * sb / n < 0;
}

std::uint32_t UpperPlaneSum(int plane, int x, const CAliasingWindow& w, std::uint32_t threshold, std::uint32_t count) {
    const int rowParity = plane >> 1, columnParity = plane & 1;
    const int y0 = w.topRow + ((w.topRow ^ rowParity) & 1);
    const int x0 = (x - w.radius) + (((x - w.radius) ^ columnParity) & 1);
    for (;;) {
        std::uint64_t sum = 0;
        std::uint32_t k = 0;
        for (int y = y0; y < w.topRow + 2 * w.radius; y += 2)
            for (int c = x0; c < x + w.radius; c += 2) {
                const std::uint32_t v = *Sample(w, y, c);
                if (v >= threshold) {
                    sum += v;
                    ++k;
                }
            }
        if (k == 0 && threshold > 0) {
            threshold /= 2;
            continue;
        }
        if (k == 0)
            return 0;
        return static_cast<std::uint32_t>(k < count ? count * sum / k : sum);
    }
}

void RebuildAliasedPixel(int x, const CAliasingWindow& w, std::uint16_t* pixel, const std::uint32_t* s) {
    const int y = w.topRow + w.radius;
    const std::uint16_t* p = Sample(w, y, x);
    const std::uint64_t g = ((x ^ y) & 1) ? *p : static_cast<std::uint64_t>(CubicHalfSample(p - 1, w.stride + 1, 1 - w.stride));
    const std::uint64_t gm = std::max<std::uint32_t>((s[1] + s[2]) / w.greenSamples, 1);
    pixel[0] = Rebuilt(g * (s[0] / w.planeSamples) / gm * static_cast<std::uint32_t>(w.redGain));
    pixel[1] = Rebuilt(g * static_cast<std::uint32_t>(w.greenGain));
    pixel[2] = Rebuilt(g * (s[3] / w.planeSamples) / gm * static_cast<std::uint32_t>(w.blueGain));
}

bool CorrectAliasedPixel(int x, CAliasingWindow& w, std::uint16_t* pixel, const std::uint32_t* s,
                         const std::uint64_t* q, int shift) {
    AdvanceAliasingWindow(w, x);
    if (!w.active)
        return false;
    if (IsAliasingSuspect(w, s)) {
        RebuildAliasedPixel(x, w, pixel, s);
        return true;
    }
    if (s[1] == 0)
        return false;
    const std::uint32_t v = ((static_cast<std::uint32_t>(q[1] / s[1]) * w.planeSamples) << (2 * shift)) - (s[1] << shift);
    if (v >= s[1] / 20)
        return false;
    if (!HasNegativeColourCorrelation(x, w))
        return false;
    const std::uint32_t upper[4] = {UpperPlaneSum(0, x, w, s[0] / w.planeSamples, w.planeSamples), s[1], s[2],
                                    UpperPlaneSum(3, x, w, s[3] / w.planeSamples, w.planeSamples)};
    RebuildAliasedPixel(x, w, pixel, upper);
    return true;
}
