// Packing and unpacking a whole 4192 x 5520 frame of 14-bit samples, beside a memcpy of the
// same 16-bit frame.
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "../common/RatioReporter.h"
#include "camera/storage/SamplePacking.h"

namespace {

constexpr std::size_t kSamples = std::size_t{4192} * 5520;

std::vector<std::uint16_t> Frame() {
    std::vector<std::uint16_t> frame(kSamples);
    std::mt19937 random(7);
    for (std::uint16_t& sample : frame)
        sample = static_cast<std::uint16_t>(random());
    return frame;
}

void BM_Pack(benchmark::State& state) {
    const std::vector<std::uint16_t> source = Frame();
    std::vector<std::uint16_t> work(source.size());
    for (auto _ : state) {
        state.PauseTiming();
        work = source;
        state.ResumeTiming();
        PackSamplesTo14Bit(work.data(), work.size());
        benchmark::DoNotOptimize(work.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSamples * 2));
}

void BM_Unpack(benchmark::State& state) {
    std::vector<std::uint16_t> source = Frame();
    PackSamplesTo14Bit(source.data(), source.size());
    std::vector<std::uint16_t> work(source.size());
    for (auto _ : state) {
        state.PauseTiming();
        work = source;
        state.ResumeTiming();
        UnpackSamplesFrom14Bit(reinterpret_cast<std::uint8_t*>(work.data()), kSamples);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSamples * 2));
}

void BM_Memcpy(benchmark::State& state) {
    const std::vector<std::uint16_t> source = Frame();
    std::vector<std::uint16_t> work(source.size());
    for (auto _ : state) {
        std::memcpy(work.data(), source.data(), kSamples * 2);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSamples * 2));
}

BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unpack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double reference = reporter.m_times["BM_Memcpy"];
    if (reference > 0.0) {
        std::printf("pack speed / memcpy speed: %.2f\n", reference / reporter.m_times["BM_Pack"]);
        std::printf("unpack speed / memcpy speed: %.2f\n", reference / reporter.m_times["BM_Unpack"]);
    }
    return 0;
}
