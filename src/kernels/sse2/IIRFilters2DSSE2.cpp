// SSE2 forms of the float recursive filters. Row passes run four rows at once (a 4x4
// transpose turns four samples of four rows into four steps of a four-lane recursion);
// column passes run four columns at once.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "kernels/IIRFilters2D.h"

namespace {

struct SSection {
    __m128 b0, b1, b2, a1, a2;
    explicit SSection(const float* c)
        : b0(_mm_set1_ps(c[0])), b1(_mm_set1_ps(c[1])), b2(_mm_set1_ps(c[2])), a1(_mm_set1_ps(c[5])),
          a2(_mm_set1_ps(c[6])) {}
};

struct SHistory {
    __m128 x1 = _mm_setzero_ps(), x2 = _mm_setzero_ps(), y1 = _mm_setzero_ps(), y2 = _mm_setzero_ps();
};

struct SClamp {
    __m128 upper, lower;
    inline __m128 operator()(__m128 x) const { return _mm_min_ps(_mm_max_ps(x, lower), upper); }
};

// One recursion step on four lanes, in the same order of operations as the plain pass.
inline __m128 Step(const SSection& s, SHistory& h, __m128 x) {
    const __m128 y = _mm_add_ps(_mm_add_ps(_mm_sub_ps(_mm_mul_ps(s.b1, h.x1), _mm_mul_ps(s.a1, h.y1)),
                                           _mm_mul_ps(s.b0, x)),
                                _mm_sub_ps(_mm_mul_ps(s.b2, h.x2), _mm_mul_ps(s.a2, h.y2)));
    h.x2 = h.x1;
    h.x1 = x;
    h.y2 = h.y1;
    h.y1 = y;
    return y;
}

// Four rows, one pass; the lanes of the recursion are the rows.
void RowPass4(const float* const src[4], float* const dst[4], int width, const SSection& s, const SClamp& clamp,
              bool forward) {
    SHistory h;
    const int blocks = width / 4;
    auto sample = [&](int i) {
        __m128 x = _mm_setr_ps(src[0][i], src[1][i], src[2][i], src[3][i]);
        const __m128 y = Step(s, h, clamp(x));
        alignas(16) float out[4];
        _mm_store_ps(out, y);
        for (int k = 0; k < 4; ++k)
            dst[k][i] = out[k];
    };
    auto block = [&](int i) {
        __m128 r0 = _mm_loadu_ps(src[0] + i), r1 = _mm_loadu_ps(src[1] + i);
        __m128 r2 = _mm_loadu_ps(src[2] + i), r3 = _mm_loadu_ps(src[3] + i);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3); // r0 now holds column i of the four rows
        if (forward) {
            r0 = Step(s, h, clamp(r0));
            r1 = Step(s, h, clamp(r1));
            r2 = Step(s, h, clamp(r2));
            r3 = Step(s, h, clamp(r3));
        } else {
            r3 = Step(s, h, clamp(r3));
            r2 = Step(s, h, clamp(r2));
            r1 = Step(s, h, clamp(r1));
            r0 = Step(s, h, clamp(r0));
        }
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(dst[0] + i, r0);
        _mm_storeu_ps(dst[1] + i, r1);
        _mm_storeu_ps(dst[2] + i, r2);
        _mm_storeu_ps(dst[3] + i, r3);
    };
    if (forward) {
        for (int k = 0; k < blocks; ++k)
            block(4 * k);
        for (int i = 4 * blocks; i < width; ++i)
            sample(i);
    } else {
        for (int i = width - 1; i >= 4 * blocks; --i)
            sample(i);
        for (int k = blocks - 1; k >= 0; --k)
            block(4 * k);
    }
}

// One row, one pass, lane 0 only: the rows that do not fill a group of four.
void RowPass1(const float* src, float* dst, int width, const SSection& s, const SClamp& clamp, bool forward) {
    SHistory h;
    for (int n = 0; n < width; ++n) {
        const int i = forward ? n : width - 1 - n;
        dst[i] = _mm_cvtss_f32(Step(s, h, clamp(_mm_set_ss(src[i]))));
    }
}

// Runs the given sections over every row: `passes` lists (section, forward) pairs.
struct SPass {
    const SSection* section;
    bool forward;
};

