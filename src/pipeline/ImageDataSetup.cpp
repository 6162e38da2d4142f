// The setup services of CImageData: copies between the image data, setups and image
// settings through the keyed form, the recorded setup and the test whether the user
// changed it, and the output geometry (crop defaults, byte size, zoom for a file size,
// crop for a print size, crop from the picture edges of a captured preview).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "color/ColorManager.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "core/StreamPC.h"
#include "film/FilmDetector.h"
#include "film/FrameManager.h"
#include "pipeline/ImageData.h"
#include "scanner/Scanner.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "settings/SetupHandler.h"
#include "settings/SetupStream.h"

namespace {

// Setup snapshots are compared in pieces of this many bytes.
constexpr int kComparePiece = 10240;
// What the snapshot writes for the capture values of a description.
constexpr std::int32_t kSnapshotExposure = 12;
constexpr float kSnapshotIso = 50.0f;
constexpr std::int32_t kSnapshotAperture = 9;
// Zoom percentages FitZoomToFileSize tries at most: far beyond any output a file holds.
constexpr double kZoomSearchLimit = 1.0e6;

std::unique_ptr<CStream> NewMemoryStream() {
    if (gStreamFactory != nullptr)
        return std::unique_ptr<CStream>(gStreamFactory->CreateMemoryStream(0));
    return std::unique_ptr<CStream>(CStreamPC::CreateMemoryStream(0));
}

CFileSpec WithoutLocation(CFileSpec spec) {
    spec.SetVRefNum(0);
    spec.SetParID(0);
    return spec;
}

bool FrameAvailable(std::uint32_t frame) {
    CFrameManager* manager = GetFrameManager();
    return manager == nullptr || manager->IsFrameAvailable(static_cast<std::int32_t>(frame));
}

} // namespace

void CImageData::WriteSetupSnapshot(CStream* stream, CImageCorrection* correction,
                                    CImageDescription* description) {
    // Profiles are compared as what they resolve to, without their folder; this stays.
    if (m_colorManager != nullptr) {
        correction->SetInputProfile(
            WithoutLocation(m_colorManager->ResolveProfileSpec(correction->GetInputProfile(), 0)));
        correction->SetRGBProfile(WithoutLocation(m_colorManager->ResolveProfileSpec(correction->GetRGBProfile(), 1)));
        correction->SetCMYKProfile(
            WithoutLocation(m_colorManager->ResolveProfileSpec(correction->GetCMYKProfile(), 2)));
    } else {
        correction->SetInputProfile(WithoutLocation(correction->GetInputProfile()));
        correction->SetRGBProfile(WithoutLocation(correction->GetRGBProfile()));
        correction->SetCMYKProfile(WithoutLocation(correction->GetCMYKProfile()));
    }
    std::uint16_t shadow[4];
    std::uint16_t highlight[4];
    std::memcpy(shadow, correction->m_shadow, sizeof shadow);
    std::memcpy(highlight, correction->m_highlight, sizeof highlight);
    std::fill(std::begin(correction->m_shadow), std::end(correction->m_shadow), std::uint16_t{0});
    std::fill(std::begin(correction->m_highlight), std::end(correction->m_highlight), std::uint16_t{0});
    const std::int32_t temperature = correction->m_colorTemperature;
    const double tint = correction->m_tint;
    if (m_setupIgnoresWhiteBalance) {
        correction->m_colorTemperature = 0;
        correction->m_tint = 0.0;
    }
    const CImageDescription saved = *description;
    description->m_cropLeft = description->m_cropTop = 0.0f;
    description->m_cropRight = description->m_cropBottom = 0.0f;
    description->m_frame = 0;
    description->m_framePosition = 255;
    description->m_rotation = 0;
    description->m_mirror = false;
    description->m_feederPosition = 1;
    description->m_autoFocus = false;
    description->m_exposure = kSnapshotExposure;
    description->m_iso = kSnapshotIso;
    description->m_aperture = kSnapshotAperture;

    WriteSetupToStream(stream, correction, description);

    *description = saved;
    correction->m_colorTemperature = temperature;
    correction->m_tint = tint;
    // The levels points keep only what the 8-bit levels show.
    for (int i = 0; i < 4; ++i) {
        correction->m_shadow[i] = static_cast<std::uint16_t>(shadow[i] / 64 * 64);
        correction->m_highlight[i] = static_cast<std::uint16_t>(highlight[i] / 64 * 64);
    }
}

