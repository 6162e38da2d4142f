// CK40_ImageCaptureData: the capture data of one shot as the camera back reports it, with
// the camera body's exposure report kept inside it. Its keyed form carries the base record
// and the shot's numbers; the leading words, the body report, the image buffer and the
// rationals have no keys.
#pragma once

#include <array>
#include <cstdint>

#include "camera/storage/K40FileData.h"

// The camera body's report of one exposure. Kind 1 holds the decoded report; a record of
// another kind read from a raw file keeps its bytes as they were read.
struct CK40BodyExposureRecord {
    // 1 valid, 0 none.
    std::int32_t m_kind = 0;
    // Kind 1: the decoded report.
    std::uint8_t m_status = 0;
    // Year, month, day, hour (bit 7 is a flag kept as read), minute, second.
    std::array<std::uint8_t, 6> m_dateTime{};
    std::uint8_t m_aperture = 0;
    std::uint8_t m_flags = 0;
    std::uint16_t m_shutter = 0;
    std::array<std::uint8_t, 2> m_selectable{};
    std::uint8_t m_single = 0;
    std::uint16_t m_value = 0;
    // Other kinds: the stored bytes.
    std::array<std::uint8_t, 44> m_otherBytes{};
    std::uint16_t m_otherValue = 0;
    std::uint8_t m_otherByte = 0;
};

class CK40_ImageCaptureData : public CK40_FileData {
public:
    // The default base record, no body report, cleared capture data and the given image
    // buffer (not owned).
    explicit CK40_ImageCaptureData(std::uint16_t* imageBuffer = nullptr);
    // Cleared capture data of an orientation and preview size, preview type 4.
    CK40_ImageCaptureData(float orientation, std::uint16_t previewWidth, std::uint16_t previewHeight);
    CK40_ImageCaptureData(const CK40_ImageCaptureData&) = default;
    CK40_ImageCaptureData& operator=(const CK40_ImageCaptureData&) = default;
    ~CK40_ImageCaptureData() override = default;

    // The base keys, then "CCD", "t0", "t1" (reals), "Aperture", "Shutter", "ExposureTime",
    // "IntegrationTime", "Orientation" (whole degrees, truncated toward zero),
    // "Corrections", "ErrorCode", "Width", "height", the four crop values, "Piezo0",
    // "Piezo1", the four preview values and the four read-out values.
    int Encode(CKeyCoder* coder) override;
    int Decode(CKeyCoder* coder) override;

    // Sets to 0 the sensor type, temperatures, codes, rationals, times, orientation, and
    // everything from the corrections to the preview size and the read-out values. The
    // leading words, the body report and the image buffer stay.
    void ClearImageCaptureData();
    // Width 4090 with the fixed crop 3, 6, 4083 and the given height and crop bottom.
    void SetStandardCrop(std::uint16_t height, std::uint16_t cropBottom);
    float GetTemperature(bool first) const { return first ? m_t0 : m_t1; }

    // Four words of the record kept as read.
    std::array<std::uint16_t, 4> m_leadingWords{};
    // Sensor type.
    std::int32_t m_ccd = 0;
    // Sensor temperatures in degrees Celsius.
    float m_t0 = 0.0f;
    float m_t1 = 0.0f;
    // Aperture and shutter codes.
    std::int32_t m_aperture = 0;
    std::int32_t m_shutter = 0;
    std::uint16_t m_exposureTime = 0;
    std::uint16_t m_integrationTime = 0;
    CK40BodyExposureRecord m_body;
    // Degrees, within [-45, 315).
    float m_orientation = 0.0f;
    // Correction flags of the shot (16-bit).
    std::uint32_t m_corrections = 0;
    std::int32_t m_errorCode = 0;
    std::uint16_t m_width = 0;
    std::uint16_t m_height = 0;
    std::uint16_t m_cropLeft = 0;
    std::uint16_t m_cropTop = 0;
    std::uint16_t m_cropRight = 0;
    std::uint16_t m_cropBottom = 0;
    std::uint16_t m_piezo0 = 0;
    std::uint16_t m_piezo1 = 0;
    std::uint8_t m_previewType = 0;
    std::uint8_t m_previewScale = 0;
    std::uint16_t m_previewWidth = 0;
    std::uint16_t m_previewHeight = 0;
    // Flush time, flush rate, read rate and pre-flush rate of the sensor read-out.
    std::uint32_t m_fTime = 0;
    std::uint32_t m_fRate = 0;
    std::uint32_t m_rRate = 0;
    std::uint32_t m_pfRate = 0;
    // The shot's 16-bit samples; not owned.
    std::uint16_t* m_imageBuffer = nullptr;
    // Shutter, aperture and focal length as 16.16 rationals.
    std::uint32_t m_shutterRational = 0;
    std::uint32_t m_apertureRational = 0;
    std::uint32_t m_focalLengthRational = 0;
};
