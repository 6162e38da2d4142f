#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/StreamFactoryPC.h"
#include "film/FilmRepair.h"
#include "scanner/ScannerTIFF.h"
#include "scanner/ScannerTIFFPC.h"
#include "settings/ImageDescription.h"

namespace {

namespace fs = std::filesystem;

// The fields of an uncompressed, interleaved RGB image of that size.
void SetRgbFields(TIFF* tiff, std::uint32_t width, std::uint32_t height, int bits, std::uint32_t rowsPerStrip) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
}

// Writes an RGB file with libtiff: unit 0 writes no resolution at all, a negative unit only
// the two resolutions (no ResolutionUnit tag).
void WriteTiff(const std::string& path, std::uint32_t width, std::uint32_t height, int bits, bool bigEndian,
               int unit, float resolution, const std::function<std::uint16_t(std::uint32_t, std::uint32_t, int)>& sample) {
    TIFF* tiff = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
    ASSERT_NE(tiff, nullptr);
    SetRgbFields(tiff, width, height, bits, 7);
    if (unit != 0) {
        if (unit > 0)
            TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, unit);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, resolution);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, resolution);
    }
    std::vector<std::uint8_t> row(std::size_t(width) * 3 * (bits / 8));
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const std::uint16_t v = sample(x, y, c);
                if (bits == 8)
                    row[3 * x + c] = static_cast<std::uint8_t>(v);
                else
                    reinterpret_cast<std::uint16_t*>(row.data())[3 * x + c] = v; // libtiff swaps
            }
        ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
    }
    TIFFClose(tiff);
}

