// Questions about the processor, the memory and program files that the system adapts to:
// the vector extensions in use, the worker thread count, free address space, file version
// numbers and a few small utilities. Ending another process is CloseProcess in
// platform/ProcessClose.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

struct CProcessorInfo;

// The extension bits (1 MMX, 2 SSE, 4 SSE2, 8 3DNow!) that both the processor and the
// system support; computed once.
int GetCpuFeatureFlags();
// Computes the bits once and answers 16 with SSE or SSE2, else 8 with MMX or 3DNow!, else
// 2; keeps the SSE2 bit as the process-wide flag that start-up copies into the SSE2 switch.
int DetectCpuFeatures();
// The process-wide alignment of filter buffers in bytes (16, 8 or 2), chosen once from the
// processor's vector features.
int VectorAlignment();
// The class DetectCpuFeatures answers for the given supported bits.
int CpuFeatureClass(int supportedBits);
// The SSE2 bit found by DetectCpuFeatures.
bool GetDetectedSse2();
// SSE2 in the computed bits; the second form tests a processor record's two masks.
bool HasSse2();
bool HasSse2(const CProcessorInfo& record);
// The processor runs AVX2 instructions; asked once. False where the build cannot ask the
// processor (not x86).
bool HasAvx2();
// The process-wide processor record's vendor is "GenuineIntel"; the second form asks the
// processor itself.
bool IsGenuineIntel();
bool IsGenuineIntelProcessor();
// The process-wide SSE2 switch that the image filters read (the raw development's vector
// flag, the choice of the gradient interpolator); start-up sets it from the processor's SSE2
// bit. Before that it follows the processor.
bool IsSse2Enabled();
void SetSse2Enabled(bool enabled);

// Free address space of the process in bytes; 0 when it cannot be read.
double GetAvailableVirtualMemory();
// Replaces the system's answer of GetAvailableVirtualMemory (a test stands in a small
// address space with it); null puts the system's answer back.
void SetAvailableVirtualMemoryProbe(double (*probe)());

// Folder kinds of GetFileVersionNumbers: the program's folder, the system library folder,
// the current folder, or the name as it stands.
enum EVersionFolderKind : int {
    eVersionFolderProgram = 0,
    eVersionFolderSystem = 1,
    eVersionFolderCurrent = 2,
    eVersionFolderNone = 3,
};
// Longest file name GetFileVersionNumbers accepts, in bytes.
constexpr std::size_t kMaxVersionFileName = 260;
// Prefixes the name (in place) with the folder of the kind, reads the file's "FileVersion"
// text into versionText and parses "major.minor.build" or "major, minor, build".
bool GetFileVersionNumbers(std::string& fileName, int folderKind, int& major, int& minor, int& build,
                           std::u16string& versionText);
// The version numbers of the three parts of a version text; false when neither form fits.
bool ParseVersionNumbers(const std::string& text, int& major, int& minor, int& build);
// The file's "FileVersion" text in its own first language, at most 250 characters; empty
// when the file has none.
std::u16string GetFileVersionString(const std::string& path);
// GetFileVersionNumbers with the folder kinds 0 to 3 in turn.
bool GetDllVersion(const std::string& libraryName, int& major, int& minor, int& build);

// --- Modules in the address range the program keeps free (0x400001 to 0x6FFFFFFF) ---
struct CModuleMapping;
// The lines (usage column, then the module line; the first carries the header) and the
// paths of the modules loaded in the range.
void ListFragmentingModulesFrom(const std::vector<CModuleMapping>& modules, std::vector<std::string>& paths,
                                std::vector<std::string>& lines);
// The same for the modules of a process.
void ListFragmentingModules(std::vector<std::string>& paths, std::vector<std::string>& lines, pid_t pid);
// The preferred load address of the module loaded at the address in the process; 0 when its
// headers cannot be read.
std::uint64_t GetModuleImageBase(std::uint64_t loadAddress, pid_t pid);
// Lists this process's modules in the range (copies to the lists that are given), with ask
// tells the user about them and asks whether to fix it; with write (and, when asked, the
// answer Yes) names each listed library in section "PreloadDLLS" of the ini file with the
// value "1", unless the section already names it (any letter case), its path holds one of the
// excluded names or the ini file does not exist. Start-up preloads the libraries named there.
// Any error ends the check silently.
void CheckMemoryFragmentingDlls(std::vector<std::string>* lines, std::vector<std::string>* paths,
                                const std::string& iniPath, bool ask, bool write);
// The library names (any letter case) that the check never names for preloading: the
// language library and the shell handler libraries; application start-up gives them.
void SetFragmentationCheckExclusions(std::vector<std::string> names);
// Replaces the listing of this process's modules in the range (a test stands in modules that
// a 64-bit process never loads there); null puts the process's own listing back.
void SetFragmentingModulesProbe(void (*probe)(std::vector<std::string>& paths, std::vector<std::string>& lines));

void SleepMs(std::uint32_t milliseconds);
// A byte array, or null for 0 bytes or when memory runs out.
std::uint8_t* NewArrayOrNull(std::size_t bytes);
void DeleteIfNotNull(std::uint8_t* block);
