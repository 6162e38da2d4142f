// Decodes an arbitrary byte stream as lossless JPEG data into a buffer with guard samples on
// both sides, delivered in chunks whose size the first byte chooses; the guards must survive
// whatever the frame header claims.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imagefiles/LosslessJpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::size_t chunk = 1 + data[0] % 64 * 67;
    ++data;
    --size;
    std::size_t pos = 0;
    CLosslessJpeg codec;
    codec.SetCallbacks(
        [&](std::uint8_t* dest, int max) {
            const std::size_t n = std::min({size - pos, static_cast<std::size_t>(max), chunk});
            std::copy_n(data + pos, n, dest);
            pos += n;
            return static_cast<int>(n);
        },
        nullptr);
    constexpr std::size_t kCapacity = 1 << 16;
    constexpr std::size_t kGuard = 16;
    std::vector<std::uint16_t> buffer(kCapacity + 2 * kGuard, 0x5A5A);
    codec.Decode(buffer.data() + kGuard, kCapacity * sizeof(std::uint16_t));
    for (std::size_t i = 0; i < kGuard; ++i)
        if (buffer[i] != 0x5A5A || buffer[kGuard + kCapacity + i] != 0x5A5A)
            std::abort();
    return 0;
}
