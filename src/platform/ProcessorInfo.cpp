#include "platform/ProcessorInfo.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define VANTREL_HAVE_CPUID 1
#endif

namespace {

constexpr std::uint32_t kExtendedLeafBase = 0x80000000u;

struct CModelRow {
    const char* vendor;
    int family;     // -1: any
    int firstModel; // -1: any
    int lastModel;
    const char* name;
};

// First match wins.
constexpr CModelRow kModelRows[] = {
    {"AuthenticAMD", 4, -1, -1, "AMD Am486"},
    {"AuthenticAMD", 5, 0, 3, "AMD K5"},
    {"AuthenticAMD", 5, 6, 7, "AMD K6"},
    {"AuthenticAMD", 5, 8, 8, "AMD K6-2"},
    {"AuthenticAMD", 5, 9, 15, "AMD K6-3"},
    {"AuthenticAMD", 6, -1, -1, "AMD ATHLON"},
    {"GenuineIntel", 4, 0, 1, "INTEL 486DX"},
    {"GenuineIntel", 4, 2, 2, "INTEL 486SX"},
    {"GenuineIntel", 4, 3, 3, "INTEL 486DX2"},
    {"GenuineIntel", 4, 4, 4, "INTEL 486SL"},
    {"GenuineIntel", 4, 5, 5, "INTEL 486SX2"},
    {"GenuineIntel", 4, 7, 7, "INTEL 486DX2E"},
    {"GenuineIntel", 4, 8, 8, "INTEL 486DX4"},
    {"GenuineIntel", 5, 1, 3, "INTEL Pentium"},
    {"GenuineIntel", 5, 4, 4, "INTEL Pentium-MMX"},
    {"GenuineIntel", 6, 1, 1, "INTEL Pentium-Pro"},
    {"GenuineIntel", 6, 3, 3, "INTEL Pentium-II"},
    {"GenuineIntel", 6, 5, 5, "INTEL Pentium-II"},
    {"GenuineIntel", 6, 6, 6, "INTEL Celeron"},
    {"GenuineIntel", 6, 7, 8, "INTEL Pentium-III"},
    {"GenuineIntel", 6, 10, 10, "INTEL Pentium-III"},
    {"GenuineIntel", 15, 0, 0, "INTEL Pentium-4"},
    {"GenuineIntel", 15, 2, 2, "INTEL Pentium(R) 4"},
    {"CyrixInstead", -1, -1, -1, "Cyrix"},
    {"CentaurHauls", -1, -1, -1, "Centaur"},
};

void CopyVendor(const CCpuidRegisters& leaf0, char (&vendor)[13]) {
    // EBX, EDX, ECX in that order, little-endian bytes.
    const std::uint32_t parts[3] = {leaf0.m_ebx, leaf0.m_edx, leaf0.m_ecx};
    for (int i = 0; i < 3; ++i)
        for (int b = 0; b < 4; ++b)
            vendor[i * 4 + b] = static_cast<char>((parts[i] >> (8 * b)) & 0xFF);
    vendor[12] = '\0';
}

std::once_flag gCpuInfoOnce;
CProcessorInfo gCpuInfo;
int gCpuHardwareMask = 0;

} // namespace

bool ReadCpuid(std::uint32_t leaf, std::uint32_t subLeaf, CCpuidRegisters* out) {
#ifdef VANTREL_HAVE_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid_count(leaf, subLeaf, &a, &b, &c, &d))
        return false;
    if (out) {
        out->m_eax = a;
        out->m_ebx = b;
        out->m_ecx = c;
        out->m_edx = d;
    }
    return true;
#else
    (void)leaf;
    (void)subLeaf;
    (void)out;
    return false;
#endif
}

bool IsCpuidSupported() {
    return ReadCpuid(0, 0, nullptr);
}

int TestProcessorFeature(int feature) {
#ifdef VANTREL_HAVE_CPUID
    // The x86-64 system saves the MMX, SSE and SSE2 state of every thread, so these run
    // wherever the processor reports them; 3DNow! is executed only when reported.
    CCpuidRegisters regs;
    switch (feature) {
    case eFeatureMmx:
        if (!ReadCpuid(1, 0, &regs) || !(regs.m_edx & (1u << 23)))
            return 0;
        __asm__ volatile("pxor %%mm0, %%mm0\n\temms" ::: "mm0");
        return 1;
    case eFeatureSse:
        if (!ReadCpuid(1, 0, &regs) || !(regs.m_edx & (1u << 25)))
            return 0;
        __asm__ volatile("xorps %%xmm0, %%xmm0" ::: "xmm0");
        return 1;
    case eFeatureSse2:
        if (!ReadCpuid(1, 0, &regs) || !(regs.m_edx & (1u << 26)))
            return 0;
        __asm__ volatile("xorpd %%xmm0, %%xmm0" ::: "xmm0");
        return 1;
    case eFeature3DNow:
        if (!ReadCpuid(kExtendedLeafBase + 1, 0, &regs) || !(regs.m_edx & (1u << 31)))
            return 0;
        __asm__ volatile("pfrcp %%mm0, %%mm0\n\temms" ::: "mm0");
        return 1;
    default:
        return 1;
    }
#else
    switch (feature) {
    case eFeatureMmx:
    case eFeatureSse:
    case eFeatureSse2:
    case eFeature3DNow:
        return 0;
    default:
        return 1;
    }
#endif
}

