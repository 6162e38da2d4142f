#include "settings/Neutralization.h"

#include "core/KeyCoder.h"
#include "tables/ImageRecordKeys.h"

const NeutralizationPreset kNeutralizationPresets[] = {
    {"Flash", 1.325, 1.0, 1.3133},
    {"Sunshine", 1.4858, 1.0, 1.2108},
    {"Shadow", 1.4981, 1.0, 1.1778},
    {"Cloudy", 1.4285, 1.0, 1.1428},
    {"Fluorescent", 1.2442, 1.005, 2.1877},
    {"Lamp", 1.0, 1.0329, 2.0048},
    {"", 1.0, 1.0, 1.0},
};

std::int16_t CountNeutralizationPresets() {
    std::int16_t count = 0;
    while (kNeutralizationPresets[count].name[0] != '\0')
        ++count;
    return count;
}

CNeutralization::CNeutralization(std::int32_t kelvin, std::int32_t tint, const char* name)
    : m_name(name ? name : ""), m_temperature(kelvin), m_tint(tint) {}

CNeutralization::CNeutralization(double red, double green, double blue, const char* name, bool normalized)
    : m_gains{red, green, blue}, m_name(name ? name : ""), m_normalized(normalized) {}

void CNeutralization::SetGains(double red, double green, double blue) {
    m_gains[0] = red;
    m_gains[1] = green;
    m_gains[2] = blue;
}

int CNeutralization::Encode(CKeyCoder* coder) {
    coder->WriteString(kNeutralizationNameKey, m_name);
    coder->WriteDoubleArray(kNeutralizationGainKey, m_gains, kNeutralizationGainCount);
    coder->WriteBool(kNeutralizationNormalizedKey, m_normalized);
    coder->WriteLong(kNeutralizationTemperatureKey, m_temperature);
    coder->WriteLong(kNeutralizationTintKey, m_tint);
    return 0;
}

int CNeutralization::Decode(CKeyCoder* coder) {
    m_name = coder->ReadString(kNeutralizationNameKey);
    unsigned count = 0;
    coder->ReadDoubleArray(kNeutralizationGainKey, nullptr, &count);
    if (count == kNeutralizationGainCount)
        coder->ReadDoubleArray(kNeutralizationGainKey, m_gains, &count);
    m_normalized = coder->ReadBool(kNeutralizationNormalizedKey);
    m_temperature = static_cast<std::int32_t>(coder->ReadLong(kNeutralizationTemperatureKey));
    m_tint = static_cast<std::int32_t>(coder->ReadLong(kNeutralizationTintKey));
    return 0;
}
