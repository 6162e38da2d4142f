#include "kernels/IIRFilters2D.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "film/IIRPasses.h"

namespace {

struct SIIRTables {
    std::array<float, 8 * kIIRTableEntries> second{};
    std::array<float, 16 * kIIRTableEntries> fourth{};
    std::array<std::int32_t, 8 * kIIRTableEntries> secondQ12{};
    std::array<std::int32_t, 16 * kIIRTableEntries> fourthQ12{};
};

// One bilinear-transform Butterworth section of damping q for K = tan(pi / (2P)).
void MakeSection(float* out, double k, double q) {
    const double n = 1.0 / (1.0 + q * k + k * k);
    out[0] = float(k * k * n);
    out[1] = float(2.0 * k * k * n);
    out[2] = float(k * k * n);
    out[3] = 0.0f;
    out[4] = 1.0f;
    out[5] = float(2.0 * (k * k - 1.0) * n);
    out[6] = float((1.0 - q * k + k * k) * n);
    out[7] = 0.0f;
}

void MakeIdentity(float* out) {
    std::fill(out, out + 8, 0.0f);
    out[0] = 1.0f;
    out[4] = 1.0f;
}

const SIIRTables& Tables() {
    static const SIIRTables tables = [] {
        SIIRTables t;
        static const double kFirstPeriods[8] = {1.05, 1.15, 1.25, 1.375, 1.5, 1.75, 2.0, 2.25};
        const double pi = std::acos(-1.0);
        for (int i = 0; i < kIIRTableEntries; ++i) {
            float* second = &t.second[8 * i];
            float* fourth = &t.fourth[16 * i];
            if (i == 0) {
                MakeIdentity(second);
                MakeIdentity(fourth);
                MakeIdentity(fourth + 8);
            } else {
                const double period = i <= 8 ? kFirstPeriods[i - 1] : (i - 4) / 2.0;
                const double k = std::tan(pi / (2.0 * period));
                MakeSection(second, k, std::sqrt(2.0));
                MakeSection(fourth, k, 2.0 * std::sin(pi / 8.0));
                MakeSection(fourth + 8, k, 2.0 * std::sin(3.0 * pi / 8.0));
            }
        }
        for (std::size_t i = 0; i < t.second.size(); ++i)
            t.secondQ12[i] = std::int32_t(double(t.second[i]) * 4096.0);
        for (std::size_t i = 0; i < t.fourth.size(); ++i)
            t.fourthQ12[i] = std::int32_t(double(t.fourth[i]) * 4096.0);
        return t;
    }();
    return tables;
}

int ClampIndex(int index) {
    return std::clamp(index, 0, kIIRTableEntries - 1);
}

} // namespace

const float* SecondOrderCoefficients(int index) {
    return &Tables().second[8 * ClampIndex(index)];
}
const float* FourthOrderCoefficients(int index) {
    return &Tables().fourth[16 * ClampIndex(index)];
}
const std::int32_t* SecondOrderCoefficientsQ12(int index) {
    return &Tables().secondQ12[8 * ClampIndex(index)];
}
const std::int32_t* FourthOrderCoefficientsQ12(int index) {
    return &Tables().fourthQ12[16 * ClampIndex(index)];
}

// ---- signed 16-bit ----

C2DIIRFilter2Order_Short::C2DIIRFilter2Order_Short(int stride, int rows)
    : m_stride(stride), m_rows(rows), m_state(AllocIIRState8(stride)) {}

C2DIIRFilter2Order_Short::~C2DIIRFilter2Order_Short() {
    FreeIIRState(m_state);
}

