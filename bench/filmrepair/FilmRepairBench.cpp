// Film repair of a full 4000 ppi scan (7216 x 5412, three 14-bit channels) with grain,
// 2000 spots and 100 hairs, put and got line by line, against a plain 3x3 median of the
// same image (the 19-exchange median of nine, per channel, one thread) and a memcpy of the
// same bytes. The repair should take at most 6 times the median.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "film/FilmRepair.h"

namespace {

constexpr int kWidth = 7216;
constexpr int kHeight = 5412;
constexpr std::size_t kValues = std::size_t(kWidth) * 3;

struct Scan {
    std::vector<std::uint16_t> pixels;
    Scan() : pixels(kValues * kHeight) {
        std::uint32_t seed = 2024;
        auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int base = 6000 + (x * 3 + y * 2) % 4000; // a gentle gradient
                for (int c = 0; c < 3; ++c)
                    pixels[y * kValues + 3 * x + c] = std::uint16_t(base + c * 500 + int(next() % 121) - 60);
            }
        auto darken = [&](int x, int y, int by) {
            if (x < 0 || y < 0 || x >= kWidth || y >= kHeight)
                return;
            for (int c = 0; c < 3; ++c) {
                std::uint16_t& v = pixels[y * kValues + 3 * x + c];
                v = std::uint16_t(std::max(0, v - by));
            }
        };
        for (int i = 0; i < 2000; ++i) {
            const int cx = int(next() % kWidth), cy = int(next() % kHeight), r = 1 + int(next() % 4);
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    if (dx * dx + dy * dy <= r * r)
                        darken(cx + dx, cy + dy, 3000);
        }
        for (int i = 0; i < 100; ++i) {
            int x = int(next() % kWidth), y = int(next() % kHeight);
            const int dx = int(next() % 3) - 1, dy = dx == 0 ? 1 : int(next() % 3) - 1;
            for (int n = 0; n < 600; ++n, x += dx, y += dy)
                for (int w = -1; w <= 1; ++w)
                    darken(x + (dy != 0 ? w : 0), y + (dy == 0 ? w : 0), w == 0 ? 3000 : 1500);
        }
    }
};

const Scan& TheScan() {
    static const Scan scan;
    return scan;
}

#define SORT(a, b)                                                                                                     \
    do {                                                                                                               \
        if (p[a] > p[b])                                                                                               \
            std::swap(p[a], p[b]);                                                                                     \
    } while (0)

inline std::uint16_t Median9(std::uint16_t* p) {
    SORT(1, 2); SORT(4, 5); SORT(7, 8); SORT(0, 1); SORT(3, 4); SORT(6, 7); SORT(1, 2); SORT(4, 5); SORT(7, 8);
    SORT(0, 3); SORT(5, 8); SORT(4, 7); SORT(3, 6); SORT(1, 4); SORT(2, 5); SORT(4, 7); SORT(4, 2); SORT(6, 4);
    SORT(4, 2);
    return p[4];
}

void BM_FilmRepair(benchmark::State& state) {
    const Scan& scan = TheScan();
    std::vector<std::uint16_t> out(kValues);
    for (auto _ : state) {
        CFilmRepair engine(2.0);
        engine.Configure(kWidth, 4000, 1.0, 0, 50, int(state.range(0)), false, false, false);
        int next = 0, got = 0;
        while (got < kHeight) {
            if (next < kHeight && engine.PutFilmRepairLine(&scan.pixels[next * kValues]) == 0)
                if (++next == kHeight)
                    engine.SetInputEnded();
            int status;
            while ((status = engine.GetFilmRepairLine(out.data())) == 0)
                ++got;
            if (status != CFilmRepair::kNeedInput && status != CFilmRepair::kNothingWaiting)
                break;
        }
        benchmark::DoNotOptimize(out.data());
        state.counters["lines"] = got;
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kValues * kHeight * 2);
}

void BM_Median3x3(benchmark::State& state) {
    const Scan& scan = TheScan();
    std::vector<std::uint16_t> out(kValues * kHeight);
    for (auto _ : state) {
        const std::uint16_t* in = scan.pixels.data();
        for (int y = 1; y < kHeight - 1; ++y)
            for (std::size_t i = 3; i < kValues - 3; ++i) {
                std::uint16_t p[9];
                for (int r = 0; r < 3; ++r) {
                    const std::uint16_t* row = in + (y - 1 + r) * kValues + i;
                    p[3 * r] = row[-3];
                    p[3 * r + 1] = row[0];
                    p[3 * r + 2] = row[3];
                }
                out[y * kValues + i] = Median9(p);
            }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kValues * kHeight * 2);
}

void BM_Memcpy(benchmark::State& state) {
    const Scan& scan = TheScan();
    std::vector<std::uint16_t> out(kValues * kHeight);
    for (auto _ : state) {
        std::memcpy(out.data(), scan.pixels.data(), out.size() * 2);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kValues * kHeight * 2);
}

} // namespace

// The argument is the hair detection level: 50 as asked, 0 for the spot repair alone.
BENCHMARK(BM_FilmRepair)->Arg(50)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Median3x3)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
