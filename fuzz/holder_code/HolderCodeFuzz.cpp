// A scanned holder code line: the first 8 bytes give the white level, the pixel density
// and the claimed line length; the rest are the line's samples (RGB, 16-bit, little end
// first), read by the holder code reader with every window clipped to them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "film/HolderCode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8)
        return 0;
    const auto white = static_cast<std::uint16_t>(data[0] | data[1] << 8);
    const float ppi = static_cast<float>(data[2] | data[3] << 8) / 4.0f;
    const float length = static_cast<float>(data[4] | data[5] << 8) / 100.0f;
    // Samples sit in a buffer of exactly their own size so that any read past them shows.
    std::vector<std::uint16_t> samples((size - 8) / 2);
    if (!samples.empty())
        std::memcpy(samples.data(), data + 8, samples.size() * 2);
    bool blank = false;
    bool found = false;
    ReadHolderCode(white, blank, found, samples, ppi, length);
    return 0;
}
