#include "pipeline/ToneCurves.h"

#include <algorithm>
#include <cmath>

#include "pipeline/ImageCorrection.h"
#include "settings/DebugManager.h"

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

// Debug keys that tune the negative inversion.
constexpr char kNegVarGammaDebugKey[] = "NegVarGamma";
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
        switch (m_lowMode) {
        case 0:
            result = m_outMin;
            break;
        case 1:
            result = v * m_outMin / m_inMin;
            break;
        case 2:
            result = 0;
            break;
        default:
            result = v;
            break;
        }
    } else if (v >= m_inMax) {
        switch (m_highMode) {
        case 0:
            result = m_outMax;
            break;
        case 1:
            result = m_outMax + (v - m_inMax) * (16383 - m_outMax) / (16384 - m_inMax);
            break;
        case 2:
            result = kMax14;
            break;
        default:
            result = v;
            break;
        }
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
        switch (m_lowMode) {
        case 0:
            result = outMin;
            break;
        case 1:
            result = v * outMin / inMin;
            break;
        case 2:
            result = 0;
            break;
        default:
            result = v;
            break;
        }
    } else if (v >= inMax) {
        switch (m_highMode) {
        case 0:
            result = outMax;
            break;
        case 1:
            result = outMax + (v - inMax) * (255 - outMax) / (256 - inMax);
            break;
        case 2:
            result = 255;
            break;
        default:
            result = v;
            break;
        }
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
