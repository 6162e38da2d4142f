#include "film/IIRPasses.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

template <typename T>
inline std::int32_t FixedSection(const std::int32_t* b, const std::int32_t* a, std::int32_t x, std::int32_t x1,
                                 std::int32_t x2, std::int32_t y1, std::int32_t y2, int shift) {
    // Products and the sum wrap as 32-bit integers; the shift rounds toward minus infinity.
    const std::uint32_t sum = std::uint32_t(b[0]) * std::uint32_t(x) + std::uint32_t(b[1]) * std::uint32_t(x1) +
                              std::uint32_t(b[2]) * std::uint32_t(x2) - std::uint32_t(a[1]) * std::uint32_t(y1) -
                              std::uint32_t(a[2]) * std::uint32_t(y2);
    return std::int32_t(sum) >> shift;
}

inline std::uint16_t ClampUShort(std::int32_t v) {
    return v <= 0 ? 0 : v >= 65535 ? 65535 : std::uint16_t(v);
}

// 16-byte aligned memory of `bytes` bytes (a multiple of 16), not initialised; null on
// failure.
void* AllocAligned(std::size_t bytes) {
    void* p = nullptr;
    if (posix_memalign(&p, 16, bytes) != 0)
        return nullptr;
    return p;
}

} // namespace

void IIRForwardRow_Float(const float* b, const float* a, const float* source, float* destination, int count,
                         float upper, float lower) {
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int i = 0; i < count; ++i) {
        float x = source[i];
        if (!(x > lower))
            x = lower;
        if (!(x < upper))
            x = upper;
        const float y = (b[1] * x1 - a[1] * y1) + b[0] * x + (b[2] * x2 - a[2] * y2);
        destination[i] = y;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }
}

void IIRBackwardRow_Float(const float* b, int count, const float* a, const float* source, float* destination) {
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int i = count - 1; i >= 0; --i) {
        const float x = source[i];
        const float y = (b[1] * x1 - a[1] * y1) + b[0] * x + (b[2] * x2 - a[2] * y2);
        destination[i] = y;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }
}

void IIRColumnStep_Float(const float* b, const float* a, const float* source, float* destination,
                         IIRColumnState<float>* state, int count) {
    for (int j = 0; j < count; ++j) {
        IIRColumnState<float>& s = state[j];
        const float x = source[j];
        const float y = (b[1] * s.x1 - a[1] * s.y1) + b[0] * x + (b[2] * s.x2 - a[2] * s.y2);
        s = {x, s.x1, y, s.y1};
        destination[j] = y;
    }
}

void IIRForwardRow_Short(int count, const std::int16_t* source, std::int16_t* destination, const std::int32_t* b,
                         const std::int32_t* a, int shift) {
    std::int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int i = 0; i < count; ++i) {
        const std::int32_t x = source[i];
        const std::int16_t y = std::int16_t(FixedSection<std::int16_t>(b, a, x, x1, x2, y1, y2, shift));
        destination[i] = y;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }
}

void IIRBackwardRow_Short(std::int16_t* destination, const std::int16_t* source, int count, const std::int32_t* b,
                          const std::int32_t* a, int shift) {
    std::int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int i = count - 1; i >= 0; --i) {
        const std::int32_t x = source[i];
        const std::int16_t y = std::int16_t(FixedSection<std::int16_t>(b, a, x, x1, x2, y1, y2, shift));
        destination[i] = y;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }
}

void IIRColumnStep_Short(IIRColumnState<std::int16_t>* state, int count, const std::int16_t* source,
                         std::int16_t* destination, const std::int32_t* b, const std::int32_t* a, int shift) {
    for (int j = 0; j < count; ++j) {
        IIRColumnState<std::int16_t>& s = state[j];
        const std::int16_t x = source[j];
        const std::int16_t y = std::int16_t(FixedSection<std::int16_t>(b, a, x, s.x1, s.x2, s.y1, s.y2, shift));
        s = {x, s.x1, y, s.y1};
        destination[j] = y;
    }
}

void IIRForwardRow_UShort(int count, const std::uint16_t* source, std::uint16_t* destination,
                          const std::int32_t* b, const std::int32_t* a, int shift) {
    std::int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int i = 0; i < count; ++i) {
        const std::int32_t x = source[i];
        const std::int32_t y = FixedSection<std::uint16_t>(b, a, x, x1, x2, y1, y2, shift);
        destination[i] = ClampUShort(y);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }
}

