// One column-mode and one point-mode pass of the blemish detection over an 8000 x 6000 lit
// frame with a few planted defects, and the preprocessing of a raw shot of that size (byte swap
// and row offsets), beside memcpy of the same 96 MB in the same run. Aims: each defect pass
// within 20 times memcpy's time, the preprocessing within 4 times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "../common/RatioReporter.h"
#include "calibration/driver/Blemish.h"
#include "calibration/driver/RawShotPreprocess.h"
#include "calibration/driver/tests/DefectFrames.h"

namespace {

constexpr int kWidth = 8000, kHeight = 6000;

defect_frames::DefectRig& Rig() {
    static defect_frames::DefectRig rig(kWidth, kHeight, 20, 40, 20, 20);
    return rig;
}

const std::vector<std::uint16_t>& LitFrame() {
    static const std::vector<std::uint16_t> frame = [] {
        defect_frames::Frame f(kWidth, kHeight, 40);
        f.Bayer(9000, 10000, 10000, 8000, 1000);
        std::mt19937 random(3);
        std::normal_distribution<double> noise(0.0, 40.0);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 40; x < kWidth; ++x)
                f.at(x, y) = static_cast<std::uint16_t>(f.at(x, y) + noise(random));
        f.Column(1000, 4000).Column(3001, 20000, 2000);
        for (int i = 0; i < 200; ++i)
            f.at(100 + static_cast<int>(random() % 7800), 50 + static_cast<int>(random() % 5900)) = 30000;
        return f.samples;
    }();
    return frame;
}

void BM_Memcpy(benchmark::State& state) {
    const std::vector<std::uint16_t>& source = LitFrame();
    std::vector<std::uint16_t> copy(source.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), source.data(), source.size() * 2);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size() * 2));
}

// Argument 1: column mode, 0: point mode.
void BM_DetectDefects(benchmark::State& state) {
    defect_frames::DefectRig& rig = Rig();
    const std::vector<std::uint16_t>& frame = LitFrame();
    CBlemish blemish(rig.calibration.get());
    for (auto _ : state) {
        state.PauseTiming();
        blemish.InitStateFor({0.001, 0, false, 2}, false, nullptr);
        state.ResumeTiming();
        blemish.DetectDefects(CBlemish::kPassNormal, frame.data(), kWidth, true, state.range(0) != 0, false,
                              false, nullptr);
        benchmark::DoNotOptimize(blemish.State());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size() * 2));
}

void BM_PreprocessRawShot(benchmark::State& state) {
    const SensorGeometry& g = Rig().Geometry();
    std::vector<std::uint16_t> shot(LitFrame().size());
    for (std::size_t i = 0; i < shot.size(); ++i) {
        const std::uint16_t v = LitFrame()[i];
        shot[i] = static_cast<std::uint16_t>((v << 8) | (v >> 8));
    }
    std::uint16_t masks[4];
    for (auto _ : state) {
        // Every second run swaps the samples back; the work is the same.
        benchmark::DoNotOptimize(PreprocessRawShot(masks, 0x400 | 0x200 | 0x8000, shot.data(), g, nullptr));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * shot.size() * 2));
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectDefects)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreprocessRawShot)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto reference = reporter.m_times.find("BM_Memcpy");
    if (reference != reporter.m_times.end() && reference->second > 0) {
        const struct {
            const char* name;
            double aim;
        } measured[] = {{"BM_DetectDefects/1", 20}, {"BM_DetectDefects/0", 20}, {"BM_PreprocessRawShot", 4}};
        for (const auto& m : measured) {
            const auto ours = reporter.m_times.find(m.name);
            if (ours != reporter.m_times.end())
                std::printf("%s: %.2f times memcpy's time (aim: at most %.0f)\n", m.name,
                            ours->second / reference->second, m.aim);
        }
    }
    benchmark::Shutdown();
    return 0;
}
