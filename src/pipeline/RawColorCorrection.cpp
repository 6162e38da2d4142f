#include "pipeline/RawColorCorrection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "kernels/ColorCorrection.h"
#include "kernels/VectorMethods.h"
#include "kernels/XMLLut.h"
#include "pipeline/FilmCurves.h"
#include "pipeline/Gradation.h"
#include "pipeline/Matrix3x3.h"
#include "pipeline/RawColorParams.h"
#include "settings/CameraPreferences.h"
#include "settings/DebugManager.h"

namespace {

constexpr double kIdentityRawMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr double kAdobeRGBOutput[9] = {1.96254, -0.61069, -0.34138, -0.97876, 1.91616,
                                       0.03342, 0.0287,   -0.14068, 1.34925};
constexpr double kSRGBOutput[9] = {3.134578, -1.617306, -0.491034, -0.978957, 1.916218,
                                   0.03357,  0.072119,  -0.229142, 1.405751};
constexpr double kWorkingRGB[9] = {1.768049, -0.490119, -0.260191, -0.80597, 1.750069,
                                   0.032788, 0.034066,  -0.093962, 1.286342};
constexpr double kYCbCr[9] = {0.2989, 0.5866, 0.1145, -0.1687, -0.3312, 0.5, 0.5, -0.4183, -0.0816};
constexpr double kStandardInverse[9] = {1, -0.00012, 1.40224, 1, -0.34563, -0.71448, 1, 1.77102, -0.00015};
constexpr double kVariantInverse[9] = {1, 0.07056, 1.502204, 1, -0.446779, -0.701659, 1, 1.768413, 0.007912};
constexpr double kDebugWorkingToXYZ[9] = {0.64912, 0.18858, 0.12649, 0.29886, 0.65745,
                                          0.04369, 0.00464, 0.04303, 0.77724};
constexpr double kDebugXYZToWide[9] = {1.34594, -0.25561, -0.05111, -0.5446, 1.50817, 0.02054, 0, 0, 1.20709};

// Camera RGB to XYZ D50, one per hue sector.
constexpr double kHueMatrices[12][9] = {
    {0.374, 0.429, 0.1612, -0.071, 0.902, 0.169, 0.0636, -0.2268, 0.98811},
    {0.728, 0.252, -0.0158, 0.503, 0.615, -0.118, -0.0484, -0.1708, 1.04411},
    {0.686, 0.294, -0.0158, 0.243, 0.875, -0.118, 0.1032, -0.3224, 1.04411},
    {0.476, 0.714, -0.2258, 0.172, 1.017, -0.189, -0.012, -0.092, 0.92891},
    {0.476, 0.501, -0.0128, 0.172, 0.9132, -0.0852, -0.012, -0.19609, 1.033},
    {0.23903, 0.26403, 0.46115, 0.01947, 0.76067, 0.21985, 0.10275, -0.08134, 0.80351},
    {0.65435, 0.26403, 0.04583, 0.30665, 0.76067, -0.06733, -0.28249, -0.08134, 1.18875},
    {0.566, 0.3082, 0.09, 0.304, 0.762, -0.066, 0.053, -0.24909, 1.021},
    {0.7832, 0.091, 0.09, 0.294, 0.772, -0.066, 0.31491, -0.511, 1.021},
    {0.7672, 0.123, 0.074, 0.347, 0.666, -0.013, 0.39691, -0.675, 1.103},
    {0.7672, 0.296, -0.099, 0.347, 0.909, -0.256, 0.39691, -0.214, 0.642},
    {0.9002, 0.429, -0.365, 0.34, 0.902, -0.242, 0.38411, -0.2268, 0.6676},
};

// Hue sector code (six sign bits) to hue matrix; codes not listed use matrix 0.
int HueMatrixForCode(int code) {
    switch (code) {
    case 11:
        return 10;
    case 15:
        return 9;
    case 20:
        return 5;
    case 22:
        return 6;
    case 30:
        return 7;
    case 31:
        return 8;
    case 32:
        return 2;
    case 33:
        return 1;
    case 43:
        return 11;
    case 48:
        return 3;
    case 52:
        return 4;
    default:
        return 0;
    }
}

int HueSectorCode(double r, double g, double b) {
    int code = 0;
    if (std::trunc(2 * b - (r + g)) < 0)
        code |= 32;
    if (std::trunc(2 * g - (r + b)) < 0)
        code |= 16;
    if (std::trunc(2 * r - (g + b)) < 0)
        code |= 8;
    if (g - b < 0)
        code |= 4;
    if (r - b < 0)
        code |= 2;
    if (r - g < 0)
        code |= 1;
    return code;
}

// The method-2 input scale, which nothing sets: the inputs are taken as they are.
constexpr double kHueMethodInputScale = 1.0;

constexpr char kForceCFDebugKey[] = "forcecf";
constexpr char kUptimizeCCDebugKey[] = "UptimizeCC";
constexpr char kDesat50DebugKey[] = "CCDesat50";
constexpr char kDesat400DebugKey[] = "CCDesat400";
constexpr int kToneVariantDebugValue = 37;

std::uint16_t ClampToU16(double value) {
    if (!(value > 0.0))
        return 0;
    if (value >= 65535.0)
        return 65535;
    return static_cast<std::uint16_t>(value);
}

const CCameraPreferences& Preferences() {
    static const CCameraPreferences defaults;
    const CCameraPreferences* preferences = GetCameraPreferences();
    return preferences ? *preferences : defaults;
}

// out = a * b * c (c applied first).
void Product3(const double* a, const double* b, const double* c, double* out) {
    double bc[9];
    MultiplyMatrix3x3(c, b, bc);
    MultiplyMatrix3x3(bc, a, out);
}

bool IsReproductionCamera(int type) {
    return type == 4 || type == 6 || type == 8 || type == 9;
}

const CCameraPreferences::SControlCurve* CurveForType(const CCameraPreferences& preferences, int type) {
    switch (type) {
    case 1:
        return &preferences.fCurveA;
    case 2:
    case 4:
        return &preferences.fCurveB;
    case 3:
        return &preferences.fCurveC;
    default:
        return nullptr;
    }
}

} // namespace

