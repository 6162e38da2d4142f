// The DNG export of a camera capture.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/FinalFile.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "devices/BackModelName.h"
#include "imagefiles/LosslessJpeg.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawExportLink.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/CameraColorMatrix.h"
#include "settings/Progress.h"
#include "tables/TiffTags.h"
#include "tiff/ImageFileDirectory.h"
#include "tiff/Tag.h"

namespace {

constexpr std::uint32_t kCreator8BIM = 0x3842494D;

constexpr std::uint16_t kPhotometricCFA = 32803;
constexpr std::uint16_t kPhotometricLinearRaw = 34892;
constexpr int kColourModeRGB16 = 1;
constexpr int kColourModeGrey16 = 5;

void Progress(CProgress* progress, double fraction) {
    if (progress != nullptr)
        progress->SetFraction(fraction);
}

std::uint16_t OrientationOf(float rotation) {
    switch (static_cast<int>(rotation)) {
    case 0: return 1;
    case 90: return 6;
    case 180: return 3;
    case 270: return 8;
    default: return 0;
    }
}

}  // namespace

std::int16_t CRawImageFile::ExportMetadata(CImageFileDirectory* target) {
    CSourceInfo* source = GetSourceInfo();
    IRawExportLink* link = GetRawExportLink();
    if (link != nullptr && target != nullptr && source != nullptr && source->GetKind() == 1)
        link->WriteExif(this, target);
    return 0;
}