void CImageData::ApplyImageSetting(CImageSetting* setting) {
    if (setting == nullptr || setting->GetImageCorrection() == nullptr || setting->GetImageDescription() == nullptr ||
        m_correction == nullptr || m_description == nullptr)
        return;
    const std::uint32_t previousFrame = m_description->m_frame;
    std::unique_ptr<CStream> stream = NewMemoryStream();
    if (!stream)
        return;
    WriteSetupToStream(stream.get(), setting->GetImageCorrection(), setting->GetImageDescription());
    ReadSetupFromStream(stream.get(), m_correction, m_description);
    if (!FrameAvailable(m_description->m_frame)) {
        m_description->m_frame = previousFrame;
        m_description->m_framePosition = 255;
    }
    ApplyProfiles(this, nullptr);
}

CImageSetting* CImageData::MakeImageSetting(CImageCorrection* correction, CImageSetting* setting,
                                            CImageDescription* description) {
    if (setting == nullptr)
        setting = new CImageSetting;
    if (correction == nullptr)
        correction = m_correction;
    if (description == nullptr)
        description = m_description;
    CImageCorrection* targetCorrection = setting->GetImageCorrection();
    CImageDescription* targetDescription = setting->GetImageDescription();
    if (targetCorrection == nullptr)
        targetCorrection = new CImageCorrection;
    if (targetDescription == nullptr)
        targetDescription = new CImageDescription;
    if (correction != nullptr && description != nullptr) {
        std::unique_ptr<CStream> stream = NewMemoryStream();
        if (stream) {
            WriteSetupToStream(stream.get(), correction, description);
            ReadSetupFromStream(stream.get(), targetCorrection, targetDescription);
        }
    }
    if (m_colorManager != nullptr) {
        targetCorrection->SetInputProfile(m_colorManager->ResolveProfileSpec(targetCorrection->GetInputProfile(), 0));
        targetCorrection->SetRGBProfile(m_colorManager->ResolveProfileSpec(targetCorrection->GetRGBProfile(), 1));
        targetCorrection->SetCMYKProfile(m_colorManager->ResolveProfileSpec(targetCorrection->GetCMYKProfile(), 2));
        targetCorrection->SetGrayProfile(m_colorManager->ResolveProfileSpec(targetCorrection->GetGrayProfile(), 3));
    }
    // The setting deletes a record it held before when it gets another one.
    setting->SetImageCorrection(targetCorrection);
    setting->SetImageDescription(targetDescription);
    return setting;
}

std::int16_t CImageData::ApplySetup(std::int32_t index) {
    if (m_setupHandler == nullptr || m_correction == nullptr || m_description == nullptr)
        return -1;
    const std::uint32_t previousFrame = m_description->m_frame;
    const std::int16_t result = m_setupHandler->LoadSetup(index, m_correction, m_description, true);
    if (index >= kFirstBuiltInSetting && !FrameAvailable(m_description->m_frame)) {
        m_description->m_frame = previousFrame;
        m_description->m_framePosition = 255;
    }
    if (result == 0)
        SetCurrentSetup(m_correction, index, m_description);
    return result;
}

void CImageData::SetCurrentSetup(CImageCorrection* correction, std::int32_t index, CImageDescription* description) {
    std::unique_ptr<CImageCorrection> loadedCorrection;
    std::unique_ptr<CImageDescription> loadedDescription;
    if (correction == nullptr || description == nullptr) {
        loadedCorrection = std::make_unique<CImageCorrection>();
        loadedDescription = std::make_unique<CImageDescription>();
        if (m_setupHandler == nullptr ||
            m_setupHandler->LoadSetup(index, loadedCorrection.get(), loadedDescription.get(), true) != 0)
            return;
        correction = loadedCorrection.get();
        description = loadedDescription.get();
    }
    m_currentSetupIndex = index;
    m_currentSetupName = m_setupHandler != nullptr ? m_setupHandler->GetEntryName(index) : std::string();
    if (m_setupSnapshot == nullptr)
        m_setupSnapshot = NewMemoryStream().release();
    if (m_setupSnapshot == nullptr)
        return;
    m_setupIgnoresWhiteBalance = correction->m_colorTemperature == 0;
    WriteSetupSnapshot(m_setupSnapshot, correction, description);
}

