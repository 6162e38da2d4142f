#include "noise/AutoWhiteBalance.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

constexpr int kEntries = 30;
constexpr int kSlots = 12;
constexpr int kMaxSide = 360;
constexpr std::int64_t kOne = 4096;
constexpr std::int32_t kBrightSceneCode = 52838;   // above: fixed gains without a look at the pixels
constexpr std::int32_t kOutdoorCode = 44646;       // above: only the daylight references count
constexpr int kMaxSegments = 10000;
constexpr int kKeptRegions = 10;

struct ReferenceLight {
    std::int32_t radius;
    std::int32_t gains[2][2];  // per mode: R gain, B gain
};

constexpr ReferenceLight kReferences[kEntries] = {
    {6554, {{5349, 5028}, {8597, 4965}}},  {5767, {{3895, 8162}, {6397, 7680}}},
    {5767, {{4168, 7564}, {6804, 7165}}},  {5767, {{4425, 7037}, {7184, 6711}}},
    {5767, {{4705, 6497}, {7597, 6244}}},  {5767, {{4951, 6044}, {7959, 5852}}},
    {5767, {{5197, 5607}, {8323, 5472}}},  {5767, {{5732, 4672}, {9139, 4653}}},
    {5767, {{5926, 4317}, {9455, 4339}}},  {5767, {{6104, 3963}, {9765, 4025}}},
    {5767, {{6255, 3613}, {10060, 3713}}}, {3146, {{3694, 10851}, {6030, 9967}}},
    {3146, {{3396, 9435}, {5640, 8778}}},  {3146, {{3491, 9013}, {5792, 8414}}},
    {3146, {{4794, 7335}, {7650, 6969}}},  {3146, {{6320, 4434}, {9902, 4446}}},
    {3146, {{3573, 8500}, {5927, 7973}}},  {3146, {{5057, 6516}, {8051, 6263}}},
    {3146, {{4609, 6141}, {7501, 5935}}},  {3146, {{3669, 8468}, {6066, 7944}}},
    {3146, {{6513, 5461}, {9929, 5352}}},  {3146, {{3218, 12133}, {5320, 11075}}},
    {3146, {{2948, 9816}, {4963, 9119}}},  {3146, {{3481, 13043}, {5687, 11809}}},
    {3146, {{2679, 10828}, {4530, 10010}}}, {3146, {{4875, 11922}, {7567, 10806}}},
    {3146, {{4068, 12031}, {6518, 10931}}}, {3146, {{3268, 9302}, {5456, 8667}}},
    {3146, {{3138, 9507}, {5258, 8847}}},  {3146, {{4333, 8392}, {6986, 7874}}},
};

constexpr std::int32_t kBrightSceneGains[2][2] = {{5652, 4801}, {9015, 4768}};

struct Gains {
    std::int64_t red = 0, blue = 0;
};

struct Chromaticity {
    std::int64_t r = 0, b = 0;
};

Chromaticity ColourChromaticity(std::int64_t red, std::int64_t green, std::int64_t blue) {
    const std::int64_t sum = red + green + blue;
    return {kOne * red / sum, kOne * blue / sum};
}

Chromaticity GainChromaticity(Gains g) {
    const std::int64_t ir = (std::int64_t(1) << 24) / g.red, ib = (std::int64_t(1) << 24) / g.blue;
    const std::int64_t s = ir + ib + kOne;
    return {kOne * ir / s, kOne * ib / s};
}

std::int64_t Distance2(Chromaticity a, Chromaticity b) {
    return (a.r - b.r) * (a.r - b.r) + (a.b - b.b) * (a.b - b.b);
}

// The references of one call, with their derived thresholds.
struct References {
    Gains gains[kEntries];
    Chromaticity chroma[kEntries];
    std::int64_t cluster[kEntries], disc[kEntries], candidate[kEntries], plausible[kEntries];
    Gains fallback;