// A little-endian TIFF of one strip built by hand, for what libtiff will not write.
std::vector<std::uint8_t> HandMadeTiff(std::uint32_t width, std::uint32_t length, std::uint16_t bits,
                                       std::uint16_t samples, std::uint16_t compression, std::uint32_t stripBytes) {
    std::vector<std::uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](std::uint16_t v) {
        b.push_back(std::uint8_t(v));
        b.push_back(std::uint8_t(v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
        put16(std::uint16_t(v));
        put16(std::uint16_t(v >> 16));
    };
    const std::array<std::array<std::uint32_t, 3>, 9> entries = {{
        {256, 4, width},
        {257, 4, length},
        {258, 3, bits},
        {259, 3, compression},
        {262, 3, samples >= 3 ? 2u : 1u},
        {273, 4, 0}, // strip offset, patched below
        {277, 3, samples},
        {278, 4, length},
        {279, 4, stripBytes},
    }};
    put16(std::uint16_t(entries.size()));
    std::size_t stripEntry = 0;
    for (const auto& e : entries) {
        if (e[0] == 273)
            stripEntry = b.size() + 8;
        put16(std::uint16_t(e[0]));
        put16(std::uint16_t(e[1]));
        put32(1);
        if (e[1] == 3) {
            put16(std::uint16_t(e[2]));
            put16(0);
        } else {
            put32(e[2]);
        }
    }
    put32(0);
    const auto offset = std::uint32_t(b.size());
    for (int i = 0; i < 4; ++i)
        b[stripEntry + i] = std::uint8_t(offset >> (8 * i));
    b.resize(b.size() + stripBytes, 0x40);
    return b;
}

// The X resolution in dots per inch as tiffinfo reports it; 0 when it reports none.
double TiffinfoDpi(const std::string& path) {
    std::FILE* pipe = popen(("tiffinfo '" + path + "' 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return -1.0;
    char line[512];
    double dpi = 0.0;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        double x = 0.0, y = 0.0;
        char unit[32] = {};
        if (std::sscanf(line, " Resolution: %lf, %lf %31s", &x, &y, unit) >= 2)
            dpi = std::string(unit) == "pixels/cm" ? x * 2.54 : x;
    }
    pclose(pipe);
    return dpi;
}

CImageDescription Describe(std::uint32_t width, std::uint32_t height, std::uint16_t dpi) {
    CImageDescription d;
    d.m_resolution = dpi;
    d.m_zoom = 100.0f;
    d.m_cropLeft = 0.0f;
    d.m_cropTop = 0.0f;
    d.m_cropRight = float(width) * 2.54f / dpi;
    d.m_cropBottom = float(height) * 2.54f / dpi;
    d.m_frame = 0;
    d.m_framePosition = 255;
    return d;
}

class ScannerTIFFTest : public testing::Test {
protected:
    void SetUp() override {
        SetStreamFactory(new CStreamFactoryPC);
        fFolder = fs::path(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") /
                  ("scanner-tiff-" + std::to_string(::getpid()));
        fs::create_directories(fFolder);
    }
    void TearDown() override {
        SetStreamFactory(nullptr);
        fs::remove_all(fFolder);
    }
    std::string Path(const std::string& name) const { return (fFolder / name).string(); }
    static CFileSpec Spec(const std::string& path) { return CFileSpec(path); }

    fs::path fFolder;
};

// Exposes the preview request, which the image data normally builds.
class CPreviewTIFF : public CScannerTIFF {
public:
    using CScannerTIFF::CScannerTIFF;
    void SetPreviewSpec(const CScanSpec& spec) { fPreviewSpec = spec; }
};

} // namespace

TEST_F(ScannerTIFFTest, ReplaysEveryDepthByteOrderAndUnit) {
    const struct {
        int bits;
        bool bigEndian;
        int unit;
        float resolution;
        std::uint16_t stored, delivered;
        float dpi;
    } cases[] = {
        {16, false, RESUNIT_CENTIMETER, 100.0f, 40000, 10000, 254.0f},
        {16, true, RESUNIT_CENTIMETER, 100.0f, 40000, 10000, 254.0f},
        {8, false, RESUNIT_INCH, 300.0f, 200, 12800, 300.0f},
        {8, true, RESUNIT_INCH, 300.0f, 200, 12800, 300.0f},
        {16, false, RESUNIT_NONE, 300.0f, 65535, 16383, 500.0f}, // the description's 500
    };
    const bool haveTiffinfo = std::system("tiffinfo >/dev/null 2>&1 </dev/null; command -v tiffinfo >/dev/null") == 0;
    for (const auto& c : cases) {
        const std::string path = Path("replay.tif");
        const std::uint32_t width = 9, height = 10;
        // Samples that differ from pixel to pixel, and the one under test at (4, 5).
        auto value = [&](std::uint32_t x, std::uint32_t y, int ch) {
            if (x == 4 && y == 5)
                return c.stored;
            const std::uint32_t v = x * 3 + y * 29 + std::uint32_t(ch);
            return std::uint16_t(c.bits == 8 ? v & 0xFF : v * 101);
        };
        WriteTiff(path, width, height, c.bits, c.bigEndian, c.unit, c.resolution, value);
        CImageDescription description = Describe(width, height, 500);
        CScannerTIFF scanner(&description);
        ASSERT_TRUE(scanner.SetFile(Spec(path))) << c.bits << c.bigEndian << c.unit;
        EXPECT_FLOAT_EQ(scanner.GetOpticalResolution(), c.dpi);
        if (haveTiffinfo && c.unit != RESUNIT_NONE) {
            EXPECT_NEAR(TiffinfoDpi(path), c.dpi, 0.01);
        }
        EXPECT_EQ(scanner.IsNativeResolution(std::uint16_t(c.dpi)), c.unit != RESUNIT_NONE);
        if (c.unit == RESUNIT_NONE) {
            EXPECT_EQ(scanner.GetResolutionLimit(nullptr), 10000);
        }
        EXPECT_EQ(scanner.GetScannerType(), CScanner::kTypeTIFF);

        description = Describe(width, height, std::uint16_t(c.dpi));
        ASSERT_EQ(scanner.StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), 0);
        std::vector<std::uint16_t> line(3 * width);
        for (std::uint32_t y = 0; y < height; ++y) {
            std::uint32_t count = 0;
            ASSERT_EQ(scanner.ReadLine(line.data(), count), 0) << y;
            EXPECT_EQ(count, 3 * width);
            for (std::uint32_t x = 0; x < width; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    const std::uint32_t raw = value(x, y, ch);
                    ASSERT_EQ(line[3 * x + ch], c.bits == 8 ? raw * 64 : raw / 4) << x << "," << y;
                }
            if (y == 5) {
                EXPECT_EQ(line[12], c.delivered);
            }
        }
        std::uint32_t count = 0;
        EXPECT_EQ(scanner.ReadLine(line.data(), count), CScanner::kEndOfData);
        EXPECT_FALSE(scanner.IsOpen());
    }
}

// A file without a resolution takes the requested one and allows up to 10000 dpi; a file with
// a resolution but no unit keeps TIFF's default unit, inches.
TEST_F(ScannerTIFFTest, FileWithoutResolutionTakesTheRequestedOne) {
    const struct {
        int unit;
        float resolution;
        float dpi;
        bool native;
        int limit; // 0: the scanner's own limit
    } cases[] = {
        {0, 0.0f, 600.0f, false, 10000},  // no resolution tags at all
        {-1, 0.0f, 600.0f, false, 10000}, // a resolution of 0 and no unit
        {-1, 300.0f, 300.0f, true, 0},    // a resolution without a unit: inches
    };
    for (const auto& c : cases) {
        const std::string path = Path("plain.tif");
        WriteTiff(path, 200, 100, 8, false, c.unit, c.resolution,
                  [](std::uint32_t x, std::uint32_t, int) { return std::uint16_t(x & 0xFF); });
        CImageDescription description = Describe(200, 100, 600);
        CScannerTIFF scanner(&description);
        ASSERT_TRUE(scanner.SetFile(Spec(path))) << c.unit << " " << c.resolution;
        EXPECT_FLOAT_EQ(scanner.GetOpticalResolution(), c.dpi) << c.unit << " " << c.resolution;
        EXPECT_EQ(scanner.IsNativeResolution(std::uint16_t(c.dpi)), c.native) << c.unit << " " << c.resolution;
        if (c.limit != 0) {
            EXPECT_EQ(scanner.GetResolutionLimit(nullptr), c.limit);
        }
    }
}

TEST_F(ScannerTIFFTest, PreviewIs768WideAndTheSecondOutputIsOn16Bits) {
    const std::string path = Path("wide.tif");
    WriteTiff(path, 1536, 40, 16, false, RESUNIT_INCH, 1000.0f, [](std::uint32_t, std::uint32_t, int) {
        return std::uint16_t(40000);
    });
    CImageDescription description = Describe(1536, 40, 1000);
    CPreviewTIFF scanner(&description);
    ASSERT_TRUE(scanner.SetFile(Spec(path)));
    scanner.SetPreviewSpec(CScanSpec(768, 768, 20));
    EXPECT_EQ(scanner.GetPreviewWidth(), 768);
    // The second output maps the whole image to 64 pixels across.
    const std::uint32_t secondLines = 2; // round(64 x 40 / 1536 + 0.5)
    std::vector<std::uint16_t> second(64 * 3 * secondLines + 3, 7);
    scanner.SetSecondOutput(second.data());
    ASSERT_EQ(scanner.StartScan(&description, true, nullptr, 0, 64, nullptr, false, 0), 0);
    std::vector<std::uint16_t> line(768 * 3);
    int lines = 0;
    std::uint32_t count = 0;
    while (scanner.ReadLine(line.data(), count) == 0) {
        ++lines;
        ASSERT_EQ(line[0], 10000);
        ASSERT_EQ(line[767 * 3 + 2], 10000);
    }
    EXPECT_EQ(lines, 20);
    EXPECT_EQ(count, 20u * 768 * 3);
    for (std::size_t i = 0; i < 64 * 3 * secondLines; ++i)
        ASSERT_EQ(second[i], 40000) << i;
    EXPECT_EQ(second.back(), 7); // nothing beyond the second output
}

// The reader of a preview sizes its lines and its buffer by the preview request, which a
// small preview buffer scales down: the lines come at the request's size, resampled from the
// whole file.
TEST_F(ScannerTIFFTest, APreviewRequestSetsTheSizeTheLinesComeAt) {
    const std::string path = Path("request.tif");
    WriteTiff(path, 1800, 1200, 16, false, RESUNIT_INCH, 300.0f, [](std::uint32_t x, std::uint32_t, int c) {
        return std::uint16_t(c == 0 ? x * 36 : 32000);
    });
    CImageDescription description = Describe(1800, 1200, 300);
    // Without a description the request is limited by the largest side of 3900 only.
    CScannerTIFF scanner(nullptr);
    ASSERT_TRUE(scanner.SetFile(Spec(path)));
    const CScanSpec request = scanner.MakePreviewSpec(450 * 300 + 1);
    ASSERT_GT(request.GetHeight(), 0u);
    ASSERT_LT(request.GetWidth(), scanner.GetPreviewWidth());
    ASSERT_EQ(scanner.StartScan(&description, true, nullptr, 0, 0, const_cast<CScanSpec*>(&request), false, 0), 0);
    const std::size_t width = request.GetWidth();
    std::vector<std::uint16_t> line(width * 3 + 3, 7);
    std::uint32_t count = 0;
    std::uint32_t lines = 0;
    while (scanner.ReadLine(line.data(), count) == 0) {
        ++lines;
        ASSERT_EQ(line[width * 3], 7) << "a line wider than the request";
        // Green is flat, red rises across the whole file.
        ASSERT_NEAR(line[1], 8000, 2);
        ASSERT_NEAR(line[(width - 1) * 3 + 1], 8000, 2);
        ASSERT_LT(line[0], 200);
        ASSERT_GT(line[(width - 1) * 3], 15800);
    }
    EXPECT_EQ(lines, request.GetHeight());
    EXPECT_EQ(count, request.GetWidth() * request.GetHeight() * 3);
}

TEST_F(ScannerTIFFTest, RepairEngineTakesOutLonePixels) {
    const std::string path = Path("dusty.tif");
    auto dusty = [](std::uint32_t x, std::uint32_t y, int) {
        for (std::uint32_t i = 0; i < 20; ++i)
            if (x == 20 + 18 * i && y == 15 + 13 * i)
                return std::uint16_t(8000);
        return std::uint16_t(32000);
    };
    WriteTiff(path, 400, 300, 16, false, RESUNIT_INCH, 2000.0f, dusty);
    CImageDescription description = Describe(400, 300, 2000);
    CScannerTIFF scanner(&description);
    CFilmRepair engine(2.0);
    // Not lent, lent, and lent for lines of another width (which cannot take these).
    for (const int engineWidth : {0, 400, 399}) {
        const bool lent = engineWidth == 400;
        ASSERT_TRUE(scanner.SetFile(Spec(path)));
        if (engineWidth != 0) {
            ASSERT_EQ(engine.Configure(engineWidth, 2000, 2.0, 0, 50, 50, false, false, false), 0);
            scanner.SetDamageRepair(&engine);
        }
        ASSERT_EQ(scanner.StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), 0);
        std::vector<std::uint16_t> line(400 * 3);
        int spots = 0;
        int lines = 0;
        std::uint32_t count = 0;
        while (scanner.ReadLine(line.data(), count) == 0) {
            ++lines;
            for (std::uint16_t v : line) {
                ASSERT_TRUE(v == 8000 || v == 2000) << v;
                spots += v == 2000;
            }
        }
        EXPECT_EQ(lines, 300);
        EXPECT_EQ(spots, lent ? 0 : 60) << engineWidth;
        EXPECT_EQ(scanner.GetDamageRepair(), nullptr);
    }
}

