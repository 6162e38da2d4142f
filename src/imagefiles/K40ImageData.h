// CK40_ImageData: one shot as the system lists and opens it from a camera back's card: the
// card record's header, the capture values, colour data and preview. Filled from the small
// record the back keeps for every shot (record image form, see DecodeSmallRecord).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/FileSpec.h"
#include "imagefiles/K40FileData.h"
#include "imagefiles/K40ImageCaptureData.h"

class CColorManager;
class CStream;
struct RawTiffInfo;

// The colour transform of the preview builders: converts a row of 16-bit RGB pixels (three
// samples each) into the monitor's colour space.
class IK40PreviewTransform {
public:
    virtual ~IK40PreviewTransform() = default;
    virtual void ConvertRow(const std::uint16_t* in, std::uint16_t* out, int count) = 0;
};

// What a shot record asks of the list that holds it for the colour step of its display
// thumbnail; a record without an owner gets no colour step.
class IK40ImageDataOwner {
public:
    virtual ~IK40ImageDataOwner() = default;
    // The input profile of the shots of a back.
    virtual void MakeInputProfileSpec(CFileSpec& spec, std::uint32_t backId) = 0;
    // The colour manager of the shot's camera; none: no colour step.
    virtual CColorManager* GetColorManager() = 0;
};

// What a capture description gives of a shot taken by the host (the capture flow fills it).
struct SK40CaptureDescription {
    std::int32_t bodyType = 99;
    std::uint32_t fNumber10 = 0;
    std::uint32_t exposureNumerator = 0;
    std::uint32_t exposureDenominator = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t previewWidth = 0;
    std::uint16_t previewHeight = 0;
    std::uint16_t iso = 0;
};

class CK40_ImageData : public CK40_FileData {
public:
    // Offset of the first field after the 66-byte record header, and the end of the fixed
    // part of the small record (the length of the first block is stored there).
    static constexpr std::size_t kHeaderSize = 66;
    static constexpr std::size_t kFixedSize = 308;
    static constexpr std::uint16_t kMaxBlockLength = 4096;

    // Every field at its default (SetDefaults).
    CK40_ImageData();
    // A shot of the host: the date (the date byte is its stored version), `Sequence` 1,
    // `ImageID` the image number and the name "Picture_<number>".
    CK40_ImageData(std::uint8_t dateByte, std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
                   std::uint8_t minute, std::uint8_t second, std::uint32_t imageNumber);
    CK40_ImageData(const CK40_ImageData&) = default;
    CK40_ImageData& operator=(const CK40_ImageData&) = default;
    // Takes over the preview; the other record's preview is empty afterwards.
    CK40_ImageData(CK40_ImageData&&) noexcept = default;
    CK40_ImageData& operator=(CK40_ImageData&&) noexcept = default;
    ~CK40_ImageData() override = default;

    void SetDefaults();

    // Decodes a small record of `length` bytes, as its record image (bytes at their offsets,
    // 16- and 32-bit values little-endian) or in back form (the back's word order). False when the record is shorter than
    // what it announces (fixed part, both blocks, preview) or holds an inconsistent field;
    // the fields decoded so far stay.
    bool DecodeSmallRecord(const std::uint8_t* buffer, std::size_t length, bool headerDone = false,
                           bool backForm = false);

    // Fills the record from a capture description: sensor type 7, source kind 3. Answers the
    // preview scale, with all ones in the high half when the description has no preview width.
    std::uint32_t InitFromCaptureDescription(const SK40CaptureDescription& description, float orientation);

    // Describes a camera raw or DNG file from what the raw TIFF reader found in it (`name`:
    // the file's name, `length`: its length). Always true.
    bool FillFromRawTiffInfo(const RawTiffInfo& info, const char* name, std::uint32_t length);

    // Describes a DNG or TIFF card file of a type-5 or type-7 back from its TIFF structure:
    // an RGB preview in the first directory, the CFA samples in its sub-directory, the EXIF
    // directory and the maker note. False for another make or layout, or a damaged file;
    // offsets, counts and texts are checked against the stream, and no directory is read twice.
    bool ReadFromTiff(CStream* stream, const char* name);

