// JPEG output of captures: the quality codes as the encoder's tables show them, the preview
// of a raw file written as a JPEG (cut to a multiple of 4, the caller's pixels untouched),
// profiles from the profile folder only, damaged preview records, TIFF conversion (which keeps
// off libtiff's process-wide handlers) and the crop check.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <tiffio.h>

#include "camera/capture/JpegConversion.h"
#include "color/ICMColorManager.h"
#include "color/tests/ColorTestProfiles.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "testing/UnfinishedLeftovers.h"
#include "tiff/ImageFileDirectory.h"

namespace fs = std::filesystem;

namespace jpeg_conversion_test {

// What a decoder finds in a JPEG file: size, the first luminance quantiser and the ICC
// profile bytes of the APP2 markers.
struct SDecoded {
    bool ok = false;
    int width = 0;
    int height = 0;
    int firstQuantiser = 0;
    std::vector<std::uint8_t> icc;
    std::vector<std::uint8_t> pixels;
};

SDecoded Decode(const fs::path& path) {
    SDecoded out;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return out;
    jpeg_decompress_struct d{};
    jpeg_error_mgr error{};
    d.err = jpeg_std_error(&error);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, file);
    jpeg_save_markers(&d, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&d, TRUE);
    for (jpeg_saved_marker_ptr m = d.marker_list; m != nullptr; m = m->next)
        if (m->data_length > 14 && std::string(reinterpret_cast<const char*>(m->data), 11) == "ICC_PROFILE")
            out.icc.insert(out.icc.end(), m->data + 14, m->data + m->data_length);
    out.firstQuantiser = d.quant_tbl_ptrs[0] != nullptr ? d.quant_tbl_ptrs[0]->quantval[0] : 0;
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    out.width = static_cast<int>(d.output_width);
    out.height = static_cast<int>(d.output_height);
    out.pixels.resize(std::size_t(out.width) * out.height * 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out.pixels.data() + std::size_t(d.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    std::fclose(file);
    out.ok = true;
    return out;
}

std::vector<std::uint8_t> Gradient(int width, int height) {
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgb[(std::size_t(y) * width + x) * 3];
            p[0] = 200; // red stays red: no channel swap on the way out
            p[1] = static_cast<std::uint8_t>(x % 256);
            p[2] = 20;
        }
    return rgb;
}

class JpegConversionTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        m_folder = fs::temp_directory_path() / "vantrel-jpeg-conversion" /
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "out");
        fs::create_directories(m_folder / "data" / "icc");
        SetStreamFactory(new CStreamFactoryPC);
        const char* old = std::getenv("XDG_DATA_HOME");
        m_oldData = old != nullptr ? old : "";
        setenv("XDG_DATA_HOME", (m_folder / "data").c_str(), 1);
    }
    void TearDown() override {
        if (m_oldData.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", m_oldData.c_str(), 1);
        SetStreamFactory(nullptr);
        fs::remove_all(m_folder);
    }
    CFileSpec OutFolder() const {
        CFileSpec spec("");
        spec.SetPath((m_folder / "out").string());
        return spec;
    }
    // A camera raw file with a 16-bit main image and an 8-bit stored preview.
    CFileSpec WriteRawWithPreview(const std::string& name, int width, int height, bool capture = true) {
        CFileSpec spec(name);
        spec.SetPath(m_folder.string());
        CRawImageFile file(spec);
        file.SetWidth(16);
        file.SetHeight(8);
        EXPECT_EQ(file.Open(false), 0);
        std::vector<std::uint8_t> lines(16 * 8 * 6, 0x40);
        EXPECT_EQ(file.WriteImageLines(lines.data(), static_cast<std::uint32_t>(lines.size()), true), 0);
        CSourceInfo source;
        source.SetKind(capture ? 1 : 2);
        if (capture)
            source.CreateCaptureInfo();
        EXPECT_EQ(file.WriteSourceInfo(&source), 0);
        const std::vector<std::uint8_t> rgb = Gradient(width, height);
        EXPECT_EQ(file.WritePreviewRGB8(rgb.data(), std::uint32_t(width) * 3, width, height), 0);
        EXPECT_EQ(file.Save(), 0);
        EXPECT_EQ(file.Close(), 0);
        return spec;
    }

    fs::path m_folder;
    std::string m_oldData;
};

