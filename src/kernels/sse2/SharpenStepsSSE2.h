// The last step of the sharpen stage in SSE2, for processors without AVX2: every pixel's
// three samples moved by the pixel's luminance step.
#pragma once

#include <cstdint>

// output[3i + k] = clamp(source[3i + k] + steps[i], 0, 16383) for i < count and k < 3, in
// 32-bit arithmetic (any step, any 16-bit sample); `output` may be `source`.
void AddStepsSSE2(const std::uint16_t* source, const std::int32_t* steps, int count, std::uint16_t* output);
