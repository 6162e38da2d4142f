// Processor identification over a scripted CPUID, the model table, and the one core count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/ProcessorInfo.h"

namespace {

// A processor described by its CPUID leaves; a leaf not listed cannot be read.
struct CFakeProcessor {
    std::map<std::uint32_t, CCpuidRegisters> leaves;

    CpuidReader Reader() const {
        return [this](std::uint32_t leaf, std::uint32_t, CCpuidRegisters* out) {
            auto found = leaves.find(leaf);
            if (found == leaves.end())
                return false;
            *out = found->second;
            return true;
        };
    }
};

CCpuidRegisters VendorLeaf(const char* vendor, std::uint32_t maxLeaf) {
    auto word = [vendor](int at) {
        std::uint32_t value = 0;
        std::memcpy(&value, vendor + at, 4);
        return value;
    };
    return {maxLeaf, word(0), word(8), word(4)};
}

constexpr std::uint32_t kMmx = 1u << 23, kSse = 1u << 25, kSse2 = 1u << 26, kHtt = 1u << 28;

} // namespace

TEST(ProcessorInfo, FillsTheRecordFromTheLeaves) {
    CFakeProcessor cpu;
    cpu.leaves[0] = VendorLeaf("GenuineIntel", 5);
    cpu.leaves[1] = {0x00000F24, 0, 0, kMmx | kSse | kSse2}; // family 15, model 2, stepping 4
    cpu.leaves[0x80000000] = {0x80000004, 0, 0, 0};
    cpu.leaves[0x80000001] = {0, 0, 0, 0};
    CProcessorInfo record;
    int tested = 0;
    int bits = IdentifyProcessorWith(
        cpu.Reader(),
        [&](int feature) {
            tested |= feature;
            return 1;
        },
        &record);
    EXPECT_EQ(bits, 7);
    EXPECT_EQ(tested, 7); // 3DNow! is not reported, so not tested
    EXPECT_STREQ(record.m_vendor, "GenuineIntel");
    EXPECT_STREQ(record.m_modelName, "INTEL Pentium(R) 4");
    EXPECT_EQ(record.m_family, 15);
    EXPECT_EQ(record.m_model, 2);
    EXPECT_EQ(record.m_stepping, 4);
    EXPECT_EQ(record.m_feature, 7);
    EXPECT_EQ(record.m_osSupport, 7);
    EXPECT_EQ(record.m_checks, 15);
}

TEST(ProcessorInfo, AnExtensionWhoseTestFailsIsReportedButNotSupported) {
    CFakeProcessor cpu;
    cpu.leaves[0] = VendorLeaf("AuthenticAMD", 1);
    cpu.leaves[1] = {0x00000580, 0, 0, kMmx | kSse};
    cpu.leaves[0x80000000] = {0x80000001, 0, 0, 0};
    cpu.leaves[0x80000001] = {0, 0, 0, 1u << 31};
    CProcessorInfo record;
    IdentifyProcessorWith(
        cpu.Reader(), [](int feature) { return feature == 2 ? 0 : 1; }, &record);
    EXPECT_EQ(record.m_feature, 1 | 2 | 8);
    EXPECT_EQ(record.m_osSupport, 1 | 8);
    EXPECT_STREQ(record.m_modelName, "AMD K6-2");
}

TEST(ProcessorInfo, ExtendedLeavesAreReadOnlyWhenTheirTopBitIsSet) {
    CFakeProcessor cpu;
    cpu.leaves[0] = VendorLeaf("AuthenticAMD", 1);
    cpu.leaves[1] = {0x00000600, 0, 0, 0};
    cpu.leaves[0x80000000] = {0x00000001, 0, 0, 0}; // no extended range
    cpu.leaves[0x80000001] = {0, 0, 0, 1u << 31};
    EXPECT_EQ(IdentifyProcessorWith(
                  cpu.Reader(), [](int) { return 1; }, nullptr),
              0);
}

TEST(ProcessorInfo, WithoutCpuidNothingChanges) {
    CFakeProcessor none;
    CProcessorInfo record;
    std::strcpy(record.m_vendor, "Keep");
    record.m_family = 42;
    EXPECT_EQ(IdentifyProcessorWith(
                  none.Reader(), [](int) { return 1; }, &record),
              0);
    EXPECT_STREQ(record.m_vendor, "Keep");
    EXPECT_EQ(record.m_family, 42);
}

