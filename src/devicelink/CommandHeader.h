// The command header of the device link mapping, after the data area: written by a client,
// completed by the server. All integers little-endian.
//
//   0 u32 type          4 u32 size (24; 88 or 84 for a command)   8 i32 result
//  12 u32 device index 16 u32 request id                         20 4 reserved
//  24 12 CDB           36 u32 CDB length   40 u32 data length    44 u8 data out
//  45 u8 no wait       46 u8 SRB status    47 1 reserved         48 18 sense
//  66 14 reserved      80 u64 (u32 from a 32-bit client) client buffer address
//
// The peer's header is outside input: it is read into SCommandHeader field by field, and the
// server checks sizes and limits before it uses any of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t kLinkBufferSize = 0x300000;
// Room after the data area for the header.
inline constexpr std::uint32_t kLinkHeaderRoom = 2304;

inline constexpr std::uint32_t kSimpleRequestSize = 24;
inline constexpr std::uint32_t kCommandRequestSize = 88;
inline constexpr std::uint32_t kCommandRequestSize32 = 84;
inline constexpr std::uint32_t kMaxCdbLength = 12;
inline constexpr std::uint32_t kSenseLength = 18;

enum ELinkRequest : std::uint32_t {
    eLinkOpenDevice = 1,
    eLinkCloseDevice = 2,
    eLinkScsiCommand = 3,
    eLinkTestDevice = 4,
    eLinkIsDeviceOpen = 5,
    eLinkCloseServer = 6,
};

struct SCommandHeader {
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    std::int32_t result = 0;
    std::uint32_t deviceIndex = 0;
    std::uint32_t requestId = 0;
    std::array<std::uint8_t, kMaxCdbLength> cdb{};
    std::uint32_t cdbLength = 0;
    std::uint32_t dataLength = 0;
    std::uint8_t dataOut = 0;
    std::uint8_t noWait = 0;
    std::uint8_t srbStatus = 0;
    std::array<std::uint8_t, kSenseLength> sense{};
    std::uint64_t clientBuffer = 0;
};

// Rounds an address up to a multiple of the alignment; an alignment below 2 leaves it as it is.
inline constexpr std::uintptr_t AlignUp(std::uintptr_t address, std::uintptr_t alignment) {
    return alignment < 2 ? address : (address + alignment - 1) / alignment * alignment;
}

// Reads all fields (the header room always holds kCommandRequestSize bytes).
SCommandHeader ReadCommandHeader(const std::uint8_t* bytes);
// Zeroes the first 24 bytes and writes a request without command fields, result preset.
void WriteSimpleRequest(std::uint8_t* bytes, std::uint32_t type, std::uint32_t deviceIndex,
                        std::uint32_t requestId);
// Zeroes the first 88 bytes and writes a command request (type 3, size 88), result preset.
void WriteCommandRequest(std::uint8_t* bytes, const SCommandHeader& header);

std::int32_t ReadHeaderResult(const std::uint8_t* bytes);
std::uint32_t ReadHeaderRequestId(const std::uint8_t* bytes);
void WriteHeaderResult(std::uint8_t* bytes, std::int32_t result);
// The SRB status and the sense field of a finished command.
void WriteCommandOutcome(std::uint8_t* bytes, std::uint8_t srbStatus, const std::uint8_t* sense);
