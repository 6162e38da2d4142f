// Decoding the delta-coded tail of a type-9 calibration record (dark row, black top rows and
// gain/black rows of a noisy record) beside zlib's uncompress of the same plain bytes packed
// at level 1, in the same run. The decoder should be no slower than zlib.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "camera/storage/DeltaCode.h"

namespace {

constexpr std::size_t kWidth = 7262;
constexpr std::size_t kHeight = 5456;
constexpr std::size_t kTopRows = 16;

// The plain tail words: dark row, black top rows, then per pixel pair black, black, gain, gain.
const std::vector<std::uint16_t>& PlainTail() {
    static const std::vector<std::uint16_t> words = [] {
        std::mt19937 random(9);
        std::normal_distribution<double> dark(0.0, 6.0), gain(0.0, 300.0);
        std::vector<std::uint16_t> w;
        w.reserve(kWidth * (1 + kTopRows) + 2 * kWidth * kHeight);
        for (std::size_t i = 0; i < kWidth * (1 + kTopRows); ++i)
            w.push_back(static_cast<std::uint16_t>(2048 + dark(random)));
        for (std::size_t i = 0; i < kWidth * kHeight / 2; ++i) {
            w.push_back(static_cast<std::uint16_t>(2048 + dark(random)));
            w.push_back(static_cast<std::uint16_t>(2048 + dark(random)));
            w.push_back(static_cast<std::uint16_t>(32768 + gain(random)));
            w.push_back(static_cast<std::uint16_t>(32768 + gain(random)));
        }
        return w;
    }();
    return words;
}

void BM_DecodeDelta(benchmark::State& state) {
    const std::vector<std::uint16_t>& words = PlainTail();
    std::vector<std::uint8_t> coded(EncodedDeltaBound(words.size()));
    coded.resize(EncodeTail(words.data(), words.size(), coded.data()));
    std::vector<std::uint16_t> out(words.size());
    for (auto _ : state) {
        const bool ok = DecodeDelta(out.data(), coded.data(), coded.size(), out.size());
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * words.size() * 2));
    state.counters["coded_bytes"] = static_cast<double>(coded.size());
}

void BM_ZlibUncompress(benchmark::State& state) {
    const std::vector<std::uint16_t>& words = PlainTail();
    const uLong plainSize = static_cast<uLong>(words.size() * 2);
    std::vector<Bytef> packed(compressBound(plainSize));
    uLongf packedSize = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(words.data()), plainSize, 1);
    std::vector<Bytef> out(plainSize);
    for (auto _ : state) {
        uLongf outSize = plainSize;
        const int result = uncompress(out.data(), &outSize, packed.data(), packedSize);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plainSize));
    state.counters["coded_bytes"] = static_cast<double>(packedSize);
}

BENCHMARK(BM_DecodeDelta)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
