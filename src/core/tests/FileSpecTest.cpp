// File specifications: full paths and appended names under both separators, display
// names, temporary markers, case-folded identity and ordering, and both stored forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/KeyCoderPC.h"
#include "core/Stream.h"
#include "core/StreamDirectMemory.h"

namespace {

// Runs each test with a known separator and puts the process-wide one back afterwards.
class FileSpecTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedSeparator = GetFileSpecSeparator();
        CFileSpec::SetWindowsSeparator();
    }
    void TearDown() override { SetFileSpecSeparator(m_savedSeparator); }

    static CFileSpec Spec(const std::string& path, const std::string& name, std::int16_t vRefNum = 0,
                          std::int32_t parID = 0) {
        CFileSpec spec(name, vRefNum, parID);
        spec.SetPath(path);
        return spec;
    }

private:
    char m_savedSeparator = ':';
};

std::vector<std::uint8_t> FileSpecWritten(CStreamDirectMemory& stream) {
    return {stream.GetData(), stream.GetData() + stream.GetPosition()};
}

TEST_F(FileSpecTest, DefaultIsTheClearedStateThatStreamsHandOut) {
    CFileSpec filled(u"x.tif", 3, 9, true, 0x63515652, 0x66536574);
    filled.SetPath("/scans");
    CFileSpec decoded;
    CKeyCoderPC coder(std::string(), true);
    coder.WriteLong("streamableVersion", 1);
    decoded.Decode(&coder);
    ASSERT_EQ(decoded.GetStoredVersion(), 1);

    for (CFileSpec* spec : {&filled, &decoded}) {
        CStreamDirectMemory stream(nullptr, 16);
        stream.GetFileSpec(*spec);
        EXPECT_EQ(spec->GetName(), "");
        EXPECT_EQ(spec->GetPath(), "");
        EXPECT_EQ(spec->GetVRefNum(), 0);
        EXPECT_EQ(spec->GetParID(), 0);
        EXPECT_FALSE(spec->IsReadOnly());
        EXPECT_EQ(spec->GetCreator(), 0u);
        EXPECT_EQ(spec->GetType(), 0u);
        EXPECT_EQ(spec->GetStoredVersion(), 0);
    }
}

TEST_F(FileSpecTest, FullPathJoinsPathAndNameWithOneSeparator) {
    struct Case {
        char separator;
        const char* path;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {'/', "/home/u/Scans", "a.tif", "/home/u/Scans/a.tif"},
        {'/', "/home/u/Scans/", "a.tif", "/home/u/Scans/a.tif"},
        {'/', "", "a.tif", "a.tif"},
        {'/', "/", "a.tif", "/a.tif"},
        {'/', "/home/u/Scans", "", "/home/u/Scans/"},
        {':', "Disk:Scans", "a.tif", "Disk:Scans:a.tif"},
        {':', "Disk:Scans:", "a.tif", "Disk:Scans:a.tif"},
    };
    for (const Case& c : cases) {
        SetFileSpecSeparator(c.separator);
        EXPECT_EQ(Spec(c.path, c.name).GetFullPath(), c.expected) << c.path << " + " << c.name;
    }
}

TEST_F(FileSpecTest, AppendToNameBuildsRelativePaths) {
    CFileSpec spec;
    spec.AppendToName("Firmware");
    spec.AppendToName("x.bin");
    EXPECT_EQ(spec.GetName(), "Firmware/x.bin");

    spec.SetName("Firmware/");
    spec.AppendToName("x.bin");
    EXPECT_EQ(spec.GetName(), "Firmware/x.bin") << "no doubled separator";

    spec.AppendToName("");
    EXPECT_EQ(spec.GetName(), "Firmware/x.bin");

    // The program folder plus a component gives the file below it.
    CFileSpec app;
    app.SetPath("/opt/vantrel");
    app.AppendToName("Firmware");
    app.AppendToName("x.bin");
    EXPECT_EQ(app.GetFullPath(), "/opt/vantrel/Firmware/x.bin");

    // With ':' even an empty name starts with the separator.
    SetFileSpecSeparator(':');
    CFileSpec mac;
    mac.AppendToName("Firmware");
    EXPECT_EQ(mac.GetName(), ":Firmware");
    mac.AppendToName("x.bin");
    EXPECT_EQ(mac.GetName(), ":Firmware:x.bin");
}

TEST_F(FileSpecTest, AppendToNameStopsAtTheNameField) {
    CFileSpec spec(std::string(500, 'a'));
    spec.AppendToName(std::string(40, 'b'));
    EXPECT_EQ(spec.GetName(), std::string(500, 'a') + "/" + std::string(10, 'b'));
}

