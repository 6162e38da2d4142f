// CScannerSCSI: optical steps. Every frame has a base optical resolution (the sensor spans the
// frame's width); coarser steps skip sensor pixels and drum steps by a whole divisor. Here the
// scanner chooses the step for a requested resolution and zoom, reports resolutions, scale
// factors and frame widths, checks frames against the resolution limits and estimates the
// input lines and the scan time.
#include <algorithm>
#include <array>
#include <cmath>

#include "core/AppState.h"
#include "film/Frame.h"
#include "film/FrameManager.h"
#include "scanner/ScannerSCSI.h"
#include "settings/ImageDescription.h"

namespace {

constexpr std::array<std::uint8_t, 4> kDivisors6k = {1, 2, 4, 8};
constexpr std::array<std::uint8_t, 6> kDivisors8k = {1, 2, 3, 4, 6, 12};

constexpr float kInchCm = 2.54f;

float RequestedResolution(const CImageDescription* d) {
    return static_cast<float>(d->m_resolution) * d->m_zoom / 100.0f;
}

// The optical resolution may lie this much below the requested one at a resize level; the
// rest is interpolated.
float LevelFactor(int level) {
    switch (level) {
    case 2:
        return 1.6f;
    case 3:
        return 1.001f;
    default:
        return 1.15f;
    }
}

} // namespace

std::uint8_t CScannerSCSI::GetDivisor(int step) const {
    if (step < 0)
        return 0;
    const auto i = static_cast<std::size_t>(step);
    if (fCCDSetting == 0)
        return i < kDivisors6k.size() ? kDivisors6k[i] : 0;
    if (GetGeneration() == 2 && i >= 4)
        return 0;
    return i < kDivisors8k.size() ? kDivisors8k[i] : 0;
}

const CFrame* CScannerSCSI::FindScanFrame(std::int32_t frame, std::int32_t aperture) const {
    CFrameManager* frames = GetFrameManager();
    if (frames == nullptr)
        return nullptr;
    return frames->FindFrame(frames->ResolveFrameID(frame, static_cast<std::uint8_t>(aperture)), false);
}

const CFrame* CScannerSCSI::FindScanFrame(const CImageDescription* d) const {
    if (d == nullptr)
        return nullptr;
    return FindScanFrame(static_cast<std::int32_t>(d->m_frame), d->m_framePosition);
}

bool CScannerSCSI::IsOwnTypeFrame(const CFrame* frame) { return frame != nullptr && frame->fOwnType; }

bool CScannerSCSI::UsesStepThresholds() const {
    return GetGeneration() == 2 && fModel != 9 && fModel != 11;
}

void CScannerSCSI::ResetStepThresholds() {
    if (fModel == 12 || fModel == 13)
        fStepThresholds = {1500.0f, 1900.0f, 2300.0f, 2900.0f};
    else if (fModel == 15)
        fStepThresholds = {1940.0f, 2300.0f, 2700.0f, 3100.0f};
    else
        fStepThresholds = {};
    fStepProbes = {};
}

bool CScannerSCSI::IsResizeLevel3(const CImageDescription* d) const {
    if (d == nullptr || d->m_resizeLevel != 3)
        return false;
    if (fPreview && !fFullQualityPreview)
        return false;
    if (IsOwnTypeFrame(FindScanFrame(d)))
        return false;
    return GetWidthVariant() == 1;
}

float CScannerSCSI::FrameManagerWidth(std::int32_t frame, std::int32_t aperture) const {
    CFrameManager* frames = GetFrameManager();
    if (frames == nullptr)
        return 0.0f;
    float width = frames->GetFrameWidth(frame, static_cast<std::uint8_t>(aperture));
    const std::int32_t id = frames->ResolveFrameID(frame, static_cast<std::uint8_t>(aperture));
    if (id >= 100) {
        const CFrame* f = frames->FindFrame(id, false);
        width = std::max(width, GetMinFrameWidth(f != nullptr ? f->fFrameClass : 0));
    }
    return width;
}

