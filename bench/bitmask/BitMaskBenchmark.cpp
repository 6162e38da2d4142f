// The capture mask's rectangle query: every 64 x 64 block of a full sensor-sized mask with
// a sparse set of bits, asked with AnyBitInRect and, as the reference, bit by bit with GetBit.
#include <cstdio>
#include <random>

#include <benchmark/benchmark.h>

#include "../common/RatioReporter.h"
#include "kernels/BitMap32Buffer.h"

namespace {

constexpr int kWidth = 7262;
constexpr int kHeight = 5456;
constexpr int kBlock = 64;

const CBitMap32Buffer& Mask() {
    static const CBitMap32Buffer mask = [] {
        CBitMap32Buffer m(kWidth, kHeight);
        std::mt19937 random(42);
        std::uniform_int_distribution<int> row(0, kHeight - 1);
        std::uniform_int_distribution<int> column(0, kWidth - 1);
        for (int i = 0; i < 1000; ++i)
            m.SetBit(row(random), column(random));
        return m;
    }();
    return mask;
}

void BM_AnyBitInRect(benchmark::State& state) {
    const CBitMap32Buffer& mask = Mask();
    for (auto _ : state) {
        int found = 0;
        for (int top = 0; top < kHeight; top += kBlock)
            for (int left = 0; left < kWidth; left += kBlock)
                found += mask.AnyBitInRect(top, left, top + kBlock, left + kBlock);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_AnyBitInRect)->Unit(benchmark::kMillisecond);

void BM_GetBitBlocks(benchmark::State& state) {
    const CBitMap32Buffer& mask = Mask();
    for (auto _ : state) {
        int found = 0;
        for (int top = 0; top < kHeight; top += kBlock)
            for (int left = 0; left < kWidth; left += kBlock) {
                bool any = false;
                for (int row = top; row < top + kBlock && !any; ++row)
                    for (int column = left; column < left + kBlock && !any; ++column)
                        any = mask.GetBit(row, column);
                found += any;
            }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_GetBitBlocks)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.m_times.find("BM_AnyBitInRect");
    const auto reference = reporter.m_times.find("BM_GetBitBlocks");
    if (ours != reporter.m_times.end() && reference != reporter.m_times.end() && ours->second > 0)
        std::printf("AnyBitInRect: %.1fx faster than GetBit queries (aim: 10x)\n", reference->second / ours->second);
    benchmark::Shutdown();
    return 0;
}
