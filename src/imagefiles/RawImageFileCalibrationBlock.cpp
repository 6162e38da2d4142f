#include <cstring>
#include <vector>

#include "core/Stream.h"
#include "imagefiles/RawImageFile.h"
#include "tiff/ImageFileDirectory.h"

namespace {

constexpr std::uint32_t kGainBlockHead = 512;
constexpr std::uint32_t kGainVersionAt = 32;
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
    std::vector<std::uint8_t> bytes(data, data + length);
    const std::uint64_t g = calibrationOffset;
    if (g != 0 && std::uint64_t{length} >= g + kGainBlockHead && std::memcmp(data + g, "GAIN", 4) == 0) {
        const std::uint32_t version = data[g + kGainVersionAt] | (data[g + kGainVersionAt + 1] << 8);
        const std::uint32_t total = LoadBlockLE32(data + g + kGainTotalAt);
        if (version >= 11 && version <= 49 && total >= kGainBlockHead && g + total < length) {
            bytes.resize(static_cast<std::size_t>(g + total));
            for (int i = 0; i < 4; ++i)
                bytes[g + 4 + i] = static_cast<std::uint8_t>(total >> (8 * i));
        }
    }
    CTempOpen open(this, false);
    if (!IsOpen() || !IsWritable())
        return -1;
    CStream* stream = m_directory->CreateTag(kTagCalibrationBlock, static_cast<std::uint32_t>(bytes.size()), eTiffByte);
    if (stream == nullptr)
        return -1;
    stream->Write(bytes.data(), static_cast<int>(bytes.size()));
    return 0;
}