void C2DIIRFilter2Order_Short::Apply(const std::int16_t* source, std::int16_t* destination, const std::int32_t* c) {
    if (!m_state)
        return;
    using State = IIRColumnState<std::int16_t>;
    auto* state = static_cast<State*>(m_state);
    std::memset(state, 0, sizeof(State) * m_stride);
    const std::int32_t* b = c;
    const std::int32_t* a = c + 4;
    for (int r = 0; r < m_rows; ++r) {
        std::int16_t* row = destination + std::size_t(r) * m_stride;
        IIRForwardRow_Short(m_stride, source + std::size_t(r) * m_stride, row, b, a, m_shift);
        IIRBackwardRow_Short(row, row, m_stride, b, a, m_shift);
    }
    for (int r = 0; r < m_rows; ++r) {
        std::int16_t* row = destination + std::size_t(r) * m_stride;
        IIRColumnStep_Short(state, m_stride, row, row, b, a, m_shift);
    }
    for (int r = m_rows - 1; r >= 0; --r) {
        std::int16_t* row = destination + std::size_t(r) * m_stride;
        IIRColumnStep_Short(state, m_stride, row, row, b, a, m_shift);
    }
}

C2DIIRFilter4Order_Short::C2DIIRFilter4Order_Short(int stride, int rows)
    : m_stride(stride), m_rows(rows), m_state1(AllocIIRState8(stride)), m_state2(AllocIIRState8(stride)) {}

C2DIIRFilter4Order_Short::~C2DIIRFilter4Order_Short() {
    FreeIIRState(m_state1);
    FreeIIRState(m_state2);
}

void C2DIIRFilter4Order_Short::Apply(const std::int16_t* source, std::int16_t* destination, const std::int32_t* c) {
    if (!m_state1 || !m_state2)
        return;
    using State = IIRColumnState<std::int16_t>;
    auto* s1 = static_cast<State*>(m_state1);
    auto* s2 = static_cast<State*>(m_state2);
    std::memset(s1, 0, sizeof(State) * m_stride);
    std::memset(s2, 0, sizeof(State) * m_stride);
    const std::int32_t *b1 = c, *a1 = c + 4, *b2 = c + 8, *a2 = c + 12;
    for (int r = 0; r < m_rows; ++r) {
        std::int16_t* row = destination + std::size_t(r) * m_stride;
        IIRForwardRow_Short(m_stride, source + std::size_t(r) * m_stride, row, b1, a1, m_shift);
        IIRForwardRow_Short(m_stride, row, row, b2, a2, m_shift);
        IIRBackwardRow_Short(row, row, m_stride, b2, a2, m_shift);
        IIRBackwardRow_Short(row, row, m_stride, b1, a1, m_shift);
    }
    for (int r = 0; r < m_rows; ++r) {
        std::int16_t* row = destination + std::size_t(r) * m_stride;
        IIRColumnStep_Short(s1, m_stride, row, row, b1, a1, m_shift);
        IIRColumnStep_Short(s2, m_stride, row, row, b2, a2, m_shift);
    }
    for (int r = m_rows - 1; r >= 0; --r) {
        std::int16_t* row = destination + std::size_t(r) * m_stride;
        IIRColumnStep_Short(s2, m_stride, row, row, b2, a2, m_shift);
        IIRColumnStep_Short(s1, m_stride, row, row, b1, a1, m_shift);
    }
}

// ---- unsigned 16-bit ----

C2DIIRFilter2Order_UShort::C2DIIRFilter2Order_UShort(int stride, int rows)
    : m_stride(stride), m_rows(rows), m_state(AllocIIRState16(stride)) {}

C2DIIRFilter2Order_UShort::~C2DIIRFilter2Order_UShort() {
    FreeIIRState(m_state);
}

void C2DIIRFilter2Order_UShort::Apply(const std::uint16_t* source, std::uint16_t* destination,
                                      const std::int32_t* c) {
    if (!m_state)
        return;
    using State = IIRColumnState<std::int32_t>;
    auto* state = static_cast<State*>(m_state);
    std::memset(state, 0, sizeof(State) * m_stride);
    const std::int32_t* b = c;
    const std::int32_t* a = c + 4;
    for (int r = 0; r < m_rows; ++r) {
        std::uint16_t* row = destination + std::size_t(r) * m_stride;
        IIRForwardRow_UShort(m_stride, source + std::size_t(r) * m_stride, row, b, a, m_shift);
        IIRBackwardRow_UShort(m_stride, row, row, b, a, m_shift);
    }
    for (int r = 0; r < m_rows; ++r) {
        std::uint16_t* row = destination + std::size_t(r) * m_stride;
        IIRColumnStep_UShort(m_stride, state, row, row, b, a, m_shift);
    }
    for (int r = m_rows - 1; r >= 0; --r) {
        std::uint16_t* row = destination + std::size_t(r) * m_stride;
        IIRColumnStep_UShort(m_stride, state, row, row, b, a, m_shift);
    }
}

