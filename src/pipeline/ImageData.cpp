#include "pipeline/ImageData.h"

#include <algorithm>
#include <cstring>

#include "pipeline/CameraPixelCorrection.h"
#include "color/ColorManager.h"
#include "core/Stream.h"
#include "film/FilmRepair.h"
#include "kernels/Histogram.h"
#include "kernels/Resize.h"
#include "kernels/SharpenAndBlur.h"
#include "pipeline/CaptureImageLink.h"
#include "pipeline/ImageBuffer.h"
#include "pipeline/RawColorCorrection.h"
#include "scanner/ScannerTIFF.h"
#include "settings/CameraProcessingDebug.h"
#include "settings/DebugManager.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/Progress.h"

namespace {

// Lens-correction bits of the correction record.
constexpr std::int32_t kLensPreviewBit = 2;
constexpr std::int32_t kLensSourceBit = 4;
// FilmCurve value that means "as captured".
constexpr std::int32_t kFilmCurveAsCaptured = 4;
constexpr std::int32_t kNoFilmCurveKind = 2;
// The film repair engine is created for the gamma-2 coding of file data.
constexpr double kFilmRepairGamma = 2.0;
constexpr std::uint32_t kPreviewLinePixels = 900;

} // namespace

CImageData::CImageData()
    : m_alternatePixels(std::make_unique<std::uint16_t[]>(static_cast<std::size_t>(kAlternatePixels) * 3)),
      m_workingLine(std::make_unique<std::uint16_t[]>(static_cast<std::size_t>(kWorkingLinePixels) * 3)) {
    for (auto& histogram : m_histograms)
        histogram = new CHistogram;
}

CImageData::~CImageData() {
    delete m_streamResizer;
    delete m_filmRepair;
    delete m_progress;
    delete m_deviceScanner;
    delete m_fileSource;
    m_currentSource = nullptr;
    for (auto& histogram : m_histograms)
        delete histogram;
    delete m_setupSnapshot;
}

std::uint16_t CImageData::MapLine(const std::uint16_t* line, std::uint8_t* destination,
                                  std::uint32_t rowBytes, std::uint32_t width, std::uint32_t height,
                                  std::int32_t x, std::int32_t y, std::uint32_t pixels) {
    if (y < 0 || static_cast<std::uint32_t>(y) >= height)
        return static_cast<std::uint16_t>(y);
    const bool mirror = m_description != nullptr && m_description->m_mirror;
    const int rotation = m_description != nullptr ? m_description->m_rotation : 0;
    const int mode = m_correction != nullptr ? m_correction->m_mode : eColorModeRGB;
    const bool grey = mode == eColorModeGray || mode == eColorModeGray16 || mode == eColorModeLineArt;
    const std::int64_t w = width;
    const std::int64_t h = height;
    for (std::uint32_t k = 0; k < pixels; ++k) {
        std::int64_t c = static_cast<std::int64_t>(x) + k;
        if (mirror)
            c = w - 1 - c;
        std::int64_t px = 0;
        std::int64_t py = 0;
        switch (rotation) {
        case 0:
            px = c;
            py = y;
            break;
        case 90:
            px = h - 1 - y;
            py = c;
            break;
        case 180:
            px = w - 1 - c;
            py = h - 1 - y;
            break;
        case 270:
            px = y;
            py = w - 1 - c;
            break;
        default:
            px = static_cast<std::int64_t>(x) + k;
            py = y;
            break;
        }
        const std::uint16_t* pixel = line + 3 * static_cast<std::size_t>(k);
        std::uint8_t r = 0, g = 0, b = 0;
        if (grey) {
            std::uint16_t value = 0;
            m_colorManager->RGBToGray(pixel, &value, 1);
            std::uint8_t level = static_cast<std::uint8_t>(value / 64);
            if (mode == eColorModeLineArt)
                level = level > m_correction->m_threshold ? 255 : 0;
            r = g = b = level;
        } else {
            r = static_cast<std::uint8_t>(pixel[0] / 64);
            g = static_cast<std::uint8_t>(pixel[1] / 64);
            b = static_cast<std::uint8_t>(pixel[2] / 64);
        }
        PackPixel(destination + py * static_cast<std::int64_t>(rowBytes) + px * 4, r, g, b);
    }
    return static_cast<std::uint16_t>(pixels);
}

CSharpenAndBlur* CImageData::CreateSharpener(std::uint32_t pixels, float firstFactor, float secondFactor,
                                             CImageCorrection* correction, CColorManager* colorManager) {
    if (correction == nullptr)
        correction = m_correction;
    if (colorManager == nullptr)
        colorManager = m_colorManager;
    return new CSharpenAndBlur(colorManager, pixels, correction, this, firstFactor, secondFactor);
}

