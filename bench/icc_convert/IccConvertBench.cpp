// ConvertLine of the colour manager on 7000-pixel RGB16 lines, beside cmsDoTransform of the
// same pixels through the same transform.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "color/ICMColorManager.h"
#include "color/ProfileFiles.h"
#include "core/FileSpec.h"

namespace {

constexpr int kPixels = 7000;

struct Setup {
    Setup() {
        const auto folder = std::filesystem::temp_directory_path() / ("icc-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "icc");
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        Save(cmsCreate_sRGBProfile(), cmsSigInputClass, (folder / "icc" / "Input.icc").string());
        cmsCIExyY white;
        cmsWhitePointFromTemp(&white, 6504);
        const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1152, 0.8264, 1.0}, {0.1566, 0.0177, 1.0}};
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
        cmsToneCurve* curves[3] = {gamma, gamma, gamma};
        Save(cmsCreateRGBProfile(&white, &primaries, curves), cmsSigDisplayClass, (folder / "icc" / "Wide.icc").string());
        cmsFreeToneCurve(gamma);
        manager = std::make_unique<CICMColorManager>();
        manager->SetOutputProfilesOn(true);
        manager->SetInputProfile(CFileSpec("Input"));
        manager->SetRGBProfile(CFileSpec("Wide"));
        manager->CanConvert(2, 2);
        line.resize(kPixels * 3);
        for (std::size_t i = 0; i < line.size(); ++i)
            line[i] = static_cast<std::uint16_t>((i * 2654435761u) % 16384);
    }
    static void Save(cmsHPROFILE profile, cmsProfileClassSignature deviceClass, const std::string& path) {
        cmsSetDeviceClass(profile, deviceClass);
        cmsSaveProfileToFile(profile, path.c_str());
        cmsCloseProfile(profile);
    }
    std::unique_ptr<CICMColorManager> manager;
    std::vector<std::uint16_t> line;
};

Setup& GetSetup() {
    static Setup setup;
    return setup;
}

void BM_ConvertLine(benchmark::State& state) {
    Setup& setup = GetSetup();
    std::vector<std::uint16_t> pixels = setup.line;
    for (auto _ : state) {
        setup.manager->ConvertLine(2, pixels.data(), kPixels, 2);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_DoTransform(benchmark::State& state) {
    Setup& setup = GetSetup();
    void* transform = *setup.manager->TransformSlot(2, 2);
    std::vector<std::uint16_t> pixels = setup.line;
    std::vector<std::uint16_t> out(pixels.size());
    for (auto _ : state) {
        cmsDoTransform(transform, pixels.data(), out.data(), kPixels);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

BENCHMARK(BM_ConvertLine);
BENCHMARK(BM_DoTransform);

}  // namespace

BENCHMARK_MAIN();
