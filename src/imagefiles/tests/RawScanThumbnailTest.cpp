// The raw scan file thumbnail record read from hand-built TIFF files of both byte orders.
#include <gtest/gtest.h>

#include <algorithm>

#include "imagefiles/RawScanThumbnail.h"
#include "imagefiles/tests/TiffTestSupport.h"

using namespace tifftest;

namespace {

struct Record {
    std::uint16_t version = 3;
    std::uint16_t width = 4;
    std::uint16_t height = 2;
    std::uint16_t tag = 46273;
    int countCut = 0; // bytes the entry's count claims fewer than it holds
};

std::uint8_t PixelByte(std::size_t x, std::size_t y, std::size_t channel) {
    return static_cast<std::uint8_t>(x * 7 + y * 31 + channel * 101);
}

// A 2 x 2 grey image whose directory also holds the thumbnail record (or none, tag 0).
std::vector<std::uint8_t> RawScanFile(bool big, const Record& r) {
    TiffBuilder b(big);
    b.FirstIFD(8);
    std::vector<Entry> entries = ImageEntries(2, 2, 8, 1, 1, 0);
    const std::uint32_t pixelOffset = r.version >= 3 ? 6 : 26;
    const std::uint32_t recordBytes = pixelOffset + std::uint32_t(r.width) * r.height * 3;
    if (r.tag)
        entries.push_back({r.tag, 7, recordBytes - r.countCut, 0});
    const std::uint32_t data = static_cast<std::uint32_t>(8 + 2 + 12 * entries.size() + 4);
    for (Entry& e : entries) {
        if (e.number == 273)
            e.value = data;
        if (e.number == r.tag)
            e.value = data + 4;
    }
    b.IFD(8, entries);
    for (std::uint32_t i = 0; i < 4; ++i)
        b.Put8(data + i, 1);
    if (r.tag) {
        b.Put16(data + 4, r.version);
        b.Put16(data + 6, r.width);
        b.Put16(data + 8, r.height);
        for (std::size_t i = 6; i < pixelOffset; ++i)
            b.Put8(data + 4 + i, 0xEE); // the old record's reserved bytes
        for (std::size_t y = 0; y < r.height; ++y)
            for (std::size_t x = 0; x < r.width; ++x)
                for (std::size_t c = 0; c < 3; ++c)
                    b.Put8(data + 4 + pixelOffset + (y * r.width + x) * 3 + c, PixelByte(x, y, c));
    }
    return b.bytes;
}

std::vector<std::uint8_t> ExpectedPixels(std::size_t width, std::size_t height) {
    std::vector<std::uint8_t> rgb;
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                rgb.push_back(PixelByte(x, y, c));
    return rgb;
}

TEST(RawScanThumbnail, RecordsOfEveryVersionTagAndByteOrder) {
    struct Case { Record record; std::uint32_t width; } cases[] = {
        {{2, 101, 2, 46273}, 100}, // pixels from 26, the last column dropped
        {{3, 101, 2, 46273}, 100}, // pixels from 6
        {{0, 8, 3, 46273}, 8},
        {{3, 8, 3, 50458}, 8},     // the second tag when the first is missing
    };
    for (const Case& c : cases) {
        for (bool big : {false, true}) {
            CVectorStream stream(RawScanFile(big, c.record));
            SRawScanThumbnail thumbnail;
            ASSERT_TRUE(ReadRawScanThumbnail(&stream, thumbnail)) << c.record.version << " " << big;
            EXPECT_EQ(thumbnail.width, c.width);
            EXPECT_EQ(thumbnail.height, c.record.height);
            EXPECT_EQ(thumbnail.rgb, ExpectedPixels(c.width, c.record.height)) << c.record.version << " " << big;
        }
    }
}

TEST(RawScanThumbnail, FilesWithoutAGoodRecordAreRefused) {
    Record none;
    none.tag = 0;
    Record shortCount; // the pixels do not fit in the entry's count
    shortCount.countCut = 1;
    Record narrow;      // less than four columns leave nothing
    narrow.width = 3;
    for (const Record& r : {none, shortCount, narrow}) {
        CVectorStream stream(RawScanFile(true, r));
        SRawScanThumbnail thumbnail;
        EXPECT_FALSE(ReadRawScanThumbnail(&stream, thumbnail));
        EXPECT_TRUE(thumbnail.rgb.empty());
    }
    std::vector<std::uint8_t> bytes = RawScanFile(false, Record{});
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        CVectorStream stream(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        SRawScanThumbnail thumbnail;
        EXPECT_FALSE(ReadRawScanThumbnail(&stream, thumbnail)) << cut;
    }
}

TEST(RawScanThumbnail, ReadsTheFileThatTiffdumpLists) {
    const std::vector<std::uint8_t> bytes = RawScanFile(true, Record{2, 101, 2, 46273});
    const std::string path = TempPath("vantrel_thumbnail.ruv");
    SaveFile(path, bytes);
    SRawScanThumbnail thumbnail;
    ASSERT_TRUE(ReadRawScanThumbnailFile(std::u16string(path.begin(), path.end()), thumbnail));
    EXPECT_EQ(thumbnail.width, 100u);
    EXPECT_FALSE(ReadRawScanThumbnailFile(u"/nonexistent/a.ruv", thumbnail));
    if (!HasTool("tiffdump"))
        GTEST_SKIP() << "tiffdump is not installed";
    const std::vector<DumpedEntry> entries = TiffDump(bytes, "vantrel_thumbnail_dump.ruv");
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const DumpedEntry& e) {
        return e.number == 46273 && e.type == 7 && e.count == 26 + 101 * 2 * 3;
    }));
}

} // namespace