bool CImageData::IsSetupModified() {
    if (m_setupSnapshot == nullptr || m_correction == nullptr || m_description == nullptr)
        return false;
    std::unique_ptr<CStream> current = NewMemoryStream();
    if (!current)
        return false;
    WriteSetupSnapshot(current.get(), m_correction, m_description);
    m_setupSnapshot->Seek(0);
    current->Seek(0);
    const std::int32_t recordedLength = ::ReadLong(m_setupSnapshot);
    const std::int32_t currentLength = ::ReadLong(current.get());
    if (recordedLength != currentLength)
        return true;
    std::vector<std::uint8_t> recorded(kComparePiece);
    std::vector<std::uint8_t> now(kComparePiece);
    for (std::int32_t left = std::max(recordedLength, 0); left > 0;) {
        const int n = std::min(left, kComparePiece);
        m_setupSnapshot->Read(recorded.data(), n);
        current->Read(now.data(), n);
        if (std::memcmp(recorded.data(), now.data(), static_cast<std::size_t>(n)) != 0)
            return true;
        left -= n;
    }
    return false;
}

void CImageData::ValidateFrame() {
    if (m_description != nullptr)
        m_description->ValidateFrame();
}

void CImageData::GetSourceExtent(float& length, float& across) const {
    length = 0.0f;
    across = 0.0f;
    if (m_currentSource == nullptr)
        return;
    length = m_currentSource->GetMaxLength(0, 0);
    across = m_currentSource->GetMaxWidth();
    if (length > 0.0f && across > 0.0f)
        return;
    length = m_currentSource->GetFrameWidth(false, m_description);
    across = m_currentSource->GetFrameHeight();
}

CImageDescription* CImageData::SetCropToSource() {
    if (m_description != nullptr && m_currentSource != nullptr) {
        float length = 0.0f;
        float across = 0.0f;
        GetSourceExtent(length, across);
        m_description->m_cropLeft = 0.0f;
        m_description->m_cropTop = 0.0f;
        m_description->m_cropRight = length;
        m_description->m_cropBottom = across;
    }
    return m_description;
}

float CImageData::GetCropWidth() {
    if (m_description == nullptr)
        return 0.0f;
    const float width = m_description->m_cropRight - m_description->m_cropLeft;
    if (width == 0.0f && m_currentSource != nullptr) {
        float length = 0.0f;
        float across = 0.0f;
        GetSourceExtent(length, across);
        return length;
    }
    return width;
}

float CImageData::GetCropHeight() {
    if (m_description == nullptr)
        return 0.0f;
    const float height = m_description->m_cropBottom - m_description->m_cropTop;
    if (height == 0.0f && m_currentSource != nullptr) {
        float length = 0.0f;
        float across = 0.0f;
        GetSourceExtent(length, across);
        return across;
    }
    return height;
}

int CImageData::GetOutputBitsPerPixel() const {
    return m_correction != nullptr ? GetColorModeBitsPerPixel(m_correction->m_mode) : 0;
}

std::uint32_t CImageData::GetOutputByteSize() {
    if (m_description == nullptr || m_correction == nullptr)
        return 0;
    float length = 0.0f;
    float across = 0.0f;
    GetSourceExtent(length, across);
    CImageDescription copy = *m_description;
    if (copy.m_cropLeft == copy.m_cropRight) {
        copy.m_cropLeft = 0.0f;
        copy.m_cropRight = length;
    }
    if (copy.m_cropTop == copy.m_cropBottom) {
        copy.m_cropTop = 0.0f;
        copy.m_cropBottom = across;
    }
    return copy.GetByteSize(m_correction->m_mode);
}

