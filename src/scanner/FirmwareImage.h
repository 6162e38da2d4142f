// The scanner's firmware and logic image files as the program checks them before a download.
// The files carry no checksum of their own, so an image is taken only when its size suits the
// place it goes to and it has the header of its kind: the firmware image the revision marker
// followed by three digits, a logic image a 32-bit word 0xFFFFFFFF after its file header.
// Every check reads only the bytes given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace firmware_image {

// File types of the firmware folder.
inline constexpr int kTypeFirmware = 0;
inline constexpr int kTypeMainLogic = 2;
inline constexpr int kTypeCCDLogic = 4;
inline constexpr int kTypeBootLoader = 6;

// The text that precedes the revision in a firmware image; the revision's three digits begin
// kRevisionOffset bytes after its first character.
inline constexpr std::string_view kRevisionMarker = "OSCODE IMAGE";
inline constexpr std::size_t kRevisionOffset = 18;

// The largest file the program reads from the firmware folder.
inline constexpr std::size_t kMaxFileSize = 8u << 20;
// Older download path: the boot loader fills area 18 (8 KiB), the firmware areas 1 and 2
// (64 KiB each).
inline constexpr std::size_t kBootLoaderAreaSize = 8192;
inline constexpr std::size_t kFirmwareAreaSize = 65536;
// WRITE BUFFER download: 0x3000 + offset / 16 must stay a 16-bit address for every block
// of 4096 bytes.
inline constexpr std::size_t kWriteBufferBlock = 4096;
inline constexpr std::size_t kMaxWriteBufferImage = (0x10000 - 0x3000) * 16;

// The image's revision (0 to 999): the three digits kRevisionOffset bytes after the first
// marker; none without a marker followed by three digits there.
std::optional<int> FindRevision(std::span<const std::uint8_t> image);

// The offset of the first 32-bit word 0xFFFFFFFF (at a multiple of 4) of a logic image,
// where its data begins; none when it has none.
std::optional<std::size_t> FindLogicDataStart(std::span<const std::uint8_t> image);

// True when an image of the type can be downloaded: not empty, at most kMaxFileSize bytes
// and with the header of its kind (the boot loader has no header: its size is checked
// against its area).
bool IsUsableImage(int type, std::span<const std::uint8_t> image);

} // namespace firmware_image
