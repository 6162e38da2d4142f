// IPTC datasets: the list rules, the three entries written (exact bytes), reading back,
// damaged blocks, and the other image-host resources kept in entry 34377.
#include <gtest/gtest.h>

#include <cstring>

#include "core/FileSpec.h"
#include "core/StreamPC.h"
#include "imagefiles/IPTCHandler.h"
#include "imagefiles/tests/TiffTestSupport.h"
#include "settings/ImageDescription.h"
#include "tables/TiffTags.h"
#include "tiff/ImageFileDirectory.h"

using namespace tifftest;

namespace {

std::unique_ptr<CImageFileDirectory> NewImage(CStream& stream) {
    auto dir = std::make_unique<CImageFileDirectory>(&stream);
    EXPECT_TRUE(dir->InitImage(1, 1, 2, eColorModeGray, 72));
    return dir;
}

std::vector<std::uint8_t> DataOf(CImageFileDirectory& dir, std::uint16_t number) {
    std::vector<std::uint8_t> bytes;
    const CTag* tag = dir.FindTag(number);
    if (tag)
        dir.ReadBytes(*tag, bytes);
    return bytes;
}

// An image whose entry 33723 (or another) holds the given block (as UNDEFINED data).
std::vector<std::uint8_t> FileWithBlock(const std::vector<std::uint8_t>& block, std::uint16_t number = kTagIPTC) {
    CVectorStream stream;
    auto dir = NewImage(stream);
    CStream* out = dir->CreateTag(number, static_cast<std::uint32_t>(block.size()), eTiffUndefined);
    out->Write(block.data(), static_cast<int>(block.size()));
    EXPECT_TRUE(dir->Write());
    return stream.bytes;
}

} // namespace

TEST(IPTCHandler, EmptyListWritesTheRecordVersionIntoThreeEntries) {
    CVectorStream stream;
    auto dir = NewImage(stream);
    CIPTCHandler handler;
    handler.WriteToDirectory(dir.get());
    ASSERT_TRUE(dir->Write());

    CImageFileDirectory again(&stream, true);
    const std::vector<std::uint8_t> block = {0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x04, 0x00};
    for (std::uint16_t number : {kTagIPTC, kTagIPTCKodak}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(again.GetTagType(number), eTiffLong);
        EXPECT_EQ(again.GetTagCount(number), 2u);
        EXPECT_EQ(DataOf(again, number), block);
    }
    EXPECT_EQ(again.GetTagType(kTagAdobeStuff), eTiffByte);
    EXPECT_EQ(again.GetTagCount(kTagAdobeStuff), 20u);
    const std::vector<std::uint8_t> resource = {'8',  'B',  'I',  'M',  0x04, 0x04, 0x00, 0x00, 0x00, 0x00,
                                                0x00, 0x08, 0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x04, 0x00};
    EXPECT_EQ(DataOf(again, kTagAdobeStuff), resource);

    if (!HasTool("tiffdump"))
        GTEST_SKIP() << "tiffdump is not installed";
    std::string output;
    const std::vector<DumpedEntry> dumped = TiffDump(stream.bytes, "iptc-empty.tif", &output);
    int found = 0;
    for (const DumpedEntry& e : dumped) {
        if (e.number == kTagIPTC || e.number == kTagIPTCKodak) {
            EXPECT_EQ(e.type, eTiffLong) << output;
            EXPECT_EQ(e.count, 2u) << output;
            ++found;
        } else if (e.number == kTagAdobeStuff) {
            EXPECT_EQ(e.type, eTiffByte) << output;
            EXPECT_EQ(e.count, 20u) << output;
            ++found;
        }
    }
    EXPECT_EQ(found, 3) << output;
}

