// Process-wide values of the application that the core reads.
#include <atomic>
#include <mutex>

#include "core/AppState.h"
#include "core/FileSpec.h"

namespace {

// Atomic so that a thread reading the value while start-up or a test sets it sees
// either the old or the new one.
std::atomic<char> g_fileSpecSeparator{':'};
std::atomic<bool> g_appQuitting{false};
std::atomic<bool> g_appShuttingDown{false};
std::atomic<bool> g_ctrlDownAtStart{false};

// The folder specifications are whole values; a lock keeps copies consistent.
std::mutex g_folderLock;
CFileSpec& AppFolderSpec() {
    static CFileSpec spec;
    return spec;
}
CFileSpec& PrefsFolderSpec() {
    static CFileSpec spec;
    return spec;
}

} // namespace

std::atomic<std::uint32_t> serviceAccessBits{0};

char GetFileSpecSeparator() {
    return g_fileSpecSeparator.load(std::memory_order_relaxed);
}

void SetFileSpecSeparator(char separator) {
    g_fileSpecSeparator.store(separator, std::memory_order_relaxed);
}

bool IsAppQuitting() {
    return g_appQuitting.load();
}

void SetAppQuitting(bool quitting) {
    g_appQuitting.store(quitting);
}

CFileSpec GetAppFolderSpec() {
    std::lock_guard<std::mutex> lock(g_folderLock);
    return AppFolderSpec();
}

void SetAppFolderSpec(const CFileSpec& spec) {
    std::lock_guard<std::mutex> lock(g_folderLock);
    AppFolderSpec() = spec;
}

CFileSpec GetPrefsFolderSpec() {
    std::lock_guard<std::mutex> lock(g_folderLock);
    return PrefsFolderSpec();
}

void SetPrefsFolderSpec(const CFileSpec& spec) {
    std::lock_guard<std::mutex> lock(g_folderLock);
    PrefsFolderSpec() = spec;
}

bool WasCtrlDownAtStart() {
    return g_ctrlDownAtStart.load();
}

void SetCtrlDownAtStart(bool down) {
    g_ctrlDownAtStart.store(down);
}

bool IsAppShuttingDown() {
    return g_appShuttingDown.load();
}

void SetAppShuttingDown(bool shuttingDown) {
    g_appShuttingDown.store(shuttingDown);
}
