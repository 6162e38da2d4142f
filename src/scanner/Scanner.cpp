#include "scanner/Scanner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "color/ColorManager.h"
#include "film/Frame.h"
#include "film/FrameManager.h"
#include "scanner/CatalogueFormat.h"
#include "scanner/ScannerModels.h"
#include "settings/ImageDescription.h"

namespace {

// trunc(cm x resolution x zoom / 100 / 2.54 + 0.5); a crop edge outside the frame (a
// negative distance) gives 0 rather than a wrapped offset.
std::uint16_t CentimetresToPixels(float cm, const CImageDescription& d) {
    const float pixels = cm * d.m_resolution * d.m_zoom / 100.0f / 2.54f + 0.5f;
    return static_cast<std::uint16_t>(std::clamp(pixels, 0.0f, 65535.0f));
}

} // namespace

std::uint16_t CScanner::GetLeftOffset() {
    if (fPreview || fImageDescription == nullptr)
        return 0;
    const float x = IsLineReversed() ? GetFrameWidth(false, nullptr) - fImageDescription->m_cropRight
                                     : fImageDescription->m_cropLeft;
    return CentimetresToPixels(x, *fImageDescription);
}

std::uint16_t CScanner::GetTopOffset() {
    if (fPreview || fImageDescription == nullptr)
        return 0;
    return CentimetresToPixels(fImageDescription->m_cropTop, *fImageDescription);
}

bool CScanner::IsNativeResolution(std::uint16_t dpi) {
    if (fImageDescription == nullptr)
        return false;
    const std::uint8_t steps =
        GetStepCount(static_cast<std::int32_t>(fImageDescription->m_frame), fImageDescription->m_framePosition);
    for (int i = 0; i < steps; ++i) {
        const float stepResolution = GetStepResolution(i, fImageDescription);
        if (stepResolution <= 0.0f)
            continue;
        const float ratio = static_cast<float>(fImageDescription->m_zoom * dpi / (stepResolution * 100.0f));
        if (ratio > 0.99f && ratio < 1.01f)
            return true;
    }
    return false;
}

int CScanner::ResolutionOrZoomLimit(CImageDescription* description, bool zoomLimit) {
    CImageDescription* d = description != nullptr ? description : fImageDescription;
    if (d == nullptr)
        return zoomLimit ? 0 : 20000;
    int a = 2;
    const std::uint8_t savedLevel = d->m_resizeLevel;
    if (savedLevel == 3) {
        d->m_resizeLevel = 1;
        if (GetWidthVariant() == 1) {
            CFrameManager* frames = GetFrameManager();
            const CFrame* frame = frames != nullptr
                                      ? frames->FindFrameForModels(static_cast<std::int32_t>(d->m_frame), GetModelMask())
                                      : nullptr;
            if (frame == nullptr || !frame->fOwnType)
                a = 1;
        }
    }
    const int r = static_cast<int>(GetStepResolution(0, d) + 0.5f);
    const double divisor = zoomLimit ? static_cast<double>(d->m_resolution) : static_cast<double>(d->m_zoom);
    const int limit = divisor > 0.0 ? static_cast<int>(a * r * 100 / divisor + 0.005) : 0;
    d->m_resizeLevel = savedLevel;
    return limit;
}

int CScanner::GetResolutionLimit(CImageDescription* description) {
    return ResolutionOrZoomLimit(description, false);
}

int CScanner::GetZoomLimit(CImageDescription* description) {
    return ResolutionOrZoomLimit(description, true);
}

float CScanner::GetMinimumResolution(int frameClass) {
    if (frameClass < 0 || frameClass > 7)
        return 0.0f;
    return GetScannerModelRow(fModel).minResolution[frameClass];
}

float CScanner::GetLowestResolution() {
    const std::int32_t frame = fImageDescription != nullptr ? static_cast<std::int32_t>(fImageDescription->m_frame) : 0;
    const std::int32_t aperture = fImageDescription != nullptr ? fImageDescription->m_framePosition : 255;
    const std::uint8_t steps = GetStepCount(frame, aperture);
    return GetStepResolution(steps > 0 ? steps - 1 : 0, fImageDescription);
}

std::uint16_t CScanner::GetDeviceName(char name[29]) {
    name[0] = '\0';
    return 0xFFFF;
}

double CScanner::GetPreviewResolution() {
    const float width = GetFrameWidth(false, fImageDescription);
    return width > 0.0f ? GetPreviewWidth() * 2.54 / width : 0.0;
}

std::string CScanner::GetErrorText(int code) {
    if (code == 0)
        return {};
    if (code < 0)
        return GetCatalogueMessage(kSectionScanner, 10, {code});
    return GetCatalogueMessage(kSectionScannerErrors, code);
}

std::string CScanner::GetColorDeviceName(const std::string& family, const char* variant) {
    if (variant == nullptr)
        return "Sc" + family;
    if (family.empty() || variant[0] == '\0')
        return {};
    if (variant == GetCatalogueMessage(kSectionDeviceStuff, 11))
        return {};
    return "Sc" + family + " " + variant;
}

void CScanner::SetColorDevice(const char* data, bool force) {
    // The device text names this scanner; its family names the factory profile.
    if (fColorManager != nullptr)
        fColorManager->SelectCameraDevice(data != nullptr ? data : "", GetScannerFamilyName(0, this), force);
}

CScanSpec CScanner::MakePreviewSpec(std::uint32_t maxPixels) {
    const float width = GetFrameWidth(false, nullptr);
    const float height = GetFrameHeight() * fMinPixels;
    const std::uint32_t n =
        width > 0.0f ? static_cast<std::uint32_t>(std::lround(static_cast<float>(height / width))) : 0;
    CScanSpec spec(fMinPixels, fMinPixels, n);
    const std::uint32_t pixels = n * fMinPixels;
    if (pixels != 0 && maxPixels < pixels)
        spec.Scale(maxPixels * fMinPixels / pixels);
    // The longer side: the preview buffer's line count, capped.
    std::uint32_t limit = 3900;
    if (fImageDescription != nullptr)
        limit = std::min<std::uint32_t>(GetMaxPreviewPixels(), 4000);
    spec.LimitSize(limit);
    fPreviewSpec = spec;
    return spec;
}

bool CScanner::ResizeLevelChangesStep(CImageDescription* description) {
    if (description == nullptr)
        return false;
    const std::uint8_t saved = description->m_resizeLevel;
    description->m_resizeLevel = 1;
    const std::uint8_t base = GetStepDivisor(false, description);
    bool differs = false;
    for (std::uint8_t level : {std::uint8_t{3}, std::uint8_t{2}}) {
        description->m_resizeLevel = level;
        if (GetStepDivisor(false, description) != base) {
            differs = true;
            break;
        }
    }
    description->m_resizeLevel = saved;
    return differs;
}

void CScanner::GetInputGeometry(std::uint32_t& width, std::uint32_t& lines, std::uint32_t& leftMargin,
                                std::uint32_t& topMargin) const {
    width = fInputWidth;
    lines = static_cast<std::uint32_t>(fInputLines);
    leftMargin = fLeftMargin;
    topMargin = fTopMargin;
}

std::uint32_t CScanner::GetModelMask() const {
    return GetScannerModelRow(fModel).mask;
}

int CScanner::GetWidthVariant() const {
    return static_cast<int>(GetScannerModelRow(fModel).widthVariant);
}

int CScanner::GetGeneration() const {
    return static_cast<int>(GetScannerModelRow(fModel).generation);
}

std::uint32_t CScanner::GetCapabilityBits() const {
    return GetScannerModelRow(fModel).capabilities;
}
