#include "settings/ColorTemperature.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

struct IsotemperatureRow {
    double mired, u, v, t;
};

// Robertson's isotemperature lines: reciprocal megakelvin, u, v and slope.
constexpr std::array<IsotemperatureRow, 31> kIsotemperature = {{
    {0, 0.18006, 0.26352, -0.24341},   {10, 0.18066, 0.26589, -0.25479},  {20, 0.18133, 0.26846, -0.26876},
    {30, 0.18208, 0.27119, -0.28539},  {40, 0.18293, 0.27407, -0.30470},  {50, 0.18388, 0.27709, -0.32675},
    {60, 0.18494, 0.28021, -0.35156},  {70, 0.18611, 0.28342, -0.37915},  {80, 0.18740, 0.28668, -0.40955},
    {90, 0.18880, 0.28997, -0.44278},  {100, 0.19032, 0.29326, -0.47888}, {125, 0.19462, 0.30141, -0.58204},
    {150, 0.19962, 0.30921, -0.70471}, {175, 0.20525, 0.31647, -0.84901}, {200, 0.21142, 0.32312, -1.0182},
    {225, 0.21807, 0.32909, -1.2168},  {250, 0.22511, 0.33439, -1.4512},  {275, 0.23247, 0.33904, -1.7298},
    {300, 0.24010, 0.34308, -2.0637},  {325, 0.24702, 0.34655, -2.4681},  {350, 0.25591, 0.34951, -2.9641},
    {375, 0.26400, 0.35200, -3.5814},  {400, 0.27218, 0.35407, -4.3633},  {425, 0.28039, 0.35577, -5.3762},
    {450, 0.28863, 0.35714, -6.7262},  {475, 0.29685, 0.35823, -8.5955},  {500, 0.30505, 0.35907, -11.324},
    {525, 0.31320, 0.35968, -15.628},  {550, 0.32129, 0.36011, -23.325},  {575, 0.32931, 0.36038, -40.770},
    {600, 0.33724, 0.36051, -116.45},
}};

// Length of the unit direction's denominator of a row's isotemperature line.
double RowF(int row) {
    const double t = kIsotemperature[row].t;
    return std::sqrt(1.0 + t * t);
}

struct SliderSegment {
    std::int32_t start, end, step, positions;
};

constexpr std::array<SliderSegment, 4> kSliderSegments = {{
    {2000, 8000, 50, 120},
    {8000, 10000, 100, 20},
    {10000, 20000, 1000, 10},
    {20000, 50000, 5000, 6},
}};

struct WhiteBalancePreset {
    const char* name;
    std::int32_t kelvin, tint;
};

constexpr std::array<WhiteBalancePreset, 6> kWhiteBalancePresets = {{
    {"Daylight", 5500, 10},
    {"Cloudy", 6500, 10},
    {"Shade", 7500, 10},
    {"Tungsten", 2850, 0},
    {"Fluorescent", 3800, 21},
    {"Flash", 5500, 0},
}};

// The temperature reported for a chromaticity beyond the 10-mired line, where the
// interpolation lands on the infinite temperature of row 0: the slider maximum.
constexpr std::int32_t kHottestTemperature = 50000;

float RoundHalfAwayFromZero(float value) {
    return std::round(value);
}

} // namespace

void ColorTempToChromaticity(std::int32_t kelvin, double duv, double* xOut, double* yOut) {
    const double m = 1.0e6 / kelvin;

    int k = 0;
    for (int row = 1; row <= 29 && kIsotemperature[row].mired <= m; ++row)
        k = row;
    const IsotemperatureRow& a = kIsotemperature[k];
    const IsotemperatureRow& b = kIsotemperature[k + 1];
    const double w = (b.mired - m) / (b.mired - a.mired);

    const double uc = w * a.u + (1 - w) * b.u;
    const double vc = w * a.v + (1 - w) * b.v;
    const double fa = RowF(k), fb = RowF(k + 1);
    const double dn = w / fa + (1 - w) / fb;
    const double en = w * a.t / fa + (1 - w) * b.t / fb;
    const double j = std::sqrt(dn * dn + en * en);
    const double u = uc + duv * dn / j;
    const double v = vc + duv * en / j;

    *xOut = 1.5 * u / (u - 4 * v + 2);
    *yOut = v / (u - 4 * v + 2);
}

