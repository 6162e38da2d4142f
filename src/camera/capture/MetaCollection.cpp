#include "camera/capture/MetaCollection.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "camera/capture/MetaTexts.h"
#include "devices/BackModelName.h"
#include "film/FrameManager.h"
#include "imagefiles/IPTCHandler.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "scanner/ScannerModels.h"
#include "tiff/ImageFileDirectory.h"
#include "tiff/Tag.h"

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

std::string MetaFormatted(const char* format, double value) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

} // namespace

int CaptureBackModel(int modelCode, int backType) {
    if (modelCode != 0)
        return modelCode;
    return backType == 4 ? 8 : backType == 6 ? 11 : 0;
}

bool BackModelWithoutBody(int model) {
    return model == 18 || model == 21 || model == 22;
}

CMetaCollection::CMetaCollection(CRawImageFile* file) {
    if (!file)
        return;
    if (const CSourceInfo* source = file->GetSourceInfo())
        m_pSourceInfo.reset(new (std::nothrow) CSourceInfo(*source));
    m_pIPTC = std::make_unique<CIPTCHandler>(file->GetIPTCHandler());
    m_FileName = file->GetBaseName();
    std::uint32_t width = 0, height = 0;
    file->GetImageSize(&width, &height);
    m_Width = static_cast<std::int32_t>(width);
    m_Height = static_cast<std::int32_t>(height);
    BuildTexts();
}

CMetaCollection::CMetaCollection(const CSourceInfo* source, std::int32_t width, std::int32_t height)
    : m_Width(width), m_Height(height) {
    if (source)
        m_pSourceInfo = std::make_unique<CSourceInfo>(*source);
    BuildTexts();
}

CMetaCollection::~CMetaCollection() = default;

bool CMetaCollection::IsCameraCapture() const {
    return m_pSourceInfo && m_pSourceInfo->GetKind() == 1 && m_pSourceInfo->GetCaptureInfo();
}

void CMetaCollection::BuildTexts() {
    if (!m_pSourceInfo)
        return;
    m_Size = std::to_string(m_Width) + "x" + std::to_string(m_Height);
    if (m_pSourceInfo->GetKind() != 1) {
        m_Camera = GetScannerModelName(m_pSourceInfo->GetDeviceModel());
        if (const CFrameManager* frames = GetFrameManager())
            m_Frame = frames->GetFrameName(m_pSourceInfo->GetFrame());
        m_ScanNumber = std::to_string(m_pSourceInfo->GetResolution());
        return;
    }
    const CRawCaptureInfo* capture = m_pSourceInfo->GetCaptureInfo();
    if (!capture)
        return;
    const int model = CaptureBackModel(capture->m_modelCode, capture->m_ccdType);
    const double focal = Unpack(capture->m_focalLength);
    if (focal > 0)
        m_FocalLength = std::to_string(RoundToNearestInt(focal)) + "mm";
    std::uint32_t words[8];
    if (capture->GetLensData(words)) {
        std::uint8_t identification[16];
        for (int i = 0; i < 16; ++i)
            identification[i] = static_cast<std::uint8_t>(words[4 + i / 4] >> (24 - 8 * (i % 4)));
        m_Lens = LensNameText(identification, capture->m_focalLength);
    }
    m_Camera = GetBackModelName(model, capture->m_ccdType);
    if (!BackModelWithoutBody(model))
        m_Camera += " - " + GetCameraBodyName(capture->m_bodyCode);
    if (!m_Lens.empty())
        m_Camera += " - " + m_Lens;

    // The recorded time and f-number: a missing one stays an empty text. (Only the EXIF
    // entries fall back to the shutter and aperture codes, which a tethered shot without
    // body settings holds as 0.)
    if (capture->m_exposureTime & 0xFFFF)
        m_Shutter = ShutterText(capture->m_exposureTime);
    if (capture->m_aperture & 0xFFFF)
        m_Aperture = ApertureText(capture->m_aperture);
    if (capture->m_format >= 8) {
        const int sensitivity = RoundToNearestInt(capture->m_iso);
        if (sensitivity > 0)
            m_Sensitivity = std::to_string(sensitivity);
    }
    int code = 0;
    if (capture->GetFocusMode(&code))
        m_FocusMode = FocusModeText(code);
    if (capture->GetExposureProgram(&code))
        m_Program = ExposureProgramText(code);
    if (capture->GetMeteringMode(&code))
        m_Metering = MeteringModeText(code);
    bool fired = false;
    if (capture->GetFlashFired(&fired) && fired)
        m_Flash = "Flash";
    float value = 0.0f;
    if (capture->GetExposureValue(&value)) {
        double ev = value;
        for (double iso = capture->m_iso; iso > 13.0; iso /= 2.0)
            ev += 1.0;
        m_ExposureValue = MetaFormatted("EV: %.1f", ev);
    }
    if (capture->GetExposureCompensation(fired, &value) && value != 0.0f) {
        m_Compensation = MetaFormatted("%+.1f EV", value);
        if (!m_Metering.empty())
            m_Metering += " ";
        m_Metering += m_Compensation;
    }
}

