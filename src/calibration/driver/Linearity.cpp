// The linearity of a back's readout channels: a measured series of (input, output) pairs is
// logged, smoothed or replaced by a fitted model, turned into one 65536-entry look-up table
// per channel, and kept in the calibration store as the "Linearity" section.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "camera/storage/CalibrationRecord.h"

namespace {

constexpr int kLinStoredCurves = 65;
constexpr std::uint16_t kLinSaturated = 0xFFFF;
constexpr int kLinCrossingInput = 1023;

// c0 + c1 x + ... with at most the first eight coefficients.
double LinModel(const double* c, int order, double x) {
    double sum = 0.0, power = 1.0;
    for (int i = 0; i <= std::min(order, 7); ++i) {
        sum += c[i] * power;
        power *= x;
    }
    return sum;
}

std::uint16_t LinModelLevel(const double* c, int order, double input) {
    const double v = std::trunc(65535.0 * LinModel(c, order, input / 65535.0));
    return static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0));
}

void LinAppend(std::string& line, const char* format, double a, double b) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    line += text;
}

void LinAppendPairs(std::string& line, const std::uint16_t* table, int curve, int channels) {
    char text[32];
    for (int k = 0; k < channels; ++k) {
        const std::uint16_t* pair = table + 2 * (curve * channels + k);
        std::snprintf(text, sizeof text, "  %d %d", pair[0], pair[1]);
        line += text;
    }
}

}  // namespace

bool CCameraCalibration::FitLinearityCurve(double* coefficients, const std::uint16_t* table, int curveA, int curveB,
                                           int channels, int order) {
    if (order < 2) return false;
    const int n = std::min(order, 3);
    for (int k = 0; k < channels; ++k) {
        double* c = coefficients + k * (order + 1);
        std::fill(c, c + order + 1, 0.0);
        const std::uint16_t* a = table + 2 * (curveA * channels + k);
        const std::uint16_t* b = table + 2 * (curveB * channels + k);
        const double xa = a[0] / 65535.0, ya = a[1] / 65535.0;
        const double xb = b[0] / 65535.0, yb = b[1] / 65535.0;
        const double d = xa * std::pow(xb, n) - xb * std::pow(xa, n);
        if (d == 0.0) return false;
        c[1] = (ya * std::pow(xb, n) - yb * std::pow(xa, n)) / d;
        c[n] = (xa * yb - xb * ya) / d;
    }
    return true;
}

void CCameraCalibration::BuildLinearityLut(std::uint16_t* lut, const std::uint16_t* table, int curves, int channels,
                                           int channel) {
    if (curves < 1 || channel < 0 || channel >= channels) return;
    ::BuildLinearityLut(channels, lut, table + 2 * channel,
                        static_cast<std::size_t>(curves) * static_cast<std::size_t>(channels) - channel);
}