void FilterRows(const float* source, float* destination, int stride, int width, int rows, const SPass* passes,
                int passCount, const SClamp& clamp) {
    int r = 0;
    for (; r + 4 <= rows; r += 4) {
        const float* src[4];
        float* dst[4];
        for (int k = 0; k < 4; ++k) {
            src[k] = source + std::size_t(r + k) * stride;
            dst[k] = destination + std::size_t(r + k) * stride;
        }
        for (int p = 0; p < passCount; ++p) {
            RowPass4(src, dst, width, *passes[p].section, clamp, passes[p].forward);
            for (int k = 0; k < 4; ++k)
                src[k] = dst[k];
        }
    }
    for (; r < rows; ++r) {
        const float* src = source + std::size_t(r) * stride;
        float* dst = destination + std::size_t(r) * stride;
        for (int p = 0; p < passCount; ++p) {
            RowPass1(src, dst, width, *passes[p].section, clamp, passes[p].forward);
            src = dst;
        }
    }
}

// Column state: groups of four columns keep their four histories as four vectors.
void ColumnStep(float* row, float* state, int width, const SSection& s) {
    const int blocks = width / 4;
    for (int k = 0; k < blocks; ++k) {
        float* st = state + 16 * k;
        SHistory h;
        h.x1 = _mm_load_ps(st);
        h.x2 = _mm_load_ps(st + 4);
        h.y1 = _mm_load_ps(st + 8);
        h.y2 = _mm_load_ps(st + 12);
        const __m128 y = Step(s, h, _mm_loadu_ps(row + 4 * k));
        _mm_storeu_ps(row + 4 * k, y);
        _mm_store_ps(st, h.x1);
        _mm_store_ps(st + 4, h.x2);
        _mm_store_ps(st + 8, h.y1);
        _mm_store_ps(st + 12, h.y2);
    }
    for (int j = 4 * blocks; j < width; ++j) {
        float* st = state + 4 * j;
        SHistory h;
        h.x1 = _mm_set_ss(st[0]);
        h.x2 = _mm_set_ss(st[1]);
        h.y1 = _mm_set_ss(st[2]);
        h.y2 = _mm_set_ss(st[3]);
        row[j] = _mm_cvtss_f32(Step(s, h, _mm_set_ss(row[j])));
        st[0] = _mm_cvtss_f32(h.x1);
        st[1] = _mm_cvtss_f32(h.x2);
        st[2] = _mm_cvtss_f32(h.y1);
        st[3] = _mm_cvtss_f32(h.y2);
    }
}

} // namespace

void C2DIIRFilter2Order_FloatSSE2::Apply(const float* source, float* destination, int width, int rows,
                                         const float* coefficients, float upper, float lower) {
    width = std::min(width, m_stride);
    rows = std::min(rows, m_rows);
    if (!m_state || width <= 0 || rows <= 0)
        return;
    auto* state = static_cast<float*>(m_state);
    std::memset(state, 0, std::size_t(width) * 16);
    const SSection s(coefficients);
    const SClamp clamp{_mm_set1_ps(upper), _mm_set1_ps(lower)};
    const SPass passes[2] = {{&s, true}, {&s, false}};
    FilterRows(source, destination, m_stride, width, rows, passes, 2, clamp);
    for (int r = 0; r < rows; ++r)
        ColumnStep(destination + std::size_t(r) * m_stride, state, width, s);
    for (int r = rows - 1; r >= 0; --r)
        ColumnStep(destination + std::size_t(r) * m_stride, state, width, s);
}

void C2DIIRFilter4Order_FloatSSE2::Apply(const float* source, float* destination, int width, int rows,
                                         const float* coefficients, float upper, float lower) {
    width = std::min(width, m_stride);
    rows = std::min(rows, m_rows);
    if (!m_state1 || !m_state2 || width <= 0 || rows <= 0)
        return;
    auto* s1 = static_cast<float*>(m_state1);
    auto* s2 = static_cast<float*>(m_state2);
    std::memset(s1, 0, std::size_t(width) * 16);
    std::memset(s2, 0, std::size_t(width) * 16);
    const SSection first(coefficients), second(coefficients + 8);
    const SClamp clamp{_mm_set1_ps(upper), _mm_set1_ps(lower)};
    const SPass passes[4] = {{&first, true}, {&second, true}, {&second, false}, {&first, false}};
    FilterRows(source, destination, m_stride, width, rows, passes, 4, clamp);
    for (int r = 0; r < rows; ++r) {
        float* row = destination + std::size_t(r) * m_stride;
        ColumnStep(row, s1, width, first);
        ColumnStep(row, s2, width, second);
    }
    for (int r = rows - 1; r >= 0; --r) {
        float* row = destination + std::size_t(r) * m_stride;
        ColumnStep(row, s2, width, second);
        ColumnStep(row, s1, width, first);
    }
}
