// Loading "FramesPref.prf" with many entries: the time per entry stays flat from 1,000
// entries up to the 65,535 the format allows (a holder entry, or a user frame).
//
// Run: build/bench/frameload/bench_frameload; compare the "per_entry" column across sizes.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "film/FrameManager.h"

namespace {

// Big-endian fields of the binary form.
struct PrfBuilder {
    void Byte(std::uint8_t v) { bytes.push_back(static_cast<char>(v)); }
    void Short(std::uint16_t v) {
        Byte(static_cast<std::uint8_t>(v >> 8));
        Byte(static_cast<std::uint8_t>(v));
    }
    void Float(float f) {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        Short(static_cast<std::uint16_t>(v >> 16));
        Short(static_cast<std::uint16_t>(v));
    }
    void Frame(std::uint16_t id) {
        Short(id);
        Short(1);
        for (float value : {0.0f, 5.0f, 5.5f, 3.0f})
            Float(value);
        Short(0);
        Short(0);
        bytes += "User frame";
        Byte(0);
    }
    void Holder(std::uint16_t code, std::uint8_t aperture, std::uint16_t frame, std::uint16_t part) {
        Short(code);
        Byte(aperture);
        Byte(1);
        Float(0.5f);
        Short(frame);
        Short(part);
        Short(0x43);
    }
    std::string bytes;
};

// A preferences folder holding a FramesPref.prf of `frames` user frames and `holders`
// holder entries (four apertures a code, each a part of one of the user frames).
class CFramesFolder {
public:
    CFramesFolder(int frames, int holders) {
        SetFileSpecSeparator('/');
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp ? tmp : "/tmp") + "/frameloadXXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        m_folder = pattern;
        PrfBuilder prf;
        prf.Byte(3);
        prf.Short(0);
        prf.Short(static_cast<std::uint16_t>(frames));
        for (int i = 0; i < frames; ++i)
            prf.Frame(static_cast<std::uint16_t>(100 + i));
        prf.Short(static_cast<std::uint16_t>(holders));
        for (int i = 0; i < holders; ++i)
            prf.Holder(static_cast<std::uint16_t>(2048 + i / 4), static_cast<std::uint8_t>(1 + i % 4),
                       static_cast<std::uint16_t>(100 + i % frames),
                       static_cast<std::uint16_t>(100 + (i + 1) % frames));
        prf.Short(0);
        std::ofstream(m_folder + "/FramesPref.prf", std::ios::binary) << prf.bytes;
        m_spec.SetPath(m_folder);
    }
    ~CFramesFolder() { std::filesystem::remove_all(m_folder); }
    const CFileSpec& Spec() const { return m_spec; }

private:
    std::string m_folder;
    CFileSpec m_spec;
};

void Load(benchmark::State& state, int frames, int holders) {
    CFramesFolder folder(frames, holders);
    for (auto _ : state) {
        CFrameManager manager(folder.Spec());
        benchmark::DoNotOptimize(manager.GetHolders().data());
    }
    const int entries = static_cast<int>(state.range(0));
    state.counters["per_entry"] =
        benchmark::Counter(static_cast<double>(entries),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Holder entries, over 16 user frames.
void BM_LoadHolders(benchmark::State& state) {
    Load(state, 16, static_cast<int>(state.range(0)));
}

// User frames, with one holder entry each.
void BM_LoadUserFrames(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    Load(state, frames, frames);
}

} // namespace

BENCHMARK(BM_LoadHolders)->Arg(1000)->Arg(4096)->Arg(16384)->Arg(65535)->Unit(benchmark::kMillisecond);
// Frame ids are 16-bit and start at 100, so at most 65,435 user frames fit.
BENCHMARK(BM_LoadUserFrames)->Arg(1000)->Arg(4096)->Arg(16384)->Arg(65435)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
