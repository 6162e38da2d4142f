// WriteRawData and ReadRawData of a 39-megapixel single shot (78 MB of 16-bit samples,
// byte-swapped into the big-endian file on this machine) beside plain write() and read()
// of the same bytes to a file in the same folder. The ratios (ours / plain throughput) are
// printed at the end. The plain read lands in a buffer that starts on a page (as ours lands in
// a staging area placed as the file is).
#include <benchmark/benchmark.h>

#include "../common/PageAlignedBuffer.h"
#include "../common/RatioReporter.h"
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/FileSpec.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawImageFile.h"

namespace {

constexpr std::uint32_t kWidth = 7262;
constexpr std::uint32_t kHeight = 5456;
constexpr std::uint32_t kSamples = kWidth * kHeight; // 39.6 million
constexpr std::size_t kBytes = std::size_t(kSamples) * 2;

const std::string kOursPath = std::string(VANTREL_BENCH_OUTPUT) + "/rawfile-ours.ruvr";
const std::string kPlainPath = std::string(VANTREL_BENCH_OUTPUT) + "/rawfile-plain.bin";

std::vector<std::uint16_t>& Samples() {
    static std::vector<std::uint16_t> samples = [] {
        std::vector<std::uint16_t> s(kSamples);
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<std::uint16_t>(i * 2654435761u >> 16);
        return s;
    }();
    return samples;
}

CFileSpec SpecOf(const std::string& path) {
    CFileSpec spec;
    spec.SetName(path);
    return spec;
}

void WriteOurs() {
    std::remove(kOursPath.c_str());
    CRawImageFile file(SpecOf(kOursPath));
    file.SetWidth(kWidth);
    file.SetHeight(kHeight);
    file.WriteRawData(Samples().data(), kSamples);
}

void WritePlain() {
    std::remove(kPlainPath.c_str());
    const int fd = ::open(kPlainPath.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
    const char* data = reinterpret_cast<const char*>(Samples().data());
    for (std::size_t done = 0; done < kBytes;) {
        const ssize_t n = ::write(fd, data + done, kBytes - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void BM_WriteRawData(benchmark::State& state) {
    Samples();
    for (auto _ : state)
        WriteOurs();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void BM_WritePlain(benchmark::State& state) {
    Samples();
    for (auto _ : state)
        WritePlain();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void BM_ReadRawData(benchmark::State& state) {
    WriteOurs();
    std::vector<std::uint16_t> buffer(kSamples);
    {
        // The samples read back are the ones written, before anything is timed.
        CRawImageFile file(SpecOf(kOursPath));
        std::uint32_t count = kSamples;
        if (file.ReadRawData(buffer.data(), &count) != kSamples || buffer != Samples()) {
            state.SkipWithError("the samples read back differ from the ones written");
            return;
        }
    }
    for (auto _ : state) {
        CRawImageFile file(SpecOf(kOursPath));
        std::uint32_t count = kSamples;
        file.ReadRawData(buffer.data(), &count);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void BM_ReadPlain(benchmark::State& state) {
    WritePlain();
    const CPageAlignedBuffer buffer(kBytes, 0);
    for (auto _ : state) {
        const int fd = ::open(kPlainPath.c_str(), O_RDONLY);
        char* data = reinterpret_cast<char*>(buffer.Data());
        for (std::size_t done = 0; done < kBytes;) {
            const ssize_t n = ::read(fd, data + done, kBytes - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.Data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

BENCHMARK(BM_WriteRawData)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WritePlain)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadRawData)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadPlain)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CFileSpec::SetWindowsSeparator();
    SetStreamFactory(new CStreamFactoryPC());
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* ours, const char* reference) {
        const auto a = reporter.m_times.find(ours);
        const auto b = reporter.m_times.find(reference);
        if (a != reporter.m_times.end() && b != reporter.m_times.end() && a->second > 0)
            std::printf("%s: %.2fx plain throughput\n", ours, b->second / a->second);
    };
    ratio("BM_WriteRawData", "BM_WritePlain");
    ratio("BM_ReadRawData", "BM_ReadPlain");
    SetStreamFactory(nullptr);
    std::remove(kOursPath.c_str());
    std::remove(kPlainPath.c_str());
    return 0;
}
