// CRawColorCorrectionInfo: the colour correction stored with a camera capture (gains, a
// 3 x 3 matrix, parameters and two fractions). Full form: version byte, then the body;
// the headerless body of older files has padding after the option flag.
#pragma once

#include <cstdint>

#include "core/Streamable.h"

class CRawColorCorrectionInfo : public CStreamable {
public:
    CRawColorCorrectionInfo();

    bool ReadFromStream(CStream* stream) override;
    void WriteToStream(CStream* stream) override;
    bool ReadBody(CStream* stream, bool headerless);
    void WriteBody(CStream* stream);

    // Format 6, gains 1.0, identity matrix, the camera preferences' parameters,
    // fractions 0.01 and 0.09.
    void SetIdentity();
    // As SetIdentity, with the nine floats of a capture data record's colour matrix.
    void SetFromCaptureState(const float matrix[9]);
    // Format 6, gains 1.0, the camera preferences' default matrix (or the built-in one),
    // parameters 0.75, 4.1, 0.46, fractions 0.01f and 0.1f.
    void SetDefaults();

    std::int32_t m_format = 0;
    float m_gains[3] = {0, 0, 0};
    float m_matrix[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    float m_parameters[3] = {0, 0, 0};
    double m_lowFraction = 0;
    double m_highFraction = 0;
    std::uint8_t m_optionFlag = 0;
    float m_extraParameters[3] = {0, 0, 0};

private:
    // A matrix of one known faulty calibration is replaced by the preferences' default.
    void RepairMatrix();
};
