// CRawDevelopRecord: the development record of one camera shot, or of one horizontal band of
// it, as the capture code prepares it for DevelopRawImage: the sample buffer, the rectangles
// that relate sensor, buffer and output, the white balance, the colour correction and the
// capture facts. The development changes only the sample buffer.
#pragma once

#include <cstdint>

#include "core/XRect.h"

class CRawColorCorrection;

// Development flags (m_developFlags).
enum ERawDevelopFlags : std::uint8_t {
    eDevelopCompositeFlagA = 0x01, // handed to the multi-shot composite
    eDevelopCompositeFlagB = 0x02,
    eDevelopNoCrosstalk = 0x04,      // no green-crosstalk estimate
    eDevelopOlderSensor = 0x08,      // demosaic mode 2, no crosstalk estimate
    eDevelopGreenPlaneBalance = 0x10 // ScaleGreenPlanes (camera type 6, one shot)
};

struct CRawDevelopRecord {
    // The data rectangle's samples, rows of m_bufferWidth pixels: one sample a pixel for a
    // one-shot mosaic, three (R, G, B) for a multi-shot capture.
    std::uint16_t* m_samples = nullptr;
    // One bit per output pixel (most significant bit first), or null.
    std::uint32_t* m_saturationMask = nullptr;
    std::int32_t m_maskWordsPerRow = 0;
    std::int32_t m_samplesPerPixel = 1;
    std::int32_t m_bufferWidth = 0;
    std::int32_t m_stitchColumn = -1;
    CXRect m_outputRect; // left and top 0, size after rotation
    CXRect m_dataRect;   // sensor coordinates of the buffer; left and top multiples of 4
    CXRect m_imageRect;  // the output area in sensor coordinates
    CRawColorCorrection* m_colorCorrection = nullptr; // the caller's
    double m_whiteBalance[3] = {1.0, 1.0, 1.0};
    double m_exposureBase = 1.0;
    double m_exposureFactor = 1.0;
    std::uint8_t m_setupFlags[2] = {0, 0};
    std::uint8_t m_ownsMask = 0;
    std::uint8_t m_developFlags = 0;
    std::int16_t m_colorParameter = 0;
    std::uint16_t m_rotation = 0;   // 0, 90, 180, 270
    std::int16_t m_captureMode = 1; // 1 one shot, 4 or 16 multi-shot
    std::int32_t m_cameraType = 4;
    std::int32_t m_captureValue = 0;
    double m_sensitivity = 100.0;
    double m_colorTemperature = 5000.0;
    std::int16_t m_tint = 0;
};

// The record's rectangles fit its buffer: the data rectangle is not empty and no wider than
// the buffer, the image rectangle lies inside it, the output rectangle is the image rectangle
// turned by the rotation (a rotation of 0, 90, 180 or 270) and, with a mask, its rows cover
// the output width from the output left rounded down to a multiple of 32.
bool IsDevelopRecordConsistent(const CRawDevelopRecord& record);

// Exposure base, times the exposure factor when the colour correction's exposure flag is set.
double DevelopExposureGain(const CRawDevelopRecord& record);
