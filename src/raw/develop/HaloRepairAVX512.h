// The halo repair's widest loops in AVX-512 (F and BW), sixteen samples a vector, for
// processors that have it. Each gives the bytes of the repair's AVX2 and plain loops.
#pragma once

#include <cstdint>

// True when the halo repair runs these loops: the processor has AVX-512 and they are not
// switched off.
bool UseHaloRepairAVX512();

// Switches the loops off (or on again where the processor has them), so that tests can compare
// the vector forms; answers whether they were in use.
bool SetHaloRepairAVX512(bool use);

// A fixed divisor of 32-bit sums below 2^31: n -> (n + ((n x low) >> 32)) >> shift.
struct SHaloDivision {
    std::uint32_t low = 0;
    int shift = 0;
};

// acc[i] += add[i] - sub[i] over samples [from, to).
void HaloSlideRowAVX512(std::uint32_t* acc, const std::uint16_t* add, const std::uint16_t* sub, int from,
                        int to);

// out[i] = sum over j < rowCount of rows[j][i] + sum over k < count of columns[k][i] over
// samples [from, to) (rowCount at least 2).
void HaloAddColumnsAVX512(std::uint32_t* out, const std::uint32_t* const* columns, int count,
                          const std::uint16_t* const* rows, int rowCount, int from, int to);

// centre[3 (x - x0) + c] = the 3 x 3 box sum of sample c of pixel x over the rows above, own
// and below, for pixels x0 .. x1 (centre holds 3 (x1 - x0 + 1) + 6 samples).
void HaloBoxesAVX512(const std::uint16_t* above, const std::uint16_t* own, const std::uint16_t* below,
                     std::uint32_t* centre, int x0, int x1);

// The pixels [from, to) by their rule bytes, sixteen a step: rule 0 the plain disk mean
// total / plain, rule 1 the weighted one (total + box) / weighted, rule 2 the source kept.
// `box` is indexed from pixel 0 as `total` is. Returns where the steps end.
int HaloMeansAVX512(const std::uint32_t* total, const std::uint32_t* box, const std::uint8_t* rules,
                    const std::uint16_t* source, std::uint16_t* pixels, int from, int to, SHaloDivision plain,
                    SHaloDivision weighted);
