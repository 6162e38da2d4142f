// Decodes an arbitrary byte stream with the lossless reader class, piece by piece into a
// buffer with guard samples on both sides; the first byte chooses the source's chunk size and
// the second the piece size (0: the whole image at once). The guards must survive whatever the
// frame header claims, and the calls must end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imagefiles/LosslessReader.h"

namespace {

class CFuzzReader : public CLosslessReader {
public:
    CFuzzReader(const std::uint8_t* data, std::size_t size, std::size_t chunk) : m_data(data), m_size(size), m_chunk(chunk) {}
    int ReadData(std::uint8_t* destination, int count) override {
        const std::size_t n = std::min({m_size - m_pos, static_cast<std::size_t>(count), m_chunk});
        std::copy_n(m_data + m_pos, n, destination);
        m_pos += n;
        return static_cast<int>(n);
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    std::size_t m_chunk;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::size_t chunk = 1 + data[0] % 64 * 67;
    const std::size_t piece = static_cast<std::size_t>(data[1]) * 97;
    data += 2;
    size -= 2;
    CFuzzReader reader(data, size, chunk);
    constexpr std::size_t kCapacity = 1 << 16;
    constexpr std::size_t kGuard = 16;
    std::vector<std::uint16_t> buffer(kCapacity + 2 * kGuard, 0x5A5A);
    for (int call = 0; call < 64; ++call) {
        if (reader.Decode(buffer.data() + kGuard, piece, kCapacity) != 0)
            break;
        for (std::size_t i = 0; i < kGuard; ++i)
            if (buffer[i] != 0x5A5A || buffer[kGuard + kCapacity + i] != 0x5A5A)
                std::abort();
        if (piece == 0 || reader.GetRowsDecoded() >= reader.GetHeight())
            break;
    }
    return 0;
}
