// The TIFF container: reading the tree, entries and their placement, writing in place,
// pointer patching and compaction, checked on hand-built files and by libtiff's tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "imagefiles/tests/TiffTestSupport.h"
#include "settings/ImageDescription.h"
#include "tables/TiffTags.h"
#include "tiff/ImageFileDirectory.h"

using namespace tifftest;

namespace {

// A 2 x 2 grey image: header, IFD at 8 with the image entries (sorted) and the extra ones,
// then the 4 pixel bytes 10, 20, 30, 40.
std::vector<std::uint8_t> GreyFile(bool big, std::vector<Entry> extra = {}, std::uint32_t next = 0) {
    TiffBuilder b(big);
    b.FirstIFD(8);
    std::vector<Entry> entries = ImageEntries(2, 2, 8, 1, 1, 0);
    entries.insert(entries.end(), extra.begin(), extra.end());
    std::sort(entries.begin(), entries.end(),
              [](const Entry& x, const Entry& y) { return x.number < y.number; });
    const std::uint32_t strip = static_cast<std::uint32_t>(8 + 2 + 12 * entries.size() + 4);
    for (Entry& e : entries) {
        if (e.number == 273)
            e.value = strip;
    }
    b.IFD(8, entries, next);
    for (int i = 0; i < 4; ++i)
        b.Put8(strip + i, static_cast<std::uint8_t>(10 * (i + 1)));
    return b.bytes;
}

// Position of entry `number` in the IFD at `ifd`, 0 when absent.
std::size_t FindEntry(const CVectorStream& s, std::size_t ifd, std::uint16_t number) {
    const std::uint16_t n = s.U16(ifd);
    for (std::size_t i = 0; i < n; ++i) {
        if (s.U16(ifd + 2 + 12 * i) == number)
            return ifd + 2 + 12 * i;
    }
    return 0;
}

// A written 2 x 2 grey image in a fresh big-endian stream.
std::unique_ptr<CImageFileDirectory> NewGreyImage(CVectorStream& stream) {
    auto dir = std::make_unique<CImageFileDirectory>(&stream);
    EXPECT_TRUE(dir->InitImage(2, 2, 2, eColorModeGray, 300));
    std::uint8_t pixels[4] = {1, 2, 3, 4};
    dir->GetFirstStrip(nullptr)->Write(pixels, 4);
    return dir;
}

// tiffdump lists, directory by directory of the main chain, the same entries with the same
// types and counts as this layer reads, and the same values for single SHORTs and LONGs.
void ExpectTiffdumpAgrees(CVectorStream& stream, const std::string& name) {
    if (!HasTool("tiffdump"))
        GTEST_SKIP() << "tiffdump is not installed";
    std::string output;
    const std::vector<DumpedEntry> dumped = TiffDump(stream.bytes, name, &output);
    CImageFileDirectory dir(&stream, true);
    ASSERT_TRUE(dir.IsValid());
    std::size_t i = 0;
    int index = 0;
    for (CImageFileDirectory* d = &dir; d; d = d->GetNext(), ++index) {
        for (int t = 0; t < d->GetTagListSize(); ++t, ++i) {
            const CTag* tag = d->GetTagAt(t);
            ASSERT_LT(i, dumped.size()) << output;
            EXPECT_EQ(dumped[i].directory, index) << output;
            EXPECT_EQ(dumped[i].number, tag->m_number) << output;
            EXPECT_EQ(dumped[i].type, tag->m_type) << output;
            EXPECT_EQ(dumped[i].count, tag->m_count) << output;
            if (tag->m_count == 1 && (tag->m_type == eTiffShort || tag->m_type == eTiffLong)) {
                EXPECT_EQ(dumped[i].values, std::to_string(tag->GetValue())) << output;
            }
        }
    }
    EXPECT_EQ(i, dumped.size()) << output;
}

} // namespace

void CompactAndCheck(bool big);