TEST(IPTCHandler, KeywordsRepeatOtherDatasetsReplace) {
    CIPTCHandler handler;
    handler.AddDataset(CTagIPTC(kIPTCKeywords, "film"));
    handler.AddDataset(CTagIPTC(kIPTCKeywords, "film"));
    handler.AddDataset(CTagIPTC(kIPTCKeywords, "scan"));
    handler.AddDataset(CTagIPTC(kIPTCCaption, "first"));
    handler.AddDataset(CTagIPTC(kIPTCCaption, "second"));
    ASSERT_EQ(handler.GetDatasets().size(), 3u);
    EXPECT_EQ(handler.GetDataset(kIPTCKeywords, 1).GetText(), "scan");
    EXPECT_EQ(handler.GetDataset(kIPTCCaption, 0).GetText(), "second");
    EXPECT_EQ(handler.GetDataset(kIPTCCaption, 1).GetText(), "");
    EXPECT_EQ(handler.GetDataset(kIPTCByline, 0).GetRecordNumber(), 2);
    EXPECT_TRUE(handler.RemoveDataset(kIPTCKeywords));
    EXPECT_EQ(handler.GetDataset(kIPTCKeywords, 0).GetText(), "scan");
    EXPECT_FALSE(handler.RemoveDataset(kIPTCByline));
    // The same keyword in another record is another dataset.
    const std::size_t before = handler.GetDatasets().size();
    handler.AddDataset(CTagIPTC(kIPTCKeywords, "scan", 3));
    EXPECT_EQ(handler.GetDatasets().size(), before + 1);
}

TEST(IPTCHandler, AKeywordStoredInEitherCodePageIsKeptOnce) {
    // "Café" as an older run stored it (UTF-8) and as it is stored now (Windows-1252).
    const std::string utf8 = "Caf\xC3\xA9";
    const std::string cp1252 = "Caf\xE9";
    CIPTCHandler handler;
    handler.AddDataset(CTagIPTC(kIPTCKeywords, utf8));
    handler.AddDataset(CTagIPTC(kIPTCKeywords, cp1252));
    handler.AddDataset(CTagIPTC(kIPTCKeywords, "cafe"));
    handler.AddDataset(CTagIPTC(kIPTCCaption, cp1252));
    handler.AddDataset(CTagIPTC(kIPTCKeywords, "Caf\xE8"));
    ASSERT_EQ(handler.GetDatasets().size(), 4u);
    EXPECT_EQ(handler.GetDataset(kIPTCKeywords, 0).GetText(), utf8);
    EXPECT_EQ(handler.GetDataset(kIPTCKeywords, 1).GetText(), "cafe");
    EXPECT_EQ(handler.GetDataset(kIPTCKeywords, 2).GetText(), "Caf\xE8");
    EXPECT_EQ(handler.GetDataset(kIPTCKeywords, 3).GetText(), "");

    CIPTCHandler reversed;
    reversed.AddDataset(CTagIPTC(kIPTCKeywords, cp1252));
    reversed.AddDataset(CTagIPTC(kIPTCKeywords, utf8));
    ASSERT_EQ(reversed.GetDatasets().size(), 1u);
    EXPECT_EQ(reversed.GetDataset(kIPTCKeywords, 0).GetText(), cp1252);
}

TEST(IPTCHandler, DatasetsReadBackInFileOrderInBothByteOrders) {
    for (bool big : {true, false}) {
        SCOPED_TRACE(big);
        CVectorStream stream(big);
        auto dir = NewImage(stream);
        CIPTCHandler handler;
        handler.AddDataset(CTagIPTC(kIPTCRecordVersion, std::string("\x00\x04", 2)));
        handler.AddDataset(CTagIPTC(kIPTCCaption, "A caption"));
        handler.AddDataset(CTagIPTC(kIPTCKeywords, "one"));
        handler.AddDataset(CTagIPTC(kIPTCKeywords, "two"));
        handler.AddDataset(CTagIPTC(kIPTCCopyright, std::string(40000, 'c'))); // length above 32767
        handler.AddDataset(CTagIPTC(200, "other record", 3));
        handler.WriteToDirectory(dir.get());
        ASSERT_TRUE(dir->Write());
        const std::vector<std::uint8_t> written = DataOf(*dir, kTagIPTC);

        CImageFileDirectory again(&stream, true);
        CIPTCHandler read;
        read.ReadFromDirectory(&again);
        EXPECT_EQ(read.GetDatasets(), handler.GetDatasets());
        read.WriteToDirectory(&again);
        EXPECT_EQ(DataOf(again, kTagIPTC), written);
        EXPECT_EQ(DataOf(again, kTagIPTCKodak), written);
    }
}

