// Saving a 7000 x 5000 RGB 16-bit raw scan file back through the image-host plug-in
// (temporary copy, copy into the emptied output, rows overwritten) beside copying the same
// file with read() and write(). The ratio (plug-in / plain copy) is printed at the end.
#include <benchmark/benchmark.h>

#include "../common/RatioReporter.h"
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <tiffio.h>

#include "PluginTestHost.h"

extern "C" void PluginMain(std::int16_t selector, void* record, std::intptr_t* data, std::int16_t* result);
extern "C" void PluginSetWarningSink(PluginWarningSink sink);

namespace {

constexpr std::uint32_t kWidth = 7000;
constexpr std::uint32_t kHeight = 5000;
const std::string kScanPath = std::string(VANTREL_BENCH_OUTPUT) + "/plugin-scan.RUV";
const std::string kCopyPath = std::string(VANTREL_BENCH_OUTPUT) + "/plugin-copy.bin";

void WriteScanFile() {
    TIFF* tif = TIFFOpen(kScanPath.c_str(), "wb");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
    std::vector<std::uint16_t> row(std::size_t(kWidth) * 3);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = std::uint16_t((i + y) * 2654435761u >> 16);
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFClose(tif);
}

std::vector<char> FileBytes(const std::string& path) {
    std::vector<char> bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        std::fseek(file, 0, SEEK_END);
        bytes.resize(std::size_t(std::ftell(file)));
        std::fseek(file, 0, SEEK_SET);
        if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
            bytes.clear();
        std::fclose(file);
    }
    return bytes;
}

// The saved file is the scan file with the host's samples as its pixel rows (0..32768
// doubled to 0..65535, most significant byte first) and every other byte unchanged.
bool SavedAsThePlainRoadWould(const std::vector<char>& before, const std::vector<std::uint8_t>& document,
                              const std::vector<char>& after) {
    TIFF* tif = TIFFOpen(kScanPath.c_str(), "r");
    if (tif == nullptr || before.size() != after.size())
        return false;
    std::uint64_t* offsets = nullptr;
    TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets);
    const std::size_t first = std::size_t(offsets[0]);
    TIFFClose(tif);
    const std::size_t end = first + document.size();
    if (end > before.size())
        return false;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (i < first || i >= end) {
            if (after[i] != before[i])
                return false;
            continue;
        }
        std::uint16_t v;
        std::memcpy(&v, &document[(i - first) & ~std::size_t(1)], 2);
        const std::uint16_t wide = (v & 0x8000) ? 0xFFFF : std::uint16_t(v << 1);
        if (std::uint8_t(after[i]) != ((i - first) % 2 ? wide & 0xFF : wide >> 8))
            return false;
    }
    return true;
}

void BM_PluginSaveBack(benchmark::State& state) {
    PluginSetWarningSink([](const char*, const char*) {});
    PluginTestHost host(PluginMain);
    const std::vector<char> before = FileBytes(kScanPath);
    if (host.Open(kScanPath) != 0) {
        state.SkipWithError("the scan file did not open");
        return;
    }
    host.giveDocumentPath = true;
    host.documentPath = kScanPath;
    if (host.Save(kScanPath) != 0 || !SavedAsThePlainRoadWould(before, host.document, FileBytes(kScanPath))) {
        state.SkipWithError("the saved file differs from the scan file with the host's rows");
        return;
    }
    for (auto _ : state) {
        if (host.Save(kScanPath) != 0)
            state.SkipWithError("the save failed");
    }
}

void BM_PlainCopy(benchmark::State& state) {
    std::vector<char> buffer(65534);
    for (auto _ : state) {
        const int in = ::open(kScanPath.c_str(), O_RDONLY);
        const int out = ::open(kCopyPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;) {
            if (::write(out, buffer.data(), std::size_t(n)) != n)
                state.SkipWithError("write failed");
        }
        ::close(in);
        ::close(out);
    }
}

} // namespace

BENCHMARK(BM_PluginSaveBack)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    WriteScanFile();
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("plug-in save back / read-write copy: %.2f (aim: within 1.5)\n",
                reporter.m_times["BM_PluginSaveBack"] / reporter.m_times["BM_PlainCopy"]);
    std::remove(kScanPath.c_str());
    std::remove(kCopyPath.c_str());
    benchmark::Shutdown();
    return 0;
}
