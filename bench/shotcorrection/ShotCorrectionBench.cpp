// The shot frame correction (dark frame, gain map, white balance, knee, no sensor correction
// kind) over a generated 7262 x 5410 shot of mid-tones (500 to 30499, no highlight over the
// knee), fed in bands of 256 rows, beside memcpy of its raw,
// dark and gain frames in the same run. Prints the ratio at the end; aim: at most 4.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../common/RatioReporter.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/ShotFrameCorrection.h"
#include "settings/CameraPreferences.h"

namespace {

constexpr int kWidth = 7262;
constexpr int kHeight = 5410;
constexpr std::size_t kSamples = std::size_t(kWidth) * kHeight;
constexpr int kBandRows = 256;

std::vector<std::uint16_t> Generated(std::uint32_t seed, std::uint16_t base, std::uint16_t range) {
    std::vector<std::uint16_t> m(kSamples);
    for (auto& v : m) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<std::uint16_t>(base + (seed >> 12) % range);
    }
    return m;
}

const std::vector<std::uint16_t>& Shot() {
    static const std::vector<std::uint16_t> shot = Generated(17, 500, 30000);
    return shot;
}

void BM_Memcpy(benchmark::State& state) {
    const auto& shot = Shot();
    std::vector<std::uint16_t> work(kSamples * 3);
    for (auto _ : state) {
        for (int frame = 0; frame < 3; ++frame)
            std::memcpy(work.data() + frame * kSamples, shot.data(), kSamples * 2);
        benchmark::DoNotOptimize(work.data());
    }
}

void BM_CorrectShotFrame(benchmark::State& state) {
    CCameraPreferences preferences;
    preferences.fRowCorrectionType = 0;
    preferences.fChargeTransferCorrection = false;
    SetCameraPreferences(&preferences);
    std::array<std::vector<std::uint8_t>, 3> blocks;
    for (auto& block : blocks)
        block.resize(kSamples * 2 + 16);
    CRawShotImage image(kWidth, kHeight, {blocks[0].data(), blocks[1].data(), blocks[2].data()});
    image.SetupSensor(7, 0, false, false);
    image.SetNeutralGains({1.8, 1.0, 1.4});
    const auto dark = Generated(5, 200, 400);
    const auto gain = Generated(9, 28000, 9000);
    std::memcpy(image.GetBuffer(CRawShotImage::eDarkFrame, 0), dark.data(), kSamples * 2);
    std::memcpy(image.GetBuffer(CRawShotImage::eGainMap, 0), gain.data(), kSamples * 2);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(image.GetBuffer(CRawShotImage::eRawFrame, 0), Shot().data(), kSamples * 2);
        image.BeginShot(0, 0);
        state.ResumeTiming();
        for (int rows = kBandRows; rows < kHeight + kBandRows; rows += kBandRows) {
            const int have = rows < kHeight ? rows : kHeight;
            CorrectShotFrame(static_cast<std::uint32_t>(have) * kWidth * 2, image, have == kHeight);
        }
        benchmark::DoNotOptimize(image.GetBuffer(CRawShotImage::eRawFrame, 0));
    }
    SetCameraPreferences(nullptr);
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorrectShotFrame)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double reference = reporter.m_times["BM_Memcpy"];
    if (reference > 0 && reporter.m_times.count("BM_CorrectShotFrame") != 0)
        std::printf("shot correction: %.2f x memcpy (aim: at most 4)\n",
                    reporter.m_times["BM_CorrectShotFrame"] / reference);
    benchmark::Shutdown();
    return 0;
}
