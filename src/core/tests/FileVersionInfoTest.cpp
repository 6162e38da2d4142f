// Version information: string-table paths, translations, missing and long values, the
// program's own version, and the numbers parsed from version texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/DebugSettings.h"
#include "core/FileVersionInfo.h"
#include "core/PlatformPtr.h"
#include "platform/StringConversions.h"
#include "core/SystemHelpers.h"
#include "core/WindowsVersion.h"
#include "platform/ProcessorInfo.h"

namespace {

// A resource with the given translation and the values of kinds 1 to 12 (but 10) in the
// string table of that translation.
CVersionResource Resource(int language, int codePage, const char* table) {
    CVersionResource resource;
    resource.m_hasTranslation = true;
    resource.m_language = static_cast<std::uint16_t>(language);
    resource.m_codePage = static_cast<std::uint16_t>(codePage);
    resource.m_fixed.m_signature = 0xFEEF04BD;
    resource.m_fixed.m_fileVersionMS = 0x00050000;
    for (int kind = 1; kind <= 12; ++kind)
        if (kind != 10)
            resource.m_values[std::string("\\StringFileInfo\\") + table + "\\" + VersionValueName(kind)] =
                Utf8StringToWide(std::string(table) + " " + VersionValueName(kind));
    return resource;
}

std::string Path(int language, int kind, int codePage) {
    std::string path = "unchanged";
    return BuildStringPath(language, kind, codePage, path) ? path : std::string();
}

} // namespace

TEST(FileVersionInfo, StringPaths) {
    EXPECT_EQ(Path(1031, 3, 1252), "\\StringFileInfo\\040704E4\\FileVersion");
    EXPECT_EQ(Path(1033, 1, 1200), "\\StringFileInfo\\040904B0\\CompanyName");
    EXPECT_EQ(Path(1034, 12, 1200), "\\StringFileInfo\\040a04B0\\SpecialBuild");
    EXPECT_EQ(Path(2052, 7, 1252), "\\StringFileInfo\\080404E4\\ProductName");
    EXPECT_EQ(Path(1030, 3, 1200), "");
    EXPECT_EQ(Path(1033, 3, 437), "");
    EXPECT_EQ(Path(1033, 0, 1200), "");
    EXPECT_EQ(Path(1033, 13, 1200), "");
}

TEST(FileVersionInfo, TranslationsDecideTheStringTable) {
    CFileVersionInfo english;
    ASSERT_TRUE(english.LoadFrom(Resource(1033, 1200, "040904B0"), 1033));
    EXPECT_EQ(english.m_language, 0xFFFF); // the request was kept
    EXPECT_EQ(english.m_codePage, 0xFFFF);
    EXPECT_EQ(english.m_companyName, u"040904B0 CompanyName");
    EXPECT_EQ(english.GetText(12), u"040904B0 SpecialBuild");
    EXPECT_EQ(english.m_legalTrademarks, u""); // missing value
    EXPECT_EQ(english.m_fixed.m_fileVersionMS, 0x00050000u);

    CFileVersionInfo german;
    ASSERT_TRUE(german.LoadFrom(Resource(1031, 1252, "040704E4"), 1033));
    EXPECT_EQ(german.m_language, 1031);
    EXPECT_EQ(german.m_codePage, 1252);
    EXPECT_EQ(german.m_fileVersion, u"040704E4 FileVersion");

    CFileVersionInfo danish;
    danish.m_comments = u"kept";
    ASSERT_TRUE(danish.LoadFrom(Resource(1030, 1200, "040604B0"), 1033));
    EXPECT_EQ(danish.m_fixed.m_signature, 0xFEEF04BDu);
    EXPECT_EQ(danish.m_fileVersion, u"");
    EXPECT_EQ(danish.m_comments, u"kept");
}

TEST(FileVersionInfo, LongValuesAreCut) {
    CVersionResource resource = Resource(1033, 1200, "040904B0");
    resource.m_values["\\StringFileInfo\\040904B0\\Comments"] = std::u16string(600, u'x');
    CFileVersionInfo info;
    info.LoadFrom(resource, 1033);
    EXPECT_EQ(info.m_comments.size(), kMaxVersionValueLength);
}

