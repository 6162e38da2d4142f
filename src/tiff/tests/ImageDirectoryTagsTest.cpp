// Image directories: which images are accepted when read, the baseline tags built when
// written (exact bytes), strips, resolution and line reading; written files are read back
// by libtiff.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "core/FileSpec.h"
#include "core/StreamPC.h"
#include "imagefiles/tests/TiffTestSupport.h"
#include "settings/ImageDescription.h"
#include "tables/TiffTags.h"
#include "tiff/ImageFileDirectory.h"

using namespace tifftest;

namespace {

// An image file with one IFD at 8; `edit` changes the entries before they are stored.
// BitsPerSample values (when out of line) lie at 400, the strip at 512.
std::vector<std::uint8_t> ImageFile(bool big, std::uint32_t width, std::uint32_t length, std::uint16_t bits,
                                    std::uint16_t samples, std::uint16_t photometric,
                                    const std::function<void(std::vector<Entry>&, TiffBuilder&)>& edit = {}) {
    TiffBuilder b(big);
    b.FirstIFD(8);
    std::vector<Entry> entries = ImageEntries(width, length, bits, samples, photometric, 512, 400);
    for (int i = 0; i < samples; ++i)
        b.Put16(400 + 2 * i, bits);
    b.Grow(512 + entries.back().value);
    if (edit)
        edit(entries, b);
    b.IFD(8, entries);
    return b.bytes;
}

Entry* Find(std::vector<Entry>& entries, std::uint16_t number) {
    for (Entry& e : entries) {
        if (e.number == number)
            return &e;
    }
    return nullptr;
}

void Remove(std::vector<Entry>& entries, std::uint16_t number) {
    entries.erase(
        std::remove_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.number == number; }),
        entries.end());
}

} // namespace

TEST(ImageDirectoryTags, NewRGB16ImageIsWrittenExactly) {
    CVectorStream stream(true);
    CImageFileDirectory dir(&stream, 2000, 3000);
    ASSERT_TRUE(dir.IsValid());
    TiffBuilder expected(true);
    expected.FirstIFD(8);
    expected.IFD(8, {{254, 4, 1, 0},
                     {256, 3, 1, 3000},
                     {257, 3, 1, 2000},
                     {258, 3, 3, 170},
                     {259, 3, 1, 1},
                     {262, 3, 1, 2},
                     {273, 4, 1, 192},
                     {277, 3, 1, 3},
                     {278, 4, 1, 2000},
                     {279, 4, 1, 36000000},
                     {282, 5, 1, 176},
                     {283, 5, 1, 184},
                     {296, 3, 1, 1}});
    for (int i = 0; i < 3; ++i)
        expected.Put16(170 + 2 * i, 16);
    expected.Put32(176, 1179648);
    expected.Put32(180, 16384);
    expected.Put32(184, 1179648);
    expected.Put32(188, 16384);
    ASSERT_EQ(expected.bytes.size(), 192u);
    ASSERT_EQ(stream.bytes.size(), 192u + 36000000u);
    EXPECT_EQ(std::vector<std::uint8_t>(stream.bytes.begin(), stream.bytes.begin() + 192), expected.bytes);
    EXPECT_EQ(stream.position, 192);
    EXPECT_EQ(dir.GetXResolution(), 72.0);
}

TEST(ImageDirectoryTags, SizesFrom16384AreStoredAsLong) {
    struct Case {
        std::uint32_t width;
        std::uint32_t length;
        std::uint16_t widthType;
        std::uint16_t lengthType;
    } cases[] = {{16383, 1, eTiffShort, eTiffShort},
                 {16384, 1, eTiffLong, eTiffShort},
                 {1, 16384, eTiffShort, eTiffLong}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        CVectorStream stream;
        CImageFileDirectory dir(&stream);
        ASSERT_TRUE(dir.InitImage(c.length, c.width, 2, eColorModeGray, 300));
        EXPECT_EQ(dir.GetTagType(kImageWidth), c.widthType);
        EXPECT_EQ(dir.GetTagType(kImageLength), c.lengthType);
        CImageFileDirectory again(&stream, true);
        EXPECT_EQ(again.GetImageWidth(), c.width);
        EXPECT_EQ(again.GetImageLength(), c.length);
    }
}

