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

namespace {

// Stands in two libraries of a 32-bit process's low address range; the files exist in the
// test's folder, one named with capitals.
std::vector<std::string> gProbePaths;
void ProbeModules(std::vector<std::string>& paths, std::vector<std::string>& lines) {
    paths = gProbePaths;
    for (const std::string& path : gProbePaths)
        lines.push_back("      1  00500000               12288  " + path + "\r\n");
}

class CAnswering : public CHeadlessMessageBoxPresenter {
public:
    explicit CAnswering(int answer) : m_answer(answer) {}
    int ShowBox(const CMessageBoxRequest& request) override {
        CHeadlessMessageBoxPresenter::ShowBox(request);
        return m_answer;
    }
    int m_answer;
};

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(FragmentationCheck, NamesTheListedLibrariesForPreloadingWhenWritingAndAllowed) {
    namespace fs = std::filesystem;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fragcheck-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    const std::string kept = (root / "libKeep.so").string();      // already named, other case
    const std::string fresh = (root / "libScanIO.so.2").string(); // to be named, case kept
    const std::string language = (root / "VantrelLang.so").string();
    for (const std::string& file : {kept, fresh, language})
        std::ofstream(file) << "x";
    gProbePaths = {kept, fresh, language};
    SetFragmentingModulesProbe(&ProbeModules);
    SetFragmentationCheckExclusions({"vantrellang"});
    const fs::path ini = root / "UserLinks.ini";
    const std::string start = "[Other]\r\nkeep=yes\r\n[PreloadDLLS]\r\n" + (root / "libkeep.so").string() + "=1\r\n";
    auto reset = [&] { std::ofstream(ini, std::ios::binary) << start; };
    struct Case {
        const char* name;
        bool ask, write;
        int answer;
        bool written;
    } cases[] = {
        {"silent and writing", false, true, IDYES, true},
        {"asked, answered Yes", true, true, IDYES, true},
        {"asked, answered No", true, true, IDNO, false},
        {"reporting only", false, false, IDYES, false},
        {"asked, Yes, not writing", true, false, IDYES, false},
    };
    for (const Case& c : cases) {
        reset();
        CAnswering presenter(c.answer);
        SetMessageBoxPresenter(&presenter);
        std::vector<std::string> lines, paths;
        CheckMemoryFragmentingDlls(&lines, &paths, ini.string(), c.ask, c.write);
        SetMessageBoxPresenter(nullptr);
        EXPECT_EQ(paths, gProbePaths) << c.name;
        ASSERT_EQ(lines.size(), 3u) << c.name;
        const auto shown = presenter.TakeShown();
        ASSERT_EQ(shown.size(), c.ask ? 1u : 0u) << c.name;
        if (c.ask) {
            const std::string text = WideToUtf8String(shown[0].m_text);
            EXPECT_EQ(text.rfind("Following DLL(s) might fragment the memoryspace:\r\n" + lines[0], 0), 0u) << c.name;
            EXPECT_TRUE(text.ends_with("\r\nDo you want to fix the problem?\r\n(Any changes takes affect after "
                                       "Vantrel is re-launched.)"))
                << c.name;
        }
        const std::string after = ReadText(ini);
        if (c.written) {
            // The new library once with the value 1 and its own letter case; the one already
            // named and the language library not again; the other section untouched.
            EXPECT_NE(after.find(fresh + "=1"), std::string::npos) << c.name << "\n" << after;
            EXPECT_EQ(after.find(kept + "="), std::string::npos) << c.name << "\n" << after;
            EXPECT_EQ(after.find("VantrelLang"), std::string::npos) << c.name << "\n" << after;
            EXPECT_NE(after.find("keep=yes"), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(after, start) << c.name;
        }
    }
    // A missing ini file is not created.
    fs::remove(ini);
    CheckMemoryFragmentingDlls(nullptr, nullptr, ini.string(), false, true);
    EXPECT_FALSE(fs::exists(ini));
    SetFragmentingModulesProbe(nullptr);
    SetFragmentationCheckExclusions({});
    fs::remove_all(root);
}
