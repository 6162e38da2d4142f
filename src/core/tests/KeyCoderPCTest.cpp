// The key coder over XML key documents: exact bytes of written documents, the reading
// rules, arrays, nested objects, records inside streams and the files with their companion.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ios>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/KeyCoderPC.h"
#include "core/MessageBox.h"
#include "core/Stream.h"
#include "core/StreamDirectMemory.h"
#include "core/Streamable.h"
#include "core/WaitCursor.h"
#include "platform/FrameworkException.h"
#include "platform/StringConversions.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFileBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> TakeBoxTexts() {
    std::vector<std::string> texts;
    for (const auto& request : GetHeadlessMessageBoxPresenter().TakeShown()) {
        texts.push_back(WideToUtf8String(request.m_text));
    }
    return texts;
}

class KeyCoderPCTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        m_folder = fs::path(tmp != nullptr ? tmp : "/tmp") /
                   ("keycoder-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        TakeBoxTexts();
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path m_folder;
};

// A record with one field of each kind, nested the way the program's records nest.
class CSample : public CStreamable {
public:
    int Encode(CKeyCoder* coder) override {
        CStreamable::Encode(coder);
        coder->WriteLong("Count", count);
        coder->WriteDouble("Big", big);
        coder->WriteDouble("Small", small);
        coder->WriteDouble("Tiny", tiny);
        coder->WriteBool("On", on);
        coder->WriteBool("Off", false);
        coder->WriteString("Name", name);
        return 0;
    }
    int Decode(CKeyCoder* coder) override {
        CStreamable::Decode(coder);
        count = coder->ReadLong("Count");
        big = coder->ReadDouble("Big");
        small = coder->ReadDouble("Small");
        tiny = coder->ReadDouble("Tiny");
        on = coder->ReadBool("On");
        name = coder->ReadString("Name");
        return 0;
    }

    long count = -42;
    double big = 1500000.0;
    double small = 0.1234567;
    double tiny = 0.00001;
    bool on = true;
    std::string name = "a<b & c>d \xC3\xA9";
};

class CPoint : public CStreamable {
public:
    CPoint(long x = 0, long y = 0) : x(x), y(y) {}
    int Encode(CKeyCoder* coder) override {
        coder->WriteLong("X", x);
        coder->WriteLong("Y", y);
        return 0;
    }
    int Decode(CKeyCoder* coder) override {
        x = coder->ReadLong("X");
        y = coder->ReadLong("Y");
        return 0;
    }
    long x;
    long y;
};

const char kSampleDocument[] = "<plist version=\"1.0\">\n"
                               "  <dict>\n"
                               "    <key>Sample</key>\n"
                               "    <dict>\n"
                               "      <key>streamableVersion</key>\n"
                               "      <integer>1</integer>\n"
                               "      <key>Count</key>\n"
                               "      <integer>-42</integer>\n"
                               "      <key>Big</key>\n"
                               "      <real>1.5e+006</real>\n"
                               "      <key>Small</key>\n"
                               "      <real>0.123457</real>\n"
                               "      <key>Tiny</key>\n"
                               "      <real>1e-005</real>\n"
                               "      <key>On</key>\n"
                               "      <true/>\n"
                               "      <key>Off</key>\n"
                               "      <false/>\n"
                               "      <key>Name</key>\n"
                               "      <string>a&lt;b &amp; c&gt;d \xC3\xA9</string>\n"
                               "    </dict>\n"
                               "    <key>Points</key>\n"
                               "    <array>\n"
                               "      <dict>\n"
                               "        <key>X</key>\n"
                               "        <integer>1</integer>\n"
                               "        <key>Y</key>\n"
                               "        <integer>2</integer>\n"
                               "      </dict>\n"
                               "      <dict>\n"
                               "        <key>X</key>\n"
                               "        <integer>3</integer>\n"
                               "        <key>Y</key>\n"
                               "        <integer>4</integer>\n"
                               "      </dict>\n"
                               "    </array>\n"
                               "    <key>Flags</key>\n"
                               "    <array>\n"
                               "      <true/>\n"
                               "      <false/>\n"
                               "    </array>\n"
                               "    <key>Empty</key>\n"
                               "    <dict/>\n"
                               "  </dict>\n"
                               "</plist>\n";