TEST(ImageDirectoryTags, ImagesAreAcceptedOrRefusedByTheirTags) {
    using Edit = std::function<void(std::vector<Entry>&, TiffBuilder&)>;
    struct Case {
        const char* name;
        std::uint16_t bits;
        std::uint16_t samples;
        std::uint16_t photometric;
        Edit edit;
        bool valid;
        int mode;
    } cases[] = {
        {"RGB 16", 16, 3, 2, {}, true, eColorModeRGB16},
        {"RGB 8", 8, 3, 2, {}, true, eColorModeRGB},
        {"grey 16", 16, 1, 1, {}, true, eColorModeGray16},
        {"line art", 1, 1, 1, {}, true, eColorModeLineArt},
        {"CMYK 8", 8, 4, 5, {}, true, eColorModeCMYK},
        {"CMYK 16", 16, 4, 5, {}, true, eColorModeCMYK16},
        {"grey 4 bits", 4, 1, 1, {}, true, eColorModeNone},
        {"palette", 8, 1, 3, {}, true, eColorModeNone},
        {"bits 8,8,16", 8, 3, 2, [](auto&, auto& b) { b.Put16(404, 16); }, false, 0},
        {"two samples", 8, 2, 2, {}, false, 0},
        {"no RowsPerStrip, one strip", 8, 1, 1, [](auto& e, auto&) { Remove(e, 278); }, true, eColorModeGray},
        {"no RowsPerStrip, two strips", 8, 1, 1,
         [](auto& e, auto& b) {
             Remove(e, 278);
             Find(e, 273)->count = 2;
             Find(e, 273)->value = 600;
             Find(e, 279)->count = 2;
             Find(e, 279)->value = 608;
             b.Put32(600, 512);
             b.Put32(604, 514);
             b.Put32(608, 2);
             b.Put32(612, 2);
         },
         false, 0},
        {"RowsPerStrip 0", 8, 1, 1, [](auto& e, auto&) { Find(e, 278)->value = 0; }, false, 0},
        {"LZW", 8, 1, 1,
         [](auto& e, auto&) {
             e.push_back({259, 3, 1, 5});
         },
         false, 0},
        {"JPEG", 8, 1, 1,
         [](auto& e, auto&) {
             e.push_back({259, 3, 1, 7});
         },
         true, eColorModeGray},
        {"tiled (no StripOffsets)", 8, 1, 1, [](auto& e, auto&) { Remove(e, 273); }, false, 0},
        {"width 0", 8, 1, 1, [](auto& e, auto&) { Find(e, 256)->value = 0; }, false, 0},
        {"no photometric", 8, 1, 1, [](auto& e, auto&) { Remove(e, 262); }, false, 0},
        {"ResolutionUnit 4", 8, 1, 1,
         [](auto& e, auto&) {
             e.push_back({296, 3, 1, 4});
         },
         false, 0},
        {"SubIFDs as SHORT", 8, 1, 1,
         [](auto& e, auto&) {
             e.push_back({330, 3, 1, 0});
         },
         false, 0},
        {"StripByteCounts count differs", 8, 1, 1, [](auto& e, auto&) { Find(e, 279)->count = 2; }, false, 0},
        {"NewSubfileType as SHORT", 8, 1, 1,
         [](auto& e, auto&) {
             e.push_back({254, 3, 1, 1});
         },
         false, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto edit = [&](std::vector<Entry>& e, TiffBuilder& b) {
            if (c.edit)
                c.edit(e, b);
            std::sort(e.begin(), e.end(), [](const Entry& x, const Entry& y) { return x.number < y.number; });
        };
        CVectorStream stream(ImageFile(true, 4, 2, c.bits, c.samples, c.photometric, edit));
        CImageFileDirectory dir(&stream, true);
        EXPECT_EQ(dir.IsValid(), c.valid);
        if (c.valid) {
            EXPECT_EQ(dir.GetColourMode(), c.mode);
            EXPECT_EQ(dir.GetRowsPerStrip(), 2u);
        }
    }
}

TEST(ImageDirectoryTags, ImageWithoutColourModeCannotBeRewritten) {
    CVectorStream stream(ImageFile(true, 4, 2, 4, 1, 1));
    CImageFileDirectory dir(&stream, true);
    ASSERT_TRUE(dir.IsValid());
    ASSERT_EQ(dir.GetColourMode(), eColorModeNone);
    const std::vector<std::uint8_t> before = stream.bytes;
    dir.SetImageWidth(2);
    EXPECT_FALSE(dir.Write());
    EXPECT_TRUE(dir.IsModified());
    EXPECT_EQ(stream.bytes, before);
}

TEST(ImageDirectoryTags, SingleStripByteCountIsComputed) {
    auto wrongCount = [](std::vector<Entry>& e, TiffBuilder&) { Find(e, 279)->value = 3; };
    CVectorStream stream(ImageFile(true, 4, 2, 8, 3, 2, wrongCount));
    CImageFileDirectory dir(&stream, true);
    ASSERT_TRUE(dir.IsValid());
    EXPECT_EQ(dir.GetStripByteCount(0), 24u);
    dir.SetResolution(300); // rewritten unchanged in size: the strip stays
    ASSERT_TRUE(dir.Write());
    EXPECT_EQ(dir.GetStripOffset(0), 512u);
    dir.SetColourMode(eColorModeGray16, 0); // 16 bytes: a new place
    ASSERT_TRUE(dir.Write());
    EXPECT_NE(dir.GetStripOffset(0), 512u);
    EXPECT_EQ(dir.GetStripByteCount(0), 16u);
    CImageFileDirectory again(&stream, true);
    EXPECT_EQ(again.GetColourMode(), eColorModeGray16);
    EXPECT_EQ(again.GetXResolution(), 300.0);
}

TEST(ImageDirectoryTags, ACompressedStripKeepsItsCompressionSizeAndPlaceWhenRewritten) {
    // A JPEG-compressed single strip of 5 bytes: its byte count is not computed from the size.
    auto compressed = [](std::vector<Entry>& e, TiffBuilder&) {
        e.push_back({259, 3, 1, 7});
        Find(e, 279)->value = 5;
        std::sort(e.begin(), e.end(), [](const Entry& x, const Entry& y) { return x.number < y.number; });
    };
    CVectorStream stream(ImageFile(true, 4, 2, 8, 1, 1, compressed));
    CImageFileDirectory dir(&stream, true);
    ASSERT_TRUE(dir.IsValid());
    EXPECT_EQ(dir.GetStripByteCount(0), 5u);
    EXPECT_FALSE(dir.IsModified());
    dir.SetReducedResolution();
    EXPECT_TRUE(dir.IsModified());
    ASSERT_TRUE(dir.Write());
    CImageFileDirectory again(&stream, true);
    ASSERT_TRUE(again.IsValid());
    EXPECT_EQ(again.GetCompression(), 7);
    EXPECT_EQ(again.FindTag(kCompression)->GetValue(), 7u);
    EXPECT_EQ(again.GetStripOffset(0), 512u);
    EXPECT_EQ(again.GetStripByteCount(0), 5u);
    EXPECT_EQ(again.GetNewSubfileType(), 1u);
}

TEST(ImageDirectoryTags, SeveralStripsKeepTheirPlacesAndListsWhenRewritten) {
    // Two strips of one row each, at 512 and 520; their lists at 600 and 608.
    auto twoStrips = [](std::vector<Entry>& e, TiffBuilder& b) {
        Find(e, 278)->value = 1;
        *Find(e, 273) = {273, 4, 2, 600};
        *Find(e, 279) = {279, 4, 2, 608};
        b.Put32(600, 512);
        b.Put32(604, 520);
        b.Put32(608, 4);
        b.Put32(612, 4);
        for (int i = 0; i < 4; ++i) {
            b.Put8(512 + i, static_cast<std::uint8_t>(1 + i));
            b.Put8(520 + i, static_cast<std::uint8_t>(5 + i));
        }
    };
    for (bool big : {true, false}) {
        SCOPED_TRACE(big);
        CVectorStream stream(ImageFile(big, 4, 2, 8, 1, 1, twoStrips));
        CImageFileDirectory dir(&stream, true);
        ASSERT_TRUE(dir.IsValid());
        ASSERT_EQ(dir.GetStripCount(), 2u);
        dir.SetResolution(150);
        ASSERT_TRUE(dir.Write());
        CImageFileDirectory again(&stream, true);
        ASSERT_TRUE(again.IsValid());
        ASSERT_EQ(again.GetStripCount(), 2u);
        EXPECT_EQ(again.GetStripOffset(0), 512u);
        EXPECT_EQ(again.GetStripOffset(1), 520u);
        EXPECT_EQ(again.GetStripByteCount(0), 4u);
        EXPECT_EQ(again.GetStripByteCount(1), 4u);
        EXPECT_EQ(again.GetXResolution(), 150.0);
        std::uint16_t row[4];
        ASSERT_TRUE(again.ReadLine(1, row, 0));
        EXPECT_EQ(row[3], 8 << 6);
    }
}

TEST(ImageDirectoryTags, ReadLineGivesFourteenBitSamples) {
    struct Case {
        bool big;
        std::uint16_t bits;
    } cases[] = {{true, 8}, {false, 8}, {true, 16}, {false, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.big << " " << c.bits);
        // 20 pixels of RGB, row 1 holding sample values 0, 1, 2, ... and the maximum last.
        const std::uint32_t width = 20;
        auto fill = [&](std::vector<Entry>&, TiffBuilder& b) {
            const std::uint32_t row = 3 * width * c.bits / 8;
            for (std::uint32_t i = 0; i < 3 * width; ++i) {
                const std::uint32_t v = i == 3 * width - 1 ? (1u << c.bits) - 1 : i * 1000 % (1u << c.bits);
                if (c.bits == 8)
                    b.Put8(512 + row + i, static_cast<std::uint8_t>(v));
                else
                    b.Put16(512 + row + 2 * i, static_cast<std::uint16_t>(v));
            }
        };
        CVectorStream stream(ImageFile(c.big, width, 2, c.bits, 3, 2, fill));
        CImageFileDirectory dir(&stream, true);
        ASSERT_TRUE(dir.IsValid());
        std::vector<std::uint16_t> line(3 * width, 0xFFFF);
        ASSERT_TRUE(dir.ReadLine(1, line.data(), 0));
        EXPECT_EQ(line.back(), c.bits == 8 ? 16320 : 16383);
        for (std::uint32_t i = 0; i + 1 < 3 * width; ++i) {
            const std::uint32_t v = i * 1000 % (1u << c.bits);
            ASSERT_EQ(line[i], c.bits == 8 ? v << 6 : v >> 2) << i;
        }
        std::vector<std::uint16_t> tail(3 * width, 0xFFFF);
        ASSERT_TRUE(dir.ReadLine(1, tail.data(), 15));
        EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 15, line.begin() + 45));
        EXPECT_EQ(tail[15], 0xFFFF);
        EXPECT_FALSE(dir.ReadLine(2, line.data(), 0));
    }
}

