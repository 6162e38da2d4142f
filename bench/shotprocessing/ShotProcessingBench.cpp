// The processing of a calibration shot of a type-8 sensor as it arrives in steps of 2,048,000
// bytes (row black level without pedestal, dark-row level with the dark and gain frames, 1000
// bad pixels replaced), beside memcpy of the same readout in the same run. Aim: at least an
// eighth of memcpy's rate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "../common/RatioReporter.h"
#include "calibration/driver/CameraCalibrationPC.h"
#include "camera/capture/tests/ClockedTestCamera.h"
#include "camera/commands/CameraHW.h"
#include "core/Mutex.h"
#include "devices/Device.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedCameraBack.h"

namespace {

constexpr std::uint32_t kStepBytes = 2048000;

// A type-7 back with the type-8 sensor, connected on a manual clock.
struct BenchBack {
    BenchBack() {
        back->LoadFamily(kBackLater);
        back->SetPageField(0x24, 20, 8, 1);
        bus->Attach(CDeviceID(0, 1), back);
        transport->SetDeviceID(CDeviceID(0, 1));
        camera.GetHW()->SetClock(&clock);
        camera.GetHW()->SetCommandLock(std::make_unique<CMutexPC>());
        camera.Connect(transport.get(), false);
        calibration = std::make_unique<CCameraCalibrationPC>(&camera, "/tmp/vantrel_bench_shotprocessing", "");
    }
    CManualClock clock{1000};
    std::shared_ptr<CSimulatedCameraBack> back = std::make_shared<CSimulatedCameraBack>(&clock);
    std::shared_ptr<CSimulatedBus> bus = std::make_shared<CSimulatedBus>();
    std::unique_ptr<CRecordingTransport> transport = std::make_unique<CRecordingTransport>(bus);
    CClockedTestCamera camera{clock};
    std::unique_ptr<CCameraCalibrationPC> calibration;
};

BenchBack& Back() {
    static BenchBack back;
    return back;
}

const std::vector<std::uint16_t>& Readout() {
    static const std::vector<std::uint16_t> readout = [] {
        CCameraCalibration& cal = *Back().calibration;
        std::vector<std::uint16_t> f(cal.FrameSamples());
        std::mt19937 random(5);
        std::normal_distribution<double> noise(0.0, 12.0);
        const int w = cal.RowLength();
        for (std::size_t i = 0; i < f.size(); ++i)
            f[i] = static_cast<std::uint16_t>(std::clamp(3000.0 + (i % w) % 97 * 20 + noise(random), 0.0, 65535.0));
        return f;
    }();
    return readout;
}

void BM_Memcpy(benchmark::State& state) {
    const std::vector<std::uint16_t>& source = Readout();
    std::vector<std::uint16_t> copy(source.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), source.data(), source.size() * 2);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size() * 2));
}

void BM_ProcessShotSamples(benchmark::State& state) {
    CCameraCalibration& cal = *Back().calibration;
    const std::vector<std::uint16_t>& source = Readout();
    std::fill(cal.darkFrame, cal.darkFrame + cal.FrameSamples(), std::uint16_t{2060});
    std::fill(cal.gainFrame, cal.gainFrame + cal.FrameSamples(), std::uint16_t{0x8400});
    cal.ClearDefects();
    std::mt19937 random(9);
    for (int i = 0; i < 1000; ++i)
        cal.SetBad(static_cast<int>(random() % cal.RowLength()), static_cast<int>(random() % cal.RowCount()), false);
    const std::int64_t total = static_cast<std::int64_t>(cal.FrameSamples());
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(cal.workFrame, source.data(), source.size() * 2);
        cal.receivedSamples = 0;
        cal.shotFlags = static_cast<std::uint32_t>(state.range(0));
        state.ResumeTiming();
        for (std::int64_t count = kStepBytes / 2;; count += kStepBytes / 2) {
            cal.ProcessShotSamples(std::min(count, total));
            if (count >= total) break;
        }
        benchmark::DoNotOptimize(cal.workFrame);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size() * 2));
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
// The stages alone first (level bits only, row black level, dark-row level), then the whole.
BENCHMARK(BM_ProcessShotSamples)->Arg(0x4000)->Arg(0x8201)->Arg(0xA000)->Arg(0xE201)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.m_times.find("BM_ProcessShotSamples");
    const auto reference = reporter.m_times.find("BM_Memcpy");
    if (ours != reporter.m_times.end() && reference != reporter.m_times.end() && ours->second > 0)
        std::printf("BM_ProcessShotSamples: %.3f of memcpy's rate (aim: at least 0.125)\n",
                    reference->second / ours->second);
    benchmark::Shutdown();
    return 0;
}