void EncodeSample(CKeyCoder& coder) {
    CSample sample;
    coder.WriteObject("Sample", &sample);
    CPoint a(1, 2);
    CPoint b(3, 4);
    CStreamable* points[] = {&a, nullptr, &b};
    coder.WriteObjectList("Points", points, 3);
    const bool flags[] = {true, false};
    coder.WriteBoolArray("Flags", flags, 2);
    class CEmpty : public CStreamable {
        int Encode(CKeyCoder*) override { return 0; }
    } empty;
    coder.WriteObject("Empty", &empty);
}

TEST(KeyCoderRealTest, FormatsSixDigitsAndThreeDigitExponents) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1500000.0, "1.5e+006"},
        {0.1234567, "0.123457"},
        {0.00001, "1e-005"},
        {0.0001, "0.0001"},
        {123456.0, "123456"},
        {1234567.0, "1.23457e+006"},
        {1.0, "1"},
        {-2.5, "-2.5"},
        {1e300, "1e+300"},
        {0.0, "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatKeyCoderReal(c.value), c.text) << c.value;
    }
}

TEST_F(KeyCoderPCTest, WritingCoderSavesTheExactDocumentAndReadsItBack) {
    const fs::path file = m_folder / "doc.xml";
    {
        CKeyCoderPC coder(file.string(), false);
        EXPECT_FALSE(coder.IsReadOnly());
        EncodeSample(coder);
    }
    EXPECT_EQ(ReadFileBytes(file), kSampleDocument);
    EXPECT_TRUE(TakeBoxTexts().empty());

    CKeyCoderPC reader(file.string(), true);
    EXPECT_TRUE(reader.IsReadOnly());
    CSample sample;
    sample.count = 0;
    sample.on = false;
    sample.name.clear();
    reader.ReadObject("Sample", &sample);
    EXPECT_EQ(sample.count, -42);
    EXPECT_DOUBLE_EQ(sample.big, 1500000.0);
    EXPECT_DOUBLE_EQ(sample.small, 0.123457);
    EXPECT_DOUBLE_EQ(sample.tiny, 0.00001);
    EXPECT_TRUE(sample.on);
    EXPECT_EQ(sample.name, "a<b & c>d \xC3\xA9");
    EXPECT_EQ(sample.GetStoredVersion(), 1);
    EXPECT_EQ(reader.GetKeys(), (std::vector<std::string>{"Sample", "Points", "Flags", "Empty"}));
}

TEST_F(KeyCoderPCTest, WrittenDocumentReadsTheSameWithPythonPlistlib) {
    if (std::system("python3 -c 'import plistlib' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3 with plistlib is not available";
    }
    const fs::path file = m_folder / "doc.xml";
    {
        CKeyCoderPC coder(file.string(), false);
        EncodeSample(coder);
        const long longs[] = {7, -8};
        coder.WriteLongArray("Longs", longs, 2);
        const double doubles[] = {2.5, 1e-7};
        coder.WriteDoubleArray("Doubles", doubles, 2);
        const std::string texts[] = {"x y", "&"};
        coder.WriteStringArray("Texts", texts, 2);
    }
    const std::string command =
        "python3 -c 'import plistlib,json,sys; "
        "print(json.dumps(plistlib.load(open(sys.argv[1],\"rb\")), sort_keys=True))' " +
        file.string();
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) {
        output.append(buffer, got);
    }
    ASSERT_EQ(::pclose(pipe), 0) << output;
    EXPECT_EQ(
        output,
        "{\"Doubles\": [2.5, 1e-07], \"Empty\": {}, \"Flags\": [true, false], \"Longs\": [7, -8], "
        "\"Points\": [{\"X\": 1, \"Y\": 2}, {\"X\": 3, \"Y\": 4}], \"Sample\": {\"Big\": 1500000.0, "
        "\"Count\": -42, \"Name\": \"a<b & c>d \\u00e9\", \"Off\": false, \"On\": true, "
        "\"Small\": 0.123457, \"Tiny\": 1e-05, \"streamableVersion\": 1}, \"Texts\": [\"x y\", \"&\"]}\n");
}