bool IsUptimizeCCSet() {
    CDebugManager* manager = GetDebugManager();
    int value = 0;
    return manager && manager->GetKeyInt(kUptimizeCCDebugKey, value);
}

CRawColorCorrection::CRawColorCorrection(int cameraType, int cameraVariant, double colorTemperature,
                                         int contrast)
    : m_contrast(static_cast<std::int16_t>(contrast)), m_record(std::make_unique<CColorCorrection>()),
      m_toneCurve(CGradation::kTableSize, 0),
      m_secondTable(CGradation::kTableSize, 0), m_oldDarkThresholds{std::numeric_limits<double>::lowest(),
                                                                    std::numeric_limits<double>::lowest()},
      m_colorTemperature(colorTemperature), m_cameraType(cameraType), m_cameraVariant(cameraVariant) {
    std::copy(kIdentityRawMatrix, kIdentityRawMatrix + 9, m_colorMatrix);
    std::copy(kIdentityRawMatrix, kIdentityRawMatrix + 9, m_forward);
    std::copy(kIdentityRawMatrix, kIdentityRawMatrix + 9, m_inverse);
    for (double(&matrix)[9] : m_hueMatrices)
        std::copy(kIdentityRawMatrix, kIdentityRawMatrix + 9, matrix);
    const CCameraPreferences& preferences = Preferences();
    m_lowNeutral = preferences.fColorCorrectionLimits[0];
    m_highNeutral = preferences.fColorCorrectionLimits[1];
    m_record->m_neutralLow = m_lowNeutral;
    m_record->m_neutralHigh = m_highNeutral;
    Update();
}

CRawColorCorrection::CRawColorCorrection(int cameraType, int cameraVariant, const double* gains,
                                         double colorTemperature)
    : CRawColorCorrection(cameraType, cameraVariant, colorTemperature, 50) {
    std::copy(gains, gains + 3, m_gains);
    Update();
}

CRawColorCorrection::~CRawColorCorrection() = default;

