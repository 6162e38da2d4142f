// A final scan of a 7000 x 5000 RGB 16-bit image from an in-memory source into a TIFF file
// with CImageData::ScanToFile (line ring, line correction, output handler, file), unturned
// and with Rotation 90, beside libtiff writing the same pixels with TIFFWriteScanline into
// the same folder. A turned file is first checked against the unturned scan. The ratios
// (libtiff time / ours) are printed at the end.
#include <benchmark/benchmark.h>

#include "../common/RatioReporter.h"
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "color/ColorManager.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "pipeline/ImageDataPC.h"
#include "scanner/Scanner.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"

namespace {

constexpr std::uint32_t kWidth = 7000;
constexpr std::uint32_t kHeight = 5000;
constexpr std::size_t kLineValues = std::size_t(kWidth) * 3;

const std::string kOursPath = std::string(VANTREL_BENCH_OUTPUT) + "/scanfile-ours.tif";
const std::string kLibtiffPath = std::string(VANTREL_BENCH_OUTPUT) + "/scanfile-libtiff.tif";

// 14-bit samples, as the pipeline carries them.
const std::vector<std::uint16_t>& Pixels() {
    static const std::vector<std::uint16_t> pixels = [] {
        std::vector<std::uint16_t> p(kLineValues * kHeight);
        for (std::size_t i = 0; i < p.size(); ++i)
            p[i] = static_cast<std::uint16_t>((i * 2654435761u >> 16) & 0x3FFF);
        return p;
    }();
    return pixels;
}

// Serves the image from memory, one line a call.
class CMemorySource : public CScanner {
public:
    std::uint16_t ReadLine(std::uint16_t* buffer, std::uint32_t& count) override {
        if (m_line >= kHeight) {
            count = 0;
            return kEndOfData;
        }
        std::memcpy(buffer, Pixels().data() + m_line * kLineValues, kLineValues * 2);
        ++m_line;
        count = static_cast<std::uint32_t>(kLineValues);
        return 0;
    }
    std::uint16_t StartScan(CImageDescription*, bool, CProgress*, std::int32_t, std::int32_t, void*, bool,
                            std::uint16_t) override {
        m_line = 0;
        return 0;
    }
    std::uint32_t GetScanLineWidth() override { return kWidth; }
    std::uint32_t GetScanLineCount() override { return kHeight; }

private:
    std::size_t m_line = 0;
};

class CBenchImageData : public CImageDataPC {
public:
    CBenchImageData() {
        delete m_deviceScanner;
        m_deviceScanner = new CMemorySource;
        m_currentSource = m_deviceScanner;
        SetCorrection(&m_record);
        SetDescription(&m_description0);
        SetColorManager(&m_manager);
        m_record.m_mode = eColorModeRGB16;
        m_description0.m_resolution = 254;
        m_description0.m_zoom = 100.0f;
        m_description0.m_cropRight = kWidth / 100.0f;
        m_description0.m_cropBottom = kHeight / 100.0f;
        PrepareCorrection();
    }
    // The sharpen stage has its own benchmark (bench/sharpen); here the pipeline around it
    // is measured, so the run goes without one.
    CSharpenAndBlur* CreateSharpener(std::uint32_t, float, float, CImageCorrection*, CColorManager*) override {
        return nullptr;
    }
    CImageCorrection m_record;
    CImageDescription m_description0;
    CColorManager m_manager;
};

CFileSpec SpecOf(const std::string& path) {
    SetFileSpecSeparator('/');
    CFileSpec spec;
    const auto slash = path.rfind('/');
    spec.SetPath(path.substr(0, slash));
    spec.SetName(path.substr(slash + 1));
    return spec;
}

// The samples of our file, read back with libtiff, and its size.
std::vector<std::uint16_t> ReadOurs(std::uint32_t& width, std::uint32_t& height) {
    std::vector<std::uint16_t> samples;
    width = height = 0;
    TIFF* tiff = TIFFOpen(kOursPath.c_str(), "r");
    if (tiff == nullptr)
        return samples;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    samples.resize(std::size_t(width) * height * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, samples.data() + std::size_t(y) * width * 3, y, 0) != 1) {
            samples.clear();
            break;
        }
    }
    TIFFClose(tiff);
    return samples;
}