// ---- float ----

C2DIIRFilter2Order_Float::C2DIIRFilter2Order_Float(int stride, int rows)
    : m_stride(stride), m_rows(rows), m_state(AllocIIRState16(stride)) {}

C2DIIRFilter2Order_Float::~C2DIIRFilter2Order_Float() {
    FreeIIRState(m_state);
}

void C2DIIRFilter2Order_Float::Apply(const float* source, float* destination, int width, int rows,
                                     const float* c, float upper, float lower) {
    width = std::min(width, m_stride);
    rows = std::min(rows, m_rows);
    if (!m_state || width <= 0 || rows <= 0)
        return;
    using State = IIRColumnState<float>;
    auto* state = static_cast<State*>(m_state);
    std::memset(state, 0, sizeof(State) * width);
    const float* b = c;
    const float* a = c + 4;
    for (int r = 0; r < rows; ++r) {
        float* row = destination + std::size_t(r) * m_stride;
        IIRForwardRow_Float(b, a, source + std::size_t(r) * m_stride, row, width, upper, lower);
        IIRBackwardRow_Float(b, width, a, row, row);
    }
    for (int r = 0; r < rows; ++r) {
        float* row = destination + std::size_t(r) * m_stride;
        IIRColumnStep_Float(b, a, row, row, state, width);
    }
    for (int r = rows - 1; r >= 0; --r) {
        float* row = destination + std::size_t(r) * m_stride;
        IIRColumnStep_Float(b, a, row, row, state, width);
    }
}

C2DIIRFilter4Order_Float::C2DIIRFilter4Order_Float(int stride, int rows)
    : m_stride(stride), m_rows(rows), m_state1(AllocIIRState16(stride)), m_state2(AllocIIRState16(stride)) {}

C2DIIRFilter4Order_Float::~C2DIIRFilter4Order_Float() {
    FreeIIRState(m_state1);
    FreeIIRState(m_state2);
}

void C2DIIRFilter4Order_Float::Apply(const float* source, float* destination, int width, int rows,
                                     const float* c, float upper, float lower) {
    width = std::min(width, m_stride);
    rows = std::min(rows, m_rows);
    if (!m_state1 || !m_state2 || width <= 0 || rows <= 0)
        return;
    using State = IIRColumnState<float>;
    auto* s1 = static_cast<State*>(m_state1);
    auto* s2 = static_cast<State*>(m_state2);
    std::memset(s1, 0, sizeof(State) * width);
    std::memset(s2, 0, sizeof(State) * width);
    const float *b1 = c, *a1 = c + 4, *b2 = c + 8, *a2 = c + 12;
    for (int r = 0; r < rows; ++r) {
        float* row = destination + std::size_t(r) * m_stride;
        IIRForwardRow_Float(b1, a1, source + std::size_t(r) * m_stride, row, width, upper, lower);
        IIRForwardRow_Float(b2, a2, row, row, width, upper, lower);
        IIRBackwardRow_Float(b2, width, a2, row, row);
        IIRBackwardRow_Float(b1, width, a1, row, row);
    }
    for (int r = 0; r < rows; ++r) {
        float* row = destination + std::size_t(r) * m_stride;
        IIRColumnStep_Float(b1, a1, row, row, s1, width);
        IIRColumnStep_Float(b2, a2, row, row, s2, width);
    }
    for (int r = rows - 1; r >= 0; --r) {
        float* row = destination + std::size_t(r) * m_stride;
        IIRColumnStep_Float(b2, a2, row, row, s2, width);
        IIRColumnStep_Float(b1, a1, row, row, s1, width);
    }
}