TEST_F(ScannerTIFFTest, MarginsWidenTheAreaRead) {
    const std::string path = Path("margin.tif");
    WriteTiff(path, 40, 30, 8, false, RESUNIT_INCH, 254.0f, [](std::uint32_t x, std::uint32_t y, int) {
        return std::uint16_t(x + 2 * y);
    });
    // A crop from (10, 8) of 20 x 12 pixels at 254 dpi, with a margin of 4.
    CImageDescription description = Describe(20, 12, 254);
    description.m_cropLeft = 0.1f;
    description.m_cropRight = 0.3f;
    description.m_cropTop = 0.08f;
    description.m_cropBottom = 0.2f;
    CScannerTIFF scanner(&description);
    ASSERT_TRUE(scanner.SetFile(Spec(path)));
    ASSERT_EQ(scanner.StartScan(&description, false, nullptr, 0, 0, nullptr, true, 4), 0);
    std::uint32_t width = 0, lines = 0, left = 0, top = 0;
    scanner.GetInputGeometry(width, lines, left, top);
    EXPECT_EQ(width, 28u);
    EXPECT_EQ(lines, 20u);
    EXPECT_EQ(left, 4u);
    EXPECT_EQ(top, 4u);
    EXPECT_EQ(scanner.GetScanLineCount(), 20u);
    std::vector<std::uint16_t> line(28 * 3);
    std::uint32_t count = 0;
    for (std::uint32_t y = 0; y < lines; ++y) {
        ASSERT_EQ(scanner.ReadLine(line.data(), count), 0);
        EXPECT_EQ(line[0], (6 + 2 * (4 + y)) * 64) << y;
        EXPECT_EQ(line[27 * 3], (33 + 2 * (4 + y)) * 64) << y;
    }
    EXPECT_EQ(scanner.ReadLine(line.data(), count), CScanner::kEndOfData);
}

