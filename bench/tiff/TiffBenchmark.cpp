// Writing a 100 MB RGB 16-bit image through CImageFileDirectory::PrepareImageData and
// reading it back row by row with ReadLine, beside libtiff doing the same with
// TIFFWriteEncodedStrip and TIFFReadScanline. Both write big-endian files from the same
// machine-order pixels; the ratios (ours / libtiff throughput) are printed at the end.
#include <benchmark/benchmark.h>

#include "../common/RatioReporter.h"
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/FileSpec.h"
#include "core/StreamPC.h"
#include "settings/ImageDescription.h"
#include "tiff/ImageFileDirectory.h"

namespace {

constexpr std::uint32_t kWidth = 5000;
constexpr std::uint32_t kLength = 3496;
constexpr std::uint32_t kSamples = 3;
constexpr std::uint32_t kRowBytes = kWidth * kSamples * 2;
constexpr std::uint64_t kImageBytes = std::uint64_t(kRowBytes) * kLength; // 104,880,000

const std::string kOursPath = std::string(VANTREL_BENCH_OUTPUT) + "/tiff-ours.tif";
const std::string kLibtiffPath = std::string(VANTREL_BENCH_OUTPUT) + "/tiff-libtiff.tif";

std::vector<std::uint16_t>& Pixels() {
    static std::vector<std::uint16_t> pixels = [] {
        std::vector<std::uint16_t> p(kImageBytes / 2);
        for (std::size_t i = 0; i < p.size(); ++i)
            p[i] = static_cast<std::uint16_t>(i * 2654435761u >> 16);
        return p;
    }();
    return pixels;
}

CFileSpec SpecOf(const std::string& path) {
    CFileSpec spec;
    spec.SetName(path);
    return spec;
}

void WriteOurs() {
    std::remove(kOursPath.c_str());
    CHandleStreamPC stream(SpecOf(kOursPath));
    CImageFileDirectory dir(&stream);
    dir.SetImageLength(kLength);
    dir.SetImageWidth(kWidth);
    dir.SetColourMode(eColorModeRGB16, 0);
    dir.SetResolution(300);
    CStream* out = dir.PrepareImageData(static_cast<std::uint32_t>(kImageBytes));
    // The caller brings the samples into the file's (big-endian) order, 32 rows at a time.
    constexpr std::uint32_t kRows = 32;
    std::vector<std::uint16_t> staging(std::size_t(kRowBytes / 2) * kRows);
    const std::uint16_t* source = Pixels().data();
    for (std::uint32_t row = 0; row < kLength; row += kRows) {
        const std::uint32_t rows = std::min(kRows, kLength - row);
        const std::size_t count = std::size_t(rows) * kRowBytes / 2;
        for (std::size_t i = 0; i < count; ++i)
            staging[i] = __builtin_bswap16(source[i]);
        out->Write(staging.data(), static_cast<int>(count * 2));
        source += count;
    }
    dir.Write();
}

void WriteLibtiff() {
    std::remove(kLibtiffPath.c_str());
    TIFF* tiff = TIFFOpen(kLibtiffPath.c_str(), "wb");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kLength);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, kSamples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kLength);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // libtiff swaps the caller's buffer in place; every run swaps it once, as ours does.
    TIFFWriteEncodedStrip(tiff, 0, Pixels().data(), static_cast<tmsize_t>(kImageBytes));
    TIFFClose(tiff);
}

void BM_WriteOurs(benchmark::State& state) {
    Pixels();
    for (auto _ : state)
        WriteOurs();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageBytes));
}

void BM_WriteLibtiff(benchmark::State& state) {
    Pixels();
    for (auto _ : state)
        WriteLibtiff();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageBytes));
}

void BM_ReadOurs(benchmark::State& state) {
    WriteOurs();
    std::vector<std::uint16_t> line(kWidth * kSamples);
    for (auto _ : state) {
        CHandleStreamPC stream(SpecOf(kOursPath));
        CImageFileDirectory dir(&stream, true);
        for (std::uint32_t row = 0; row < kLength; ++row)
            dir.ReadLine(row, line.data(), 0);
        benchmark::DoNotOptimize(line.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageBytes));
}

void BM_ReadLibtiff(benchmark::State& state) {
    WriteLibtiff();
    std::vector<std::uint8_t> line(kRowBytes);
    for (auto _ : state) {
        TIFF* tiff = TIFFOpen(kLibtiffPath.c_str(), "r");
        for (std::uint32_t row = 0; row < kLength; ++row)
            TIFFReadScanline(tiff, line.data(), row, 0);
        benchmark::DoNotOptimize(line.data());
        TIFFClose(tiff);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageBytes));
}

BENCHMARK(BM_WriteOurs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WriteLibtiff)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadOurs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadLibtiff)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TIFFSetWarningHandler(nullptr);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* ours, const char* reference) {
        const auto a = reporter.m_times.find(ours);
        const auto b = reporter.m_times.find(reference);
        if (a != reporter.m_times.end() && b != reporter.m_times.end() && a->second > 0)
            std::printf("%s: %.2fx libtiff throughput\n", ours, b->second / a->second);
    };
    ratio("BM_WriteOurs", "BM_WriteLibtiff");
    ratio("BM_ReadOurs", "BM_ReadLibtiff");
    std::remove(kOursPath.c_str());
    std::remove(kLibtiffPath.c_str());
    return 0;
}
