// SSE2 row and column passes of the sharpen and blur stage in three-channel mode (a
// luminance and two chroma values per pixel). They form the same kernel sums as the plain
// passes but scale them by a single-precision reciprocal, truncate and saturate to signed
// 16 bits, so a result differs from the plain integer division by at most one, and a
// scaled sum above 32767 is stored as 32767.
#pragma once

#include <cstdint>

// The vector constants, each on its own 16-byte boundary.
struct CSharpenVectorConstants {
    std::uint16_t* rowWeights = nullptr;      // 3 vectors: (wY[k], wC[k], wC[k]) for taps 0..7
    std::uint16_t* tap8Mask = nullptr;        // 1 vector: the ninth pixel's three values when n = 9
    float* rowReciprocals = nullptr;          // (1/SY, 1/SC, 1/SC, 0)
    std::uint16_t* columnWeights = nullptr;   // 9 taps x 24 weights: wY at 0, 3, .., 21, wC elsewhere
    float* columnReciprocals = nullptr;       // 1/SY four times

    // False (and nothing held) when memory is exhausted.
    bool Allocate();
    void Release();
    bool IsAllocated() const { return rowWeights && tap8Mask && rowReciprocals && columnWeights && columnReciprocals; }
    // Rebuilds every constant from the two kernels (n taps, weights up to 65535) and sums.
    void Build(const std::int32_t* lumaKernel, const std::int32_t* chromaKernel, int taps, std::uint32_t lumaSum,
               std::uint32_t chromaSum);
};

// What a pass reads besides its lines.
struct CSharpenPassInput {
    const CSharpenVectorConstants* constants = nullptr;
    const std::int32_t* lumaKernel = nullptr;
    const std::int32_t* chromaKernel = nullptr;
    std::uint32_t lumaSum = 1;
    std::uint32_t chromaSum = 1;
    int taps = 3;
    std::uint32_t pixels = 0;
};

// Row pass: `padded` holds the line's pixels framed by (taps - 1) / 2 copies of its first
// and last pixel (three values each); writes exactly `pixels` pixels of `out`. Reads no
// value beyond 3 x (pixels + taps - 1).
using SharpenRowPass = void (*)(const CSharpenPassInput& input, const std::uint16_t* padded, std::uint16_t* out);
void RowPass3(const CSharpenPassInput& input, const std::uint16_t* padded, std::uint16_t* out);
void RowPass5(const CSharpenPassInput& input, const std::uint16_t* padded, std::uint16_t* out);
void RowPass7(const CSharpenPassInput& input, const std::uint16_t* padded, std::uint16_t* out);
void RowPass9(const CSharpenPassInput& input, const std::uint16_t* padded, std::uint16_t* out);

// Column pass: `lines` are the `taps` row-filtered lines, oldest (tap 0) first. Blocks of
// eight pixels scale by 1/SY; the last pixels % 8 divide with integers (SY for the
// luminance, SC for the chroma values) and keep the low 16 bits.
using SharpenColumnPass = void (*)(const CSharpenPassInput& input, const std::uint16_t* const* lines,
                                   std::uint16_t* out);
void ColumnPass3(const CSharpenPassInput& input, const std::uint16_t* const* lines, std::uint16_t* out);
void ColumnPass(const CSharpenPassInput& input, const std::uint16_t* const* lines, std::uint16_t* out);

// The passes for a kernel length: rows 3, 5, 9 (above 8) or 7; columns 3 or the general one.
SharpenRowPass SelectRowPass(int taps);
SharpenColumnPass SelectColumnPass(int taps);