float CScannerSCSI::BaseResolution(std::int32_t frame, std::int32_t aperture) const {
    const float width = FrameManagerWidth(frame, aperture);
    if (width <= 0.0f)
        return 0.0f;
    return std::round(static_cast<float>(fLineLength) * kInchCm / width);
}

float CScannerSCSI::ClassWidthResolution(int frameClass) const {
    CFrameManager* frames = GetFrameManager();
    const float width = frames != nullptr ? frames->GetModelExtraEntry(frameClass) : 0.0f;
    if (width <= 0.0f)
        return 0.0f;
    return std::round(static_cast<float>(fLineLength) * kInchCm / width);
}

float CScannerSCSI::ClassFloor(int frameClass) const {
    if ((serviceAccessBits.load() & 0x8) != 0)
        return frameClass >= 0 && frameClass < 8 ? GetScannerModelRow(fModel).minResolution[frameClass] : 0.0f;
    return ClassWidthResolution(frameClass);
}

float CScannerSCSI::GetStepResolutionLimit(const CImageDescription* d, int lineStep) const {
    const CFrame* frame = FindScanFrame(d);
    const int frameClass = frame != nullptr ? frame->fFrameClass : 0;
    float limit = 0.0f;
    if (!UsesStepThresholds() || lineStep < 1 || lineStep > 4) {
        limit = ClassWidthResolution(frameClass);
    } else {
        const auto s = static_cast<std::size_t>(lineStep - 1);
        const float probe = fStepProbes[s];
        const float threshold = fStepThresholds[s];
        if (probe - threshold > 0.0f && probe - threshold < 100.0f)
            limit = probe;
        else
            limit = static_cast<float>(static_cast<int>(std::lround(threshold)) / 10 * 10 + 100);
    }
    return std::max(limit, ClassFloor(frameClass));
}

std::uint8_t CScannerSCSI::GetStepsUsableAt(float x) const {
    if (!UsesStepThresholds())
        return fStepCount;
    if (x <= 0.0f)
        return fStepCount;
    std::uint8_t k = 1;
    for (std::uint8_t i = 0; i < 4; ++i)
        if (x + 0.5f >= fStepThresholds[i])
            k = static_cast<std::uint8_t>(i + 1);
    return k;
}

float CScannerSCSI::GetFrameHeight() {
    CFrameManager* frames = GetFrameManager();
    if (frames == nullptr || fImageDescription == nullptr)
        return 0.0f;
    return frames->GetFrameHeight(static_cast<std::int32_t>(fImageDescription->m_frame),
                                  fImageDescription->m_framePosition);
}

float CScannerSCSI::GetFrameWidth(bool exact, CImageDescription* description) {
    const CImageDescription* d = description != nullptr ? description : fImageDescription;
    if (d == nullptr)
        return 0.0f;
    if (exact && IsResizeLevel3(d)) {
        const float base = GetStepResolution(0, const_cast<CImageDescription*>(d));
        if (base > 0.0f)
            return static_cast<float>(fLineLength) * kInchCm / base;
    }
    return FrameManagerWidth(static_cast<std::int32_t>(d->m_frame), d->m_framePosition);
}

float CScannerSCSI::GetMinFrameWidth(int frameClass) const {
    if (frameClass < 0 || frameClass > 7)
        return 0.0f;
    const float highest = GetScannerModelRow(fModel).maxResolution[frameClass];
    const float divisor = highest + 0.4f;
    return divisor > 0.0f ? static_cast<float>(fLineLength) * kInchCm / divisor : 0.0f;
}

float CScannerSCSI::GetMaxFrameWidth(int frameClass) const {
    if (frameClass < 0 || frameClass > 7)
        return 0.0f;
    const float lowest = GetScannerModelRow(fModel).minResolution[frameClass];
    const float divisor = lowest - 0.4f;
    return divisor > 0.0f ? static_cast<float>(fLineLength) * kInchCm / divisor : 0.0f;
}

std::uint8_t CScannerSCSI::GetStepCount(std::int32_t frame, std::int32_t aperture) {
    if (UsesStepThresholds() && !IsOwnTypeFrame(FindScanFrame(frame, aperture)))
        return GetStepsUsableAt(BaseResolution(frame, aperture));
    return fStepCount;
}