TEST(ImageDirectoryTags, LinesReadThroughTheFilesMappingEqualThoseReadThroughTheStream) {
    const std::string path = TempPath("mapped-lines.tif");
    struct Case {
        bool big;
        std::uint16_t bits;
    } cases[] = {{true, 8}, {true, 16}, {false, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.big << " " << c.bits);
        // Rows of several memory pages, so that a cut leaves whole pages of the mapping
        // without a file behind them.
        constexpr std::uint32_t kWidth = 1500;
        constexpr std::uint32_t kRows = 3;
        const std::uint32_t rowBytes = 3 * kWidth * c.bits / 8;
        auto fill = [&](std::vector<Entry>&, TiffBuilder& b) {
            for (std::uint32_t i = 0; i < rowBytes * kRows; ++i)
                b.Put8(512 + i, static_cast<std::uint8_t>(i * 37 + 11));
        };
        SaveFile(path, ImageFile(c.big, kWidth, kRows, c.bits, 3, 2, fill));
        CFileSpec spec;
        spec.SetName(path);
        CHandleStreamPC plainStream(spec), mappedStream(spec);
        CImageFileDirectory plain(&plainStream, true), mapped(&mappedStream, true);
        ASSERT_TRUE(plain.IsValid());
        ASSERT_TRUE(mapped.MapLinesForReading());
        for (const std::uint32_t first : {0u, 7u})
            for (std::uint32_t y = 0; y < kRows; ++y) {
                std::vector<std::uint16_t> expected(3 * kWidth, 0xFFFF), line(3 * kWidth, 0xFFFF);
                ASSERT_TRUE(plain.ReadLine(y, expected.data(), first));
                ASSERT_TRUE(mapped.ReadLine(y, line.data(), first));
                EXPECT_EQ(line, expected) << "row " << y << " from column " << first;
            }
        // A file cut short while mapped: a row past its new end is refused (no signal of the
        // unbacked pages), and the rows before it still read.
        ASSERT_EQ(::truncate(path.c_str(), 512 + rowBytes + rowBytes / 2), 0);
        std::vector<std::uint16_t> expected(3 * kWidth), line(3 * kWidth);
        EXPECT_FALSE(mapped.ReadLine(2, line.data(), 0));
        EXPECT_FALSE(mapped.ReadLine(1, line.data(), 0));
        ASSERT_TRUE(plain.ReadLine(0, expected.data(), 0));
        ASSERT_TRUE(mapped.ReadLine(0, line.data(), 0));
        EXPECT_EQ(line, expected);
    }
    std::remove(path.c_str());

    // A stream without a file of its own lends no mapping; its lines read as before.
    CVectorStream memory(ImageFile(true, 4, 1, 16, 3, 2));
    CImageFileDirectory inMemory(&memory, true);
    ASSERT_TRUE(inMemory.IsValid());
    EXPECT_FALSE(inMemory.MapLinesForReading());
    std::uint16_t line[12];
    EXPECT_TRUE(inMemory.ReadLine(0, line, 0));
}