int DecodeProcessorFamily(std::uint32_t signature) {
    int family = static_cast<int>((signature >> 8) & 0xF);
    if (family == 15)
        family = static_cast<int>((signature >> 20) & 0xFF) * 16 + 15;
    return family;
}

const char* ProcessorModelName(const char* vendor, int family, int model) {
    if (!vendor)
        return "Unknown";
    for (const CModelRow& row : kModelRows) {
        if (std::strcmp(row.vendor, vendor) != 0)
            continue;
        if (row.family != -1 && row.family != family)
            continue;
        if (row.firstModel != -1 && (model < row.firstModel || model > row.lastModel))
            continue;
        return row.name;
    }
    return "Unknown";
}

int IdentifyProcessorWith(const CpuidReader& cpuid, const FeatureTester& test, CProcessorInfo* record) {
    CCpuidRegisters leaf0;
    if (!cpuid(0, 0, &leaf0))
        return 0;
    CCpuidRegisters leaf1;
    if (!cpuid(1, 0, &leaf1))
        leaf1 = CCpuidRegisters{};
    std::uint32_t extendedEdx = 0;
    CCpuidRegisters extended;
    if (cpuid(kExtendedLeafBase, 0, &extended) && (extended.m_eax & 0x80000000u)) {
        CCpuidRegisters extended1;
        if (cpuid(kExtendedLeafBase + 1, 0, &extended1))
            extendedEdx = extended1.m_edx;
    }

    int feature = 0;
    int osSupport = 0;
    const std::pair<int, bool> reported[] = {
        {eFeatureMmx, (leaf1.m_edx & (1u << 23)) != 0},
        {eFeature3DNow, (extendedEdx & (1u << 31)) != 0},
        {eFeatureSse, (leaf1.m_edx & (1u << 25)) != 0},
        {eFeatureSse2, (leaf1.m_edx & (1u << 26)) != 0},
    };
    for (const auto& [bit, present] : reported) {
        if (!present)
            continue;
        feature |= bit;
        if (test(bit))
            osSupport |= bit;
    }

    if (record) {
        *record = CProcessorInfo{};
        CopyVendor(leaf0, record->m_vendor);
        record->m_family = DecodeProcessorFamily(leaf1.m_eax);
        record->m_model = static_cast<int>((leaf1.m_eax >> 4) & 0xF);
        record->m_stepping = static_cast<int>(leaf1.m_eax & 0xF);
        std::snprintf(record->m_modelName, sizeof record->m_modelName, "%s",
                      ProcessorModelName(record->m_vendor, record->m_family, record->m_model));
        record->m_feature = feature;
        record->m_osSupport = osSupport;
        record->m_checks = kAllProcessorFeatures;
    }
    return feature;
}

int IdentifyProcessor(CProcessorInfo* record) {
    return IdentifyProcessorWith(ReadCpuid, TestProcessorFeature, record);
}

int GetCpuInfo(CProcessorInfo* record) {
    std::call_once(gCpuInfoOnce, [] { gCpuHardwareMask = IdentifyProcessor(&gCpuInfo); });
    if (record)
        *record = gCpuInfo;
    return gCpuHardwareMask;
}

int WorkerCountFromTopology(int coresPerPackage, int processors, int logicalPerPackage) {
    if (logicalPerPackage < 1)
        logicalPerPackage = 1;
    return std::clamp(coresPerPackage * processors / logicalPerPackage, 1, 8);
}

int CountCoresByCpuid(const CpuidReader& cpuid, int processors) {
    CCpuidRegisters leaf0;
    if (!cpuid(0, 0, &leaf0))
        return processors;
    char vendor[13];
    CopyVendor(leaf0, vendor);
    CCpuidRegisters leaf1;
    int logical = 1;
    if (std::strcmp(vendor, "GenuineIntel") == 0 && leaf0.m_eax != 0 && cpuid(1, 0, &leaf1) &&
        (leaf1.m_edx & (1u << 28)))
        logical = static_cast<int>((leaf1.m_ebx >> 16) & 0xFF);
    int cores = 1;
    CCpuidRegisters leaf4;
    if (leaf0.m_eax > 3 && cpuid(4, 0, &leaf4))
        cores = static_cast<int>(leaf4.m_eax >> 26) + 1;
    if (logical < 1)
        logical = 1;
    return std::max(1, cores * processors / logical);
}

int CountPhysicalCoresIn(const char* cpuFolder) {
    std::set<std::pair<int, int>> cores;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(cpuFolder, error)) {
        std::string name = entry.path().filename().string();
        if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
            name.find_first_not_of("0123456789", 3) != std::string::npos)
            continue;
        std::ifstream package(entry.path() / "topology" / "physical_package_id");
        std::ifstream core(entry.path() / "topology" / "core_id");
        int packageId = 0;
        int coreId = 0;
        if (package >> packageId && core >> coreId)
            cores.emplace(packageId, coreId);
    }
    return static_cast<int>(cores.size());
}

int GetPhysicalCoreCount() {
    static const int count = [] {
        int cores = CountPhysicalCoresIn("/sys/devices/system/cpu");
        if (cores > 0)
            return cores;
        long online = sysconf(_SC_NPROCESSORS_ONLN);
        return CountCoresByCpuid(ReadCpuid, online > 0 ? static_cast<int>(online) : 1);
    }();
    return count;
}

int GetWorkerThreadCount() {
    return std::clamp(GetPhysicalCoreCount(), 1, 8);
}