float CScannerSCSI::GetStepResolution(int step, CImageDescription* description) {
    const CImageDescription* d = description != nullptr ? description : fImageDescription;
    if (d == nullptr)
        return 0.0f;
    const std::uint8_t divisor = GetDivisor(step);
    if (divisor == 0)
        return 0.0f;
    const float b0 = BaseResolution(static_cast<std::int32_t>(d->m_frame), d->m_framePosition);
    float base = b0;
    if (IsResizeLevel3(d)) {
        const std::uint8_t h = GetStepDivisor(false, const_cast<CImageDescription*>(d));
        float limit = GetStepResolutionLimit(d, h);
        if (limit > b0) {
            const CFrame* frame = FindScanFrame(d);
            limit = ClassFloor(frame != nullptr ? frame->fFrameClass : 0);
        }
        base = std::trunc(std::max(limit, RequestedResolution(d) * static_cast<float>(h)) + 0.5f);
    }
    return base / static_cast<float>(divisor);
}

int CScannerSCSI::ResizeLevelOf(const CImageDescription* d) const {
    int level = d->m_resizeLevel == 0 ? 1 : std::min<int>(d->m_resizeLevel, 3);
    if (level == 3 && !IsResizeLevel3(d))
        level = 1;
    return level;
}

float CScannerSCSI::GetOpticalResolution() {
    const CImageDescription* d = fImageDescription;
    if (d == nullptr)
        return 0.0f;
    auto* md = const_cast<CImageDescription*>(d);
    const float wanted = RequestedResolution(d) / LevelFactor(ResizeLevelOf(d));
    const int n = IsOwnTypeFrame(FindScanFrame(d))
                      ? fStepCount
                      : GetStepCount(static_cast<std::int32_t>(d->m_frame), d->m_framePosition);
    int step = std::max(n - 1, 0);
    float resolution = GetStepResolution(step, md);
    while (step > 0 && resolution < wanted)
        resolution = GetStepResolution(--step, md);
    return resolution;
}

float CScannerSCSI::GetScaleFactor() {
    if (fImageDescription == nullptr)
        return 1.0f;
    const float optical = GetOpticalResolution();
    if (optical <= 0.0f)
        return 1.0f;
    const float scale = RequestedResolution(fImageDescription) / optical;
    return scale > 0.99f && scale < 1.01f ? 1.0f : scale;
}

std::uint8_t CScannerSCSI::GetStepDivisor(bool forCoarsest, CImageDescription* description) {
    const CImageDescription* d = description != nullptr ? description : fImageDescription;
    if (d == nullptr)
        return 1;
    const int usable = GetStepCount(static_cast<std::int32_t>(d->m_frame), d->m_framePosition);
    if (forCoarsest)
        return GetDivisor(std::max(usable - 1, 0));
    const float requested = RequestedResolution(d);
    if (IsResizeLevel3(d)) {
        const float width = FrameManagerWidth(static_cast<std::int32_t>(d->m_frame), d->m_framePosition);
        const float bound = width > 0.0f ? static_cast<float>(fLineLength) / (width / kInchCm) + 0.5f : 0.0f;
        std::uint8_t chosen = GetDivisor(0);
        for (int i = 0; i < usable; ++i) {
            const std::uint8_t divisor = GetDivisor(i);
            if (static_cast<float>(divisor) * requested > bound)
                break;
            chosen = divisor;
        }
        return chosen;
    }
    auto* md = const_cast<CImageDescription*>(d);
    const float wanted = requested / LevelFactor(ResizeLevelOf(d));
    int step = std::max(usable - 1, 0);
    while (step > 0 && GetStepResolution(step, md) < wanted)
        --step;
    return GetDivisor(step);
}