TEST_F(JpegConversionTest, QualityCodesReachTheEncodersTables) {
    struct Case {
        int code, quality, quantiser;
    };
    // The first luminance quantiser of libjpeg's table at a quality (16 scaled).
    for (const Case c : {Case{1023, 80, 6}, Case{1024, 100, 1}, Case{100, 75, 8}, Case{0, 20, 40},
                         Case{256, 30, 27}, Case{512, 40, 20}, Case{768, 60, 13}, Case{-1, -1, 8}}) {
        EXPECT_EQ(JpegQualityForCode(c.code), c.quality) << c.code;
        const std::vector<std::uint8_t> rgb = Gradient(8, 8);
        const fs::path path = m_folder / ("q" + std::to_string(c.code) + ".jpg");
        ASSERT_TRUE(WriteRgbJpeg(path.string(), rgb.data(), 8, 8, JpegQualityForCode(c.code), nullptr, 0));
        EXPECT_EQ(Decode(path).firstQuantiser, c.quantiser) << c.code;
    }
}

TEST_F(JpegConversionTest, AJpegThatCannotBeWrittenWholeLeavesTheFileItWouldReplace) {
    const fs::path path = m_folder / "kept.jpg";
    std::ofstream(path, std::ios::binary) << "the old picture";
    const std::vector<std::uint8_t> rgb = Gradient(256, 256);
    // A file-size limit makes the write fail after its first bytes, even for root.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 2000;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const bool written = WriteRgbJpeg(path.string(), rgb.data(), 256, 256, 100, nullptr, 0);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the old picture");
    EXPECT_TRUE(vantrel_testing::UnfinishedLeftoversIn(m_folder.string()).empty());

    ASSERT_TRUE(WriteRgbJpeg(path.string(), rgb.data(), 256, 256, 100, nullptr, 0));
    EXPECT_EQ(Decode(path).firstQuantiser, 1) << "the whole JPEG replaced it";
    EXPECT_TRUE(vantrel_testing::UnfinishedLeftoversIn(m_folder.string()).empty());
}

TEST_F(JpegConversionTest, AStoredPreviewBecomesAJpegCutToAMultipleOfFourWithItsProfile) {
    const CFileSpec spec = WriteRawWithPreview("Shot 001.ruv", 1001, 6);
    const std::vector<std::uint8_t> profile(300, 0x5A);
    std::ofstream(m_folder / "data" / "icc" / "Camera.icc", std::ios::binary)
        .write(reinterpret_cast<const char*>(profile.data()), 300);

    CRawImageFile raw(spec);
    EXPECT_EQ(WriteJpegPreview(&raw, OutFolder(), 1023), 0);
    const SDecoded decoded = Decode(m_folder / "out" / "Shot 001.jpg");
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, 1000);
    EXPECT_EQ(decoded.height, 6);
    EXPECT_EQ(decoded.firstQuantiser, 6);
    EXPECT_TRUE(decoded.icc.empty()); // no tag 50458: nothing embedded
    // Red is red: pixel (10, 3) was 200, 10, 20.
    const std::uint8_t* p = &decoded.pixels[(3 * 1000 + 10) * 3];
    EXPECT_NEAR(p[0], 200, 12);
    EXPECT_NEAR(p[2], 20, 12);

    // MakeJPEG itself: the caller's pixels stay as given; a profile is taken by plain name only.
    std::vector<std::uint8_t> pixels = Gradient(1001, 4);
    const std::vector<std::uint8_t> before = pixels;
    ASSERT_EQ(MakeJPEG(pixels.data(), 1001, &raw, OutFolder(), CFileSpec("Camera.icc"), 4, true, 1024), 0);
    EXPECT_EQ(pixels, before);
    EXPECT_EQ(Decode(m_folder / "out" / "Shot 001.jpg").icc, profile);
    std::ofstream(m_folder / "data" / "outside.icc", std::ios::binary) << "outside";
    for (const char* name : {"../outside.icc", "icc/../../outside.icc", "/etc/passwd"}) {
        CFileSpec named("x");
        named.SetName(name);
        ASSERT_EQ(MakeJPEG(pixels.data(), 1001, &raw, OutFolder(), named, 4, true, 1024), 0);
        EXPECT_TRUE(Decode(m_folder / "out" / "Shot 001.jpg").icc.empty()) << name;
    }
}

