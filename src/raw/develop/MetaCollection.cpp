#include "raw/develop/MetaCollection.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "camera/capture/BackModelName.h"
#include "imagefiles/ImageFileDirectory.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "imagefiles/Tag.h"

namespace {

constexpr std::uint16_t kExifVersion = 0x9000;
constexpr std::uint16_t kISOSpeedRatings = 0x8827;
constexpr std::uint16_t kExposureTime = 0x829A;
constexpr std::uint16_t kShutterSpeedValue = 0x9201;
constexpr std::uint16_t kFNumber = 0x829D;
constexpr std::uint16_t kApertureValue = 0x9202;
constexpr std::uint16_t kDateTimeOriginal = 0x9003;
constexpr std::uint16_t kDateTimeDigitized = 0x9004;
constexpr std::uint16_t kFocalLength = 0x920A;
constexpr std::uint16_t kExposureProgram = 0x8822;
constexpr std::uint16_t kFlash = 0x9209;
constexpr std::uint16_t kMeteringMode = 0x9207;
constexpr std::uint16_t kModel = 0x0110;
constexpr std::uint16_t kMake = 0x010F;

// A rational packed as numerator (upper 16 bits) over denominator (lower 16 bits); 0 when the
// denominator is 0 (missing).
double Unpack(std::uint32_t packed) {
    const std::uint32_t denominator = packed & 0xFFFF;
    return denominator != 0 ? static_cast<double>(packed >> 16) / denominator : 0.0;
}

}  // namespace

CMetaCollection::CMetaCollection(CRawImageFile* file) {
    CSourceInfo* source = file != nullptr ? file->GetSourceInfo() : nullptr;
    if (source == nullptr)
        return;
    m_time = source->GetTime();
    if (source->GetKind() == 1 && source->GetCaptureInfo() != nullptr) {
        m_camera = true;
        m_capture = *source->GetCaptureInfo();
    }
}

void CMetaCollection::WriteExif(CImageFileDirectory* target) {
    if (!m_camera || target == nullptr)
        return;
    CImageFileDirectory* exif = target->GetChild() != nullptr && target->GetChildTag() == 34665 ? target->GetChild()
                                                                                                : target->CreateExifDirectory();
    exif->SetTagValues(kExifVersion, 4, eTiffUndefined, "0210");
    if (m_capture.m_format >= 8 && m_capture.m_iso >= 1)
        exif->SetInlineTag(kISOSpeedRatings, eTiffShort, 1, static_cast<std::uint32_t>(m_capture.m_iso));
    const double time = Unpack(m_capture.GetExposureTime());
    if (time > 0) {
        exif->SetTagValues(kExposureTime, 1, eTiffRational, &time);
        const double speed = -std::log2(time);
        exif->SetTagValues(kShutterSpeedValue, 1, eTiffSRational, &speed);
    }
    const double fNumber = Unpack(m_capture.GetAperture());
    if (fNumber > 0) {
        exif->SetTagValues(kFNumber, 1, eTiffRational, &fNumber);
        const double value = 2 * std::log2(fNumber);
        exif->SetTagValues(kApertureValue, 1, eTiffRational, &value);
    }
    if (m_time.GetYear() != 0) {
        char date[32];
        std::snprintf(date, sizeof date, "%04i:%02i:%02i %02i:%02i:%02i", m_time.GetYear(), m_time.GetMonth(), m_time.GetDay(),
                      m_time.GetHour(), m_time.GetMinute(), m_time.GetSecond());
        exif->SetStringTag(kDateTimeOriginal, date);
        exif->SetStringTag(kDateTimeDigitized, date);
    }
    const double focal = Unpack(m_capture.m_focalLength);
    if (focal > 0)
        exif->SetTagValues(kFocalLength, 1, eTiffRational, &focal);
    int code = 0;
    if (m_capture.GetExposureProgram(&code))
        exif->SetInlineTag(kExposureProgram, eTiffShort, 1, static_cast<std::uint32_t>(code));
    bool fired = false;
    if (m_capture.GetFlashFired(&fired))
        exif->SetInlineTag(kFlash, eTiffShort, 1, fired ? 1 : 0);
    if (m_capture.GetMeteringMode(&code))
        exif->SetInlineTag(kMeteringMode, eTiffShort, 1, static_cast<std::uint32_t>(code));
    // The body name is not known here: the model is the back model name alone.
    if (m_capture.m_modelCode != 0)
        target->SetStringTag(kModel, GetBackModelName(m_capture.m_modelCode, m_capture.m_ccdType));
    target->SetStringTag(kMake, "Torvenmark");
}
