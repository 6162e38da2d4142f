// CFilmRepair: the dust and scratch repair engine of scan lines, as the image data sets it
// up for a run. This form keeps the run's settings; the detectors and the line repair are
// built on it.
#pragma once

#include <cstdint>

// The engine's settings for one run.
struct CFilmRepairSettings {
    // Defaults for a film type (0 positive, otherwise negative): every detector enabled
    // in mode 1, sensitivities 0.5, strong mode and the extra switch off.
    void Reset(std::int32_t filmType);

    static constexpr int kDetectorCount = 3;
    std::int32_t m_filmType = 0;
    float m_sensitivity = 0.5f;
    float m_secondLevel = 0.5f;
    bool m_detectorEnabled[kDetectorCount] = {true, true, true};
    std::int32_t m_detectorMode[kDetectorCount] = {1, 1, 1};
    bool m_strong = false;
    std::uint8_t m_extra = 0;
};

class CFilmRepair {
public:
    explicit CFilmRepair(double strength);
    CFilmRepair(const CFilmRepair&) = delete;
    CFilmRepair& operator=(const CFilmRepair&) = delete;
    virtual ~CFilmRepair();

    void SetResolution(double resolution) { m_resolution = resolution; }
    double GetResolution() const { return m_resolution; }
    // Extra lines that scratch detection reads beyond the image.
    std::uint16_t GetExtraLines() const { return 0; }
    void SetFilmType(std::int32_t filmType) { m_filmType = filmType; }
    void SetFactor(float factor) { m_factor = factor; }
    void SetSourceResolution(double resolution) { m_sourceResolution = resolution; }
    void SetLineWidth(std::uint32_t width) { m_lineWidth = width; }
    std::int32_t GetFilmType() const { return m_filmType; }
    float GetFactor() const { return m_factor; }
    double GetSourceResolution() const { return m_sourceResolution; }
    std::uint32_t GetLineWidth() const { return m_lineWidth; }

    CFilmRepairSettings* GetSettings() { return m_settings; }
    // Readies the engine for a run with the settings above.
    void Initialize() { m_initialized = true; }
    bool IsInitialized() const { return m_initialized; }
    void ReleaseBuffers() { m_initialized = false; }
    // Deletes the settings object; the engine then runs with none until the next one.
    void DeleteSettings();

private:
    double m_strength;
    double m_resolution = 0.0;
    double m_sourceResolution = 0.0;
    float m_factor = 1.0f;
    std::uint32_t m_lineWidth = 0;
    std::int32_t m_filmType = 0;
    CFilmRepairSettings* m_settings;
    bool m_initialized = false;
};
