// A stand-in for the main library that records each entry point call, one line each, in the
// file named by VANTREL_STUB_LOG. VANTREL_STUB_RESULT is what RunVantrelDLL answers;
// VANTREL_STUB_THROW=1 makes it throw instead.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/HostLock.h"

namespace {

void Record(const std::string& line) {
    const char* log = std::getenv("VANTREL_STUB_LOG");
    if (!log)
        return;
    if (FILE* file = std::fopen(log, "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

std::string Narrow(const char16_t* text) {
    if (!text)
        return "null";
    std::string narrow;
    for (; *text; ++text)
        narrow.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return narrow;
}

__attribute__((destructor)) void Unloaded() {
    Record("unload");
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void SetVMBaseAddress(void* base) {
    Record(std::string("SetVMBaseAddress(") + (base ? "set" : "null") + ")");
}

__attribute__((visibility("default"))) void SetCmdLineArg(const char16_t* path) {
    Record("SetCmdLineArg(" + Narrow(path) + ")");
}

__attribute__((visibility("default"))) bool OLEInitialiseVantrelDLL() {
    Record("OLEInitialiseVantrelDLL");
    return true;
}

__attribute__((visibility("default"))) int RunVantrelDLL(const char16_t* name) {
    const std::string lockName = Narrow(name);
    Record("RunVantrelDLL(" + lockName + ", " + (IsHostLockHeld(lockName) ? "held" : "free") + ")");
    if (const char* doThrow = std::getenv("VANTREL_STUB_THROW"); doThrow && std::string(doThrow) == "1")
        throw std::runtime_error("stub failure");
    const char* result = std::getenv("VANTREL_STUB_RESULT");
    return result ? std::atoi(result) : 0;
}

__attribute__((visibility("default"))) void OLEUnInitialiseVantrelDLL() {
    Record("OLEUnInitialiseVantrelDLL");
}
}
