#include "imagefiles/K40ImageData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "imagefiles/ExposureCodes.h"
#include "imagefiles/K40RecordLayout.h"

namespace {

constexpr std::array<float, 3> kDefaultGains = {2.3128f, 1.1519f, 1.4461f};
constexpr std::array<float, 9> kDefaultMatrix = {1.8799f,  -1.5894f, 0.71f,   -0.2258f, 0.6903f,
                                                 0.5357f,  0.0344f,  -0.5927f, 1.5584f};
constexpr std::array<float, 9> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

}  // namespace

CK40_ImageData::CK40_ImageData() { SetDefaults(); }

void CK40_ImageData::SetDefaults() {
    m_values = {};
    m_value90 = 0;
    m_body = {};
    m_leadingWords = {};
    m_bodyType = 99;
    m_ccd = 2;
    m_t0 = m_t1 = 25.0f;
    m_apertureCode = 80;
    m_shutterCode = 70;
    m_exposureTime = m_integrationTime = 100;
    m_orientation = 0.0f;
    m_corrections = 0;
    m_errorCode = 0;
    m_width = m_height = m_cropLeft = m_cropTop = m_cropRight = m_cropBottom = 0;
    m_piezo = {};
    m_previewType = m_previewScale = 0;
    m_previewWidth = m_previewHeight = m_extraPreviewRows = 0;
    m_thumbnailConverted = false;
    m_iso = 50;
    m_whiteBalance = 5700;
    m_gains = kDefaultGains;
    m_matrix = kDefaultMatrix;
    m_previewMatrix = {};
    m_flushTime = 137;
    m_flushRate = 30182;
    m_readRate = m_preFlushRate = 2297;
    m_depth = 8;
    m_depthNext = 0;
    m_rating = 0;
    m_whiteLevel = -1;
    m_shutterRational = m_apertureRational = m_focalLengthRational = 0;
    m_preview.clear();
    std::memset(m_software, 0, sizeof m_software);
    m_sourceKind = 1;
    m_fatIndex = -1;
    m_cardFileValue = -1;
    m_previewStripOffset = m_dataStart = m_dataLength = 0;
    m_referenceWidth = m_referenceHeight = 0;
    m_calibrationOffset = m_calibrationLength = 0;
    m_compressed = false;
    m_makerValue = 0;
    m_bodyReport = {};
    m_bodyReportLength = 0;
    m_bodyReportFlag = 0;
    m_gainFactor = 1.0f;
}

void CK40_ImageData::SetPreview(std::uint8_t type, std::uint8_t scale) {
    m_previewType = type;
    m_previewScale = scale;
    if (scale >= 1) {
        m_previewWidth = static_cast<std::uint16_t>((m_cropRight - m_cropLeft) / scale);
        m_previewHeight = static_cast<std::uint16_t>((m_cropBottom - m_cropTop) / scale);
    }
}

void CK40_ImageData::SetStandardCrop(std::uint16_t height, std::uint16_t cropBottom) {
    m_corrections |= 0x80;
    m_width = 4090;
    m_cropLeft = 3;
    m_cropTop = 6;
    m_cropRight = 4083;
    m_height = height;
    m_cropBottom = cropBottom;
}

void CK40_ImageData::SetOrientation(float degrees) {
    float angle = std::fmod(degrees, 360.0f);
    if (angle < -45.0f) angle += 360.0f;
    if (angle >= 315.0f) angle -= 360.0f;
    m_orientation = angle;
}

namespace {

// The small record's header and the values at 66 to 99; false for a version or sequence the
// record cannot have.
bool DecodeSmallRecordHeader(CK40_ImageData& record, const CK40RecordReader& r) {
    DecodeRecordHeader(record, r);
    record.m_values = {r.Long(66), r.Long(70), r.Long(74)};
    record.m_value90 = r.Word(90);
    for (int i = 0; i < 4; ++i) record.m_leadingWords[i] = r.Word(92 + 2 * i);
    return record.m_version <= 1 && record.m_sequence <= 4;
}

} // namespace

