#include <gtest/gtest.h>

#include <vector>

#include "camera/capture/CaptureFileNames.h"
#include "core/DateTime.h"
#include "core/StreamPC.h"
#include "imagefiles/IPTCHandler.h"

namespace capture_file_names_test {

TEST(CaptureFileNames, SequenceNumbersOfFolderNames) {
    struct Case {
        const char* name;
        std::int32_t number;
    };
    const Case cases[] = {
        {"Scan 007", 7},       {"Scan 0100", 100},     {"Scan 12a", -1},     {"Scan 1000", 1000},
        {"Scan 123abc", 123},  {"Scan_045", 45},       {"Scan 01", -1},      {"Scan", -1},
        {"Shot 007", -1},      {"scan 007", -1},       {"Scan 2147483647", 2147483647},
        {"Scan 2147483648", -1}, {"Scan 99999999999999999999", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaptureSequenceNumber(c.name, "Scan"), c.number) << c.name;
}

TEST(CaptureFileNames, NumberedAndVersionedNames) {
    EXPECT_EQ(MakeCaptureFileName("Scan", 1), "Scan 001.ruv");
    EXPECT_EQ(MakeCaptureFileName("Scan", 101), "Scan 101.ruv");
    EXPECT_EQ(MakeCaptureFileName("Scan", 1000), "Scan 1000.ruv");
    EXPECT_EQ(MakeVersionedFileName("Shot 004", 1), "Shot 004 v01.ruv");
    EXPECT_EQ(MakeVersionedFileName("Shot 004", 123), "Shot 004 v123.ruv");
    EXPECT_EQ(MakeFinalTIFFName("Shot 001.ruv"), "Shot 001.tif");
    EXPECT_EQ(MakeFinalTIFFName("Shot.tiff"), "Shot.tiff.tif");
    EXPECT_EQ(MakeFinalTIFFName("abc"), "abc.tif");
    EXPECT_EQ(MakePreviewFileName("", "Shot 001"), "Shot 001_prv.tif");
    for (const char* bad : {"", ".", "..", "a/b", "..\\x", "a:b", "x\ny"})
        EXPECT_FALSE(IsPlainBaseName(bad)) << bad;
    EXPECT_TRUE(IsPlainBaseName("Scan.2"));
}

TEST(CaptureFileNames, CloneNamesRunThroughTheAlphabet) {
    std::vector<std::string> names{"cX"};
    while (names.size() < 29)
        names.push_back(NextCloneName(names.back()));
    EXPECT_EQ(names[1], "cXa");
    EXPECT_EQ(names[2], "cXb");
    EXPECT_EQ(names[26], "cXz");
    EXPECT_EQ(names[27], "cXza");
    EXPECT_EQ(names[28], "cXzb");
    // A base ending in a lower-case letter is raised first.
    EXPECT_EQ(NextCloneName("cshot"), "cshou");
}

// The exact bytes of the default datasets as the raw file's IPTC block stores them.
TEST(CaptureFileNames, DefaultIPTCDatasetsExactBytes) {
    const CDateTime date(2009, 3, 7, 14, 5, 9);
    const auto datasets = MakeDefaultIPTCDatasets("(c) Studio", "Ann", "Shot 001", date, -5400);
    ASSERT_EQ(datasets.size(), 6u);
    const std::uint8_t order[] = {0, 116, 80, 120, 55, 56};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(datasets[i].GetDatasetNumber(), order[i]);
    std::unique_ptr<CStreamPC> stream(CStreamPC::CreateMemoryStream(256));
    stream->SetBigEndian(true);
    datasets[0].WriteDataset(stream.get());
    datasets[4].WriteDataset(stream.get());
    datasets[5].WriteDataset(stream.get());
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream->GetLength()));
    stream->Seek(0);
    stream->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    const std::vector<std::uint8_t> expected = {
        0x1C, 2, 0,  0, 2, 0x00, 0x02,                                    // record version
        0x1C, 2, 55, 0, 8, '2', '0', '0', '9', '0', '3', '0', '7',          // date
        0x1C, 2, 56, 0, 11, '1', '4', '0', '5', '0', '9', '-', '0', '1', '3', '0', // time
    };
    EXPECT_EQ(bytes, expected);

    EXPECT_EQ(MakeDefaultIPTCDatasets("", "", "x", date, 3600 * 5 + 45 * 60)[5].GetText(), "140509+0545");
    EXPECT_EQ(MakeDefaultIPTCDatasets("", "", "x", date, 0)[5].GetText(), "140509+0000");
    const auto unknown = MakeDefaultIPTCDatasets("", "", "x", date, -1);
    ASSERT_EQ(unknown.size(), 5u);
    EXPECT_EQ(unknown.back().GetDatasetNumber(), 55);
}

} // namespace capture_file_names_test