void CMetaCollection::WriteExif(CImageFileDirectory* target) {
    if (!IsCameraCapture() || target == nullptr)
        return;
    const CRawCaptureInfo& capture = *m_pSourceInfo->GetCaptureInfo();
    CImageFileDirectory* exif = target->GetChild() != nullptr && target->GetChildTag() == 34665 ? target->GetChild()
                                                                                                : target->CreateExifDirectory();
    exif->SetTagValues(kExifVersion, 4, eTiffUndefined, "0210");
    if (capture.m_format >= 8 && capture.m_iso >= 1)
        exif->SetInlineTag(kISOSpeedRatings, eTiffShort, 1, static_cast<std::uint32_t>(capture.m_iso));
    const double time = Unpack(capture.GetExposureTime());
    if (time > 0) {
        exif->SetTagValues(kExposureTime, 1, eTiffRational, &time);
        const double speed = -std::log2(time);
        exif->SetTagValues(kShutterSpeedValue, 1, eTiffSRational, &speed);
    }
    const double fNumber = Unpack(capture.GetAperture());
    if (fNumber > 0) {
        exif->SetTagValues(kFNumber, 1, eTiffRational, &fNumber);
        const double value = 2 * std::log2(fNumber);
        exif->SetTagValues(kApertureValue, 1, eTiffRational, &value);
    }
    const CDateTime when = m_pSourceInfo->GetTime();
    if (when.GetYear() != 0) {
        char date[32];
        std::snprintf(date, sizeof date, "%04i:%02i:%02i %02i:%02i:%02i", when.GetYear(), when.GetMonth(),
                      when.GetDay(), when.GetHour(), when.GetMinute(), when.GetSecond());
        exif->SetStringTag(kDateTimeOriginal, date);
        exif->SetStringTag(kDateTimeDigitized, date);
    }
    const double focal = Unpack(capture.m_focalLength);
    if (focal > 0)
        exif->SetTagValues(kFocalLength, 1, eTiffRational, &focal);
    int code = 0;
    if (capture.GetExposureProgram(&code))
        exif->SetInlineTag(kExposureProgram, eTiffShort, 1, static_cast<std::uint32_t>(code));
    bool fired = false;
    if (capture.GetFlashFired(&fired))
        exif->SetInlineTag(kFlash, eTiffShort, 1, fired ? 1 : 0);
    if (capture.GetMeteringMode(&code))
        exif->SetInlineTag(kMeteringMode, eTiffShort, 1, static_cast<std::uint32_t>(code));
    if (capture.m_modelCode != 0) {
        std::string model = GetBackModelName(capture.m_modelCode, capture.m_ccdType);
        const std::string body = GetCameraBodyName(capture.m_bodyCode);
        if (body != "Unknown" && !BackModelWithoutBody(capture.m_modelCode))
            model += " - " + body;
        target->SetStringTag(kModel, model);
    }
    target->SetStringTag(kMake, "Torvenmark");
    // The EXIF directory is finished here; its parent is written by the caller.
    exif->Write();
}
