// The DNG export of camera captures, read back by libtiff (structure, tags, the raw strip,
// decoded with the lossless JPEG decoder) and, where it is installed, by LibRaw.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera/capture/RawExportDevelopment.h"
#include "core/FileSpec.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/LensInfo.h"
#include "imagefiles/LosslessJpeg.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "imagefiles/StitchParams.h"
#include "imagefiles/tests/TiffTestSupport.h"
#include "kernels/XMLLut.h"
#include "pipeline/RawColorParams.h"
#include "settings/ImageSetting.h"
#include "settings/PreferencesPC.h"
#include "tables/TiffTags.h"
#include "tiff/ImageFileDirectory.h"
#include "testing/UnfinishedLeftovers.h"
#include "tiff/Tag.h"

#ifdef VANTREL_HAVE_LIBRAW
#include <libraw/libraw.h>
#endif

using namespace tifftest;

namespace {

struct Capture {
    int width = 40, height = 30;
    int left = 3, top = 2, right = 1, bottom = 2;  // margins
    int layout = 1;
    float rotation = 0;
    int modelCode = 16;
    float whiteScale = 2.0f;
    std::string byline;
    bool preview = true;
    int ccdType = 6;
    StitchParams stitch;
    // Lens records in the camera block and a current setting (whose lens correction flags
    // are the default 7).
    bool lens = false;
};

CFileSpec Existing(const std::string& name) {
    CFileSpec spec(name);
    spec.SetPath(TempPath(""));
    return spec;
}

CFileSpec Spec(const std::string& name) {
    const std::string path = TempPath(name);
    std::remove(path.c_str());
    CFileSpec spec(name);
    spec.SetPath(TempPath(""));
    return spec;
}

std::vector<std::uint16_t> Samples(const Capture& c) {
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(c.width * c.height * (c.layout == 1 ? 1 : 3)));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint16_t>((i * 2654435761u >> 9) & 0x3FFF);
    return samples;
}

void WriteCapture(const CFileSpec& spec, const Capture& c, std::vector<std::uint16_t> samples) {
    CRawImageFile file(spec);
    file.SetWidth(8);
    file.SetHeight(6);
    ASSERT_EQ(file.Open(false), 0);
    std::vector<std::uint8_t> lines(8 * 6 * 6, 0x40);
    ASSERT_EQ(file.WriteImageLines(lines.data(), static_cast<std::uint32_t>(lines.size()), true), 0);
    ASSERT_EQ(file.WriteRawData(samples.data(), static_cast<std::uint32_t>(samples.size())), 0);
    CSourceInfo source;
    source.SetKind(1);
    source.SetTime(CDateTime(2009, 3, 7, 14, 5, 33));
    source.SetDeviceSerial("KZ00004711");
    source.CreateCaptureInfo();
    CRawCaptureInfo* capture = source.GetCaptureInfo();
    capture->m_modelCode = static_cast<std::uint8_t>(c.modelCode);
    capture->m_ccdType = static_cast<std::uint8_t>(c.ccdType);
    capture->m_stitchParameters = c.stitch;
    capture->m_rotation = c.rotation;
    capture->m_iso = 100;
    capture->m_exposureTime = (1u << 16) | 125u;  // 1/125 s
    capture->m_aperture = (8u << 16) | 1u;
    capture->m_focalLength = (80u << 16) | 1u;
    if (c.lens) {
        std::uint8_t block[CRawCaptureInfo::kCameraBlockSize] = {};
        block[1] = 0x11; // the lens records the test's lens selector knows
        capture->SetCameraBlock(2, block);
        file.AddSetting(new CImageSetting());
    }
    auto& b = capture->m_bufferInfo;
    b.m_format = 5;
    b.m_width = c.width;
    b.m_height = c.height;
    b.m_leftMargin = c.left;
    b.m_rightMargin = c.right;
    b.m_topMargin = c.top;
    b.m_bottomMargin = c.bottom;
    b.m_sampleLayout = static_cast<std::int16_t>(c.layout);
    b.m_whiteScale[0] = c.whiteScale;
    b.m_channelGains[0] = 2.0f;
    b.m_channelGains[1] = 1.0f;
    b.m_channelGains[2] = 1.25f;
    ASSERT_EQ(file.WriteSourceInfo(&source), 0);
    file.SetIPTCValue(CTagIPTC(kIPTCCaption, "harbour at dusk"));
    file.SetIPTCValue(CTagIPTC(kIPTCCopyright, "(c) the photographer"));
    if (!c.byline.empty())
        file.SetIPTCValue(CTagIPTC(kIPTCByline, c.byline));
    ASSERT_EQ(file.Save(), 0);
    if (c.preview) {
        CImageFileDirectory* preview = file.GetDirectory()->AppendDirectory();
        ASSERT_TRUE(preview->InitImage(4, 6, 2, 0, 72));
        CStream* out = preview->PrepareImageData(4 * 6 * 3);
        ASSERT_NE(out, nullptr);
        std::vector<std::uint8_t> pixels(4 * 6 * 3);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>(i * 3);
        out->Write(pixels.data(), static_cast<int>(pixels.size()));
    }
    ASSERT_EQ(file.Close(), 0);
}