// Reads of an in-memory document parsed from a stream record.
std::unique_ptr<CKeyCoderPC> CoderFromText(const std::string& text) {
    CStreamDirectMemory stream(const_cast<char*>(text.data()), static_cast<int>(text.size()));
    return std::make_unique<CKeyCoderPC>(&stream, static_cast<int>(text.size()));
}

std::string KeyCoderPCPlist(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>";
}

TEST_F(KeyCoderPCTest, ReadRulesConvertValuesAsTheProgramDoes) {
    auto coder = CoderFromText(KeyCoderPCPlist("<key>Five</key><integer>5</integer>"
                                     "<key>Yes</key><string>yes</string>"
                                     "<key>Upper</key><string>TRUE</string>"
                                     "<key>Minus</key><string>-1</string>"
                                     "<key>Spaced</key><string> 7 </string>"
                                     "<key>Half</key><string>2.5</string>"
                                     "<key>Flag</key><true/>"
                                     "<key>Word</key><string>abc</string>"
                                     "<key>Entities</key><string>&lt;&apos;&quot;&#65;&gt;</string>"
                                     "<key>Raw</key><string><![CDATA[<x> & y]]></string>"));
    ASSERT_TRUE(coder->IsReadOnly());
    const struct {
        const char* key;
        bool asBool;
        long asLong;
        double asDouble;
        const char* asString;
    } cases[] = {
        {"Five", true, 5, 5.0, "5"},       {"Yes", false, 0, 0.0, "yes"},
        {"Upper", true, 0, 0.0, "TRUE"},   {"Minus", false, -1, -1.0, "-1"},
        {"Spaced", true, 7, 7.0, " 7 "},   {"Half", false, 2, 2.5, "2.5"},
        {"Flag", true, 0, 0.0, "true"},    {"Word", false, 0, 0.0, "abc"},
        {"Missing", false, 0, 0.0, ""},    {"Entities", false, 0, 0.0, "<'\"&#65;>"},
        {"Raw", false, 0, 0.0, "<x> & y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(coder->ReadBool(c.key), c.asBool) << c.key;
        EXPECT_EQ(coder->ReadLong(c.key), c.asLong) << c.key;
        EXPECT_DOUBLE_EQ(coder->ReadDouble(c.key), c.asDouble) << c.key;
        EXPECT_EQ(coder->ReadString(c.key), c.asString) << c.key;
    }
}

TEST_F(KeyCoderPCTest, KeysMatchIgnoringCaseAndTheFirstDuplicateWins) {
    auto coder = CoderFromText(KeyCoderPCPlist("<key>ReadOnly</key><integer>1</integer>"
                                     "<key>readonly</key><integer>2</integer>"
                                     "<key>Inner</key><dict><key>A</key><integer>3</integer></dict>"));
    EXPECT_EQ(coder->ReadLong("readonly"), 1);
    EXPECT_EQ(coder->ReadLong("READONLY"), 1);
    EXPECT_TRUE(coder->HasKey("inner"));
    EXPECT_FALSE(coder->HasKey("A")); // only the top-level dictionary is searched
    EXPECT_EQ(coder->ReadString("Inner"), "dict");
    std::unique_ptr<CKeyCoderPC> sub(coder->CreateSubCoder("INNER"));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->ReadLong("a"), 3);
    EXPECT_EQ(coder->CreateSubCoder("Nothing"), nullptr);
}

TEST_F(KeyCoderPCTest, FlagAndContainerElementsAreRecognisedInAnyLetterCase) {
    auto coder = CoderFromText(KeyCoderPCPlist("<key>Shout</key><TRUE/>"
                                     "<key>Quiet</key><False/>"
                                     "<key>Inner</key><DICT><key>A</key><integer>3</integer></DICT>"
                                     "<key>List</key><Array><integer>4</integer><integer>5</integer></Array>"));
    EXPECT_TRUE(coder->ReadBool("Shout"));
    EXPECT_FALSE(coder->ReadBool("Quiet"));
    std::unique_ptr<CKeyCoderPC> sub(coder->CreateSubCoder("Inner"));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->ReadLong("A"), 3);
    unsigned count = 0;
    ASSERT_TRUE(coder->ReadLongArray("List", nullptr, &count));
    EXPECT_EQ(count, 2u);
}