TEST_F(JpegConversionTest, AColourManagedSettingConvertsThePreviewAndEmbedsTheDestinationProfile) {
    colortest::SaveProfile(colortest::CreateWideGamut(), "Wide.icc", cmsSigInputClass, "Wide Gamut");
    const std::vector<std::uint8_t> standard =
        colortest::ReadFile(colortest::SaveSRGB("sRGB Profile.icc", cmsSigDisplayClass, "Standard RGB Out"));
    const CFileSpec spec = WriteRawWithPreview("Shot 003.ruv", 64, 4);
    CRawImageFile raw(spec);
    ASSERT_EQ(raw.Open(false), 0);
    auto* correction = new CImageCorrection;
    correction->m_convert = 1;
    ASSERT_TRUE(correction->SetInputProfile(CFileSpec("Wide.icc")));
    raw.AddSetting(new CImageSetting(correction, new CImageDescription));
    raw.SetCurrentSetting(raw.GetSettingCount() - 1);

    // No RGB profile chosen: the preview goes to the standard RGB profile and carries it.
    CICMColorManager colors;
    ASSERT_EQ(WriteJpegPreview(&raw, OutFolder(), 1024, &colors), 0);
    const fs::path jpeg = m_folder / "out" / "Shot 003.jpg";
    const SDecoded decoded = Decode(jpeg);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.icc, standard);
    // Each pixel is the engine's conversion of the stored one from the wide gamut.
    cmsHPROFILE wide = colortest::CreateWideGamut();
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM reference = cmsCreateTransform(wide, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    ASSERT_NE(reference, nullptr);
    const std::vector<std::uint8_t> stored = Gradient(64, 4);
    std::vector<std::uint8_t> expected(stored.size());
    cmsDoTransform(reference, stored.data(), expected.data(), 64 * 4);
    cmsDeleteTransform(reference);
    cmsCloseProfile(wide);
    cmsCloseProfile(srgb);
    int changed = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(decoded.pixels[i], expected[i], 8) << i;
        changed += std::abs(int(expected[i]) - int(stored[i])) > 12;
    }
    EXPECT_GT(changed, 64) << "the conversion must be visible in the fixture";
    // An independent reader names the embedded profile.
    if (std::system("command -v exiftool >/dev/null 2>&1") == 0) {
        std::string text;
        if (FILE* pipe = popen(("exiftool -s -icc_profile:ProfileDescription '" + jpeg.string() + "'").c_str(), "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
                text += buffer;
            pclose(pipe);
        }
        EXPECT_NE(text.find("Standard RGB Out"), std::string::npos) << text;
    }

    // The same setting without the Convert switch leaves the pixels and embeds nothing.
    correction->m_convert = 0;
    ASSERT_EQ(WriteJpegPreview(&raw, OutFolder(), 1024, &colors), 0);
    const SDecoded plain = Decode(jpeg);
    EXPECT_TRUE(plain.icc.empty());
    EXPECT_NEAR(plain.pixels[(2 * 64 + 10) * 3 + 1], stored[(2 * 64 + 10) * 3 + 1], 4);
    raw.Close();
}

