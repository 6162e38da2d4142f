// Image data records described from DNG/TIFF card files written with libtiff.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/StreamDirectMemory.h"
#include "imagefiles/CameraBodyCodeLookup.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawTiffInfo.h"

namespace {

struct SFixture {
    std::uint16_t orientation = 6;
    const char* make = "QUORAX";
    const char* uniqueId = "0123456789ABC0000012D68700000005";
};

std::int32_t TestBodyLookup(const char* model) {
    return std::strcmp(model, "Torvenmark Q2D") == 0 ? 138 : 99;
}

// IFD0: a 160 x 120 RGB preview with the camera's make, model, orientation and neutral;
// SubIFD: 320 x 240 16-bit CFA samples; EXIF directory: exposure, f-number, ISO and the
// unique id.
std::string WriteFixture(const SFixture& f) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("vantrel-k40-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()) + ".dng"))
                                 .string();
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr)
        return {};
    // The EXIF directory first, so that the main directory can point at it.
    TIFFCreateEXIFDirectory(tif);
    TIFFSetField(tif, EXIFTAG_EXPOSURETIME, 1.0 / 125);
    TIFFSetField(tif, EXIFTAG_FNUMBER, 5.6);
    const std::uint16_t iso[1] = {100};
    TIFFSetField(tif, EXIFTAG_ISOSPEEDRATINGS, 1, iso);
    TIFFSetField(tif, EXIFTAG_IMAGEUNIQUEID, f.uniqueId);
    std::uint64_t exif = 0;
    TIFFWriteCustomDirectory(tif, &exif);
    TIFFCreateDirectory(tif);
    std::uint64_t subifd[1] = {0};
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 160);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 120);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t{120});
    TIFFSetField(tif, TIFFTAG_MAKE, f.make);
    TIFFSetField(tif, TIFFTAG_MODEL, "Torvenmark Q2D");
    TIFFSetField(tif, TIFFTAG_ORIENTATION, f.orientation);
    const float neutral[3] = {0.5f, 1.0f, 0.8f};
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    TIFFSetField(tif, TIFFTAG_EXIFIFD, exif);
    TIFFSetField(tif, TIFFTAG_SUBIFD, 1, subifd);
    std::vector<std::uint8_t> preview(3 * 160 * 120);
    for (std::uint32_t y = 0; y < 120; ++y)
        for (std::uint32_t x = 0; x < 3 * 160; ++x)
            preview[3 * 160 * y + x] = static_cast<std::uint8_t>(x + y);
    TIFFWriteEncodedStrip(tif, 0, preview.data(), static_cast<tmsize_t>(preview.size()));
    TIFFWriteDirectory(tif);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 320);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 240);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t{240});
    const std::uint32_t white[1] = {16383};
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, white);
    std::vector<std::uint16_t> samples(320, 1000);
    for (std::uint32_t y = 0; y < 240; ++y)
        TIFFWriteScanline(tif, samples.data(), y, 0);
    TIFFWriteDirectory(tif);
    TIFFClose(tif);

    return path;
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool ReadRecord(std::vector<std::uint8_t>& bytes, CK40_ImageData& record) {
    CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    return record.ReadFromTiff(&stream, "IMG_0042.DNG");
}

class ImageDataTiffTest : public testing::Test {
protected:
    void SetUp() override { SetCameraBodyCodeLookup(TestBodyLookup); }
    void TearDown() override { SetCameraBodyCodeLookup(nullptr); }
};

} // namespace

