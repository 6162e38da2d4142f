// The finish of a developed shot (halo repair around clipped pixels and the colour conversion
// of every row) over a 12-megapixel frame with 10 % of its pixels clipped, at halo radius 8,
// 16 and 32 beside the same finish at radius 0 (conversion only). The work buffer is large
// enough for every radius here; prints each radius's time over the plain finish's (aim at
// radius 16: at most 2). Third argument 1: the same runs with the colour conversion a camera
// installs (the vector methods); without them the conversion passes the pixels through.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "../common/RatioReporter.h"
#include "kernels/BitMap32Buffer.h"
#include "kernels/VectorMethods.h"
#include "pipeline/RawColorCorrection.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/ShotImageDevelopment.h"

namespace {

constexpr int kWidth = 4096;
constexpr int kHeight = 3072;

struct HaloScene {
    std::vector<std::uint8_t> blocks[3];
    std::unique_ptr<CRawShotImage> image;
    std::vector<std::uint16_t> developed;

    HaloScene() {
        for (auto& block : blocks)
            block.resize(std::size_t(kWidth) * kHeight * 2 + 16);
        image = std::make_unique<CRawShotImage>(
            kWidth, kHeight, std::array<std::uint8_t*, 3>{blocks[0].data(), blocks[1].data(), blocks[2].data()});
        image->SetupSensor(7, 0, false, false);
        const int w = image->GetActiveWidth(), h = image->GetActiveHeight();
        developed.resize(std::size_t(w) * h * 3);
        std::mt19937 random(3);
        for (auto& v : developed)
            v = std::uint16_t(1000 + random() % 40000);
        for (std::size_t i = 0; i < std::size_t(w) * h / 10; ++i) {
            const int y = int(random() % h), x = int(random() % w);
            image->GetClippingMask()->SetBit(y, x);
            std::uint16_t* p = &developed[(std::size_t(y) * w + x) * 3];
            p[0] = p[1] = p[2] = 65535;
        }
    }
};

HaloScene& Scene() {
    static HaloScene scene;
    return scene;
}

void BM_ShotFinish(benchmark::State& state) {
    HaloScene& scene = Scene();
    const int radius = int(state.range(0));
    std::vector<std::uint16_t> image(scene.developed.size());
    std::vector<std::uint8_t> work(64u << 20);
    static const std::unique_ptr<CVectorMethods> methods(CreateVectorMethods());
    scene.image->GetRawColorCorrection()->SetVectorMethodsObject(state.range(2) ? methods.get() : nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(image.data(), scene.developed.data(), image.size() * sizeof(std::uint16_t));
        state.ResumeTiming();
        FinishShotDevelopment(*scene.image, image.data(), work.data(), work.size(), radius, nullptr, 0, 1000, 1300,
                              int(state.range(1)));
        benchmark::DoNotOptimize(image[image.size() / 2]);
    }
    state.SetLabel("radius " + std::to_string(FitHaloRadius(radius, scene.image->GetActiveWidth(), work.size())));
}
// Second argument: bands side by side (0: by the cores); the one-band runs show one core's share.
BENCHMARK(BM_ShotFinish)
    ->Args({0, 0, 0})
    ->Args({8, 0, 0})
    ->Args({16, 0, 0})
    ->Args({32, 0, 0})
    ->Args({16, 1, 0})
    ->Args({0, 0, 1})
    ->Args({16, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double plain = reporter.m_times["BM_ShotFinish/0/0/0/real_time"];
    for (const char* r : {"8", "16", "32"}) {
        const double t = reporter.m_times[std::string("BM_ShotFinish/") + r + "/0/0/real_time"];
        if (plain > 0 && t > 0)
            std::printf("Finish at radius %s / finish at radius 0: %.2f%s\n", r, t / plain,
                        std::string(r) == "16" ? " (aim at most 2)" : "");
    }
    const double one = reporter.m_times["BM_ShotFinish/16/1/0/real_time"];
    if (plain > 0 && one > 0)
        std::printf("Finish at radius 16 in one band / finish at radius 0: %.2f\n", one / plain);
    const double converted = reporter.m_times["BM_ShotFinish/0/0/1/real_time"];
    const double repaired = reporter.m_times["BM_ShotFinish/16/0/1/real_time"];
    if (converted > 0 && repaired > 0)
        std::printf("With the colour conversion: finish at radius 16 / finish at radius 0: %.2f\n",
                    repaired / converted);
    const std::size_t minimum = std::max<std::size_t>(138u * kWidth, 685500);
    std::printf("Largest radius in the smallest work buffer (%zu bytes): %d\n", minimum,
                FitHaloRadius(255, Scene().image->GetActiveWidth(), minimum));
    benchmark::Shutdown();
    return 0;
}