std::unique_ptr<CRawColorCorrection> CRawColorCorrection::Create(int cameraType, int cameraVariant,
                                                                 double colorTemperature, int contrast) {
    return std::unique_ptr<CRawColorCorrection>(
        new (std::nothrow) CRawColorCorrection(cameraType, cameraVariant, colorTemperature, contrast));
}

std::unique_ptr<CRawColorCorrection> CRawColorCorrection::CreateWithGains(int cameraType, int cameraVariant,
                                                                          const double* gains,
                                                                          double colorTemperature) {
    return std::unique_ptr<CRawColorCorrection>(
        new (std::nothrow) CRawColorCorrection(cameraType, cameraVariant, gains, colorTemperature));
}

int CRawColorCorrection::GetEffectiveMethod() const {
    if (m_override == eOverrideReproduction && IsReproductionCamera(m_cameraType))
        return 6;
    if (m_override == eOverrideNoCorrection)
        return 4;
    return Preferences().fColorMethod;
}

void CRawColorCorrection::SetColorTemperature(double kelvin) {
    if (kelvin == m_colorTemperature)
        return;
    m_colorTemperature = kelvin;
    Update();
}

void CRawColorCorrection::SetDesaturation() {
    int start = 650;
    int slope = 500;
    if (IsDebugKeySet(kDesat50DebugKey) || IsDebugKeySet(kDesat400DebugKey)) {
        if (IsDebugKeySet(kDesat50DebugKey))
            start = GetDebugKeyInt(kDesat50DebugKey);
        const int value = GetDebugKeyInt(kDesat400DebugKey);
        if (IsDebugKeySet(kDesat400DebugKey) && value != 0)
            slope = (value - start) / 3;
    }
    // The slope is taken at zero stops, so the dark start is the start itself.
    const double darkStart = start + slope * std::log2(1.0);
    double knee = 1.0, lower = 1.0, upper = 2.0;
    const int method = GetEffectiveMethod();
    if (method == 6) {
        knee = 0.887;
        lower = darkStart;
        upper = darkStart + 1000.0;
    } else if (method == 0) {
        knee = 0.887;
        lower = darkStart;
        upper = 15500.0;
    }
    const double k = (knee - 1.0) / ((lower - upper) * (lower - upper));
    m_record->m_highlightEnd = upper;
    m_record->m_highlightStart = lower;
    m_record->m_highlightQuadratic[0] = k;
    m_record->m_highlightQuadratic[1] = -2.0 * k * upper;
    m_record->m_highlightQuadratic[2] = 1.0 + k * upper * upper;
    m_record->m_shadowSlope = knee / lower;
}

void CRawColorCorrection::MakeIntegerMatrix() {
    const double scale = std::ldexp(1.0, m_shift);
    for (int i = 0; i < 9; ++i)
        m_integerMatrix[i] = static_cast<std::int32_t>(scale * m_colorMatrix[i] + 0.5);
}

