// A named white-balance setting: three channel gains, or a temperature and tint.
#pragma once

#include <cstdint>
#include <string>

#include "core/Streamable.h"

class CNeutralization : public CStreamable {
public:
    CNeutralization() = default;
    // A temperature setting: gains 1, 1, 1, normalized.
    CNeutralization(std::int32_t kelvin, std::int32_t tint, const char* name);
    // A gain setting: temperature and tint 0.
    CNeutralization(double red, double green, double blue, const char* name, bool normalized);
    ~CNeutralization() override = default;

    // Keyed form: "Name", "Gain" (three doubles), "Normalized", "Temperature",
    // "Tint", with no version key.
    int Encode(CKeyCoder* coder) override;
    int Decode(CKeyCoder* coder) override;

    void SetGains(double red, double green, double blue);
    const double* GetGains() const { return m_gains; }
    const std::string& GetName() const { return m_name; }
    bool IsNormalized() const { return m_normalized; }
    std::int32_t GetTemperature() const { return m_temperature; }
    std::int32_t GetTint() const { return m_tint; }

private:
    double m_gains[3] = {1.0, 1.0, 1.0};
    std::string m_name;
    bool m_normalized = true;
    std::int32_t m_temperature = 0;
    std::int32_t m_tint = 0;
};

// The built-in neutralisation presets; the list ends at an entry with an empty name.
struct NeutralizationPreset {
    const char* name;
    double red, green, blue;
};
extern const NeutralizationPreset kNeutralizationPresets[];
std::int16_t CountNeutralizationPresets();