TEST_F(ScannerTIFFTest, AScansScaleIsKnownBeforeItStartsAndItsLinesAreCounted) {
    const std::string path = Path("half.tif");
    WriteTiff(path, 400, 300, 16, false, RESUNIT_INCH, 2000.0f, [](std::uint32_t, std::uint32_t, int) {
        return std::uint16_t(32000);
    });
    // The whole file at 1000 dpi: 200 x 150 pixels, half the file's resolution.
    CImageDescription description = Describe(200, 150, 1000);
    CPreviewTIFF scanner(&description);
    ASSERT_TRUE(scanner.SetFile(Spec(path)));
    scanner.SetPreviewSpec(CScanSpec(100, 100, 75));
    ASSERT_EQ(scanner.StartScan(&description, true, nullptr, 0, 0, nullptr, false, 0), 0);
    std::vector<std::uint16_t> line(std::size_t(std::max<int>(scanner.GetPreviewWidth(), 400)) * 3);
    std::uint32_t count = 0;
    while (scanner.ReadLine(line.data(), count) == 0) {
    }
    // After the preview its own factor stays, but the next scan's scale is the description's.
    ASSERT_NE(scanner.GetPreviewWidth(), 200);
    EXPECT_FLOAT_EQ(scanner.GetScaleFactor(), scanner.GetPreviewWidth() / 400.0f);
    EXPECT_DOUBLE_EQ(scanner.GetScale(), 0.5);
    ASSERT_EQ(scanner.StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), 0);
    EXPECT_EQ(scanner.GetScanLineCount(), 150u);
    std::uint32_t lines = 0;
    for (count = 0; scanner.ReadLine(line.data(), count) == 0;)
        ++lines;
    EXPECT_EQ(lines, 150u);
    EXPECT_EQ(count, 150u * 200u * 3u);
}