    References(int mode, std::int32_t brightness) {
        for (int i = 0; i < kEntries; ++i) {
            const std::int64_t radius = (i > 10 && brightness > kOutdoorCode) ? 0 : kReferences[i].radius;
            gains[i] = {kReferences[i].gains[mode][0], kReferences[i].gains[mode][1]};
            chroma[i] = GainChromaticity(gains[i]);
            const std::int64_t r75 = 3072 * radius / 4096, r80 = 3277 * radius / 4096, r120 = 4915 * radius / 4096;
            cluster[i] = r75 * r75 / 4096;
            disc[i] = r75 / 64;
            candidate[i] = r80 * r80 / 4096;
            plausible[i] = r120 * r120 / 4096;
        }
        fallback = gains[0];
    }

    bool IsPlausible(Gains g) const {
        const Chromaticity c = GainChromaticity(g);
        for (int i = 0; i < kEntries; ++i)
            if (Distance2(c, chroma[i]) < plausible[i])
                return true;
        return false;
    }
};

struct ColourSums {
    std::int64_t red = 0, green = 0, blue = 0;
    void Add(std::int64_t r, std::int64_t g, std::int64_t b) {
        red += r / 16;
        green += g / 16;
        blue += b / 16;
    }
};

// Gains that make the sums neutral, the sums first halved until green fits 16 bits; false
// when a sum is zero.
bool GainsOfSums(ColourSums s, Gains& out) {
    while (s.green > 65535) {
        s.red >>= 1;
        s.green >>= 1;
        s.blue >>= 1;
    }
    if (s.red == 0 || s.green == 0 || s.blue == 0)
        return false;
    out = {kOne * s.green / s.red, kOne * s.green / s.blue};
    return true;
}