TEST(ImageDirectoryTags, PreparedStripShrinksInPlaceAndGrowsWhereThereIsRoom) {
    CVectorStream stream;
    CImageFileDirectory dir(&stream);
    ASSERT_TRUE(dir.InitImage(10, 10, 2, eColorModeGray, 72));
    const std::uint32_t strip = dir.GetStripOffset(0);
    ASSERT_NE(dir.PrepareImageData(50), nullptr);
    EXPECT_EQ(dir.GetStripOffset(0), strip);
    ASSERT_NE(dir.PrepareImageData(400), nullptr); // the strip is last: it grows in place
    EXPECT_EQ(dir.GetStripOffset(0), strip);
    ASSERT_TRUE(dir.SetStringTag(kSoftware, "after the strip"));
    ASSERT_NE(dir.PrepareImageData(500), nullptr); // now blocked: moves to the end
    EXPECT_GT(dir.GetStripOffset(0), dir.FindTag(kSoftware)->GetOffset());
    EXPECT_EQ(dir.PrepareImageData(0), nullptr);

    // A strip read from a file with a large gap before it: shrinking keeps its place, it does
    // not move into the gap.
    CVectorStream read(ImageFile(true, 4, 2, 8, 1, 1));
    CImageFileDirectory file(&read, true);
    ASSERT_TRUE(file.IsValid());
    ASSERT_EQ(file.GetStripOffset(0), 512u);
    ASSERT_NE(file.PrepareImageData(5), nullptr);
    EXPECT_EQ(file.GetStripOffset(0), 512u);
    EXPECT_EQ(read.GetPosition(), 512);
}