TEST(ImageFileDirectory, HeaderIsCheckedBeforeTheTreeIsRead) {
    std::vector<std::uint8_t> valid = GreyFile(false);
    std::vector<std::uint8_t> mixed = valid;
    mixed[1] = 'M';
    std::vector<std::uint8_t> magic43 = valid;
    magic43[2] = 43;
    std::vector<std::uint8_t> twenty(valid.begin(), valid.begin() + 20);
    std::vector<std::uint8_t> twentyOne(valid.begin(), valid.begin() + 21);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool valid;
        bool headerRead; // the stream took the little-endian order of the header
    } cases[] = {
        {"complete little-endian file", valid, true, true},
        {"20 bytes", twenty, false, false},
        {"21 bytes", twentyOne, false, true},
        {"mixed byte-order mark", mixed, false, false},
        {"magic 43", magic43, false, true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVectorStream stream(c.bytes);
        CImageFileDirectory dir(&stream, true);
        EXPECT_EQ(dir.IsValid(), c.valid);
        EXPECT_EQ(!stream.IsBigEndian(), c.headerRead);
        if (!c.valid) {
            EXPECT_EQ(dir.GetTagListSize(), 0);
        }
    }
}

TEST(ImageFileDirectory, EntryCountLimitIs3000) {
    for (std::uint32_t count : {3000u, 3001u}) {
        SCOPED_TRACE(count);
        std::vector<Entry> extra;
        for (std::uint32_t i = 0; extra.size() + 8 < count; ++i)
            extra.push_back({static_cast<std::uint16_t>(60000 + i), 3, 1, i});
        CVectorStream stream(GreyFile(true, extra));
        CImageFileDirectory dir(&stream, true);
        EXPECT_EQ(dir.IsValid(), count == 3000);
        EXPECT_EQ(dir.GetTagListSize(), count == 3000 ? 3000 : 0);
    }
}

TEST(ImageFileDirectory, ReadsChainSubIFDsAndExifInBothOrders) {
    for (bool big : {true, false}) {
        SCOPED_TRACE(big);
        // IFD 0 at 8 with a SubIFD and an EXIF directory; IFD 1 follows in the chain.
        std::vector<std::uint8_t> first = GreyFile(big, {{330, 4, 1, 400}, {34665, 4, 1, 500}}, 300);
        TiffBuilder b(big);
        b.bytes = first;
        std::vector<Entry> second = ImageEntries(2, 2, 8, 1, 1, 0x80);
        b.IFD(300, second);
        b.IFD(400, ImageEntries(1, 1, 8, 1, 1, 0x80));
        b.IFD(500, {{33434, 5, 1, 600}, {37500, 7, 8, 620}});
        b.Put32(600, 1);
        b.Put32(604, 250);
        b.Grow(640);
        CVectorStream stream(b.bytes);
        CImageFileDirectory dir(&stream, true);
        ASSERT_TRUE(dir.IsValid());
        ASSERT_NE(dir.GetNext(), nullptr);
        EXPECT_EQ(dir.GetNext()->GetOffset(), 300u);
        EXPECT_TRUE(dir.GetNext()->IsMainChain());
        ASSERT_EQ(dir.GetSubIFDCount(), 1);
        EXPECT_EQ(dir.GetSubIFD(0)->GetImageWidth(), 1u);
        EXPECT_FALSE(dir.GetSubIFD(0)->IsMainChain());
        ASSERT_NE(dir.GetChild(), nullptr);
        EXPECT_EQ(dir.GetChildTag(), kExifIFDOffset);
        EXPECT_FALSE(dir.GetChild()->IsImageDirectory());
        std::vector<std::uint32_t> values;
        ASSERT_TRUE(dir.GetChild()->ReadValues(*dir.GetChild()->FindTag(33434), values));
        EXPECT_EQ(values, (std::vector<std::uint32_t>{1, 250}));
        EXPECT_EQ(dir.GetChild()->GetDepth(), 1);
    }
}

