#include "core/SystemHelpers.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "core/FileVersionInfo.h"
#include "core/IniFile.h"
#include "core/MessageBox.h"
#include "core/ModuleSnapshot.h"
#include "core/WaitCursor.h"
#include "platform/StringConversions.h"
#include "platform/ModuleMaps.h"
#include "platform/ProcessorInfo.h"
#include "platform/SystemStatus.h"

namespace {

std::once_flag gFeatureOnce;
int gFeatureBits = 0;
std::atomic<bool> gDetectedSse2{false};
// -1 until start-up sets the switch: tools and tests then follow the processor.
std::atomic<int> gSse2Enabled{-1};
std::atomic<double (*)()> gVirtualMemoryProbe{nullptr};

int ComputeFeatureBits() {
    CProcessorInfo record;
    if (GetCpuInfo(&record) == 0)
        return 0;
    return record.m_feature & record.m_osSupport;
}

std::string FolderOfKind(int kind) {
    std::error_code error;
    switch (kind) {
    case eVersionFolderProgram: {
        std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::string() : exe.parent_path().string() + "/";
    }
    case eVersionFolderSystem:
        return "/usr/lib/";
    case eVersionFolderCurrent: {
        std::filesystem::path current = std::filesystem::current_path(error);
        return error ? std::string() : current.string() + "/";
    }
    default:
        return {};
    }
}

// The user's default language for a file without a translation entry.
constexpr int kDefaultLanguage = 0x0409;

} // namespace

int GetCpuFeatureFlags() {
    std::call_once(gFeatureOnce, [] { gFeatureBits = ComputeFeatureBits(); });
    return gFeatureBits;
}

int CpuFeatureClass(int supportedBits) {
    if (supportedBits & (eFeatureSse | eFeatureSse2))
        return 16;
    if (supportedBits & (eFeatureMmx | eFeature3DNow))
        return 8;
    return 2;
}

int DetectCpuFeatures() {
    int bits = GetCpuFeatureFlags();
    gDetectedSse2 = (bits & eFeatureSse2) != 0;
    return CpuFeatureClass(bits);
}

int VectorAlignment() {
    static const int alignment = CpuFeatureClass(GetCpuFeatureFlags());
    return alignment;
}

bool GetDetectedSse2() {
    return gDetectedSse2;
}

bool HasSse2() {
    return (GetCpuFeatureFlags() & eFeatureSse2) != 0;
}

bool HasSse2(const CProcessorInfo& record) {
    return (record.m_feature & eFeatureSse2) && (record.m_osSupport & eFeatureSse2);
}

bool HasAvx2() {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
#else
    return false;
#endif
}

bool IsGenuineIntel() {
    CProcessorInfo record;
    GetCpuInfo(&record);
    return std::strcmp(record.m_vendor, "GenuineIntel") == 0;
}

bool IsGenuineIntelProcessor() {
    CCpuidRegisters leaf0;
    if (!ReadCpuid(0, 0, &leaf0))
        return false;
    return leaf0.m_ebx == 0x756E6547 && leaf0.m_edx == 0x49656E69 && leaf0.m_ecx == 0x6C65746E;
}

bool IsSse2Enabled() {
    const int state = gSse2Enabled.load();
    return state < 0 ? HasSse2() : state != 0;
}

void SetSse2Enabled(bool enabled) {
    gSse2Enabled = enabled ? 1 : 0;
}

double GetAvailableVirtualMemory() {
    if (double (*probe)() = gVirtualMemoryProbe.load())
        return probe();
    CMemoryStatus status;
    if (!ReadMemoryStatus(&status))
        return 0.0;
    return static_cast<double>(status.m_availVirtual);
}

void SetAvailableVirtualMemoryProbe(double (*probe)()) {
    gVirtualMemoryProbe.store(probe);
}

bool ParseVersionNumbers(const std::string& text, int& major, int& minor, int& build) {
    int a = 0, b = 0, c = 0;
    if (std::sscanf(text.c_str(), "%d.%d.%d", &a, &b, &c) != 3 &&
        std::sscanf(text.c_str(), "%d,%d,%d", &a, &b, &c) != 3)
        return false;
    major = a;
    minor = b;
    build = c;
    return true;
}

