#include "imagefiles/ExposureCodes.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "platform/StringConversions.h"
#include "imagefiles/K40ImageCaptureData.h"

namespace {

constexpr int kThirdSteps[3] = {0, 3, 7};

std::uint32_t Pack(std::uint32_t n, std::uint32_t d) {
    return (n << 16) | (d & 0xFFFF);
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
    return MakeRational(x);
}

double ApertureCodeToFNumber(int code) {
    return std::pow(2.0, std::min(code, 130) / 20.0);
}

int FNumberToApertureCode(double fNumber) {
    if (!(fNumber > 1))
        return 0;
    if (fNumber >= 90)
        return 130;
    return static_cast<int>(20 * (std::log2(fNumber) + 0.05));
}

int ApertureRationalToCode(std::uint32_t rational) {
    const std::uint32_t n = rational >> 16;
    const std::uint32_t d = rational & 0xFFFF;
    if (d == 0)
        return n == 0 ? 255 : 130;
    return FNumberToApertureCode(double(n) / d);
}

int SecondsToShutterCode(double seconds) {
    if (!(seconds > 0.000125))
        return 0;
    if (seconds >= 30)
        return 180;
    return static_cast<int>(10 * (std::log2(8000 * seconds) + 0.05));
}

int ShutterRationalToCode(std::uint32_t rational) {
    const std::uint32_t n = rational >> 16;
    const std::uint32_t d = rational & 0xFFFF;
    if (d == 0)
        return n == 0 ? 255 : 180;
    return SecondsToShutterCode(double(n) / d);
}

std::uint32_t ApertureCodeToRational(int code) {
    if (code == 255)
        return 0;
    return DoubleToRational(ApertureCodeToFNumber(code));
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

namespace {

constexpr std::uint16_t kBodyApertures[] = {10,  11,  12,  13,  14,  16,  17,  18,  20,  22,  24,  25,  28,  32,
                                            34,  35,  40,  45,  48,  50,  56,  63,  68,  71,  80,  90,  95,  100,
                                            110, 120, 130, 140, 160, 180, 190, 200, 220, 250, 270, 290, 320, 360,
                                            390, 410, 450, 510, 550, 580, 640, 730, 770, 820, 900};
constexpr std::uint16_t kShortTimes[] = {8000, 6700, 6400, 5000, 4000, 3300, 3200, 2500, 2000, 1660, 1600,
                                         1250, 1000, 800,  750,  640,  500,  400,  350,  320,  250,  200,
                                         180,  160,  125,  100,  90,   80,   60,   50,   45,   40,   30,
                                         25,   20,   15,   13,   10,   8,    6,    5,    4};
constexpr std::uint16_t kLongTimes[] = {3,  4,  5,  6,   7,   8,   10,  13,  14,  16,  20,  25,  30, 32,
                                        40, 50, 60, 63,  80,  100, 110, 130, 160, 200, 230, 250, 320};

// The first table value whose geometric midpoint with the next lies above `square`.
template <std::size_t N>
std::uint32_t FirstBelowMidpoint(const std::uint16_t (&table)[N], double square) {
    for (std::size_t i = 0; i + 1 < N; ++i)
        if (square < double(table[i]) * table[i + 1])
            return table[i];
    return table[N - 1];
}

} // namespace

std::uint32_t BodyApertureToRational(const CK40BodyExposureRecord& record) {
    if (record.m_kind != 1 || record.m_aperture >= 252)
        return 0;
    const int a = std::min<int>(record.m_aperture, 156);
    const double tenX = 10 * std::pow(2.0, a / 24.0);
    return Pack(FirstBelowMidpoint(kBodyApertures, tenX * tenX), 10);
}

std::uint32_t BodyShutterToRational(const CK40BodyExposureRecord& record) {
    if (record.m_kind != 1)
        return 0;
    std::uint16_t word = record.m_shutter;
    word = (word & 0x2000) ? static_cast<std::uint16_t>(word | 0xC000) : static_cast<std::uint16_t>(word & 0x3FFF);
    int s = static_cast<std::int16_t>(word);
    if (s == 253)
        return Pack(1, 0);
    if (s == 254)
        return Pack(3, 0);
    if (s == 255)
        return 0;
    s = std::clamp(s, -192, 168);
    const double t = std::pow(2.0, -s / 12.0);
    if (t < 0.2739) {
        const double inverseSquare = 1 / (t * t);
        constexpr std::size_t n = std::size(kShortTimes);
        for (std::size_t i = 0; i + 1 < n; ++i)
            if (inverseSquare >= double(kShortTimes[i]) * kShortTimes[i + 1])
                return Pack(1, kShortTimes[i]);
        return Pack(1, 4);
    }
    return Pack(FirstBelowMidpoint(kLongTimes, 100 * t * t), 10);
}

std::uint16_t ExpandPreviewSample(std::uint8_t b) {
    if (b < 16)
        return static_cast<std::uint16_t>(16 * b);
    if (b < 28)
        return static_cast<std::uint16_t>(32 * (b - 8));
    if (b < 48)
        return static_cast<std::uint16_t>(64 * (b - 16));
    if (b < 96)
        return static_cast<std::uint16_t>(128 * (b - 32));
    if (b < 192)
        return static_cast<std::uint16_t>(256 * (b - 64));
    return static_cast<std::uint16_t>(512 * (b - 128));
}

int LeicaShutterCode(std::uint16_t numerator, std::uint16_t denominator) {
    constexpr int kNoCode = 254;
    if (denominator == 0)
        return kNoCode;
    static constexpr double kBounds[] = {0.0002, 0.0003, 0.0007, 0.0015, 0.003, 0.006, 0.011,
                                         0.022,  0.045,  0.09,   0.18,   0.36,  0.71,  1.4,
                                         2.8,    5.6,    11,     22,     45};
    const double x = static_cast<double>(numerator) / denominator;
    for (std::size_t i = 0; i < std::size(kBounds); ++i)
        if (x < kBounds[i])
            return static_cast<int>(10 * i);
    return kNoCode;
}

int LeicaApertureCode(std::uint16_t tenths) {
    static constexpr std::uint16_t kBounds[] = {11,  13,  15,  18,  22,  26,  31,  37,  44,  52,  62,  73,  87, 104,
                                                123, 147, 174, 207, 247, 293, 349, 415, 494, 587, 698, 830, 987};
    for (std::size_t i = 0; i < std::size(kBounds); ++i)
        if (tenths < kBounds[i])
            return static_cast<int>(5 * i);
    return 135;
}
