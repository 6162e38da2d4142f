// What a shot's raw file takes from the developed RGB16 image, on tethered capture and on
// loading from the card: the thumbnail and the image data.
#pragma once

#include <cstddef>
#include <cstdint>

class CRawImageFile;

// The camera's thumbnail buffer: a 26-byte header (16-bit kind 1, width, height) and RGB bytes.
inline constexpr std::size_t kCaptureThumbnailHeader = 26;
inline constexpr std::size_t kCaptureThumbnailBytes = kCaptureThumbnailHeader + 300 * 300 * 3;

// Fills the thumbnail buffer (kCaptureThumbnailBytes) from an RGB16 image, each sample / 257;
// the longer side of a larger image becomes 300. Returns 26 + 3 x thumbnail width x height.
int MakeThumbnail300(const std::uint16_t* image, std::uint8_t* thumbnail, int width, int height);

// Appends up to `requested` bytes of the image (from `cursor` on, of `total`) to the file's
// image data, high byte first; the first write (cursor 0) creates the image data area. True
// when the whole remaining part fitted.
bool AppendImageData16(std::uint32_t total, CRawImageFile* file, const std::uint16_t* image, std::uint32_t& cursor,
                       std::uint32_t requested = 0xFFFFFFFFu);