TEST_F(KeyCoderPCTest, ArraysAreReadInTwoCalls) {
    auto coder = CoderFromText(KeyCoderPCPlist("<key>Values</key><array><integer>1</integer><true/>"
                                     "<array><integer>9</integer></array><real>2.5</real><FALSE/></array>"));
    unsigned count = 0;
    ASSERT_TRUE(coder->ReadLongArray("Values", nullptr, &count));
    EXPECT_EQ(count, 4u); // the nested array is skipped

    long longs[4] = {-1, -1, -1, -1};
    EXPECT_TRUE(coder->ReadLongArray("Values", longs, &count));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ((std::vector<long>(longs, longs + 4)), (std::vector<long>{1, -1, 2, -1})); // flags do not count

    bool flags[4] = {};
    count = 4;
    EXPECT_TRUE(coder->ReadBoolArray("Values", flags, &count));
    EXPECT_EQ((std::vector<bool>(flags, flags + 4)), (std::vector<bool>{true, true, true, false}));

    double doubles[2] = {};
    count = 0;
    coder->ReadDoubleArray("Values", nullptr, &count);
    count = 2; // a smaller capacity
    EXPECT_TRUE(coder->ReadDoubleArray("Values", doubles, &count));
    EXPECT_EQ(count, 2u);
    EXPECT_DOUBLE_EQ(doubles[0], 1.0);

    std::string texts[10];
    count = 10; // a larger capacity comes back as the element count
    EXPECT_TRUE(coder->ReadStringArray("values", texts, &count));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(texts[2], "2.5");
    EXPECT_EQ(texts[3], std::string(1, '\0')); // a flag reads as the one-character text of its code

    count = 5;
    EXPECT_FALSE(coder->ReadLongArray("Missing", longs, &count));
    EXPECT_EQ(count, 0u);
}

TEST_F(KeyCoderPCTest, ObjectListsAndObjectsDecodeFromTheirDictionaries) {
    auto writer = std::make_unique<CKeyCoderPC>(std::string(), true);
    EncodeSample(*writer);
    auto reader = CoderFromText(writer->GetDocumentText());

    unsigned count = 0;
    reader->ReadObjectList("Points", nullptr, &count);
    ASSERT_EQ(count, 2u); // the null object was not written
    CPoint first;
    CPoint second(-1, -1);
    CStreamable* points[] = {&first, &second};
    reader->ReadObjectList("Points", points, &count);
    EXPECT_EQ(first.x, 1);
    EXPECT_EQ(second.y, 4);

    // A value that is a text, not a dictionary: Decode runs but finds nothing.
    auto textValue = CoderFromText(KeyCoderPCPlist("<key>P</key><string>abc</string><key>X</key><integer>5</integer>"
                                         "<key>E</key><string></string>"));
    CPoint point(8, 9);
    textValue->ReadObject("P", &point);
    EXPECT_EQ(point.x, 0);
    CPoint untouched(8, 9);
    textValue->ReadObject("E", &untouched);
    EXPECT_EQ(untouched.x, 8);
}

// An object whose array has a fixed size, read with a filling call only.
class CTriple : public CStreamable {
public:
    int Encode(CKeyCoder* coder) override { return coder->WriteLongArray("V", v, 3) ? 0 : 1; }
    int Decode(CKeyCoder* coder) override {
        unsigned count = 3;
        coder->ReadLongArray("V", v, &count);
        return 0;
    }
    long v[3] = {};
};

