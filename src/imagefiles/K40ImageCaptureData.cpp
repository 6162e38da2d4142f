#include "imagefiles/K40ImageCaptureData.h"

#include <algorithm>

#include "core/KeyCoder.h"
#include "imagefiles/ExposureCodes.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/K40RecordLayout.h"
#include "tables/K40RecordKeys.h"

CK40_ImageCaptureData::CK40_ImageCaptureData(std::uint16_t* imageBuffer) {
    ClearImageCaptureData();
    m_imageBuffer = imageBuffer;
}

CK40_ImageCaptureData::CK40_ImageCaptureData(const CK40_ImageData& image) : CK40_FileData(image) {
    m_ccd = image.m_ccd;
    m_t0 = image.m_t0;
    m_t1 = image.m_t1;
    m_aperture = image.m_apertureCode;
    m_shutter = image.m_shutterCode;
    m_exposureTime = image.m_exposureTime;
    m_integrationTime = image.m_integrationTime;
    m_orientation = image.m_orientation;
    m_corrections = image.m_corrections;
    m_errorCode = image.m_errorCode;
    m_width = image.m_width;
    m_height = image.m_height;
    m_cropLeft = image.m_cropLeft;
    m_cropTop = image.m_cropTop;
    m_cropRight = image.m_cropRight;
    m_cropBottom = image.m_cropBottom;
    m_piezo0 = image.m_piezo[0];
    m_piezo1 = image.m_piezo[1];
    m_previewType = image.m_previewType;
    m_previewScale = image.m_previewScale;
    m_previewWidth = image.m_previewWidth;
    m_previewHeight = image.m_previewHeight;
    m_fTime = image.m_flushTime;
    m_fRate = image.m_flushRate;
    m_rRate = image.m_readRate;
    m_pfRate = image.m_preFlushRate;
    m_shutterRational = image.m_shutterRational;
    m_apertureRational = image.m_apertureRational;
    m_focalLengthRational = image.m_focalLengthRational;
}

CK40_ImageCaptureData::CK40_ImageCaptureData(float orientation, std::uint16_t previewWidth,
                                             std::uint16_t previewHeight) {
    ClearImageCaptureData();
    m_orientation = orientation;
    m_previewType = 4;
    m_previewWidth = previewWidth;
    m_previewHeight = previewHeight;
}

void CK40_ImageCaptureData::ClearImageCaptureData() {
    m_ccd = 0;
    m_t0 = 0.0f;
    m_t1 = 0.0f;
    m_aperture = 0;
    m_shutter = 0;
    m_shutterRational = 0;
    m_apertureRational = 0;
    m_focalLengthRational = 0;
    m_exposureTime = 0;
    m_integrationTime = 0;
    m_orientation = 0.0f;
    m_corrections = 0;
    m_errorCode = 0;
    m_width = m_height = 0;
    m_cropLeft = m_cropTop = m_cropRight = m_cropBottom = 0;
    m_piezo0 = m_piezo1 = 0;
    m_previewType = m_previewScale = 0;
    m_previewWidth = m_previewHeight = 0;
    m_fTime = m_fRate = m_rRate = m_pfRate = 0;
}

void CK40_ImageCaptureData::SetStandardCrop(std::uint16_t height, std::uint16_t cropBottom) {
    m_width = 4090;
    m_height = height;
    m_cropLeft = 3;
    m_cropTop = 6;
    m_cropRight = 4083;
    m_cropBottom = cropBottom;
}

