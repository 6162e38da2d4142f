#include "settings/ImageDescription.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/KeyCoder.h"
#include "core/Stream.h"
#include "settings/FrameTableLink.h"
#include "tables/ImageRecordKeys.h"

namespace {

struct ColorModeInfo {
    float samplesPerPixel; // 1/8 for line art
    int bytesPerSample;
    int bitsPerPixel;
};

constexpr ColorModeInfo kColorModes[] = {
    {3.0f, 1, 24}, {3.0f, 2, 48}, {1.0f, 1, 8}, {0.125f, 1, 1}, {4.0f, 1, 32}, {1.0f, 2, 16},
};

const ColorModeInfo* FindColorMode(int mode) {
    if (mode < 0 || mode >= static_cast<int>(std::size(kColorModes)))
        return nullptr;
    return &kColorModes[mode];
}

// Truncates toward zero and holds the result in [low, high]; NaN gives low.
std::int64_t TruncateClamped(double value, std::int64_t low, std::int64_t high) {
    if (!(value >= double(low)))
        return low;
    if (value >= double(high))
        return high;
    return static_cast<std::int64_t>(value);
}

} // namespace

int GetColorModeBitsPerPixel(int mode) {
    const ColorModeInfo* info = FindColorMode(mode);
    return info ? info->bitsPerPixel : 0;
}

CImageDescription::CImageDescription() {
    SetDefaults();
}

void CImageDescription::SetDefaults() {
    m_zoom = 100.0f;
    m_cropLeft = 0.0f;
    m_cropRight = 0.0f;
    m_cropTop = 0.0f;
    m_cropBottom = 0.0f;
    m_frame = 1;
    m_framePosition = 255;
    m_legacyFrameWord = 0;
    m_mirror = false;
    m_resolution = 300;
    m_captureType = 0;
    m_exposure = 12;
    m_aperture = 9;
    m_descreen = 0;
    m_unitsCentimetres = true;
    m_reservedByte = 0;
    m_adaptiveLight = 0;
    m_reservedFlag = true;
    m_rotation = 0;
    m_resizeLevel = 1;
    m_iso = 50.0f;
    m_autoFocus = true;
    m_feederPosition = 1;
}

// Binary form, version 11 (45 bytes):
//   0 version          1 Frame (low 8 bits)   2 Mirror        3 Resolution (2)
//   5 Descreen         6 UnitsCentimetres     7 reserved 0    8 AdaptiveLight
//   9 Zoom (4)        13 CropLeft (4)        17 CropTop (4)  21 CropRight (4)
//  25 CropBottom (4)  29 ReservedFlag        30 Rotation (2) 32 CaptureType (low 8 bits)
//  33 Exposure (2)    35 Aperture (2)        37 ResizeLevel  38 ISO (4)
//  42 AutoFocus       43 FeederPosition (2)
// Versions 1 to 3 carry two legacy bytes after Frame; later fields came with later versions.
bool CImageDescription::ReadFromStream(CStream* stream) {
    m_storedVersion = static_cast<std::int8_t>(::ReadByte(stream));
    const std::int8_t version = m_storedVersion;
    SetDefaults();

    m_frame = ::ReadByte(stream);
    if (version <= 3) {
        m_legacyFrameWord = ::ReadByte(stream);
        ::ReadByte(stream);
    }
    m_mirror = ::ReadBool(stream);
    m_resolution = static_cast<std::uint16_t>(::ReadShort(stream));
    m_descreen = static_cast<std::int8_t>(::ReadByte(stream));
    m_unitsCentimetres = ::ReadBool(stream);
    ::ReadByte(stream);
    m_adaptiveLight = ::ReadByte(stream);
    m_reservedFlag = true;
    if (version <= 1)
        return true;

    m_zoom = ::ReadFloat(stream);
    m_cropLeft = ::ReadFloat(stream);
    m_cropTop = ::ReadFloat(stream);
    m_cropRight = ::ReadFloat(stream);
    m_cropBottom = ::ReadFloat(stream);
    if (version > 2)
        m_reservedFlag = ::ReadBool(stream);
    if (version > 4)
        m_rotation = ::ReadShort(stream);
    if (version > 5)
        m_captureType = ::ReadByte(stream);
    if (version > 6) {
        m_exposure = ::ReadShort(stream);
        m_aperture = ::ReadShort(stream);
    }
    if (version > 7)
        m_resizeLevel = ::ReadByte(stream);
    m_iso = version > 8 ? ::ReadFloat(stream) : 50.0f;
    if (version > 9)
        m_autoFocus = ::ReadBool(stream);
    if (version > 10)
        m_feederPosition = ::ReadShort(stream);
    return true;
}

