// The live video pages (code 0x26) of the type-3 and the later backs.
#pragma once

#include <array>
#include <cstdint>

#include "scanner/ModePage.h"

inline constexpr std::uint8_t kPageLiveVideo = 0x26;

// Back type 3, 28 bytes.
class CModePageLiveVideo : public CModePage {
public:
    CModePageLiveVideo();
    std::uint8_t GetVersion() const { return Get8(3); }
    std::uint8_t GetImageType() const { return Get8(4); }
    std::uint16_t GetCrop(int index) const { return index >= 0 && index < 4 ? Get16(5 + 2 * index) : 0; }
    std::uint8_t GetSubsamplingCount() const { return Get8(13); }
    // Image type, the four crop words and the subsampling count together.
    void SetFormat(std::uint8_t imageType, const std::array<std::uint16_t, 4>& crop, std::uint8_t subsampling);
    std::uint32_t GetExposureTime() const { return Get32(14); }
    void SetExposureTime(std::uint32_t value) { Set32(14, value); }
    std::uint32_t GetPictureByteSize() const { return Get32(18); }
    std::uint16_t GetPixelsPerLine() const { return Get16(22); }
    std::uint16_t GetImageLines() const { return Get16(24); }
    std::uint16_t GetDarkLines() const { return Get16(26); }
};

// Back type 7, 32 bytes.
class CModePageLiveVideoCF : public CModePage {
public:
    CModePageLiveVideoCF();
    std::uint8_t GetVersion() const { return Get8(3); }
    std::uint8_t GetImageType() const { return Get8(4); }
    void SetImageType(std::uint8_t type) { Set8(4, type); }
    std::uint16_t GetCropA() const { return Get16(9); }
    std::uint16_t GetCropB() const { return Get16(11); }
    std::uint8_t GetSubsamplingCount() const { return Get8(13); }
    void SetCrop(std::uint16_t cropA, std::uint16_t cropB, std::uint8_t subsampling);
    std::uint32_t GetExposureTime() const { return Get32(14); }
    void SetExposureTime(std::uint32_t value) { Set32(14, value); }
    std::uint32_t GetPictureByteSize() const { return Get32(18); }
    std::uint16_t GetPixelsPerLine() const { return Get16(22); }
    std::uint16_t GetImageLines() const { return Get16(24); }
    std::uint16_t GetDarkLines() const { return Get16(26); }
    std::uint32_t GetFrameValue() const { return Get32(28); }
};