void CRawColorCorrection::Update() {
    SetDesaturation();
    m_shift = 0;
    const CCameraPreferences& preferences = Preferences();
    const double* output = kIdentityRawMatrix;
    if (preferences.fOutputColors == 1)
        output = kAdobeRGBOutput;
    else if (preferences.fOutputColors == 2)
        output = kSRGBOutput;

    const int method = GetEffectiveMethod();
    if (method < 0 || method > 6)
        return;
    const std::int32_t key = MakeRawColorKey(m_cameraType, m_cameraVariant);
    CRawColorParams* params = GetRawColorParams();
    const auto temperature = static_cast<std::int32_t>(m_colorTemperature);
    double camera[9];
    if (method == 0 || method == 1 || method == 3 || method == 6) {
        params->GetTemperatureMatrix(key, temperature, camera);
        ScaleMatrixColumns3(camera, m_gains[0], m_gains[1], m_gains[2]);
    }
    const std::int32_t optimize =
        debugValue[kToneVariantDebugValue].load() == 0 && GetDebugKeyInt(kUptimizeCCDebugKey) == 0 ? 1 : 0;

    switch (method) {
    case 0: {
        m_saturationScale = 1.0;
        m_lut = params->GetLut(key);
        double s[9];
        Product3(kYCbCr, kWorkingRGB, camera, s);
        ScaleMatrix3x3(m_saturationScale, s, s);
        std::copy(s, s + 9, m_forward);
        std::copy(s, s + 9, m_colorMatrix);
        const bool variantInverse = m_cameraType == 4 || (m_cameraType == 6 && m_cameraVariant != 4 &&
                                                          !IsDebugKeySet(kForceCFDebugKey));
        std::copy_n(variantInverse ? kVariantInverse : kStandardInverse, 9, m_inverse);
        if (debugValue[kToneVariantDebugValue].load() == 15)
            Product3(kDebugXYZToWide, kDebugWorkingToXYZ, m_inverse, m_inverse);
        for (int i = 0; i < CGradation::kTableSize; ++i)
            m_toneCurve[i] = m_secondTable[i] = static_cast<std::uint16_t>(i);
        BuildFilmCurveTables(this);
        BuildToneCurve();
        m_vectorMethods = GetVectorMethods();
        if (m_lut)
            m_record->Prepare(m_lut, temperature, 0, m_toneCurve.data(), m_secondTable.data(), optimize,
                              m_forward, m_inverse);
        break;
    }
    case 1:
        MultiplyMatrix3x3(camera, kWorkingRGB, m_colorMatrix);
        m_shift = 14;
        MakeIntegerMatrix();
        BuildFilmCurveTables(this);
        break;
    case 2:
        for (int h = 0; h < 12; ++h) {
            double scaled[9];
            std::copy(kHueMatrices[h], kHueMatrices[h] + 9, scaled);
            ScaleMatrixColumns3(scaled, m_gains[0], m_gains[1], m_gains[2]);
            MultiplyMatrix3x3(scaled, output, m_hueMatrices[h]);
        }
        BuildToneCurve();
        break;
    case 3:
        m_lut = params->GetLut(key);
        if (m_lut) {
            Product3(kYCbCr, kWorkingRGB, camera, m_colorMatrix);
            BuildToneCurve();
        }
        break;
    case 4:
        std::copy(output, output + 9, m_colorMatrix);
        ScaleMatrixColumns3(m_colorMatrix, m_gains[0], m_gains[1], m_gains[2]);
        break;
    case 5:
        // The old method maps through the tone curve; it gets the standard curve (in its
        // own parametric form) rather than the empty table it would start with.
        BuildParametricToneCurve(0.76, 4.1, 48);
        break;
    case 6: {
        m_saturationScale = 1.7;
        m_lut = params->GetLut(key);
        if (!m_lut)
            break;
        double s[9];
        Product3(kYCbCr, kWorkingRGB, camera, s);
        ScaleMatrix3x3(m_saturationScale, s, s);
        std::copy(s, s + 9, m_forward);
        std::copy(s, s + 9, m_colorMatrix);
        std::copy(kStandardInverse, kStandardInverse + 9, m_inverse);
        BuildParametricToneCurve(2.2, 1.0, 0.0);
        m_vectorMethods = GetVectorMethods();
        m_record->Prepare(m_lut, temperature, 1, m_toneCurve.data(), m_secondTable.data(), optimize,
                          m_forward, m_inverse);
        break;
    }
    default:
        break;
    }
}

void CRawColorCorrection::PassThrough(std::uint16_t* destination, const std::uint16_t* source,
                                      int count) const {
    if (destination != source && count > 0)
        std::memmove(destination, source, 6 * std::size_t(count));
}

