// Processor identification with the CPUID instruction: vendor, family, model, stepping and
// the vector extensions that the processor reports and the system supports; and the one
// count of physical cores that sizes the program's worker threads.
#pragma once

#include <cstdint>
#include <functional>

// Extension bits of the feature masks.
enum EProcessorFeature : int {
    eFeatureMmx = 1,
    eFeatureSse = 2,
    eFeatureSse2 = 4,
    eFeature3DNow = 8,
};
// Every extension that IdentifyProcessor checks.
constexpr int kAllProcessorFeatures = 15;

struct CProcessorInfo {
    char m_vendor[13] = {};    // the 12 characters of leaf 0, NUL-terminated
    char m_modelName[30] = {}; // from the model table, "Unknown" when no row matches
    int m_family = 0;
    int m_model = 0;
    int m_stepping = 0;
    int m_feature = 0;   // extensions the processor reports
    int m_osSupport = 0; // the subset whose test instruction ran
    int m_checks = 0;    // kAllProcessorFeatures once identified
};

struct CCpuidRegisters {
    std::uint32_t m_eax = 0;
    std::uint32_t m_ebx = 0;
    std::uint32_t m_ecx = 0;
    std::uint32_t m_edx = 0;
};

// One CPUID query (leaf, sub-leaf); false when the processor cannot answer it.
using CpuidReader = std::function<bool(std::uint32_t leaf, std::uint32_t subLeaf, CCpuidRegisters* out)>;
// 1 when the extension's test instruction runs here, else 0.
using FeatureTester = std::function<int(int feature)>;

// The processor's own CPUID; false on a processor without it or for a leaf above its maximum
// (basic or extended range).
bool ReadCpuid(std::uint32_t leaf, std::uint32_t subLeaf, CCpuidRegisters* out);
bool IsCpuidSupported();
// Runs the extension's test instruction: 1 when it completed, 0 when it cannot run here. An
// extension that the processor does not report is not executed (it would fault) and gives 0;
// a value that is not one of the four extensions counts as supported.
int TestProcessorFeature(int feature);

// The feature bits the processor reports (0 without CPUID, the record then unchanged); with
// a record, it is zeroed and filled.
int IdentifyProcessor(CProcessorInfo* record);
// The same over any CPUID source and feature test.
int IdentifyProcessorWith(const CpuidReader& cpuid, const FeatureTester& test, CProcessorInfo* record);

// Family of the leaf-1 signature: bits 8-11, or for 15 the extended family (bits 20-27)
// times 16 plus 15.
int DecodeProcessorFamily(std::uint32_t signature);
// The model table's name for the vendor, family and model; "Unknown" when no row matches.
const char* ProcessorModelName(const char* vendor, int family, int model);

// Fills the process-wide record once (when record is not null, copies it there) and
// answers the hardware feature mask; 0 when the processor has no CPUID.
int GetCpuInfo(CProcessorInfo* record);

// Worker threads by the processor's own topology: cores per package times the processors
// the system reports, divided by the logical processors per package.
int WorkerCountFromTopology(int coresPerPackage, int processors, int logicalPerPackage);
// The topology read by CPUID (leaf 1 and leaf 4), for systems whose sysfs topology is
// unreadable; 1 for each value that CPUID cannot give.
int CountCoresByCpuid(const CpuidReader& cpuid, int processors);
// Physical cores: distinct (package, core) pairs of the online processors under the
// given sysfs folder; 0 when the topology cannot be read there.
int CountPhysicalCoresIn(const char* cpuFolder);
// The physical core count of this machine, found once: the sysfs topology, else CPUID.
int GetPhysicalCoreCount();
// The number of worker threads that suits the processor: the physical cores, 1 to 8. The
// task manager and the image kernels share it.
int GetWorkerThreadCount();