TEST_F(JpegConversionTest, MissingOrDamagedPreviewRecordsGiveMinusOneAndNoFile) {
    // A file without a preview directory.
    CFileSpec plain("Plain.ruv");
    plain.SetPath(m_folder.string());
    {
        CRawImageFile file(plain);
        file.SetWidth(4);
        file.SetHeight(2);
        ASSERT_EQ(file.Open(false), 0);
        std::vector<std::uint8_t> lines(4 * 2 * 6, 1);
        ASSERT_EQ(file.WriteImageLines(lines.data(), static_cast<std::uint32_t>(lines.size()), true), 0);
        ASSERT_EQ(file.Save(), 0);
        ASSERT_EQ(file.Close(), 0);
    }
    CRawImageFile plainRaw(plain);
    EXPECT_EQ(WriteJpegPreview(&plainRaw, OutFolder(), 1023), -1);
    EXPECT_EQ(WriteJpegPreview(nullptr, OutFolder(), 1023), -1);

    // A preview whose pixels the file no longer holds.
    const CFileSpec spec = WriteRawWithPreview("Cut.ruv", 64, 64);
    const fs::path path = spec.GetFullPath();
    const auto size = fs::file_size(path);
    CRawImageFile intact(spec);
    ASSERT_EQ(intact.Open(true), 0);
    const std::uint32_t offset = intact.GetDirectory()->GetNext()->GetStripOffset(0);
    intact.Close();
    ASSERT_LT(offset + 64 * 64 * 3, size + 1);
    fs::resize_file(path, offset + 100);
    CRawImageFile cut(spec);
    EXPECT_EQ(WriteJpegPreview(&cut, OutFolder(), 1023), -1);
    EXPECT_TRUE(fs::is_empty(m_folder / "out"));
}

TEST_F(JpegConversionTest, TiffConversionAndRefusedTiffs) {
    const fs::path tiffPath = m_folder / "Final.tif";
    {
        TIFF* tiff = TIFFOpen(tiffPath.c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 12);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 5);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 5);
        const std::vector<std::uint8_t> rgb = Gradient(12, 5);
        for (int y = 0; y < 5; ++y)
            TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(&rgb[std::size_t(y) * 36]), static_cast<std::uint32_t>(y));
        TIFFClose(tiff);
    }
    CFileSpec tiffSpec(tiffPath.string());
    CFileSpec jpegSpec((m_folder / "Final.jpg").string());
    EXPECT_EQ(ConvertTIFFToJPEG(tiffSpec, jpegSpec, 1023, 0), 0);
    const SDecoded decoded = Decode(m_folder / "Final.jpg");
    EXPECT_EQ(decoded.width, 12); // the TIFF path keeps its width
    EXPECT_EQ(decoded.height, 5);
    EXPECT_EQ(decoded.firstQuantiser, 6);

    std::ofstream(m_folder / "Broken.tif", std::ios::binary) << "II*\0garbage";
    EXPECT_EQ(ConvertTIFFToJPEG(CFileSpec((m_folder / "Broken.tif").string()),
                                CFileSpec((m_folder / "Broken.jpg").string()), 1023, 0),
              1);
    EXPECT_EQ(ConvertTIFFToJPEG(CFileSpec((m_folder / "None.tif").string()),
                                CFileSpec((m_folder / "None.jpg").string()), 1023, 0),
              1);
    EXPECT_FALSE(fs::exists(m_folder / "Broken.jpg"));
}

// The process-wide error handler of libtiff, as another thread of the program sets it.
std::atomic<int> gProcessWideErrors{0};
void CountProcessWideError(const char*, const char*, va_list) {
    ++gProcessWideErrors;
}