bool GetFileVersionNumbers(std::string& fileName, int folderKind, int& major, int& minor, int& build,
                           std::u16string& versionText) {
    if (folderKind < eVersionFolderProgram || folderKind > eVersionFolderNone)
        return false;
    std::string path = FolderOfKind(folderKind) + fileName;
    if (path.size() >= kMaxVersionFileName)
        return false;
    fileName = path;
    std::u16string text = GetFileVersionString(fileName);
    if (text.empty())
        return false;
    versionText = text;
    return ParseVersionNumbers(WideToUtf8String(text), major, minor, build);
}

std::u16string GetFileVersionString(const std::string& path) {
    CVersionResource resource;
    if (!ReadVersionResource(path, &resource))
        return {};
    char query[64];
    if (resource.m_hasTranslation)
        std::snprintf(query, sizeof query, "\\StringFileInfo\\%02X%02X%02X%02X\\FileVersion",
                      resource.m_language >> 8, resource.m_language & 0xFF, resource.m_codePage >> 8,
                      resource.m_codePage & 0xFF);
    else
        std::snprintf(query, sizeof query, "\\StringFileInfo\\%04X04B0\\FileVersion", kDefaultLanguage);
    std::u16string value;
    if (!QueryVersionString(resource, query, value))
        return {};
    if (value.size() >= 256)
        value.resize(250);
    return value;
}

bool GetDllVersion(const std::string& libraryName, int& major, int& minor, int& build) {
    for (int kind = eVersionFolderProgram; kind <= eVersionFolderNone; ++kind) {
        std::string name = libraryName;
        std::u16string text;
        if (GetFileVersionNumbers(name, kind, major, minor, build, text))
            return true;
    }
    return false;
}

