// CRawImageBufferInfo: the layout of a capture's raw buffer (size, margins round the
// active area, sample layout, microstep codes, white scale, channel gains) with its
// colour correction record.
#pragma once

#include <cstdint>

#include "core/Streamable.h"
#include "imagefiles/RawColorCorrectionInfo.h"

struct RawTiffInfo;
struct CShotParameters;
class CK40_ImageData;

class CRawImageBufferInfo : public CStreamable {
public:
    // Largest format a reader accepts; margins and sizes beyond kMaxMagnitude are damage.
    static constexpr std::uint32_t kMaxFormat = 115;
    static constexpr int kMaxMagnitude = 20000;

    CRawImageBufferInfo();

    bool ReadFromStream(CStream* stream) override;
    void WriteToStream(CStream* stream) override;
    // False for a format above 115 (then 0) or a size or margin beyond 20000 (then 0).
    bool ReadBody(CStream* stream, bool headerless);
    void WriteBody(CStream* stream);

    // Bytes of the buffer by sample layout; false for formats before 3.
    bool GetBufferSize(std::uint32_t* size, bool* isColour, std::uint32_t* width, std::uint32_t* height);
    // Resets margins beyond 20000 to 0 first.
    void GetActiveArea(int* top, int* left, int* bottom, int* right);
    // Left, top, right, bottom of the image for a rotation.
    void GetImageRect(double rotation, int rect[4]);
    // False for sensor types other than 6, 8 and 9 (nothing changes then).
    bool SetDefaultsForSensor(int ccdType, int modelCode);
    void SetFromRuvrHeader(const RawTiffInfo& header);
    void SetFromCaptureState(const CK40_ImageData& record);
    // From the camera's shot parameter record, and back into one.
    void SetFromShotParameters(const CShotParameters& shot);
    void ExportToShotParameters(CShotParameters& target) const;

    void GetWhiteScale(float values[3]) const;
    void SetWhiteScale(const float values[3]);
    void GetChannelGains(float values[3]) const;
    void SetChannelGains(const float values[3]);
    void GetChannelGains(double values[3]) const;

    std::int32_t m_format = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_leftMargin = 0;
    std::int32_t m_rightMargin = 0;
    std::int32_t m_topMargin = 0;
    std::int32_t m_bottomMargin = 0;
    std::int16_t m_sampleLayout = 0;
    std::int16_t m_presetIndex = 0;
    std::int32_t m_presetValues[3] = {0, 0, 0};
    std::uint8_t m_microstepCodes[8] = {};
    std::uint8_t m_extraBytes[14] = {};
    std::int16_t m_auxValueA = 0;
    float m_whiteScale[3] = {0, 0, 0};
    float m_channelGains[3] = {0, 0, 0};
    std::int16_t m_auxValueB = 0;
    CRawColorCorrectionInfo m_colorCorrection;
    // Written after the colour record; no reader takes them.
    std::uint8_t m_extendedFlagA = 0;
    std::uint8_t m_extendedFlagB = 0;
    float m_extendedValues[3] = {0, 0, 0};
};