// The active area of a single shot, row by row.
std::vector<std::uint16_t> Cropped(const Capture& c, const std::vector<std::uint16_t>& samples) {
    std::vector<std::uint16_t> out;
    for (int y = c.top; y < c.height - c.bottom; ++y)
        for (int x = c.left; x < c.width - c.right; ++x)
            out.push_back(samples[static_cast<std::size_t>(y * c.width + x)]);
    return out;
}

struct Dng {
    bool ok = false;
    std::uint16_t orientation = 0, compression = 0, photometric = 0, subfile = 0;
    std::uint32_t width = 0, height = 0;
    std::string make, model, dateTime, description, exifDate;
    float exposure = 0, fNumber = 0, focal = 0;  // libtiff hands EXIF rationals out as float
    std::uint16_t iso = 0;
    std::vector<std::uint8_t> strip;  // the raw SubIFD's single strip
    std::uint16_t rawCompression = 0, rawPhotometric = 0, samplesPerPixel = 0;
    std::uint32_t rawWidth = 0, rawHeight = 0;
};

// The entries of the raw sub-directory that libtiff does not name, read by our reader.
std::vector<std::uint32_t> SubEntry(const std::string& path, std::uint16_t tag) {
    CFileSpec spec(path.substr(path.rfind('/') + 1));
    spec.SetPath(path.substr(0, path.rfind('/')));
    std::unique_ptr<CStream> stream(gStreamFactory->OpenStream(spec));
    CImageFileDirectory root(stream.get(), true);
    CImageFileDirectory* dir = tag < 0x8000 || tag == kTECFAPattern || tag == kDNGWhiteLevel ? root.GetSubIFD(0) : &root;
    std::vector<std::uint32_t> values;
    if (dir == nullptr || dir->FindTag(tag) == nullptr || !dir->ReadValues(*dir->FindTag(tag), values))
        return {};
    return values;
}

