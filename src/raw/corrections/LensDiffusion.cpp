#include "raw/corrections/LensDiffusion.h"

namespace {

// The 16.16 weight accumulators of one pixel parity.
struct ParityWeights {
    std::int32_t above, below, side, verticalStep, sideStep, centre, boost;
    void Advance() {
        above += verticalStep;
        below += verticalStep;
        side += sideStep;
    }
};

ParityWeights Start(std::int16_t above, std::int16_t below, std::int16_t side, std::int16_t verticalStep,
                    std::int16_t sideStep, std::int16_t centre, std::int16_t boost) {
    return {std::int32_t(above) * 65536, std::int32_t(below) * 65536, std::int32_t(side) * 65536,
            verticalStep, sideStep, centre, boost};
}

// The centre weight of pixel i from the knot table; `pair` only moves forwards.
std::int32_t TableCentre(const std::uint32_t* table, int& pair, int i) {
    while (i >= int(table[2 * pair] & 0xFFFF))
        ++pair;
    const int parity = i & 1;
    const std::uint32_t lower = table[2 * (pair - 1) + parity], upper = table[2 * pair + parity];
    const std::int32_t lp = std::int32_t(lower & 0xFFFF), up = std::int32_t(upper & 0xFFFF);
    const std::int32_t lw = std::int32_t(lower >> 16), uw = std::int32_t(upper >> 16);
    return up == lp ? lw : lw + (uw - lw) * (i - lp) / (up - lp);
}

inline std::uint16_t Finish(std::int64_t e, int shift) {
    if (e < 0)
        return 0;
    if (e < (std::int64_t(65535) << shift))
        return std::uint16_t(e >> shift);
    return 65535;
}

inline std::int64_t Boosted(std::int32_t weight, std::int32_t boost, int neighbour, int centre, int shift) {
    const std::int64_t excess = neighbour > centre ? neighbour - centre : 0;
    return ((std::int64_t(weight) * ((std::int64_t(1) << shift) + ((boost * excess) >> 16))) >> shift) * neighbour;
}

template <bool kBoosted>
void DiffusionRow(const DiffusionWeights& w, const std::uint16_t* c, std::uint16_t* out, const std::uint16_t* above,
                  const std::uint16_t* below, int width, int shift, const std::uint32_t* table) {
    ParityWeights parity[2] = {
        Start(w.aboveEven, w.belowEven, w.sideEven, w.verticalStepEven, w.sideStepEven, w.centreEven, w.boostEven),
        Start(w.aboveOdd, w.belowOdd, w.sideOdd, w.verticalStepOdd, w.sideStepOdd, w.centreOdd, w.boostOdd)};
    int pair = 1;
    // Output may alias the centre row: keep the previous centre sample aside.
    int previous = 0;
    for (int i = 0; i < width; ++i) {
        ParityWeights& p = parity[i & 1];
        const int here = c[i];
        const std::int32_t centreWeight = table ? TableCentre(table, pair, i) : p.centre;
        const std::int32_t side = p.side >> 16;
        std::int64_t e = std::int64_t(centreWeight) * here;
        if (i > 0)
            e += std::int64_t(side) * previous;
        if (i + 1 < width)
            e += std::int64_t(side) * c[i + 1];
        if (above)
            e += kBoosted ? Boosted(p.above >> 16, p.boost, above[i], here, shift)
                          : std::int64_t(p.above >> 16) * above[i];
        if (below)
            e += kBoosted ? Boosted(p.below >> 16, p.boost, below[i], here, shift)
                          : std::int64_t(p.below >> 16) * below[i];
        p.Advance();
        previous = here;
        out[i] = Finish(e, shift);
    }
}

std::int32_t LevelAt(const std::int16_t* set, int r, int n) {
    const std::int32_t t = set[0], m = set[1], b = set[2];
    return t + (4 * m - 3 * t - b) * r / n - ((-2 * (t - 2 * m + b) * r / n) * r / n);
}

}  // namespace

void CorrectLensDiffusionRow(const DiffusionWeights& weights, const std::uint16_t* centre, std::uint16_t* out,
                             const std::uint16_t* above, const std::uint16_t* below, int width, int shift,
                             const std::uint32_t* centreTable) {
    DiffusionRow<false>(weights, centre, out, above, below, width, shift, centreTable);
}

void CorrectLensDiffusionRowBoosted(const DiffusionWeights& weights, const std::uint16_t* centre, std::uint16_t* out,
                                    const std::uint16_t* above, const std::uint16_t* below, int width, int shift,
                                    const std::uint32_t* centreTable) {
    DiffusionRow<true>(weights, centre, out, above, below, width, shift, centreTable);
}

void ApplyDiffusionLevels(int row, int rowCount, DiffusionWeights& weights, const std::int16_t levels[9]) {
    if (rowCount <= 0)
        return;
    const std::int16_t* evenSet = (row & 1) ? levels : levels + 3;
    const std::int16_t* oddSet = (row & 1) ? levels + 3 : levels + 6;
    weights.belowEven = std::int16_t(std::uint16_t(weights.belowEven) - std::uint16_t(LevelAt(evenSet, row, rowCount)));
    weights.belowOdd = std::int16_t(std::uint16_t(weights.belowOdd) - std::uint16_t(LevelAt(oddSet, row, rowCount)));
}