float CImageData::FitZoomToFileSize(double megabytes) {
    if (m_description == nullptr)
        return 0.01f;
    const float savedZoom = m_description->m_zoom;
    // The search runs in double precision: in single precision a step of 0.01 is lost
    // on large zooms and the search would never end.
    double zoom = 1.0;
    double step = 1.0;
    for (;;) {
        m_description->m_zoom = static_cast<float>(zoom);
        const std::uint32_t bytes = GetOutputByteSize();
        const double size = bytes * (1.0 / 1048576.0);
        // A size held at the largest the byte count can express is as large as an output
        // gets; beyond the zoom limit nothing grows any more (an empty source).
        const bool reached = megabytes <= size || bytes == 0xFFFFFFFFu || zoom >= kZoomSearchLimit;
        if (!reached) {
            zoom += step;
        } else if (step >= 0.1) {
            zoom = std::max(zoom - 0.99, 0.01);
            step = 0.01;
        } else {
            break;
        }
    }
    m_description->m_zoom = savedZoom;
    return static_cast<float>(std::max(zoom, 0.01));
}

void CImageData::FitCropToPrintSize(CImageSetting* setting, std::int32_t longSide, std::int32_t shortSide,
                                    std::int32_t defaultWidth, std::int32_t defaultHeight) {
    CImageDescription* d = setting != nullptr ? setting->GetImageDescription() : m_description;
    if (d == nullptr || d->m_zoom <= 0.0f || d->m_resolution == 0)
        return;
    const double perPixel = 254.0 / (static_cast<double>(d->m_zoom) * d->m_resolution);
    double targetWidth = longSide * perPixel;
    double targetHeight = shortSide * perPixel;
    const double defaultW = defaultWidth * perPixel;
    const double defaultH = defaultHeight * perPixel;
    double h = d->m_cropBottom - d->m_cropTop;
    if (h < 0.001) {
        d->m_cropTop = 0.0f;
        d->m_cropBottom = static_cast<float>(defaultH);
        h = defaultH;
    }
    double w = d->m_cropRight - d->m_cropLeft;
    if (w < 0.001) {
        d->m_cropLeft = 0.0f;
        d->m_cropRight = static_cast<float>(defaultW);
        w = defaultW;
    }
    if (w <= 0.0 || h <= 0.0)
        return;
    if ((h > w && targetWidth > targetHeight) || (w > h && targetWidth < targetHeight))
        std::swap(targetWidth, targetHeight);
    const double byWidth = targetWidth / w;
    const double byHeight = targetHeight / h;
    const double scale = std::max(byWidth, byHeight);
    d->m_zoom = static_cast<float>(d->m_zoom * scale);
    if (byWidth >= byHeight) {
        const double inset = (h - targetHeight / scale) * 0.5;
        d->m_cropTop = static_cast<float>(d->m_cropTop + inset);
        d->m_cropBottom = static_cast<float>(d->m_cropBottom - inset);
    } else {
        const double inset = (w - targetWidth / scale) * 0.5;
        d->m_cropLeft = static_cast<float>(d->m_cropLeft + inset);
        d->m_cropRight = static_cast<float>(d->m_cropRight - inset);
    }
}

namespace {

// Rows of picture the edge search wants in a row, and the share of a side's rows it
// examines before it decides (more than a third) and at most (half).
constexpr std::int32_t kEdgeRunRows = 9;
// A gap row this far (percent) from the reference light still counts as picture.
constexpr double kReferenceDistancePercent = 5.0;

// One side's edge: rows are taken from `rows` (rowCount rows of rowWidth pixels) in the
// given direction; the result is the rows before the picture less the margin, 0 when no
// picture starts within half the side.
std::int32_t FindSideEdge(CFilmDetector& detector, const std::vector<std::uint16_t>& rows, std::int32_t rowWidth,
                          std::int32_t rowCount, bool backwards, double resolution, bool positive,
                          const std::array<std::int32_t, 3>& reference, double referenceLength,
                          std::int32_t margin) {
    const auto width = static_cast<std::uint32_t>(rowWidth);
    detector.Setup(width, 0, 0, width, static_cast<float>(resolution), static_cast<float>(resolution), false);
    detector.Reset();
    const bool referenceKnown = reference[0] != 0 && reference[1] != 0 && reference[2] != 0;
    std::int32_t run = 0;
    bool previousGap = false;
    for (std::int32_t examined = 1; examined <= rowCount / 2; ++examined) {
        const std::int32_t row = backwards ? rowCount - examined : examined - 1;
        detector.AddAndAnalyzeLine(rows.data() + static_cast<std::size_t>(row) * rowWidth * 3);
        std::array<std::int32_t, 3> mean{};
        const bool edge = detector.IsEdgeLine(mean, positive);
        bool gap = false;
        if (!edge) {
            ++run;
        } else if (referenceKnown && std::sqrt(double(mean[0] - reference[0]) * (mean[0] - reference[0]) +
                                               double(mean[1] - reference[1]) * (mean[1] - reference[1]) +
                                               double(mean[2] - reference[2]) * (mean[2] - reference[2])) *
                                             100.0 / std::max(referenceLength, 1000.0) >=
                                         kReferenceDistancePercent) {
            ++run;
        } else {
            if (previousGap)
                run = 0;
            gap = true;
        }
        previousGap = gap;
        if (examined > rowCount / 3 && run >= kEdgeRunRows)
            return std::max(examined - run - margin, 0);
    }
    return 0;
}

} // namespace

