// The multi-shot kernels on a generated 7262 x 5410 sensor (type 7 margins of 4): PlaceShot
// of one shot into a four-shot composite and DevelopMultiShot on the colour road, each beside
// memcpy of the composite's bytes; and WriteShotToStream plus ComposeFromStream of a
// sixteen-shot series beside plain write and read of the same bytes to a file in the same
// temporary folder. Prints the ratios at the end; aims: placement at most 4 x memcpy,
// development at most 12 x memcpy, the stream at least half the rate of the plain file.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../common/PageAlignedBuffer.h"
#include "../common/RatioReporter.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "platform/TempFolder.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/MultiShotComposite.h"
#include "raw/develop/MultiShotDevelopment.h"
#include "raw/develop/ShotPlacement.h"
#include "raw/develop/ShotStream.h"
#include "settings/CameraPreferences.h"

namespace {

constexpr int kWidth = 7262;
constexpr int kHeight = 5410;
constexpr int kActiveWidth = kWidth - 8;
constexpr int kActiveHeight = kHeight - 8;
constexpr std::size_t kCompositeSamples = std::size_t(kActiveWidth) * kActiveHeight * 3;

struct Shot {
    Shot() {
        for (auto& block : blocks)
            block.resize(std::size_t(kWidth) * kHeight * 2 + 16);
        image = std::make_unique<CRawShotImage>(
            kWidth, kHeight, std::array<std::uint8_t*, 3>{blocks[0].data(), blocks[1].data(), blocks[2].data()});
        image->SetupSensor(7, 0, false, false);
        std::uint32_t seed = 7;
        std::uint16_t* raw = image->GetBuffer(CRawShotImage::eRawFrame, 0);
        for (std::size_t i = 0; i < std::size_t(kWidth) * kHeight; ++i) {
            seed = seed * 1664525u + 1013904223u;
            raw[i] = static_cast<std::uint16_t>(2000 + (seed >> 12) % 30000);
        }
    }
    std::array<std::vector<std::uint8_t>, 3> blocks;
    std::unique_ptr<CRawShotImage> image;
};

Shot& TheShot() {
    static Shot shot;
    return shot;
}

std::vector<std::uint16_t>& Composite() {
    static std::vector<std::uint16_t> composite(kCompositeSamples, 20000);
    return composite;
}

void Quiet(CCameraPreferences& p) {
    p.fRunTimeCount = 0;
    p.fMultiShotColumnCorrection = 0;
    p.fMultiShotPixelCorrection = 0;
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<std::uint16_t> copy(kCompositeSamples, 1);
    Composite();
    for (auto _ : state) {
        std::memcpy(copy.data(), Composite().data(), kCompositeSamples * 2);
        benchmark::DoNotOptimize(copy.data());
    }
}

void BM_PlaceShot(benchmark::State& state) {
    CCameraPreferences preferences;
    Quiet(preferences);
    SetCameraPreferences(&preferences);
    Shot& shot = TheShot();
    for (auto _ : state) {
        CMultiShotComposite c(1, true, false);
        c.AttachImage(Composite().data(), kActiveWidth, 3 * kActiveWidth, kActiveHeight);
        c.m_shotsPlaced = 1;
        PlaceShot(c, *shot.image, nullptr, nullptr, 3, nullptr);
        benchmark::DoNotOptimize(Composite().data());
    }
    SetCameraPreferences(nullptr);
}

void BM_DevelopMultiShot(benchmark::State& state) {
    CCameraPreferences preferences;
    SetCameraPreferences(&preferences);
    std::vector<std::uint16_t> output(kCompositeSamples, 1);
    CMultiShotComposite c(1, true, false);
    c.AttachImage(Composite().data(), kActiveWidth, 3 * kActiveWidth, kActiveHeight);
    const double gains[3] = {1.6, 1.0, 1.3};
    c.PrepareDevelopment(gains, nullptr, nullptr);
    for (auto _ : state) {
        DevelopMultiShot(c, output.data(), nullptr, true);
        benchmark::DoNotOptimize(output.data());
    }
    SetCameraPreferences(nullptr);
}

// Output of the composition: counted and summed, not kept. The sum runs FNV-1a over the 8-byte
// words of each write in four lanes (word i into lane i mod 4, so that the lanes' multiplications
// overlap), then over its last bytes in lane 0; the lanes are folded at the end.
class CDiscardStream : public CStream {
public:
    void Read(void*, int) override {}
    int Write(const void* data, int count) override {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        std::uint64_t a = m_sums[0], b = m_sums[1], c = m_sums[2], d = m_sums[3];
        int i = 0;
        for (; i + 32 <= count; i += 32) {
            std::uint64_t words[4];
            std::memcpy(words, bytes + i, 32);
            a = (a ^ words[0]) * kPrime;
            b = (b ^ words[1]) * kPrime;
            c = (c ^ words[2]) * kPrime;
            d = (d ^ words[3]) * kPrime;
        }
        std::uint64_t* lanes[4] = {&a, &b, &c, &d};
        for (int lane = 0; i + 8 <= count; i += 8, ++lane) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            *lanes[lane] = (*lanes[lane] ^ word) * kPrime;
        }
        for (; i < count; ++i)
            a = (a ^ bytes[i]) * kPrime;
        m_sums[0] = a, m_sums[1] = b, m_sums[2] = c, m_sums[3] = d;
        m_length += count;
        return count;
    }
    std::uint64_t Sum() const {
        std::uint64_t sum = 14695981039346656037u;
        for (const std::uint64_t lane : m_sums)
            sum = (sum ^ lane) * kPrime;
        return sum;
    }
    void Seek(int) override {}
    int GetPosition() override { return m_length; }
    void Flush() override {}
    int GetLength() override { return m_length; }
    void SetLength(int length) override { m_length = length; }

private:
    static constexpr std::uint64_t kPrime = 1099511628211u;
    int m_length = 0;
    std::uint64_t m_sums[4] = {14695981039346656037u, 14695981039346656037u, 14695981039346656037u,
                               14695981039346656037u};
};