TEST_F(FileSpecTest, DisplayNames) {
    struct Case {
        char separator;
        const char* name;
        bool keepExtension;
        const char* expected;
    };
    const Case cases[] = {
        {'/', "scan01.tif", false, "scan01"},
        {'/', "scan01.tif", true, "scan01.tif"},
        {'/', ".tif", false, ".tif"},
        {'/', "a.tif", false, "a"},
        {'/', "archive.tar.gz", false, "archive.tar.gz"},
        {'/', "photo.jpeg", false, "photo.jpeg"},
        {'/', "Firmware/x.bin", false, "Firmware/x"},
        {':', ":Firmware:x.bin", false, "x"},
        {':', "Disk:Scans:a.tif", true, "a.tif"},
        {':', "a:b.tif:", false, ""},
    };
    for (const Case& c : cases) {
        SetFileSpecSeparator(c.separator);
        EXPECT_EQ(CFileSpec(std::string(c.name)).GetDisplayName(c.keepExtension), c.expected)
            << c.name << " separator " << c.separator;
    }
}

TEST_F(FileSpecTest, OnlyTheExactMarkersAreTemporary) {
    const std::pair<const char*, bool> cases[] = {
        {"*temp*", true}, {"*tempinc*", true}, {"my*temp*file", false}, {"*TEMP*", false},
        {"*temp", false}, {"*temp* ", false},  {"QVTemp0001", false},   {"", false},
    };
    for (const auto& [name, temporary] : cases)
        EXPECT_EQ(CFileSpec(std::string(name)).IsTempFile(), temporary) << name;
}

TEST_F(FileSpecTest, IdentityFoldsAsciiCaseOnly) {
    const CFileSpec a = Spec("/Home/U/Scans", "Scan01.TIF");
    const CFileSpec b = Spec("/home/u/scans", "scan01.tif");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);

    // Flags, codes and version do not take part.
    CFileSpec c = b;
    c.SetReadOnly(true);
    c.SetCreator(1);
    c.SetType(CFileSpec::kFolderCode);
    EXPECT_TRUE(a == c);

    // Volume and parent decide when the texts agree.
    EXPECT_FALSE(a == Spec("/home/u/scans", "scan01.tif", 1));
    EXPECT_FALSE(a == Spec("/home/u/scans", "scan01.tif", 0, 7));
    EXPECT_TRUE(Spec("/p", "n", -1) < Spec("/p", "n", 0));
    EXPECT_TRUE(Spec("/p", "n", 0, 6) < Spec("/p", "n", 0, 7));

    // Letters outside ASCII are not folded: É (C3 89) and é (C3 A9) name different files.
    EXPECT_FALSE(Spec("/p", "\xC3\x89t\xC3\xA9.tif") == Spec("/p", "\xC3\xA9t\xC3\xA9.tif"));
}

TEST_F(FileSpecTest, OrderIsPathThenNameThenNumbers) {
    // Path a with name z orders before path b with name a.
    EXPECT_TRUE(Spec("a", "z") < Spec("b", "a"));
    EXPECT_FALSE(Spec("b", "a") < Spec("a", "z"));
    // Folded: "B" sorts as "b", after "a" (plain bytes would put 'B' first).
    EXPECT_TRUE(Spec("/p", "a") < Spec("/p", "B"));
    // A shorter prefix orders first; bytes compare unsigned, so UTF-8 sorts after ASCII.
    EXPECT_TRUE(Spec("/p", "scan") < Spec("/p", "scan1"));
    EXPECT_TRUE(Spec("/p", "z") < Spec("/p", "\xC3\xA9"));
    // Path wins over a later volume number.
    EXPECT_TRUE(Spec("a", "n", 5) < Spec("b", "n", 0));

    // As a map key, case variants of one file share one entry.
    std::map<CFileSpec, int> windows;
    windows[Spec("/Scans", "A.tif")] = 1;
    windows[Spec("/scans", "a.TIF")] = 2;
    windows[Spec("/scans", "b.tif")] = 3;
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows.begin()->second, 2);
}

TEST_F(FileSpecTest, SettersKeepWholeCharactersWithinTheirLimits) {
    EXPECT_EQ(CFileSpec::GetMaxNameLength(), 256);
    EXPECT_EQ(CFileSpec::GetMaxPathLength(), 260);

    CFileSpec spec;
    spec.SetName(std::string(300, 'n'));
    spec.SetPath(std::string(300, 'p'));
    EXPECT_EQ(spec.GetName().size(), 255u);
    EXPECT_EQ(spec.GetPath().size(), 259u);

    // A two-byte character at bytes 254 and 255 would be split by the cut: it is dropped.
    spec.SetName(std::string(254, 'n') + "\xC3\xA9" + "x");
    EXPECT_EQ(spec.GetName(), std::string(254, 'n'));
    // A three-byte character ending exactly at the limit stays.
    spec.SetName(std::string(252, 'n') + "\xE2\x82\xAC" + "x");
    EXPECT_EQ(spec.GetName(), std::string(252, 'n') + "\xE2\x82\xAC");

    // The fields are C texts: an embedded NUL ends them.
    spec.SetName(std::string("a.tif\0b", 7));
    EXPECT_EQ(spec.GetName(), "a.tif");

    // The constructors take the name whole, up to the field's 511 bytes.
    EXPECT_EQ(CFileSpec(std::string(400, 'n')).GetName().size(), 400u);
    EXPECT_EQ(CFileSpec(std::string(600, 'n')).GetName().size(), 511u);
}