// A conversion on a worker thread leaves libtiff's process-wide handlers alone: while it
// reads its TIFF (here from a pipe that holds it inside the open), an error of another
// thread still reaches the handler that thread set, and the conversion's own errors do not.
TEST_F(JpegConversionTest, AConversionLeavesTheProcessWideTiffHandlersToOtherThreads) {
    const TIFFErrorHandler previous = TIFFSetErrorHandler(CountProcessWideError);
    gProcessWideErrors = 0;
    const fs::path pipe = m_folder / "Arriving.tif";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::int16_t result = -1;
    std::thread worker([&] {
        result = ConvertTIFFToJPEG(CFileSpec(pipe.string()), CFileSpec((m_folder / "Arriving.jpg").string()), 1023, 0);
    });
    // The write end opens once the conversion has opened the read end.
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 20000; ++tries) {
        fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (fd < 0) {
        worker.join();
        TIFFSetErrorHandler(previous);
        FAIL() << "the conversion never opened its TIFF";
    }
    const TIFFErrorHandler during = TIFFSetErrorHandler(CountProcessWideError);
    EXPECT_EQ(TIFFOpen((m_folder / "Absent.tif").c_str(), "r"), nullptr);
    const int othersErrors = gProcessWideErrors.load();
    // A damaged TIFF: the conversion fails with errors of its own.
    const char damaged[] = "II*\0garbage";
    EXPECT_EQ(::write(fd, damaged, sizeof damaged - 1), static_cast<ssize_t>(sizeof damaged - 1));
    ::close(fd);
    worker.join();
    const TIFFErrorHandler after = TIFFSetErrorHandler(previous);
    EXPECT_EQ(during, &CountProcessWideError) << "the conversion replaced the process-wide handler";
    EXPECT_EQ(othersErrors, 1) << "another thread's error was lost during the conversion";
    EXPECT_EQ(gProcessWideErrors.load(), 1) << "the conversion's own errors reached the process-wide handler";
    EXPECT_EQ(after, &CountProcessWideError);
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(fs::exists(m_folder / "Arriving.jpg"));
}

// A profile-shaped block of bytes: the header's size and data colour space, then a pattern.
std::vector<std::uint8_t> FakeProfile(const char* space) {
    std::vector<std::uint8_t> bytes(160);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    bytes[0] = bytes[1] = 0;
    bytes[2] = 0;
    bytes[3] = static_cast<std::uint8_t>(bytes.size());
    std::copy_n(space, 4, bytes.begin() + 16);
    return bytes;
}

// Writes a small TIFF of the kind (3 RGB, 1 grey, 4 CMYK samples) with the profile and, when
// unit is not 0, the resolution.
void WriteTestTiff(const fs::path& path, int samples, const std::vector<std::uint8_t>& profile, int unit, float x,
                   float y) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 8);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 4);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 samples == 3 ? PHOTOMETRIC_RGB : samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_SEPARATED);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()), profile.data());
    if (unit != 0) {
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, static_cast<std::uint16_t>(unit));
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, x);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, y);
    }
    std::vector<std::uint8_t> row(8 * static_cast<std::size_t>(samples));
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<std::uint8_t>(20 + i * 9);
    for (int y = 0; y < 4; ++y)
        TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y));
    TIFFClose(tiff);
}

std::vector<std::uint8_t> FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The JPEG of a final TIFF takes over the TIFF's resolution with its unit into the JFIF header
// (read here from the file's own bytes) and its profile (tag 34675) byte for byte.
TEST_F(JpegConversionTest, TheJpegOfATiffKeepsItsResolutionAndProfile) {
    const std::vector<std::uint8_t> profile = FakeProfile("RGB ");
    struct SCase {
        const char* name;
        int unit; // 0: no resolution tags
        float x, y;
        std::uint8_t jfif[5]; // unit, X density, Y density (big-endian)
    };
    const SCase cases[] = {
        {"inch", RESUNIT_INCH, 300.0f, 300.0f, {1, 0x01, 0x2C, 0x01, 0x2C}},
        {"centimetre", RESUNIT_CENTIMETER, 118.11f, 59.4f, {2, 0x00, 0x76, 0x00, 0x3B}},
        {"no unit", RESUNIT_NONE, 2.0f, 1.0f, {0, 0x00, 0x02, 0x00, 0x01}},
        {"no resolution", 0, 0.0f, 0.0f, {0, 0x00, 0x01, 0x00, 0x01}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path tiffPath = m_folder / (std::string(c.name) + ".tif");
        WriteTestTiff(tiffPath, 3, profile, c.unit, c.x, c.y);
        const fs::path jpegPath = m_folder / (std::string(c.name) + ".jpg");
        ASSERT_EQ(ConvertTIFFToJPEG(CFileSpec(tiffPath.string()), CFileSpec(jpegPath.string()), 1023, 0), 0);
        const std::vector<std::uint8_t> bytes = FileBytes(jpegPath);
        ASSERT_GE(bytes.size(), 18u);
        // SOI, APP0 of 16 bytes: "JFIF\0", version, then unit and densities.
        const std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + 13);
        EXPECT_EQ(head, (std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1}));
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 13, bytes.begin() + 18),
                  std::vector<std::uint8_t>(c.jfif, c.jfif + 5));
        EXPECT_EQ(Decode(jpegPath).icc, profile);
    }
}

