// Lane-wise choice between two float vectors, shared by the SSE2 kernels.
#pragma once

#include <emmintrin.h>

// mask ? a : b, lane by lane; the mask lanes are all ones or all zeros.
inline __m128 Select(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
