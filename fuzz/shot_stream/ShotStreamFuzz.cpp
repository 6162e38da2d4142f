// The temporary shot stream read back: sixteen shot headers, the bad-column map and the lines
// of each shot, composed band by band into a discarded output. The stream is the input
// repeated over the length of sixteen 2 MiB blocks (shortened by the input's first byte), so
// that headers, maps and lines all come from the fuzzer's bytes without holding 32 MiB.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "core/Stream.h"
#include "raw/develop/ShotStream.h"

namespace {

class CRepeatingStream : public CStream {
public:
    CRepeatingStream(const std::uint8_t* data, std::size_t size, int length)
        : m_data(data), m_size(size), m_length(length) {}
    void Read(void* destination, int count) override {
        auto* out = static_cast<std::uint8_t*>(destination);
        const int n = std::max(0, std::min(count, m_length - m_position));
        for (int i = 0; i < n; ++i)
            out[i] = m_data[static_cast<std::size_t>(m_position + i) % m_size];
        m_position += n;
    }
    int Write(const void*, int) override { return 0; }
    void Seek(int position) override { m_position = std::clamp(position, 0, m_length); }
    int GetPosition() override { return m_position; }
    void Flush() override {}
    int GetLength() override { return m_length; }
    void SetLength(int length) override { m_length = length; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    int m_length;
    int m_position = 0;
};

class CDiscardStream : public CStream {
public:
    void Read(void*, int) override {}
    int Write(const void*, int count) override { return count; }
    void Seek(int) override {}
    int GetPosition() override { return 0; }
    void Flush() override {}
    int GetLength() override { return 0; }
    void SetLength(int) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    if (size < 2)
        return 0;
    const int length = static_cast<int>(16 * kShotStreamBlock) - data[0] * 65536;
    CRepeatingStream stream(data + 1, size - 1, length);
    std::size_t bandSamples = 0, lineSamples = 0;
    if (!GetComposeBufferSizes(&stream, bandSamples, lineSamples))
        return 0;
    // The composition's work grows with the shots' size, which the headers announce and the
    // repeated input appears to hold; every composite sample of a bad column is rebuilt from a
    // window of 112, so a block's worth of samples per shot takes many seconds with the
    // sanitizers. Only small shots (up to about 40,000 samples: a band's lines in 64 Ki samples)
    // are composed, so that each run stays short; larger announcements are not composed.
    if (bandSamples > (std::size_t{1} << 22) || lineSamples > (std::size_t{1} << 16))
        return 0;
    std::vector<std::uint16_t> band(bandSamples), lines(lineSamples);
    CDiscardStream output;
    ComposeFromStreamWith(nullptr, band.data(), band.size(), &output, &stream, lines.data(), lines.size(),
                          (data[0] & 1) != 0, nullptr);
    return 0;
}