// A grey TIFF becomes a grey JPEG that keeps its grey profile; a CMYK TIFF becomes RGB, which
// its CMYK profile does not describe, so none is embedded; an RGB TIFF with a grey profile
// loses it the same way.
TEST_F(JpegConversionTest, OnlyAProfileOfTheJpegsColourSpaceIsEmbedded) {
    struct SCase {
        const char* name;
        int samples;
        const char* space;
        int components; // of the JPEG
        bool embedded;
    };
    for (const SCase& c : {SCase{"grey", 1, "GRAY", 1, true}, SCase{"cmyk", 4, "CMYK", 3, false},
                           SCase{"rgb with grey profile", 3, "GRAY", 3, false}}) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> profile = FakeProfile(c.space);
        const fs::path tiffPath = m_folder / (std::string(c.name) + ".tif");
        WriteTestTiff(tiffPath, c.samples, profile, RESUNIT_INCH, 300.0f, 300.0f);
        const fs::path jpegPath = m_folder / (std::string(c.name) + ".jpg");
        ASSERT_EQ(ConvertTIFFToJPEG(CFileSpec(tiffPath.string()), CFileSpec(jpegPath.string()), 1023, 0), 0);
        std::FILE* file = std::fopen(jpegPath.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        jpeg_decompress_struct d{};
        jpeg_error_mgr error{};
        d.err = jpeg_std_error(&error);
        jpeg_create_decompress(&d);
        jpeg_stdio_src(&d, file);
        jpeg_read_header(&d, TRUE);
        EXPECT_EQ(d.num_components, c.components);
        jpeg_destroy_decompress(&d);
        std::fclose(file);
        EXPECT_EQ(Decode(jpegPath).icc, c.embedded ? profile : std::vector<std::uint8_t>());
    }
}

TEST_F(JpegConversionTest, CropCheckInPixelsAndClearedWhenItDoesNotFit) {
    const CFileSpec spec = WriteRawWithPreview("Crop.ruv", 8, 8, false); // a scan, 16 x 8
    CRawImageFile raw(spec);
    ASSERT_EQ(raw.Open(false), 0);
    auto* setting = new CImageSetting(new CImageCorrection, new CImageDescription);
    raw.AddSetting(setting);
    raw.SetCurrentSetting(raw.GetSettingCount() - 1);
    CImageDescription* d = raw.GetCurrentSetting()->GetImageDescription();
    ASSERT_NE(d, nullptr);
    struct Case {
        std::uint16_t ppi;
        float left, right, top, bottom;
        bool fits;
    };
    // 2.54 cm at 300 ppi is 300 pixels; at 4 ppi 2.54 cm is 4 pixels.
    for (const Case c : {Case{300, 0, 0, 0, 0, true}, Case{4, 0, 2.54f * 4, 0, 2.54f * 2, true},
                         Case{4, 0, 2.54f * 4 + 0.4f, 0, 2.54f, false}, Case{300, 0, 2.54f, 0, 2.54f, false},
                         Case{300, 1, 1, 0, 1, false}}) {
        d->m_resolution = c.ppi;
        d->m_cropLeft = c.left;
        d->m_cropRight = c.right;
        d->m_cropTop = c.top;
        d->m_cropBottom = c.bottom;
        EXPECT_EQ(CheckImageCrop(&raw), c.fits) << c.ppi << " " << c.right;
        if (!c.fits) {
            EXPECT_EQ(d->m_cropRight + d->m_cropBottom + d->m_cropLeft, 0.0f);
        }
    }
    EXPECT_FALSE(CheckImageCrop(nullptr));
    raw.Close();
}

} // namespace jpeg_conversion_test
