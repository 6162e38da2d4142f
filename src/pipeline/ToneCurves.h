// The tone curves that follow the correction record's settings: gamma, negative
// inversion and the levels mapping around an inner curve. Each holds a pointer to its
// owning record and reads the record's fields whenever it fills its tables.
#pragma once

#include <cstdint>

#include "pipeline/Curve.h"

class CImageCorrection;

// 16383 x (v / 16383)^(1/g) from the record's Gamma; Gamma 2.0 is the identity.
class CGammaCurve : public CBufferedCurve {
public:
    explicit CGammaCurve(const CImageCorrection* record) : m_record(record) {}
    void Fill8(std::uint8_t* table) override;
    void Fill14(std::uint16_t* table) override;

private:
    const CImageCorrection* m_record;
};

// Inverts a negative: 16383 x (1 - (v / S)^2)^(1/g), when the switch is on and the
// record's film type is not positive; the identity otherwise.
class CGammaNegCurve : public CBufferedCurve {
public:
    CGammaNegCurve(const CImageCorrection* record, int channel) : m_record(record), m_channel(channel) {}
    void Fill8(std::uint8_t* table) override;
    void Fill14(std::uint16_t* table) override;
    int GetChannel() const { return m_channel; }

private:
    template <typename T>
    void FillTable(T* table, int maxValue, double full, double enhancedFull) const;

    const CImageCorrection* m_record;
    int m_channel;
};

// Levels of one channel (1 red, 2 green, 3 blue): input shadow and highlight stretched
// onto the output dot colours around an inner curve, with the record's end-point modes
// below the shadow and above the highlight.
class CHighShadowCurve : public CCurve {
public:
    CHighShadowCurve(const CImageCorrection* record, int channel, CCurve* inner);

    std::uint8_t Map8(std::uint8_t value) override;
    std::uint16_t Map14(std::uint16_t value) override;
    // Reload the levels from the record, then build the inner curve.
    void Build14() override;
    void Build8() override;
    // Reloads the level parameters from the record.
    void Update();

private:
    const CImageCorrection* m_record;
    int m_channel;
    CCurve* m_inner;
    int m_outMin = 0;
    int m_outMax = kMax14;
    int m_inMin = 0;
    int m_inMax = kMax14;
    float m_scaleIn = 1.0f;
    float m_scaleOut = 1.0f;
    int m_lowMode = 0;
    int m_highMode = 0;
};