TEST(ImageDirectoryTags, ResolutionWithoutUnitIsInInchesAndSpecialPhotometricIsKept) {
    // XResolution and YResolution 300/1 at 480 and 488, no ResolutionUnit.
    auto withResolution = [](std::vector<Entry>& e, TiffBuilder& b) {
        e.push_back({282, 5, 1, 480});
        e.push_back({283, 5, 1, 488});
        for (std::uint32_t at : {480u, 488u}) {
            b.Put32(at, 300);
            b.Put32(at + 4, 1);
        }
        std::sort(e.begin(), e.end(), [](const Entry& x, const Entry& y) { return x.number < y.number; });
    };
    CVectorStream stream(ImageFile(true, 4, 2, 8, 1, 1, withResolution));
    CImageFileDirectory dir(&stream, true);
    ASSERT_TRUE(dir.IsValid());
    EXPECT_EQ(dir.GetResolutionUnit(), 2);
    EXPECT_EQ(dir.GetXResolution(), 300.0);
    dir.SetImageWidth(2);
    ASSERT_TRUE(dir.Write());
    CImageFileDirectory again(&stream, true);
    ASSERT_NE(again.FindTag(kResolutionUnit), nullptr);
    EXPECT_EQ(again.FindTag(kResolutionUnit)->GetValue(), 2u);

    // A colour filter array's photometric survives the colour mode's table.
    CVectorStream cfa;
    CImageFileDirectory mosaic(&cfa);
    mosaic.SetColourMode(eColorModeGray16, 32803);
    EXPECT_EQ(mosaic.GetPhotometric(), 32803);
    EXPECT_EQ(mosaic.GetBitsPerSample(), 16);
    mosaic.SetColourMode(eColorModeGray16, 1);
    EXPECT_EQ(mosaic.GetPhotometric(), 1);
    mosaic.SetColourMode(eColorModeGray16, 32803);
    mosaic.SetImageLength(2);
    mosaic.SetImageWidth(2);
    ASSERT_TRUE(mosaic.Write());
    CImageFileDirectory written(&cfa, true);
    ASSERT_NE(written.FindTag(kPhotometric), nullptr);
    EXPECT_EQ(written.FindTag(kPhotometric)->GetValue(), 32803u);
}