TEST(ImageFileDirectory, DamagedFilesAreRefusedWithoutReadingPastTheEnd) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool firstValid;
        int chainLength;
    };
    std::vector<std::uint8_t> pastEnd = GreyFile(true, {{270, 2, 100000, 40}});
    std::vector<std::uint8_t> stripPastEnd = GreyFile(true);
    CVectorStream probe(stripPastEnd);
    probe.bytes[FindEntry(probe, 8, 273) + 11] = 0xF0; // strip offset far beyond the end
    std::vector<std::uint8_t> ifdPastEnd = GreyFile(true, {}, 0x7FFFFFF0);
    std::vector<std::uint8_t> selfLoop = GreyFile(true, {}, 8);
    std::vector<std::uint8_t> hugeCount = GreyFile(true, {{330, 4, 0x40000000, 200}});
    Case cases[] = {
        {"entry data past the end", pastEnd, false, 0},
        {"strip past the end", probe.bytes, false, 0},
        {"next IFD past the end", ifdPastEnd, true, 2},
        {"next IFD is the first one again", selfLoop, true, 1},
        {"SubIFD list longer than the file", hugeCount, false, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVectorStream stream(c.bytes);
        CImageFileDirectory dir(&stream, true);
        EXPECT_EQ(dir.IsValid(), c.firstValid);
        int length = 0;
        for (const CImageFileDirectory* d = &dir; d && c.firstValid; d = d->GetNext())
            ++length;
        EXPECT_EQ(length, c.chainLength);
        if (c.chainLength == 2) {
            EXPECT_FALSE(dir.GetNext()->IsValid());
        }
    }
}

// A directory refused after its strips were read leaves no used space far beyond the file.
TEST(ImageFileDirectory, StripsOfARefusedDirectoryTakeNoSpace) {
    TiffBuilder b(true);
    b.bytes = GreyFile(true, {}, 300);
    // A JPEG strip (its byte count is taken as stored) running 1 MB past the end of the file.
    std::vector<Entry> refused = ImageEntries(2, 2, 8, 1, 1, 200);
    refused.back().value = 0x100000;
    refused.insert(refused.begin() + 3, {259, 3, 1, 7});
    b.IFD(300, refused);
    CVectorStream stream(b.bytes);
    CImageFileDirectory dir(&stream, true);
    ASSERT_TRUE(dir.IsValid());
    ASSERT_NE(dir.GetNext(), nullptr);
    EXPECT_FALSE(dir.GetNext()->IsValid());
    const std::size_t length = stream.bytes.size();
    ASSERT_NE(dir.CreateTag(60000, 100, eTiffByte), nullptr);
    EXPECT_LT(dir.FindTag(60000)->GetOffset(), length + 2);
}

TEST(ImageFileDirectory, SubIFDPointingBackToTheRootIsRefused) {
    CVectorStream stream(GreyFile(true, {{330, 4, 2, 200}}));
    TiffBuilder b(true);
    b.bytes = stream.bytes;
    b.Put32(200, 8);   // the root again
    b.Put32(204, 300); // never read after the first failure
    b.IFD(300, ImageEntries(1, 1, 8, 1, 1, 0x80));
    stream.bytes = b.bytes;
    CImageFileDirectory dir(&stream, true);
    ASSERT_TRUE(dir.IsValid());
    ASSERT_EQ(dir.GetSubIFDCount(), 2);
    EXPECT_FALSE(dir.GetSubIFD(0)->IsValid());
    EXPECT_FALSE(dir.GetSubIFD(1)->IsValid());
    EXPECT_EQ(dir.GetSubIFD(1)->GetTagListSize(), 0);
}

TEST(ImageFileDirectory, StripCountAbove65535IsReadWhole) {
    const std::uint32_t strips = 70000;
    TiffBuilder b(true);
    b.FirstIFD(8);
    const std::uint32_t offsets = 200;
    const std::uint32_t counts = offsets + 4 * strips;
    const std::uint32_t data = counts + 4 * strips;
    b.IFD(8, {{256, 3, 1, 1},
              {257, 4, 1, strips},
              {258, 3, 1, 8},
              {262, 3, 1, 1},
              {273, 4, strips, offsets},
              {277, 3, 1, 1},
              {278, 3, 1, 1},
              {279, 4, strips, counts}});
    for (std::uint32_t i = 0; i < strips; ++i) {
        b.Put32(offsets + 4 * i, data + i);
        b.Put32(counts + 4 * i, 1);
        b.Put8(data + i, static_cast<std::uint8_t>(i));
    }
    CVectorStream stream(b.bytes);
    CImageFileDirectory dir(&stream, true);
    ASSERT_TRUE(dir.IsValid());
    EXPECT_EQ(dir.GetStripCount(), strips);
    EXPECT_EQ(dir.GetStripOffset(strips - 1), data + strips - 1);
    std::uint16_t sample = 0;
    ASSERT_TRUE(dir.ReadLine(69999, &sample, 0));
    EXPECT_EQ(sample, (69999 & 0xFF) << 6);
}

