#include "settings/ToneCurves.h"

#include <algorithm>
#include <cmath>

#include "settings/DebugManager.h"
#include "settings/ImageCorrection.h"

namespace {

// Integer part of a real result, held within 0..maxValue (NaN gives 0), so that odd
// record values (a gamma of 0 read from an old file) cannot overflow a table entry.
int ToEntry(double value, int maxValue) {
    if (!(value > 0.0))
        return 0;
    if (value >= maxValue)
        return maxValue;
    return static_cast<int>(value);
}

double GammaExponent(float gamma) {
    const double a = double(gamma) - 1.0;
    const double g = a >= 1.0 ? a : 1.0 - (1.0 - a) * 0.8;
    return 1.0 / g;
}

// Debug keys that tune the negative inversion, and the one that turns the negative knee off.
constexpr char kNegVarGammaDebugKey[] = "NegVarGamma";
constexpr char kNoNegCurveDebugKey[] = "NoNegCurve";
constexpr char kStretchNegGammaDebugKey[] = "StretchNegGamma";

bool GetDebugKeyValue(const char* key, double& value) {
    CDebugManager* manager = GetDebugManager();
    return manager && manager->GetKeyDouble(key, value);
}

template <typename T>
void FillIdentity(T* table, int size) {
    for (int v = 0; v < size; ++v)
        table[v] = static_cast<T>(v);
}

// The level curve's ends, by end-point mode: 0 holds the end value, 1 stretches linearly
// to the end of the scale, 2 goes to black or to the top of the scale (16383 or 255),
// any other mode passes the value through.
int MapBelowShadow(int mode, int v, int inMin, int outMin) {
    switch (mode) {
    case 0:
        return outMin;
    case 1:
        return v * outMin / inMin;
    case 2:
        return 0;
    default:
        return v;
    }
}

int MapAboveHighlight(int mode, int v, int inMax, int outMax, int top) {
    switch (mode) {
    case 0:
        return outMax;
    case 1:
        return outMax + (v - inMax) * (top - outMax) / (top + 1 - inMax);
    case 2:
        return top;
    default:
        return v;
    }
}

} // namespace

void CGammaCurve::Fill8(std::uint8_t* table) {
    const double p = GammaExponent(m_record->m_gamma);
    for (int v = 0; v < kSize8; ++v)
        table[v] = static_cast<std::uint8_t>(m_enabled ? ToEntry(255.0 * std::pow(v / 255.0, p), 255) : v);
}

void CGammaCurve::Fill14(std::uint16_t* table) {
    const double p = GammaExponent(m_record->m_gamma);
    for (int v = 0; v < kSize14; ++v)
        table[v] =
            static_cast<std::uint16_t>(m_enabled ? ToEntry(16383.0 * std::pow(v / 16383.0, p), kMax14) : v);
}

template <typename T>
void CGammaNegCurve::FillTable(T* table, int maxValue, double full, double enhancedFull) const {
    if (!m_enabled || m_record->m_filmType == 0) {
        FillIdentity(table, maxValue + 1);
        return;
    }
    double g = 0.2;
    double keyValue = 0.0;
    if (GetDebugKeyValue(kNegVarGammaDebugKey, keyValue) && keyValue > 0.099 && keyValue < 10.1)
        g = keyValue;
    double s = m_record->m_enhancedShadow ? enhancedFull : full;
    if (GetDebugKeyValue(kStretchNegGammaDebugKey, keyValue) && keyValue > 1.01 && keyValue < 1.11)
        s *= keyValue;
    for (int v = 0; v <= maxValue; ++v) {
        const double ratio = v / s;
        table[v] = static_cast<T>(ToEntry(maxValue * std::pow(1.0 - ratio * ratio, 1.0 / g), maxValue));
    }
}

void CGammaNegCurve::Fill8(std::uint8_t* table) {
    FillTable(table, 255, 255.0, 275.5);
}

void CGammaNegCurve::Fill14(std::uint16_t* table) {
    FillTable(table, kMax14, 16383.0, 17700.0);
}

CHighShadowCurve::CHighShadowCurve(const CImageCorrection* record, int channel, CCurve* inner)
    : m_record(record), m_channel(std::clamp(channel, 1, 3)), m_inner(inner) {}

