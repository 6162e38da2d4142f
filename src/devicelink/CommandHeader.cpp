#include "devicelink/CommandHeader.h"

#include <cstring>

#include "devicelink/LinkResult.h"
#include "platform/ByteOrder.h"

namespace {

constexpr std::size_t kTypeAt = 0;
constexpr std::size_t kSizeAt = 4;
constexpr std::size_t kResultAt = 8;
constexpr std::size_t kDeviceIndexAt = 12;
constexpr std::size_t kRequestIdAt = 16;
constexpr std::size_t kCdbAt = 24;
constexpr std::size_t kCdbLengthAt = 36;
constexpr std::size_t kDataLengthAt = 40;
constexpr std::size_t kDataOutAt = 44;
constexpr std::size_t kNoWaitAt = 45;
constexpr std::size_t kSrbStatusAt = 46;
constexpr std::size_t kSenseAt = 48;
constexpr std::size_t kClientBufferAt = 80;

} // namespace

SCommandHeader ReadCommandHeader(const std::uint8_t* bytes) {
    SCommandHeader header;
    header.type = byteorder::LoadLE32(bytes + kTypeAt);
    header.size = byteorder::LoadLE32(bytes + kSizeAt);
    header.result = static_cast<std::int32_t>(byteorder::LoadLE32(bytes + kResultAt));
    header.deviceIndex = byteorder::LoadLE32(bytes + kDeviceIndexAt);
    header.requestId = byteorder::LoadLE32(bytes + kRequestIdAt);
    std::memcpy(header.cdb.data(), bytes + kCdbAt, header.cdb.size());
    header.cdbLength = byteorder::LoadLE32(bytes + kCdbLengthAt);
    header.dataLength = byteorder::LoadLE32(bytes + kDataLengthAt);
    header.dataOut = bytes[kDataOutAt];
    header.noWait = bytes[kNoWaitAt];
    header.srbStatus = bytes[kSrbStatusAt];
    std::memcpy(header.sense.data(), bytes + kSenseAt, header.sense.size());
    header.clientBuffer = static_cast<std::uint64_t>(byteorder::LoadLE32(bytes + kClientBufferAt)) |
                          (static_cast<std::uint64_t>(byteorder::LoadLE32(bytes + kClientBufferAt + 4)) << 32);
    return header;
}

void WriteSimpleRequest(std::uint8_t* bytes, std::uint32_t type, std::uint32_t deviceIndex,
                        std::uint32_t requestId) {
    std::memset(bytes, 0, kSimpleRequestSize);
    byteorder::StoreLE32(bytes + kTypeAt, type);
    byteorder::StoreLE32(bytes + kSizeAt, kSimpleRequestSize);
    byteorder::StoreLE32(bytes + kResultAt, static_cast<std::uint32_t>(kResultNotSet));
    byteorder::StoreLE32(bytes + kDeviceIndexAt, deviceIndex);
    byteorder::StoreLE32(bytes + kRequestIdAt, requestId);
}

void WriteCommandRequest(std::uint8_t* bytes, const SCommandHeader& header) {
    std::memset(bytes, 0, kCommandRequestSize);
    byteorder::StoreLE32(bytes + kTypeAt, eLinkScsiCommand);
    byteorder::StoreLE32(bytes + kSizeAt, kCommandRequestSize);
    byteorder::StoreLE32(bytes + kResultAt, static_cast<std::uint32_t>(kResultNotSet));
    byteorder::StoreLE32(bytes + kRequestIdAt, header.requestId);
    std::memcpy(bytes + kCdbAt, header.cdb.data(), header.cdb.size());
    byteorder::StoreLE32(bytes + kCdbLengthAt, header.cdbLength);
    byteorder::StoreLE32(bytes + kDataLengthAt, header.dataLength);
    bytes[kDataOutAt] = header.dataOut;
    bytes[kNoWaitAt] = header.noWait;
    byteorder::StoreLE32(bytes + kClientBufferAt, static_cast<std::uint32_t>(header.clientBuffer));
    byteorder::StoreLE32(bytes + kClientBufferAt + 4, static_cast<std::uint32_t>(header.clientBuffer >> 32));
}

std::int32_t ReadHeaderResult(const std::uint8_t* bytes) {
    return static_cast<std::int32_t>(byteorder::LoadLE32(bytes + kResultAt));
}

std::uint32_t ReadHeaderRequestId(const std::uint8_t* bytes) {
    return byteorder::LoadLE32(bytes + kRequestIdAt);
}

void WriteHeaderResult(std::uint8_t* bytes, std::int32_t result) {
    byteorder::StoreLE32(bytes + kResultAt, static_cast<std::uint32_t>(result));
}

void WriteCommandOutcome(std::uint8_t* bytes, std::uint8_t srbStatus, const std::uint8_t* sense) {
    bytes[kSrbStatusAt] = srbStatus;
    std::memcpy(bytes + kSenseAt, sense, kSenseLength);
}
