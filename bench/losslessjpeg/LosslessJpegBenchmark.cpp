// The lossless JPEG codec on a generated 39-megapixel camera shot: our decoder on the raw
// strip of the exported DNG beside LibRaw unpacking the same DNG, and our encoder beside our
// decoder.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "../common/RatioReporter.h"
#include "camera/capture/RawExportDevelopment.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/LosslessJpeg.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "tiff/ImageFileDirectory.h"

#ifdef VANTREL_HAVE_LIBRAW
#include <libraw/libraw.h>
#endif

namespace {

constexpr int kWidth = 7216;   // 7216 x 5412 = 39.05 megapixels
constexpr int kHeight = 5412;

struct Shot {
    std::vector<std::uint16_t> samples;  // the sensor image
    std::vector<std::uint8_t> dng;       // the exported file
    std::vector<std::uint8_t> strip;     // its lossless JPEG strip
};

// A Bayer mosaic of smooth colour fields with sensor noise, on a 14-bit scale.
std::vector<std::uint16_t> Generate() {
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(kWidth) * kHeight);
    std::uint32_t state = 12345;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            state = state * 1664525u + 1013904223u;
            const int channel = (y & 1) * 2 + (x & 1);
            const int base = 2000 + channel * 900 + ((x / 64 + y / 48) % 7) * 600 + (x * 3 + y * 2) / 10;
            const int noise = static_cast<int>(state >> 26) - 32;
            samples[static_cast<std::size_t>(y) * kWidth + x] = static_cast<std::uint16_t>((base + noise) & 0x3FFF);
        }
    return samples;
}

std::string Folder() { return VANTREL_BENCH_OUTPUT; }

CFileSpec SpecOf(const std::string& name) {
    CFileSpec spec(name);
    spec.SetPath(Folder());
    return spec;
}

// Writes the shot as a camera capture file and exports it as a DNG; reads the DNG back.
bool MakeDng(Shot& shot) {
    SetFileSpecSeparator('/');
    SetStreamFactory(new CStreamFactoryPC());
    const CFileSpec source = SpecOf("bench-39mp.ruvr");
    std::remove(source.GetFullPath().c_str());
    {
        CRawImageFile file(source);
        file.SetWidth(8);
        file.SetHeight(6);
        if (file.Open(false) != 0)
            return false;
        std::vector<std::uint8_t> lines(8 * 6 * 6, 0x40);
        file.WriteImageLines(lines.data(), static_cast<std::uint32_t>(lines.size()), true);
        std::vector<std::uint16_t> copy = shot.samples;
        file.WriteRawData(copy.data(), static_cast<std::uint32_t>(copy.size()));
        CSourceInfo info;
        info.SetKind(1);
        info.CreateCaptureInfo();
        CRawCaptureInfo* capture = info.GetCaptureInfo();
        capture->m_modelCode = 16;
        capture->m_ccdType = 9;
        auto& b = capture->m_bufferInfo;
        b.m_format = 5;
        b.m_width = kWidth;
        b.m_height = kHeight;
        b.m_sampleLayout = 1;
        b.m_whiteScale[0] = 4.0f;
        b.m_channelGains[0] = b.m_channelGains[1] = b.m_channelGains[2] = 1.0f;
        file.WriteSourceInfo(&info);
        file.Save();
        CImageFileDirectory* preview = file.GetDirectory()->AppendDirectory();
        preview->InitImage(4, 6, 2, 0, 72);
        std::vector<std::uint8_t> pixels(4 * 6 * 3, 0x80);
        preview->PrepareImageData(static_cast<std::uint32_t>(pixels.size()))->Write(pixels.data(), static_cast<int>(pixels.size()));
        if (file.Close() != 0)
            return false;
    }
    CRawImageFile raw(source);
    const CFileSpec target = SpecOf("bench-39mp.dng");
    if (CRawImageFile::ExportDNG(nullptr, &raw, target) != 0)
        return false;
    std::ifstream in(target.GetFullPath(), std::ios::binary);
    shot.dng.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The strip: from the SOI marker after the directories to the end of the data.
    for (std::size_t i = 0; i + 3 < shot.dng.size(); ++i)
        if (shot.dng[i] == 0xFF && shot.dng[i + 1] == 0xD8 && shot.dng[i + 2] == 0xFF && shot.dng[i + 3] == 0xC3) {
            shot.strip.assign(shot.dng.begin() + static_cast<std::ptrdiff_t>(i), shot.dng.end());
            break;
        }
    return !shot.strip.empty();
}

Shot& TheShot() {
    static Shot shot = [] {
        Shot s;
        s.samples = Generate();
        if (!MakeDng(s))
            std::fprintf(stderr, "The DNG of the benchmark could not be made.\n");
        return s;
    }();
    return shot;
}

void BM_DecodeOurs(benchmark::State& state) {
    Shot& shot = TheShot();
    std::vector<std::uint16_t> out(shot.samples.size());
    CLosslessJpeg codec;
    for (auto _ : state) {
        std::size_t pos = 0;
        codec.SetCallbacks(
            [&](std::uint8_t* d, int max) {
                const std::size_t n = std::min(shot.strip.size() - pos, static_cast<std::size_t>(max));
                std::memcpy(d, shot.strip.data() + pos, n);
                pos += n;
                return static_cast<int>(n);
            },
            nullptr);
        if (codec.Decode(out.data(), out.size() * 2) != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    if (out != shot.samples)
        state.SkipWithError("decoded samples differ");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size() * 2));
}
BENCHMARK(BM_DecodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodeOurs(benchmark::State& state) {
    Shot& shot = TheShot();
    std::vector<std::uint8_t> sink;
    sink.reserve(shot.strip.size() + 65536);
    CLosslessJpeg codec;
    codec.SetCallbacks(nullptr, [&](const std::uint8_t* d, int n) { sink.insert(sink.end(), d, d + n); });
    for (auto _ : state) {
        sink.clear();
        codec.Encode(shot.samples.data(), 2 * kWidth, kHeight / 2, 1);
        benchmark::DoNotOptimize(sink.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * shot.samples.size() * 2));
}
BENCHMARK(BM_EncodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VANTREL_HAVE_LIBRAW
void BM_DecodeLibRaw(benchmark::State& state) {
    Shot& shot = TheShot();
    for (auto _ : state) {
        LibRaw libraw;
        if (libraw.open_buffer(shot.dng.data(), shot.dng.size()) != LIBRAW_SUCCESS || libraw.unpack() != LIBRAW_SUCCESS)
            state.SkipWithError("LibRaw could not unpack the DNG");
        benchmark::DoNotOptimize(libraw.imgdata.rawdata.raw_image);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * shot.samples.size() * 2));
}
BENCHMARK(BM_DecodeLibRaw)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The DNG export develops its mosaic as the program's does.
    InstallRawExportLink();
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& t = reporter.m_times;
    const auto ours = t.find("BM_DecodeOurs");
    const auto encode = t.find("BM_EncodeOurs");
#ifdef VANTREL_HAVE_LIBRAW
    const auto libraw = t.find("BM_DecodeLibRaw");
    if (ours != t.end() && libraw != t.end())
        std::printf("decoder: %.2fx LibRaw's speed (at least 0.8x wanted)\n", libraw->second / ours->second);
#else
    std::printf("LibRaw is not installed: the decoder's comparison with it is skipped.\n");
#endif
    if (ours != t.end() && encode != t.end())
        std::printf("encoder: %.2fx the decoder's speed (at least 0.5x wanted)\n", ours->second / encode->second);
    benchmark::Shutdown();
    return 0;
}