void CImageData::SetProgress(CProgress* progress) {
    if (progress == m_progress)
        return;
    delete m_progress;
    m_progress = progress;
}

void CImageData::SetSource(int kind) {
    if (kind == kSourceDevice) {
        m_currentSource = m_deviceScanner;
    } else if (kind == kSourceFile) {
        m_currentSource = EnsureFileSource();
    } else {
        return;
    }
    if (m_correction != nullptr)
        m_correction->SetSourceKind(static_cast<std::int16_t>(kind));
}

CScannerTIFF* CImageData::EnsureFileSource() {
    if (m_fileSource == nullptr)
        m_fileSource = new CScannerTIFF(m_description);
    // A file without a resolution of its own takes the description's: a source made before
    // the description was set gets it now, not only once a scan hands one over.
    if (m_fileSource->GetImageDescription() == nullptr)
        m_fileSource->SetImageDescription(m_description);
    return m_fileSource;
}

void CImageData::PrepareCorrection() {
    // The preview's update thread and a render on the user-interface thread may prepare this
    // image at the same moment: one preparation at a time.
    CCorrectionTablesScope tables;
    if (m_correction != nullptr) {
        m_correction->UpdateGrayBalance(m_colorManager);
        m_correction->BuildTables();
        m_correction->PrepareColorCorrection();
    }
    CCameraPixelCorrection* pixelCorrection = m_cameraPixelCorrection;
    if (pixelCorrection == nullptr || m_correction == nullptr)
        return;
    if (!m_cameraPixelCorrectionEnabled) {
        pixelCorrection->SetFlag(0);
        return;
    }
    pixelCorrection->SetColorTemperature(m_correction->m_colorTemperature,
                                         static_cast<std::int32_t>(m_correction->m_tint));
    // The correction keeps EV as a linear exposure factor (1.0: none), the factor the pixel
    // correction takes.
    pixelCorrection->SetExposure(m_correction->m_ev > 0.0 ? m_correction->m_ev : 1.0);
    CRawColorCorrection* raw = pixelCorrection->GetColorCorrection();
    if (raw != nullptr && raw->m_override != m_correction->m_colorModel)
        pixelCorrection->SetCorrectionMode(m_correction->m_colorModel);
    std::int32_t kind = m_correction->m_filmCurve;
    if (kind == kFilmCurveAsCaptured)
        kind = m_captureLink != nullptr ? m_captureLink->GetFilmCurveType() : kNoFilmCurveKind;
    pixelCorrection->SetFilmCurve(kind, 1.0f);
    if (raw != nullptr) {
        raw->m_filmCurveType = kind;
        raw->Update();
    }
    pixelCorrection->SetFlag(1);
}

void CImageData::ApplyPixelCorrection(std::uint32_t count, std::uint16_t* destination,
                                      const std::uint16_t* source) {
    if (m_cameraPixelCorrection != nullptr)
        m_cameraPixelCorrection->Apply(source, destination, static_cast<int>(count));
    else if (destination != source)
        std::memmove(destination, source, static_cast<std::size_t>(count) * 6);
}

void CImageData::ReadSourcePixels(std::uint32_t count, const std::uint16_t* source,
                                  std::uint16_t* destination, std::int32_t width, std::int32_t height,
                                  std::int32_t x, std::int32_t y) {
    ReadSourcePixelsThrough(count, source, destination, width, height, x, y, true);
}

void CImageData::ReadSourcePixelsThrough(std::uint32_t count, const std::uint16_t* source,
                                         std::uint16_t* destination, std::int32_t width, std::int32_t height,
                                         std::int32_t x, std::int32_t y, bool pixelCorrection) {
    const auto correct = [&](std::uint32_t n, std::uint16_t* to, const std::uint16_t* from) {
        if (pixelCorrection)
            ApplyPixelCorrection(n, to, from);
        else if (to != from)
            std::memmove(to, from, static_cast<std::size_t>(n) * 6);
    };
    if (m_correction == nullptr || (m_correction->m_lensCorrection & kLensSourceBit) == 0) {
        correct(count, destination, source);
        return;
    }
    const bool lens = m_captureLink != nullptr && m_captureLink->HasSourceInformation();
    // Spans longer than the working line are corrected piece by piece.
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t n = std::min(count - done, kWorkingLinePixels);
        std::uint16_t* work = m_workingLine.get();
        std::memcpy(work, source + 3 * static_cast<std::size_t>(done), static_cast<std::size_t>(n) * 6);
        if (lens)
            m_captureLink->ApplyLensCorrections(
                work, static_cast<int>(n), width, height, x + static_cast<std::int32_t>(done), y,
                m_correction->m_colorTemperature, m_correction->m_vignetteAmount);
        correct(n, destination + 3 * static_cast<std::size_t>(done), work);
        done += n;
    }
}

