#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/FileSpec.h"
#include "core/KeyCoder.h"
#include "core/KeyCoderPC.h"
#include "core/StreamFactoryPC.h"
#include "tasks/StreamableXml.h"
#include "tasks/SupportInfo.h"

namespace fs = std::filesystem;

namespace {

std::string SupportInfoReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void SupportInfoWriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

CFileSpec Spec(const fs::path& path) {
    CFileSpec spec;
    spec.SetPath(path.parent_path().string());
    spec.SetName(path.filename().string());
    return spec;
}

CSupportInfo Record(const std::string& name) {
    CSupportInfo record;
    record.Reset(name, 4123, 7, name + ".ruvr");
    return record;
}

std::vector<std::string> Ids(const CSupportInfoHistory& history) {
    std::vector<std::string> ids;
    for (const CSupportInfo& record : history.GetRecords())
        ids.push_back(record.m_infoId);
    return ids;
}

std::vector<std::string> Names(const std::string& prefix, int first, int last) {
    std::vector<std::string> names;
    for (int i = first; i <= last; ++i)
        names.push_back(prefix + std::to_string(i));
    return names;
}

// A history document: the count as given and the records named in array order.
std::string HistoryDocument(const std::string& count, const std::vector<std::string>& arrayIds) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                      "<key>streamableVersion</key><integer>1</integer>"
                      "<key>HistoryCount</key><integer>" +
                      count + "</integer><key>Histroy</key><array>";
    for (const std::string& id : arrayIds)
        xml += "<dict><key>Info ID</key><string>" + id + "</string></dict>";
    return xml + "</array></dict></plist>\n";
}

class SupportInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        m_folder = fs::temp_directory_path() / "vantrel-support-tests" /
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        SetStreamFactory(new CStreamFactoryPC);
    }
    void TearDown() override {
        SetStreamFactory(nullptr);
        fs::remove_all(m_folder);
    }
    fs::path File() const { return m_folder / "Conversion.xml"; }

    fs::path m_folder;
};

TEST_F(SupportInfoTest, HistoryKeepsTheNewest50AndRoundTripsThroughItsFile) {
    CSupportInfoHistory history;
    for (int i = 1; i <= 51; ++i) {
        CSupportInfo record = Record("r" + std::to_string(i));
        if (i == 51) {
            CK40_ImageCaptureData capture(270.0f, 64, 48);
            capture.m_backSN = 4123;
            capture.m_t0 = 30.5f;
            record.SetCapture(&capture);
            record.SetCapture(nullptr); // changes nothing
            record.m_preImageVar = -5;
            record.m_preImageStatus = 2;
            record.AddPreImageColumn(811, 40);
            record.AddPreImageColumn(1200, 7);
            record.AddCCDColumn(3001);
        }
        history.Add(record);
    }
    EXPECT_EQ(Ids(history), Names("r", 2, 51));

    ASSERT_TRUE(SaveStreamableToXml(history, Spec(File())));
    const std::string text = SupportInfoReadFile(File());
    EXPECT_NE(
        text.find("<key>HistoryCount</key>\n    <integer>50</integer>\n    <key>Histroy</key>\n    <array>\n"
                  "      <dict>\n        <key>streamableVersion</key>\n        <integer>1</integer>\n"
                  "        <key>Info ID</key>\n        <string>r51</string>"),
        std::string::npos)
        << text;

    CSupportInfoHistory loaded;
    ASSERT_TRUE(LoadStreamableFromXml(loaded, Spec(File())));
    EXPECT_EQ(Ids(loaded), Names("r", 2, 51));
    const CSupportInfo& newest = loaded.GetRecords().back();
    EXPECT_EQ(newest.m_imageName, "r51.ruvr");
    EXPECT_EQ(newest.m_imageId, 7);
    EXPECT_EQ(newest.m_backSerial, 4123);
    EXPECT_EQ(newest.m_capture.m_orientation, 270.0f);
    EXPECT_EQ(newest.m_capture.m_previewType, 4);
    EXPECT_EQ(newest.m_capture.m_t0, 30.5f);
    EXPECT_EQ(newest.m_preImageVar, -5);
    EXPECT_EQ(newest.m_preImageStatus, 2);
    EXPECT_EQ(newest.m_preImageColumns, (std::vector<CXPoint>{{811, 40}, {1200, 7}}));
    EXPECT_EQ(newest.m_ccdColumns, (std::vector<CXPoint>{{3001, 0}}));
    EXPECT_TRUE(loaded.GetRecords().front().m_preImageColumns.empty());
}