void GainsToResponses(const double gains[3], double responses[3]) {
    const double g = static_cast<float>(std::min({gains[0], gains[1], gains[2]}));
    for (int c = 0; c < 3; ++c)
        responses[c] = g / gains[c];
}

void XyzToColorTemp(const double xyz[3], bool snap, std::int32_t* kelvin, double* duv) {
    const double s = xyz[0] + xyz[1] + xyz[2];
    const double x = xyz[0] / s, y = xyz[1] / s;
    const double d = 1.5 - x + 6 * y;
    const double u = 2 * x / d, v = 3 * y / d;

    int i = 1;
    double distance = 0, previous = 0;
    for (;; ++i) {
        const IsotemperatureRow& row = kIsotemperature[i];
        distance = ((v - row.v) - row.t * (u - row.u)) / RowF(i);
        if (distance <= 0 || i == 30)
            break;
        previous = distance;
    }
    const double dPrime = std::min(distance, 0.0);
    const double h = i == 1 ? 1.0 : -dPrime / (previous - dPrime);

    const IsotemperatureRow& a = kIsotemperature[i - 1];
    const IsotemperatureRow& b = kIsotemperature[i];
    const double mired = h * a.mired + (1 - h) * b.mired;
    std::int32_t result = mired > 0 ? static_cast<std::int32_t>(1.0e6 / mired) : kHottestTemperature;

    const double uc = h * a.u + (1 - h) * b.u;
    const double vc = h * a.v + (1 - h) * b.v;
    const double fa = RowF(i - 1), fb = RowF(i);
    const double fw = h / fa + (1 - h) / fb;
    const double ew = h * a.t / fa + (1 - h) * b.t / fb;
    const double j = std::sqrt(fw * fw + ew * ew);
    double resultDuv = (u - uc) * fw / j + (v - vc) * ew / j;

    if (snap) {
        result = SliderPositionToTemperature(TemperatureToSliderPosition(result));
        resultDuv = ConvertDuvToTint(resultDuv) * (-1.0 / 3000.0);
    }
    *kelvin = result;
    *duv = resultDuv;
}

std::int32_t ConvertDuvToTint(double duv) {
    const float product = static_cast<float>(-3000.0 * duv);
    if (std::isnan(product))
        return 0; // no tint can be told from it, and a NaN has no integer value
    const float rounded = RoundHalfAwayFromZero(product);
    return static_cast<std::int32_t>(std::clamp(rounded, -150.0f, 150.0f));
}

double ConvertTintToDuv(std::int32_t tint) {
    return tint * (-1.0 / 3000.0);
}

std::int32_t TemperatureToSliderPosition(std::int32_t kelvin) {
    float position = 0;
    for (const SliderSegment& segment : kSliderSegments) {
        if (segment.start >= kelvin)
            break;
        position += static_cast<float>(std::min(segment.end, kelvin) - segment.start) / segment.step;
    }
    return static_cast<std::int32_t>(RoundHalfAwayFromZero(position));
}

std::int32_t SliderPositionToTemperature(std::int32_t position) {
    if (position <= 0)
        return kSliderSegments.front().start;
    for (const SliderSegment& segment : kSliderSegments) {
        if (position <= segment.positions)
            return segment.start + position * segment.step;
        position -= segment.positions;
    }
    return kSliderSegments.back().end;
}

void GetBackWhiteBalancePreset(std::uint16_t code, std::int32_t* kelvin, std::int32_t* tint) {
    static constexpr WhiteBalancePreset kBackPresets[6] = {
        {"Tungsten", 2850, 0}, {"Fluorescent", 3800, 21}, {"Daylight", 5500, 10},
        {"Flash", 5500, 0},    {"Cloudy", 6500, 10},      {"Shade", 7500, 10},
    };
    const unsigned index = code & 0x1FFFu;
    const WhiteBalancePreset& preset = (code & 0xE000u) == 0xA000u && index < 6 ? kBackPresets[index] : kBackPresets[3];
    *kelvin = preset.kelvin;
    *tint = preset.tint;
}

bool GetWhiteBalancePreset(int index, std::int32_t* kelvin, std::int32_t* tint) {
    if (index < 0 || index >= static_cast<int>(kWhiteBalancePresets.size()))
        return false;
    *kelvin = kWhiteBalancePresets[index].kelvin;
    *tint = kWhiteBalancePresets[index].tint;
    return true;
}