TEST_F(KeyCoderPCTest, FillingCallsOfTheSameKeyInSeveralObjectsReadEachObjectsOwnArray) {
    auto coder = CoderFromText(KeyCoderPCPlist("<key>Items</key><array>"
                                     "<dict><key>V</key><array><integer>1</integer><integer>2</integer>"
                                     "<integer>3</integer></array></dict>"
                                     "<dict><key>V</key><array><integer>4</integer><integer>5</integer>"
                                     "<integer>6</integer></array></dict></array>"
                                     "<key>Second</key><dict><key>V</key><array><integer>7</integer>"
                                     "<integer>8</integer><integer>9</integer></array></dict>"));
    CTriple first;
    CTriple second;
    CStreamable* items[] = {&first, &second};
    unsigned count = 0;
    coder->ReadObjectList("Items", nullptr, &count);
    ASSERT_EQ(count, 2u);
    coder->ReadObjectList("Items", items, &count);
    EXPECT_EQ((std::vector<long>(first.v, first.v + 3)), (std::vector<long>{1, 2, 3}));
    EXPECT_EQ((std::vector<long>(second.v, second.v + 3)), (std::vector<long>{4, 5, 6}));
    CTriple third;
    coder->ReadObject("Second", &third);
    EXPECT_EQ((std::vector<long>(third.v, third.v + 3)), (std::vector<long>{7, 8, 9}));
}

TEST_F(KeyCoderPCTest, ReadDataReturnsTheStoredLengthAndCopiesWhatFits) {
    CKeyCoderPC coder(std::string(), true);
    coder.WriteData("Blob", "abcdef", 6);
    char buffer[4] = {};
    int size = 3;
    coder.ReadData("Blob", buffer, &size);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(std::string(buffer), "abc");
    size = 10;
    coder.ReadData("None", nullptr, &size);
    EXPECT_EQ(size, 0);
}

TEST_F(KeyCoderPCTest, WriteAfterAReadGoesAfterTheFoundValueNeverBetweenKeyAndValue) {
    CKeyCoderPC coder(std::string(), true);
    coder.WriteLong("A", 1);
    coder.WriteLong("B", 2);
    EXPECT_EQ(coder.ReadLong("A"), 1);
    coder.WriteLong("C", 3);
    EXPECT_EQ(coder.GetKeys(), (std::vector<std::string>{"A", "C", "B"}));
    EXPECT_EQ(coder.ReadLong("Missing"), 0);
    coder.WriteLong("D", 4);
    EXPECT_EQ(coder.GetKeys(), (std::vector<std::string>{"A", "C", "B", "D"}));
    EXPECT_EQ(coder.ReadLong("B"), 2);
    EXPECT_EQ(coder.ReadLong("D"), 4);
}

TEST_F(KeyCoderPCTest, LengthPrefixedRecordRoundTripsThroughAStream) {
    CKeyCoderPC writer(std::string(), true);
    EncodeSample(writer);
    CStreamDirectMemory stream(nullptr, 64);
    ::WriteLong(&stream, 0x11223344); // something before the record
    EXPECT_EQ(writer.WriteDocument(&stream, true), 0);
    const std::string text = writer.GetDocumentText();
    EXPECT_EQ(stream.GetPosition(), 4 + 4 + static_cast<int>(text.size()));
    EXPECT_EQ(writer.GetDocumentLength(), static_cast<int>(Utf8StringToWide(text).size()) + 4);

    stream.Seek(4);
    CKeyCoderPC reader(&stream, 0);
    EXPECT_TRUE(reader.IsReadOnly());
    EXPECT_EQ(reader.GetDocumentText(), text);
    EXPECT_EQ(stream.GetPosition(), 8 + static_cast<int>(text.size()));
}

// Counts the reads that reach it, to show that nothing was read for a damaged record.
class CCountingStream : public CStreamDirectMemory {
public:
    using CStreamDirectMemory::CStreamDirectMemory;
    void Read(void* destination, int count) override {
        ++reads;
        largest = std::max(largest, count);
        CStreamDirectMemory::Read(destination, count);
    }
    int reads = 0;
    int largest = 0;
};