TEST(ImageFileDirectory, InlineEntriesReadBackInBothOrders) {
    for (bool big : {true, false}) {
        SCOPED_TRACE(big);
        CVectorStream stream(big);
        auto dir = NewGreyImage(stream);
        const std::uint16_t shorts[2] = {0x1234, 0xFEDC};
        ASSERT_TRUE(dir->SetTagValues(60001, 2, eTiffShort, shorts));
        ASSERT_TRUE(dir->SetTagValues(60002, 2, eTiffSShort, shorts));
        EXPECT_EQ(dir->SetInlineTag(60003, eTiffByte, 3, 0x00332211), 0);
        EXPECT_EQ(dir->SetInlineTag(60004, eTiffShort, 3, 1), -1);
        EXPECT_EQ(dir->FindTag(60004), nullptr);
        ASSERT_TRUE(dir->Write());

        CImageFileDirectory again(&stream, true);
        ASSERT_TRUE(again.IsValid());
        for (std::uint16_t number : {60001, 60002}) {
            std::vector<std::uint32_t> values;
            ASSERT_TRUE(again.ReadValues(*again.FindTag(number), values));
            EXPECT_EQ(values, (std::vector<std::uint32_t>{0x1234, 0xFEDC}));
        }
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(again.ReadBytes(*again.FindTag(60003), bytes));
        EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x11, 0x22, 0x33}));
        ExpectTiffdumpAgrees(stream, big ? "inline-be.tif" : "inline-le.tif");
    }
}

TEST(ImageFileDirectory, RationalsGetPowerOfTwoDenominators) {
    struct Case {
        double value;
        std::uint16_t type;
        std::uint32_t numerator;
        std::uint32_t denominator;
    } cases[] = {
        {0.5, eTiffRational, 268435456, 536870912},
        {1000, eTiffRational, 1048576000, 1048576},
        {600000000, eTiffRational, 600000000, 1},
        {-0.5, eTiffRational, 268435456, 536870912},
        {-0.5, eTiffSRational, static_cast<std::uint32_t>(-268435456), 536870912},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CVectorStream stream;
        auto dir = NewGreyImage(stream);
        ASSERT_TRUE(dir->SetTagValues(33434, 1, c.type, &c.value));
        const std::uint32_t at = dir->FindTag(33434)->GetOffset();
        ASSERT_NE(at, 0u);
        EXPECT_EQ(at % 2, 0u);
        EXPECT_EQ(stream.U32(at), c.numerator);
        EXPECT_EQ(stream.U32(at + 4), c.denominator);
    }
}