std::uint16_t* CImageData::GetPreviewPixels(bool forceNormal) {
    if (!forceNormal && m_alternateValid && m_captureLink != nullptr && m_correction != nullptr &&
        (m_correction->m_lensCorrection & kLensPreviewBit) != 0)
        return m_alternatePixels.get();
    return m_previewPixels;
}

void CImageData::AllocatePreviewBuffer() {
    const std::uint32_t capacity = std::min<std::uint32_t>(
        static_cast<std::uint32_t>(GetMaxPreviewPixels()) * kPreviewLinePixels, kMaxPreviewPixels);
    delete m_previewBuffer;
    m_previewBuffer = new CImageBuffer(capacity);
    m_previewPixels = m_previewBuffer->GetPixels();
}

bool CImageData::GetCaptureSharpenParameters(float& factor, float& threshold) {
    if (m_captureSharpeningMode != 1)
        return false;
    const double resolution =
        m_description != nullptr
            ? m_description->m_resolution * static_cast<double>(m_description->m_zoom) / 100.0
            : 0.0;
    factor = std::max(static_cast<float>(1.0 + (resolution - 1000.0) * 0.5 / 1000.0), 0.4f);
    const bool negative = m_correction != nullptr && m_correction->m_filmType == 1;
    // The camera-processing debug settings replace the built-in 200 and 120 when not 0.
    const CCameraProcessingDebugSettings& debug = GetCameraProcessingDebugSettings();
    const std::int16_t amountOverride = negative ? debug.m_sharpenOverride2 : debug.m_sharpenOverride1;
    threshold = amountOverride != 0 ? amountOverride : negative ? 120.0f : 200.0f;
    return true;
}

std::uint16_t CImageData::SetupFilmRepair(double resolution) {
    if (resolution < 1.0 && m_currentSource != nullptr)
        resolution = m_currentSource->GetResolution();
    if (m_filmRepair == nullptr)
        m_filmRepair = new CFilmRepair(kFilmRepairGamma);
    m_filmRepair->SetResolution(resolution);
    return static_cast<std::uint16_t>(m_filmRepair->GetScratchMargin());
}

void CImageData::ConfigureFilmRepair(std::uint32_t lineWidth, double sourceResolution, float factor,
                                     bool strongAllowed) {
    if (!m_filmRepairAllowed || m_correction == nullptr)
        return;
    if (m_filmRepair == nullptr)
        m_filmRepair = new CFilmRepair(kFilmRepairGamma);
    m_filmRepair->Configure(static_cast<int>(lineWidth), sourceResolution, factor, m_correction->m_filmType,
                            m_correction->m_dustLevel, m_correction->m_secondDustLevel,
                            m_correction->m_strongDust != 0, strongAllowed, m_correction->m_dustExtra != 0);
}

void CImageData::ApplyProfiles(CImageData* imageData, CImageCorrection* correction) {
    if (imageData == nullptr)
        return;
    if (correction == nullptr)
        correction = imageData->m_correction;
    CColorManager* colorManager = imageData->m_colorManager;
    if (correction == nullptr || colorManager == nullptr)
        return;
    CFileSpec input = correction->GetInputProfile();
    std::string name = input.GetName();
    if (name.size() >= 4 && name[name.size() - 4] == '.')
        name.resize(name.size() - 4);
    if (name == "Calvex Default") {
        input.SetName("Torvenmark RGB");
        correction->SetInputProfile(input);
        correction->m_gamma = 2.0f;
    }
    const CFileSpec names[4] = {correction->GetInputProfile(), correction->GetRGBProfile(),
                                correction->GetCMYKProfile(), correction->GetGrayProfile()};
    colorManager->SetInputProfile(colorManager->ResolveProfile(CFileSpec(names[0].GetName()), 0));
    colorManager->SetRGBProfile(colorManager->ResolveProfile(CFileSpec(names[1].GetName()), 1));
    colorManager->SetCMYKProfile(colorManager->ResolveProfile(CFileSpec(names[2].GetName()), 2));
    colorManager->SetGrayProfile(colorManager->ResolveProfile(CFileSpec(names[3].GetName()), 3));
    colorManager->SetOutputProfilesOn(correction->m_convert != 0);
}