TEST_F(KeyCoderPCTest, DamagedRecordThrowsBeforeAnythingOfItsLengthIsTaken) {
    unsigned char bytes[12] = {0x7F, 0xFF, 0xFF, 0xF0, '<', 'p', 'l', 'i', 's', 't', '/', '>'};
    CCountingStream stream(bytes, sizeof bytes);
    stream.SetBigEndian(true);
    try {
        CKeyCoderPC coder(&stream, 0);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("Unable to decode XML stream for:\n"), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("The file is somehow damaged."), std::string::npos);
    }
    EXPECT_EQ(stream.largest, 1); // only the bytes of the length prefix were read

    unsigned char empty[1] = {};
    CStreamDirectMemory none(empty, 0);
    EXPECT_THROW(CKeyCoderPC(&none, 5), std::runtime_error);

    unsigned char zero[4] = {};
    CStreamDirectMemory zeroLength(zero, 4);
    CKeyCoderPC emptyCoder(&zeroLength, 0);
    EXPECT_TRUE(emptyCoder.GetKeys().empty());

    std::string garbage = "not xml at all";
    auto unparsed = CoderFromText(garbage);
    EXPECT_FALSE(unparsed->HasKey("not"));
}

TEST_F(KeyCoderPCTest, Utf16DocumentIsReadAndRewrittenAsUtf8) {
    const fs::path file = m_folder / "wide.xml";
    const std::u16string text =
        u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<plist version=\"1.0\"><dict><key>Name</key>"
        u"<string>\u00e9t\u00e9</string>"
        u"</dict></plist>";
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    WriteFileBytes(file, bytes);
    {
        CKeyCoderPC reader(file.string(), true);
        EXPECT_EQ(reader.ReadString("name"), "\xC3\xA9t\xC3\xA9");
    }
    {
        CKeyCoderPC writer(file.string(), false);
        writer.WriteString("Name", "x");
    }
    // The kept declaration names the encoding the file now has.
    EXPECT_EQ(ReadFileBytes(file),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n  <dict>\n"
              "    <key>Name</key>\n"
              "    <string>x</string>\n  </dict>\n</plist>\n");
    EXPECT_TRUE(TakeBoxTexts().empty());
}

TEST_F(KeyCoderPCTest, WritingCoderKeepsTheOldFileAndItsCompanionUntilSaved) {
    const fs::path file = m_folder / "Pref.xml";
    const fs::path companion = m_folder / "Pref.xml-TEMP.xml";
    const std::string old =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE plist>\n<plist version=\"1.0\"><dict><key>Old</key>"
        "<integer>1</integer></dict></plist>";
    WriteFileBytes(file, old);
    {
        CKeyCoderPC writer(file.string(), false);
        ASSERT_FALSE(writer.IsReadOnly());
        EXPECT_EQ(ReadFileBytes(companion), old);
        EXPECT_EQ(ReadFileBytes(file), old); // never truncated while the coder is open
        EXPECT_FALSE(writer.HasKey("Old"));  // a writing coder starts empty
        writer.WriteLong("New", 2);
    }
    EXPECT_FALSE(fs::exists(companion));
    EXPECT_EQ(ReadFileBytes(file),
              "<?xml version=\"1.0\"?>\n<!DOCTYPE plist>\n<plist version=\"1.0\">\n  <dict>\n"
              "    <key>New</key>\n    <integer>2</integer>\n  </dict>\n</plist>\n");
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(m_folder), fs::directory_iterator()).size(), 1u);
}

TEST_F(KeyCoderPCTest, FileRemovedWhileWritingIsNotBroughtBack) {
    const fs::path file = m_folder / "gone.xml";
    {
        CKeyCoderPC writer(file.string(), false);
        writer.WriteLong("A", 1);
        fs::remove(file);
    }
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(TakeBoxTexts().empty());
}