void SleepMs(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::uint8_t* NewArrayOrNull(std::size_t bytes) {
    if (bytes == 0)
        return nullptr;
    return new (std::nothrow) std::uint8_t[bytes];
}

void DeleteIfNotNull(std::uint8_t* block) {
    if (block)
        delete[] block;
}

namespace {

constexpr std::uint64_t kKeepFreeFirst = 0x400001;
constexpr std::uint64_t kKeepFreeLast = 0x6FFFFFFF;

} // namespace

void ListFragmentingModulesFrom(const std::vector<CModuleMapping>& modules, std::vector<std::string>& paths,
                                std::vector<std::string>& lines) {
    char header[128];
    std::snprintf(header, sizeof header, "%s  Usage  %-*s(%-*s)  %8s  Module\r\n",
                  "\r\nModules Information:\r\n", 8, "BaseAddr", 8, "ImagAddr", "Size");
    bool first = true;
    for (const CModuleMapping& module : modules) {
        if (module.m_base < kKeepFreeFirst || module.m_base > kKeepFreeLast)
            continue;
        char usage[32];
        // The program itself is never unloaded; a library counts one use.
        if (module.m_mainProgram)
            std::snprintf(usage, sizeof usage, "  Fixed");
        else
            std::snprintf(usage, sizeof usage, "  %5d", 1);
        std::uint64_t preferred = 0;
        bool known = ReadPreferredLoadAddress(module.m_path, &preferred);
        char line[4400];
        unsigned size = static_cast<unsigned>(module.m_size);
        if (known && preferred == module.m_base)
            std::snprintf(line, sizeof line, "  %08" PRIX64 " %*s   %8u  %s\r\n", module.m_base, 8, "", size,
                          module.m_path.c_str());
        else
            std::snprintf(line, sizeof line, "  %08" PRIX64 "(%08" PRIX64 ")  %8u  %s\r\n", module.m_base,
                          preferred, size, module.m_path.c_str());
        lines.push_back((first ? std::string(header) : std::string()) + usage + line);
        paths.push_back(module.m_path);
        first = false;
    }
}

void ListFragmentingModules(std::vector<std::string>& paths, std::vector<std::string>& lines, pid_t pid) {
    // The snapshot is owned by this scope, whichever way the listing ends.
    CModuleSnapshot snapshot(kSnapModule, pid);
    std::vector<CModuleMapping> modules;
    SModuleEntry entry;
    for (bool more = snapshot.FirstModule(entry); more; more = snapshot.NextModule(entry)) {
        CModuleMapping module;
        module.m_base = entry.m_base;
        module.m_size = entry.m_size;
        module.m_path = entry.m_path;
        module.m_mainProgram = entry.m_mainProgram;
        modules.push_back(std::move(module));
    }
    ListFragmentingModulesFrom(modules, paths, lines);
}

std::uint64_t GetModuleImageBase(std::uint64_t loadAddress, pid_t pid) {
    for (const CModuleMapping& module : ListProcessModules(pid)) {
        if (loadAddress < module.m_base || loadAddress >= module.m_base + module.m_size)
            continue;
        std::uint64_t preferred = 0;
        return ReadPreferredLoadAddress(module.m_path, &preferred) ? preferred : 0;
    }
    return 0;
}

namespace {

constexpr const char* kPreloadDllsSection = "PreloadDLLS";

std::mutex gExclusionLock;
std::vector<std::string> gExcludedLibraries;
std::atomic<void (*)(std::vector<std::string>&, std::vector<std::string>&)> gFragmentingProbe{nullptr};

std::string LowerCaseAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool IsExistingRegularFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// Names each listed library for preloading in the ini file (steps of the check with write).
// The system's side-by-side folder has no counterpart here, so no path lies inside it.
void NamePreloadLibraries(const std::string& iniPath, const std::vector<std::string>& found) {
    if (!IsExistingRegularFile(iniPath))
        return;
    OzkIniFile ini;
    if (!ini.Load(iniPath.c_str()))
        return;
    std::vector<std::string> excluded;
    {
        std::lock_guard guard(gExclusionLock);
        for (const std::string& name : gExcludedLibraries)
            if (!name.empty())
                excluded.push_back(LowerCaseAscii(name));
    }
    std::vector<std::string> existing;
    std::unique_ptr<char[]> names;
    const int size = ini.GetKeyNames(kPreloadDllsSection, names);
    for (int at = 0; at < size && names[at];) {
        const std::string key(&names[at]);
        at += static_cast<int>(key.size()) + 1;
        if (!ini.GetString(kPreloadDllsSection, key.c_str(), "").empty() && IsExistingRegularFile(key))
            existing.push_back(LowerCaseAscii(key));
    }
    for (const std::string& path : found) {
        const std::string lower = LowerCaseAscii(path);
        if (std::find(existing.begin(), existing.end(), lower) != existing.end())
            continue;
        if (std::any_of(excluded.begin(), excluded.end(),
                        [&](const std::string& name) { return lower.find(name) != std::string::npos; }))
            continue;
        // The key keeps the path's letter case: the preload opens it by that name, and this
        // system's file names are case-sensitive.
        if (!ini.SetString("1", kPreloadDllsSection, path.c_str()))
            return;
        existing.push_back(lower);
    }
}

} // namespace

void SetFragmentationCheckExclusions(std::vector<std::string> names) {
    std::lock_guard guard(gExclusionLock);
    gExcludedLibraries = std::move(names);
}

void SetFragmentingModulesProbe(void (*probe)(std::vector<std::string>& paths, std::vector<std::string>& lines)) {
    gFragmentingProbe = probe;
}

void CheckMemoryFragmentingDlls(std::vector<std::string>* lines, std::vector<std::string>* paths,
                                const std::string& iniPath, bool ask, bool write) {
    if (iniPath.empty())
        return;
    try {
        CWaitCursorScope wait;
        std::vector<std::string> found;
        std::vector<std::string> reported;
        if (auto probe = gFragmentingProbe.load())
            probe(found, reported);
        else
            ListFragmentingModules(found, reported, getpid());
        if (lines)
            *lines = reported;
        if (paths)
            *paths = found;
        if (found.empty()) {
            if (ask)
                AppMessageBox(u"No DLL problems found.", MB_OK | MB_ICONINFORMATION);
            return;
        }
        if (ask) {
            std::string text = "Following DLL(s) might fragment the memoryspace:\r\n";
            for (const std::string& line : reported)
                text += line;
            text += "\r\nDo you want to fix the problem?\r\n(Any changes takes affect after Vantrel is re-launched.)";
            if (AppMessageBox(Utf8StringToWide(text), MB_YESNO | MB_ICONINFORMATION) != IDYES)
                return;
        }
        if (write)
            NamePreloadLibraries(iniPath, found);
    } catch (...) {
        // The check is a service: a failure leaves the ini file as it was and tells no one.
    }
}