TEST_F(ScannerTIFFTest, BadFilesAreRefusedAndUnreadableLinesEndTheReplay) {
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"0 wide", HandMadeTiff(0, 4, 16, 3, 1, 48)},
        {"0 high", HandMadeTiff(4, 0, 16, 3, 1, 48)},
        {"width x 6 overflows", HandMadeTiff(0x30000000u, 1, 16, 3, 1, 64)},
        {"12 bits", HandMadeTiff(4, 4, 12, 3, 1, 72)},
        {"two samples", HandMadeTiff(4, 4, 16, 2, 1, 64)},
        {"compressed", HandMadeTiff(4, 4, 8, 3, 5, 48)},
        {"truncated", [] {
             auto b = HandMadeTiff(4, 4, 16, 3, 1, 96);
             b.resize(b.size() - 40);
             return b;
         }()},
        {"not a TIFF", std::vector<std::uint8_t>{'P', 'K', 3, 4}},
    };
    for (const auto& c : cases) {
        const std::string path = Path("bad.tif");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()),
                                                    std::streamsize(c.bytes.size()));
        CImageDescription description = Describe(4, 4, 300);
        CScannerTIFF scanner(&description);
        EXPECT_FALSE(scanner.SetFile(Spec(path))) << c.what;
        EXPECT_EQ(scanner.StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), 16) << c.what;
        std::vector<std::uint16_t> line(12, 1);
        std::uint32_t count = 0;
        EXPECT_NE(scanner.ReadLine(line.data(), count), 0) << c.what;
        EXPECT_EQ(count, 0u);
    }
    // The hand-made form itself is sound: 4 x 4 at 16 bits replays.
    {
        const auto good = HandMadeTiff(4, 4, 16, 3, 1, 96);
        const std::string path = Path("good.tif");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(good.data()), std::streamsize(good.size()));
        CImageDescription description = Describe(4, 4, 300);
        CScannerTIFF scanner(&description);
        ASSERT_TRUE(scanner.SetFile(Spec(path)));
    }
    // A crop reaching two lines below the image: the lines there end the replay with 16.
    const std::string path = Path("short.tif");
    WriteTiff(path, 6, 5, 16, false, RESUNIT_INCH, 300.0f, [](std::uint32_t, std::uint32_t y, int) {
        return std::uint16_t(4000 * (y + 1));
    });
    CImageDescription description = Describe(6, 7, 300);
    CScannerTIFF scanner(&description);
    ASSERT_TRUE(scanner.SetFile(Spec(path)));
    ASSERT_EQ(scanner.StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), 0);
    std::vector<std::uint16_t> line(18);
    std::uint32_t count = 0;
    for (std::uint32_t y = 0; y < 5; ++y) {
        ASSERT_EQ(scanner.ReadLine(line.data(), count), 0);
        EXPECT_EQ(line[0], 1000 * (y + 1));
    }
    EXPECT_EQ(scanner.ReadLine(line.data(), count), 16);
    EXPECT_EQ(scanner.ReadLine(line.data(), count), 16);
    EXPECT_EQ(count, 5u * 18);
}