TEST_F(KeyCoderPCTest, FailedSaveIsReportedAndKeepsTheCompanion) {
    const fs::path file = m_folder / "blocked.xml";
    WriteFileBytes(file, "<plist version=\"1.0\"><dict/></plist>");
    {
        CKeyCoderPC writer(file.string(), false);
        writer.WriteLong("A", 1);
        // The file is replaced by a folder: the new document cannot be renamed over it.
        fs::remove(file);
        fs::create_directory(file);
    }
    const auto texts = TakeBoxTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Saving XML file m_sXMLFilePath:" + file.string() + " failed!");
    EXPECT_TRUE(fs::exists(m_folder / "blocked.xml-TEMP.xml"));
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(m_folder), fs::directory_iterator()).size(), 2u);
}

TEST_F(KeyCoderPCTest, BlankTextsAreValuesButBlankLayoutOfEmptyContainersIsNot) {
    const fs::path file = m_folder / "blanks.xml";
    {
        CKeyCoderPC writer(file.string(), false);
        writer.WriteString("Separator", " ");
        writer.WriteString("Tab", "\t");
        const std::string texts[] = {"  ", "x"};
        writer.WriteStringArray("Texts", texts, 2);
    }
    CKeyCoderPC reader(file.string(), true);
    EXPECT_EQ(reader.ReadString("Separator"), " ");
    EXPECT_EQ(reader.ReadString("Tab"), "\t");
    std::string texts[2];
    unsigned count = 2;
    EXPECT_TRUE(reader.ReadStringArray("Texts", texts, &count));
    EXPECT_EQ(texts[0], "  ");

    // Another writer's line breaks inside empty containers carry no meaning.
    auto coder = CoderFromText(KeyCoderPCPlist("<key>Object</key><dict>\n  </dict><key>List</key><array>\n</array>"));
    EXPECT_EQ(coder->ReadString("Object"), "dict");
    unsigned listCount = 7;
    EXPECT_TRUE(coder->ReadStringArray("List", nullptr, &listCount));
    EXPECT_EQ(listCount, 0u);
    EXPECT_NE(coder->GetDocumentText().find("<key>Object</key>\n    <dict/>\n"), std::string::npos);
}

TEST_F(KeyCoderPCTest, MissingOrEmptyFilesAreReportedForReadingOnly) {
    const fs::path empty = m_folder / "empty.xml";
    WriteFileBytes(empty, "");
    {
        CKeyCoderPC reader(empty.string(), true);
        EXPECT_EQ(reader.ReadLong("A"), 0);
    }
    EXPECT_EQ(TakeBoxTexts(),
              (std::vector<std::string>{"Loading XML file m_sXMLFilePath:" + empty.string() + " failed!"}));
    {
        CKeyCoderPC writer(empty.string(), false);
        EXPECT_FALSE(writer.IsReadOnly());
        writer.WriteLong("A", 1);
    }
    EXPECT_TRUE(TakeBoxTexts().empty());
    EXPECT_EQ(CoderFromText(ReadFileBytes(empty))->ReadLong("A"), 1);

    {
        CKeyCoderPC missing((m_folder / "missing.xml").string(), true);
        missing.WriteLong("A", 1); // ignored: no document
        EXPECT_TRUE(missing.GetDocumentText().empty());
    }
    EXPECT_EQ(TakeBoxTexts(),
              (std::vector<std::string>{"unable to open xml file", "Loading XML file m_sXMLFilePath:" +
                                                                       (m_folder / "missing.xml").string() +
                                                                       " failed!"}));

    { CKeyCoderPC noFolder((m_folder / "no" / "such.xml").string(), false); }
    EXPECT_EQ(TakeBoxTexts(),
              (std::vector<std::string>{
                  "Saving XML file m_sXMLFilePath:" + (m_folder / "no" / "such.xml").string() + " failed!"}));
    EXPECT_FALSE(fs::exists(m_folder / "no"));
}

