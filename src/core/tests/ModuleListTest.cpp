// Modules in the address range the program keeps free: the maps parser, the preferred load
// address of ELF images and the report lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/MessageBox.h"
#include "platform/StringConversions.h"
#include "core/SystemHelpers.h"
#include "platform/ModuleMaps.h"

namespace {

// A minimal 64-bit ELF image: the header and one loadable segment at the address.
std::vector<std::uint8_t> ElfImage(std::uint64_t vaddr, std::uint64_t align) {
    std::vector<std::uint8_t> image(64 + 56, 0);
    auto put = [&image](std::size_t at, std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    image[0] = 0x7f;
    image[1] = 'E';
    image[2] = 'L';
    image[3] = 'F';
    image[4] = 2;   // 64-bit
    image[5] = 1;   // little-endian
    put(32, 64, 8); // program headers right after the header
    put(54, 56, 2);
    put(56, 1, 2);
    put(64, 1, 4); // PT_LOAD
    put(64 + 16, vaddr, 8);
    put(64 + 48, align, 8);
    return image;
}

} // namespace

TEST(ModuleList, MapsAreGroupedByFile) {
    const std::string maps = "00400000-00401000 r--p 00000000 08:01 12 /opt/app/bin/app\n"
                             "00401000-00405000 r-xp 00001000 08:01 12 /opt/app/bin/app\n"
                             "00600000-00602000 rw-p 00000000 00:00 0 [heap]\n"
                             "10000000-10003000 r-xp 00000000 08:01 13 /opt/app/lib/with space.so\n"
                             "20000000-20001000 r-xp 00000000 08:01 14 /tmp/gone.so (deleted)\n"
                             "garbage line\n"
                             "30000000-20000000 r-xp 00000000 08:01 15 /backwards.so\n";
    std::vector<CModuleMapping> modules = ParseProcMaps(maps, "/opt/app/bin/app");
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0].m_base, 0x400000u);
    EXPECT_EQ(modules[0].m_size, 0x5000u);
    EXPECT_TRUE(modules[0].m_mainProgram);
    EXPECT_EQ(modules[1].m_path, "/opt/app/lib/with space.so");
    EXPECT_FALSE(modules[1].m_mainProgram);

    std::vector<CModuleMapping> own = ListProcessModules(getpid());
    ASSERT_FALSE(own.empty());
    bool foundMain = false;
    for (const CModuleMapping& module : own)
        foundMain |= module.m_mainProgram;
    EXPECT_TRUE(foundMain);
}

TEST(ModuleList, PreferredLoadAddressOfElfHeaders) {
    std::vector<std::uint8_t> image = ElfImage(0x500123, 0x1000);
    std::uint64_t address = 1;
    ASSERT_TRUE(PreferredLoadAddress(image.data(), image.size(), &address));
    EXPECT_EQ(address, 0x500000u);
    EXPECT_FALSE(PreferredLoadAddress(image.data(), 100, &address)); // cut program header
    image[4] = 1;
    EXPECT_FALSE(PreferredLoadAddress(image.data(), image.size(), &address)); // 32-bit
    std::uint64_t exe = 0;
    EXPECT_TRUE(ReadPreferredLoadAddress("/proc/self/exe", &exe));
    EXPECT_FALSE(ReadPreferredLoadAddress("/nonexistent", &exe));
}

TEST(ModuleList, ReportLinesOfModulesInTheKeptRange) {
    namespace fs = std::filesystem;
    fs::path file = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "fixed.so";
    std::vector<std::uint8_t> image = ElfImage(0x500000, 0x1000);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    CModuleMapping program{0x400000, 0x5000, "/opt/app/bin/app", true}; // starts at the range's edge
    CModuleMapping fixed{0x500000, 0x3000, file.string(), false};
    CModuleMapping moved{0x600000, 0x2000, "/no/such/file.so", false};
    CModuleMapping high{0x7f0000000000, 0x1000, "/lib/high.so", false};
    std::vector<std::string> paths, lines;
    ListFragmentingModulesFrom({program, fixed, moved, high}, paths, lines);
    EXPECT_EQ(paths, (std::vector<std::string>{file.string(), "/no/such/file.so"}));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "\r\nModules Information:\r\n  Usage  BaseAddr(ImagAddr)      Size  Module\r\n"
                        "      1  00500000               12288  " +
                            file.string() + "\r\n");
    EXPECT_EQ(lines[1], "      1  00600000(00000000)      8192  /no/such/file.so\r\n");
    fs::remove(file);

    // This process (position-independent, loaded high) has nothing in the range.
    GetHeadlessMessageBoxPresenter().TakeShown();
    std::vector<std::string> reported{"stale"};
    CheckMemoryFragmentingDlls(&reported, nullptr, "", true, true);
    EXPECT_EQ(reported, std::vector<std::string>{"stale"}); // no ini path: nothing at all
    CheckMemoryFragmentingDlls(&reported, nullptr, "/tmp/UserLinks.ini", true, true);
    EXPECT_TRUE(reported.empty());
    auto shown = GetHeadlessMessageBoxPresenter().TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].m_text, u"No DLL problems found.");
    EXPECT_EQ(GetModuleImageBase(0, getpid()), 0u);
}