void CImageDescription::WriteToStream(CStream* stream) {
    ::WriteByte(stream, static_cast<std::uint8_t>(GetVersion()));
    ::WriteByte(stream, static_cast<std::uint8_t>(m_frame));
    ::WriteBool(stream, m_mirror);
    ::WriteShort(stream, static_cast<std::int16_t>(m_resolution));
    ::WriteByte(stream, static_cast<std::uint8_t>(m_descreen));
    ::WriteBool(stream, m_unitsCentimetres);
    ::WriteByte(stream, 0);
    ::WriteByte(stream, m_adaptiveLight);
    ::WriteFloat(stream, m_zoom);
    ::WriteFloat(stream, m_cropLeft);
    ::WriteFloat(stream, m_cropTop);
    ::WriteFloat(stream, m_cropRight);
    ::WriteFloat(stream, m_cropBottom);
    ::WriteBool(stream, m_reservedFlag);
    ::WriteShort(stream, m_rotation);
    ::WriteByte(stream, static_cast<std::uint8_t>(m_captureType));
    ::WriteShort(stream, static_cast<std::int16_t>(m_exposure));
    ::WriteShort(stream, static_cast<std::int16_t>(m_aperture));
    ::WriteByte(stream, m_resizeLevel);
    ::WriteFloat(stream, m_iso);
    ::WriteBool(stream, m_autoFocus);
    ::WriteShort(stream, m_feederPosition);
}

int CImageDescription::Encode(CKeyCoder* coder) {
    coder->WriteLong(kStreamableVersionKey, GetVersion());
    coder->WriteLong(kImageDescriptionFrameKey, static_cast<long>(m_frame));
    coder->WriteBool(kImageDescriptionMirrorKey, m_mirror);
    coder->WriteLong(kImageDescriptionResolutionKey, m_resolution);
    coder->WriteLong(kImageDescriptionDescreenKey, m_descreen);
    coder->WriteLong(kImageDescriptionAdaptiveLightKey, m_adaptiveLight);
    coder->WriteDouble(kImageDescriptionZoomKey, m_zoom);
    coder->WriteDouble(kImageDescriptionCropLeftKey, m_cropLeft);
    coder->WriteDouble(kImageDescriptionCropTopKey, m_cropTop);
    coder->WriteDouble(kImageDescriptionCropRightKey, m_cropRight);
    coder->WriteDouble(kImageDescriptionCropBottomKey, m_cropBottom);
    coder->WriteLong(kImageDescriptionRotationKey, m_rotation);
    coder->WriteLong(kImageDescriptionCaptureTypeKey, static_cast<long>(m_captureType));
    coder->WriteLong(kImageDescriptionExposureKey, m_exposure);
    coder->WriteLong(kImageDescriptionApertureKey, m_aperture);
    coder->WriteLong(kImageDescriptionResizeLevelKey, m_resizeLevel);
    coder->WriteDouble(kImageDescriptionISOKey, m_iso);
    coder->WriteBool(kImageDescriptionAutoFocusKey, m_autoFocus);
    coder->WriteLong(kImageDescriptionFeederPositionKey, m_feederPosition);
    return 0;
}