bool CCameraCalibration::SetLinearity(std::uint16_t* table, int* curvesInOut, int channels, int mode) {
    if (table == nullptr || curvesInOut == nullptr || channels < 1 || channels > 2) return false;
    int curves = std::max(*curvesInOut, 0);
    // Always room for both channels: a later two-channel table and the two-half shot
    // correction read the second one.
    if (!linearityLut && curves >= 2)
        linearityLut.reset(new std::uint16_t[2 * 65536]());
    else if (linearityLut && curves < 2)
        linearityLut.reset();

    const int order = 20 / channels - 1;
    const auto pair = [&](int curve, int k) { return table + 2 * (curve * channels + k); };
    double coefficients[20] = {};
    bool result = true;
    bool fitted = false;
    std::string line;
    LinAppend(line, "SetLinearity %g(%g)", curves, channels);
    if (mode >= 1) {
        line += " Smooth";
        int l = 0;
        for (int c = 0; c < curves; ++c) {
            bool saturated = false;
            for (int k = 0; k < channels; ++k)
                saturated = saturated || pair(c, k)[0] == kLinSaturated || pair(c, k)[1] == kLinSaturated;
            if (!saturated) l = c;
        }
        if (order < 2 || (mode < 3 && curves < 10) || l < curves - 3 || l >= curves - 1) {
            LinAppend(line, " - failed mo=%g l=%g", order, l);
            result = false;
        } else {
            fitted = mode >= 3 ? FitLinearityCurve(coefficients, table, curves - 2, curves - 1, channels, order)
                               : FitLinearityCurve(coefficients, table, (l + 1) / 2, l, channels, order);
        }
    }
    LogText(line.c_str(), 1);

    if (fitted) {
        // Scale the linear terms so that the weakest channel reaches full scale.
        double m = 0.0;
        for (int k = 0; k < channels; ++k) {
            const double top = std::trunc(65535.0 * LinModel(coefficients + k * (order + 1), order, 1.0));
            m = k == 0 ? top : std::min(m, top);
        }
        if (m <= 0.0) {
            Log("SetLinearity: full scale level %g of the model is not positive, table kept as measured", m);
            fitted = false;
        } else {
            for (int k = 0; k < channels; ++k) coefficients[k * (order + 1) + 1] *= 65535.0 / m;
        }
        for (int k = 0; fitted && k < channels; ++k) {
            char text[32];
            std::snprintf(text, sizeof text, "%d:", k);
            std::string coefficientLine = text;
            for (int i = 0; i <= order; ++i) LinAppend(coefficientLine, "  %.4f", coefficients[k * (order + 1) + i], 0);
            LogText(coefficientLine.c_str(), 1);
        }
    }

    // The measured level of each channel at input 1023 (mode 3 blends the low end with it).
    double crossing[2] = {0.0, 0.0};
    if (fitted && mode >= 3) {
        for (int c = 0; c < std::min(curves, 10); ++c) {
            std::string pairsLine;
            for (int k = 0; k < channels; ++k) LinAppend(pairsLine, " %g %g", pair(c, k)[0], pair(c, k)[1]);
            LogText(pairsLine.c_str(), 1);
        }
        bool found[2] = {false, false};
        for (int k = 0; k < channels; ++k) {
            for (int c = 1; c < curves; ++c) {
                const std::uint16_t* p = pair(c - 1, k);
                const std::uint16_t* q = pair(c, k);
                if (p[0] < kLinCrossingInput && q[0] > kLinCrossingInput) {
                    crossing[k] = p[1] + (q[1] - double(p[1])) * (kLinCrossingInput - p[0]) / (q[0] - double(p[0]));
                    found[k] = true;
                } else if (q[0] == kLinCrossingInput) {
                    crossing[k] = q[1];
                    found[k] = true;
                }
            }
        }
        std::string crossingLine;
        LinAppend(crossingLine, "%g %g", crossing[0], crossing[1]);
        LogText(crossingLine.c_str(), 1);
        const double average = channels == 2 ? (crossing[0] + crossing[1]) / 2 : crossing[0];
        if (!found[0] || (channels == 2 && !found[1]) || average <= 0.0) {
            Log("SetLinearity: no measured level at input %d, table kept as measured", kLinCrossingInput);
            fitted = false;
        }
    }

    if (fitted && mode >= 2) {
        std::uint16_t black[2] = {pair(0, 0)[1], channels == 2 ? pair(0, 1)[1] : std::uint16_t{0}};
        for (int j = 0; j < kLinStoredCurves; ++j) {
            const int input = j == 0 ? 0 : j * 1024 - 1;
            for (int k = 0; k < channels; ++k) {
                std::uint16_t* p = table + 2 * (j * channels + k);
                p[0] = static_cast<std::uint16_t>(input);
                p[1] = LinModelLevel(coefficients + k * (order + 1), order, input);
            }
        }
        if (mode >= 3) {
            for (int k = 0; k < channels; ++k) pair(0, k)[1] = black[k];
            const double average = channels == 2 ? (crossing[0] + crossing[1]) / 2 : crossing[0];
            for (int r = 1; r <= 3; ++r) {
                const double t = (r - 1) / 3.0;
                double mean = 0.0;
                for (int k = 0; k < channels; ++k) mean += pair(r, k)[1];
                mean /= channels;
                for (int k = 0; k < channels; ++k) {
                    std::uint16_t* p = table + 2 * (r * channels + k);
                    const double v = std::trunc(t * p[1] + (1 - t) * mean * crossing[k] / average + 0.5);
                    p[1] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0));
                }
            }
        }
        curves = kLinStoredCurves;
        for (int c = 0; c < curves; ++c) {
            char text[16];
            std::snprintf(text, sizeof text, "%d:", c);
            std::string curveLine = text;
            LinAppendPairs(curveLine, table, c, channels);
            LogText(curveLine.c_str(), 1);
        }
    } else {
        for (int c = 0; c < curves; ++c) {
            char text[16];
            std::snprintf(text, sizeof text, "%d:", c);
            std::string curveLine = text;
            LinAppendPairs(curveLine, table, c, channels);
            if (mode == 1 && fitted) {
                for (int k = 0; k < channels; ++k) {
                    std::uint16_t* p = table + 2 * (c * channels + k);
                    p[1] = LinModelLevel(coefficients + k * (order + 1), order, p[0]);
                    LinAppend(curveLine, "  %g %g", p[0], p[1]);
                }
            }
            LogText(curveLine.c_str(), 1);
        }
    }
    *curvesInOut = curves;

    if (linearityLut) {
        BuildLinearityLut(linearityLut.get(), table, curves, channels, 0);
        if (channels == 2) BuildLinearityLut(linearityLut.get() + 65536, table, curves, channels, 1);
    }
    return result;
}