    // Preview type and scale; a scale of 1 or more sets the preview size from the crop.
    void SetPreview(std::uint8_t type, std::uint8_t scale);
    // The crop of the first backs' 4090-column pictures (corrections bit 7).
    void SetStandardCrop(std::uint16_t height, std::uint16_t cropBottom);
    std::uint16_t GetRotatedPreviewWidth() const { return IsQuarterTurn() ? m_previewHeight : m_previewWidth; }
    std::uint16_t GetRotatedPreviewHeight() const { return IsQuarterTurn() ? m_previewWidth : m_previewHeight; }
    // Builds the display thumbnail (BuildDisplayThumbnail), then copies the preview turned by
    // the orientation into `destination` (3 bytes a pixel, rotated width x rotated height);
    // false without a preview of the announced size.
    bool CopyRotatedPreview(std::uint8_t* destination, std::size_t capacity);
    // Row `row` of the preview from a row of 16-bit RGB samples (3 a pixel, preview width
    // pixels): through the transform, keeping the high bytes; without one each channel
    // 255 x sqrt(sum of sample x gain x matrix / 65535), clamped.
    void SetPreviewRow(const std::uint16_t* rgb, std::uint32_t row, IK40PreviewTransform* transform = nullptr);

    // ---- Display thumbnail (K40ImageDataThumbnail.cpp) ----
    // Turns the back's embedded preview (kind 1: red-green pairs then the blue bytes of a row;
    // kind 3: RGB triplets in swapped 16-bit words, rows unpadded) into the 8-bit display
    // thumbnail: linear 16-bit rows, corrected with the gains and the inverse colour matrix,
    // through SetPreviewRow, then from the owner's input profile to the monitor. The kind
    // becomes 2. Other kinds are left as they are.
    void BuildDisplayThumbnail(IK40PreviewTransform* transform = nullptr);
    // The first row of the display thumbnail in the preview: a converted thumbnail starts at
    // row 0 (its rows are written from the first one on); a preview the back sent as kind 2
    // starts after the extra preview rows.
    std::size_t GetDisplayThumbnailRow() const { return m_thumbnailConverted ? 0 : m_extraPreviewRows; }
    // Angle 180: the preview's pixels in reverse order; other angles leave it.
    void RotatePreview180(int angle);
    // Counts each byte value over all channels of the preview into the histogram.
    void GetPreviewHistogram();
    const std::vector<std::uint32_t>& GetHistogram() const { return m_histogram; }
    // The firmware's model byte (low byte of the record's firmware word).
    std::uint8_t GetModelByte() const { return static_cast<std::uint8_t>(m_leadingWords[0]); }
    void SetOwner(IK40ImageDataOwner* owner) { m_owner = owner; }
    IK40ImageDataOwner* GetOwner() const { return m_owner; }
    // The preview from the 16-bit mosaic samples (width x height): preview scale x preview
    // scale blocks inside the crop averaged by Bayer phase, then as SetPreviewRow. False when
    // the samples or the geometry do not fit.
    bool BuildPreviewFromSamples(const std::uint16_t* samples, std::size_t count);

    // Sizes of the parts of a small record and of the image data.
    static constexpr std::uint32_t kSmallHeaderSize = 88;
    static constexpr std::uint32_t kSmallBodySize = 568;
    std::uint32_t GetPreviewHeaderSize() const { return m_previewType != 0 ? 1024 : 0; }
    std::uint32_t GetPreviewBytes() const {
        return m_previewType != 0 ? 3u * m_previewWidth * m_previewHeight : 0;
    }
    std::uint32_t GetSmallRecordSize() const {
        return kSmallHeaderSize + kSmallBodySize + GetPreviewHeaderSize() + GetPreviewBytes();
    }
    std::uint32_t GetImageBytes() const { return 2u * m_width * m_height; }
    std::uint32_t GetDataLength() const { return m_dataLength != 0 ? m_dataLength : GetImageBytes(); }
    std::uint32_t GetCalibrationFreeDataStart() const {
        const std::int64_t start = std::int64_t{m_dataStart} - 2 * std::int64_t{m_referenceWidth} * m_referenceHeight;
        return start > 0 ? static_cast<std::uint32_t>(start) : 0;
    }
    std::uint32_t GetActiveArea() const { return std::uint32_t{GetActiveHeight()} * GetActiveWidth(); }
    void SetCardFileRef(std::int32_t fatIndex, std::int32_t cardFileValue) {
        m_fatIndex = fatIndex;
        m_cardFileValue = cardFileValue;
    }
    // The maker note's 16-bit value for records of depth value 15 or more, else -1.
    std::int32_t GetMakerValue() const { return m_depth >= 15 ? m_makerValue : -1; }

    // Brings the angle into [-45, 315).
    void SetOrientation(float degrees);

    // Record type for the raw file: the shot kind (1 single, 3 four-shot, 4 sixteen-shot).
    std::int32_t GetRecordType() const { return m_sequence; }
    // Approval value of the shot (kept by records of version 15 and later).
    std::int32_t GetRating() const { return m_rating; }
    const std::vector<std::uint8_t>& GetPreview() const { return m_preview; }
    std::uint16_t GetActiveWidth() const { return static_cast<std::uint16_t>(m_cropRight - m_cropLeft); }
    std::uint16_t GetActiveHeight() const { return static_cast<std::uint16_t>(m_cropBottom - m_cropTop); }