TEST(ImageDirectoryTags, WrittenDirectoryReadsItsOwnLines) {
    CVectorStream stream(false);
    CImageFileDirectory dir(&stream);
    dir.SetColourMode(eColorModeGray16, 0); // before the size is known
    dir.SetImageLength(2);
    dir.SetImageWidth(4);
    ASSERT_TRUE(dir.Write());
    const std::uint8_t pixels[16] = {0, 0, 4, 0, 8, 0, 12, 0, 0xFF, 0xFF, 0, 1, 0, 2, 0, 3};
    dir.GetFirstStrip(nullptr)->Write(pixels, 16);
    std::uint16_t line[4];
    ASSERT_TRUE(dir.ReadLine(1, line, 0));
    EXPECT_EQ(line[0], 16383);
    EXPECT_EQ(line[3], 0x300 >> 2);
    ASSERT_TRUE(dir.ReadLine(0, line, 1));
    EXPECT_EQ(line[0], 1);
}

TEST(ImageDirectoryTags, CopiedImageTakesSizeModeResolutionAndPixels) {
    CVectorStream source;
    CImageFileDirectory original(&source);
    original.SetImageLength(2);
    original.SetImageWidth(3);
    original.SetColourMode(eColorModeRGB, 0);
    ASSERT_TRUE(original.SetStringTag(kSoftware, std::string(600, 'g'))); // lies before the strip
    ASSERT_TRUE(original.Write());
    CTag* x = original.FindTag(kXResolution);
    ASSERT_EQ(x, nullptr);
    const double resolution[1] = {300.7};
    ASSERT_TRUE(original.SetTagValues(kXResolution, 1, eTiffRational, resolution));
    std::uint8_t pixels[18];
    for (int i = 0; i < 18; ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7);
    original.GetFirstStrip(nullptr)->Write(pixels, 18);
    ASSERT_TRUE(original.Write());
    CImageFileDirectory reread(&source, true);
    ASSERT_TRUE(reread.IsValid());

    CVectorStream target;
    CImageFileDirectory copy(&target, &reread);
    ASSERT_TRUE(copy.IsValid());
    EXPECT_EQ(copy.GetXResolution(), 300.0);
    EXPECT_EQ(copy.GetYResolution(), 300.0);
    CImageFileDirectory check(&target, true);
    ASSERT_TRUE(check.IsValid());
    EXPECT_EQ(check.GetColourMode(), eColorModeRGB);
    std::uint16_t row[9];
    ASSERT_TRUE(check.ReadLine(1, row, 0));
    EXPECT_EQ(row[8], (17 * 7) << 6);

    // A second directory sharing the strip: compaction moves the pixels once and fixes both.
    CImageFileDirectory* shared = reread.AppendDirectory();
    ASSERT_TRUE(shared->CopyImageFrom(&reread, true));
    EXPECT_EQ(shared->GetStripOffset(0), reread.GetStripOffset(0));
    ASSERT_TRUE(reread.SetStringTag(kSoftware, std::string(700, 'h'))); // leaves a 600-byte gap
    ASSERT_TRUE(reread.WriteAll());
    const std::uint32_t before = shared->GetStripOffset(0);
    ASSERT_NE(reread.Compact(), 0u);
    CImageFileDirectory compacted(&source, true);
    ASSERT_NE(compacted.GetNext(), nullptr);
    EXPECT_LT(compacted.GetStripOffset(0), before);
    EXPECT_EQ(compacted.GetNext()->GetStripOffset(0), compacted.GetStripOffset(0));
    ASSERT_TRUE(compacted.GetNext()->ReadLine(1, row, 0));
    EXPECT_EQ(row[8], (17 * 7) << 6);
}