float CScannerSCSI::GetLowestResolution() {
    const std::int32_t frame = fImageDescription != nullptr ? static_cast<std::int32_t>(fImageDescription->m_frame) : 0;
    const std::int32_t aperture = fImageDescription != nullptr ? fImageDescription->m_framePosition : 255;
    const std::uint8_t steps = GetStepCount(frame, aperture);
    const int coarsest = steps > 0 ? steps - 1 : 0;
    float resolution = GetStepResolution(coarsest, fImageDescription);
    const std::uint8_t divisor = GetDivisor(coarsest);
    if (fPreviewSpec.GetReference() != 0 && divisor != 0) {
        const float stepPixels = static_cast<float>(fLineLength) / static_cast<float>(divisor);
        if (stepPixels > 0.0f)
            resolution *= static_cast<float>(fPreviewSpec.GetReference()) / stepPixels;
    }
    return resolution;
}

bool CScannerSCSI::CheckFrame(std::uint16_t value) {
    const CImageDescription* d = fImageDescription;
    if (d == nullptr || GetWidthVariant() != 1 || IsOwnTypeFrame(FindScanFrame(d)))
        return false;
    const auto m0 = static_cast<std::uint16_t>(std::trunc(d->m_zoom * static_cast<float>(value) / 100.0f + 0.5f));
    const float width = FrameManagerWidth(static_cast<std::int32_t>(d->m_frame), d->m_framePosition);
    if (width <= 0.0f)
        return false;
    const auto x = static_cast<std::uint16_t>(std::trunc(static_cast<float>(fLineLength) * kInchCm / width));
    const auto upper = static_cast<std::uint32_t>(std::trunc(1.02f * static_cast<float>(x)));
    const int k = GetStepsUsableAt(static_cast<float>(x));
    for (int i = k - 1; i >= 0; --i) {
        const std::uint8_t divisor = GetDivisor(i);
        const auto m = static_cast<std::uint16_t>(m0 * divisor);
        const auto limit = static_cast<std::uint32_t>(std::trunc(GetStepResolutionLimit(d, divisor)));
        if (upper >= m && m >= limit)
            return true;
    }
    return false;
}

std::uint32_t CScannerSCSI::GetInputLineEstimate() {
    const CImageDescription* d = fImageDescription;
    if (d == nullptr)
        return 0;
    const float scale = GetScaleFactor();
    double lines = static_cast<double>(d->GetPixelHeight()) / (scale > 0.0f ? scale : 1.0f);
    if (fModel == 10)
        lines *= 2.0;
    else if (fModel == 14 && !IsOwnTypeFrame(FindScanFrame(d)))
        lines = lines * 5.0 / 3.0;
    return lines >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(lines);
}

std::int32_t CScannerSCSI::EstimateScanSeconds(CImageDescription* description, std::uint32_t bytes) {
    CImageDescription* d = description != nullptr ? description : fImageDescription;
    if (d == nullptr)
        return 0;
    double divisor = GetStepDivisor(false, d);
    if (divisor <= 0.0)
        divisor = 1.0;
    if (GetGeneration() != 2)
        return static_cast<std::int32_t>(d->GetPixelHeight() * 0.09 / divisor + bytes * 0.000002 + 5.0);
    const double c = BaseResolution(static_cast<std::int32_t>(d->m_frame), d->m_framePosition);
    if (!IsOwnTypeFrame(FindScanFrame(d))) {
        const std::uint8_t usable = GetStepsUsableAt(static_cast<float>(c));
        const std::uint8_t coarsest = GetDivisor(std::max(usable - 1, 0));
        if (coarsest != 0)
            divisor = std::min(divisor, static_cast<double>(coarsest));
    }
    double height = d->m_cropBottom - d->m_cropTop;
    if (fModel == 10)
        height *= 2.0;
    else if (fModel == 14)
        height = height * 5.0 / 3.0;
    const double lines = c * height / (divisor * 2.54);
    const double r = std::min(c, 3400.0) / divisor;
    double seconds;
    if (fModel == 11)
        seconds = lines * 0.05 / divisor + 13.0;
    else if (fModel == 12 || fModel == 13)
        seconds = lines * 0.00012 / 34.0 * r + 13.0;
    else if (fModel == 15)
        seconds = lines * 0.00008 / 34.0 * r + 13.0;
    else
        seconds = lines * 0.00025 / 34.0 * r + 13.0;
    return static_cast<std::int32_t>(seconds);
}
