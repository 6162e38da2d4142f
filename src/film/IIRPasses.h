// The row and column passes of the two-dimensional recursive smoothing filters, the
// allocation of their per-column state, and the 3x3 weighted sums and pseudo-medians that
// the Bayer interpolation applies pixel by pixel. Plain functions without state.
//
// A section is eight coefficients b0 b1 b2 0 a0 a1 a2 0; a pass receives the numerator
// group (position 0) and the denominator group (position 4) as two pointers and computes
// y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2. Fixed-point sections hold the values times
// 4096 (12 fractional bits). Source and destination rows may be the same.
#pragma once

#include <cstdint>

// Recursion state of one column: x1, x2 (previous inputs), y1, y2 (previous outputs).
template <typename T>
struct IIRColumnState {
    T x1, x2, y1, y2;
};

void IIRForwardRow_Float(const float* numerator, const float* denominator, const float* source,
                         float* destination, int count, float upper, float lower);
void IIRBackwardRow_Float(const float* numerator, int count, const float* denominator,
                          const float* source, float* destination);
void IIRColumnStep_Float(const float* numerator, const float* denominator, const float* source,
                         float* destination, IIRColumnState<float>* state, int count);

void IIRForwardRow_Short(int count, const std::int16_t* source, std::int16_t* destination,
                         const std::int32_t* numerator, const std::int32_t* denominator, int shift);
void IIRBackwardRow_Short(std::int16_t* destination, const std::int16_t* source, int count,
                          const std::int32_t* numerator, const std::int32_t* denominator, int shift);
void IIRColumnStep_Short(IIRColumnState<std::int16_t>* state, int count, const std::int16_t* source,
                         std::int16_t* destination, const std::int32_t* numerator,
                         const std::int32_t* denominator, int shift);

void IIRForwardRow_UShort(int count, const std::uint16_t* source, std::uint16_t* destination,
                          const std::int32_t* numerator, const std::int32_t* denominator, int shift);
void IIRBackwardRow_UShort(int count, const std::uint16_t* source, std::uint16_t* destination,
                           const std::int32_t* numerator, const std::int32_t* denominator, int shift);
void IIRColumnStep_UShort(int count, IIRColumnState<std::int32_t>* state, const std::uint16_t* source,
                          std::uint16_t* destination, const std::int32_t* numerator,
                          const std::int32_t* denominator, int shift);

// 16-byte aligned state buffers of 8 (16-bit records) or 16 bytes per column, records not
// initialised (the filter clears them at the start of a run); the 8-byte form is rounded
// up to a multiple of 16 bytes with the added bytes zeroed. Null for 0 columns or when
// memory runs out. Release with FreeIIRState.
void* AllocIIRState8(int columns);
void* AllocIIRState16(int columns);
void FreeIIRState(void* state);

// 3x3 weighted sums at the centre sample; weights in row order.
std::int32_t Convolve3x3_UShort(const std::int32_t* weights, const std::uint16_t* centre, int stride, int shift);
std::int32_t Convolve3x3_Short(const std::int32_t* weights, const std::int16_t* centre, int stride, int shift);
float Convolve3x3_Float(const float* weights, int stride, const float* centre, float divisor);

// The median of the three row medians of the 3x3 window.
std::int16_t PseudoMedian3x3_Short(const std::int16_t* centre, int stride);
// Horizontal neighbours `step` samples away.
std::uint16_t PseudoMedian3x3_UShort(int stride, const std::uint16_t* centre, int step);
float PseudoMedian3x3_Float(const float* centre, int stride);

// The middle one of three values, in this order of comparisons (which also fixes the
// answer for floats that are not numbers).
template <typename T>
inline T Median3(T a, T b, T c) {
    if (c > b)
        return a > c ? c : a >= b ? a : b;
    return a > b ? b : a < c ? c : a;
}
inline std::int16_t Median3_Short(std::int16_t a, std::int16_t b, std::int16_t c) { return Median3(a, b, c); }
inline std::uint16_t Median3_UShort(std::uint16_t a, std::uint16_t b, std::uint16_t c) { return Median3(a, b, c); }
inline float Median3_Float(float a, float b, float c) { return Median3(a, b, c); }