Dng ReadWithLibtiff(const std::string& path) {
    Dng d;
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr)
        return d;
    char* text = nullptr;
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &d.orientation);
    TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &d.subfile);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &d.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &d.height);
    if (TIFFGetField(tif, TIFFTAG_MAKE, &text))
        d.make = text;
    if (TIFFGetField(tif, TIFFTAG_MODEL, &text))
        d.model = text;
    if (TIFFGetField(tif, TIFFTAG_DATETIME, &text))
        d.dateTime = text;
    if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text))
        d.description = text;
    toff_t exifOffset = 0;
    if (TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset) && TIFFReadEXIFDirectory(tif, exifOffset)) {
        TIFFGetField(tif, EXIFTAG_EXPOSURETIME, &d.exposure);
        TIFFGetField(tif, EXIFTAG_FNUMBER, &d.fNumber);
        TIFFGetField(tif, EXIFTAG_FOCALLENGTH, &d.focal);
        std::uint16_t n = 0;
        std::uint16_t* isos = nullptr;
        if (TIFFGetField(tif, EXIFTAG_ISOSPEEDRATINGS, &n, &isos) && n > 0)
            d.iso = isos[0];
        if (TIFFGetField(tif, EXIFTAG_DATETIMEORIGINAL, &text))
            d.exifDate = text;
        TIFFSetDirectory(tif, 0);
    }
    std::uint16_t count = 0;
    std::uint64_t* offsets = nullptr;
    if (TIFFGetField(tif, TIFFTAG_SUBIFD, &count, &offsets) && count == 1 && TIFFSetSubDirectory(tif, offsets[0])) {
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &d.rawCompression);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &d.rawPhotometric);
        TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &d.samplesPerPixel);
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &d.rawWidth);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &d.rawHeight);
        const tmsize_t size = TIFFRawStripSize(tif, 0);
        if (size > 0) {
            d.strip.resize(static_cast<std::size_t>(size));
            d.ok = TIFFReadRawStrip(tif, 0, d.strip.data(), size) == size;
        }
    }
    TIFFClose(tif);
    return d;
}

std::vector<std::uint16_t> DecodeStrip(const std::vector<std::uint8_t>& strip, std::size_t samples) {
    std::vector<std::uint16_t> out(samples);
    CLosslessJpeg codec;
    std::size_t pos = 0;
    codec.SetCallbacks(
        [&](std::uint8_t* d, int max) {
            const std::size_t n = std::min(strip.size() - pos, static_cast<std::size_t>(max));
            std::memcpy(d, strip.data() + pos, n);
            pos += n;
            return static_cast<int>(n);
        },
        nullptr);
    if (codec.Decode(out.data(), out.size() * 2) != 0)
        return {};
    return out;
}

class DngExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC());
        // The seam and aberration corrections and the EXIF record come from the raw development.
        InstallRawExportLink();
    }
    void TearDown() override { SetStreamFactory(nullptr); }

    // Writes the capture, exports it and reads the DNG back.
    Dng Export(const Capture& c, const std::string& name, std::int16_t* result = nullptr) {
        const CFileSpec source = Spec(name + ".ruvr");
        WriteCapture(source, c, Samples(c));
        CRawImageFile raw(source);
        const CFileSpec target = Spec(name + ".dng");
        const std::int16_t r = CRawImageFile::ExportDNG(nullptr, &raw, target);
        if (result != nullptr)
            *result = r;
        return ReadWithLibtiff(target.GetFullPath());
    }
};

}  // namespace

