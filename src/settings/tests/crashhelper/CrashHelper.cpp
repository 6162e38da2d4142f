// A program that crashes on purpose, for the crash handler's tests:
//   vantrel_crash_helper <crash log> segv|thread|abort|fpe
// It installs the crash handler for the log, then crashes in the named way. Core dumps are
// switched off so that no core file is left behind.
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "settings/StackHandler.h"

extern "C" {

__attribute__((noinline)) void VantrelCrashHelperSegfault() {
    int* volatile target = nullptr;
    *target = 42;
}

__attribute__((noinline)) int VantrelCrashHelperDivide(int divisor) {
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
        std::abort();
    } else if (std::strcmp(mode, "fpe") == 0) {
        volatile int zero = 0;
        return VantrelCrashHelperDivide(zero);
    }
    return 4;
}