TEST(IPTCHandler, ABlockReadFromTheOlderEntryIsWrittenBackInItsOrderAndPadded) {
    // Only entry 34152 holds the block: the record version first, then a caption.
    const std::vector<std::uint8_t> block = {0x1C, 2, 0, 0, 2, 0, 4, 0x1C, 2, 120, 0, 2, 'h', 'i'};
    CVectorStream stream(FileWithBlock(block, kTagIPTCKodak));
    CImageFileDirectory dir(&stream, true);
    ASSERT_TRUE(dir.IsValid());
    CIPTCHandler handler;
    handler.ReadFromDirectory(&dir);
    ASSERT_EQ(handler.GetDatasets().size(), 2u);
    EXPECT_EQ(handler.GetDatasets()[0].GetDatasetNumber(), kIPTCRecordVersion);
    EXPECT_EQ(handler.GetDatasets()[1].GetText(), "hi");
    handler.WriteToDirectory(&dir);
    std::vector<std::uint8_t> padded = block;
    padded.resize(16, 0);
    EXPECT_EQ(DataOf(dir, kTagIPTC), padded);
    EXPECT_EQ(DataOf(dir, kTagIPTCKodak), padded);

    // One byte shorter: the same four LONGs in the same place, the freed byte cleared.
    const std::uint32_t place = dir.FindTag(kTagIPTC)->GetOffset();
    handler.AddDataset(CTagIPTC(kIPTCCaption, "h"));
    handler.WriteToDirectory(&dir);
    EXPECT_EQ(dir.FindTag(kTagIPTC)->GetOffset(), place);
    std::vector<std::uint8_t> shorter(block.begin(), block.end() - 1);
    shorter[11] = 1;
    shorter.resize(16, 0);
    EXPECT_EQ(DataOf(dir, kTagIPTC), shorter);
    // The resource holds 13 bytes and one pad byte where the 'i' was.
    std::vector<std::uint8_t> resource = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0, 14};
    resource.insert(resource.end(), shorter.begin(), shorter.begin() + 14);
    EXPECT_EQ(DataOf(dir, kTagAdobeStuff), resource);
}

TEST(IPTCHandler, DamagedBlocksKeepTheDatasetsBeforeTheDamage) {
    const std::vector<std::uint8_t> good = {0x1C, 2, 120, 0, 2, 'h', 'i'};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> tail;
    } cases[] = {
        {"length past the block", {0x1C, 2, 25, 0, 100, 'x', 'y'}},
        {"header cut short", {0x1C, 2, 25}},
        {"no marker", {0x1D, 2, 25, 0, 1, 'x'}},
        {"zero padding", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> block = good;
        block.insert(block.end(), c.tail.begin(), c.tail.end());
        CVectorStream stream(FileWithBlock(block));
        CImageFileDirectory dir(&stream, true);
        ASSERT_TRUE(dir.IsValid());
        CIPTCHandler handler;
        handler.AddDataset(CTagIPTC(kIPTCByline, "replaced"));
        handler.ReadFromDirectory(&dir);
        ASSERT_EQ(handler.GetDatasets().size(), 1u);
        EXPECT_EQ(handler.GetDataset(kIPTCCaption, 0).GetText(), "hi");
    }
    CVectorStream stream;
    auto dir = NewImage(stream);
    CIPTCHandler handler;
    handler.AddDataset(CTagIPTC(kIPTCByline, "kept"));
    handler.ReadFromDirectory(dir.get()); // no IPTC entry: the list stays
    handler.ReadFromDirectory(nullptr);
    EXPECT_EQ(handler.GetDataset(kIPTCByline, 0).GetText(), "kept");
}