void CCameraCalibration::WriteLinearitySection(const std::uint16_t* table, int curves, int channels) {
    if (table == nullptr || curves < 0 || channels < 1) return;
    const std::size_t pairs = static_cast<std::size_t>(curves) * static_cast<std::size_t>(channels);
    if (pairs > 0xFFFF) return;
    if (!OpenSection("Linearity", 1, 0)) return;
    const std::uint16_t header[2] = {static_cast<std::uint16_t>(pairs), adcGainCode};
    WriteSection(header, sizeof header, 0);
    WriteSection(table, static_cast<std::uint32_t>(pairs * 4), 0);
    CloseSection(0);
}

bool CCameraCalibration::ReadLinearitySection(std::uint16_t* buffer, std::uint16_t expectedCode, int channels,
                                              int* count) {
    if (!OpenSection("Linearity", 0, 0)) return false;
    const std::uint32_t size = GetSectionSize(0);
    std::uint16_t header[2] = {};
    bool ok = size >= sizeof header && ReadSection(header, sizeof header, 0);
    const std::uint32_t pairs = header[0];
    // Everything the header promises is checked before a pair is read.
    ok = ok && (expectedCode == 0 || header[1] == expectedCode);
    ok = ok && (count == nullptr || static_cast<std::int64_t>(pairs) <= *count);
    ok = ok && static_cast<std::uint64_t>(pairs) * 4 <= size - sizeof header;
    ok = ok && (buffer != nullptr || (channels >= 1 && channels <= 2));
    std::vector<std::uint16_t> pairsRead(static_cast<std::size_t>(ok ? pairs : 0) * 2);
    ok = ok && (pairs == 0 || ReadSection(pairsRead.data(), pairs * 4, 0));
    CloseSection(0);
    if (!ok) return false;
    if (buffer != nullptr) {
        std::copy(pairsRead.begin(), pairsRead.end(), buffer);
    } else {
        int curves = static_cast<int>(pairs) / channels;
        SetLinearity(pairsRead.data(), &curves, channels, 0);
    }
    if (count != nullptr) *count = static_cast<int>(pairs);
    return true;
}