void CHighShadowCurve::Update() {
    if (!m_record->m_applyHistogram) {
        m_outMin = 0;
        m_outMax = kMax14;
        m_inMin = 0;
        m_inMax = kMax14;
        m_scaleIn = 1.0f;
        m_scaleOut = 1.0f;
        m_lowMode = 0;
        m_highMode = 0;
        return;
    }
    const int c = m_channel;
    m_outMin = m_record->m_dotColor[c - 1] * kMax14 / 255;
    m_outMax = m_record->m_dotColor[c + 6] * kMax14 / 255;
    m_inMin = m_record->m_shadow[c];
    m_inMax = m_record->m_highlight[c];
    m_scaleIn = 16383.0f / static_cast<float>(m_inMax - m_inMin);
    m_scaleOut = static_cast<float>(m_outMax - m_outMin) / 16383.0f;
    m_lowMode = m_record->m_endPoints[0];
    m_highMode = m_record->m_endPoints[1];
}

std::uint16_t CHighShadowCurve::Map14(std::uint16_t value) {
    const int v = std::min<int>(value, kMax14);
    int result;
    if (v < m_inMin) {
        result = MapBelowShadow(m_lowMode, v, m_inMin, m_outMin);
    } else if (v >= m_inMax) {
        result = MapAboveHighlight(m_highMode, v, m_inMax, m_outMax, kMax14);
    } else {
        const int index = ToEntry((v - m_inMin) * double(m_scaleIn), kMax14);
        const int inner = m_inner ? m_inner->Map14(static_cast<std::uint16_t>(index)) : index;
        result = static_cast<int>(inner * m_scaleOut + m_outMin);
    }
    return static_cast<std::uint16_t>(std::clamp(result, 0, int(kMax14)));
}

std::uint8_t CHighShadowCurve::Map8(std::uint8_t value) {
    const int v = value;
    const int inMin = m_inMin / 64;
    const int inMax = m_inMax / 64;
    const int outMin = m_outMin / 64;
    const int outMax = m_outMax / 64;
    int result;
    if (v < inMin) {
        result = MapBelowShadow(m_lowMode, v, inMin, outMin);
    } else if (v >= inMax) {
        result = MapAboveHighlight(m_highMode, v, inMax, outMax, 255);
    } else {
        const float scaleIn = 255.0f / static_cast<float>(inMax - inMin);
        const float scaleOut = static_cast<float>(outMax - outMin) / 255.0f;
        const int index = ToEntry((v - inMin) * double(scaleIn), 255);
        const int inner = m_inner ? m_inner->Map8(static_cast<std::uint8_t>(index)) : index;
        result = static_cast<int>(inner * scaleOut + outMin);
    }
    return static_cast<std::uint8_t>(std::clamp(result, 0, 255));
}

void CHighShadowCurve::Build14() {
    Update();
    if (m_inner)
        m_inner->Build14();
}

void CHighShadowCurve::Build8() {
    Update();
    if (m_inner)
        m_inner->Build8();
}

// Contrast: a = Contrast / 50 bends the curve (down below the middle, up above it),
// b = Brightness / 50 shifts it by up to half the range: brightening lifts the lower half
// in proportion to v and the upper half whole, darkening lowers the lower half whole and
// the upper half toward the top. The 8-bit form keeps 256 where the 14-bit form has both
// 16384 and 16383 in the upper half.
namespace {

template <typename T>
void FillContrast(T* table, int maxValue, double middle, double full, double a, double b) {
    const double c = middle * b;
    for (int v = 0; v <= maxValue; ++v) {
        double y;
        if (v < middle) {
            y = v + c * (b > 0 ? v / middle : 1.0) + 2.0 * a * v * (v - middle) / full;
        } else {
            const double topSpan = maxValue == 255 ? full : double(maxValue);
            y = v + c * (b > 0 ? 1.0 : (topSpan - v) / middle) + 2.0 * a * (v - middle) * (full - v) / full;
        }
        table[v] = static_cast<T>(ToEntry(y, maxValue));
    }
}

} // namespace

void CContrastCurve::Fill8(std::uint8_t* table) {
    if (!m_enabled) {
        FillIdentity(table, kSize8);
        return;
    }
    FillContrast(table, 255, 128.0, 256.0, m_record->m_contrast / 50.0, m_record->m_brightness / 50.0);
}

