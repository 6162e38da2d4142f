// CK40_ImageData: one shot as the system lists and opens it from a camera back's card: the
// card record's header, the capture values, colour data and preview. Filled from the small
// record the back keeps for every shot (record image form, see DecodeSmallRecord).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera/storage/K40FileData.h"
#include "camera/storage/K40ImageCaptureData.h"
#include "core/FileSpec.h"

class CK40_ImageData : public CK40_FileData {
public:
    // Offset of the first field after the 66-byte record header, and the end of the fixed
    // part of the small record (the length of the first block is stored there).
    static constexpr std::size_t kHeaderSize = 66;
    static constexpr std::size_t kFixedSize = 308;
    static constexpr std::uint16_t kMaxBlockLength = 4096;

    // Every field at its default (SetDefaults).
    CK40_ImageData();
    CK40_ImageData(const CK40_ImageData&) = default;
    CK40_ImageData& operator=(const CK40_ImageData&) = default;
    ~CK40_ImageData() override = default;

    void SetDefaults();

    // Decodes a small record of `length` bytes, as its record image (bytes at their offsets,
    // 16- and 32-bit values little-endian) or in back form (the back's word order). False when the record is shorter than
    // what it announces (fixed part, both blocks, preview) or holds an inconsistent field;
    // the fields decoded so far stay.
    bool DecodeSmallRecord(const std::uint8_t* buffer, std::size_t length, bool headerDone = false,
                           bool backForm = false);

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
};