int CK40_ImageCaptureData::Encode(CKeyCoder* coder) {
    CK40_FileData::Encode(coder);
    try {
        coder->WriteLong(kK40CaptureCCDKey, m_ccd);
        coder->WriteDouble(kK40CaptureT0Key, m_t0);
        coder->WriteDouble(kK40CaptureT1Key, m_t1);
        coder->WriteLong(kK40CaptureApertureKey, m_aperture);
        coder->WriteLong(kK40CaptureShutterKey, m_shutter);
        coder->WriteLong(kK40CaptureExposureTimeKey, m_exposureTime);
        coder->WriteLong(kK40CaptureIntegrationTimeKey, m_integrationTime);
        coder->WriteLong(kK40CaptureOrientationKey, static_cast<long>(m_orientation));
        coder->WriteLong(kK40CaptureCorrectionsKey, static_cast<long>(m_corrections));
        coder->WriteLong(kK40CaptureErrorCodeKey, m_errorCode);
        coder->WriteLong(kK40CaptureWidthKey, m_width);
        coder->WriteLong(kK40CaptureHeightKey, m_height);
        coder->WriteLong(kK40CaptureCropLeftKey, m_cropLeft);
        coder->WriteLong(kK40CaptureCropTopKey, m_cropTop);
        coder->WriteLong(kK40CaptureCropRightKey, m_cropRight);
        coder->WriteLong(kK40CaptureCropBottomKey, m_cropBottom);
        coder->WriteLong(kK40CapturePiezo0Key, m_piezo0);
        coder->WriteLong(kK40CapturePiezo1Key, m_piezo1);
        coder->WriteLong(kK40CapturePreviewTypeKey, m_previewType);
        coder->WriteLong(kK40CapturePreviewScaleKey, m_previewScale);
        coder->WriteLong(kK40CapturePreviewWidthKey, m_previewWidth);
        coder->WriteLong(kK40CapturePreviewHeightKey, m_previewHeight);
        coder->WriteLong(kK40CaptureFTimeKey, static_cast<std::int32_t>(m_fTime));
        coder->WriteLong(kK40CaptureFRateKey, static_cast<std::int32_t>(m_fRate));
        coder->WriteLong(kK40CaptureRRateKey, static_cast<std::int32_t>(m_rRate));
        coder->WriteLong(kK40CapturePFRateKey, static_cast<std::int32_t>(m_pfRate));
    } catch (...) {
        // What was written stays written.
    }
    return 0;
}

// Stored numbers wider than their field are cut to its width.
int CK40_ImageCaptureData::Decode(CKeyCoder* coder) {
    CK40_FileData::Decode(coder);
    try {
        m_ccd = static_cast<std::int32_t>(coder->ReadLong(kK40CaptureCCDKey));
        m_t0 = static_cast<float>(coder->ReadDouble(kK40CaptureT0Key));
        m_t1 = static_cast<float>(coder->ReadDouble(kK40CaptureT1Key));
        m_aperture = static_cast<std::int32_t>(coder->ReadLong(kK40CaptureApertureKey));
        m_shutter = static_cast<std::int32_t>(coder->ReadLong(kK40CaptureShutterKey));
        m_exposureTime = static_cast<std::uint16_t>(coder->ReadLong(kK40CaptureExposureTimeKey));
        m_integrationTime = static_cast<std::uint16_t>(coder->ReadLong(kK40CaptureIntegrationTimeKey));
        m_orientation =
            static_cast<float>(static_cast<std::int32_t>(coder->ReadLong(kK40CaptureOrientationKey)));
        m_corrections = static_cast<std::uint16_t>(coder->ReadLong(kK40CaptureCorrectionsKey));
        m_errorCode = static_cast<std::int32_t>(coder->ReadLong(kK40CaptureErrorCodeKey));
        m_width = static_cast<std::uint16_t>(coder->ReadLong(kK40CaptureWidthKey));
        m_height = static_cast<std::uint16_t>(coder->ReadLong(kK40CaptureHeightKey));
        m_cropLeft = static_cast<std::uint16_t>(coder->ReadLong(kK40CaptureCropLeftKey));
        m_cropTop = static_cast<std::uint16_t>(coder->ReadLong(kK40CaptureCropTopKey));
        m_cropRight = static_cast<std::uint16_t>(coder->ReadLong(kK40CaptureCropRightKey));
        m_cropBottom = static_cast<std::uint16_t>(coder->ReadLong(kK40CaptureCropBottomKey));
        m_piezo0 = static_cast<std::uint16_t>(coder->ReadLong(kK40CapturePiezo0Key));
        m_piezo1 = static_cast<std::uint16_t>(coder->ReadLong(kK40CapturePiezo1Key));
        m_previewType = static_cast<std::uint8_t>(coder->ReadLong(kK40CapturePreviewTypeKey));
        m_previewScale = static_cast<std::uint8_t>(coder->ReadLong(kK40CapturePreviewScaleKey));
        m_previewWidth = static_cast<std::uint16_t>(coder->ReadLong(kK40CapturePreviewWidthKey));
        m_previewHeight = static_cast<std::uint16_t>(coder->ReadLong(kK40CapturePreviewHeightKey));
        m_fTime = static_cast<std::uint32_t>(coder->ReadLong(kK40CaptureFTimeKey));
        m_fRate = static_cast<std::uint32_t>(coder->ReadLong(kK40CaptureFRateKey));
        m_rRate = static_cast<std::uint32_t>(coder->ReadLong(kK40CaptureRRateKey));
        m_pfRate = static_cast<std::uint32_t>(coder->ReadLong(kK40CapturePFRateKey));
    } catch (...) {
        // The fields read so far keep their new values.
    }
    return 0;
}

