// LibRaw's AHD demosaic (user_qual 3, 16-bit output) of a 16-bit RGGB mosaic, the reference
// the demosaic benchmarks compare with. Without libraw-dev (VANTREL_HAVE_LIBRAW unset) the
// reference benchmark is skipped with a note.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#ifdef VANTREL_HAVE_LIBRAW
#include <libraw/libraw.h>

// A LibRaw processor that has unpacked its own copy of a mosaic and is set for AHD; `error` is
// LibRaw's result of opening and unpacking. The copy lives as long as the processor reads it.
struct CLibRawMosaic {
    std::vector<std::uint16_t> samples;
    std::unique_ptr<LibRaw> raw;
    int error = LIBRAW_SUCCESS;

    CLibRawMosaic(const std::vector<std::uint16_t>& mosaic, int width, int height)
        : samples(mosaic), raw(std::make_unique<LibRaw>()) {
        // The installed LibRaw has open_bayer in its C++ interface only.
        error =
            raw->open_bayer(reinterpret_cast<unsigned char*>(samples.data()), unsigned(samples.size() * 2),
                            width, height, 0, 0, 0, 0, 0, LIBRAW_OPENBAYER_RGGB, 0, 0, 0);
        if (error == LIBRAW_SUCCESS)
            error = raw->unpack();
        raw->imgdata.params.user_qual = 3; // AHD
        raw->imgdata.params.output_bps = 16;
    }
};
#endif

// Marks the reference benchmark skipped when LibRaw is not built in.
inline void SkipWithoutLibRaw(benchmark::State& state) {
    state.SkipWithError("LibRaw is not installed (libraw-dev): no AHD comparison");
    for (auto _ : state) {
    }
}

// Times LibRaw's AHD demosaic of `mosaic`: copying, unpacking and releasing the processor are
// outside the timing, releasing the copy inside it. Items are the mosaic's `megapixels`.
inline void RunLibRawAHD(benchmark::State& state, const std::vector<std::uint16_t>& mosaic, int width,
                         int height, int megapixels) {
#ifdef VANTREL_HAVE_LIBRAW
    for (auto _ : state) {
        state.PauseTiming();
        auto run = std::make_unique<CLibRawMosaic>(mosaic, width, height);
        state.ResumeTiming();
        int error = run->error;
        if (error == LIBRAW_SUCCESS)
            error = run->raw->dcraw_process();
        state.PauseTiming();
        const std::vector<std::uint16_t> samples = std::move(run->samples);
        run.reset();
        state.ResumeTiming();
        if (error != LIBRAW_SUCCESS) {
            state.SkipWithError("LibRaw could not demosaic the mosaic");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * megapixels);
    state.SetLabel("items = megapixels");
#else
    (void)mosaic, (void)width, (void)height, (void)megapixels;
    SkipWithoutLibRaw(state);
#endif
}

// LibRaw's demosaic uses OpenMP: a one-thread comparison restarts the program with
// OMP_NUM_THREADS=1 when it is not set so. Call first thing in main.
inline void RestartWithOneOpenMPThread(char** argv) {
    const char* threads = std::getenv("OMP_NUM_THREADS");
    if (!threads || std::strcmp(threads, "1") != 0) {
        setenv("OMP_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", argv);
    }
}