void IIRBackwardRow_UShort(int count, const std::uint16_t* source, std::uint16_t* destination,
                           const std::int32_t* b, const std::int32_t* a, int shift) {
    std::int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int i = count - 1; i >= 0; --i) {
        const std::int32_t x = source[i];
        const std::int32_t y = FixedSection<std::uint16_t>(b, a, x, x1, x2, y1, y2, shift);
        destination[i] = ClampUShort(y);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }
}

void IIRColumnStep_UShort(int count, IIRColumnState<std::int32_t>* state, const std::uint16_t* source,
                          std::uint16_t* destination, const std::int32_t* b, const std::int32_t* a, int shift) {
    for (int j = 0; j < count; ++j) {
        IIRColumnState<std::int32_t>& s = state[j];
        const std::int32_t x = source[j];
        const std::int32_t y = FixedSection<std::uint16_t>(b, a, x, s.x1, s.x2, s.y1, s.y2, shift);
        s = {x, s.x1, y, s.y1};
        destination[j] = ClampUShort(y);
    }
}

void* AllocIIRState8(int columns) {
    if (columns <= 0)
        return nullptr;
    const std::size_t size = std::size_t(columns) * 8;
    const bool padded = size % 16 != 0;
    void* state = AllocAligned(padded ? size + 8 : size);
    // The records are cleared by the filter run; the padding is zeroed here so that a
    // vector pass over whole 16-byte groups reads defined values.
    if (state && padded)
        std::memset(static_cast<std::uint8_t*>(state) + size, 0, 8);
    return state;
}

void* AllocIIRState16(int columns) {
    return columns > 0 ? AllocAligned(std::size_t(columns) * 16) : nullptr;
}

void FreeIIRState(void* state) {
    std::free(state);
}

std::int32_t Convolve3x3_UShort(const std::int32_t* w, const std::uint16_t* c, int stride, int shift) {
    const std::uint16_t* u = c - stride;
    const std::uint16_t* d = c + stride;
    const std::int32_t sum = w[0] * u[-1] + w[1] * u[0] + w[2] * u[1] + w[3] * c[-1] + w[4] * c[0] + w[5] * c[1] +
                             w[6] * d[-1] + w[7] * d[0] + w[8] * d[1];
    return sum >> shift;
}

std::int32_t Convolve3x3_Short(const std::int32_t* w, const std::int16_t* c, int stride, int shift) {
    const std::int16_t* u = c - stride;
    const std::int16_t* d = c + stride;
    const std::int32_t sum = w[0] * u[-1] + w[1] * u[0] + w[2] * u[1] + w[3] * c[-1] + w[4] * c[0] + w[5] * c[1] +
                             w[6] * d[-1] + w[7] * d[0] + w[8] * d[1];
    return sum >> shift;
}

float Convolve3x3_Float(const float* w, int stride, const float* c, float divisor) {
    const float* u = c - stride;
    const float* d = c + stride;
    float sum = 0.0f;
    sum += w[0] * u[-1];
    sum += w[1] * u[0];
    sum += w[2] * u[1];
    sum += w[3] * c[-1];
    sum += w[4] * c[0];
    sum += w[5] * c[1];
    sum += w[6] * d[-1];
    sum += w[7] * d[0];
    sum += w[8] * d[1];
    return sum / divisor;
}

std::int16_t PseudoMedian3x3_Short(const std::int16_t* c, int stride) {
    const std::int16_t* u = c - stride;
    const std::int16_t* d = c + stride;
    return Median3(Median3(u[-1], u[0], u[1]), Median3(c[-1], c[0], c[1]), Median3(d[-1], d[0], d[1]));
}

std::uint16_t PseudoMedian3x3_UShort(int stride, const std::uint16_t* c, int step) {
    const std::uint16_t* u = c - stride;
    const std::uint16_t* d = c + stride;
    return Median3(Median3(u[-step], u[0], u[step]), Median3(c[-step], c[0], c[step]),
                   Median3(d[-step], d[0], d[step]));
}

float PseudoMedian3x3_Float(const float* c, int stride) {
    const float* u = c - stride;
    const float* d = c + stride;
    return Median3(Median3(u[-1], u[0], u[1]), Median3(c[-1], c[0], c[1]), Median3(d[-1], d[0], d[1]));
}
