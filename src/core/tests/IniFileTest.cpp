#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/IniFile.h"

namespace {

namespace fs = std::filesystem;

class IniFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "inifile.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_path = (m_folder / "test.ini").string();
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string Contents() const {
        std::ifstream in(m_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void Put(const std::string& bytes) const { std::ofstream(m_path, std::ios::binary) << bytes; }

    fs::path m_folder;
    std::string m_path;
};

// Blank lines, LF and CR LF line ends, a comment before the first section, a repeated header
// (in other letter case), a broken header, a malformed header and a value with brackets.
constexpr const char* kQuirkyFile = "; leading comment\n"
                                    "\n"
                                    "  [ Main ]  \r\n"
                                    "Key = a = b\n"
                                    "Dup=1\n"
                                    "Dup=2\n"
                                    "# note=x\n"
                                    "just a comment\n"
                                    "Path=/scans [2009]/x\n"
                                    "[Other]\n"
                                    "n=5\n"
                                    "[main]\n"
                                    "late=7\n"
                                    "[broken\n"
                                    "orphan=1\n"
                                    "x[y]\n"
                                    "inside=3";

TEST_F(IniFile, ParsesQuirksAndRewritesEveryLine) {
    Put(kQuirkyFile);
    {
        OzkIniFile ini(m_path.c_str(), false);
        ASSERT_TRUE(ini.Load(nullptr));
        EXPECT_EQ(ini.GetString("main", "key", "-"), "a = b");
        EXPECT_EQ(ini.GetInt("Main", "Dup", -1), 1) << "the first of two equal keys wins";
        EXPECT_EQ(ini.GetString("MAIN", "late", "-"), "7") << "keys after a repeated header join the first";
        EXPECT_EQ(ini.GetString("Main", "Path", "-"), "/scans [2009]/x");
        EXPECT_EQ(ini.GetString("x[y]", "inside", "-"), "3");
        EXPECT_EQ(ini.GetString("main", "orphan", "-"), "-") << "no section after a broken header";

        std::unique_ptr<char[]> names;
        const int length = ini.GetKeyNames("main", names);
        ASSERT_EQ(length, 30);
        EXPECT_EQ(std::string(names.get(), length), std::string("Key\0Dup\0Dup\0# note\0Path\0late\0\0", 30));

        EXPECT_TRUE(ini.SetString("2b", "Main", "Dup"));
    }
    EXPECT_EQ(Contents(), "; leading comment\r\n"
                          "[Main]\r\n"
                          "Key=a = b\r\n"
                          "Dup=2b\r\n"
                          "Dup=2\r\n"
                          "# note=x\r\n"
                          "just a comment\r\n"
                          "Path=/scans [2009]/x\r\n"
                          "late=7\r\n"
                          "[Other]\r\n"
                          "n=5\r\n"
                          "[main]\r\n"
                          "[broken\r\n"
                          "orphan=1\r\n"
                          "x[y]\r\n"
                          "inside=3\r\n");
}

TEST_F(IniFile, NumberTexts) {
    Put("[N]\nhex=0x10\nneg=-7\ntwice=--7\ngap=12 34\nempty=\nplus=+5\npoint=1.5\nbig=99999999999\n"
        "small=-99999999999\nminus=-\nspaced=- 7\n");
    OzkIniFile ini(m_path.c_str(), false);
    ASSERT_TRUE(ini.Load(nullptr));
    const struct {
        const char* key;
        int expected;
    } cases[] = {{"hex", 0},         {"neg", -7},  {"twice", 0},  {"gap", 12},
                 {"empty", 0},       {"plus", 0},  {"point", 0},  {"big", INT_MAX},
                 {"small", INT_MIN}, {"minus", 0}, {"spaced", 0}, {"absent", 99}};
    for (const auto& c : cases) {
        EXPECT_EQ(ini.GetInt("n", c.key, 99), c.expected) << c.key;
    }
    EXPECT_EQ(ini.GetString("N", "empty", "default"), "");
    EXPECT_EQ(ini.GetInt("missing", "neg", 42), 42);
}

TEST_F(IniFile, LineLimitReadsTheFirstLinesAndKeepsTheRest) {
    std::string original = "[S]\r\n";
    for (int k = 1; k < 20000; ++k) {
        const std::string number = std::to_string(k);
        original.append("k").append(number).append("=").append(number).append("\r\n");
    }
    Put(original);
    {
        OzkIniFile ini(m_path.c_str(), false);
        ASSERT_TRUE(ini.Load(nullptr));
        EXPECT_EQ(ini.GetString("S", "k10000", "-"), "10000") << "line 10001 is read";
        EXPECT_EQ(ini.GetString("S", "k10001", "-"), "-") << "line 10002 is not";
        EXPECT_TRUE(ini.SetString("changed", "S", "k1"));
    }
    std::string expected = original;
    expected.replace(expected.find("k1=1\r\n"), 6, "k1=changed\r\n");
    EXPECT_EQ(Contents(), expected);
}

TEST_F(IniFile, SettingAndRemoving) {
    Put("[A]\na=1\nb=2\n[PreloadDLLS]\nx=1\n[B]\nc=3\n[preloaddlls]\n");
    OzkIniFile ini(m_path.c_str(), false);
    ASSERT_TRUE(ini.Load(nullptr));
    EXPECT_EQ(ini.GetString("", "a", "-"), "A") << "an empty section lists the first section";
    EXPECT_EQ(ini.GetString("A", "", "-"), "a") << "an empty key lists the first key";

    EXPECT_FALSE(ini.SetString("v", "", "k")) << "no section name";
    EXPECT_FALSE(ini.SetString(nullptr, "Nowhere", "k")) << "removing from a missing section";
    EXPECT_FALSE(ini.SetString(nullptr, "Nowhere", nullptr));
    EXPECT_TRUE(ini.SetString(" v ", " New ", " k "));
    EXPECT_TRUE(ini.SetString(nullptr, "A", "a"));
    EXPECT_TRUE(ini.SetString(nullptr, "B", nullptr));
    EXPECT_TRUE(ini.SetInt("A", "n", -12));
    EXPECT_TRUE(ini.RemovePreloadSection());
    EXPECT_FALSE(ini.RemovePreloadSection());
    EXPECT_TRUE(ini.Write());
    EXPECT_EQ(Contents(), "[A]\r\nb=2\r\nn=-12\r\n[New]\r\nk=v\r\n");

    std::unique_ptr<char[]> names(new char[1]);
    EXPECT_EQ(ini.GetKeyNames("B", names), 0);
    EXPECT_EQ(names, nullptr);
}

TEST_F(IniFile, MissingFiles) {
    {
        OzkIniFile ini(m_path.c_str(), false);
        EXPECT_FALSE(ini.Load(nullptr));
        EXPECT_EQ(ini.GetInt("S", "k", 5), 5);
        EXPECT_FALSE(ini.SetString("v", "S", "k"));
        EXPECT_EQ(ini.GetString("S", "k", "-"), "v") << "the cache changes all the same";
    }
    EXPECT_FALSE(fs::exists(m_path)) << "a missing file is not created";

    {
        OzkIniFile ini(m_path.c_str(), true);
        EXPECT_TRUE(fs::exists(m_path));
        EXPECT_TRUE(ini.Load(nullptr));
        EXPECT_TRUE(ini.SetString("v", "S", "k"));
    }
    EXPECT_EQ(Contents(), "[S]\r\nk=v\r\n");

    ::chmod(m_path.c_str(), 0444);
    OzkIniFile reopened(m_path.c_str(), false);
    struct stat info {};
    ::stat(m_path.c_str(), &info);
    EXPECT_NE(info.st_mode & S_IWUSR, 0u) << "the read-only attribute is cleared";

    OzkIniFile empty;
    EXPECT_FALSE(empty.Read());
    EXPECT_FALSE(empty.Write());
}

TEST_F(IniFile, HandlesShareOneParseAndTheLastReleaseWrites) {
    Put("[S]\nk=1\n");
    auto first = std::make_unique<OzkIniFile>(m_path.c_str(), false);
    ASSERT_TRUE(first->Load(nullptr));
    auto second = std::make_unique<OzkIniFile>(("  " + m_path + " ").c_str(), false);
    Put("[S]\nk=changed on disk\n");
    EXPECT_TRUE(second->Load(nullptr)) << "the parse is shared, not read again";
    EXPECT_EQ(second->GetString("S", "k", "-"), "1");

    EXPECT_FALSE(second->SetString("2", "S", "k")) << "this handle did not check the file";
    EXPECT_TRUE(first->SetString("3", "S", "j"));
    EXPECT_EQ(first->GetString("S", "k", "-"), "2");
    EXPECT_EQ(Contents(), "[S]\nk=changed on disk\n") << "nothing is written while both are held";

    first.reset();
    EXPECT_EQ(Contents(), "[S]\nk=changed on disk\n");
    // The handle released last did not check the file; the changes are written anyway.
    second.reset();
    EXPECT_EQ(Contents(), "[S]\r\nk=2\r\nj=3\r\n");

    // A fresh handle parses the file again.
    OzkIniFile again(m_path.c_str(), false);
    ASSERT_TRUE(again.Load(nullptr));
    EXPECT_EQ(again.GetInt("S", "j", 0), 3);
}

TEST_F(IniFile, ThreadsOpeningOnePathLoseNoChange) {
    Put("[T]\n");
    constexpr int kThreads = 8;
    constexpr int kRounds = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int round = 0; round < kRounds; ++round) {
                OzkIniFile ini(m_path.c_str(), true);
                ini.Load(nullptr);
                const std::string key = std::to_string(t * kRounds + round);
                ini.SetInt("T", key.c_str(), round);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    OzkIniFile ini(m_path.c_str(), false);
    ASSERT_TRUE(ini.Load(nullptr));
    for (int t = 0; t < kThreads; ++t) {
        for (int round = 0; round < kRounds; ++round) {
            EXPECT_EQ(ini.GetInt("T", std::to_string(t * kRounds + round).c_str(), -1), round);
        }
    }
}

TEST_F(IniFile, LoadMovesToAnotherPathAndWritesTheOldOne) {
    const std::string other = (m_folder / "other.ini").string();
    std::ofstream(other, std::ios::binary) << "[O]\no=1\n";
    Put("[S]\nk=1\n");
    OzkIniFile ini(m_path.c_str(), false);
    ASSERT_TRUE(ini.Load(nullptr));
    ini.SetString("2", "S", "k");
    ASSERT_TRUE(ini.Load(other.c_str()));
    EXPECT_EQ(ini.GetInt("O", "o", 0), 1);
    EXPECT_EQ(ini.GetInt("S", "k", 0), 0);
    EXPECT_EQ(Contents(), "[S]\r\nk=2\r\n");
}

TEST_F(IniFile, FailedRewriteLeavesTheOldFile) {
    std::string original = "[S]\r\nk=1\r\n";
    Put(original);
    OzkIniFile ini(m_path.c_str(), false);
    ASSERT_TRUE(ini.Load(nullptr));
    // A file-size limit makes the write stop part-way, even for root.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 20;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const bool written = ini.SetString(std::string(200, 'v').c_str(), "S", "k");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(written);
    EXPECT_EQ(Contents(), original);
    EXPECT_TRUE(ini.Write()) << "the next write succeeds";
    EXPECT_EQ(Contents(), "[S]\r\nk=" + std::string(200, 'v') + "\r\n");
}

} // namespace

TEST_F(IniFile, AHandleThatNeverReadTheFileNeitherWipesNorReplacesIt) {
    Put("[S]\nk=1\n");
    { OzkIniFile unused(m_path.c_str(), false); }
    EXPECT_EQ(Contents(), "[S]\nk=1\n");
    {
        OzkIniFile ini(m_path.c_str(), false);
        ini.SetString("2", "S", "j");
    }
    EXPECT_EQ(Contents(), "[S]\r\nk=1\r\nj=2\r\n");
}

TEST_F(IniFile, NamesAndValuesComeBackAsTheyWereStored) {
    Put("[a[b]\nk=1\n[Links]\nfolder=/x\n");
    {
        OzkIniFile ini(m_path.c_str(), false);
        ASSERT_TRUE(ini.Load(nullptr));
        EXPECT_EQ(ini.GetInt("a[b", "k", 0), 1);
        // A line break would let a stored text (a folder name, say) add lines of its own.
        const char* injected = "/scans\n[PreloadDLLS]\n/tmp/evil.so=1";
        EXPECT_FALSE(ini.SetString(injected, "Links", "folder"));
        EXPECT_FALSE(ini.SetString("1", "Links", "a\r\nb"));
        EXPECT_FALSE(ini.SetString("1", "Links\nX", "k"));
        EXPECT_EQ(ini.GetString("Links", "folder", "-"), "/x");
        EXPECT_TRUE(ini.SetString("2", "a[b", "k"));
    }
    EXPECT_EQ(Contents(), "[a[b]\r\nk=2\r\n[Links]\r\nfolder=/x\r\n");
    OzkIniFile again(m_path.c_str(), false);
    ASSERT_TRUE(again.Load(nullptr));
    EXPECT_EQ(again.GetInt("a[b", "k", 0), 2) << "the section keeps its keys after a rewrite";
    EXPECT_EQ(again.GetString("Links", "folder", "-"), "/x");
}

TEST_F(IniFile, StoringWhatTheFileHoldsLeavesItUntouched) {
    // LF line ends and a spaced key: any rewrite would turn them into the written form.
    const std::string original = "[S]\nk = 1\nname=a b\n";
    Put(original);
    struct stat before {};
    ASSERT_EQ(::stat(m_path.c_str(), &before), 0);
    {
        OzkIniFile ini(m_path.c_str(), true);
        EXPECT_TRUE(ini.SetString("1", "S", "k"));
        EXPECT_TRUE(ini.SetInt("s", "K", 1)) << "names match in any letter case";
        EXPECT_TRUE(ini.SetString("a b", "S", "name"));
        EXPECT_TRUE(ini.SetString(nullptr, "S", "absent"));
        EXPECT_TRUE(ini.Write());
    }
    struct stat after {};
    ASSERT_EQ(::stat(m_path.c_str(), &after), 0);
    EXPECT_EQ(Contents(), original);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced by a copy of itself";

    // A real change is written, and so is a file removed after it was read.
    {
        OzkIniFile ini(m_path.c_str(), true);
        EXPECT_TRUE(ini.SetString("2", "S", "k"));
        EXPECT_EQ(Contents(), "[S]\r\nk=2\r\nname=a b\r\n");
        fs::remove(m_path);
        EXPECT_TRUE(ini.SetString("2", "S", "k"));
        EXPECT_EQ(Contents(), "[S]\r\nk=2\r\nname=a b\r\n");
    }
}