TEST(ProcessorInfo, FamilyAndModelNames) {
    EXPECT_EQ(DecodeProcessorFamily(0x00100F00), 31);
    EXPECT_EQ(DecodeProcessorFamily(0x00000F00), 15);
    EXPECT_EQ(DecodeProcessorFamily(0x00A00652), 6); // extended family only counts for 15
    struct Case {
        const char* vendor;
        int family;
        int model;
        const char* name;
    };
    const Case cases[] = {
        {"AuthenticAMD", 4, 9, "AMD Am486"},
        {"AuthenticAMD", 5, 3, "AMD K5"},
        {"AuthenticAMD", 5, 4, "Unknown"},
        {"AuthenticAMD", 5, 15, "AMD K6-3"},
        {"GenuineIntel", 4, 6, "Unknown"},
        {"GenuineIntel", 6, 5, "INTEL Pentium-II"},
        {"GenuineIntel", 6, 10, "INTEL Pentium-III"},
        {"GenuineIntel", 6, 9, "Unknown"},
        {"GenuineIntel", 15, 1, "Unknown"},
        {"CyrixInstead", 9, 9, "Cyrix"},
        {"CentaurHauls", 6, 0, "Centaur"},
        {"Other", 6, 0, "Unknown"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(ProcessorModelName(c.vendor, c.family, c.model), c.name)
            << c.vendor << c.family << c.model;
}

TEST(ProcessorInfo, ThisProcessorHasTheExtensionsOfItsArchitecture) {
#if defined(__x86_64__)
    ASSERT_TRUE(IsCpuidSupported());
    CProcessorInfo record;
    int bits = GetCpuInfo(&record);
    EXPECT_EQ(bits & 7, 7); // every x86-64 processor has MMX, SSE and SSE2
    EXPECT_EQ(record.m_osSupport & 7, 7);
    EXPECT_EQ(std::strlen(record.m_vendor), 12u);
    EXPECT_EQ(TestProcessorFeature(eFeatureSse2), 1);
    EXPECT_EQ(TestProcessorFeature(64), 1);
#else
    GTEST_SKIP() << "not an x86-64 processor";
#endif
}

TEST(ProcessorInfo, WorkerCountsByTopology) {
    EXPECT_EQ(WorkerCountFromTopology(16, 32, 2), 8); // a 16-core processor
    EXPECT_EQ(WorkerCountFromTopology(1, 2, 2), 1);   // one core, two logical processors
    EXPECT_EQ(WorkerCountFromTopology(4, 8, 8), 4);

    CFakeProcessor cpu;
    cpu.leaves[0] = VendorLeaf("GenuineIntel", 4);
    cpu.leaves[1] = {0, 16u << 16, 0, kHtt};
    cpu.leaves[4] = {7u << 26, 0, 0, 0};
    EXPECT_EQ(CountCoresByCpuid(cpu.Reader(), 16), 8);
    cpu.leaves[1].m_edx = 0; // without the logical-processor bit each processor counts
    EXPECT_EQ(CountCoresByCpuid(cpu.Reader(), 16), 128);
}

TEST(ProcessorInfo, PhysicalCoresComeFromTheSysfsTopology) {
    namespace fs = std::filesystem;
    fs::path root = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "cpu-topology";
    fs::remove_all(root);
    // Two packages of two cores with two threads each, and entries that are not processors.
    int index = 0;
    for (int package = 0; package < 2; ++package)
        for (int core = 0; core < 2; ++core)
            for (int thread = 0; thread < 2; ++thread) {
                fs::path topology = root / ("cpu" + std::to_string(index++)) / "topology";
                fs::create_directories(topology);
                std::ofstream(topology / "physical_package_id") << package << "\n";
                std::ofstream(topology / "core_id") << core << "\n";
            }
    fs::create_directories(root / "cpufreq");
    fs::create_directories(root / "cpu9" / "topology"); // unreadable topology: skipped
    EXPECT_EQ(CountPhysicalCoresIn(root.c_str()), 4);
    EXPECT_EQ(CountPhysicalCoresIn((root / "missing").c_str()), 0);
    fs::remove_all(root);

    int workers = GetWorkerThreadCount();
    EXPECT_GE(workers, 1);
    EXPECT_LE(workers, 8);
    EXPECT_EQ(workers, std::min(8, std::max(1, GetPhysicalCoreCount())));
}