namespace {

std::uint8_t FromBcd(std::uint8_t b) {
    return static_cast<std::uint8_t>((b >> 4) * 10 + (b & 15));
}

// The hour keeps bit 7 as a flag; its tens are bits 4-6.
std::uint8_t HourFromBcd(std::uint8_t b) {
    return static_cast<std::uint8_t>((b & 0x80) | (((b >> 4) & 7) * 10 + (b & 15)));
}

} // namespace

bool DecodeBodyExposureRecord(CK40BodyExposureRecord& record, int reportType, const CK40RecordReader& bytes,
                              std::size_t offset) {
    if (reportType != 128 && reportType != 135) {
        record.m_kind = 0;
        return true;
    }
    if (!bytes.Fits(offset, kK40BodyReportSize))
        return false;
    record.m_status = bytes.Byte(offset);
    record.m_kind = (record.m_status & 15) == 2 ? 1 : 0;
    for (std::size_t i = 0; i < 6; ++i) {
        const std::uint8_t b = bytes.Byte(offset + 1 + i);
        record.m_dateTime[i] = i == 3 ? HourFromBcd(b) : FromBcd(b);
    }
    record.m_aperture = bytes.Byte(offset + 7);
    record.m_flags = bytes.Byte(offset + 8);
    record.m_shutter = static_cast<std::uint16_t>((bytes.Byte(offset + 9) << 8) | bytes.Byte(offset + 10));
    record.m_selectable = {bytes.Byte(offset + 11), bytes.Byte(offset + 12)};
    record.m_single = bytes.Byte(offset + 13);
    record.m_value = static_cast<std::uint16_t>(bytes.Byte(offset + 14) | (bytes.Byte(offset + 15) << 8));
    return true;
}

std::size_t ReadBodyExposureRecord(CK40BodyExposureRecord& record, const std::uint8_t* bytes, std::size_t size) {
    if (bytes == nullptr || size < 1)
        return 0;
    if (bytes[0] == 1) {
        if (size < 18)
            return 0;
        record.m_kind = 1;
        record.m_status = bytes[2];
        for (std::size_t i = 0; i < 6; ++i)
            record.m_dateTime[i] = bytes[3 + i];
        record.m_aperture = bytes[9];
        record.m_flags = bytes[10];
        record.m_shutter = static_cast<std::uint16_t>((bytes[11] << 8) | bytes[12]);
        record.m_selectable = {bytes[13], bytes[14]};
        record.m_single = bytes[15];
        record.m_value = static_cast<std::uint16_t>((bytes[16] << 8) | bytes[17]);
        return 18;
    }
    if (size < 48)
        return 0;
    record.m_kind = bytes[0];
    std::copy_n(bytes + 1, record.m_otherBytes.size(), record.m_otherBytes.begin());
    record.m_otherValue = static_cast<std::uint16_t>(bytes[45] | (bytes[46] << 8));
    record.m_otherByte = bytes[47];
    return 48;
}