TEST(FileVersionInfo, OnlyTheProgramsOwnFilesHaveVersionInformation) {
    int major, minor, build, revision;
    GetProgramVersionNumbers(major, minor, build, revision);
    CFileVersionInfo info;
    ASSERT_TRUE(info.Load("/proc/self/exe", 1033));
    EXPECT_EQ(info.m_language, 0xFFFF);
    EXPECT_EQ(info.m_productName, u"Vantrel");
    EXPECT_EQ(info.m_fileVersion,
              Utf8StringToWide(std::to_string(major) + ", " + std::to_string(minor) + ", " +
                               std::to_string(build) + ", " + std::to_string(revision)));
    EXPECT_EQ(info.m_fixed.m_fileVersionMS, static_cast<std::uint32_t>(major << 16 | minor));
    EXPECT_EQ(GetFileVersionString("/proc/self/exe"), info.m_fileVersion);

    CFileVersionInfo other;
    EXPECT_FALSE(other.Load("/bin/sh", 1033));
    EXPECT_FALSE(other.Load("/nonexistent/file", 1033));
    EXPECT_EQ(other.m_fixed.m_signature, 0u);
    EXPECT_EQ(GetFileVersionString("/bin/sh"), u"");
}

TEST(FileVersionInfo, ALanguagePacksStringTableCarriesTheVersionAfterVee) {
    namespace fs = std::filesystem;
    char folder[] = "/tmp/vantrel-pack-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const fs::path root(folder);
    fs::create_directories(root / "Language" / "German");
    fs::create_directories(root / "Other" / "German");
    for (const fs::path& file : {root / "Language" / "German" / "Strings.xml", root / "Other" / "German" / "Strings.xml",
                                 root / "Language" / "German" / "Images.xml"})
        std::ofstream(file) << "<strings/>";

    int major, minor, build, revision;
    GetProgramVersionNumbers(major, minor, build, revision);
    CFileVersionInfo pack;
    ASSERT_TRUE(pack.Load((root / "Language" / "German" / "Strings.xml").string(), 1033));
    EXPECT_EQ(pack.m_fileVersion.substr(0, 10), u"Vantrel v.");
    EXPECT_EQ(pack.m_fileVersion.substr(10, std::to_string(major).size() + 1), Utf8StringToWide(std::to_string(major) + "."));
    EXPECT_EQ(pack.m_productName, u"Vantrel");
    EXPECT_EQ(pack.m_fixed.m_fileVersionMS, static_cast<std::uint32_t>(major << 16 | minor));
    // Only a table in a language folder below "Language" is a pack; a missing one has nothing.
    CFileVersionInfo other;
    EXPECT_FALSE(other.Load((root / "Other" / "German" / "Strings.xml").string(), 1033));
    EXPECT_FALSE(other.Load((root / "Language" / "German" / "Images.xml").string(), 1033));
    EXPECT_FALSE(other.Load((root / "Language" / "French" / "Strings.xml").string(), 1033));
    fs::remove_all(root);
}