// The sum of the composed series' bytes as the composition placing each band shot by shot
// gave it: any other sum fails the run.
constexpr std::uint64_t kComposedSum = 0xa2d034511eeee247u;

// The composed series' byte sum, printed at the end: the same input gives the same bytes.
std::uint64_t& ComposedSum() {
    static std::uint64_t sum = 0;
    return sum;
}

void BM_StreamSeries(benchmark::State& state) {
    CCameraPreferences preferences;
    Quiet(preferences);
    SetCameraPreferences(&preferences);
    SetStreamFactory(new CStreamFactoryPC);
    Shot& shot = TheShot();
    for (auto _ : state) {
        CMultiShotComposite c(2, false, false);
        c.m_streamMode = true;
        for (int k = 0; k < 16; ++k)
            ProcessShotOf(c, *shot.image, nullptr, nullptr, 3);
        std::size_t bandSamples = 0, lineSamples = 0;
        GetComposeBufferSizes(c.m_stream.get(), bandSamples, lineSamples);
        std::vector<std::uint16_t> band(bandSamples), lines(lineSamples);
        CDiscardStream output;
        ComposeFromStreamWith(nullptr, band.data(), band.size(), &output, c.m_stream.get(), lines.data(),
                              lines.size(), false, nullptr);
        benchmark::DoNotOptimize(output.GetLength());
        ComposedSum() = output.Sum();
    }
    SetStreamFactory(nullptr);
    SetCameraPreferences(nullptr);
}

// The same bytes as the sixteen shots' blocks, written and read back with plain calls.
void WriteAndReadPlainFile(const std::string& path, std::uint8_t* buffer, std::size_t block,
                           std::size_t bytes) {
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
    for (std::size_t done = 0; done < bytes; done += block)
        benchmark::DoNotOptimize(::write(fd, buffer, block));
    ::lseek(fd, 0, SEEK_SET);
    for (std::size_t done = 0; done < bytes; done += block)
        benchmark::DoNotOptimize(::read(fd, buffer, block));
    ::close(fd);
    ::unlink(path.c_str());
}

void BM_PlainFile(benchmark::State& state) {
    const std::size_t block = kShotStreamBlock;
    const std::size_t shotBytes = (std::size_t(kActiveWidth) * kActiveHeight * 2 + 1024 + block - 1) / block * block;
    const CPageAlignedBuffer buffer(block, 0x5A);
    const std::string path = GetProcessTempFolder() + "/plainbench";
    // One pass before the timing: the first writes of a process into the file cache may take
    // pages the machine has not handed out for a while, which cost more than a second here
    // (a virtual machine's host supplies them again). The series that follows reuses the pages
    // this file leaves, so both sides are timed on pages in use.
    WriteAndReadPlainFile(path, buffer.Data(), block, 16 * shotBytes);
    for (auto _ : state)
        WriteAndReadPlainFile(path, buffer.Data(), block, 16 * shotBytes);
}

} // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaceShot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DevelopMultiShot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StreamSeries)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The stream's file operations take a lock that every process of the session shares (the
    // program's other instances, test runs): on a shared machine the stream waited for their
    // file work, seconds of a series. A session of its own (its key is the runtime folder)
    // keeps that out of the figure, as the plain file has no such lock.
    ::setenv("XDG_RUNTIME_DIR", GetProcessTempFolder().c_str(), 1);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.m_times;
    if (t["BM_Memcpy"] > 0) {
        if (t.count("BM_PlaceShot"))
            std::printf("PlaceShot: %.2f x memcpy (aim: at most 4)\n", t["BM_PlaceShot"] / t["BM_Memcpy"]);
        if (t.count("BM_DevelopMultiShot"))
            std::printf("DevelopMultiShot colour road: %.2f x memcpy (aim: at most 12)\n",
                        t["BM_DevelopMultiShot"] / t["BM_Memcpy"]);
    }
    if (t.count("BM_StreamSeries")) {
        std::printf("shot stream: composed bytes sum %016llx\n", static_cast<unsigned long long>(ComposedSum()));
        if (ComposedSum() != kComposedSum) {
            std::printf("shot stream: the composed bytes differ from the series' known sum %016llx\n",
                        static_cast<unsigned long long>(kComposedSum));
            benchmark::Shutdown();
            return 1;
        }
    }
    if (t["BM_StreamSeries"] > 0 && t.count("BM_PlainFile"))
        std::printf("shot stream: %.2f of the plain file's rate (aim: at least 0.5)\n",
                    t["BM_PlainFile"] / t["BM_StreamSeries"]);
    benchmark::Shutdown();
    return 0;
}
