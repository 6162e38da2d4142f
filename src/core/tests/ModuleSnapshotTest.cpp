#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ModuleSnapshot.h"
#include "core/SystemHelpers.h"

namespace {

TEST(ModuleSnapshot, FlagsZeroIsInvalidAndModuleFlagsListTheProgramFirst) {
    CModuleSnapshot snapshot(0, ::getpid());
    EXPECT_FALSE(snapshot.IsValid());
    SModuleEntry entry;
    EXPECT_FALSE(snapshot.FirstModule(entry));
    EXPECT_FALSE(snapshot.Create(0, ::getpid()));

    ASSERT_TRUE(snapshot.Create(kSnapModule, ::getpid()));
    ASSERT_TRUE(snapshot.FirstModule(entry));
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(entry.m_path, program);
    EXPECT_EQ(entry.m_name, std::filesystem::path(program).filename().string());
    EXPECT_GT(entry.m_size, 0u);
    EXPECT_TRUE(entry.m_mainProgram);
    // The modules follow in address order, and the list ends.
    std::uint64_t previous = entry.m_base;
    int count = 1;
    while (snapshot.NextModule(entry)) {
        EXPECT_GT(entry.m_base, previous) << entry.m_path;
        EXPECT_FALSE(entry.m_mainProgram) << entry.m_path;
        previous = entry.m_base;
        ASSERT_LT(++count, 10000);
    }
    EXPECT_GT(count, 1); // the C library at least
    EXPECT_FALSE(snapshot.NextModule(entry));
    // A process that does not exist has no snapshot.
    EXPECT_FALSE(snapshot.Create(kSnapModule, INT_MAX));
}

// The listing of modules that fragment the address space takes them from a snapshot: it
// lists exactly the snapshot's modules that lie in the kept-free range, in its order.
TEST(ModuleSnapshot, TheFragmentingModuleListingListsTheSnapshotsModulesInTheRange) {
    std::vector<std::string> expected;
    CModuleSnapshot snapshot(kSnapModule, ::getpid());
    SModuleEntry entry;
    for (bool more = snapshot.FirstModule(entry); more; more = snapshot.NextModule(entry))
        if (entry.m_base >= 0x400001 && entry.m_base <= 0x6FFFFFFF)
            expected.push_back(entry.m_path);
    std::vector<std::string> paths;
    std::vector<std::string> lines;
    ListFragmentingModules(paths, lines, ::getpid());
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(lines.size(), expected.size());

    paths.clear();
    lines.clear();
    ListFragmentingModules(paths, lines, INT_MAX);
    EXPECT_TRUE(paths.empty());
    EXPECT_TRUE(lines.empty());
}

} // namespace
