// Detail pixels of the adaptive demosaic: the own channel with its bright-outlier check in
// the sweep, then three passes over the columns behind it: green at red and blue sites from
// the pattern of the four green neighbours (column x - 1), the alternation check of thin-line
// sites (x - 3) and the missing channels from colour-to-green ratios (x - 4).
#include <algorithm>
#include <cstdint>

#include "kernels/VectorMethods.h"
#include "noise/DemosaicRings.h"

namespace demosaic {
namespace {

constexpr double kPhaseCount = 25.0;

// Triples around a pixel of the RGB ring: columns dx = -2 .. +2 and rows dy = -2 .. +2.
// A row beyond the processed rows (the first and last rows of a band) is mirrored back into
// them, which keeps its colour sites: the nearest row would be the pixel's own row for
// dy = -1 or +1, whose channels that pass has not written yet.
struct RingNeighbourhood {
    const std::uint16_t* columns[5] = {};
    int rows[5] = {};

    void SetColumns(const DemosaicState& s, int c, int firstDx, int lastDx) {
        for (int dx = firstDx; dx <= lastDx; ++dx)
            columns[dx + 2] = RgbColumn(s, c + dx);
    }
    void SetRow(int i, int count) {
        for (int dy = -2; dy <= 2; ++dy) {
            int row = i + dy;
            if (row < 0)
                row = -row;
            else if (row >= count)
                row = 2 * (count - 1) - row;
            rows[dy + 2] = std::clamp(row, 0, count - 1);
        }
    }
    int G(int dx, int dy) const { return columns[dx + 2][3 * rows[dy + 2] + 1]; }
    int Channel(int dx, int dy, int channel) const { return columns[dx + 2][3 * rows[dy + 2] + channel]; }
};

inline int Raw(const DemosaicState& s, int x, int y) {
    return *Sample(s, x, y);
}

int MiddleMean4(int a, int b, int c, int d) {
    return (a + b + c + d - std::min({a, b, c, d}) - std::max({a, b, c, d})) >> 1;
}
int TopTwoMean(int a, int b, int c) {
    return (a + b + c - std::min({a, b, c})) >> 1;
}
int BottomTwoMean(int a, int b, int c) {
    return (a + b + c - std::max({a, b, c})) >> 1;
}
// Below all four: their minimum; above all four: their maximum; else unchanged.
int LimitToFour(int v, int a, int b, int c, int d) {
    return std::clamp(v, std::min({a, b, c, d}), std::max({a, b, c, d}));
}
int Cubic(int inner1, int inner2, int outer1, int outer2) {
    return std::clamp((9 * (inner1 + inner2) - outer1 - outer2) >> 4, 0, 65535);
}

// Squared coefficient of variation from a phase sum and its square sum (squares >> 5).
double SquaredVariation(double sum, double squares, double count) {
    const double mean = sum / count;
    return ((32.0 * squares - sum * mean) / (count - 1.0)) / (mean * mean);
}

int SuppressBrightOutlier(const DemosaicState& s, int x, int y, std::uint32_t v, int k, const std::uint32_t* sums,
                          const std::uint32_t* squares, const bool* smooth) {
    const int o = 3 - k;
    const std::uint32_t ownSum = sums[k] - v;
    const std::uint32_t ownSquares = squares[k] - ((v * v) >> 5);
    const double meanOpposite = sums[o] / kPhaseCount;
    const double meanOwn = ownSum / (kPhaseCount - 1.0);
    // An empty phase has no variation to compare: the sample stays.
    if (!(meanOpposite > 0.0) || !(meanOwn > 0.0))
        return int(v);
    const double cvOpposite = SquaredVariation(sums[o], squares[o], kPhaseCount);
    const double cvOwn = SquaredVariation(ownSum, ownSquares, kPhaseCount - 1.0);
    if (smooth[o]) {
        if (cvOwn < 3.0 * cvOpposite)
            return (Raw(s, x, y - 2) + Raw(s, x, y + 2) + Raw(s, x - 2, y) + Raw(s, x + 2, y)) >> 2;
    } else if (cvOpposite < 0.1 && cvOwn < cvOpposite) {
        return int(std::min(meanOwn * 1.333, 65535.0));
    }
    return int(v);
}

void SetDetailOwnChannel(const DemosaicState& s, std::uint16_t* out, int x, int y, int v, int k) {
    if (k == 0 || k == 3) {
        out[k == 0 ? 0 : 2] = std::uint16_t(v);
        return;
    }
    if (v <= 4096) {
        out[1] = std::uint16_t(v);
        return;
    }
    const int d = Raw(s, x - 1, y - 1) + Raw(s, x + 1, y - 1) + Raw(s, x - 1, y + 1) + Raw(s, x + 1, y + 1);
    const int along = (Raw(s, x - 1, y) + Raw(s, x + 1, y)) >> 1;
    const int across = (Raw(s, x, y - 1) + Raw(s, x, y + 1)) >> 1;
    const int red = k == 1 ? along : across, blue = k == 1 ? across : along;
    const int dd = 3 * (d >> 2);
    const bool beside = (dd < red && (red >> 2) > blue) || (dd < blue && (blue >> 2) > red);
    if (!beside) {
        out[1] = std::uint16_t(v);
    } else if (v >= 20480) {
        out[1] = std::uint16_t((4 * v + d) >> 3);
    } else {
        // From v at 4096 toward d / 4 at 20480.
        const std::int64_t blend = ((std::int64_t(v - 4096) * d) >> 2) + std::int64_t(20480 - v) * v;
        out[1] = std::uint16_t(blend >> 14);
    }
}

// First pass; true when the site lies on a one-pixel line (state 5).
bool EstimateGreenAtColourSite(const DemosaicState& s, const RingNeighbourhood& n, std::uint16_t* out, int x, int y) {
    const int GL = n.G(-1, 0), GR = n.G(1, 0), GU = n.G(0, -1), GD = n.G(0, 1);
    const int H = (GL + GR) >> 1, V = (GU + GD) >> 1;
    const int avg = (GL + GR + GU + GD + 2) >> 2;
    const int code = (GU > avg) << 3 | (GL > avg) << 2 | (GR > avg) << 1 | int(GD > avg);
    auto gs = [&](int dy) { return Raw(s, x + 2, y + dy); };  // column x + 2 is not demosaiced yet
    const int half = Raw(s, x, y) >> 1;
    auto falling = [&] {
        return LimitToFour(Cubic((GL + GU) >> 1, (GR + GD) >> 1, (n.G(-2, -1) + n.G(-1, -2)) >> 1,
                                 (gs(1) + n.G(1, 2)) >> 1),
                           GU, GL, GR, GD);
    };
    auto rising = [&] {
        return LimitToFour(Cubic((GR + GU) >> 1, (GL + GD) >> 1, (gs(-1) + n.G(1, -2)) >> 1,
                                 (n.G(-2, 1) + n.G(-1, 2)) >> 1),
                           GU, GL, GR, GD);
    };
    auto sideAboveH = [&] { return n.G(-2, -1) > H && n.G(-2, 1) > H && (gs(-1) > H || gs(1) > H); };
    auto cornersAboveV = [&] { return n.G(-1, -2) > V && n.G(-1, 2) > V && n.G(1, -2) > V && n.G(1, 2) > V; };
    int green;
    bool line = false;
    switch (code) {
    case 1:
    case 8: {  // one vertical neighbour stands out
        const int bright = code == 1 ? GD : GU, other = code == 1 ? GU : GD;
        if (other > H && sideAboveH()) {
            green = H;
            break;
        }
        const int t = TopTwoMean(GL, GR, other);
        const int far = Raw(s, x, code == 1 ? y - 2 : y + 2);
        green = bright > 3 * H && half > Raw(s, x - 2, y) && half > Raw(s, x + 2, y) && half > far ? (t + bright) >> 1
                                                                                                 : t;
        break;
    }
    case 2:
    case 4: {  // one horizontal neighbour stands out
        const int bright = code == 2 ? GR : GL, other = code == 2 ? GL : GR;
        if (other > V && cornersAboveV()) {
            green = V;
            break;
        }
        const int t = TopTwoMean(GU, other, GD);
        const int far = Raw(s, code == 2 ? x - 2 : x + 2, y);
        green = bright > 3 * V && half > far && half > Raw(s, x, y - 2) && half > Raw(s, x, y + 2) ? (t + bright) >> 1
                                                                                                 : t;
        break;
    }
    case 3:
        green = GR > 2 * GL && 3 * GD < 4 * GU ? V : (GD > 2 * GU && 3 * GR < 4 * GL ? H : falling());
        break;
    case 12:
        green = GL > 2 * GR && 3 * GU < 4 * GD ? V : (GU > 2 * GD && 3 * GL < 4 * GR ? H : falling());
        break;
    case 5:
        green = GL > 2 * GR && 3 * GD < 4 * GU ? V : (GD > 2 * GU && 3 * GL < 4 * GR ? H : rising());
        break;
    case 10:
        green = GR > 2 * GL && 3 * GU < 4 * GD ? V : (GU > 2 * GD && 3 * GR < 4 * GL ? H : rising());
        break;
    case 7: green = BottomTwoMean(GL, GR, GD); break;
    case 11: green = BottomTwoMean(GU, GR, GD); break;
    case 13: green = BottomTwoMean(GU, GL, GD); break;
    case 14: green = BottomTwoMean(GU, GL, GR); break;
    case 6:
    case 9: {  // a one-pixel line through the site
        const int ring = (gs(-1) + gs(1) + n.G(-2, -1) + n.G(-2, 1) + n.G(-1, -2) + n.G(-1, 2) + n.G(1, -2) +
                          n.G(1, 2)) >> 3;
        green = LimitToFour(2 * MiddleMean4(GU, GL, GR, GD) - ring, GU, GL, GR, GD);
        line = true;
        break;
    }
    default: green = MiddleMean4(GU, GL, GR, GD); break;
    }
    out[1] = std::uint16_t(green);
    return line;
}

inline bool Close(int a, int b) {
    return 8 * a < 9 * b && 8 * b < 9 * a;
}
inline bool LooselyClose(int a, int b) {
    return 4 * a < 5 * b && 4 * b < 5 * a;
}
inline bool Alternates(int outer1, int inner1, int centre, int inner2, int outer2) {
    return (outer1 > inner1 && inner1 < centre && centre > inner2 && inner2 < outer2) ||
           (outer1 < inner1 && inner1 > centre && centre < inner2 && inner2 > outer2);
}

std::uint8_t ClassifyGreenAlternation(const RingNeighbourhood& n) {
    const int gC = n.G(0, 0), gL = n.G(-1, 0), gR = n.G(1, 0), gU = n.G(0, -1), gD = n.G(0, 1);
    if (Alternates(n.G(-2, 0), gL, gC, gR, n.G(2, 0)) && Close(gL, gR) && LooselyClose(n.G(-2, 0), n.G(2, 0))) {
        const bool above = Close(gU, n.G(-1, -1)) || Close(gU, n.G(1, -1));
        const bool below = Close(gD, n.G(-1, 1)) || Close(gD, n.G(1, 1));
        return above && below ? kAlternatesRow : kThinLine;
    }
    if (Alternates(n.G(0, -2), gU, gC, gD, n.G(0, 2)) && Close(gU, gD) && LooselyClose(n.G(0, -2), n.G(0, 2))) {
        const bool left = Close(gL, n.G(-1, -1)) || Close(gL, n.G(-1, 1));
        const bool right = Close(gR, n.G(1, -1)) || Close(gR, n.G(1, 1));
        if (left && right)
            return kAlternatesColumn;
    }
    return kThinLine;
}

// The unsigned 32-bit n divided by the 16-bit d, limited to 65535.
inline std::uint32_t SaturatingQuotient(std::uint32_t n, std::uint16_t d) {
    return std::min<std::uint32_t>(n / d, 65535);
}

inline std::uint32_t PlainRatioEstimate(std::uint32_t green, std::uint32_t colour, std::uint32_t centre) {
    const std::uint32_t d = green >> 1;
    if (d < 128)
        return colour >> 1;
    return SaturatingQuotient((colour >> 1) * (centre >> 1), std::uint16_t(d));
}

void InterpolateDetailChroma(DemosaicState& s, const RingNeighbourhood& n, std::uint16_t* out, int k,
                             std::uint8_t state) {
    if (state == kAlternatesRow)
        out[1] = std::uint16_t((n.G(-1, 0) + n.G(1, 0)) >> 1);
    else if (state == kAlternatesColumn && (k == 0 || k == 3))
        out[1] = std::uint16_t((n.G(0, -1) + n.G(0, 1)) >> 1);
    const std::uint32_t g = out[1];
    // Neighbours (dx, dy) and the channel they give: four of one channel at red and blue
    // sites, two of each at green sites.
    static constexpr int kDiagonal[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    static constexpr int kGreenSite[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    const bool colourSite = k == 0 || k == 3;
    const int (*at)[2] = colourSite ? kDiagonal : kGreenSite;
    int channels[4];
    if (colourSite)
        channels[0] = channels[1] = channels[2] = channels[3] = k == 0 ? 2 : 0;
    else {
        const int alongRow = k == 1 ? 0 : 2;  // red beside a green of a red row
        channels[0] = channels[1] = alongRow;
        channels[2] = channels[3] = 2 - alongRow;
    }
    std::uint32_t estimates[4];
    if (s.vectorMethods) {
        std::uint32_t* w = s.scratch;
        for (int i = 0; i < 4; ++i) {
            w[4 + i] = std::uint32_t(n.G(at[i][0], at[i][1]));
            w[8 + i] = std::uint32_t(n.Channel(at[i][0], at[i][1], channels[i]));
            w[12 + i] = g;
        }
        s.vectorMethods->BlendScaledMeans(w, w + 4, w + 8, w + 12);
        if (colourSite) {
            out[channels[0]] = std::uint16_t((w[0] + w[1] + w[2] + w[3]) >> 2);
        } else {
            out[channels[0]] = std::uint16_t((w[0] + w[1]) >> 1);
            out[channels[2]] = std::uint16_t((w[2] + w[3]) >> 1);
        }
        return;
    }
    for (int i = 0; i < 4; ++i)
        estimates[i] = PlainRatioEstimate(std::uint32_t(n.G(at[i][0], at[i][1])),
                                          std::uint32_t(n.Channel(at[i][0], at[i][1], channels[i])), g);
    if (colourSite) {
        out[channels[0]] = std::uint16_t(
            std::min<std::uint32_t>((estimates[0] + estimates[1] + estimates[2] + estimates[3]) >> 1, 65535));
    } else {
        out[channels[0]] = std::uint16_t(std::min<std::uint32_t>(estimates[0] + estimates[1], 65535));
        out[channels[2]] = std::uint16_t(std::min<std::uint32_t>(estimates[2] + estimates[3], 65535));
    }
}

inline bool HasDetail(const DemosaicState& s, int column) {
    return column >= 0 && (s.detailFlags >> (column & 7) & 1);
}

} // namespace

void SetDetailPixel(const DemosaicState& s, std::uint16_t* out, int x, int y, const std::uint32_t* sums,
                    const std::uint32_t* squares, const bool* smooth) {
    const int k = Phase(x, y);
    std::uint32_t v = *Sample(s, x, y);
    if (v > 4000 && !smooth[k]) {
        const bool outlier = smooth[3 - k] ? ((v * 25 * 3) >> 2) > sums[k] : v * 25 > 2 * sums[k];
        if (outlier)
            v = std::uint32_t(SuppressBrightOutlier(s, x, y, v, k, sums, squares, smooth));
    }
    SetDetailOwnChannel(s, out, x, y, int(v), k);
}

void RunDetailPasses(DemosaicState& s, int x) {
    const int count = s.rowEnd - s.rowStart;
    RingNeighbourhood n;
    if (HasDetail(s, x - 1)) {
        const int c = x - 1;
        n.SetColumns(s, c, -2, 1);
        std::uint16_t* rgb = RgbColumn(s, c);
        std::uint8_t* states = StateColumn(s, c);
        for (int i = (s.rowStart + c) & 1; i < count; i += 2) {  // red and blue sites: row parity == column parity
            if (states[i] < kDetail)
                continue;
            n.SetRow(i, count);
            if (EstimateGreenAtColourSite(s, n, rgb + 3 * i, c, s.rowStart + i))
                states[i] = kThinLine;
        }
    }
    if (HasDetail(s, x - 3)) {
        const int c = x - 3;
        n.SetColumns(s, c, -2, 2);
        std::uint8_t* states = StateColumn(s, c);
        for (int i = (s.rowStart + c) & 1; i < count; i += 2) {
            if (states[i] != kThinLine)
                continue;
            n.SetRow(i, count);
            states[i] = ClassifyGreenAlternation(n);
        }
    }
    if (HasDetail(s, x - 4)) {
        const int c = x - 4;
        n.SetColumns(s, c, -1, 1);
        std::uint16_t* rgb = RgbColumn(s, c);
        const std::uint8_t* states = StateColumn(s, c);
        for (int i = 0; i < count; ++i) {
            if (states[i] < kDetail)
                continue;
            n.SetRow(i, count);
            InterpolateDetailChroma(s, n, rgb + 3 * i, Phase(c, s.rowStart + i), states[i]);
        }
    }
}

} // namespace demosaic