std::size_t WriteBodyExposureRecord(std::uint8_t* bytes, std::size_t capacity, const CK40BodyExposureRecord& record) {
    if (record.m_kind == 1) {
        if (bytes == nullptr || capacity < 18)
            return 0;
        const std::uint8_t out[18] = {1,
                                      1,
                                      record.m_status,
                                      record.m_dateTime[0],
                                      record.m_dateTime[1],
                                      record.m_dateTime[2],
                                      record.m_dateTime[3],
                                      record.m_dateTime[4],
                                      record.m_dateTime[5],
                                      record.m_aperture,
                                      record.m_flags,
                                      static_cast<std::uint8_t>(record.m_shutter >> 8),
                                      static_cast<std::uint8_t>(record.m_shutter),
                                      record.m_selectable[0],
                                      record.m_selectable[1],
                                      record.m_single,
                                      static_cast<std::uint8_t>(record.m_value >> 8),
                                      static_cast<std::uint8_t>(record.m_value)};
        std::copy_n(out, 18, bytes);
        return 18;
    }
    if (bytes == nullptr || capacity < 48)
        return 0;
    bytes[0] = static_cast<std::uint8_t>(record.m_kind);
    std::copy_n(record.m_otherBytes.begin(), record.m_otherBytes.size(), bytes + 1);
    bytes[45] = static_cast<std::uint8_t>(record.m_otherValue);
    bytes[46] = static_cast<std::uint8_t>(record.m_otherValue >> 8);
    bytes[47] = record.m_otherByte;
    return 48;
}

bool CK40_ImageCaptureData::DecodeImageCaptureData(const std::uint8_t* buffer, std::size_t size, bool backForm) {
    const CK40RecordReader bytes(buffer, size, backForm);
    // Every field up to the read-out values; the body report is checked on its own.
    if (!bytes.Fits(0, kBodyReportOffset) || !DecodeRecordHeader(*this, bytes))
        return false;
    const std::uint32_t version = m_version;
    for (std::size_t i = 0; i < m_leadingWords.size(); ++i)
        m_leadingWords[i] = bytes.Word(92 + 2 * i);
    m_ccd = bytes.Byte(101);
    const int reportType = bytes.Byte(100);
    m_t0 = static_cast<float>(bytes.Word(102)) / 256.0f;
    m_t1 = static_cast<float>(bytes.Word(104)) / 256.0f;
    m_shutterRational = m_apertureRational = m_focalLengthRational = 0;
    m_aperture = bytes.Byte(106);
    m_shutter = bytes.Byte(107);
    m_exposureTime = bytes.Word(108);
    m_integrationTime = bytes.Word(110);
    m_orientation = bytes.Orientation(112);
    m_corrections = bytes.Word(114);
    if (m_corrections == 0)
        m_corrections = 4;
    m_errorCode = version == 0 ? 0 : static_cast<std::int32_t>(bytes.Long(116));
    m_width = bytes.Word(120);
    m_height = bytes.Word(122);
    m_cropLeft = bytes.Word(124);
    m_cropTop = bytes.Word(126);
    m_cropRight = bytes.Word(128);
    m_cropBottom = bytes.Word(130);
    m_piezo0 = bytes.Word(132);
    m_piezo1 = bytes.Word(134);
    if (m_ccd == 4) {
        if (m_cropTop == 0)
            m_cropTop = 28;
        if (m_cropLeft == 0 || m_cropLeft == 35)
            m_cropLeft = 37;
        m_cropRight = static_cast<std::uint16_t>(m_cropLeft + 4080);
        m_cropBottom = static_cast<std::uint16_t>(m_cropTop + 4080);
    }
    m_previewType = bytes.Byte(196);
    m_previewScale = bytes.Byte(197);
    m_previewWidth = bytes.Word(198);
    m_previewHeight = bytes.Word(200);
    if (version != 0) {
        m_fTime = bytes.Long(230);
        m_fRate = bytes.Long(234);
        m_rRate = bytes.Long(238);
        m_pfRate = std::max(bytes.Long(242), m_rRate);
    } else {
        m_fTime = 137;
        m_fRate = 30182;
        m_rRate = 2297;
        m_pfRate = 2297;
    }
    if (!DecodeBodyExposureRecord(m_body, reportType, bytes, kBodyReportOffset))
        return false;
    if (!backForm) {
        m_apertureRational = ApertureCodeToRational(m_aperture);
        m_shutterRational = ShutterCodeToRational(m_shutter);
    } else {
        m_apertureRational = BodyApertureToRational(m_body);
        m_shutterRational = BodyShutterToRational(m_body);
    }
    return true;
}
