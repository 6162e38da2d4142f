// CK40_ImageData::FillFromRawTiffInfo: a shot described from what the raw TIFF reader found
// in a camera raw or DNG file.
#include <algorithm>
#include <cstring>

#include "imagefiles/ExposureCodes.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawTiffInfo.h"

namespace {

constexpr std::uint8_t kDngFile = 13;
constexpr std::uint8_t kRawFile = 2;

// The preview's colour space: the product of these two fixed matrices.
constexpr double kPreviewLeft[9] = {0.5418701171875, 0.427734375,   -0.0054931640625, 0.2001953125,   0.89013671875,
                                    -0.09033203125,  0.041259765625, -0.2320556640625, 1.0157470703125};
constexpr double kPreviewRight[9] = {1.88818359375,  -0.9444580078125, -0.150146484375, -0.8377685546875, 1.7376708984375,
                                     0.0849609375,   0.3155517578125,  -0.5196533203125, 1.473388671875};

std::uint16_t PresetTemperature(std::uint16_t word) {
    static constexpr std::uint16_t kPresets[] = {3200, 4100, 5200, 5400, 6000, 7000};
    const std::uint16_t index = word & 0x0F;
    return index < std::size(kPresets) ? kPresets[index] : 5000;
}

} // namespace

bool CK40_ImageData::FillFromRawTiffInfo(const RawTiffInfo& info, const char* name, std::uint32_t length) {
    const bool positioned = info.dataOffset != 0;
    m_version = 0;
    m_sequence = positioned ? 1 : (info.fileKind == kRawFile ? 10 : 9);
    m_dirID = 0;
    m_dataStart = info.dataOffset;
    m_calibrationOffset = info.calibrationOffset;
    m_calibrationLength = info.calibrationLength;
    m_shotIndex = 0;
    m_date.Set(info.year, info.month, info.day, info.hour, info.minute, info.second);

    m_imageID = info.imageNumber != 0 ? info.imageNumber : (length >= 0xFFFF0000u ? length & 0xFFFF : length);
    const std::string fullName = name != nullptr ? name : "";
    SetImageName(fullName.substr(0, 15));
    if (info.fileKind == kDngFile) {
        // Digits of the name follow the id as decimal digits; a run that would pass 32 bits
        // stops there.
        for (const char c : fullName) {
            if (c < '0' || c > '9')
                continue;
            const std::uint64_t next = std::uint64_t{m_imageID} * 10 + static_cast<std::uint64_t>(c - '0');
            if (next > 0xFFFFFFFFull)
                break;
            m_imageID = static_cast<std::uint32_t>(next);
        }
    }

    m_ctrlSN = 0;
    m_backSN = info.backSerial;
    m_ccdSN = 0;
    m_bodyType = info.bodyCode;
    m_ccd = info.ccdType;
    m_sourceKind = info.fileKind;

    const RawCaptureValues& shot = info.capture;
    m_apertureCode = LeicaApertureCode(shot.apertureTimes10);
    m_shutterCode = LeicaShutterCode(shot.exposureNumerator, shot.exposureDenominator);
    m_apertureRational = (std::uint32_t{shot.apertureTimes10} << 16) | 10;
    const std::uint32_t milliseconds =
        shot.exposureDenominator != 0 ? std::uint32_t{shot.exposureNumerator} * 1000 / shot.exposureDenominator : 0;
    const auto exposure = static_cast<std::uint16_t>(std::min<std::uint32_t>(milliseconds, 0xFFFF));
    m_shutterRational = (std::uint32_t{exposure} << 16) | 1000;
    m_exposureTime = m_integrationTime = exposure;
    m_focalLengthRational = 0;

    SetOrientation(info.rotation);
    m_corrections = 0;
    m_width = static_cast<std::uint16_t>(std::min<std::uint32_t>(info.width, 0xFFFF));
    m_height = static_cast<std::uint16_t>(std::min<std::uint32_t>(info.height, 0xFFFF));
    m_compressed = info.compressed;
    m_dataLength = info.dataLength;
    m_referenceWidth = m_referenceHeight = 0;
    if (info.calibrationLength != 0 &&
        std::uint64_t{info.calibrationOffset} + info.calibrationLength == m_dataStart) {
        m_dataLength += info.calibrationLength;
        m_dataStart -= info.calibrationLength;
        m_referenceWidth = info.referenceWidth;
        m_referenceHeight = info.referenceHeight;
    }

    m_cropLeft = m_cropTop = 0;
    m_cropRight = m_width;
    m_cropBottom = m_height;
    if (positioned) {
        int margin = 4;
        if (m_ccd == 4 || m_ccd == 6) {
            if (!info.ownSize) {
                m_width = 4096;
                m_height = info.height <= 5000 ? 4096 : 5456;
            }
            margin = 8;
        }
        if (m_ccd > 7) {
            m_cropLeft = info.cropLeft;
            m_cropTop = info.cropTop;
            m_cropRight = info.cropRight;
            m_cropBottom = info.cropBottom;
        } else if (m_width > 2 * margin && m_height > 2 * margin) {
            m_cropLeft = m_cropTop = static_cast<std::uint16_t>(margin);
            m_cropRight = static_cast<std::uint16_t>(m_width - margin);
            m_cropBottom = static_cast<std::uint16_t>(m_height - margin);
        }
    }

    m_previewType = 3;
    m_previewScale = info.previewScale;
    m_previewWidth = static_cast<std::uint16_t>(std::min<std::uint32_t>(info.previewWidth, 0xFFFF));
    m_previewHeight = static_cast<std::uint16_t>(std::min<std::uint32_t>(info.previewHeight, 0xFFFF));
    m_iso = shot.iso;

    const std::uint16_t word = info.whiteBalanceWord;
    if ((word & 0xE000) == 0xA000)
        m_whiteBalance = PresetTemperature(word);
    else if ((word & 0x8000) != 0)
        m_whiteBalance = 5000;
    else
        m_whiteBalance = word & 0x7FFF;

    for (int i = 0; i < 3; ++i)
        m_gains[i] = static_cast<float>(info.gains[i]);
    for (int i = 0; i < 9; ++i)
        m_matrix[i] = static_cast<float>(info.matrix[i]);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k)
                sum += kPreviewLeft[3 * row + k] * kPreviewRight[3 * k + column];
            m_previewMatrix[3 * row + column] = static_cast<float>(sum * info.gains[column]);
        }
    m_depth = m_ccd;
    return true;
}
