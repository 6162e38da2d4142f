// Separable, zero-phase recursive low-pass filters for whole planes: each row is filtered
// forwards then backwards, then each column the same way, with Butterworth sections of
// second order (one biquad) or fourth order (two cascaded biquads). The strength is an index
// 0..44 into two coefficient tables; entry 0 passes the plane through unchanged.
//
// A filter object holds only the per-column history of one Apply, zeroed at its start, so
// one object may filter several planes in turn. Source and destination may be the same.
#pragma once

#include <cstdint>

inline constexpr int kIIRTableEntries = 45;

// Single-precision coefficients: 8 floats per second-order entry (b0 b1 b2 0 1 a1 a2 0),
// 16 per fourth-order entry (two such sections). Index clamped to 0..44.
const float* SecondOrderCoefficients(int index);
const float* FourthOrderCoefficients(int index);
// The same entries in Q12 (each value times 4096, truncated).
const std::int32_t* SecondOrderCoefficientsQ12(int index);
const std::int32_t* FourthOrderCoefficientsQ12(int index);

class C2DIIRFilter2Order_Short {
public:
    C2DIIRFilter2Order_Short(int stride, int rows);
    virtual ~C2DIIRFilter2Order_Short();
    C2DIIRFilter2Order_Short(const C2DIIRFilter2Order_Short&) = delete;
    C2DIIRFilter2Order_Short& operator=(const C2DIIRFilter2Order_Short&) = delete;
    void Apply(const std::int16_t* source, std::int16_t* destination, const std::int32_t* coefficients);

private:
    int m_shift = 12;
    int m_stride;
    int m_rows;
    void* m_state;
};

class C2DIIRFilter4Order_Short {
public:
    C2DIIRFilter4Order_Short(int stride, int rows);
    virtual ~C2DIIRFilter4Order_Short();
    C2DIIRFilter4Order_Short(const C2DIIRFilter4Order_Short&) = delete;
    C2DIIRFilter4Order_Short& operator=(const C2DIIRFilter4Order_Short&) = delete;
    void Apply(const std::int16_t* source, std::int16_t* destination, const std::int32_t* coefficients);

private:
    int m_shift = 12;
    int m_stride;
    int m_rows;
    void* m_state1;
    void* m_state2;
};

// Unsigned samples: the history keeps the unclamped 32-bit results; written values are
// clamped to 0..65535.
class C2DIIRFilter2Order_UShort {
public:
    C2DIIRFilter2Order_UShort(int stride, int rows);
    virtual ~C2DIIRFilter2Order_UShort();
    C2DIIRFilter2Order_UShort(const C2DIIRFilter2Order_UShort&) = delete;
    C2DIIRFilter2Order_UShort& operator=(const C2DIIRFilter2Order_UShort&) = delete;
    void Apply(const std::uint16_t* source, std::uint16_t* destination, const std::int32_t* coefficients);

private:
    int m_shift = 12;
    int m_stride;
    int m_rows;
    void* m_state;
};

// Float filters: Apply filters `rows` rows of `width` samples spaced `stride` apart; the
// inputs of the forward row passes are clamped to [lower, upper].
class C2DIIRFilter2Order_Float {
public:
    C2DIIRFilter2Order_Float(int stride, int rows);
    virtual ~C2DIIRFilter2Order_Float();
    C2DIIRFilter2Order_Float(const C2DIIRFilter2Order_Float&) = delete;
    C2DIIRFilter2Order_Float& operator=(const C2DIIRFilter2Order_Float&) = delete;
    virtual void Apply(const float* source, float* destination, int width, int rows, const float* coefficients,
                       float upper, float lower);

protected:
    int m_stride;
    int m_rows;
    void* m_state;
};

class C2DIIRFilter4Order_Float {
public:
    C2DIIRFilter4Order_Float(int stride, int rows);
    virtual ~C2DIIRFilter4Order_Float();
    C2DIIRFilter4Order_Float(const C2DIIRFilter4Order_Float&) = delete;
    C2DIIRFilter4Order_Float& operator=(const C2DIIRFilter4Order_Float&) = delete;
    virtual void Apply(const float* source, float* destination, int width, int rows, const float* coefficients,
                       float upper, float lower);

protected:
    int m_stride;
    int m_rows;
    void* m_state1;
    void* m_state2;
};

// SSE2 forms: four rows or four columns per step; the backward row passes clamp their
// input as well.
class C2DIIRFilter2Order_FloatSSE2 : public C2DIIRFilter2Order_Float {
public:
    using C2DIIRFilter2Order_Float::C2DIIRFilter2Order_Float;
    void Apply(const float* source, float* destination, int width, int rows, const float* coefficients,
               float upper, float lower) override;
};

class C2DIIRFilter4Order_FloatSSE2 : public C2DIIRFilter4Order_Float {
public:
    using C2DIIRFilter4Order_Float::C2DIIRFilter4Order_Float;
    void Apply(const float* source, float* destination, int width, int rows, const float* coefficients,
               float upper, float lower) override;
};
