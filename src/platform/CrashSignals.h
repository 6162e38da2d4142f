// The crash signal layer: catches SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on an
// alternate stack, hands the crash to one registered filter on the crashing thread, then
// lets the signal take its default action. The texts that describe a crash (fault reason,
// registers, stack lines) are built in static buffers without allocation or locks, so the
// filter may use them inside the signal handler. One crash is reported at a time: a second
// thread that crashes meanwhile waits for the process to end.
#pragma once

#include <signal.h>

// What a crash hands to the filter.
struct CCrashInfo {
    int m_signal = 0;
    const siginfo_t* m_info = nullptr;
    const void* m_context = nullptr; // the ucontext_t of the crashing thread
};

// The filter's answer is not used: the crash always proceeds to the signal's default action.
using CrashFilter = int (*)(const CCrashInfo* crash);

// Registers the filter and installs the handlers (the alternate stack on the calling
// thread); null restores the handlers that were there before. True on success.
bool SetCrashHandlerFilter(CrashFilter filter);
bool IsCrashFilterInstalled();

// "SIGSEGV (Segmentation fault), code 1 (SEGV_MAPERR), fault address 0x..., at <module>+0x..."
const char* GetFaultReason(const CCrashInfo* crash);
// The general registers of the crashing thread, four to a line.
const char* GetRegisterString(const CCrashInfo* crash);
// The first line of the stack trace (the crashing instruction); later lines come from
// GetNextStackTraceString, which answers null after the last frame. Each line names the
// frame's module and symbol and, when addr2line is installed, the function and source line
// it resolves. The option value is kept for the caller's bookkeeping.
const char* GetFirstStackTraceString(unsigned options, const CCrashInfo* crash);
const char* GetNextStackTraceString(unsigned options, const CCrashInfo* crash);