TEST_F(ImageDataTiffTest, DescribesTheShotOfALibtiffFile) {
    const std::string path = WriteFixture({});
    ASSERT_FALSE(path.empty());
    std::vector<std::uint8_t> bytes = ReadAll(path);
    CK40_ImageData record;
    ASSERT_TRUE(ReadRecord(bytes, record));
    EXPECT_EQ(record.m_width, 320);
    EXPECT_EQ(record.m_height, 240);
    EXPECT_EQ(record.m_cropLeft, 0);
    EXPECT_EQ(record.m_cropTop, 0);
    EXPECT_EQ(record.m_cropRight, 320);
    EXPECT_EQ(record.m_cropBottom, 240);
    EXPECT_EQ(record.m_previewType, 99);
    EXPECT_EQ(record.m_previewScale, 2);
    EXPECT_EQ(record.m_previewWidth, 160);
    EXPECT_EQ(record.m_previewHeight, 120);
    ASSERT_EQ(record.m_preview.size(), 3u * 160 * 120);
    EXPECT_EQ(record.m_preview[3 * 160 * 5 + 7], static_cast<std::uint8_t>(7 + 5));
    EXPECT_FLOAT_EQ(record.m_orientation, 90.0f);
    EXPECT_EQ(record.m_shutterCode, 60);
    EXPECT_EQ(record.m_apertureCode, 50);
    EXPECT_EQ(record.m_iso, 100);
    EXPECT_EQ(record.m_whiteLevel, 16383);
    EXPECT_NEAR(record.m_gains[0], 2.0f, 1e-4);
    EXPECT_NEAR(record.m_gains[1], 1.0f, 1e-4);
    EXPECT_NEAR(record.m_gains[2], 1.25f, 1e-4);
    EXPECT_EQ(record.GetBackSN(), 1234567u);
    EXPECT_EQ(record.GetImageID(), 5u);
    EXPECT_EQ(record.m_bodyType, 138);
    EXPECT_EQ(record.GetImageName(), "IMG_0042.DNG");
    EXPECT_NE(record.m_dataStart, 0u);
    EXPECT_FALSE(record.m_compressed);

    // An independent reader sees the same tags.
    if (std::system("exiftool -ver >/dev/null 2>&1") == 0) {
        const std::string out = path + ".txt";
        ASSERT_EQ(std::system(("exiftool -v -s " + path + " > " + out).c_str()), 0);
        std::ifstream in(out);
        const std::string listing{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (const char* tag : {"ExposureTime", "FNumber", "ISO", "ImageUniqueID", "WhiteLevel", "AsShotNeutral",
                                "Orientation", "SubIFD"})
            EXPECT_NE(listing.find(tag), std::string::npos) << tag;
        std::filesystem::remove(out);
    }
    std::filesystem::remove(path);
}

TEST_F(ImageDataTiffTest, RefusesOtherLayoutsAndMakes) {
    struct Case {
        SFixture fixture;
        const char* why;
    };
    const Case cases[] = {
        {{5, "QUORAX", "0123456789ABC0000012D68700000005"}, "orientation 5"},
        {{6, "OTHER", "0123456789ABC0000012D68700000005"}, "another make"},
        {{6, "QUORAX", "0123456789ABC0000012D6870000000G"}, "a G in the unique id"},
    };
    for (const Case& c : cases) {
        const std::string path = WriteFixture(c.fixture);
        ASSERT_FALSE(path.empty());
        std::vector<std::uint8_t> bytes = ReadAll(path);
        CK40_ImageData record;
        EXPECT_FALSE(ReadRecord(bytes, record)) << c.why;
        EXPECT_TRUE(record.m_preview.empty()) << c.why;
        std::filesystem::remove(path);
    }
    // Orientation 3 is half a turn.
    const std::string path = WriteFixture({3});
    std::vector<std::uint8_t> bytes = ReadAll(path);
    CK40_ImageData record;
    EXPECT_TRUE(ReadRecord(bytes, record));
    EXPECT_FLOAT_EQ(record.m_orientation, 180.0f);
    std::filesystem::remove(path);
}

TEST_F(ImageDataTiffTest, DamagedFilesAreRefusedWithoutReadingPastThem) {
    const std::string path = WriteFixture({});
    std::vector<std::uint8_t> good = ReadAll(path);
    std::filesystem::remove(path);
    CK40_ImageData record;
    // Every shortened copy is refused or described without touching bytes it does not have.
    for (std::size_t length : {1u, 8u, 9u, 16u, 200u, 1000u}) {
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(std::min(length, good.size())));
        EXPECT_FALSE(ReadRecord(cut, record)) << length;
    }
    // A directory that points at itself is read once.
    std::vector<std::uint8_t> loop = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x4A, 0x01, 4, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(ReadRecord(loop, record));
    std::vector<std::uint8_t> wrongOrder = {'I', 'M', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(ReadRecord(wrongOrder, record));
}

TEST(ImageDataRawInfoTest, DescribesAShotFromRawTiffInformation) {
    RawTiffInfo info;
    info.fileKind = 13;
    info.imageNumber = 0;
    info.capture.apertureTimes10 = 56;
    info.capture.exposureNumerator = 1;
    info.capture.exposureDenominator = 125;
    info.width = 4096;
    info.height = 4096;
    info.ccdType = 4;
    info.backSerial = 1234567;
    info.whiteBalanceWord = 0xA002;
    info.gains[0] = 2.0;
    info.gains[1] = 1.0;
    info.gains[2] = 1.5;
    CK40_ImageData record;
    ASSERT_TRUE(record.FillFromRawTiffInfo(info, "IMG_0042.DNG", 74565));
    EXPECT_EQ(record.GetImageID(), 745650042u);
    EXPECT_EQ(record.GetImageName(), "IMG_0042.DNG");
    EXPECT_EQ(record.GetSequence(), 9); // the raw data cannot be positioned
    EXPECT_EQ(record.m_cropRight, 4096);
    EXPECT_EQ(record.m_apertureCode, 50);
    EXPECT_EQ(record.m_shutterCode, 60);
    EXPECT_EQ(record.m_exposureTime, 8);
    EXPECT_EQ(record.m_whiteBalance, 5200);
    EXPECT_EQ(record.m_depth, 4);
    // Preview matrix: the fixed product, each column times its gain (first element).
    EXPECT_NEAR(record.m_previewMatrix[0],
                (0.5418701171875 * 1.88818359375 + 0.427734375 * -0.8377685546875 +
                 -0.0054931640625 * 0.3155517578125) * 2.0, 1e-5);

    // Positioned data of a sensor-4 back: the sensor size and an 8-pixel margin; an embedded
    // calibration block just before the data joins it.
    info.fileKind = 2;
    info.imageNumber = 0xFFFF0042u;
    info.dataOffset = 10000;
    info.dataLength = 500;
    info.calibrationOffset = 9000;
    info.calibrationLength = 1000;
    info.referenceWidth = 20;
    info.referenceHeight = 25;
    info.height = 5400;
    ASSERT_TRUE(record.FillFromRawTiffInfo(info, "a_very_long_name_of_a_file_123.RUVR", 1));
    EXPECT_EQ(record.GetImageID(), 0xFFFF0042u);
    EXPECT_EQ(record.GetImageName(), "a_very_long_nam");
    EXPECT_EQ(record.GetSequence(), 1);
    EXPECT_EQ(record.m_height, 5456);
    EXPECT_EQ(record.m_cropLeft, 8);
    EXPECT_EQ(record.m_cropBottom, 5448);
    EXPECT_EQ(record.m_dataStart, 9000u);
    EXPECT_EQ(record.m_dataLength, 1500u);
    EXPECT_EQ(record.GetCalibrationFreeDataStart(), 9000u - 2 * 20 * 25);

    // Without an image number the length is the id (its low half from 0xFFFF0000 on), and a
    // run of digits never overflows the id.
    info.imageNumber = 0;
    info.fileKind = 13;
    ASSERT_TRUE(record.FillFromRawTiffInfo(info, "99999999999.DNG", 0xFFFF1234u));
    EXPECT_EQ(record.GetImageID(), 0x1234u * 100000u + 99999u);
}

namespace {

// A small TIFF builder: directories of entries whose values longer than four bytes go to a
// data area after them. Big- or little-endian.
class CTiffBuilder {
public:
    explicit CTiffBuilder(bool bigEndian) : m_big(bigEndian) {
        m_bytes = {static_cast<std::uint8_t>(bigEndian ? 'M' : 'I'), static_cast<std::uint8_t>(bigEndian ? 'M' : 'I')};
        Put16(42);
        Put32(8);
    }
    struct SEntry {
        std::uint16_t tag;
        std::uint16_t type;
        std::uint32_t count;
        std::vector<std::uint8_t> value; // already in the file's byte order
    };
    std::vector<std::uint8_t> Short(std::initializer_list<std::uint16_t> values) const {
        std::vector<std::uint8_t> out;
        for (std::uint16_t v : values)
            Append16(out, v);
        return out;
    }
    std::vector<std::uint8_t> Long(std::initializer_list<std::uint32_t> values) const {
        std::vector<std::uint8_t> out;
        for (std::uint32_t v : values)
            Append32(out, v);
        return out;
    }
    // Writes a directory at the end and answers its offset; `patch` entries hold offsets of
    // directories written later (filled in by Patch).
    std::uint32_t Directory(const std::vector<SEntry>& entries) {
        const auto at = static_cast<std::uint32_t>(m_bytes.size());
        std::size_t dataAt = at + 2 + 12 * entries.size() + 4;
        std::vector<std::uint8_t> data;
        Put16(static_cast<std::uint16_t>(entries.size()));
        for (const SEntry& e : entries) {
            Put16(e.tag);
            Put16(e.type);
            Put32(e.count);
            if (e.value.size() <= 4) {
                m_slots[e.tag] = m_bytes.size();
                std::vector<std::uint8_t> v = e.value;
                v.resize(4, 0);
                m_bytes.insert(m_bytes.end(), v.begin(), v.end());
            } else {
                Put32(static_cast<std::uint32_t>(dataAt + data.size()));
                data.insert(data.end(), e.value.begin(), e.value.end());
                if (data.size() % 2)
                    data.push_back(0);
            }
        }
        Put32(0);
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        return at;
    }
    // Stores a 32-bit value into the inline value of the last entry with the tag.
    void Patch(std::uint16_t tag, std::uint32_t value) {
        std::vector<std::uint8_t> v;
        Append32(v, value);
        std::copy(v.begin(), v.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_slots[tag]));
    }
    std::uint32_t Append(const std::vector<std::uint8_t>& raw) {
        const auto at = static_cast<std::uint32_t>(m_bytes.size());
        m_bytes.insert(m_bytes.end(), raw.begin(), raw.end());
        return at;
    }
    std::vector<std::uint8_t>& Bytes() { return m_bytes; }

private:
    void Append16(std::vector<std::uint8_t>& out, std::uint16_t v) const {
        out.push_back(static_cast<std::uint8_t>(m_big ? v >> 8 : v));
        out.push_back(static_cast<std::uint8_t>(m_big ? v : v >> 8));
    }
    void Append32(std::vector<std::uint8_t>& out, std::uint32_t v) const {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (m_big ? 24 - 8 * i : 8 * i)));
    }
    void Put16(std::uint16_t v) { Append16(m_bytes, v); }
    void Put32(std::uint32_t v) { Append32(m_bytes, v); }

    bool m_big;
    std::vector<std::uint8_t> m_bytes;
    std::map<std::uint16_t, std::size_t> m_slots;
};