bool CK40_ImageData::DecodeSmallRecord(const std::uint8_t* p, std::size_t length, bool headerDone, bool backForm) {
    const CK40RecordReader r(p, length, backForm);
    if (!r.Fits(0, kFixedSize)) return false;
    if (!headerDone && !DecodeSmallRecordHeader(*this, r)) return false;
    std::snprintf(m_software, sizeof m_software, "%d", static_cast<int>(r.Word(92)));

    m_bodyType = r.Byte(100);
    m_ccd = r.Byte(101);
    m_t0 = r.Word(102) / 256.0f;
    m_t1 = r.Word(104) / 256.0f;
    m_shutterRational = m_apertureRational = m_focalLengthRational = 0;
    m_apertureCode = r.Byte(106);
    m_shutterCode = r.Byte(107);
    m_exposureTime = r.Word(108);
    m_integrationTime = r.Word(110);
    if (!headerDone) SetOrientation(r.Orientation(112));

    m_corrections = r.Word(114);
    m_errorCode = m_version == 0 ? 0 : static_cast<std::int32_t>(r.Long(116));
    m_width = r.Word(120);
    m_height = r.Word(122);
    m_cropLeft = r.Word(124);
    m_cropTop = r.Word(126);
    m_cropRight = r.Word(128);
    m_cropBottom = r.Word(130);
    for (int i = 0; i < 32; ++i) m_piezo[i] = r.Word(132 + 2 * i);
    if (!headerDone) m_previewType = r.Byte(196);
    m_previewScale = r.Byte(197);
    m_previewWidth = r.Word(198);
    m_previewHeight = r.Word(200);
    m_extraPreviewRows = 0;
    m_thumbnailConverted = false;
    m_iso = r.Word(202);
    m_whiteBalance = r.Word(204);

    for (int i = 0; i < 3; ++i) m_gains[i] = r.Word(206 + 2 * i) / 4096.0f;
    for (int i = 0; i < 9; ++i) m_matrix[i] = static_cast<std::int16_t>(r.Word(212 + 2 * i)) / 4096.0f;
    if (m_previewType < 3) {
        m_previewMatrix = kIdentity;
    } else {
        for (int i = 0; i < 9; ++i) m_previewMatrix[i] = m_matrix[i] * m_gains[i % 3];
    }

    const bool bit15 = (m_whiteBalance & 0x8000) != 0;
    const bool bit14 = (m_whiteBalance & 0x4000) != 0;
    if (bit15 && bit14 && (m_gains[0] == 0 || m_gains[1] == 0 || m_gains[2] == 0)) m_whiteBalance = 4600;
    if ((m_whiteBalance & 0x8000) == 0) {
        if (m_whiteBalance < 4000)
            m_gains = {1.6592f, 1.0f, 1.9888f};
        else if (m_whiteBalance < 5000)
            m_gains = {1.952f, 1.0f, 1.2769f};
        else
            m_gains = {2.44f, 1.0f, 1.13f};
    } else if ((m_whiteBalance & 0x4000) == 0) {
        m_gains = {2.0f, 1.0f, 1.25f};
    }

    if ((m_corrections & ~0x40u) == 0) m_corrections |= 0x04;

    if (m_version == 0) {
        m_flushTime = 137;
        m_flushRate = 30182;
        m_readRate = m_preFlushRate = 2297;
        m_depth = 8;
        m_depthNext = 0;
    } else {
        m_flushTime = r.Long(230);
        m_flushRate = r.Long(234);
        m_readRate = r.Long(238);
        m_preFlushRate = std::max(r.Long(242), m_readRate);
        m_depth = std::max<std::int32_t>(r.Byte(246), 8);
        m_depthNext = r.Byte(247);
    }

    m_body.m_kind = 0;
    if (m_version != 0 && (m_bodyType == 128 || m_bodyType == 135) &&
        !DecodeBodyExposureRecord(m_body, m_bodyType, r, 248))
        return false;

    const bool bodyReadings = (m_bodyType == 128 || m_bodyType == 135 || m_bodyType == 137 || m_bodyType == 138 ||
                               m_bodyType == 142 || m_bodyType == 144) &&
                              m_depth >= 8 && m_depth <= 12 && m_body.m_kind == 1;
    if (bodyReadings) {
        m_apertureRational = BodyApertureToRational(m_body);
        m_shutterRational = BodyShutterToRational(m_body);
    } else {
        m_apertureRational = ApertureCodeToRational(m_apertureCode);
        // Codes run 0..180; any other (255 = none) gives no time.
        m_shutterRational =
            m_shutterCode > 180 ? 0 : DoubleToRational(ShutterCodeToMicroseconds(m_shutterCode) / 1000000.0);
    }

    if (m_depth == 8 && IsModelThreeSerial(*this)) m_depth = 14;
    if (m_depth == 14) {
        m_extraPreviewRows = static_cast<std::uint16_t>(m_previewHeight / 8);
        m_previewHeight = static_cast<std::uint16_t>(m_previewHeight - 2 * m_extraPreviewRows);
        m_cropTop = static_cast<std::uint16_t>(m_cropTop + 510);
        m_cropBottom = static_cast<std::uint16_t>(m_cropBottom - 510);
    }
    if (m_ccd == 4 && m_cropLeft == 35) {
        m_cropLeft = 37;
        m_cropRight = 4117;
    }

    if (m_sequence < 1 || m_sequence > 4 || m_cropLeft > m_cropRight || m_cropRight > m_width ||
        m_cropTop > m_cropBottom || m_cropBottom > m_height || m_previewType > 3 || (m_corrections & ~0x7Fu) != 0)
        return false;

    if (headerDone) return true;
    const std::size_t lengthA = r.Word(306);
    if (lengthA > kMaxBlockLength) return false;
    m_preview.clear();
    if (m_previewType == 0) return true;
    // Everything the record announces must lie inside the bytes given.
    // In the back's word order a word at an odd place takes a byte past it: Fits counts that.
    if (kFixedSize + lengthA + 2 > length || !r.Fits(kFixedSize + lengthA, 2)) return false;
    const std::size_t lengthB = r.Word(kFixedSize + lengthA);
    if (lengthB > kMaxBlockLength) return false;
    const std::size_t at = (kFixedSize + 2 + lengthA + lengthB + 3) & ~std::size_t{3};
    const std::size_t bytes =
        std::size_t{3} * m_previewWidth * (std::size_t{m_previewHeight} + 2 * std::size_t{m_extraPreviewRows});
    if (at > length || bytes > length - at || !r.Fits(at, bytes)) return false;
    m_preview.resize(bytes);
    for (std::size_t i = 0; i < bytes; ++i) m_preview[i] = r.Byte(at + i);
    return true;
}