// A turned scan's file holds the unturned scan's pixels (the plain road) at the places the
// rotation gives them.
bool HoldsTheUnturnedPixels(const std::vector<std::uint16_t>& unturned, int rotation) {
    std::uint32_t width = 0, height = 0;
    const std::vector<std::uint16_t> turned = ReadOurs(width, height);
    const bool quarter = rotation == 90 || rotation == 270;
    if (turned.empty() || unturned.size() != turned.size() || width != (quarter ? kHeight : kWidth) ||
        height != (quarter ? kWidth : kHeight))
        return false;
    for (std::uint32_t ty = 0; ty < height; ++ty)
        for (std::uint32_t tx = 0; tx < width; ++tx) {
            // Where the turned pixel (tx, ty) came from.
            std::uint32_t x = tx, y = ty;
            if (rotation == 90) {
                x = ty;
                y = kHeight - 1 - tx;
            } else if (rotation == 180) {
                x = kWidth - 1 - tx;
                y = kHeight - 1 - ty;
            } else if (rotation == 270) {
                x = kWidth - 1 - ty;
                y = tx;
            }
            if (std::memcmp(&turned[(std::size_t(ty) * width + tx) * 3], &unturned[(std::size_t(y) * kWidth + x) * 3],
                            6) != 0)
                return false;
        }
    return true;
}

void BM_ScanToFile(benchmark::State& state) {
    Pixels();
    CBenchImageData data;
    data.m_description0.m_rotation = static_cast<std::int16_t>(state.range(0));
    const int rotation = static_cast<int>(state.range(0));
    if (rotation != 0) {
        CBenchImageData plain;
        std::uint32_t width = 0, height = 0;
        std::remove(kOursPath.c_str());
        const bool scanned = plain.ScanToFile(SpecOf(kOursPath)) == 0;
        const std::vector<std::uint16_t> unturned = ReadOurs(width, height);
        std::remove(kOursPath.c_str());
        if (!scanned || data.ScanToFile(SpecOf(kOursPath)) != 0 || !HoldsTheUnturnedPixels(unturned, rotation)) {
            state.SkipWithError("the turned file differs from the unturned scan");
            return;
        }
    }
    for (auto _ : state) {
        // As the libtiff loop does: the earlier file goes first.
        std::remove(kOursPath.c_str());
        if (data.ScanToFile(SpecOf(kOursPath)) != 0)
            state.SkipWithError("ScanToFile failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLineValues * kHeight * 2));
}

void BM_LibtiffScanlines(benchmark::State& state) {
    Pixels();
    std::vector<std::uint16_t> line(kLineValues);
    for (auto _ : state) {
        std::remove(kLibtiffPath.c_str());
        TIFF* tiff = TIFFOpen(kLibtiffPath.c_str(), "wb");
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 254.0f);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 254.0f);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        for (std::uint32_t row = 0; row < kHeight; ++row) {
            // The pipeline's samples are scaled to 16 bits on output; libtiff is given the
            // same values (and swaps its copy in place).
            const std::uint16_t* source = Pixels().data() + row * kLineValues;
            for (std::size_t i = 0; i < kLineValues; ++i)
                line[i] = static_cast<std::uint16_t>(source[i] << 2);
            TIFFWriteScanline(tiff, line.data(), row, 0);
        }
        TIFFClose(tiff);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLineValues * kHeight * 2));
}

BENCHMARK(BM_ScanToFile)->Arg(0)->Arg(90)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_LibtiffScanlines)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TIFFSetWarningHandler(nullptr);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto reference = reporter.m_times.find("BM_LibtiffScanlines");
    // Google Benchmark names the runs with their minimum time.
    for (const char* name : {"BM_ScanToFile/0/min_time:3.000", "BM_ScanToFile/90/min_time:3.000"}) {
        const auto ours = reporter.m_times.find(name);
        if (ours != reporter.m_times.end() && reference != reporter.m_times.end() && ours->second > 0)
            std::printf("%s: %.2fx libtiff speed\n", name, reference->second / ours->second);
    }
    std::remove(kOursPath.c_str());
    std::remove(kLibtiffPath.c_str());
    return 0;
}