TEST_F(ScannerTIFFTest, DesktopCopyTakesSettingsButNoOpenFile) {
    const std::string path = Path("copy.tif");
    WriteTiff(path, 12, 8, 8, false, RESUNIT_CENTIMETER, 50.0f, [](std::uint32_t, std::uint32_t, int) {
        return std::uint16_t(9);
    });
    CImageDescription description = Describe(12, 8, 127);
    CScannerTIFFPC original(&description);
    ASSERT_TRUE(original.SetFile(Spec(path)));
    original.SetNoiseFactor(0.25f);
    original.SetResolutionOverride(0.0f);
    CScannerTIFFPC copy(original);
    EXPECT_FALSE(copy.IsOpen());
    EXPECT_EQ(copy.GetImageWidth(), 12u);
    EXPECT_EQ(copy.GetImageHeight(), 8u);
    EXPECT_FLOAT_EQ(copy.GetOpticalResolution(), 127.0f);
    EXPECT_FLOAT_EQ(copy.GetNoiseFactor(), 0.25f);
    EXPECT_EQ(copy.GetFileSpec().GetFullPath(), original.GetFileSpec().GetFullPath());
    // The copy opens the file again for its own scan.
    ASSERT_EQ(copy.StartScan(&description, false, nullptr, 0, 0, nullptr, false, 0), 0);
    std::vector<std::uint16_t> line(36);
    std::uint32_t count = 0;
    EXPECT_EQ(copy.ReadLine(line.data(), count), 0);
    EXPECT_EQ(line[0], 9 * 64);
}

