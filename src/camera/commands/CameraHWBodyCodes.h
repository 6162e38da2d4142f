// What the back's body and exposure commands share: the body codes with a meaning of their
// own and the 16.16 rationals that exposure values travel in. Private to the command layer.
#pragma once

#include <cstdint>

namespace camera_hw {

// The black box stands for a shot without a body; 99 says that no body is fitted.
inline constexpr std::int32_t kBlackBox = 250;
inline constexpr std::int32_t kNoBody = 99;

// A numerator and a denominator in the upper and lower 16 bits.
constexpr std::uint32_t Rational(std::uint32_t n, std::uint32_t d) {
    return (n << 16) | (d & 0xFFFF);
}
// A rational with a denominator holds a value.
inline bool Present(std::uint32_t rational) {
    return (rational & 0xFFFF) != 0;
}

} // namespace camera_hw