template <class T>
std::unique_ptr<T[]> Zeroed(std::size_t count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

inline bool MaskBit(const std::uint8_t* mask, std::size_t i) {
    return (mask[i >> 3] >> (7 - (i & 7))) & 1;
}

struct RegionResult {
    Gains gains;
    bool agree = false;
    bool none = true;
};

struct Segment {
    std::uint16_t y, x1, x2;
    std::int16_t dy;
};

struct Region {
    std::int64_t count = 0;
    ColourSums sums;
};

// Grows uniform regions over the candidate pixels with a scan-line seed fill and averages
// the gains of the ten largest. Returns false when out of memory.
bool EstimateRegionWhiteBalance(const std::uint16_t* rendition, const std::uint8_t* candidateMask, int width,
                                int height, const Gains& fallback, RegionResult& result) {
    const std::size_t pixels = std::size_t(width) * height;
    auto open = Zeroed<std::uint8_t>(pixels);
    auto stack = Zeroed<Segment>(kMaxSegments);
    if (!open || !stack)
        return false;
    for (std::size_t i = 0; i < pixels; ++i)
        open[i] = MaskBit(candidateMask, i);
    const std::int64_t minimum = std::int64_t(pixels) * 315 / 1048576;
    Region kept[kKeptRegions];
    int keptCount = 0;

    for (int y0 = 0; y0 < height; ++y0)
        for (int x0 = 0; x0 < width; ++x0) {
            if (!open[std::size_t(y0) * width + x0])
                continue;
            const std::uint16_t* seed = rendition + 3 * (std::size_t(y0) * width + x0);
            const std::int64_t seedSum = std::int64_t(seed[0]) + seed[1] + seed[2];
            const Chromaticity seedChroma = ColourChromaticity(seed[0], seed[1], seed[2]);
            Region region;
            auto belongs = [&](int x, int y) {
                const std::size_t i = std::size_t(y) * width + x;
                if (!open[i])
                    return false;
                const std::uint16_t* p = rendition + 3 * i;
                const std::int64_t sum = std::int64_t(p[0]) + p[1] + p[2];
                if (sum == 0 || std::llabs(sum - seedSum) >= 164 * sum / 4096)
                    return false;
                const Chromaticity c = ColourChromaticity(p[0], p[1], p[2]);
                return std::llabs(c.r - seedChroma.r) < 205 && std::llabs(c.b - seedChroma.b) < 205;
            };
            auto take = [&](int x, int y) {
                const std::size_t i = std::size_t(y) * width + x;
                open[i] = 0;
                const std::uint16_t* p = rendition + 3 * i;
                ++region.count;
                region.sums.Add(p[0], p[1], p[2]);
            };
            int pending = 0;
            auto push = [&](int y, int x1, int x2, int dy) {
                if (y + dy < 0 || y + dy >= height || pending >= kMaxSegments)
                    return;  // dropped: the region ends there
                stack[pending++] = {std::uint16_t(y), std::uint16_t(x1), std::uint16_t(x2), std::int16_t(dy)};
            };
            push(y0, x0, x0, 1);
            push(y0 + 1, x0, x0, -1);
            while (pending > 0) {
                const Segment s = stack[--pending];
                const int dy = s.dy, x1 = s.x1, x2 = s.x2;
                const int y = s.y + dy;
                int x = x1;
                while (x >= 0 && belongs(x, y)) {
                    take(x, y);
                    --x;
                }
                int left;
                bool filling;
                if (x == x1) {
                    filling = false;
                    left = x;
                } else {
                    left = x + 1;
                    if (left < x1)
                        push(y, left, x1 - 1, -dy);
                    x = x1 + 1;
                    filling = true;
                }
                for (;;) {
                    if (filling) {
                        while (x < width && belongs(x, y)) {
                            take(x, y);
                            ++x;
                        }
                        push(y, left, x - 1, dy);
                        if (x > x2 + 1)
                            push(y, x2 + 1, x - 1, -dy);
                    }
                    ++x;
                    while (x <= x2 && !belongs(x, y))
                        ++x;
                    left = x;
                    if (x > x2)
                        break;
                    filling = true;
                }
            }
            const std::int64_t tenth = keptCount == kKeptRegions ? kept[kKeptRegions - 1].count : 0;
            if (region.count > minimum && region.count > tenth) {
                int at = 0;
                while (at < keptCount && kept[at].count >= region.count)
                    ++at;
                const int last = std::min(keptCount, kKeptRegions - 1);
                for (int i = last; i > at; --i)
                    kept[i] = kept[i - 1];
                kept[at] = region;
                keptCount = std::min(keptCount + 1, kKeptRegions);
            }
        }

    Gains gains[kKeptRegions];
    int n = 0;
    for (int i = 0; i < keptCount; ++i)
        if (GainsOfSums(kept[i].sums, gains[n]))
            ++n;
    result = {};
    if (n == 0) {
        result.gains = fallback;
        result.none = true;
        return true;
    }
    Gains mean;
    for (int i = 0; i < n; ++i) {
        mean.red += gains[i].red;
        mean.blue += gains[i].blue;
    }
    mean.red /= n;
    mean.blue /= n;
    std::int64_t spreadRed = 0, spreadBlue = 0;
    for (int i = 0; i < n; ++i) {
        spreadRed += (gains[i].red - mean.red) * (gains[i].red - mean.red);
        spreadBlue += (gains[i].blue - mean.blue) * (gains[i].blue - mean.blue);
    }
    result.gains = mean;
    result.none = false;
    result.agree = spreadRed / n < 672400 && spreadBlue / n < 672400;
    return true;
}

// Candidate gains agree with a reference pair within 5 % each (truncated quotients).
bool Agrees(Gains reference, Gains other) {
    return std::llabs(kOne * (reference.red - other.red) / reference.red) <= 205 &&
           std::llabs(kOne * (reference.blue - other.blue) / reference.blue) <= 205;
}

// The working storage of one estimate, owned by the call.
struct PixelStatistics {
    std::unique_ptr<std::uint32_t[]> histograms;  // 3 x 1024
    std::unique_ptr<std::uint8_t[]> colourSet;    // 2^21 bits
    std::unique_ptr<std::uint8_t[]> candidates;   // one bit per pixel
    std::int64_t usable = 0;
    ColourSums usableSums, distinctSums;
    const std::uint16_t* brightestNeutral = nullptr;
    std::int64_t clusterCount[kEntries] = {};
    ColourSums clusterSums[kEntries];
};

void ScanPixels(const std::uint16_t* rendition, const std::uint8_t* mask, std::size_t pixels, const References& refs,
                PixelStatistics& st) {
    std::uint32_t* hr = st.histograms.get();
    std::uint32_t* hg = hr + 1024;
    std::uint32_t* hb = hg + 1024;
    std::int64_t brightestSum = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint16_t* p = rendition + 3 * i;
        const std::int64_t r = p[0], g = p[1], b = p[2], s = r + g + b;
        const bool usable = MaskBit(mask, i);
        const bool inRange = s >= 19680 && s <= 192668;
        const bool bright = r >= 1312 && g >= 1312 && b >= 1312;
        if (usable) {
            ++hr[r / 64];
            ++hg[g / 64];
            ++hb[b / 64];
            ++st.usable;
            st.usableSums.Add(r, g, b);
            const std::size_t colour = std::size_t(r / 512) * 16384 + std::size_t(g / 512) * 128 + std::size_t(b / 512);
            std::uint8_t& bits = st.colourSet[colour >> 3];
            const std::uint8_t bit = std::uint8_t(1u << (colour & 7));
            if (!(bits & bit)) {
                bits |= bit;
                st.distinctSums.Add(r, g, b);
            }
            const bool neutral = r <= 64880 && g <= 64880 && b <= 64880 && kOne * r <= 20480 * g &&
                                 kOne * b <= 20480 * g && kOne * r <= 20480 * b;
            if (neutral && s > brightestSum) {
                brightestSum = s;
                st.brightestNeutral = p;
            }
        }
        if (!usable || !(inRange || bright))
            continue;
        const Chromaticity c = ColourChromaticity(r, g, b);
        for (int e = 0; e < kEntries; ++e) {
            const std::int64_t q = Distance2(c, refs.chroma[e]);
            if (inRange && q < refs.cluster[e]) {
                ++st.clusterCount[e];
                st.clusterSums[e].Add(r, g, b);
            }
            if (bright && q < refs.candidate[e])
                st.candidates[i >> 3] |= std::uint8_t(0x80u >> (i & 7));
        }
    }
}

