// The film scanner's per-line work in ReadLine: subtracting the dark levels from the raw line
// that has just arrived and composing an 8016-pixel RGB line from the three colour rows of the
// ring with the white gains, beside a plain copy interleaving the same three ring rows. Before
// timing, one composed line is checked value by value against a straightforward computation.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../common/RatioReporter.h"
#include "scanner/ScannerSCSI.h"

namespace {

constexpr std::uint32_t kPixels = 8016;

// A scanner at line step 1 with a full ring, gains and dark levels.
struct SScanLine {
    SScanLine() {
        scanner.SetLineStep(1);
        scanner.SetupColourOffset();
        scanner.AllocateRing();
        scanner.SetScanGeometry(0, kPixels, kPixels, 0);
        scanner.SetCalibrationPixels(kPixels);
        scanner.SetDarkOffset(35);
        std::vector<std::int32_t>& gains = scanner.GetWhiteGains();
        gains.resize(3 * kPixels);
        std::vector<std::int32_t>& dark = scanner.GetDarkLevels();
        dark.resize(3 * kPixels);
        for (std::uint32_t j = 0; j < 3 * kPixels; ++j) {
            gains[j] = static_cast<std::int32_t>(12000 + (j * 37) % 6000);
            dark[j] = static_cast<std::int32_t>(200 + (j * 11) % 300);
        }
        for (int line = 0; line < scanner.GetRingLines(); ++line) {
            std::uint16_t* row = scanner.GetRingLine(static_cast<std::uint32_t>(line));
            for (std::uint32_t j = 0; j < 3 * kPixels; ++j)
                row[j] = static_cast<std::uint16_t>((j * 97 + static_cast<std::uint32_t>(line) * 1013) % 16384);
        }
        raw.resize(3 * kPixels);
        output.resize(3 * kPixels);
    }
    CScannerSCSI scanner;
    std::vector<std::uint16_t> raw;
    std::vector<std::uint16_t> output;
};

// The composed line of input line 0 as the reference computation gives it.
bool CheckBitExact(SScanLine& s) {
    s.scanner.SetInputLine(0);
    s.scanner.ComposeLine(s.output.data());
    const int o = s.scanner.GetColourOffset();
    const std::uint16_t* rows[3] = {s.scanner.GetRingLine(static_cast<std::uint32_t>(2 * o)),
                                    s.scanner.GetRingLine(static_cast<std::uint32_t>(o)), s.scanner.GetRingLine(0)};
    const std::vector<std::int32_t>& gains = s.scanner.GetWhiteGains();
    for (std::uint32_t j = 0; j < 3 * kPixels; ++j) {
        const std::int64_t value = std::int64_t{gains[j]} * rows[j % 3][j] / 10000 + 35;
        const auto expected = static_cast<std::uint16_t>(value > 16382 ? 16383 : value);
        if (s.output[j] != expected) {
            std::fprintf(stderr, "value %u: %u, expected %u\n", j, s.output[j], expected);
            return false;
        }
    }
    return true;
}

void BM_ReadLineWork(benchmark::State& state) {
    SScanLine s;
    std::uint32_t line = 0;
    for (auto _ : state) {
        std::copy(s.scanner.GetRingLine(line), s.scanner.GetRingLine(line) + 3 * kPixels, s.raw.data());
        s.scanner.SubtractDark(s.raw.data(), kPixels);
        s.scanner.SetInputLine(line);
        s.scanner.ComposeLine(s.output.data());
        benchmark::DoNotOptimize(s.output.data());
        ++line;
    }
}

void BM_InterleaveCopy(benchmark::State& state) {
    SScanLine s;
    std::uint32_t line = 0;
    const int o = s.scanner.GetColourOffset();
    for (auto _ : state) {
        std::copy(s.scanner.GetRingLine(line), s.scanner.GetRingLine(line) + 3 * kPixels, s.raw.data());
        const std::uint16_t* red = s.scanner.GetRingLine(line + 2 * static_cast<std::uint32_t>(o));
        const std::uint16_t* green = s.scanner.GetRingLine(line + static_cast<std::uint32_t>(o));
        const std::uint16_t* blue = s.scanner.GetRingLine(line);
        std::uint16_t* out = s.output.data();
        for (std::uint32_t j = 0; j < 3 * kPixels; j += 3) {
            out[j] = red[j];
            out[j + 1] = green[j + 1];
            out[j + 2] = blue[j + 2];
        }
        benchmark::DoNotOptimize(s.output.data());
        ++line;
    }
}

BENCHMARK(BM_ReadLineWork)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InterleaveCopy)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    {
        SScanLine s;
        if (!CheckBitExact(s)) {
            std::fprintf(stderr, "the composed line differs from the reference\n");
            return EXIT_FAILURE;
        }
    }
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.m_times["BM_ReadLineWork"];
    const double reference = reporter.m_times["BM_InterleaveCopy"];
    if (ours > 0 && reference > 0)
        std::printf("ReadLine work speed / interleaving copy speed: %.3f (target at least 0.125)\n", reference / ours);
    benchmark::Shutdown();
    return 0;
}
