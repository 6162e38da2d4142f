// CK40_ImageCaptureData: the capture data of one shot as the camera back reports it, with
// the camera body's exposure report kept inside it. Its keyed form carries the base record
// and the shot's numbers; the leading words, the body report, the image buffer and the
// rationals have no keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "imagefiles/K40FileData.h"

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

    // Kind-1 readings; each gives its neutral value for other kinds.
    std::uint8_t GetStatusHigh() const { return m_kind == 1 ? static_cast<std::uint8_t>(m_status >> 6) : 255; }
    std::uint8_t GetStatusMiddle() const {
        return m_kind == 1 ? static_cast<std::uint8_t>((m_status >> 4) & 3) : 255;
    }
    std::uint8_t GetFlagsLow() const { return m_kind == 1 ? static_cast<std::uint8_t>(m_flags & 7) : 0; }
    std::uint8_t GetFlagsMiddle() const { return m_kind == 1 ? static_cast<std::uint8_t>((m_flags >> 3) & 7) : 0; }
    bool GetFlag7() const { return m_kind == 1 && (m_flags & 0x80) != 0; }
    bool GetFlag6() const { return m_kind == 1 && (m_flags & 0x40) != 0; }
    std::uint8_t GetSelectable(bool second) const { return m_kind == 1 ? m_selectable[second ? 1 : 0] : 0; }
    std::uint8_t GetSingle() const { return m_kind == 1 ? m_single : 0; }
    std::uint16_t GetValue() const { return m_kind == 1 ? m_value : 0; }
};

class CK40RecordReader;

// Length of the body's report inside a card record.
constexpr std::size_t kK40BodyReportSize = 16;
// Decodes the body's 16-byte report at `offset` of a card record; kind 0 unless the report
// type is 128 or 135 and the status byte's low 4 bits are 2. False, record unchanged, when
// the report type asks for a report the record is too short to hold.
bool DecodeBodyExposureRecord(CK40BodyExposureRecord& record, int reportType, const CK40RecordReader& bytes,
                              std::size_t offset);
// The form kept in a raw file's capture record: 18 bytes for kind 1, 48 for other kinds.
// Read answers the length taken, or 0 (record unchanged) when `size` is too short; Write
// answers the length written, or 0 when `capacity` is too small.
std::size_t ReadBodyExposureRecord(CK40BodyExposureRecord& record, const std::uint8_t* bytes, std::size_t size);
std::size_t WriteBodyExposureRecord(std::uint8_t* bytes, std::size_t capacity, const CK40BodyExposureRecord& record);

class CK40_ImageData;

class CK40_ImageCaptureData : public CK40_FileData {
public:
    // The default base record, no body report, cleared capture data and the given image
    // buffer (not owned).
    explicit CK40_ImageCaptureData(std::uint16_t* imageBuffer = nullptr);
    // Cleared capture data of an orientation and preview size, preview type 4.
    CK40_ImageCaptureData(float orientation, std::uint16_t previewWidth, std::uint16_t previewHeight);
    // The base fields, capture values, geometry, first piezo pair, preview, read-out values,
    // rationals and image buffer of an image data record.
    explicit CK40_ImageCaptureData(const CK40_ImageData& image);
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
    // Decodes a capture record as the back sends it (back form, record word order) or as
    // its record image. False when the record is shorter than its fields; the fields
    // decoded before the shortfall keep their new values.
    bool DecodeImageCaptureData(const std::uint8_t* buffer, std::size_t size, bool backForm);
    // Offsets in the capture record.
    static constexpr std::size_t kBodyReportOffset = 248;
    static constexpr std::size_t kRecordSize = kBodyReportOffset + 16;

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