    std::array<std::uint32_t, 3> m_values{};
    std::uint16_t m_value90 = 0;
    std::array<std::uint16_t, 4> m_leadingWords{};
    std::int32_t m_bodyType = 99;
    std::int32_t m_ccd = 2;
    float m_t0 = 25.0f;
    float m_t1 = 25.0f;
    std::int32_t m_apertureCode = 80;
    std::int32_t m_shutterCode = 70;
    std::uint16_t m_exposureTime = 100;
    std::uint16_t m_integrationTime = 100;
    float m_orientation = 0.0f;
    std::uint32_t m_corrections = 0;
    std::int32_t m_errorCode = 0;
    std::uint16_t m_width = 0;
    std::uint16_t m_height = 0;
    std::uint16_t m_cropLeft = 0;
    std::uint16_t m_cropTop = 0;
    std::uint16_t m_cropRight = 0;
    std::uint16_t m_cropBottom = 0;
    std::array<std::uint16_t, 32> m_piezo{};
    std::uint8_t m_previewType = 0;
    std::uint8_t m_previewScale = 0;
    std::uint16_t m_previewWidth = 0;
    std::uint16_t m_previewHeight = 0;
    std::uint16_t m_extraPreviewRows = 0;
    std::uint16_t m_iso = 50;
    std::uint16_t m_whiteBalance = 5700;
    std::array<float, 3> m_gains{};
    std::array<float, 9> m_matrix{};
    std::array<float, 9> m_previewMatrix{};
    std::uint32_t m_flushTime = 137;
    std::uint32_t m_flushRate = 30182;
    std::uint32_t m_readRate = 2297;
    std::uint32_t m_preFlushRate = 2297;
    std::int32_t m_depth = 8;
    std::uint8_t m_depthNext = 0;
    std::int32_t m_rating = 0;
    std::int16_t m_whiteLevel = -1;
    // The camera body's report (body types 128 and 135).
    CK40BodyExposureRecord m_body;
    // The shot's file on the card or on disk.
    CFileSpec m_fileSpec;
    // 16.16 rationals.
    std::uint32_t m_shutterRational = 0;
    std::uint32_t m_apertureRational = 0;
    std::uint32_t m_focalLengthRational = 0;
    // 8-bit RGB preview, 3 x preview width x (preview height + 2 x extra rows) bytes.
    std::vector<std::uint8_t> m_preview;
    char m_software[64] = {};

    // Where the shot comes from (1 a card small record, 3 a capture description, 2 and 13 raw
    // and DNG files) and where its data lie.
    std::int32_t m_sourceKind = 1;
    std::int32_t m_fatIndex = -1;
    std::int32_t m_cardFileValue = -1;
    std::uint32_t m_previewStripOffset = 0;
    std::uint32_t m_dataStart = 0;
    std::uint32_t m_dataLength = 0;
    std::uint16_t m_referenceWidth = 0;
    std::uint16_t m_referenceHeight = 0;
    std::uint32_t m_calibrationOffset = 0;
    std::uint32_t m_calibrationLength = 0;
    bool m_compressed = false;
    std::int16_t m_makerValue = 0;
    // The camera's gain factor when the shot was taken (the display thumbnail repairs
    // highlights above 2.0).
    float m_gainFactor = 1.0f;
    // The list that holds the record (not owned); none: no colour step for the thumbnail.
    IK40ImageDataOwner* m_owner = nullptr;
    // 256 counts of byte values, made on first use.
    std::vector<std::uint32_t> m_histogram;
    // The body report bytes a maker note carries (47 at most).
    std::array<std::uint8_t, 47> m_bodyReport{};
    std::uint32_t m_bodyReportLength = 0;
    // 2 when the second part of the report holds more than its leading 1.
    std::uint8_t m_bodyReportFlag = 0;

private:
    // Held while the embedded preview is turned into the display thumbnail in place, so that
    // two first reads of the record's thumbnail at once convert it once. A copied or moved
    // record gets a lock of its own.
    class CThumbnailLock {
    public:
        CThumbnailLock() = default;
        CThumbnailLock(const CThumbnailLock&) noexcept {}
        CThumbnailLock& operator=(const CThumbnailLock&) noexcept { return *this; }
        std::mutex& Get() { return m_mutex; }

    private:
        std::mutex m_mutex;
    };
    CThumbnailLock m_thumbnailLock;
    // Set once BuildDisplayThumbnail has converted the embedded preview (kept in memory only).
    bool m_thumbnailConverted = false;

    bool IsQuarterTurn() const {
        return (m_orientation > 45.0f && m_orientation < 135.0f) || (m_orientation > 225.0f && m_orientation < 315.0f);
    }
};
