// A program that crashes on purpose, for the crash handler's tests:
//   vantrel_crash_helper <crash log> segv|thread|abort|fpe
// It installs the crash handler for the log, then crashes in the named way. Core dumps are
// switched off so that no core file is left behind. The allocator is wrapped: an allocation
// after the crash has begun (that is, by the crash report) is announced on the standard error.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "settings/StackHandler.h"

// Sanitizers bring their own allocator; the wrapper is left out under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VANTREL_WRAP_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VANTREL_WRAP_ALLOCATOR 0
#endif
#endif
#ifndef VANTREL_WRAP_ALLOCATOR
#define VANTREL_WRAP_ALLOCATOR 1
#endif

namespace {

std::atomic<bool> gCrashing{false};

[[maybe_unused]] void NoteAllocation() {
    if (gCrashing.load()) {
        static const char kNote[] = "allocation during the crash report\n";
        (void)!write(2, kNote, sizeof kNote - 1);
    }
}

} // namespace

extern "C" {

#if VANTREL_WRAP_ALLOCATOR
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);

void* malloc(std::size_t size) {
    NoteAllocation();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    NoteAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
    NoteAllocation();
    return __libc_realloc(block, size);
}
#endif

__attribute__((noinline)) void VantrelCrashHelperSegfault() {
    gCrashing = true;
    int* volatile target = nullptr;
    *target = 42;
}

__attribute__((noinline)) int VantrelCrashHelperDivide(int divisor) {
    gCrashing = true;
    return 100 / divisor;
}
}

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    if (!InitCrashHandler(argv[1]))
        return 3;
    CStackHandler::GetInstance()->SetAppVersion("9, 8, 7654, 3");
    const char* mode = argv[2];
    if (std::strcmp(mode, "segv") == 0) {
        VantrelCrashHelperSegfault();
    } else if (std::strcmp(mode, "thread") == 0) {
        std::thread worker(VantrelCrashHelperSegfault);
        worker.join();
    } else if (std::strcmp(mode, "abort") == 0) {
        gCrashing = true;
        std::abort();
    } else if (std::strcmp(mode, "fpe") == 0) {
        volatile int zero = 0;
        return VantrelCrashHelperDivide(zero);
    }
    return 4;
}
