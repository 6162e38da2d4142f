#include "platform/CrashSignals.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/SignalSafeText.h"

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof kCrashSignals / sizeof kCrashSignals[0];
constexpr std::size_t kAltStackSize = 256 * 1024;
constexpr int kMaxFrames = 64;
constexpr int kMaxModules = 128;

struct CModule {
    char path[256];
    std::uintptr_t base; // load bias: file addresses are address - base
    std::uintptr_t start;
    std::uintptr_t end;
};

std::atomic<CrashFilter> gFilter{nullptr};
std::mutex gInstallLock; // only outside the signal handler
struct sigaction gPrevious[kSignalCount];
bool gInstalled = false;
void* gAltStack = nullptr;

// Filled at installation, read in the handler.
CModule gModules[kMaxModules];
int gModuleCount = 0;
char gAddr2Line[64] = {};

// The crash being reported.
std::atomic<long> gReportingThread{0};
void* gFrames[kMaxFrames];
int gFrameCount = 0;
int gNextFrame = 0;
char gFaultText[512];
char gRegisterText[1024];
char gStackText[1024];

int CollectModule(dl_phdr_info* info, std::size_t, void*) {
    if (gModuleCount >= kMaxModules)
        return 1;
    std::uintptr_t low = ~std::uintptr_t(0);
    std::uintptr_t high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD)
            continue;
        std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
        low = start < low ? start : low;
        high = start + header.p_memsz > high ? start + header.p_memsz : high;
    }
    if (high == 0)
        return 0;
    CModule& module = gModules[gModuleCount];
    const char* name = info->dlpi_name;
    char exe[256];
    if (!name || !name[0]) { // the main program
        ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
        exe[length > 0 ? length : 0] = '\0';
        name = exe;
    }
    CSignalSafeText path(module.path, sizeof module.path);
    path.Append(name);
    module.base = info->dlpi_addr;
    module.start = low;
    module.end = high;
    ++gModuleCount;
    return 0;
}

void CollectModules() {
    gModuleCount = 0;
    dl_iterate_phdr(CollectModule, nullptr);
    gAddr2Line[0] = '\0';
    for (const char* candidate : {"/usr/bin/addr2line", "/bin/addr2line", "/usr/local/bin/addr2line"})
        if (access(candidate, X_OK) == 0) {
            CSignalSafeText text(gAddr2Line, sizeof gAddr2Line);
            text.Append(candidate);
            break;
        }
}

const CModule* FindModule(std::uintptr_t address) {
    for (int i = 0; i < gModuleCount; ++i)
        if (address >= gModules[i].start && address < gModules[i].end)
            return &gModules[i];
    return nullptr;
}

const char* BaseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/')
            base = p + 1;
    return base;
}

void AppendLocation(CSignalSafeText& text, std::uintptr_t address) {
    const CModule* module = FindModule(address);
    if (!module) {
        text.Append("0x").AppendHex(address, 16);
        return;
    }
    text.Append(BaseName(module->path)).Append("+0x").AppendHex(address - module->base);
}

std::uintptr_t InstructionPointer(const CCrashInfo* crash) {
#if defined(__x86_64__)
    if (crash && crash->m_context)
        return static_cast<std::uintptr_t>(
            static_cast<const ucontext_t*>(crash->m_context)->uc_mcontext.gregs[REG_RIP]);
#endif
    return 0;
}

const char* SignalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV (Segmentation fault)";
    case SIGBUS:
        return "SIGBUS (Bus error)";
    case SIGFPE:
        return "SIGFPE (Arithmetic exception)";
    case SIGILL:
        return "SIGILL (Illegal instruction)";
    case SIGABRT:
        return "SIGABRT (Aborted)";
    default:
        return "Unknown signal";
    }
}

const char* CodeName(int signal, int code) {
    if (code == SI_USER)
        return "SI_USER";
    if (code == SI_TKILL)
        return "SI_TKILL";
    if (code == SI_QUEUE)
        return "SI_QUEUE";
    switch (signal) {
    case SIGSEGV:
        return code == SEGV_MAPERR ? "SEGV_MAPERR" : code == SEGV_ACCERR ? "SEGV_ACCERR" : "";
    case SIGBUS:
        return code == BUS_ADRALN   ? "BUS_ADRALN"
               : code == BUS_ADRERR ? "BUS_ADRERR"
               : code == BUS_OBJERR ? "BUS_OBJERR"
                                    : "";
    case SIGFPE:
        return code == FPE_INTDIV   ? "FPE_INTDIV"
               : code == FPE_INTOVF ? "FPE_INTOVF"
               : code == FPE_FLTDIV ? "FPE_FLTDIV"
               : code == FPE_FLTINV ? "FPE_FLTINV"
                                    : "";
    case SIGILL:
        return code == ILL_ILLOPC   ? "ILL_ILLOPC"
               : code == ILL_ILLOPN ? "ILL_ILLOPN"
               : code == ILL_PRVOPC ? "ILL_PRVOPC"
                                    : "";
    default:
        return "";
    }
}