// No defaults first: a missing key reads as the coder's 0, 0.0 or false.
int CImageDescription::Decode(CKeyCoder* coder) {
    m_frame = static_cast<std::uint32_t>(coder->ReadLong(kImageDescriptionFrameKey));
    m_mirror = coder->ReadBool(kImageDescriptionMirrorKey);
    m_resolution = static_cast<std::uint16_t>(coder->ReadLong(kImageDescriptionResolutionKey));
    m_descreen = static_cast<std::int8_t>(coder->ReadLong(kImageDescriptionDescreenKey));
    m_adaptiveLight = static_cast<std::uint8_t>(coder->ReadLong(kImageDescriptionAdaptiveLightKey));
    m_zoom = static_cast<float>(coder->ReadDouble(kImageDescriptionZoomKey));
    m_cropLeft = static_cast<float>(coder->ReadDouble(kImageDescriptionCropLeftKey));
    m_cropTop = static_cast<float>(coder->ReadDouble(kImageDescriptionCropTopKey));
    m_cropRight = static_cast<float>(coder->ReadDouble(kImageDescriptionCropRightKey));
    m_cropBottom = static_cast<float>(coder->ReadDouble(kImageDescriptionCropBottomKey));
    m_rotation = static_cast<std::int16_t>(coder->ReadLong(kImageDescriptionRotationKey));
    // Some stored setups hold 1 for "no rotation".
    if (m_rotation == 1)
        m_rotation = 0;
    m_captureType = static_cast<std::uint32_t>(coder->ReadLong(kImageDescriptionCaptureTypeKey));
    m_exposure = static_cast<std::int32_t>(coder->ReadLong(kImageDescriptionExposureKey));
    m_aperture = static_cast<std::int32_t>(coder->ReadLong(kImageDescriptionApertureKey));
    m_resizeLevel = static_cast<std::uint8_t>(coder->ReadLong(kImageDescriptionResizeLevelKey));
    m_iso = static_cast<float>(coder->ReadDouble(kImageDescriptionISOKey));
    m_autoFocus = coder->ReadBool(kImageDescriptionAutoFocusKey);
    m_feederPosition = static_cast<std::int16_t>(coder->ReadLong(kImageDescriptionFeederPositionKey));
    return 0;
}

std::uint16_t CImageDescription::GetPixelWidth() const {
    // Single-precision products, as the sizes have always been computed.
    const float scale = m_resolution * m_zoom / 100.0f;
    const float span = scale * (m_cropRight - m_cropLeft);
    const std::int64_t width = TruncateClamped(span / 2.54 + 0.5, 0, 0xFFFF);
    return static_cast<std::uint16_t>(width == 0 ? 1 : width);
}