TEST_F(DngExportTest, SingleShotIsCompressedCroppedAndTagged) {
    const Capture c;
    std::int16_t result = -1;
    const Dng d = Export(c, "dng-single", &result);
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.subfile, 1);
    EXPECT_EQ(d.width, 6u);
    EXPECT_EQ(d.height, 4u);
    EXPECT_EQ(d.orientation, 1);
    EXPECT_EQ(d.make, "Torvenmark");
    EXPECT_EQ(d.model, "Torvenmark PBH-22");
    EXPECT_EQ(d.description, "harbour at dusk");
    EXPECT_EQ(d.dateTime, "2009:03:07 14:05:33");
    // The capture's metadata in the Exif directory.
    EXPECT_EQ(d.exifDate, "2009:03:07 14:05:33");
    EXPECT_NEAR(d.exposure, 1.0 / 125, 1e-6);
    EXPECT_NEAR(d.fNumber, 8.0, 1e-6);
    EXPECT_NEAR(d.focal, 80.0, 1e-6);
    EXPECT_EQ(d.iso, 100);
    EXPECT_EQ(d.rawCompression, 7);
    EXPECT_EQ(d.rawPhotometric, 32803);
    EXPECT_EQ(d.samplesPerPixel, 1);
    EXPECT_EQ(d.rawWidth, 36u);
    EXPECT_EQ(d.rawHeight, 26u);
    // The strip holds the active area, two sensor rows per JPEG row, and nothing more.
    const auto expected = Cropped(c, Samples(c));
    EXPECT_EQ(DecodeStrip(d.strip, expected.size()), expected);
    EXPECT_EQ(d.strip[d.strip.size() - 2], 0xFF);
    EXPECT_EQ(d.strip[d.strip.size() - 1], 0xD9);

    const std::string path = TempPath("dng-single.dng");
    // Odd column, even row.
    EXPECT_EQ(SubEntry(path, kTECFAPattern), (std::vector<std::uint32_t>{1, 0, 2, 1}));
    EXPECT_EQ(SubEntry(path, kDNGWhiteLevel), (std::vector<std::uint32_t>{32767}));
    const auto neutral = SubEntry(path, kDNGAsShotNeutral);
    ASSERT_EQ(neutral.size(), 6u);
    const double expectedNeutral[3] = {0.5, 1.0, 0.8};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(double(neutral[2 * i]) / neutral[2 * i + 1], expectedNeutral[i], 1e-6) << i;
    EXPECT_EQ(SubEntry(path, kDNGVersion), (std::vector<std::uint32_t>{1, 0, 0, 0}));
    EXPECT_EQ(SubEntry(path, kDNGColorMatrix1).size(), 18u);

#ifdef VANTREL_HAVE_LIBRAW
    LibRaw libraw;
    ASSERT_EQ(libraw.open_file(path.c_str()), LIBRAW_SUCCESS);
    ASSERT_EQ(libraw.unpack(), LIBRAW_SUCCESS);
    ASSERT_EQ(libraw.imgdata.sizes.raw_width, 36);
    ASSERT_EQ(libraw.imgdata.sizes.raw_height, 26);
    ASSERT_NE(libraw.imgdata.rawdata.raw_image, nullptr);
    EXPECT_EQ(std::vector<std::uint16_t>(libraw.imgdata.rawdata.raw_image, libraw.imgdata.rawdata.raw_image + expected.size()),
              expected);
#endif
}

TEST_F(DngExportTest, ColorMatrixMapsXyzToTheSensorsColours) {
    // A sensor whose colour table says its camera RGB is linear sRGB (camera RGB to XYZ):
    // the DNG's ColorMatrix1 goes the other way, XYZ to camera RGB, so the two multiply to
    // the identity.
    const double cameraToXyz[9] = {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                                   0.0721750, 0.0193339, 0.1191920, 0.9503041};
    const Capture c;
    ReleaseRawColorParams();
    auto lut = std::make_unique<CXMLLut>();
    std::copy(cameraToXyz, cameraToXyz + 9, lut->m_mf);
    GetRawColorParams()->AddLut(MakeRawColorKey(c.ccdType, 1), std::move(lut));
    ASSERT_TRUE(Export(c, "dng-matrix").ok);
    ReleaseRawColorParams();
    const auto values = SubEntry(TempPath("dng-matrix.dng"), kDNGColorMatrix1);
    ASSERT_EQ(values.size(), 18u);
    double matrix[9];
    for (int i = 0; i < 9; ++i)
        matrix[i] = double(static_cast<std::int32_t>(values[2 * i])) / static_cast<std::int32_t>(values[2 * i + 1]);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            double product = 0;
            for (int k = 0; k < 3; ++k)
                product += matrix[3 * row + k] * cameraToXyz[3 * k + column];
            EXPECT_NEAR(product, row == column ? 1.0 : 0.0, 1e-3) << row << ", " << column;
        }
}