Gains BrightestPercentile(const PixelStatistics& st, const Gains& fallback) {
    const std::int64_t threshold = st.usable * 1311 / 262144;
    std::int64_t level[3];
    for (int c = 0; c < 3; ++c) {
        const std::uint32_t* h = st.histograms.get() + 1024 * c;
        std::int64_t sum = 0;
        level[c] = -1;
        for (int bin = 1023; bin >= 0; --bin) {
            sum += h[bin];
            if (sum > threshold) {
                level[c] = bin;
                break;
            }
        }
    }
    if (level[0] < 1 || level[1] < 1 || level[2] < 1)
        return fallback;
    return {kOne * level[1] / level[0], kOne * level[1] / level[2]};
}

struct ClusterResult {
    Gains gains;
    bool dominant = false;
    bool tooFew = true;
};

ClusterResult DominantCluster(const PixelStatistics& st, const References& refs) {
    ClusterResult result;
    result.gains = refs.fallback;
    int best = -1;
    for (int i = 0; i < kEntries; ++i)
        if (st.clusterCount[i] > 0 && (best < 0 || st.clusterCount[i] > st.clusterCount[best]))
            best = i;
    if (best < 0 || st.clusterCount[best] < 10)
        return result;
    result.tooFew = false;
    const std::int64_t count = st.clusterCount[best];
    std::int64_t runnerUp = 0;
    for (int i = 0; i < kEntries; ++i) {
        if (i == best)
            continue;
        const std::int64_t reach = refs.disc[i] + refs.disc[best];
        if (Distance2(refs.chroma[best], refs.chroma[i]) > reach * reach)
            runnerUp = std::max(runnerUp, st.clusterCount[i]);
    }
    if (GainsOfSums(st.clusterSums[best], result.gains))
        result.dominant = runnerUp == 0 || kOne * runnerUp / count < 2048;
    else
        result.gains = refs.fallback;
    return result;
}

} // namespace