// Runs addr2line for one address of a module and appends its one-line answer.
void AppendResolved(CSignalSafeText& text, const CModule& module, std::uintptr_t address) {
    if (!gAddr2Line[0])
        return;
    char offset[24];
    CSignalSafeText offsetText(offset, sizeof offset);
    offsetText.Append("0x").AppendHex(address - module.base);
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0)
        return;
    // The raw system call: the library's fork runs handlers that may take locks the crashed
    // thread holds. The child only rearranges descriptors and executes.
    long child = syscall(SYS_fork);
    if (child == 0) {
        dup2(output[1], 1);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, 2);
        char* const argv[] = {const_cast<char*>("addr2line"),
                              const_cast<char*>("-f"),
                              const_cast<char*>("-C"),
                              const_cast<char*>("-p"),
                              const_cast<char*>("-e"),
                              const_cast<char*>(module.path),
                              offset,
                              nullptr};
        char* const envp[] = {nullptr};
        execve(gAddr2Line, argv, envp);
        _exit(127);
    }
    close(output[1]);
    if (child < 0) {
        close(output[0]);
        return;
    }
    char answer[512];
    std::size_t length = 0;
    for (;;) {
        ssize_t got = read(output[0], answer + length, sizeof answer - 1 - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        length += static_cast<std::size_t>(got);
        if (length + 1 >= sizeof answer)
            break;
    }
    close(output[0]);
    int status = 0;
    while (waitpid(static_cast<pid_t>(child), &status, 0) < 0 && errno == EINTR) {
    }
    while (length > 0 && (answer[length - 1] == '\n' || answer[length - 1] == '\r'))
        --length;
    if (length == 0 || (length >= 2 && answer[0] == '?' && answer[1] == '?'))
        return;
    text.Append(" ").Append(answer, length);
}

const char* FrameText(int index) {
    CSignalSafeText text(gStackText, sizeof gStackText);
    auto address = reinterpret_cast<std::uintptr_t>(gFrames[index]);
    text.Append("0x").AppendHex(address, 16).Append(" ");
    AppendLocation(text, address);
    const CModule* module = FindModule(address);
    // Return addresses point after their call; the crashing frame's is the instruction itself.
    std::uintptr_t lookup = index == 0 || address == 0 ? address : address - 1;
    if (module)
        AppendResolved(text, *module, lookup);
    return gStackText;
}

void CrashSignalHandler(int signal, siginfo_t* info, void* context) {
    long self = syscall(SYS_gettid);
    long expected = 0;
    if (!gReportingThread.compare_exchange_strong(expected, self)) {
        if (expected != self) {
            // Another thread is writing its report; the process ends when it is done.
            for (;;)
                pause();
        }
        // A crash inside the report: give up on it and end.
    } else if (CrashFilter filter = gFilter.load()) {
        CCrashInfo crash;
        crash.m_signal = signal;
        crash.m_info = info;
        crash.m_context = context;
        filter(&crash);
    }
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    sigaction(signal, &defaults, nullptr);
    // Pending until the handler returns, then the default action ends the process.
    raise(signal);
}

} // namespace

bool SetCrashHandlerFilter(CrashFilter filter) {
    std::lock_guard guard(gInstallLock);
    if (!filter) {
        gFilter = nullptr;
        if (gInstalled) {
            for (int i = 0; i < kSignalCount; ++i)
                sigaction(kCrashSignals[i], &gPrevious[i], nullptr);
            gInstalled = false;
        }
        return true;
    }
    if (!gAltStack) {
        void* stack =
            mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (stack == MAP_FAILED)
            return false;
        gAltStack = stack;
    }
    stack_t alternate{};
    alternate.ss_sp = gAltStack;
    alternate.ss_size = kAltStackSize;
    sigaltstack(&alternate, nullptr);
    CollectModules();
    // The first backtrace loads the unwinder; inside the handler it must not load anything.
    void* warm[2];
    backtrace(warm, 2);
    gFilter = filter;
    if (!gInstalled) {
        struct sigaction action {};
        action.sa_sigaction = CrashSignalHandler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < kSignalCount; ++i)
            sigaction(kCrashSignals[i], &action, &gPrevious[i]);
        gInstalled = true;
    }
    return true;
}