// A DOUBLE is a plain 8-byte IEEE value in the file's byte order, as libtiff reads it.
TEST(ImageFileDirectory, DoublesArePlainIEEEValuesInTheFileOrder) {
    const double values[2] = {-1.25, 1.0};
    const std::uint8_t bigBytes[16] = {0xBF, 0xF4, 0, 0, 0, 0, 0, 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
    for (bool big : {true, false}) {
        SCOPED_TRACE(big);
        CVectorStream stream(big);
        auto dir = NewGreyImage(stream);
        ASSERT_TRUE(dir->SetTagValues(kMake, 2, eTiffDouble, values));
        ASSERT_TRUE(dir->Write());
        const std::uint32_t at = dir->FindTag(kMake)->GetOffset();
        ASSERT_NE(at, 0u);
        for (int v = 0; v < 2; ++v)
            for (int k = 0; k < 8; ++k)
                EXPECT_EQ(stream.bytes[at + 8 * v + k], bigBytes[8 * v + (big ? k : 7 - k)]) << v << " " << k;
        // Read back by this layer...
        double read[2] = {};
        std::uint16_t type = 0;
        EXPECT_EQ(dir->GetMake(nullptr, &type, read), 2);
        EXPECT_EQ(type, eTiffDouble);
        EXPECT_EQ(read[0], -1.25);
        EXPECT_EQ(read[1], 1.0);
        // ... and by libtiff.
        if (HasTool("tiffdump")) {
            std::string output;
            bool found = false;
            for (const DumpedEntry& e : TiffDump(stream.bytes, big ? "double-be.tif" : "double-le.tif", &output)) {
                if (e.number == kMake) {
                    found = true;
                    EXPECT_EQ(e.type, eTiffDouble);
                    EXPECT_NE(e.values.find("-1.25"), std::string::npos) << output;
                }
            }
            EXPECT_TRUE(found) << output;
        }
    }
}

TEST(ImageFileDirectory, TextsOfUpToFourBytesStayInTheEntry) {
    CVectorStream stream;
    auto dir = NewGreyImage(stream);
    ASSERT_TRUE(dir->SetStringTag(kTagPagename, "abc"));
    ASSERT_TRUE(dir->SetStringTag(kTagArtist, "abcd"));
    ASSERT_TRUE(dir->Write());
    const std::size_t page = FindEntry(stream, dir->GetOffset(), kTagPagename);
    ASSERT_NE(page, 0u);
    EXPECT_EQ(stream.U32(page + 4), 4u);
    EXPECT_EQ(std::memcmp(stream.bytes.data() + page + 8, "abc", 4), 0);
    const std::size_t artist = FindEntry(stream, dir->GetOffset(), kTagArtist);
    EXPECT_EQ(stream.U32(artist + 4), 5u);
    EXPECT_EQ(std::memcmp(stream.bytes.data() + stream.U32(artist + 8), "abcd", 5), 0);
}

TEST(ImageFileDirectory, DataArePlacedFirstFitOnEvenOffsets) {
    CVectorStream stream;
    auto dir = NewGreyImage(stream);
    const std::uint32_t end = dir->GetPackedLength();
    EXPECT_EQ(dir->CreateTag(60000, 4, eTiffByte), nullptr); // fits inline: no space
    EXPECT_EQ(dir->AllocateSpace(60000, 4), 0u);

    ASSERT_NE(dir->CreateTag(60001, 2, eTiffLong), nullptr); // 8 bytes at the end
    const std::uint32_t a = dir->FindTag(60001)->GetOffset();
    EXPECT_EQ(a, end);
    ASSERT_NE(dir->CreateTag(60002, 5, eTiffByte), nullptr); // 5 bytes after it
    const std::uint32_t b = dir->FindTag(60002)->GetOffset();
    EXPECT_EQ(b, a + 8);
    ASSERT_NE(dir->CreateTag(60003, 6, eTiffByte), nullptr); // the next even offset
    const std::uint32_t c = dir->FindTag(60003)->GetOffset();
    EXPECT_EQ(c, b + 6);

    ASSERT_NE(dir->CreateTag(60001, 8, eTiffByte), nullptr); // same size, same place
    EXPECT_EQ(dir->FindTag(60001)->GetOffset(), a);
    ASSERT_NE(dir->CreateTag(60003, 40, eTiffByte), nullptr); // the last one grows in place
    EXPECT_EQ(dir->FindTag(60003)->GetOffset(), c);
    ASSERT_NE(dir->CreateTag(60001, 9, eTiffByte), nullptr); // no room before 60002: to the end
    EXPECT_EQ(dir->FindTag(60001)->GetOffset(), c + 40);
    ASSERT_NE(dir->CreateTag(60004, 7, eTiffByte), nullptr); // into the 8-byte gap left at a
    EXPECT_EQ(dir->FindTag(60004)->GetOffset(), a);
    ASSERT_NE(dir->CreateTag(60004, 8, eTiffByte), nullptr); // grows up to 60002 and stays
    EXPECT_EQ(dir->FindTag(60004)->GetOffset(), a);
    ASSERT_NE(dir->CreateTag(60004, 9, eTiffByte), nullptr); // one more byte: to the end
    EXPECT_EQ(dir->FindTag(60004)->GetOffset(), c + 40 + 10);
}

TEST(ImageFileDirectory, AppendingToAnUnmodifiedChainPatchesOnlyTheNextField) {
    CVectorStream stream;
    std::vector<std::uint8_t> before;
    {
        auto dir = NewGreyImage(stream);
        before = stream.bytes;
    }
    CImageFileDirectory dir(&stream, true);
    ASSERT_TRUE(dir.IsValid());
    const std::uint32_t p = dir.GetOffset();
    const std::uint32_t n = static_cast<std::uint32_t>(dir.GetTagListSize());
    CImageFileDirectory* second = dir.AppendDirectory();
    ASSERT_TRUE(second->InitImage(1, 1, 2, eColorModeGray, 72));
    ASSERT_GE(stream.bytes.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (i >= p + 2 + 12 * n && i < p + 6 + 12 * n)
            continue;
        ASSERT_EQ(stream.bytes[i], before[i]) << "byte " << i;
    }
    EXPECT_EQ(stream.U32(p + 2 + 12 * n), second->GetOffset());

    CImageFileDirectory again(&stream, true);
    ASSERT_NE(again.GetNext(), nullptr);
    EXPECT_EQ(again.GetNext()->GetImageWidth(), 1u);
    ExpectTiffdumpAgrees(stream, "appended.tif");
}

TEST(ImageFileDirectory, CompactWithSmallGapsOnlyTruncates) {
    CVectorStream stream;
    auto dir = NewGreyImage(stream);
    CStream* out = dir->CreateTag(60001, 5, eTiffByte); // leaves a 1-byte gap after it
    ASSERT_NE(out, nullptr);
    out->Write("12345", 5);
    ASSERT_NE(dir->CreateTag(60002, 9, eTiffByte), nullptr);
    out->Write("abcdefghi", 9);
    ASSERT_TRUE(dir->Write());
    const std::uint32_t packed = dir->GetPackedLength();
    EXPECT_EQ(packed % 2, 0u);
    stream.bytes.resize(packed);
    const std::vector<std::uint8_t> before = stream.bytes;
    stream.bytes.resize(stream.bytes.size() + 1000, 0xEE);
    EXPECT_EQ(dir->Compact(), 0u);
    EXPECT_EQ(stream.bytes, before);
}

TEST(ImageFileDirectory, CompactClosesLargeGapsAndFixesPointers) {
    for (bool big : {true, false}) {
        SCOPED_TRACE(big);
        CompactAndCheck(big);
    }
}

void CompactAndCheck(bool big) {
    CVectorStream stream(big);
    auto dir = NewGreyImage(stream);
    CImageFileDirectory* exif = dir->CreateExifDirectory();
    const double exposure = 0.004;
    ASSERT_TRUE(exif->SetTagValues(33434, 1, eTiffRational, &exposure));
    ASSERT_TRUE(dir->SetStringTag(kSoftware, std::string(400, 's')));
    ASSERT_TRUE(dir->WriteAll());
    ASSERT_TRUE(dir->SetStringTag(kSoftware, std::string(500, 't'))); // moves: a gap of 400
    ASSERT_TRUE(dir->SetStringTag(kImageDescription, "after the gap"));
    ASSERT_TRUE(dir->WriteAll());
    const std::uint32_t before = static_cast<std::uint32_t>(stream.bytes.size());
    // The packed part ends where the regions below the first gap of 256 bytes or more end,
    // rounded up to even; the next region lies beyond that gap.
    const std::uint32_t packed = dir->GetPackedLength();
    std::uint64_t below = 8;
    std::uint64_t next = UINT64_MAX;
    for (const auto& r : dir->GetUsedRegions()) {
        if (r.offset < packed)
            below = std::max<std::uint64_t>(below, r.offset + r.size);
        else
            next = std::min<std::uint64_t>(next, r.offset);
    }
    EXPECT_EQ(packed, (below + 1) & ~std::uint64_t(1));
    EXPECT_NE(next, UINT64_MAX);
    EXPECT_GE(next, packed + 256ull);

    const std::uint32_t length = dir->Compact();
    ASSERT_NE(length, 0u);
    EXPECT_LT(length + 300, before);
    EXPECT_EQ(stream.bytes.size(), length);

    CImageFileDirectory again(&stream, true);
    ASSERT_TRUE(again.IsValid());
    std::vector<std::uint8_t> text;
    ASSERT_TRUE(again.ReadBytes(*again.FindTag(kSoftware), text));
    EXPECT_EQ(std::string(text.begin(), text.end() - 1), std::string(500, 't'));
    EXPECT_EQ(again.GetImageDescription(), "after the gap");
    std::uint16_t row[2];
    ASSERT_TRUE(again.ReadLine(1, row, 0));
    EXPECT_EQ(row[0], 3 << 6);
    ASSERT_NE(again.GetChild(), nullptr);
    std::vector<std::uint32_t> values;
    ASSERT_TRUE(again.GetChild()->ReadValues(*again.GetChild()->FindTag(33434), values));
    EXPECT_EQ(values, (std::vector<std::uint32_t>{2147483, 536870912})); // 0.004 x 2^29, truncated
    ExpectTiffdumpAgrees(stream, big ? "compacted-be.tif" : "compacted-le.tif");
}

// Other writers store entries unsorted; pointers are patched where each entry was read.
TEST(ImageFileDirectory, UnsortedEntriesArePatchedWhereTheyLie) {
    TiffBuilder b(true);
    b.FirstIFD(8);
    std::vector<Entry> entries = ImageEntries(2, 2, 8, 1, 1, 1000);
    std::reverse(entries.begin(), entries.end());
    b.IFD(8, entries);
    for (int i = 0; i < 4; ++i)
        b.Put8(1000 + i, static_cast<std::uint8_t>(i + 1));
    CVectorStream stream(b.bytes);
    CImageFileDirectory dir(&stream, true);
    ASSERT_TRUE(dir.IsValid());
    ASSERT_NE(dir.Compact(), 0u);

    CImageFileDirectory again(&stream, true);
    ASSERT_TRUE(again.IsValid());
    EXPECT_LT(again.GetStripOffset(0), 1000u);
    EXPECT_EQ(again.GetImageWidth(), 2u);
    EXPECT_EQ(again.GetTagCount(kBitsPerSample), 1u);
    std::uint16_t row[2];
    ASSERT_TRUE(again.ReadLine(1, row, 0));
    EXPECT_EQ(row[1], 4 << 6);
}

// Overlapping regions move as one block: nothing of the inner one is overwritten first.
TEST(ImageFileDirectory, CompactKeepsOverlappingRegions) {
    TiffBuilder b(true);
    b.FirstIFD(8);
    std::vector<Entry> entries = ImageEntries(2, 2, 8, 1, 1, 200);
    entries.push_back({60000, 7, 400, 1000});
    entries.push_back({60001, 7, 8, 1100});
    b.IFD(8, entries);
    for (int i = 0; i < 400; ++i)
        b.Put8(1000 + i, static_cast<std::uint8_t>(i));
    CVectorStream stream(b.bytes);
    CImageFileDirectory dir(&stream, true);
    ASSERT_TRUE(dir.IsValid());
    ASSERT_NE(dir.Compact(), 0u);

    CImageFileDirectory again(&stream, true);
    std::vector<std::uint8_t> outer;
    std::vector<std::uint8_t> inner;
    ASSERT_TRUE(again.ReadBytes(*again.FindTag(60000), outer));
    ASSERT_TRUE(again.ReadBytes(*again.FindTag(60001), inner));
    ASSERT_EQ(outer.size(), 400u);
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ(outer[i], static_cast<std::uint8_t>(i));
    EXPECT_EQ(inner, std::vector<std::uint8_t>(outer.begin() + 100, outer.begin() + 108));
    EXPECT_EQ(again.FindTag(60001)->GetOffset(), again.FindTag(60000)->GetOffset() + 100);
}

TEST(ImageFileDirectory, SelfContainedMakerNoteIsOneBlock) {
    // Root with MakerNoteSafety 1 -> EXIF at 300 -> maker note IFD at 400 whose two values
    // lie apart at 1500 and 2000.
    TiffBuilder b(true);
    b.bytes = GreyFile(true, {{34665, 4, 1, 300}, {50741, 3, 1, 1}});
    b.IFD(300, {{37500, 7, 30, 400}});
    b.IFD(400, {{1, 2, 10, 2000}, {2, 4, 3, 1500}});
    std::memcpy(&b.bytes[0] + 0, "MM", 2);
    b.Grow(2010);
    std::memcpy(b.bytes.data() + 2000, "maker one", 10);
    b.Put32(1500, 11);
    b.Put32(1504, 22);
    b.Put32(1508, 33);
    CVectorStream stream(b.bytes);
    CImageFileDirectory dir(&stream, true);
    ASSERT_TRUE(dir.IsValid());
    CImageFileDirectory* note = dir.GetChild() ? dir.GetChild()->GetChild() : nullptr;
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(note->IsValid());
    EXPECT_EQ(dir.GetChild()->GetChildTag(), kMakerNote);

    EXPECT_EQ(note->SetInlineTag(3, eTiffShort, 1, 7), 0);
    ASSERT_TRUE(dir.WriteAll());
    const std::uint32_t block = note->GetOffset();
    const std::uint32_t ifdSize = 3 * 12 + 6;
    EXPECT_EQ(note->FindTag(1)->GetOffset(), block + ifdSize);
    EXPECT_EQ(note->FindTag(2)->GetOffset(), block + ifdSize + 10);
    const std::size_t entry = FindEntry(stream, 300, kMakerNote);
    EXPECT_EQ(stream.U32(entry + 4), ifdSize + 10 + 12);
    EXPECT_EQ(stream.U32(entry + 8), block);

    CImageFileDirectory again(&stream, true);
    CImageFileDirectory* readNote = again.GetChild()->GetChild();
    ASSERT_NE(readNote, nullptr);
    ASSERT_TRUE(readNote->IsValid());
    std::vector<std::uint8_t> text;
    ASSERT_TRUE(readNote->ReadBytes(*readNote->FindTag(1), text));
    EXPECT_STREQ(reinterpret_cast<const char*>(text.data()), "maker one");
    std::vector<std::uint32_t> values;
    ASSERT_TRUE(readNote->ReadValues(*readNote->FindTag(2), values));
    EXPECT_EQ(values, (std::vector<std::uint32_t>{11, 22, 33}));
    EXPECT_EQ(readNote->FindTag(3)->GetValue(), 7u);
    ExpectTiffdumpAgrees(stream, "makernote.tif");
}

TEST(ImageFileDirectory, SubIFDsAreWrittenAndLinked) {
    for (int count : {1, 2}) {
        SCOPED_TRACE(count);
        CVectorStream stream;
        auto dir = NewGreyImage(stream);
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(dir->AddSubIFD()->InitImage(1, 3 + i, 2, eColorModeGray, 72));
        ASSERT_TRUE(dir->WriteAll());
        // A SubIFD written again after its parent, grown past its strip, moves its IFD and
        // patches the parent's entry (one SubIFD) or list (several) where it lies.
        CImageFileDirectory* last = dir->GetSubIFD(count - 1);
        const std::uint32_t before = last->GetOffset();
        ASSERT_TRUE(last->SetStringTag(kSoftware, std::string(100, 'x')));
        for (std::uint16_t number = 40000; number < 40030; ++number)
            ASSERT_EQ(last->SetInlineTag(number, eTiffShort, 1, number), 0);
        last->SetImageWidth(9);
        ASSERT_TRUE(last->Write());
        EXPECT_NE(last->GetOffset(), before);

        CImageFileDirectory again(&stream, true);
        ASSERT_EQ(again.GetSubIFDCount(), count);
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(again.GetSubIFD(i)->IsValid());
            EXPECT_EQ(again.GetSubIFD(i)->GetOffset(), dir->GetSubIFD(i)->GetOffset());
        }
        EXPECT_EQ(again.GetSubIFD(count - 1)->GetImageWidth(), 9u);
        ExpectTiffdumpAgrees(stream, "subifds.tif");
    }
}
