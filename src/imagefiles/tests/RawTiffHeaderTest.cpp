#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/StreamDirectMemory.h"
#include "imagefiles/RawTiffReader.h"
#include "pipeline/ColorTempConversion.h"
#include "testing/ShotHeaderTiff.h"

namespace raw_tiff_header_test {
namespace {

using namespace testing_support;

// Parses a built header and hands the record to `check`.
void Parse(const Bytes& bytes, const std::function<void(RawTiffInfo&, bool)>& check) {
    Bytes copy = bytes;
    CStreamDirectMemory stream(copy.data(), static_cast<int>(copy.size()));
    stream.SetBigEndian(false);
    RawTiffInfo info;
    InitRawTiffInfo(&stream, &info);
    const bool parsed = ParseRawTiffInfo(&info);
    check(info, parsed);
    FreeRawTiffInfo(&info);
}

}  // namespace

TEST(RawTiffHeader, DirectoryChoiceAndChecks) {
    struct Case {
        const char* name;
        std::function<void(Shot&)> change;
        bool parses;
    } cases[] = {
        {"preview IFD0, raw SubIFD", [](Shot&) {}, true},
        {"raw IFD0, preview IFD1", [](Shot& s) { s.rawAsIfd0 = true; }, true},
        {"16-bit preview", [](Shot& s) { s.previewBits = 16; }, true},
        {"12-bit preview", [](Shot& s) { s.previewBits = 12; }, false},
        {"preview without the reduced bit", [](Shot& s) { s.previewSubfile = 0; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shot shot;
        c.change(shot);
        Parse(Build(shot), [&](RawTiffInfo& info, bool parsed) {
            EXPECT_EQ(parsed, c.parses);
            EXPECT_EQ(info.parseState, c.parses ? 1 : 0);
            if (!parsed) {
                EXPECT_EQ(info.capture.rawWidth, 0);
                return;
            }
            EXPECT_EQ(info.capture.rawWidth, 64);
            EXPECT_EQ(info.capture.rawHeight, 32);
            EXPECT_EQ(info.capture.previewWidth, kPreviewWidth);
            EXPECT_EQ(info.rawBitsPerSample, 16u);
            EXPECT_TRUE(info.isMosaic);
            EXPECT_NE(info.rawDataOffset, 0u);
            EXPECT_EQ(info.capture.rawByteCount, 4096u);
            EXPECT_EQ(info.capture.rawCompressed, 0);
            EXPECT_EQ(info.capture.cropRight, 64);
            EXPECT_EQ(info.capture.cropBottom, 32);
        });
    }
    // Not a header at all, and no stream.
    Parse(Bytes{'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F}, [](RawTiffInfo&, bool parsed) { EXPECT_FALSE(parsed); });
    RawTiffInfo info;
    InitRawTiffInfo(nullptr, &info);
    EXPECT_FALSE(ParseRawTiffInfo(&info));
}

TEST(RawTiffHeader, ExposureApertureAndFocalLength) {
    struct Case {
        const char* name;
        std::vector<Field> exif;
        std::uint16_t numerator, denominator;
    } cases[] = {
        {"ExposureTime 1/250", {Rationals(33434, {1, 250}), Rationals(37377, {8, 1}, 10)}, 1, 250},
        {"ShutterSpeedValue 8/1 alone", {Rationals(37377, {8, 1}, 10)}, 4, 1000},
        {"ShutterSpeedValue -1/1", {Rationals(37377, {0xFFFFFFFF, 1}, 10)}, 2000, 1000},
        {"ShutterSpeedValue far below zero", {Rationals(37377, {0xFFFFFF00u, 1}, 10)}, 65535, 1000},
        {"ShutterSpeedValue with denominator 0", {Rationals(37377, {8, 0}, 10)}, 0, 0},
        {"neither", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shot shot;
        shot.exif = c.exif;
        shot.exif.push_back(Rationals(33437, {28, 10}));
        shot.exif.push_back(Rationals(37386, {80, 1}));
        Parse(Build(shot), [&](RawTiffInfo& info, bool parsed) {
            ASSERT_TRUE(parsed);
            EXPECT_EQ(info.capture.exposureNumerator, c.numerator);
            EXPECT_EQ(info.capture.exposureDenominator, c.denominator);
            EXPECT_EQ(info.capture.apertureTimes10, 28);
            EXPECT_EQ(info.capture.fNumber, 28u * 65536 + 10);
            EXPECT_EQ(info.capture.focalLength, 80u * 65536 + 1);
        });
    }
    // Without FNumber and FocalLength: aperture 0, focal length kept at its default.
    Parse(Build(Shot{}), [](RawTiffInfo& info, bool) {
        EXPECT_EQ(info.capture.apertureTimes10, 0);
        EXPECT_EQ(info.capture.focalLength, 200u * 65536 + 1);
        EXPECT_EQ(info.capture.iso, 100);
    });
}

TEST(RawTiffHeader, DateAndStrings) {
    struct Case {
        const char* text;
        std::uint16_t year;
        std::uint8_t month, day, hour, minute, second;
    } cases[] = {{"2009:07:14 10:22:05", 2009, 7, 14, 10, 22, 5},
                 {"2009 07 14 10 22 05", 2009, 7, 14, 10, 22, 5},
                 {"2009-07-14 10:22:05", 0, 0, 0, 0, 0, 0},
                 {"2009:07:14 10:22:0", 0, 0, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Shot shot;
        shot.ifd0 = {Ascii(306, c.text), Ascii(271, "Maker"), Ascii(305, "firmware 1.2"), Ascii(270, "abc")};
        Parse(Build(shot), [&](RawTiffInfo& info, bool parsed) {
            ASSERT_TRUE(parsed);
            const RawCaptureValues& v = info.capture;
            EXPECT_EQ(v.year, c.year);
            EXPECT_EQ((std::vector<int>{v.month, v.day, v.hour, v.minute, v.second}),
                      (std::vector<int>{c.month, c.day, c.hour, c.minute, c.second}));
            ASSERT_TRUE(info.make && info.software);
            EXPECT_EQ(std::string(info.make->c_str()), "Maker");
            EXPECT_EQ(std::string(info.software->c_str()), "firmware 1.2");
            // Four bytes with the NUL: held in the entry, not read as a string.
            EXPECT_FALSE(info.description.has_value());
            EXPECT_FALSE(info.model.has_value());
        });
    }
    // A string beyond 64 KiB stays absent.
    Shot shot;
    Field huge = Ascii(271, "x");
    huge.count = 70000;
    huge.fixedOffset = 8;
    shot.ifd0 = {huge};
    shot.padTo = 80000;
    Parse(Build(shot), [](RawTiffInfo& info, bool parsed) {
        ASSERT_TRUE(parsed);
        EXPECT_FALSE(info.make.has_value());
    });
}

TEST(RawTiffHeader, WhiteBalanceUniqueIdAndMakerValues) {
    // Three exact ones: no neutral in the file; maker tag 5 = 2 is the daylight preset.
    Shot shot;
    shot.ifd0 = {Rationals(50728, {1, 1, 1, 1, 1, 1})};
    shot.maker = {Shorts(5, {2}), Longs(17, {7})};
    Parse(Build(shot), [](RawTiffInfo& info, bool parsed) {
        ASSERT_TRUE(parsed);
        EXPECT_EQ(info.capture.whiteBalanceCode, 0xA002);
        double expected[3];
        ColorTempToGainsForCamera(3, 7, 5500, -10.0 / 3000.0, expected);
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(info.capture.whiteBalance[static_cast<std::size_t>(i)], expected[i]) << i;
    });
    // A real neutral gives its inverse; maker tag 13 comes first when present.
    shot.ifd0 = {Rationals(50728, {1, 2, 1, 1, 4, 5})};
    shot.maker = {Shorts(5, {2})};
    Parse(Build(shot), [](RawTiffInfo& info, bool) {
        EXPECT_EQ(info.capture.whiteBalance, (std::array<double, 3>{2.0, 1.0, 1.25}));
        EXPECT_EQ(info.capture.whiteBalanceCode, 2);
    });
    // A zero in the neutral would give an infinite gain: the defaults stay.
    shot.ifd0 = {Rationals(50728, {0, 1, 1, 1, 1, 1})};
    Parse(Build(shot), [](RawTiffInfo& info, bool) {
        EXPECT_EQ(info.capture.whiteBalance, (std::array<double, 3>{1.0, 1.0, 1.0}));
    });
    shot.maker = {SShorts(13, {8192, 16384, -8192}), SShorts(14, {8192, 0, 0, 0, 8192, 0, 0, 0, -4096})};
    Parse(Build(shot), [](RawTiffInfo& info, bool) {
        EXPECT_EQ(info.capture.whiteBalance, (std::array<double, 3>{1.0, 2.0, -1.0}));
        EXPECT_EQ(info.capture.colorMatrix[8], -0.5);
        EXPECT_EQ(info.capture.colorMatrix[4], 1.0);
    });

    struct Id {
        const char* text;
        std::uint32_t high, low;
    } ids[] = {{"0123456789ABCDEF0000012D00000005", 301, 5},
               {"0123456789abcdef0000012d0000000f", 301, 15},
               {"0123456789ABCDEG0000012D00000005", 0, 0},
               {"0123456789ABCDEF0000012D0000005", 0, 0}};
    for (const Id& id : ids) {
        SCOPED_TRACE(id.text);
        Shot s;
        s.exif = {Ascii(42016, id.text)};
        Parse(Build(s), [&](RawTiffInfo& info, bool) {
            EXPECT_EQ(info.capture.uniqueIdHigh, id.high);
            EXPECT_EQ(info.capture.uniqueIdLow, id.low);
        });
    }

    // Maker-note values: tag 26 of 3,000,000 bytes at 1,000 is stored swapped; 18 = 11 reads
    // as 15 and turns on the orientation; settings scale; tag 27 sorted.
    Shot m;
    Field block = Bytes7(26, {});
    block.count = 3000000;
    block.fixedOffset = 1000;
    m.maker = {block, Shorts(18, {11}), Shorts(16, {1}), Shorts(27, {5, 9}), Longs(25, {77, 88}),
               Shorts(1, {0}), Shorts(12, {42})};
    m.exif = {Shorts(41994, {2}), Shorts(41992, {1}), Shorts(41993, {2}), Shorts(34855, {400})};
    m.ifd0 = {Shorts(274, {6})};
    m.padTo = 3001000;  // the block lies inside the file
    Parse(Build(m), [](RawTiffInfo& info, bool parsed) {
        ASSERT_TRUE(parsed);
        EXPECT_EQ(info.makerTag26Offset, 3000000u);
        EXPECT_EQ(info.makerTag26Length, 1000u);
        EXPECT_EQ(info.makerTag25Value, 77u);
        EXPECT_EQ(info.makerTag25Count, 2u);
        const RawCaptureValues& v = info.capture;
        EXPECT_EQ(v.makerTag18, 15);
        EXPECT_EQ(v.bodyCode, 42);
        EXPECT_EQ(v.sharpness, 1);
        EXPECT_EQ(v.contrast, 3);
        EXPECT_EQ(v.saturation, 1);  // maker tag 16 as stored, before EXIF
        EXPECT_EQ(v.iso, 400);
        EXPECT_EQ(v.makerTag27High, 9);
        EXPECT_EQ(v.makerTag27Low, 5);
        EXPECT_EQ(v.makerTag1, 0);
        EXPECT_EQ(info.orientation, 90);
    });
    // Without maker tag 18 of 15 or more, the orientation stays 0.
    Shot o;
    o.ifd0 = {Shorts(274, {6})};
    Parse(Build(o), [](RawTiffInfo& info, bool) { EXPECT_EQ(info.orientation, 0); });
}

TEST(RawTiffHeader, SeeksAndPreviews) {
    struct Case {
        std::uint32_t width, height;
        std::uint16_t form;  // maker tag 1
        bool raw, sensor;
    } cases[] = {{64, 32, 1, true, false},
                 {4000, 3000, 0, false, false},
                 {4001, 2601, 0, false, true},
                 {4001, 2600, 0, false, false},
                 {15000, 3000, 0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        Shot shot;
        shot.rawWidth = c.width;
        shot.rawHeight = c.height;
        shot.maker = {Shorts(1, {c.form})};
        Parse(Build(shot), [&](RawTiffInfo& info, bool parsed) {
            ASSERT_TRUE(parsed);
            info.stream->Seek(0);
            EXPECT_EQ(SeekRawTiffData(&info), c.raw);
            EXPECT_EQ(SeekRawSensorData(&info), c.sensor);
            EXPECT_EQ(info.stream->GetPosition(), c.raw || c.sensor ? static_cast<int>(info.rawDataOffset) : 0);
        });
    }
    // The raw block goes to the maker-note block in front of the raw data when there is one.
    Shot block;
    block.maker = {Longs(26, {20, 44})};
    Parse(Build(block), [](RawTiffInfo& info, bool) {
        ASSERT_TRUE(SeekRawTiffData(&info));
        EXPECT_EQ(info.stream->GetPosition(), 20);
    });

    // The 8-bit preview, and the 16-bit one with the maker-note RGB block.
    Parse(Build(Shot{}), [](RawTiffInfo& info, bool) {
        const std::vector<std::uint8_t> rgb = ReadRgbPreview(&info);
        ASSERT_EQ(rgb.size(), kPreviewWidth * kPreviewHeight * 3);
        EXPECT_EQ(rgb[0], 1);
        EXPECT_EQ(rgb[23], static_cast<std::uint8_t>(23 * 7 + 1));
    });
    Shot wide;
    wide.previewBits = 16;
    wide.maker = {Longs(28, {16}), Shorts(29, {1, 2})};
    Parse(Build(wide), [](RawTiffInfo& info, bool) {
        ReadRawPreview16(&info);
        ASSERT_EQ(info.preview16.size(), kPreviewWidth * kPreviewHeight * 3);
        EXPECT_EQ(info.preview16[0], 1 | (8 << 8));
        // A tag-28 LONG in the entry: offset 16, length 1 - shorter than 1 x 2 x 6 bytes.
        EXPECT_TRUE(info.rgbBlock.empty());
    });
    Shot withBlock;
    withBlock.previewBits = 16;
    Field rgbBlock = Bytes7(28, {});
    rgbBlock.count = 300;  // a block too large to read into the value buffer: offset and length
    rgbBlock.fixedOffset = 8;
    withBlock.padTo = 400;
    withBlock.maker = {Longs(28, {8}), Shorts(29, {1, 2})};
    withBlock.maker[0] = rgbBlock;
    Parse(Build(withBlock), [](RawTiffInfo& info, bool) {
        EXPECT_EQ(info.rgbBlockOffset, 8u);
        EXPECT_EQ(info.rgbBlockLength, 300u);
        ReadRawPreview16(&info);
        ASSERT_EQ(info.rgbBlock.size(), 151u);
        EXPECT_EQ(info.rgbBlock[0], 1 | (8 << 8));
    });
    // Previews that do not lie inside the stream are not read.
    Bytes bytes = Build(Shot{});
    Parse(bytes, [&](RawTiffInfo& info, bool) {
        info.previewDataOffset = static_cast<std::uint32_t>(bytes.size() - 10);
        EXPECT_TRUE(ReadRgbPreview(&info).empty());
        ReadRawPreview16(&info);
        EXPECT_TRUE(info.preview16.empty());
        info.rawDataOffset = static_cast<std::uint32_t>(bytes.size() + 1);
        EXPECT_FALSE(SeekRawTiffData(&info));
    });
}

TEST(RawTiffHeader, BackWhiteBalancePresets) {
    struct Case {
        std::uint16_t code;
        std::int32_t kelvin, tint;
    } cases[] = {{0xA000, 2850, 0},  {0xA001, 3800, 21}, {0xA002, 5500, 10}, {0xA003, 5500, 0},
                 {0xA004, 6500, 10}, {0xA005, 7500, 10}, {0xA006, 5500, 0},  {0x8002, 5500, 0},
                 {0xE004, 5500, 0}};
    for (const Case& c : cases) {
        std::int32_t kelvin = 0, tint = -1;
        GetBackWhiteBalancePreset(c.code, &kelvin, &tint);
        EXPECT_EQ(kelvin, c.kelvin) << std::hex << c.code;
        EXPECT_EQ(tint, c.tint) << std::hex << c.code;
    }
}

// libtiff reads the same header: the fixtures are TIFF files as other readers see them.
TEST(RawTiffHeader, LibtiffReadsTheSameValues) {
    Shot shot;
    shot.ifd0 = {Ascii(306, "2009:07:14 10:22:05"), Ascii(271, "Maker")};
    shot.exif = {Rationals(33434, {1, 250}), Rationals(33437, {28, 10}), Shorts(34855, {400})};
    const Bytes bytes = Build(shot);
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("raw_tiff_header_" + std::to_string(getpid()) + ".tif");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    char* date = nullptr;
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_DATETIME, &date));
    EXPECT_STREQ(date, "2009:07:14 10:22:05");
    std::uint16_t subIfdCount = 0;
    std::uint64_t* subIfds = nullptr;
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_SUBIFD, &subIfdCount, &subIfds));
    EXPECT_EQ(subIfdCount, 1);
    toff_t exif = 0;
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_EXIFIFD, &exif));
    ASSERT_TRUE(TIFFReadEXIFDirectory(tiff, exif));
    float exposure = 0, fNumber = 0;  // libtiff hands EXIF rationals out as floats
    ASSERT_TRUE(TIFFGetField(tiff, EXIFTAG_EXPOSURETIME, &exposure));
    ASSERT_TRUE(TIFFGetField(tiff, EXIFTAG_FNUMBER, &fNumber));
    TIFFClose(tiff);
    std::filesystem::remove(path);
    Parse(bytes, [&](RawTiffInfo& info, bool parsed) {
        ASSERT_TRUE(parsed);
        EXPECT_FLOAT_EQ(exposure, float(info.capture.exposureNumerator) / float(info.capture.exposureDenominator));
        EXPECT_FLOAT_EQ(fNumber, float(info.capture.apertureTimes10) / 10.0f);
        EXPECT_EQ(info.capture.iso, 400);
        EXPECT_EQ(info.capture.year, 2009);
        EXPECT_EQ(info.capture.second, 5);
    });
}

}  // namespace raw_tiff_header_test