TEST_F(SupportInfoTest, WrittenHistoryReadsTheSameWithPythonPlistlib) {
    if (std::system("python3 -c 'import plistlib' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 with plistlib is not available";
    CSupportInfoHistory history;
    for (int i = 1; i <= 51; ++i)
        history.Add(Record("r" + std::to_string(i)));
    ASSERT_TRUE(SaveStreamableToXml(history, Spec(File())));
    const std::string command = "python3 -c 'import plistlib,sys; d=plistlib.load(open(sys.argv[1],\"rb\")); "
                                "h=d[\"Histroy\"]; print(d[\"HistoryCount\"], len(h), h[0][\"Info ID\"], "
                                "h[-1][\"Info ID\"], h[0][\"Capture\"][\"Date\"][\"Year\"], "
                                "h[0][\"PreImageColCount\"], \"PreImageColPoints\" in h[0])' " +
                                File().string();
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, got);
    ASSERT_EQ(::pclose(pipe), 0) << output;
    EXPECT_EQ(output, "50 50 r51 r2 2002 0 False\n");
}

TEST_F(SupportInfoTest, RecordWithoutColumnsWritesBothCountsZeroAndNoPointArrays) {
    CSupportInfo record = Record("CCamera::ProcessBlackShot");
    CKeyCoderPC coder(std::string(), true);
    record.Encode(&coder);
    const std::string text = coder.GetDocumentText();
    EXPECT_NE(text.find("<key>PreImageColCount</key>\n    <integer>0</integer>\n    <key>CCDColCount</key>\n"
                        "    <integer>0</integer>\n  </dict>"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Points"), std::string::npos);
    // The keys in their order.
    std::size_t at = 0;
    for (const char* key : {"streamableVersion", "Info ID", "ImageName", "ImageID", "BackSerial", "Capture",
                            "PreImageVar", "PreImageThreshold", "PreImageDetectCount", "PreImageStatus"}) {
        const std::size_t found = text.find(std::string("<key>") + key + "</key>", at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found;
    }
}

TEST_F(SupportInfoTest, StoredCountsAreBoundedByTheFileAndByFifty) {
    struct Case {
        const char* count;
        int arrayLength;
        std::vector<std::string> expected; // oldest first
    };
    // Array entries are named f1 (newest) to fN.
    const Case cases[] = {
        {"70", 70, Names("f", 1, 50)},        {"50", 60, Names("f", 1, 50)}, {"-3", 2, Names("f", 1, 2)},
        {"70", 3, Names("f", 1, 3)},          {"2", 5, Names("f", 1, 2)},    {"0", 5, {}},
        {"99999999999", 1, Names("f", 1, 1)},
    };
    for (const Case& c : cases) {
        SupportInfoWriteFile(File(), HistoryDocument(c.count, Names("f", 1, c.arrayLength)));
        CSupportInfoHistory history;
        ASSERT_TRUE(LoadStreamableFromXml(history, Spec(File())));
        std::vector<std::string> expected(c.expected.rbegin(), c.expected.rend());
        EXPECT_EQ(Ids(history), expected) << c.count << " " << c.arrayLength;
    }

    // A point count beyond the points stored reads only those.
    SupportInfoWriteFile(File(), "<plist version=\"1.0\"><dict><key>PreImageColCount</key><integer>2000000000</integer>"
                      "<key>PreImageColPoints</key><array><dict><key>PointX</key><integer>5</integer>"
                      "<key>PointY</key><integer>6</integer></dict></array>"
                      "<key>CCDColCount</key><integer>4</integer></dict></plist>");
    CSupportInfo record;
    ASSERT_TRUE(LoadStreamableFromXml(record, Spec(File())));
    EXPECT_EQ(record.m_preImageColumns, (std::vector<CXPoint>{{5, 6}}));
    EXPECT_TRUE(record.m_ccdColumns.empty());
}

TEST_F(SupportInfoTest, DecodingIntoAFilledHistoryKeepsTheNewest50) {
    CSupportInfoHistory history;
    for (int i = 1; i <= 30; ++i)
        history.Add(Record("old" + std::to_string(i)));
    // The file lists f1 (newest) to f40.
    SupportInfoWriteFile(File(), HistoryDocument("40", Names("f", 1, 40)));
    ASSERT_TRUE(LoadStreamableFromXml(history, Spec(File())));
    std::vector<std::string> expected = Names("old", 21, 30);
    const std::vector<std::string> file = Names("f", 1, 40);
    expected.insert(expected.end(), file.rbegin(), file.rend());
    EXPECT_EQ(Ids(history), expected);
}

TEST_F(SupportInfoTest, MissingOrDamagedFilesKeepTheHistory) {
    CSupportInfoHistory history;
    history.Add(Record("kept"));
    EXPECT_TRUE(LoadStreamableFromXml(history, Spec(File())));
    EXPECT_FALSE(fs::exists(File())) << "loading must not create the file";

    const std::string good = HistoryDocument("2", {"a", "b"});
    for (const std::string& bytes : {std::string(), good.substr(0, good.size() / 2), std::string("\0\0\0", 3),
                                     std::string("<plist><dict><key>HistoryCount</key>")}) {
        SupportInfoWriteFile(File(), bytes);
        const bool loaded = LoadStreamableFromXml(history, Spec(File()));
        EXPECT_EQ(loaded, bytes.empty()) << bytes;
        EXPECT_EQ(Ids(history), std::vector<std::string>{"kept"}) << bytes;
    }
}

// A record whose encoding fails half-way.
class CFailingRecord : public CStreamable {
public:
    int Encode(CKeyCoder* coder) override {
        coder->WriteLong("Written", 1);
        throw std::runtime_error("disk full");
    }
};

TEST_F(SupportInfoTest, SavingReplacesTheFileOnlyWithACompleteDocument) {
    SupportInfoWriteFile(File(), "previous");
    CFailingRecord failing;
    EXPECT_FALSE(SaveStreamableToXml(failing, Spec(File())));
    EXPECT_EQ(SupportInfoReadFile(File()), "previous");

    // A folder that cannot hold the file (its parent is a plain file).
    CSupportInfoHistory history;
    history.Add(Record("r1"));
    EXPECT_FALSE(SaveStreamableToXml(history, Spec(File() / "Conversion.xml")));
    EXPECT_EQ(SupportInfoReadFile(File()), "previous");

    EXPECT_TRUE(SaveStreamableToXml(history, Spec(File())));
    CSupportInfoHistory loaded;
    ASSERT_TRUE(LoadStreamableFromXml(loaded, Spec(File())));
    EXPECT_EQ(Ids(loaded), std::vector<std::string>{"r1"});
}

} // namespace