namespace {

// A raw scan file's layout as libtiff writes it: the 16-bit main image, an 8-bit preview and
// the 16-bit preview of `previewWidth` x `previewHeight` (red rising across it, green flat at
// 20000); `mark14` adds the entry that marks a preview held on the 14-bit scale.
void WriteWithStoredPreview(const std::string& path, std::uint32_t previewWidth, std::uint32_t previewHeight,
                            bool mark14) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    const auto image = [&](std::uint32_t width, std::uint32_t height, int bits,
                           const std::function<std::uint16_t(std::uint32_t, int)>& sample) {
        SetRgbFields(tiff, width, height, bits, height);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0f);
        if (mark14 && bits == 16 && width == previewWidth)
            TIFFSetField(tiff, TIFFTAG_SMINSAMPLEVALUE, 0.0);
        std::vector<std::uint8_t> row(std::size_t(width) * 3 * (bits / 8));
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) {
                    if (bits == 8)
                        row[3 * x + c] = static_cast<std::uint8_t>(sample(x, c) >> 8);
                    else
                        reinterpret_cast<std::uint16_t*>(row.data())[3 * x + c] = sample(x, c);
                }
            ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
        }
        ASSERT_EQ(TIFFWriteDirectory(tiff), 1);
    };
    image(1600, 1200, 16, [](std::uint32_t, int) { return std::uint16_t(40000); });
    image(400, 300, 8, [](std::uint32_t, int) { return std::uint16_t(40000); });
    image(previewWidth, previewHeight, 16, [&](std::uint32_t x, int c) {
        return std::uint16_t(c == 0 ? std::uint64_t(x) * 64000 / previewWidth : 20000);
    });
    TIFFClose(tiff);
}

} // namespace

// A raw scan file's preview comes from the preview it stores when that one is large enough and
// of the picture's shape; otherwise, and without the setting, it comes from the whole image
// (flat at 10000 on the 14-bit scale).
TEST_F(ScannerTIFFTest, APreviewIsResampledFromTheStoredPreviewWhereItCanBe) {
    const struct {
        const char* name;
        std::uint32_t storedWidth, storedHeight;
        bool mark14, useStored, secondOutput;
        std::uint32_t requestWidth;
        bool fromStored;
    } cases[] = {
        {"stored", 800, 600, false, true, false, 400, true},
        {"same size", 800, 600, false, true, false, 800, true},
        {"setting off", 800, 600, false, false, false, 400, false},
        {"stored too small", 800, 600, false, true, false, 1000, false},
        {"other shape", 800, 300, false, true, false, 400, false},
        {"14-bit mark", 800, 600, true, true, false, 400, false},
        {"second output", 800, 600, false, true, true, 400, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(std::string(c.name) + ".tif");
        WriteWithStoredPreview(path, c.storedWidth, c.storedHeight, c.mark14);
        CImageDescription description = Describe(1600, 1200, 300);
        CPreviewTIFF scanner(&description);
        ASSERT_TRUE(scanner.SetFile(Spec(path)));
        scanner.SetUseStoredPreview(c.useStored);
        CScanSpec request(c.requestWidth, c.requestWidth, c.requestWidth * 3 / 4);
        std::vector<std::uint16_t> second(64 * 3 * 49, 0);
        if (c.secondOutput)
            scanner.SetSecondOutput(second.data());
        ASSERT_EQ(scanner.StartScan(&description, true, nullptr, 0, c.secondOutput ? 64 : 0, &request, false, 0), 0);
        std::vector<std::uint16_t> line(std::size_t(c.requestWidth) * 3);
        std::uint32_t count = 0, lines = 0;
        while (scanner.ReadLine(line.data(), count) == 0) {
            ++lines;
            const std::uint16_t last = line[(c.requestWidth - 1) * 3];
            if (c.fromStored) {
                ASSERT_NEAR(line[1], 5000, 2);
                ASSERT_NEAR(line[(c.requestWidth - 1) * 3 + 1], 5000, 2);
                ASSERT_LT(line[0], 100);
                ASSERT_GT(last, 15800);
            } else {
                ASSERT_NEAR(line[0], 10000, 2);
                ASSERT_NEAR(last, 10000, 2);
            }
        }
        EXPECT_EQ(lines, request.GetHeight());
        if (c.secondOutput) {
            EXPECT_EQ(second[0], 40000);
        }
    }
}