std::vector<std::uint8_t> Ascii(const std::string& text) {
    std::vector<std::uint8_t> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

} // namespace

TEST_F(ImageDataTiffTest, BigEndianFileWithCompressedDataAndMakerNote) {
    CTiffBuilder tiff(true);
    const std::uint32_t preview = tiff.Append(std::vector<std::uint8_t>(3 * 4 * 2, 0x55));
    // IFD0 written first with placeholders for the sub-directory and EXIF offsets.
    const std::uint32_t first = tiff.Directory({
        {254, 4, 1, tiff.Long({1})},
        {256, 3, 1, tiff.Short({4})},
        {257, 3, 1, tiff.Short({2})},
        {258, 3, 3, tiff.Short({8, 8, 8})},
        {259, 3, 1, tiff.Short({1})},
        {262, 3, 1, tiff.Short({2})},
        {271, 2, 6, Ascii("Leica")},
        {273, 4, 1, tiff.Long({preview})},
        {274, 3, 1, tiff.Short({8})},
        {277, 3, 1, tiff.Short({3})},
        {306, 2, 20, Ascii("2021:03:04 05:06:07")},
        {330, 13, 1, tiff.Long({0})},
        {34665, 4, 1, tiff.Long({0})},
    });
    tiff.Bytes()[4] = static_cast<std::uint8_t>(first >> 24);
    tiff.Bytes()[5] = static_cast<std::uint8_t>(first >> 16);
    tiff.Bytes()[6] = static_cast<std::uint8_t>(first >> 8);
    tiff.Bytes()[7] = static_cast<std::uint8_t>(first);
    const std::uint32_t raw = tiff.Directory({
        {254, 4, 1, tiff.Long({0})},
        {256, 3, 1, tiff.Short({8})},
        {257, 3, 1, tiff.Short({4})},
        {258, 3, 1, tiff.Short({16})},
        {259, 3, 1, tiff.Short({7})},
        {262, 3, 1, tiff.Short({32803})},
        {273, 4, 1, tiff.Long({1000})},
        {277, 3, 1, tiff.Short({1})},
        {279, 4, 1, tiff.Long({40})},
        {50719, 3, 2, tiff.Short({1, 1})},
        {50720, 3, 2, tiff.Short({6, 2})},
    });
    const std::uint32_t maker = tiff.Directory({
        {12, 4, 1, tiff.Long({132})},
        {15, 4, 5, tiff.Long({500, 1, 2, 3, 4})},
        {17, 4, 1, tiff.Long({6})},
        {19, 4, 1, tiff.Long({4})},
        {20, 4, 1, tiff.Long({11})},
        {22, 4, 1, tiff.Long({2})},
        {23, 1, 4, {1, 2, 3, 4}},
        {24, 1, 3, {1, 0, 5}},
        {26, 4, 1, tiff.Long({8})},
        {27, 4, 1, tiff.Long({(30u << 16) | 20})},
    });
    const std::uint32_t exif = tiff.Directory({
        {34855, 3, 1, tiff.Short({400})},
        {37386, 5, 1, tiff.Long({80, 1})},
        {37500, 7, 8, tiff.Long({0, 0})}, // aimed at the maker note directory below
    });
    CK40_ImageData record;
    {
        // The maker note's offset is the maker note directory.
        std::vector<std::uint8_t>& b = tiff.Bytes();
        const std::size_t entry = exif + 2 + 2 * 12;
        b[entry + 8] = static_cast<std::uint8_t>(maker >> 24);
        b[entry + 9] = static_cast<std::uint8_t>(maker >> 16);
        b[entry + 10] = static_cast<std::uint8_t>(maker >> 8);
        b[entry + 11] = static_cast<std::uint8_t>(maker);
    }
    tiff.Patch(330, raw);
    tiff.Patch(34665, exif);
    tiff.Bytes().resize(1100, 0);
    std::vector<std::uint8_t>& bytes = tiff.Bytes();
    ASSERT_TRUE(ReadRecord(bytes, record));
    EXPECT_EQ(record.m_bodyType, 132);
    EXPECT_EQ(record.m_depth, 13); // body 132 with no depth value
    EXPECT_EQ(record.m_integrationTime, 500);
    EXPECT_EQ(record.m_preFlushRate, 4u);
    EXPECT_EQ(record.m_ccd, 6);
    EXPECT_EQ(record.m_corrections, 4u);
    EXPECT_EQ(record.m_makerValue, 10);
    EXPECT_EQ(record.m_sourceKind, 2);
    EXPECT_EQ(record.m_bodyReportLength, 7u);
    EXPECT_EQ(record.m_bodyReport[6], 5);
    EXPECT_EQ(record.m_bodyReportFlag, 2);
    EXPECT_TRUE(record.m_compressed);
    EXPECT_EQ(record.m_dataStart, 1000u);
    EXPECT_EQ(record.m_dataLength, 48u); // the strip's bytes plus the maker note's addition
    EXPECT_EQ(record.m_referenceWidth, 30);
    EXPECT_EQ(record.m_referenceHeight, 20);
    EXPECT_EQ(record.m_cropLeft, 1);
    EXPECT_EQ(record.m_cropRight, 7);
    EXPECT_EQ(record.m_cropBottom, 3);
    EXPECT_EQ(record.m_iso, 400);
    EXPECT_EQ(record.m_focalLengthRational, (80u << 16) | 1);
    EXPECT_FLOAT_EQ(record.m_orientation, 270.0f);
    EXPECT_EQ(record.m_date.m_year, 2021);
    EXPECT_EQ(record.m_date.m_second, 7);
    EXPECT_EQ(record.m_previewScale, 2);
    EXPECT_EQ(record.m_preview, std::vector<std::uint8_t>(24, 0x55));


    // A preview larger than the file is not read (and nothing that size is allocated).
    for (const std::size_t index : {1u, 2u}) {
        bytes[first + 2 + 12 * index + 8] = 0xFF;
        bytes[first + 2 + 12 * index + 9] = 0xFF;
    }
    CK40_ImageData huge;
    EXPECT_TRUE(ReadRecord(bytes, huge));
    EXPECT_EQ(huge.m_previewWidth, 0xFFFF);
    EXPECT_TRUE(huge.m_preview.empty());

    // The maker note pointing back at the EXIF directory is not read again.
    const std::size_t entry = exif + 2 + 2 * 12;
    bytes[entry + 8] = static_cast<std::uint8_t>(exif >> 24);
    bytes[entry + 9] = static_cast<std::uint8_t>(exif >> 16);
    bytes[entry + 10] = static_cast<std::uint8_t>(exif >> 8);
    bytes[entry + 11] = static_cast<std::uint8_t>(exif);
    CK40_ImageData looped;
    EXPECT_FALSE(ReadRecord(bytes, looped));
}
