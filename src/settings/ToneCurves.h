// The tone curves that follow the correction record's settings (gamma, contrast and
// brightness, the negative knee and inversion, the levels mapping around an inner curve),
// the fixed knee curve and the chain that composes, adds and subtracts curves. Curves with
// an owning record read its fields whenever they fill their tables.
#pragma once

#include <cstdint>
#include <vector>

#include "settings/Curve.h"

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

// Contrast and brightness sliders of the record: an S-shaped contrast term and a
// brightness shift, both in fiftieths.
class CContrastCurve : public CBufferedCurve {
public:
    explicit CContrastCurve(const CImageCorrection* record) : m_record(record) {}
    void Fill8(std::uint8_t* table) override;
    void Fill14(std::uint16_t* table) override;

private:
    const CImageCorrection* m_record;
};

// A curve through (0, 0), the knee (x1, y1) in 8-bit units and the top of the range, with
// slope 1 at the knee: a parabola below the knee, the diagonal bent by a parabola above.
class CKneeCurve : public CBufferedCurve {
public:
    CKneeCurve(float x1, float y1) : m_x1(x1), m_y1(y1) {}
    void SetKnee(float x1, float y1) {
        m_x1 = x1;
        m_y1 = y1;
        Invalidate();
    }
    float GetKneeX() const { return m_x1; }
    float GetKneeY() const { return m_y1; }

protected:
    void FillKnee8(std::uint8_t* table) const;
    void FillKnee14(std::uint16_t* table) const;

    float m_x1;
    float m_y1;
};

// The knee of colour negative film: the knee curve whatever its switch while the record's
// film type is 1 and the debug key "NoNegCurve" is not set, the identity otherwise.
class CNegativeCurve : public CKneeCurve {
public:
    CNegativeCurve(const CImageCorrection* record, float x1, float y1)
        : CKneeCurve(x1, y1), m_record(record) {}
    void Fill8(std::uint8_t* table) override;
    void Fill14(std::uint16_t* table) override;

private:
    bool IsActive() const;

    const CImageCorrection* m_record;
};

// A fixed knee curve with a switch of its own: Map14 answers the input while the switch is
// off, but the tables stay valid and Map8 and Map14To8 read them whatever the switch.
class CSinglePointCurve : public CKneeCurve {
public:
    CSinglePointCurve(float x1 = 128.0f, float y1 = 128.0f) : CKneeCurve(x1, y1) {}
    void Fill8(std::uint8_t* table) override { FillKnee8(table); }
    void Fill14(std::uint16_t* table) override { FillKnee14(table); }
    std::uint16_t Map14(std::uint16_t value) override;
    void SetEnabled(bool enabled) override { m_ownSwitch = enabled ? 1 : 0; }
    bool IsOwnSwitchOn() const { return m_ownSwitch != 0; }

private:
    std::uint8_t m_ownSwitch = 1;
};

// A chain of up to 30 curves (not owned), each composed with the result so far, or added
// to or subtracted from it with the input of the last composition.
class CAggregateCurve : public CCurve {
public:
    enum EMode : int { eCompose = 0, eAdd = 1, eSubtract = 2 };
    static constexpr int kMaxCurves = 30;

    CAggregateCurve() { m_members.reserve(kMaxCurves); }
    // False, adding nothing, when the chain is full.
    bool Add(CCurve* curve, int mode);
    int GetCount() const { return static_cast<int>(m_members.size()); }

    std::uint8_t Map8(std::uint8_t value) override;
    std::uint16_t Map14(std::uint16_t value) override;
    void Build14() override;
    void Build8() override;

private:
    struct SMember {
        CCurve* curve;
        int mode;
    };
    std::vector<SMember> m_members;
};