TEST_F(FileSpecTest, WideNameBecomesUtf8) {
    const CFileSpec spec(u"Bild \u00FC\u20AC\U0001F600.tif", -3, 42, true, 0x63515652, 0x66536574);
    EXPECT_EQ(spec.GetName(), "Bild \xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80.tif");
    EXPECT_EQ(spec.GetPath(), "");
    EXPECT_EQ(spec.GetVRefNum(), -3);
    EXPECT_EQ(spec.GetParID(), 42);
    EXPECT_TRUE(spec.IsReadOnly());
    EXPECT_EQ(spec.GetCreator(), 0x63515652u);
    EXPECT_EQ(spec.GetType(), 0x66536574u);
}

TEST_F(FileSpecTest, BinaryFormIsTheVersionByteOnly) {
    CFileSpec spec(u"a.tif", 1, 2, true, 3, 4);
    spec.SetPath("/scans");
    for (bool bigEndian : {true, false}) {
        CStreamDirectMemory stream(nullptr, 16);
        stream.SetBigEndian(bigEndian);
        WriteStreamableWithLength(&stream, &spec);
        const std::vector<std::uint8_t> expected =
            bigEndian ? std::vector<std::uint8_t>{0, 0, 0, 1, 1} : std::vector<std::uint8_t>{1, 0, 0, 0, 1};
        EXPECT_EQ(FileSpecWritten(stream), expected);

        stream.Seek(0);
        CFileSpec read;
        ReadStreamableWithLength(&stream, &read);
        EXPECT_EQ(stream.GetPosition(), 5);
        EXPECT_EQ(read.GetStoredVersion(), 1);
        EXPECT_EQ(read.GetName(), "");
    }
}

TEST_F(FileSpecTest, KeyedFormWritesEveryFieldInOrder) {
    CFileSpec spec(u"Scan \u00FC.tif", -2, -5, true, 0xFFFFFFFFu, CFileSpec::kFolderCode);
    spec.SetPath("/home/u/Scans");
    CKeyCoderPC coder(std::string(), true);
    EXPECT_EQ(spec.Encode(&coder), 0);

    EXPECT_EQ(coder.GetKeys(), (std::vector<std::string>{"streamableVersion", "VRefNum", "ParID", "Name",
                                                         "Path", "ReadOnly", "Type", "Creator"}));
    EXPECT_EQ(coder.ReadLong("VRefNum"), -2);
    EXPECT_EQ(coder.ReadString("Name"), "Scan \xC3\xBC.tif");
    EXPECT_EQ(coder.ReadLong("Type"), 4711);
    EXPECT_EQ(coder.ReadLong("Creator"), -1); // codes are 32-bit signed numbers in the keyed form

    CFileSpec decoded;
    EXPECT_EQ(decoded.Decode(&coder), 0);
    EXPECT_EQ(decoded.GetStoredVersion(), 1);
    EXPECT_EQ(decoded.GetVRefNum(), -2);
    EXPECT_EQ(decoded.GetParID(), -5);
    EXPECT_EQ(decoded.GetName(), spec.GetName());
    EXPECT_EQ(decoded.GetPath(), spec.GetPath());
    EXPECT_TRUE(decoded.IsReadOnly());
    EXPECT_EQ(decoded.GetCreator(), 0xFFFFFFFFu);
    EXPECT_EQ(decoded.GetType(), 4711u);
}

TEST_F(FileSpecTest, DecodeTakesWhatTheDocumentHolds) {
    // Another writer may store the codes unsigned and a volume number beyond 16 bits.
    CKeyCoderPC coder(std::string(), true);
    coder.WriteLong("streamableVersion", 1);
    coder.WriteLong("VRefNum", 0x1FFFE);
    coder.WriteString("Name", std::string(600, 'n'));
    coder.WriteString("Path", std::string(600, 'p'));
    coder.WriteLong("Creator", 4294967295L);

    CFileSpec spec(u"old", 4, 5, true, 6, 7);
    spec.Decode(&coder);
    EXPECT_EQ(spec.GetVRefNum(), -2) << "low 16 bits";
    EXPECT_EQ(spec.GetParID(), 0) << "missing keys read as 0";
    EXPECT_EQ(spec.GetName().size(), 511u);
    EXPECT_EQ(spec.GetPath().size(), 519u);
    EXPECT_FALSE(spec.IsReadOnly());
    EXPECT_EQ(spec.GetCreator(), 0xFFFFFFFFu);
    EXPECT_EQ(spec.GetType(), 0u);
}

TEST_F(FileSpecTest, CopiesKeepTheStoredVersion) {
    CKeyCoderPC coder(std::string(), true);
    coder.WriteLong("streamableVersion", 1);
    coder.WriteString("Name", "a.tif");
    CFileSpec decoded;
    decoded.Decode(&coder);

    CFileSpec copy(decoded);
    CFileSpec assigned;
    assigned = decoded;
    for (const CFileSpec* spec : {&copy, &assigned}) {
        EXPECT_EQ(spec->GetStoredVersion(), 1);
        EXPECT_EQ(spec->GetName(), "a.tif");
    }
}

} // namespace