std::int16_t CRawImageFile::ExportDNG(CProgress* progress, CRawImageFile* raw, CFileSpec target) {
    if (raw == nullptr || gStreamFactory == nullptr)
        return -1;
    Progress(progress, 0.1);
    CTempOpen open(raw, true);
    raw->LoadMetadata();
    CImageFileDirectory* first = raw->GetDirectory();
    CImageFileDirectory* preview = first != nullptr ? first->GetNext() : nullptr;
    CSourceInfo* source = raw->GetSourceInfo();
    CRawCaptureInfo* capture = source != nullptr ? source->GetCaptureInfo() : nullptr;
    if (preview == nullptr || capture == nullptr)
        return -1;
    const CRawImageBufferInfo& buffer = capture->m_bufferInfo;
    const bool singleShot = raw->GetShotCount() == 1;

    target.SetCreator(kCreator8BIM);
    // Written beside its name; only a whole DNG, raw data included, is put in place.
    CFinalFile finalFile(target);
    std::unique_ptr<CStream> stream(finalFile.OpenStream());
    if (!stream)
        return -1;
    stream->SetLength(0);
    stream->SetBigEndian(true);
    auto root = std::make_unique<CImageFileDirectory>(stream.get(), preview);
    root->SetReducedResolution();

    const std::uint8_t version[4] = {1, 0, 0, 0};
    root->SetTagValues(kDNGVersion, 4, eTiffByte, version);
    root->SetTagValues(kDNGBackwardVersion, 4, eTiffByte, version);
    root->SetInlineTag(kTEPlanarConfiguration, eTiffShort, 1, 1);
    root->SetInlineTag(kTESensingMethod, eTiffShort, 1, 2);
    // A multi-shot image stands upright as it is.
    root->SetInlineTag(kOrientation, eTiffShort, 1, singleShot ? OrientationOf(capture->m_rotation) : 1);
    root->SetInlineTag(kLightSource, eTiffShort, 1, 1);
    root->SetInlineTag(kDNGCalibrationIlluminant1, eTiffShort, 1, 1);

    const int modelCode = capture->m_modelCode;
    const std::string model = modelCode != 0 ? GetBackModelName(modelCode, capture->m_ccdType) : "Unknown";
    root->SetStringTag(kMake, modelCode == 13 ? "Leica" : "Torvenmark");
    root->SetStringTag(kModel, model);
    root->SetStringTag(kDNGUniqueCameraModel, model);
    root->SetStringTag(kImageDescription, raw->m_iptc.GetDataset(kIPTCCaption, 0).GetText());
    root->SetStringTag(kTECopyright, raw->m_iptc.GetDataset(kIPTCCopyright, 0).GetText());
    const CDateTime when = source->GetTime();
    char date[32];
    std::snprintf(date, sizeof date, "%04i:%02i:%02i %02i:%02i:%02i", when.GetYear(), when.GetMonth(), when.GetDay(),
                  when.GetHour(), when.GetMinute(), when.GetSecond());
    root->SetStringTag(kDateTime, date);
    root->SetStringTag(kTEDateTimeOriginal, date);
    root->SetStringTag(kDNGCameraSerialNumber, source->GetDeviceSerial());

    double matrix[9] = {1.743, -0.922, -0.054, -0.455, 1.333, 0.129, -0.093, 0.226, 0.782};
    if (modelCode != 13)
        GetCameraColorMatrix(2, raw->GetCaptureMode(), capture->m_ccdType, matrix);
    root->SetTagValues(kDNGColorMatrix1, 9, eTiffSRational, matrix);
    float gains[3] = {1, 1, 1};
    raw->GetWhiteBalanceGains(gains);
    double neutral[3];
    for (int i = 0; i < 3; ++i)
        neutral[i] = gains[i] > 0 ? 1.0 / gains[i] : 1.0;
    root->SetTagValues(kDNGAsShotNeutral, 3, eTiffRational, neutral);
    raw->m_iptc.WriteToDirectory(root.get());
    Progress(progress, 0.4);

    // The raw samples and their geometry, checked before the raw sub-directory is made, so
    // that a capture whose samples do not fill its area leaves a DNG without one.
    int top = 0, left = 0, bottom = 0, right = 0;
    CRawImageBufferInfo(buffer).GetActiveArea(&top, &left, &bottom, &right);
    int multiplier = 1;
    long whiteScale = 0;
    if (modelCode >= 15 && modelCode <= 27) {
        whiteScale = std::lround(static_cast<double>(buffer.m_whiteScale[0]));
        if (buffer.m_sampleLayout != 1)
            multiplier = static_cast<int>(std::clamp(whiteScale, 1L, 65535L));
    }
    std::uint32_t count = 0;
    raw->ReadRawData(nullptr, &count);
    std::vector<std::uint16_t> samples(count);
    count = count != 0 ? raw->ReadRawData(samples.data(), &count) : 0;
    std::uint32_t width = 0, height = 0;
    bool geometryOk = false;
    if (singleShot) {
        const auto rowLength = static_cast<std::uint32_t>(std::max(buffer.m_width, 0));
        geometryOk = top >= 0 && left >= 0 && right > left && bottom > top && static_cast<std::uint32_t>(right) <= rowLength &&
                     std::uint64_t(rowLength) * static_cast<std::uint32_t>(bottom) <= count;
        // The seam between the sensor halves is corrected over the whole buffer first.
        IRawExportLink* link = GetRawExportLink();
        if (link != nullptr && geometryOk && buffer.m_height > 0 &&
            std::uint64_t(rowLength) * static_cast<std::uint32_t>(buffer.m_height) <= count)
            link->CorrectStitch(samples.data(), &raw->GetStitchState(), buffer.m_width, buffer.m_height,
                                buffer.m_width / 2, buffer.m_whiteScale[0], capture->m_ccdType);
        // Then the lateral chromatic aberration of the single shot.
        if (link != nullptr && geometryOk)
            link->CorrectAberration(raw, capture->m_ccdType, samples.data(), static_cast<int>(rowLength),
                                    static_cast<int>(count / std::max(rowLength, 1u)));
        if (geometryOk) {
            width = static_cast<std::uint32_t>(right - left);
            height = static_cast<std::uint32_t>(bottom - top);
            for (std::uint32_t y = 0; y < height; ++y)
                std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>((top + y) * rowLength + static_cast<std::uint32_t>(left)), width,
                            samples.begin() + static_cast<std::ptrdiff_t>(y * width));
        }
    } else {
        width = capture->GetOutputWidth();
        height = capture->GetOutputHeight();
        geometryOk = width != 0 && height != 0 && std::uint64_t(width) * height * 3 <= count;
        if (geometryOk && multiplier >= 2) {
            for (std::size_t i = 0; i < std::size_t(width) * height * 3; ++i)
                samples[i] = static_cast<std::uint16_t>(std::min<std::uint32_t>(samples[i] * static_cast<std::uint32_t>(multiplier), 65535));
        }
    }
    const bool compress = singleShot && raw->m_iptc.GetDataset(kIPTCByline, 0).GetText() != "dngnocomp";
    // Two sensor rows make one row of the lossless JPEG image.
    if (compress)
        height &= ~1u;
    geometryOk = geometryOk && height != 0;
    const int samplesPerPixel = singleShot ? 1 : 3;
    bool rawWritten = false;
    CImageFileDirectory* sub = geometryOk ? root->AddSubIFD() : nullptr;
    if (sub != nullptr) {
        if (compress)
            sub->SetInlineTag(kCompression, eTiffShort, 1, 7);
        sub->SetInlineTag(kTEPlanarConfiguration, eTiffShort, 1, 1);
        sub->SetInlineTag(kLightSource, eTiffShort, 1, 1);
        sub->SetInlineTag(kTESensingMethod, eTiffShort, 1, 2);
        const std::uint16_t repeat[2] = {2, 2};
        sub->SetTagValues(kTECFARepeatPatternDim, 2, eTiffShort, repeat);
        const std::uint8_t sensor[2][2] = {{0, 1}, {1, 2}};
        std::uint8_t pattern[4];
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                pattern[2 * r + c] = sensor[((top + r) % 2 + 2) % 2][((left + c) % 2 + 2) % 2];
        sub->SetTagValues(kTECFAPattern, 4, eTiffByte, pattern);
        // A white scale that rounds to 0 names no white level.
        if (modelCode >= 15 && modelCode <= 27 && buffer.m_sampleLayout == 1 && whiteScale > 0)
            sub->SetInlineTag(kDNGWhiteLevel, eTiffSLong, 1, static_cast<std::uint32_t>(65535 / whiteScale));
        const double zero = 0.0;
        sub->SetTagValues(kDNGAntiAliasStrength, 1, eTiffRational, &zero);
        sub->SetColourMode(singleShot ? kColourModeGrey16 : kColourModeRGB16,
                           singleShot ? kPhotometricCFA : kPhotometricLinearRaw);

        {
            sub->SetResolution(72);
            sub->SetResolutionUnit(1);
            sub->SetImageWidth(width);
            sub->SetImageLength(height);
            const std::uint32_t bytes = width * height * static_cast<std::uint32_t>(samplesPerPixel) * 2;
            CStream* out = sub->PrepareImageData(bytes);
            if (out != nullptr && compress) {
                const int start = out->GetPosition();
                SetJpegCallbacks(
                    [out](std::uint8_t* destination, int max) {
                        const int before = out->GetPosition();
                        out->Read(destination, max);
                        return out->GetPosition() - before;
                    },
                    [out](const std::uint8_t* data, int n) { out->Write(data, n); });
                const int result = EncodeLosslessJpeg(samples.data(), static_cast<int>(2 * width), static_cast<int>(height / 2), 1);
                const int written = out->GetPosition() - start;
                // The strip claims what was written, and a failed encoding fails the export.
                sub->PrepareImageData(static_cast<std::uint32_t>(std::max(written, 0)));
                rawWritten = result == 0;
            } else if (out != nullptr) {
                WriteShortArray(out, reinterpret_cast<const std::int16_t*>(samples.data()),
                                width * height * static_cast<std::uint32_t>(samplesPerPixel));
                rawWritten = true;
            }
        }
    }
    Progress(progress, 0.9);
    raw->ExportMetadata(root.get());
    // The metadata name the maker of the system's own backs; a Leica back keeps its maker.
    if (modelCode == 13)
        root->SetStringTag(kMake, "Leica");
    const bool written = root->WriteAll();
    root.reset();
    stream.reset();
    Progress(progress, 1.0);
    return written && rawWritten && finalFile.Commit() ? 0 : -1;
}
