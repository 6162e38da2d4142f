// The shot defect scan of a calibration on a generated readout of the type-8 sensor (type-7
// back) with planted hot pixels, a cluster and bright columns: the dark shot (dark columns
// and dark-field pixels) and the green shot (dead, bright and dark columns, pixels and
// clusters), beside memcpy of the same readout in the same run. Aim: at least a twentieth of
// memcpy's rate per scan.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "../common/RatioReporter.h"
#include "calibration/driver/CameraCalibrationPC.h"
#include "calibration/driver/DefectScanKernels.h"
#include "camera/capture/tests/ClockedTestCamera.h"
#include "camera/commands/CameraHW.h"
#include "core/Mutex.h"
#include "devices/Device.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedCameraBack.h"

namespace {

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
        calibration = std::make_unique<CCameraCalibrationPC>(&camera, "/tmp/vantrel_bench_defectscan", "");
        InitBlemishState(&calibration->blemishState, 4, calibration.get());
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

// A flat readout of `level` with noise, 200 hot pixels, a 3 x 3 cluster and two bright columns.
std::vector<std::uint16_t> MakeReadout(double level, double columnStep) {
    CCameraCalibration& cal = *Back().calibration;
    const int w = cal.RowLength(), h = cal.RowCount();
    std::vector<std::uint16_t> f(cal.FrameSamples());
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 6.0);
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<std::uint16_t>(std::clamp(level + noise(random), 0.0, 65535.0));
    for (int i = 0; i < 200; ++i) f[(random() % (h - 40) + 20) * std::size_t(w) + random() % (w - 40) + 20] += 8000;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) f[(h / 2 + y) * std::size_t(w) + w / 2 + x] += 8000;
    for (const int column : {w / 3, 2 * w / 3})
        for (int y = 0; y < h; ++y) f[std::size_t(y) * w + column] += static_cast<std::uint16_t>(columnStep);
    // The dark columns left and right of the image stay at the pedestal.
    const SensorGeometry& g = cal.sensorGeometry;
    for (const int area : {1, 2}) {
        if ((g.areaFlags & (1u << area)) == 0) continue;
        int top = 0, left = 0, bottom = 0, right = 0;
        GetSensorAreaRect(g, area, &top, &left, &bottom, &right, true);
        for (int y = 0; y < h; ++y)
            for (int c = std::max(left, 0); c < std::min(right, w); ++c)
                f[std::size_t(y) * w + c] = static_cast<std::uint16_t>(2000 + noise(random));
    }
    return f;
}

const std::vector<std::uint16_t>& DarkReadout() {
    static const std::vector<std::uint16_t> readout = MakeReadout(2000.0, 400.0);
    return readout;
}

const std::vector<std::uint16_t>& GreenReadout() {
    static const std::vector<std::uint16_t> readout = MakeReadout(20000.0, 1000.0);
    return readout;
}

void BM_Memcpy(benchmark::State& state) {
    const std::vector<std::uint16_t>& source = DarkReadout();
    std::vector<std::uint16_t> copy(source.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), source.data(), source.size() * 2);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size() * 2));
}

void RunScan(benchmark::State& state, const std::vector<std::uint16_t>& source, int kind) {
    CCameraCalibration& cal = *Back().calibration;
    std::vector<std::uint16_t> shot(source.size());
    int marked = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(shot.data(), source.data(), source.size() * 2);
        cal.ClearDefects();
        InitBlemishState(&cal.blemishState, 4, &cal);
        state.ResumeTiming();
        marked = cal.ScanShotForDefects(nullptr, shot.data(), kind);
        benchmark::DoNotOptimize(shot.data());
    }
    state.counters["marked"] = marked;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size() * 2));
}

void BM_ScanDarkShot(benchmark::State& state) { RunScan(state, DarkReadout(), -1); }
void BM_ScanGreenShot(benchmark::State& state) { RunScan(state, GreenReadout(), 0); }

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanDarkShot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanGreenShot)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // DEFECTSCAN_THREADS=n: the row bands of the scans (1: the sequential scan).
    if (const char* threads = std::getenv("DEFECTSCAN_THREADS")) SetShotScanThreads(std::atoi(threads));
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto reference = reporter.m_times.find("BM_Memcpy");
    for (const char* name : {"BM_ScanDarkShot", "BM_ScanGreenShot"}) {
        const auto ours = reporter.m_times.find(name);
        if (ours != reporter.m_times.end() && reference != reporter.m_times.end() && ours->second > 0)
            std::printf("%s: %.3f of memcpy's rate (aim: at least 0.05)\n", name, reference->second / ours->second);
    }
    benchmark::Shutdown();
    return 0;
}