bool IsCrashFilterInstalled() {
    return gFilter.load() != nullptr;
}

const char* GetFaultReason(const CCrashInfo* crash) {
    CSignalSafeText text(gFaultText, sizeof gFaultText);
    if (!crash)
        return gFaultText;
    text.Append(SignalName(crash->m_signal));
    if (crash->m_info) {
        int code = crash->m_info->si_code;
        text.Append(", code ").AppendSigned(code);
        const char* name = CodeName(crash->m_signal, code);
        if (name[0])
            text.Append(" (").Append(name).Append(")");
        if (code == SI_USER || code == SI_TKILL || code == SI_QUEUE) {
            text.Append(", sent by process ").AppendSigned(crash->m_info->si_pid);
        } else if (crash->m_signal != SIGABRT) {
            text.Append(", fault address 0x")
                .AppendHex(reinterpret_cast<std::uintptr_t>(crash->m_info->si_addr), 16);
        }
    }
    if (std::uintptr_t ip = InstructionPointer(crash)) {
        text.Append(", at ");
        AppendLocation(text, ip);
    }
    return gFaultText;
}

const char* GetRegisterString(const CCrashInfo* crash) {
    CSignalSafeText text(gRegisterText, sizeof gRegisterText);
#if defined(__x86_64__)
    if (!crash || !crash->m_context)
        return gRegisterText;
    const auto* registers = static_cast<const ucontext_t*>(crash->m_context)->uc_mcontext.gregs;
    struct Named {
        const char* name;
        int index;
    };
    const Named named[] = {
        {"RAX", REG_RAX}, {"RBX", REG_RBX}, {"RCX", REG_RCX}, {"RDX", REG_RDX}, {"RSI", REG_RSI},
        {"RDI", REG_RDI}, {"RBP", REG_RBP}, {"RSP", REG_RSP}, {"R8", REG_R8},   {"R9", REG_R9},
        {"R10", REG_R10}, {"R11", REG_R11}, {"R12", REG_R12}, {"R13", REG_R13}, {"R14", REG_R14},
        {"R15", REG_R15}, {"RIP", REG_RIP}, {"EFL", REG_EFL},
    };
    int column = 0;
    for (const Named& reg : named) {
        if (column > 0)
            text.Append("  ");
        text.Append(reg.name).Append("=").AppendHex(static_cast<std::uint64_t>(registers[reg.index]), 16);
        if (++column == 4) {
            text.AppendChar('\n');
            column = 0;
        }
    }
    if (column > 0)
        text.AppendChar('\n');
#else
    (void)crash;
#endif
    return gRegisterText;
}

const char* GetFirstStackTraceString(unsigned, const CCrashInfo* crash) {
    gFrameCount = backtrace(gFrames, kMaxFrames);
    // Skip the handler's own frames: the trace starts at the crashing instruction.
    std::uintptr_t ip = InstructionPointer(crash);
    int first = -1;
    for (int i = 0; i < gFrameCount && ip != 0; ++i)
        if (reinterpret_cast<std::uintptr_t>(gFrames[i]) == ip) {
            first = i;
            break;
        }
    if (first > 0) {
        for (int i = first; i < gFrameCount; ++i)
            gFrames[i - first] = gFrames[i];
        gFrameCount -= first;
    } else if (first < 0 && ip != 0 && gFrameCount < kMaxFrames) {
        // The unwinder did not pass the signal frame: start with the crashing instruction.
        for (int i = gFrameCount; i > 0; --i)
            gFrames[i] = gFrames[i - 1];
        gFrames[0] = reinterpret_cast<void*>(ip);
        ++gFrameCount;
    }
    gNextFrame = 1;
    if (gFrameCount <= 0)
        return "";
    return FrameText(0);
}

const char* GetNextStackTraceString(unsigned, const CCrashInfo*) {
    if (gNextFrame >= gFrameCount)
        return nullptr;
    return FrameText(gNextFrame++);
}