TEST_F(DngExportTest, RulesOfOrientationCfaPatternWhiteLevelAndCompression) {
    struct Case {
        const char* name;
        Capture capture;
        std::uint16_t orientation;
        std::vector<std::uint32_t> cfa;
        std::vector<std::uint32_t> whiteLevel;
        bool compressed;
        const char* make = "Torvenmark";
    };
    Capture leica;
    leica.modelCode = 13;
    Capture rotated;
    rotated.rotation = 90;
    Capture oddRowOddColumn;
    oddRowOddColumn.top = 1;
    Capture uncompressed;
    uncompressed.byline = "dngnocomp";
    Capture zeroScale;
    zeroScale.whiteScale = 0.3f;  // rounds to 0: no white level, no division by zero
    Capture otherModel;
    otherModel.modelCode = 8;
    const std::vector<Case> cases = {
        {"rotation 90", rotated, 6, {1, 0, 2, 1}, {32767}, true},
        {"odd row, odd column", oddRowOddColumn, 1, {2, 1, 1, 0}, {32767}, true},
        {"dngnocomp", uncompressed, 1, {1, 0, 2, 1}, {32767}, false},
        {"white scale 0.3", zeroScale, 1, {1, 0, 2, 1}, {}, true},
        {"model 8", otherModel, 1, {1, 0, 2, 1}, {}, true},
        // The metadata export names the system's maker; a Leica back keeps its own.
        {"model 13", leica, 1, {1, 0, 2, 1}, {}, true, "Leica"},
    };
    for (const Case& k : cases) {
        std::int16_t result = -1;
        const Dng d = Export(k.capture, "dng-rules", &result);
        EXPECT_EQ(result, 0) << k.name;
        ASSERT_TRUE(d.ok) << k.name;
        EXPECT_EQ(d.orientation, k.orientation) << k.name;
        EXPECT_EQ(d.make, k.make) << k.name;
        // The export adds no Compression 7 entry; the directory writes its default, 1.
        EXPECT_EQ(d.rawCompression, k.compressed ? 7 : 1) << k.name;
        const std::string path = TempPath("dng-rules.dng");
        EXPECT_EQ(SubEntry(path, kTECFAPattern), k.cfa) << k.name;
        EXPECT_EQ(SubEntry(path, kDNGWhiteLevel), k.whiteLevel) << k.name;
        const auto expected = Cropped(k.capture, Samples(k.capture));
        if (k.compressed) {
            // An odd number of rows loses its last row: two sensor rows make one JPEG row.
            std::vector<std::uint16_t> cut = expected;
            cut.resize(d.rawWidth * (d.rawHeight));
            EXPECT_EQ(d.rawHeight % 2, 0u) << k.name;
            EXPECT_EQ(DecodeStrip(d.strip, cut.size()), cut) << k.name;
        } else {
            // Big-endian 16-bit samples.
            ASSERT_EQ(d.strip.size(), expected.size() * 2) << k.name;
            for (std::size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(d.strip[2 * i] << 8 | d.strip[2 * i + 1], expected[i]) << k.name << " " << i;
        }
    }
}

TEST_F(DngExportTest, MultiShotIsLinearRawScaledByTheWhiteScale) {
    for (const auto& [scale, factor] : {std::pair{3.6f, 4u}, std::pair{1.4f, 1u}}) {
        Capture c;
        c.width = 8;
        c.height = 6;
        c.left = c.top = c.right = c.bottom = 0;
        c.layout = 4;
        c.rotation = 90;
        c.whiteScale = scale;
        std::int16_t result = -1;
        const Dng d = Export(c, "dng-multi", &result);
        EXPECT_EQ(result, 0);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.orientation, 1);  // a multi-shot image is written upright
        EXPECT_EQ(d.rawCompression, 1);
        EXPECT_EQ(d.rawPhotometric, 34892);
        EXPECT_EQ(d.samplesPerPixel, 3);
        // Rotated by 90 degrees the output is 6 wide and 8 high.
        EXPECT_EQ(d.rawWidth, 6u);
        EXPECT_EQ(d.rawHeight, 8u);
        const auto samples = Samples(c);
        ASSERT_EQ(d.strip.size(), samples.size() * 2);
        for (std::size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(static_cast<std::uint32_t>(d.strip[2 * i] << 8 | d.strip[2 * i + 1]),
                      std::min<std::uint32_t>(samples[i] * factor, 65535u))
                << scale << " " << i;
    }
}

TEST_F(DngExportTest, WithoutAPreviewNothingIsWritten) {
    Capture c;
    c.preview = false;
    const CFileSpec source = Spec("dng-nopreview.ruvr");
    WriteCapture(source, c, Samples(c));
    CRawImageFile raw(source);
    const CFileSpec target = Spec("dng-nopreview.dng");
    EXPECT_EQ(CRawImageFile::ExportDNG(nullptr, &raw, target), -1);
    EXPECT_NE(::access(target.GetFullPath().c_str(), F_OK), 0);
}

TEST_F(DngExportTest, TwoExportsOnTwoThreadsWriteCorrectFiles) {
    Capture a, b;
    b.width = 50;
    b.height = 34;
    WriteCapture(Spec("dng-thread-a.ruvr"), a, Samples(a));
    WriteCapture(Spec("dng-thread-b.ruvr"), b, Samples(b));
    auto run = [](const char* name, int* result) {
        for (int i = 0; i < 10 && *result == 0; ++i) {
            CRawImageFile raw(Existing(std::string(name) + ".ruvr"));
            *result = CRawImageFile::ExportDNG(nullptr, &raw, Spec(std::string(name) + ".dng"));
        }
    };
    int ra = 0, rb = 0;
    std::thread ta(run, "dng-thread-a", &ra), tb(run, "dng-thread-b", &rb);
    ta.join();
    tb.join();
    EXPECT_EQ(ra, 0);
    EXPECT_EQ(rb, 0);
    for (const auto& [name, capture] : {std::pair{"dng-thread-a", a}, std::pair{"dng-thread-b", b}}) {
        const Dng d = ReadWithLibtiff(TempPath(std::string(name) + ".dng"));
        const auto expected = Cropped(capture, Samples(capture));
        EXPECT_EQ(DecodeStrip(d.strip, expected.size()), expected) << name;
    }
}

TEST_F(DngExportTest, RawSamplesThatDoNotFillTheAreaFailAndLeaveTheOldFile) {
    const Capture c;
    const CFileSpec source = Spec("dng-short.ruvr");
    WriteCapture(source, c, std::vector<std::uint16_t>(100, 7));
    CRawImageFile raw(source);
    const CFileSpec target = Spec("dng-short.dng");
    std::ofstream(target.GetFullPath(), std::ios::binary) << "the user's old file";
    EXPECT_EQ(CRawImageFile::ExportDNG(nullptr, &raw, target), -1);
    // A DNG without its raw data is not put in place: the old file stays as it was, and
    // nothing half-written is left beside it.
    std::ifstream in(target.GetFullPath(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's old file");
    EXPECT_TRUE(vantrel_testing::UnfinishedLeftoversIn(TempPath("")).empty());
}

TEST_F(DngExportTest, SingleShotOfATwoHalfSensorHasItsSeamCorrected) {
    // Level 40 with fixed-seed noise of -2 .. 2; from column 1023 on, red and blue 4 higher
    // and the greens 1 lower.
    Capture c;
    c.width = 2046;
    c.height = 1200;
    c.left = c.top = c.right = c.bottom = 0;
    c.ccdType = 9;
    std::vector<std::uint16_t> samples(std::size_t(c.width) * c.height);
    std::uint32_t seed = 12345;
    for (int r = 0; r < c.height; ++r)
        for (int x = 0; x < c.width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int((seed >> 16) % 5) - 2;
            const bool redOrBlue = ((r ^ x) & 1) == 0;
            const int step = x >= 1023 ? (redOrBlue ? 4 : -1) : 0;
            samples[std::size_t(r) * c.width + x] = static_cast<std::uint16_t>(40 + noise + step);
        }
    const CFileSpec source = Spec("dng-stitch.ruvr");
    WriteCapture(source, c, samples);
    CRawImageFile raw(source);
    const CFileSpec target = Spec("dng-stitch.dng");
    ASSERT_EQ(CRawImageFile::ExportDNG(nullptr, &raw, target), 0);
    const Dng d = ReadWithLibtiff(target.GetFullPath());
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.rawWidth, 2046u);
    const auto image = DecodeStrip(d.strip, samples.size());
    ASSERT_EQ(image.size(), samples.size());
    // Red (even rows) at columns 1022 / 1024, blue (odd rows) at 1021 / 1023.
    for (int parity = 0; parity < 2; ++parity) {
        double before = 0.0, after = 0.0;
        int n = 0;
        for (int r = parity; r < c.height; r += 2) {
            const std::size_t left = std::size_t(r) * c.width + (parity == 0 ? 1022 : 1021);
            before += double(samples[left + 2]) - samples[left];
            after += double(image[left + 2]) - image[left];
            ++n;
        }
        EXPECT_NEAR(before / n, 4.0, 0.5);
        EXPECT_NEAR(after / n, 0.0, 0.5) << parity;
    }
}

TEST_F(DngExportTest, StitchRecordStoredWithTheCaptureLoadsThroughTheRawFile) {
    Capture c;
    c.ccdType = 9;
    struct Case {
        std::uint8_t kind;
        double value;
        bool used;
        int kindAfter;
    } cases[] = {{1, 20.0, true, 1}, {1, 128.5, false, 25}, {0, 0.0, true, 0}, {25, 0.0, false, 25}};
    for (const Case& k : cases) {
        c.stitch.kind = k.kind;
        for (double& v : c.stitch.values)
            v = k.value;
        const CFileSpec source = Spec("dng-stored-stitch.ruvr");
        WriteCapture(source, c, Samples(c));
        CRawImageFile raw(source);
        StitchState state;
        EXPECT_EQ(LoadStitchParams(9, &raw, state), k.used) << int(k.kind);
        EXPECT_EQ(state.params->kind, k.kindAfter);
        FreeStitchParams(state.params);
    }
}

namespace {

// A lens whose red and blue channels lie 1 % out on every radius.
bool DngTestLens(const std::uint8_t* dynInfo, const std::uint8_t*, int, int count, double* coefficients) {
    for (int i = 0; i < count; ++i)
        coefficients[i] = 0;
    if (dynInfo[0] != 0x11 || count < 20)
        return false;
    coefficients[0] = 10;
    coefficients[5] = -10;
    return true;
}

} // namespace

TEST_F(DngExportTest, LateralAberrationOfTheSingleShotFollowsTheLensCorrectionPreference) {
    Capture c;
    c.lens = true;
    // Without a lens the selector knows, the raw samples are the stored ones.
    const Dng plain = Export(c, "dng-lens-unknown");
    ASSERT_TRUE(plain.ok);
    SetLensSelector(&DngTestLens);
    const Dng corrected = Export(c, "dng-lens-on");
    CPreferencesPC preferences;
    preferences.SetUseLensCorrection(false);
    SetAppPreferences(&preferences);
    const Dng off = Export(c, "dng-lens-off");
    preferences.SetUseLensCorrection(true);
    const Dng on = Export(c, "dng-lens-on-again");
    SetAppPreferences(nullptr);
    SetLensSelector(nullptr);
    ASSERT_TRUE(corrected.ok && off.ok && on.ok);
    EXPECT_NE(corrected.strip, plain.strip);
    EXPECT_EQ(off.strip, plain.strip);
    EXPECT_EQ(on.strip, corrected.strip);
}
