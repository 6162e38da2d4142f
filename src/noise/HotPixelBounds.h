// Inside the hot-pixel filter: the neighbourhood sets and their statistics, the fill
// estimates of a sample from its neighbours, and the three colour-consistency bounds that
// predict a candidate sample from the other colour planes around it.
#pragma once

#include <cstddef>
#include <cstdint>

struct HotPixelJob;

namespace hotpixel {

struct Offset {
    int dx;
    int dy;
};

// The samples around one position of the mosaic.
struct Window {
    const std::uint16_t* centre;
    std::ptrdiff_t stride; // samples per row
    int At(int dx, int dy) const { return centre[dy * stride + dx]; }
};

// Members in the order the statistics rely on (first largest, first smallest).
inline constexpr Offset kR8[8] = {{-2, -2}, {0, -2}, {2, -2}, {-2, 0}, {2, 0}, {-2, 2}, {0, 2}, {2, 2}};
inline constexpr Offset kD4[4] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
inline constexpr Offset kNB12[12] = {{-2, -2}, {0, -2}, {2, -2},  {-2, 0}, {2, 0},  {-2, 2},
                                     {0, 2},   {2, 2},  {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
inline constexpr Offset kC4[4] = {{-1, 0}, {0, -1}, {0, 1}, {1, 0}};
inline constexpr Offset kH2[2] = {{-1, 0}, {1, 0}};
inline constexpr Offset kV2[2] = {{0, -1}, {0, 1}};
inline constexpr Offset kH4[4] = {{-1, -2}, {1, -2}, {-1, 2}, {1, 2}};
inline constexpr Offset kV4[4] = {{-2, -1}, {2, -1}, {-2, 1}, {2, 1}};
inline constexpr Offset kK8[8] = {{-1, -2}, {1, -2}, {-2, -1}, {2, -1}, {-2, 1}, {2, 1}, {-1, 2}, {1, 2}};
inline constexpr Offset kS4[4] = {{-2, -2}, {2, -2}, {-2, 2}, {2, 2}};
inline constexpr Offset kX4[4] = {{-2, 0}, {0, -2}, {2, 0}, {0, 2}};
inline constexpr Offset kG12[12] = {{-2, -2}, {0, -2}, {2, -2}, {-1, -1}, {1, -1}, {-2, 0},
                                    {2, 0},   {-1, 1}, {1, 1},  {-2, 2},  {0, 2},  {2, 2}};
inline constexpr Offset kQ12[12] = {{-1, -2}, {1, -2}, {-2, -1}, {0, -1}, {2, -1}, {-1, 0},
                                    {1, 0},   {-2, 1}, {0, 1},   {2, 1},  {-1, 2}, {1, 2}};
inline constexpr Offset kH6[6] = {{-1, -2}, {1, -2}, {1, 0}, {-1, 0}, {1, 2}, {-1, 2}};
inline constexpr Offset kV6[6] = {{-2, -1}, {0, -1}, {2, -1}, {-2, 1}, {0, 1}, {2, 1}};

// PLAIN: every member. NONZERO: mean, minimum and deviation of the non-zero members, maximum
// of all. TRIMMED: the non-zero members, from four on without one largest and one smallest.
enum class EMode { ePlain, eNonZero, eTrimmed };

struct SetStats {
    double mean;
    double s; // standard deviation; -1 when a NONZERO or TRIMMED set has no non-zero member
    int min;
    int max;
    int zeros; // zero members, whatever the mode
};

SetStats Summarise(const Window& w, const Offset* set, int count, EMode mode);

// The mode of `RingFillValue`: the trimmed mean, or the cut mean used among many zeros.
enum class ERingMode { eTrimmed, eCut };

int GreenFillValue(const Window& w);
int RingFillValue(const Window& w, ERingMode mode);

// Upper bound of a green sample, upper and lower bounds of a red or blue sample; NaN where
// the neighbourhood is flat in the way the decisions expect.
double GreenHotBound(const Window& w, const HotPixelJob& job);
double RedBlueHotBound(const Window& w, ERingMode mode, const HotPixelJob& job);
double RedBlueDarkBound(const Window& w, ERingMode mode, const HotPixelJob& job);

// The thresholds of one run: Ta (distance from every same-colour neighbour), Tb (distance
// from the left one), Tc (brightness of a bright candidate), Th (neighbours of a zero).
struct FilterThresholds {
    int ta;
    int tb;
    int tc;
    int th;
};
// Also writes the job's `threshold`.
FilterThresholds ComputeFilterThresholds(HotPixelJob& job);

// Screening blocks: a run of this many samples in which no sample is a zero, a bright
// candidate or far from its left same-colour neighbour is passed in one test.
inline constexpr int kScreenBlock = 16;
// True when some of `count` samples (each with the sample two to its left readable) needs
// more than the screening; the SSE2 form tests kScreenBlock samples and answers the same.
bool BlockNeedsScan(const std::uint16_t* samples, int count, const FilterThresholds& t);
bool BlockNeedsScanSSE2(const std::uint16_t* samples, const FilterThresholds& t);

// max(a, b) is a when a > b, else b; min(a, b) is a when a < b, else b. With a NaN operand
// the second one wins, which the bounds rely on.
inline double OrderedMax(double a, double b) {
    return a > b ? a : b;
}
inline double OrderedMin(double a, double b) {
    return a < b ? a : b;
}

} // namespace hotpixel