void CRawColorCorrection::CorrectLine(std::uint16_t* destination, const std::uint16_t* source, int count) {
    const int method = GetEffectiveMethod();
    switch (method) {
    case 0:
    case 6:
        // Without the vector methods or a prepared grid there is nothing to correct with;
        // the pixels pass unchanged rather than leaving the destination as it was.
        if (m_vectorMethods && m_record->HasGrid())
            m_vectorMethods->ApplyColorCorrection(*m_record, destination, source, count, method == 6);
        else
            PassThrough(destination, source, count);
        break;
    case 1: {
        const std::uint16_t* film = GetFilmCurveTable(eFilmCurveB);
        const std::int32_t* m = m_integerMatrix;
        for (int i = 0; i < count; ++i) {
            const std::int32_t r = source[3 * i], g = source[3 * i + 1], b = source[3 * i + 2];
            for (int c = 0; c < 3; ++c) {
                std::int32_t value = (r * m[3 * c] + g * m[3 * c + 1] + b * m[3 * c + 2]) >> m_shift;
                value = std::clamp(value, 0, 65535);
                destination[3 * i + c] = film[value];
            }
        }
        break;
    }
    case 2:
        for (int i = 0; i < count; ++i) {
            const double r = source[3 * i] * kHueMethodInputScale;
            const double g = source[3 * i + 1] * kHueMethodInputScale;
            const double b = source[3 * i + 2] * kHueMethodInputScale;
            const double* m = m_hueMatrices[HueMatrixForCode(HueSectorCode(r, g, b))];
            for (int c = 0; c < 3; ++c)
                destination[3 * i + c] =
                    m_toneCurve[ClampToU16(m[3 * c] * r + m[3 * c + 1] * g + m[3 * c + 2] * b)];
        }
        break;
    case 4:
        PassThrough(destination, source, count);
        break;
    case 5:
        CorrectOldMethod(destination, source, count);
        break;
    default:
        // Method 3 and methods outside 0..6 have no line conversion: pass the pixels on.
        PassThrough(destination, source, count);
        break;
    }
}

void CRawColorCorrection::CorrectOldMethod(std::uint16_t* destination, const std::uint16_t* source,
                                           int count) const {
    const CCameraPreferences& preferences = Preferences();
    // M1 to M4 are the camera matrices 6 to 9 of the preferences.
    double matrices[4][9];
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 9; ++i)
            matrices[k][i] = preferences.fCameraMatrices[6 + k][i];
    const double w[3] = {preferences.fLuminanceWeights[0], preferences.fLuminanceWeights[1],
                         preferences.fLuminanceWeights[2]};
    const double t1 = m_oldDarkThresholds[0], t2 = m_oldDarkThresholds[1];
    const double low = m_lowNeutral, high = m_highNeutral;
    auto apply = [](const double* m, double r, double g, double b, double* out) {
        MultiplyMatrixVector3(r, g, b, out, m);
    };
    auto soft = [](double v) { return v < 0 ? v / 10 : v > 65535 ? 65535 + (v - 65535) / 2 : v; };

    for (int i = 0; i < count; ++i) {
        const double r = source[3 * i], g = source[3 * i + 1], b = source[3 * i + 2];
        std::uint16_t* out = destination + 3 * i;
        if (r >= 65535 && g >= 65535 && b >= 65535) {
            out[0] = out[1] = out[2] = 65535;
            continue;
        }
        double c[3];
        apply(matrices[0], r, g, b, c);
        const double y = w[0] * c[0] + w[1] * c[1] + w[2] * c[2];
        if (y < t2 && y > t1) {
            const double t = (y - t1) / t2;
            for (double& v : c)
                v = y * (1 - t) + v * t;
        } else if (y < t2) {
            c[0] = c[1] = c[2] = y;
        }
        const double mean = (r + g + b) / 3.0;
        const double deviation = std::max({std::abs(r - mean), std::abs(g - mean), std::abs(b - mean)});
        double result[3];
        if (deviation < mean * high) {
            const double d = (high - deviation / mean) / (high - low);
            for (int k = 0; k < 3; ++k)
                result[k] = d >= 1.0 ? std::trunc(mean) : std::trunc(mean * d + c[k] * (1.0 - d));
        } else {
            const double rules[3][2] = {
                {r / (0.3 * b + 0.7 * g) - 2.0, 1}, // red
                {b / (0.3 * r + 0.7 * g) - 1.2, 2}, // blue
                {6.0 * g / (r + b) - 3.6, 3},       // green
            };
            for (const auto& rule : rules) {
                const double q = rule[0];
                if (!(q > 0))
                    continue;
                const double weight = std::min(q, 1.0);
                double mixed[3];
                apply(matrices[static_cast<int>(rule[1])], r, g, b, mixed);
                for (int k = 0; k < 3; ++k)
                    c[k] = weight * mixed[k] + (1 - weight) * soft(c[k]);
            }
            for (int k = 0; k < 3; ++k)
                result[k] = std::trunc(c[k]);
        }
        for (int k = 0; k < 3; ++k) {
            const std::uint16_t value = ClampToU16(result[k]);
            out[k] = m_toneCurve.empty() ? value : m_toneCurve[value];
        }
    }
}

