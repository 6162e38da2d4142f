#include <cstdint>
#include <vector>

#include "imagefiles/RawImageFile.h"

namespace {

constexpr std::uint32_t kGainBlockHead = 512;
constexpr std::uint32_t kGainTotalAt = 92;

std::uint32_t LoadBlockLE32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) |
           (std::uint32_t{at[3]} << 24);
}

} // namespace

std::int16_t CRawImageFile::WriteCalibrationBlock(const std::uint8_t* data, std::uint32_t calibrationOffset,
                                                  std::uint32_t length) {
    if (data == nullptr || length == 0 || length > 0x7FFFFFFFu)
        return -1;
    // The camera data block's writer over a copy, so the caller's data stay as they are. A
    // "GAIN" block announcing less than its own head is kept whole: cutting there would lose it.
    std::vector<std::uint8_t> bytes(data, data + length);
    std::uint32_t g = calibrationOffset;
    if (g != 0 && std::uint64_t{length} >= std::uint64_t{g} + kGainBlockHead &&
        LoadBlockLE32(data + g + kGainTotalAt) < kGainBlockHead)
        g = 0;
    return WriteCameraData(bytes.data(), g, length);
}
