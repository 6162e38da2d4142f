#include "imagefiles/RawColorCorrectionInfo.h"

#include <cstring>

#include "core/Stream.h"
#include "settings/CameraPreferences.h"

namespace {

constexpr float kBuiltInMatrix[9] = {1.6405f,  -0.9672f, 0.3262f,  -0.3644f, 1.8143f,
                                     -0.4504f, -0.0015f, -0.7549f, 1.7559f};
// The camera preferences' default matrix is the one of slot 3 (1.513, -0.5955, ...).
constexpr int kDefaultMatrixSlot = 3;
constexpr float kIdentityMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

bool Within(float value, double low, double high) {
    return value >= low && value <= high;
}

} // namespace

CRawColorCorrectionInfo::CRawColorCorrectionInfo() {
    m_storedVersion = GetVersion();
}

void CRawColorCorrectionInfo::RepairMatrix() {
    if (!Within(m_matrix[3], -0.2011, -0.2009) || !Within(m_matrix[4], 0.7712, 0.7714) ||
        !Within(m_matrix[5], 0.4296, 0.4298))
        return;
    if (CCameraPreferences* preferences = GetCameraPreferences())
        std::memcpy(m_matrix, preferences->fCameraMatrices[kDefaultMatrixSlot], sizeof m_matrix);
}

bool CRawColorCorrectionInfo::ReadFromStream(CStream* stream) {
    if (!stream)
        return false;
    m_storedVersion = static_cast<std::int8_t>(ReadByte(stream));
    return ReadBody(stream, false);
}

void CRawColorCorrectionInfo::WriteToStream(CStream* stream) {
    if (!stream)
        return;
    WriteByte(stream, static_cast<std::uint8_t>(GetVersion()));
    WriteBody(stream);
}

bool CRawColorCorrectionInfo::ReadBody(CStream* stream, bool headerless) {
    if (!stream)
        return false;
    m_format = ReadLong(stream);
    for (float& gain : m_gains)
        gain = ReadFloat(stream);
    for (float& value : m_matrix)
        value = ReadFloat(stream);
    RepairMatrix();
    m_parameters[0] = ReadFloat(stream);
    m_parameters[1] = ReadFloat(stream);
    if (m_format >= 5) {
        m_parameters[2] = ReadFloat(stream);
        m_lowFraction = ReadDouble(stream);
        m_highFraction = ReadDouble(stream);
    } else {
        m_parameters[2] = 1.0f;
        m_lowFraction = 0.1;
        m_highFraction = 0.9;
    }
    if (m_format >= 6) {
        m_optionFlag = ReadByte(stream);
        if (headerless) {
            ReadByte(stream);
            ReadShort(stream);
        }
        for (float& value : m_extraParameters)
            value = ReadFloat(stream);
    } else {
        m_optionFlag = 0;
    }
    return true;
}

void CRawColorCorrectionInfo::WriteBody(CStream* stream) {
    if (!stream)
        return;
    WriteLong(stream, m_format);
    for (float gain : m_gains)
        WriteFloat(stream, gain);
    for (float value : m_matrix)
        WriteFloat(stream, value);
    for (float value : m_parameters)
        WriteFloat(stream, value);
    WriteDouble(stream, m_lowFraction);
    WriteDouble(stream, m_highFraction);
    WriteByte(stream, m_optionFlag);
    for (float value : m_extraParameters)
        WriteFloat(stream, value);
}

void CRawColorCorrectionInfo::SetIdentity() {
    m_format = 6;
    for (float& gain : m_gains)
        gain = 1.0f;
    std::memcpy(m_matrix, kIdentityMatrix, sizeof m_matrix);
    if (CCameraPreferences* preferences = GetCameraPreferences()) {
        m_parameters[0] = preferences->fGammaLow;
        m_parameters[1] = preferences->fGammaHigh;
        m_parameters[2] = preferences->fGammaGamma;
    } else {
        m_parameters[0] = m_parameters[1] = m_parameters[2] = 0.0f;
    }
    m_lowFraction = 0.01;
    m_highFraction = 0.09;
    m_optionFlag = 0;
    m_extraParameters[0] = m_extraParameters[1] = m_extraParameters[2] = 0.0f;
}

void CRawColorCorrectionInfo::SetFromCaptureState(const float matrix[9]) {
    SetIdentity();
    std::memcpy(m_matrix, matrix, sizeof m_matrix);
}

void CRawColorCorrectionInfo::SetDefaults() {
    m_format = 6;
    for (float& gain : m_gains)
        gain = 1.0f;
    if (CCameraPreferences* preferences = GetCameraPreferences())
        std::memcpy(m_matrix, preferences->fCameraMatrices[kDefaultMatrixSlot], sizeof m_matrix);
    else
        std::memcpy(m_matrix, kBuiltInMatrix, sizeof m_matrix);
    m_parameters[0] = 0.75f;
    m_parameters[1] = 4.1f;
    m_parameters[2] = 0.46f;
    m_lowFraction = static_cast<double>(0.01f);
    m_highFraction = static_cast<double>(0.1f);
    m_optionFlag = 0;
    m_extraParameters[0] = m_extraParameters[1] = m_extraParameters[2] = 0.0f;
}
