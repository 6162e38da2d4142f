#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

#include "core/ModuleSnapshot.h"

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
    // The modules follow in address order, and the list ends.
    std::uint64_t previous = entry.m_base;
    int count = 1;
    while (snapshot.NextModule(entry)) {
        EXPECT_GT(entry.m_base, previous) << entry.m_path;
        previous = entry.m_base;
        ASSERT_LT(++count, 10000);
    }
    EXPECT_GT(count, 1); // the C library at least
    EXPECT_FALSE(snapshot.NextModule(entry));
    // A process that does not exist has no snapshot.
    EXPECT_FALSE(snapshot.Create(kSnapModule, INT_MAX));
}

} // namespace
