// Small arithmetic kernels of the Bayer raw corrections: recursive line filters over runs of
// 25 values (12-bit fixed point and float, forwards and backwards for zero-phase smoothing)
// and a 5 x 5 weighted sum of 16-bit samples. Inline: they sit in the inner loops of the
// column rebuild.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kFilterRunLength = 25;

// y[i] = (b[0] x[i] + sum over j = 1 .. min(n, i + 1) - 1 of (b[j] x[i - j] - a[j] y[i - j])) >> 12;
// a[0] is 4096 implicitly. Returns the last y.
inline std::int32_t FilterRunForwardFixed(const std::int32_t* a, const std::int32_t* b, const std::int32_t* x,
                                          std::int32_t* y, int n) {
    for (int i = 0; i < kFilterRunLength; ++i) {
        std::int32_t acc = b[0] * x[i];
        const int taps = n < i + 1 ? n : i + 1;
        for (int j = 1; j < taps; ++j)
            acc += b[j] * x[i - j] - a[j] * y[i - j];
        y[i] = acc >> 12;
    }
    return y[kFilterRunLength - 1];
}

// The same recursion run from index 24 down to 0; returns y[0].
inline std::int32_t FilterRunBackwardFixed(const std::int32_t* a, const std::int32_t* b, const std::int32_t* x,
                                           std::int32_t* y, int n) {
    for (int i = kFilterRunLength - 1; i >= 0; --i) {
        std::int32_t acc = b[0] * x[i];
        const int reach = kFilterRunLength - i;
        const int taps = n < reach ? n : reach;
        for (int j = 1; j < taps; ++j)
            acc += b[j] * x[i + j] - a[j] * y[i + j];
        y[i] = acc >> 12;
    }
    return y[0];
}

// y[i] = b[0] x[i] + sum over j = 1 .. min(i + 1, 5) - 1 of (b[j] x[i - j] - a[j] y[i - j]).
inline void FilterRunForwardFloat(float* y, const float* a, const float* x, const float* b) {
    for (int i = 0; i < kFilterRunLength; ++i) {
        double acc = double(b[0]) * x[i];
        const int taps = i + 1 < 5 ? i + 1 : 5;
        for (int j = 1; j < taps; ++j)
            acc += double(b[j]) * x[i - j] - double(a[j]) * y[i - j];
        y[i] = float(acc);
    }
}

inline void FilterRunBackwardFloat(const float* a, float* y, const float* x, const float* b) {
    for (int i = kFilterRunLength - 1; i >= 0; --i) {
        double acc = double(b[0]) * x[i];
        const int reach = kFilterRunLength - i;
        const int taps = reach < 5 ? reach : 5;
        for (int j = 1; j < taps; ++j)
            acc += double(b[j]) * x[i + j] - double(a[j]) * y[i + j];
        y[i] = float(acc);
    }
}

// (a + 2 b + c) / 4, truncated.
inline std::uint16_t Smooth121(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return std::uint16_t((std::uint32_t(a) + 2u * b + c) / 4u);
}

// Sum of w[(dy + 2) * 5 + dx + 2] * s[dy * stride + dx] over dy, dx in -2..2, unscaled.
inline std::int32_t WeightedSum5x5(const std::int32_t* w, const std::uint16_t* s, int stride) {
    std::int32_t sum = 0;
    for (int dy = -2; dy <= 2; ++dy) {
        const std::uint16_t* row = s + std::ptrdiff_t(dy) * stride;
        const std::int32_t* wr = w + (dy + 2) * 5 + 2;
        for (int dx = -2; dx <= 2; ++dx)
            sum += wr[dx] * std::int32_t(row[dx]);
    }
    return sum;
}