double CRawColorCorrection::ApplyToneCurve(double x) const {
    if (m_toneCurve.empty())
        return x;
    if (x <= 0.0)
        return 0.0;
    if (x >= 1.0)
        return 1.0;
    return m_toneCurve[static_cast<std::size_t>(x * 65535.0)] / 65535.0;
}

double CRawColorCorrection::InvertToneCurve(std::uint16_t v) const {
    if (m_toneCurve.empty())
        return v / 65535.0;
    if (v < m_toneCurve[0])
        return 0.0;
    for (int i = 1; i < CGradation::kTableSize; ++i) {
        if (v < m_toneCurve[i]) {
            const double below = m_toneCurve[i - 1];
            return ((v - below) / (m_toneCurve[i] - below) + i - 1) / 65535.0;
        }
    }
    return 1.0;
}

void CRawColorCorrection::BuildParametricToneCurve(double a, double b, double c) {
    double split = 32768.0;
    switch (debugValue[kToneVariantDebugValue].load()) {
    case 1:
    case 5:
    case 6:
    case 15:
        return;
    case 2:
        a = 0.76, b = 3.43, c = 48;
        break;
    case 3:
        a = 0.2, b = 13.3, c = 45;
        split = 55040.0;
        break;
    case 4:
        a = 0.615, b = 4.0, c = 32;
        break;
    default:
        break;
    }
    if (Preferences().fColorMethod == 5) {
        m_oldParameters[0] = a;
        m_oldParameters[1] = b;
        m_oldParameters[2] = c;
        for (int i = 0; i < CGradation::kTableSize; ++i) {
            const double x = i / 65535.0;
            double exponent;
            if (a < b) {
                const double q = c > 1 ? std::pow(x, c) : x;
                exponent = 1.0 / (a + q * (b - a));
            } else {
                exponent = 1.0 / a;
            }
            const double y = std::pow(x, exponent);
            m_toneCurve[i] = y < 0 ? 0 : y >= 1 ? 65535 : static_cast<std::uint16_t>(y * 65535.0);
        }
        return;
    }
    const double m = c / 50.0;
    const double h = split;
    for (int i = 0; i < CGradation::kTableSize; ++i) {
        const double l = std::pow(i / 65536.0, 1.0 / b) * 65536.0;
        double y;
        if (l < h)
            y = l + l * l * m / h - l * m;
        else
            y = l - (65536.0 - l) * (65536.0 - l) * m / (65536.0 - h) + m * (65536.0 - l);
        const double entry = std::pow(std::max(y, 0.0) / 65536.0, 1.0 / a) * 65536.0;
        m_toneCurve[i] = static_cast<std::uint16_t>(std::clamp(std::trunc(entry), 0.0, 65535.0));
    }
}

void CRawColorCorrection::SetToneParameters(double first, double second) {
    m_lowNeutral = first;
    m_highNeutral = second;
    m_record->m_neutralLow = first;
    m_record->m_neutralHigh = second;
}

void CRawColorCorrection::BuildToneCurve(const double* matrix) {
    std::copy(matrix, matrix + 9, m_colorMatrix);
    MakeIntegerMatrix();
    BuildToneCurve();
}