void CContrastCurve::Fill14(std::uint16_t* table) {
    if (!m_enabled) {
        FillIdentity(table, kSize14);
        return;
    }
    FillContrast(table, kMax14, 8192.0, 16384.0, m_record->m_contrast / 50.0, m_record->m_brightness / 50.0);
}

// Knee in single precision: below X, y = A v^2 + K v with A = (X - Y) / X^2 and
// K = 1 - 2 (X - Y) / X; from X on, d = v - X and y = Y + d + G d^2 with
// G = ((top - Y) - (top - X)) / (top - X)^2. Values outside the open range (0, top + 1)
// become 0 below the knee and top from it on.
namespace {

template <typename T>
void FillKneeTable(T* table, int top, float x1, float y1) {
    const float x = x1;
    const float y = y1;
    const float ftop = static_cast<float>(top);
    const float a = (x - y) / (x * x);
    const float k = 1.0f - 2.0f * (x - y) / x;
    const float g = ((ftop - y) - (ftop - x)) / ((ftop - x) * (ftop - x));
    for (int v = 0; v <= top; ++v) {
        const float fv = static_cast<float>(v);
        float value;
        if (fv < x) {
            value = a * fv * fv + k * fv;
        } else {
            const float d = fv - x;
            value = y + d + g * d * d;
        }
        if (value > 0.0f && value < ftop + 1.0f)
            table[v] = static_cast<T>(value);
        else
            table[v] = static_cast<T>(fv < x ? 0 : top);
    }
}

} // namespace

void CKneeCurve::FillKnee8(std::uint8_t* table) const {
    FillKneeTable(table, 255, m_x1, m_y1);
}

void CKneeCurve::FillKnee14(std::uint16_t* table) const {
    FillKneeTable(table, kMax14, m_x1 * 64.0f, m_y1 * 64.0f);
}

bool CNegativeCurve::IsActive() const {
    return m_record->m_filmType == 1 && !IsDebugKeySet(kNoNegCurveDebugKey);
}

void CNegativeCurve::Fill8(std::uint8_t* table) {
    if (IsActive())
        FillKnee8(table);
    else
        FillIdentity(table, kSize8);
}

void CNegativeCurve::Fill14(std::uint16_t* table) {
    if (IsActive())
        FillKnee14(table);
    else
        FillIdentity(table, kSize14);
}

std::uint16_t CSinglePointCurve::Map14(std::uint16_t value) {
    return m_ownSwitch ? CBufferedCurve::Map14(value) : value;
}

bool CAggregateCurve::Add(CCurve* curve, int mode) {
    if (curve == nullptr || GetCount() >= kMaxCurves)
        return false;
    m_members.push_back({curve, mode});
    return true;
}

std::uint16_t CAggregateCurve::Map14(std::uint16_t value) {
    std::uint16_t result = value;
    std::uint16_t base = value;
    for (const SMember& member : m_members) {
        switch (member.mode) {
        case eCompose:
            result = member.curve->Map14(result);
            base = result;
            break;
        case eAdd:
            result = static_cast<std::uint16_t>(result + member.curve->Map14(base));
            break;
        case eSubtract:
            result =
                static_cast<std::uint16_t>(std::clamp(result - member.curve->Map14(base), 0, int(kMax14)));
            break;
        default:
            break;
        }
    }
    return result;
}

std::uint8_t CAggregateCurve::Map8(std::uint8_t value) {
    // Held in 16 bits like the 14-bit chain, so that an addition followed by its
    // subtraction comes back into range.
    std::uint16_t result = value;
    std::uint16_t base = value;
    for (const SMember& member : m_members) {
        switch (member.mode) {
        case eCompose:
            result = member.curve->Map8(static_cast<std::uint8_t>(result));
            base = result;
            break;
        case eAdd:
            result = static_cast<std::uint16_t>(result + member.curve->Map8(static_cast<std::uint8_t>(base)));
            break;
        case eSubtract:
            result = static_cast<std::uint16_t>(
                std::clamp(result - member.curve->Map8(static_cast<std::uint8_t>(base)), 0, 255));
            break;
        default:
            break;
        }
    }
    return static_cast<std::uint8_t>(result);
}

void CAggregateCurve::Build14() {
    for (const SMember& member : m_members)
        member.curve->Build14();
}

void CAggregateCurve::Build8() {
    for (const SMember& member : m_members)
        member.curve->Build8();
}