TEST(ImageDirectoryTags, MakeAndOrientationEntries) {
    CVectorStream stream;
    CImageFileDirectory dir(&stream);
    ASSERT_TRUE(dir.InitImage(1, 1, 2, eColorModeGray, 72));
    std::uint32_t count = 0;
    std::uint16_t type = 0;
    std::uint8_t buffer[256];
    EXPECT_EQ(dir.GetMake(&count, &type, buffer), -1);
    ASSERT_TRUE(dir.SetStringTag(kMake, "Maker"));
    dir.SetInlineTag(kOrientation, eTiffShort, 1, 6);
    ASSERT_TRUE(dir.Write());
    CImageFileDirectory again(&stream, true);
    EXPECT_EQ(again.GetMake(&count, &type, buffer), 6);
    EXPECT_EQ(type, eTiffAscii);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer), "Maker");
    EXPECT_EQ(again.GetMakeText(), "Maker");
    std::uint8_t value[4];
    EXPECT_EQ(again.GetOrientation(&count, &type, value), 0);
    std::uint16_t orientation;
    std::memcpy(&orientation, value, 2);
    EXPECT_EQ(orientation, 6);
}

// libtiff reads the files this layer writes with the same tags and pixels.
TEST(ImageDirectoryTags, LibtiffReadsWrittenImages) {
    struct Case {
        int mode;
        std::uint16_t bits;
        std::uint16_t samples;
        std::uint16_t photometric;
    } cases[] = {{eColorModeRGB, 8, 3, 2},     {eColorModeRGB16, 16, 3, 2}, {eColorModeGray, 8, 1, 1},
                 {eColorModeLineArt, 1, 1, 1}, {eColorModeCMYK, 8, 4, 5},   {eColorModeGray16, 16, 1, 1},
                 {eColorModeCMYK16, 16, 4, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string path = TempPath("written" + std::to_string(c.mode) + ".tif");
        const std::uint32_t width = 37;
        const std::uint32_t length = 5;
        {
            CFileSpec spec;
            spec.SetName(path);
            std::remove(path.c_str());
            CHandleStreamPC stream(spec);
            ASSERT_TRUE(stream.IsOpen());
            CImageFileDirectory dir(&stream);
            ASSERT_TRUE(dir.InitImage(length, width, 3, c.mode, 118));
            ASSERT_TRUE(dir.SetStringTag(kSoftware, "Vantrel test"));
            const std::uint32_t bytes = c.samples * ((width * c.bits + 7) / 8) * length;
            CStream* out = dir.PrepareImageData(bytes);
            ASSERT_NE(out, nullptr);
            std::vector<std::uint8_t> pixels(bytes);
            for (std::uint32_t i = 0; i < bytes; ++i)
                pixels[i] = static_cast<std::uint8_t>(i * 13 + 1);
            out->Write(pixels.data(), static_cast<int>(bytes));
            ASSERT_TRUE(dir.Write());
        }
        int status = 0;
        const std::string info = RunTool({"tiffinfo", path}, &status);
        EXPECT_EQ(status, 0) << info;
        EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
        EXPECT_NE(info.find("Software: Vantrel test"), std::string::npos) << info;

        TIFFSetWarningHandler(nullptr);
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        std::uint32_t w = 0, h = 0;
        std::uint16_t bits = 0, samples = 0, photometric = 0, unit = 0;
        float xres = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
        TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xres);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, length);
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(samples, c.samples);
        EXPECT_EQ(photometric, c.photometric);
        EXPECT_EQ(unit, 3);
        EXPECT_EQ(xres, 118.0f);
        // Each row as libtiff gives it (16-bit samples in machine order), against ReadLine.
        CFileSpec spec;
        spec.SetName(path);
        CHandleStreamPC stream(spec);
        CImageFileDirectory ours(&stream, true);
        ASSERT_TRUE(ours.IsValid());
        if (c.bits == 1) { // ReadLine does not convert line art
            TIFFClose(tiff);
            continue;
        }
        std::vector<std::uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tiff)));
        std::vector<std::uint16_t> line(width * c.samples);
        for (std::uint32_t y = 0; y < length; ++y) {
            ASSERT_EQ(TIFFReadScanline(tiff, row.data(), y, 0), 1);
            ASSERT_TRUE(ours.ReadLine(y, line.data(), 0));
            for (std::uint32_t i = 0; i < width * c.samples; ++i) {
                std::uint32_t v = row[i];
                if (c.bits == 16) {
                    std::uint16_t s;
                    std::memcpy(&s, row.data() + 2 * i, 2);
                    v = s >> 2;
                } else {
                    v <<= 6;
                }
                ASSERT_EQ(line[i], v) << y << " " << i;
            }
        }
        TIFFClose(tiff);
    }
}