std::int32_t EstimateAutoWhiteBalance(const std::uint16_t* rendition, const std::uint8_t* mask, std::int32_t width,
                                      std::int32_t height, std::int32_t brightness, std::int32_t mode,
                                      std::int32_t* redGain, std::int32_t* blueGain, std::int32_t* slotRedGains,
                                      std::int32_t* slotBlueGains, std::int32_t* slotWeights,
                                      std::int32_t* slotAgreement) {
    if (slotWeights)
        std::fill(slotWeights, slotWeights + kSlots, 0);
    if (slotAgreement)
        std::fill(slotAgreement, slotAgreement + kSlots, 0);
    if (!rendition || !mask || !redGain || !blueGain || width < 1 || width > kMaxSide || height < 1 ||
        height > kMaxSide)
        return kAutoWhiteBalanceBadArguments;
    if (mode != 0 && mode != 1)
        return kAutoWhiteBalanceBadArguments;
    if (brightness > kBrightSceneCode) {
        *redGain = kBrightSceneGains[mode][0];
        *blueGain = kBrightSceneGains[mode][1];
        return kAutoWhiteBalanceOk;
    }

    const References refs(mode, brightness);
    const std::size_t pixels = std::size_t(width) * height;
    PixelStatistics st;
    st.histograms = Zeroed<std::uint32_t>(3 * 1024);
    st.colourSet = Zeroed<std::uint8_t>((std::size_t(1) << 21) / 8);
    st.candidates = Zeroed<std::uint8_t>((pixels + 7) / 8);
    if (!st.histograms || !st.colourSet || !st.candidates)
        return kAutoWhiteBalanceNoMemory;
    ScanPixels(rendition, mask, pixels, refs, st);

    Gains candidates[kSlots];
    for (Gains& g : candidates)
        g = refs.fallback;
    const ClusterResult cluster = DominantCluster(st, refs);
    candidates[1] = cluster.gains;
    RegionResult regions;
    if (!EstimateRegionWhiteBalance(rendition, st.candidates.get(), width, height, refs.fallback, regions))
        return kAutoWhiteBalanceNoMemory;
    candidates[3] = regions.gains;
    candidates[5] = BrightestPercentile(st, refs.fallback);
    if (!GainsOfSums(st.usableSums, candidates[7]))
        candidates[7] = refs.fallback;
    if (!GainsOfSums(st.distinctSums, candidates[9]))
        candidates[9] = refs.fallback;
    const std::uint16_t* n = st.brightestNeutral;
    if (n && n[0] && n[1] && n[2])
        candidates[11] = {kOne * n[1] / n[0], kOne * n[1] / n[2]};

    std::int64_t weights[kSlots] = {};
    for (int j = 1; j < kSlots; j += 2)
        weights[j] = refs.IsPlausible(candidates[j]) ? 1 : 0;
    if (weights[1] == 1 && cluster.dominant)
        weights[1] = 4;
    if (weights[3] == 1 && regions.agree)
        weights[3] = 3;
    if (cluster.tooFew)
        weights[1] = 0;
    if (regions.none)
        weights[3] = 0;

    // Vote: each slot gathers the weights of the slots that agree with it.
    std::int64_t total[kSlots] = {};
    Gains average[kSlots];
    std::int64_t best = 0;
    for (int j = 0; j < kSlots; ++j) {
        if (weights[j] <= 0)
            continue;
        Gains sum;
        for (int i = 0; i < kSlots; ++i)
            if (weights[i] > 0 && Agrees(candidates[j], candidates[i])) {
                total[j] += weights[i];
                sum.red += weights[i] * candidates[i].red;
                sum.blue += weights[i] * candidates[i].blue;
            }
        average[j] = {sum.red / total[j], sum.blue / total[j]};
        best = std::max(best, total[j]);
    }
    Gains result = refs.fallback;
    int chosen = -1;
    if (best > 0) {
        std::int64_t closest = 0;
        for (int j = 0; j < kSlots; ++j) {
            if (total[j] != best)
                continue;
            const std::int64_t distance = std::llabs(average[j].red - kOne) + std::llabs(average[j].blue - kOne);
            if (chosen < 0 || distance < closest) {
                chosen = j;
                closest = distance;
            }
        }
        result = average[chosen];
    }

    *redGain = std::int32_t(result.red);
    *blueGain = std::int32_t(result.blue);
    for (int j = 0; j < kSlots; ++j) {
        const bool odd = j & 1;
        if (slotRedGains)
            slotRedGains[j] = odd ? std::int32_t(candidates[j].red) : 0;
        if (slotBlueGains)
            slotBlueGains[j] = odd ? std::int32_t(candidates[j].blue) : 0;
        if (slotWeights)
            slotWeights[j] = std::int32_t(weights[j]);
        if (slotAgreement)
            slotAgreement[j] = weights[j] > 0 && chosen >= 0 && Agrees(candidates[chosen], candidates[j]) ? 1 : 0;
    }
    return kAutoWhiteBalanceOk;
}
