#include "camera/storage/ExposureCodes.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kThirdSteps[3] = {0, 3, 7};

std::uint32_t Pack(std::uint32_t n, std::uint32_t d) {
    return (n << 16) | (d & 0xFFFF);
}

std::uint32_t Reduce(std::uint32_t n, std::uint32_t d, std::uint32_t start) {
    for (std::uint32_t divisor = start; divisor >= 2; --divisor)
        if (n % divisor == 0 && d % divisor == 0)
            return Pack(n / divisor, d / divisor);
    return Pack(n, d);
}

int CodeToIndex(int code, int base, int maximumCode, int maximumIndex) {
    if (code <= base)
        return 0;
    if (code >= maximumCode)
        return maximumIndex;
    const int b = code - base;
    const int r = b % 10;
    return 3 * (b / 10) + (r > 2 ? 1 : 0) + (r > 6 ? 1 : 0);
}

} // namespace

std::uint32_t DoubleToRational(double x) {
    if (x < 0)
        x = 0;
    if (x >= 1) {
        const auto d = static_cast<std::uint32_t>(32768.0 / x + 0.5);
        if (d == 0)
            return Pack(32768, 1);
        if (d > 1 && 32768 % d == 0)
            return Pack(32768 / d, 1);
        return Reduce(32768, d, static_cast<std::uint32_t>(std::sqrt(double(d))));
    }
    std::uint32_t d = 32768;
    if (x > 0) {
        const auto u = static_cast<std::uint32_t>(1.0 / x + 0.5);
        if (std::fabs(1.0 / x - u) < 0.00003)
            d = u;
    }
    const auto n = static_cast<std::uint32_t>(x * d + 0.5);
    if (n >= 2 && d % n == 0)
        return Pack(1, d / n);
    return Reduce(n, d, static_cast<std::uint32_t>(std::sqrt(double(n))));
}

std::uint32_t ApertureCodeToRational(int code) {
    if (code == 255)
        return 0;
    return DoubleToRational(std::pow(2.0, (code < 130 ? code : 130) / 20.0));
}

std::uint32_t ShutterCodeToMicroseconds(int code) {
    if (code < 0)
        return 125;
    double value = 125;
    int base = 0;
    while (base + 10 <= code) {
        base += 10;
        if (base == 70)
            value = 16667;
        else if (base == 100)
            value = 125000;
        else if (base == 170)
            value = 15000000;
        else
            value *= 2;
    }
    if (code == base)
        return static_cast<std::uint32_t>(value);
    // Codes beyond the table's range saturate instead of overflowing.
    return static_cast<std::uint32_t>(std::min(std::pow(2.0, (code - base) / 10.0) * value, 4294967295.0));
}

std::uint32_t ShutterCodeToRational(int code) {
    if (code == 255)
        return 0;
    return DoubleToRational(ShutterCodeToMicroseconds(code) / 1000000.0);
}

int ApertureCodeToIndex(int code) {
    return CodeToIndex(code, 20, 130, 33);
}

int ApertureIndexToCode(int index) {
    return 20 + 10 * (index / 3) + kThirdSteps[index % 3];
}

int ShutterCodeToIndex(int code) {
    return CodeToIndex(code, 30, 180, 45);
}

int ShutterIndexToCode(int index) {
    return 30 + 10 * (index / 3) + kThirdSteps[index % 3];
}