TEST(SystemHelpers, VersionNumbers) {
    struct Case {
        const char* text;
        bool ok;
        int major, minor, build;
    } cases[] = {
        {"5, 0, 2134, 1", true, 5, 0, 2134}, {"5.0.2134.1", true, 5, 0, 2134}, {"6.1.7600", true, 6, 1, 7600},
        {"5,0,2134", true, 5, 0, 2134},      {"5.0", false, 0, 0, 0},          {"", false, 0, 0, 0},
        {"version 5", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int major = 0, minor = 0, build = 0;
        EXPECT_EQ(ParseVersionNumbers(c.text, major, minor, build), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(major, c.major);
            EXPECT_EQ(minor, c.minor);
            EXPECT_EQ(build, c.build);
        }
    }

    // The program file itself, named as it stands and by the program folder.
    int major = -1, minor = -1, build = -1;
    std::string name = "/proc/self/exe";
    std::u16string text;
    EXPECT_TRUE(GetFileVersionNumbers(name, eVersionFolderNone, major, minor, build, text));
    EXPECT_FALSE(text.empty());
    name = "no-such-library.so";
    EXPECT_FALSE(GetFileVersionNumbers(name, eVersionFolderCurrent, major, minor, build, text));
    EXPECT_NE(name, "no-such-library.so"); // prefixed in place
    name = "x";
    EXPECT_FALSE(GetFileVersionNumbers(name, 4, major, minor, build, text));
    name = std::string(300, 'a');
    EXPECT_FALSE(GetFileVersionNumbers(name, eVersionFolderNone, major, minor, build, text));
    EXPECT_FALSE(GetDllVersion("no-such-library.so", major, minor, build));
}

TEST(SystemHelpers, ProcessorFeaturesAreFoundOnce) {
#if defined(__x86_64__)
    EXPECT_EQ(DetectCpuFeatures(), 16);
    EXPECT_TRUE(GetDetectedSse2());
    EXPECT_TRUE(HasSse2());
    EXPECT_EQ(GetCpuFeatureFlags() & 7, 7);
    EXPECT_EQ(IsGenuineIntel(), IsGenuineIntelProcessor());
#endif
    EXPECT_EQ(CpuFeatureClass(eFeatureSse2), 16);
    EXPECT_EQ(CpuFeatureClass(eFeatureSse), 16);
    EXPECT_EQ(CpuFeatureClass(eFeatureMmx), 8);
    EXPECT_EQ(CpuFeatureClass(eFeature3DNow), 8);
    EXPECT_EQ(CpuFeatureClass(0), 2);
    CProcessorInfo record;
    record.m_feature = eFeatureSse2;
    EXPECT_FALSE(HasSse2(record)); // reported, but the system does not support it
    record.m_osSupport = eFeatureSse2;
    EXPECT_TRUE(HasSse2(record));
    EXPECT_GT(GetAvailableVirtualMemory(), 0.0);
}

TEST(SystemHelpers, PlatformPtrAndStopWatch) {
    SetDebugSettingsPath("");
    FreeDebugSettings();
    InitGlobalMemoryMode();
    {
        CPlatformPtr block;
        EXPECT_EQ(block.GetTag(), -1);
        ASSERT_NE(block.Alloc(100, 7), nullptr);
        EXPECT_EQ(block.GetGlobalHandle(), nullptr);
        EXPECT_EQ(block.GetSize(), 100u);
        EXPECT_EQ(block.GetTag(), 7);
        std::uint8_t* data = block.GetData();
        EXPECT_EQ(block.EnsureSize(50), nullptr); // smaller: the block stays
        EXPECT_EQ(block.GetData(), data);
        EXPECT_EQ(block.EnsureSize(100), nullptr);
        ASSERT_NE(block.EnsureSize(200), nullptr);
        EXPECT_EQ(block.GetSize(), 200u);
        EXPECT_EQ(block.GetTag(), 7);
        block.Free();
        EXPECT_EQ(block.GetData(), nullptr);
        EXPECT_EQ(block.GetSize(), 0u);
    }
    CDebugSettings* settings = GetDebugSettings();
    ASSERT_NE(settings, nullptr);
    settings->m_SimulateWin98SE = true;
    InitGlobalMemoryMode();
    {
        CPlatformPtr block;
        ASSERT_NE(block.Alloc(64), nullptr);
        EXPECT_EQ(block.GetGlobalHandle(), block.GetData());
    }
    settings->m_SimulateWin98SE = false;
    InitGlobalMemoryMode();
    FreeDebugSettings();

    EXPECT_EQ(NewArrayOrNull(0), nullptr);
    DeleteIfNotNull(nullptr);
    DeleteIfNotNull(NewArrayOrNull(16));

    CStopWatch::Start();
    SleepMs(20);
    std::uint32_t elapsed = CStopWatch::Elapsed();
    EXPECT_GE(elapsed, 19u);
    EXPECT_LT(elapsed, 10000u);
}