// A file whose text ends long before its bytes (binary data after a zero byte) is reported, and
// the text before the zero byte is still the document.
TEST_F(KeyCoderPCTest, BinaryDataAfterTheTextIsReportedAndTheTextStillLoads) {
    const fs::path file = m_folder / "binary.xml";
    const std::string text = "<plist version=\"1.0\"><dict><key>A</key><integer>7</integer></dict></plist>";
    WriteFileBytes(file, text + std::string(1, '\0') + std::string(2 * text.size() + 200, '\x01'));
    CKeyCoderPC reader(file.string(), true);
    EXPECT_EQ(reader.ReadLong("A"), 7);
    EXPECT_EQ(TakeBoxTexts(), (std::vector<std::string>{"Error converting file to string (may contain binary data)"}));

    // At the limit: the text is exactly half the bytes less 20 code units.
    WriteFileBytes(file, text + std::string(1, '\0') + std::string(text.size() + 39, '\x01'));
    CKeyCoderPC near(file.string(), true);
    EXPECT_EQ(near.ReadLong("A"), 7);
    EXPECT_TRUE(TakeBoxTexts().empty());
}

// Loading a key file shows the wait cursor for the time it reads the file; what goes wrong
// while it reads is shown as the program shows caught exceptions, with the loading step's
// lines, and the coder is still made, without a document.
TEST_F(KeyCoderPCTest, LoadingShowsTheWaitCursorAndReportsWhatItCaught) {
    struct CCursor : IWaitCursor {
        std::function<void()> m_throw;
        int m_begun = 0;
        int m_ended = 0;
        void BeginWaitCursor() override {
            ++m_begun;
            if (m_throw) {
                m_throw();
            }
        }
        void EndWaitCursor() override { ++m_ended; }
    } cursor;
    SetWaitCursor(&cursor);
    const fs::path file = m_folder / "keys.xml";
    WriteFileBytes(file, "<plist version=\"1.0\"><dict><key>A</key><integer>7</integer></dict></plist>");
    const std::string source = " in File:..\\Cross\\Source\\UKeyCoderPC at Line:";
    const std::string failed = "Loading XML file m_sXMLFilePath:" + file.string() + " failed!";

    {
        CKeyCoderPC reader(file.string(), true);
        EXPECT_EQ(reader.ReadLong("A"), 7);
        EXPECT_EQ(cursor.m_begun, 1);
        EXPECT_EQ(cursor.m_ended, 1);
        EXPECT_TRUE(TakeBoxTexts().empty());
    }

    const struct {
        const char* name;
        std::function<void()> raise;
        std::string report;
    } cases[] = {
        {"standard", [] { throw std::runtime_error("disk gone"); }, "Exception thrown:disk gone" + source + "1032\n"},
        {"unknown", [] { throw 5; }, "Failure: caught an unknown exception." + source + "1039\n"},
        {"file with its own report", [] { throw CFileException(std::string("the card was pulled")); },
         "the card was pulled"},
        {"file", [] { throw CFileException(); }, "A file read/write operation failed!."},
        {"stream", [] { throw std::ios_base::failure("read"); }, "A file read/write operation failed!."},
        {"memory", [] { throw std::bad_alloc(); }, "Out of memory !. You should properly quit Vantrel asap."},
        {"framework memory", [] { throw CMemoryException(); },
         "Out of memory !. You should properly quit Vantrel asap."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cursor.m_throw = c.raise;
        CKeyCoderPC reader(file.string(), true);
        EXPECT_EQ(reader.ReadLong("A"), 0);
        EXPECT_EQ(TakeBoxTexts(), (std::vector<std::string>{c.report, failed}));
    }

    // A writing coder whose reading of the old file fails still writes, without the old
    // prolog; the old content stays in the companion until it has saved.
    cursor.m_throw = [] { throw std::runtime_error("disk gone"); };
    {
        CKeyCoderPC writer(file.string(), false);
        EXPECT_FALSE(writer.IsReadOnly());
        writer.WriteLong("B", 2);
        EXPECT_TRUE(fs::exists(file.string() + "-TEMP.xml"));
    }
    SetWaitCursor(nullptr);
    EXPECT_EQ(TakeBoxTexts(), (std::vector<std::string>{"Exception thrown:disk gone" + source + "1032\n"}));
    EXPECT_FALSE(fs::exists(file.string() + "-TEMP.xml"));
    CKeyCoderPC reader(file.string(), true);
    EXPECT_EQ(reader.ReadLong("B"), 2);
    EXPECT_FALSE(reader.HasKey("A"));
}

} // namespace