TEST(IPTCHandler, OtherImageHostResourcesAreKept) {
    // Resources 1005 (4 bytes), an old IPTC block 1028 and 1036 named "ab" with 3 bytes.
    const std::vector<std::uint8_t> first = {'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4};
    const std::vector<std::uint8_t> oldIPTC = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0, 2, 0xAA, 0xBB};
    const std::vector<std::uint8_t> last = {'8', 'B', 'I', 'M', 0x04, 0x0C, 2, 'a', 'b',
                                            0,   0,   0,   0,   3,    7,    8, 9,   0};
    std::vector<std::uint8_t> resources = first;
    resources.insert(resources.end(), oldIPTC.begin(), oldIPTC.end());
    resources.insert(resources.end(), last.begin(), last.end());
    CVectorStream stream;
    auto dir = NewImage(stream);
    CStream* out = dir->CreateTag(kTagAdobeStuff, static_cast<std::uint32_t>(resources.size()), eTiffByte);
    out->Write(resources.data(), static_cast<int>(resources.size()));

    CIPTCHandler handler;
    handler.WriteToDirectory(dir.get());
    ASSERT_TRUE(dir->Write());
    std::vector<std::uint8_t> expected = first;
    const std::vector<std::uint8_t> iptc = {'8',  'B',  'I',  'M',  0x04, 0x04, 0x00, 0x00, 0x00, 0x00,
                                            0x00, 0x08, 0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x04, 0x00};
    expected.insert(expected.end(), iptc.begin(), iptc.end());
    expected.insert(expected.end(), last.begin(), last.end());
    CImageFileDirectory again(&stream, true);
    EXPECT_EQ(DataOf(again, kTagAdobeStuff), expected);
}

TEST(IPTCHandler, ExiftoolReadsCaptionAndKeywords) {
    if (!HasTool("exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    const std::string path = TempPath("iptc.tif");
    std::remove(path.c_str());
    {
        CFileSpec spec;
        spec.SetName(path);
        CHandleStreamPC stream(spec);
        auto dir = NewImage(stream);
        CIPTCHandler handler;
        handler.AddDataset(CTagIPTC(kIPTCCaption, "Harbour at dawn"));
        handler.AddDataset(CTagIPTC(kIPTCKeywords, "harbour"));
        handler.AddDataset(CTagIPTC(kIPTCKeywords, "boats"));
        handler.WriteToDirectory(dir.get());
        ASSERT_TRUE(dir->Write());
    }
    const std::string out = RunTool({"exiftool", "-s", "-IPTC:Caption-Abstract", "-IPTC:Keywords", path});
    EXPECT_NE(out.find("Harbour at dawn"), std::string::npos) << out;
    EXPECT_NE(out.find("harbour, boats"), std::string::npos) << out;
}

TEST(IPTCTexts, StoredInWindows1252AndOlderUtf8TextsStayReadable) {
    struct Case {
        std::string stored;
        std::u16string shown;
    } cases[] = {
        {"plain", u"plain"},
        {"caf\xE9 \x80", u"caf\u00E9 \u20AC"},       // Windows-1252, as stored now
        {"caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00E9 \u20AC"}, // UTF-8 of an older modify run
        {"caf\xC3", u"caf\u00C3"},                  // cut UTF-8 is not UTF-8: read as Windows-1252
        {"\xC3\xA9\xFF", u"\u00C3\u00A9\u00FF"},
        {"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeIPTCText(c.stored), c.shown) << c.stored;
    EXPECT_EQ(EncodeIPTCText(u"caf\u00E9 \u20AC \u0416"), "caf\xE9 \x80 ?");
    EXPECT_EQ(Utf8ToIPTCText("Zo\xC3\xAB \xE2\x82\xAC"), "Zo\xEB \x80");
}