void CImageData::DetectImageEdges(const std::uint16_t* pixels, std::int32_t width, std::int32_t height,
                                  double resolution, std::int32_t fullWidth, std::int32_t fullHeight,
                                  CImageSetting* setting, std::int32_t margin) {
    CImageDescription* description = setting != nullptr ? setting->GetImageDescription() : nullptr;
    if (pixels == nullptr || description == nullptr || width <= 0 || height <= 0 || !(resolution > 0.0))
        return;
    const std::size_t samples = static_cast<std::size_t>(width) * height * 3;
    std::vector<std::uint16_t> image(pixels, pixels + samples);
    // The device scanner's reference light: no scanner measures one, so distances to it
    // never decide (all three values must be non-zero to count).
    const std::array<std::int32_t, 3> reference{0, 0, 0};
    const double referenceLength = std::sqrt(double(reference[0]) * reference[0] +
                                             double(reference[1]) * reference[1] +
                                             double(reference[2]) * reference[2]);
    if (m_deviceScanner != nullptr)
        m_deviceScanner->ApplyInverseGamma(image.data(), static_cast<std::uint32_t>(width) * height);
    // The image turned by a quarter: row c holds column c from the last line to the first.
    std::vector<std::uint16_t> turned(samples);
    for (std::int32_t c = 0; c < width; ++c)
        for (std::int32_t j = 0; j < height; ++j)
            for (int k = 0; k < 3; ++k)
                turned[(static_cast<std::size_t>(c) * height + j) * 3 + k] =
                    image[(static_cast<std::size_t>(height - 1 - j) * width + c) * 3 + k];
    const auto marginRows = static_cast<std::int32_t>(std::lround(resolution * margin / 254.0));
    const CImageCorrection* correction = setting->GetImageCorrection();
    const bool positive = correction != nullptr && correction->m_filmType == 0;
    CFilmDetector detector(0, static_cast<std::uint32_t>(width), 0, static_cast<std::uint32_t>(width),
                           static_cast<float>(resolution), static_cast<float>(resolution), false);
    const std::int32_t top = FindSideEdge(detector, image, width, height, false, resolution, positive, reference,
                                          referenceLength, marginRows);
    const std::int32_t bottom = FindSideEdge(detector, image, width, height, true, resolution, positive, reference,
                                             referenceLength, marginRows);
    const std::int32_t left = FindSideEdge(detector, turned, height, width, false, resolution, positive, reference,
                                           referenceLength, marginRows);
    const std::int32_t right = FindSideEdge(detector, turned, height, width, true, resolution, positive, reference,
                                            referenceLength, marginRows);
    const double perInch = static_cast<double>(description->m_resolution);
    if (!(perInch > 0.0))
        return;
    const auto toCm = [&](double full, double edge, double size) {
        return static_cast<float>(full * edge / (perInch * size) * 2.54);
    };
    description->m_cropTop = toCm(fullHeight, top, height);
    description->m_cropBottom = toCm(fullHeight, height - bottom, height);
    description->m_cropLeft = toCm(fullWidth, left, width);
    description->m_cropRight = toCm(fullWidth, width - right, width);
}