void CRawColorCorrection::BuildToneCurve() {
    // The builds below read their film parameters from the preferences, which this
    // builder writes first; the written values stay there.
    std::lock_guard<std::recursive_mutex> guard(GradationBuildLock());
    const int variant = debugValue[kToneVariantDebugValue].load();
    // A method whose update builds no film tables still gets them before they are copied.
    if (variant == 0)
        BuildFilmCurveTables(this);
    CCameraPreferences& preferences = GradationPreferences();
    SetGradationPreferences(0.0f, 0.0f, 75.0f);
    const int type = m_filmCurveType;
    auto build = [&](std::vector<std::uint16_t>& table, const CCameraPreferences::SControlCurve* curve,
                     bool encode, bool fine, bool direct, bool single, double weight) {
        const CGradation gradation(curve ? curve->count : 0, encode, fine, curve ? curve->x : nullptr,
                                   curve ? curve->y : nullptr, direct, single, weight);
        std::copy(gradation.GetTable(), gradation.GetTable() + CGradation::kTableSize, table.begin());
    };
    auto copyFilm = [this](int table) {
        const std::uint16_t* film = GetFilmCurveTable(table);
        std::copy(film, film + CGradation::kTableSize, m_toneCurve.begin());
    };

    switch (variant) {
    case 0:
        switch (type) {
        case 0:
            copyFilm(eFilmCurveStandard);
            break;
        case 1:
            copyFilm(eFilmCurveA);
            break;
        case 2:
        case 4:
            copyFilm(eFilmCurveB);
            break;
        case 3:
            copyFilm(eFilmCurveC);
            break;
        default:
            copyFilm(eFilmCurvePlain);
            break;
        }
        break;
    case 1: {
        const std::vector<double>& film = CGradation::FilmResponseTable();
        for (int i = 0; i < CGradation::kTableSize; ++i) {
            const int j = i >> 8;
            const double f = (i % 256) / 256.0;
            const double value =
                std::pow((film[j] + (film[j + 1] - film[j]) * f + 500.0) / 65536.0, 10.0 / 9.0);
            m_toneCurve[i] =
                static_cast<std::uint16_t>(std::min(65535.0, std::trunc(value * 65536.0 * 0.985)));
        }
        break;
    }
    case 5:
        build(m_toneCurve, nullptr, true, true, true, true, 0.0);
        break;
    case 6:
        build(m_toneCurve, nullptr, true, false, true, true, 0.0);
        break;
    case 15:
    case 30:
        if (variant == 15 && type == 0) {
            BuildParametricToneCurve(0.76, 4.1, 48);
            break;
        }
        preferences.fGammaHigh = 25.0f;
        preferences.fGammaGamma = 25.0f;
        build(m_toneCurve, &preferences.fCurveA, false, true, true, true, 0.0);
        SetGradationPreferences(0.0f, 0.0f, 0.0f);
        build(m_secondTable, variant == 30 ? &preferences.fCurveB : CurveForType(preferences, type), true,
              true, true, true, 0.0);
        break;
    case 20:
        if (type == 0) {
            BuildParametricToneCurve(0.76, 4.1, 48);
            break;
        }
        preferences.fGammaGamma = type == 1 || type == 4 ? 50.0f
                                  : type == 2            ? 85.0f
                                  : type == 3            ? 120.0f
                                  : type == 5            ? 0.0f
                                                         : 75.0f;
        build(m_toneCurve, nullptr, true, false, true, true, 0.0);
        break;
    default:
        if (variant >= 40 && variant <= 50) {
            const double d = (variant - 40) / 10.0;
            const bool plainType = type == 0 || type >= 5;
            CCameraPreferences::SControlCurve* typeCurve = plainType ? &preferences.fCurveA
                                                           : type == 1     ? &preferences.fCurveA
                                                           : type == 3     ? &preferences.fCurveC
                                                                           : &preferences.fCurveB;
            preferences.fGammaGamma = plainType ? 0.0f : 25.0f;
            preferences.fGammaHigh = 25.0f;
            build(m_toneCurve, typeCurve, true, true, false, true, d);
            // The second build starts the preference curve itself at (0, 0).
            preferences.fGammaLow = 0.0f;
            preferences.fGammaHigh = 0.0f;
            typeCurve->x[0] = typeCurve->y[0] = 0.0;
            build(m_secondTable, typeCurve, true, true, false, false, d);
        }
        break;
    }
}