std::int32_t CImageDescription::GetPixelHeight() const {
    const float scale = m_resolution * m_zoom / 100.0f;
    const float span = scale * (m_cropBottom - m_cropTop);
    const std::int64_t height =
        TruncateClamped(span / 2.54 + 0.5, 0, std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(height == 0 ? 1 : height);
}

std::uint32_t CImageDescription::GetByteSize(int colorMode) const {
    const ColorModeInfo* info = FindColorMode(colorMode);
    if (!info)
        return 0;
    // The dimensions are not rounded first, so this is not exactly width x height x
    // bytes per pixel; stored buffer sizes depend on this form.
    const float a = m_resolution * (m_cropRight - m_cropLeft) * m_zoom * info->samplesPerPixel / 254.0f;
    const float b = m_resolution * (m_cropBottom - m_cropTop) * m_zoom / 254.0f;
    const float bytes = a * b * static_cast<float>(info->bytesPerSample);
    return static_cast<std::uint32_t>(TruncateClamped(bytes, 0, 0xFFFFFFFFll));
}

bool CImageDescription::HasCropArea() const {
    return m_cropRight - m_cropLeft > 0.0f && m_cropBottom - m_cropTop > 0.0f;
}

void CImageDescription::SwapIfQuarterTurn(int& a, int& b) const {
    if (m_rotation == 90 || m_rotation == 270)
        std::swap(a, b);
}

void CImageDescription::TransformPoint(int& x, int& y, int width, int height, bool inverse) const {
    const int px = x;
    const int py = y;
    if (!inverse) {
        const int mx = m_mirror ? width - px : px;
        switch (m_rotation) {
        case 90:
            x = height - py;
            y = mx;
            break;
        case 180:
            x = width - mx;
            y = height - py;
            break;
        case 270:
            x = py;
            y = width - mx;
            break;
        default:
            x = mx;
            y = py;
            break;
        }
        return;
    }
    switch (m_rotation) {
    case 0:
        break;
    case 90:
        x = py;
        y = width - px;
        break;
    case 180:
        x = width - px;
        y = height - py;
        break;
    case 270:
        x = height - py;
        y = px;
        break;
    default:
        // An unknown rotation is left as it is, and so is the mirror.
        return;
    }
    if (m_mirror)
        x = (m_rotation == 90 || m_rotation == 270) ? height - x : width - x;
}

void CImageDescription::TransformRect(int& left, int& top, int& right, int& bottom, int width, int height,
                                      bool inverse) const {
    int x1 = left, y1 = top, x2 = right, y2 = bottom;
    TransformPoint(x1, y1, width, height, inverse);
    TransformPoint(x2, y2, width, height, inverse);
    left = std::min(x1, x2);
    right = std::max(x1, x2);
    top = std::min(y1, y2);
    bottom = std::max(y1, y2);
}

bool CImageDescription::FitCropToLength(float& low, float& high, float target, float full) {
    const bool unset = low == 0.0f && (high == 0.0f || high == full);
    if (high == 0.0f)
        high = full;
    const float covered = static_cast<float>(target * 100.0f / m_zoom);
    if (!unset || covered > full) {
        if (unset) {
            low = 0.05f * full;
            high = 0.95f * full;
        }
        // A crop with no length cannot be scaled to any length.
        if (!(high - low > 0.0f))
            return false;
        m_zoom = target * 100.0f / (high - low);
        return true;
    }
    const float shift = static_cast<float>((covered - (high - low)) * 0.5f);
    const float newLow = std::max(0.0f, low - shift);
    high = std::min(newLow + covered, full);
    low = high - covered;
    return false;
}

bool CImageDescription::FitHeightToLength(float target, float full) {
    return FitCropToLength(m_cropTop, m_cropBottom, target, full);
}

bool CImageDescription::operator==(const CImageDescription& o) const {
    return m_zoom == o.m_zoom && m_cropLeft == o.m_cropLeft && m_cropRight == o.m_cropRight &&
           m_cropTop == o.m_cropTop && m_cropBottom == o.m_cropBottom && m_frame == o.m_frame &&
           m_framePosition == o.m_framePosition && m_legacyFrameWord == o.m_legacyFrameWord &&
           m_mirror == o.m_mirror && m_resolution == o.m_resolution && m_captureType == o.m_captureType &&
           m_exposure == o.m_exposure && m_aperture == o.m_aperture && m_descreen == o.m_descreen &&
           m_unitsCentimetres == o.m_unitsCentimetres && m_reservedByte == o.m_reservedByte &&
           m_adaptiveLight == o.m_adaptiveLight && m_reservedFlag == o.m_reservedFlag &&
           m_rotation == o.m_rotation && m_resizeLevel == o.m_resizeLevel && m_iso == o.m_iso &&
           m_autoFocus == o.m_autoFocus && m_feederPosition == o.m_feederPosition;
}

bool CImageDescription::ValidateFrame() {
    IFrameTableLink* manager = GetFrameTableLink();
    if (manager == nullptr)
        return true;
    const bool available = manager->IsFrameAvailable(static_cast<std::int32_t>(m_frame));
    if (!available) {
        m_frame = static_cast<std::uint32_t>(manager->GetDefaultFrameID());
        m_framePosition = 255;
    }
    return available;
}

std::uint16_t GetMaxPreviewPixels() {
    IFrameTableLink* manager = GetFrameTableLink();
    float ratio = manager != nullptr ? manager->GetLargestAspectRatio() : 1.0f;
    // A frame table without standard frames has no ratio: the preview is then as long as it
    // is wide, as without a table (0 would leave no room for a preview at all).
    if (!(ratio > 0.0f))
        ratio = 1.0f;
    const float pixels = 748.0f * ratio;
    // Half away from zero; a ratio no frame table produces is held to 16 bits.
    return static_cast<std::uint16_t>(
        TruncateClamped(pixels < 0.0f ? pixels - 0.5f : pixels + 0.5f, 0, 0xFFFF));
}
