// Small kernels over converted 16-bit Bayer rows of a capture: defect marks, outlier limits,
// dark-area smoothing, listed pixel repair and the column kernels. All rows have a stride of
// `stride` samples; callers keep the rows above and below that a kernel reads.
#pragma once

#include <cstdint>

// Mode bits of a pixel defect list entry.
enum PixelRepairMode : std::uint16_t {
    kRepairNeighbourMask = 0x00FF,
    kRepairAdaptive = 0x0100,
    kRepairFixedKernel = 0x0400,
    kRepairDiagonals = 0x1000,
    kRepairSkipDark = 0x2000,
};

// Bit set: 0xFFFF; an unmarked 0xFFFF becomes 0xFFFE.
void ApplyDefectMarks(std::uint16_t* row, const std::uint32_t* defectBits, int width);
// Limits every pixel (columns 2..width - 3) to its eight same-colour neighbours' range widened
// by half its span; a pixel lowered clears its bit. out may be in.
void ClampToNeighbourRange(int stride, std::uint16_t* out, const std::uint16_t* in, std::uint32_t* defectBits,
                           int width);
// Smooths noise in dark areas with the strength measured from the leading rows (at least 1).
// out is not in.
void SmoothDarkArea(std::uint16_t* out, const std::uint16_t* in, int stride, int width, int strength);
// The plain one-pixel-at-a-time forms of the three above, which the vector forms match exactly.
void ApplyDefectMarksScalar(std::uint16_t* row, const std::uint32_t* defectBits, int width);
void ClampToNeighbourRangeScalar(int stride, std::uint16_t* out, const std::uint16_t* in, std::uint32_t* defectBits,
                                 int width);
void SmoothDarkAreaScalar(std::uint16_t* out, const std::uint16_t* in, int stride, int width, int strength);
// Repairs the pixels of a row's defect list (a 32-bit header whose low 16 bits count the
// entries, then per entry the column in the low and the mode in the high 16 bits); entries at
// or beyond width are skipped.
void RepairListedPixels(const std::uint32_t* list, std::uint16_t* row, int stride, std::uint32_t* defectBits,
                        const std::uint16_t* thresholds, int width);
void RepairListedPixelAdaptive(std::uint16_t* row, int stride, int column, std::uint16_t mode, int threshold);
// Weak columns (types 4 and 6) of a column list of four 16-bit fields per entry.
void SmoothWeakColumns(const std::uint16_t* columns, std::uint16_t* middle, const std::uint16_t* above,
                       const std::uint16_t* below, int count, int threshold, int width);
// One pixel of a column whose even and odd rows carry opposite offsets; reads this row and the
// eleven below (stride = width).
void CorrectColumnParityOffset(int width, int column, std::uint16_t* row);
// One rebuilt pixel of a defective column pulled to its colour's local mean.
void SmoothDefectColumnPixel(std::uint16_t* pixel, int stride);

// The names the streaming correction uses.
inline constexpr auto& MarkDefectPixels = ApplyDefectMarks;
inline constexpr auto& LimitSpikes = ClampToNeighbourRange;
inline constexpr auto& FilterDarkRow = SmoothDarkArea;
inline constexpr auto& RepairShadowColumns = SmoothWeakColumns;
inline constexpr auto& RepairColumnRow = CorrectColumnParityOffset;
inline constexpr auto& SmoothBadColumnNeighbourhood = SmoothDefectColumnPixel;
