// A TIFF file opened into the preview window: the file scanner takes it and becomes the
// active source, and the view's image is the file, fitted to the view.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include <tiffio.h>

#include "core/PathHelpers.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/StreamFactory.h"
#include "core/StringConversions.h"
#include "scanner/ScannerTIFF.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/tests/PreviewWindowTestSupport.h"

namespace open_capture_file_test {

// A 16-bit RGB TIFF of 4 x 3 flat colour blocks, at 300 pixels per inch.
std::string WriteBlocks(const std::string& name, int width, int height) {
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<std::uint16_t> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int block = (y * 3 / height) * 4 + x * 4 / width;
            row[x * 3] = static_cast<std::uint16_t>(block * 5000 % 65536);
            row[x * 3 + 1] = static_cast<std::uint16_t>(65535 - block * 4000);
            row[x * 3 + 2] = static_cast<std::uint16_t>(block * 3000);
        }
        TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    TIFFClose(tiff);
    return path;
}

// The program's file streams for the scanner that reads the file.
class OpenCaptureFile : public testing::Test {
protected:
    void SetUp() override { SetStreamFactory(new CStreamFactoryPC); }
    void TearDown() override { SetStreamFactory(nullptr); }
};

TEST_F(OpenCaptureFile, TheFileBecomesTheActiveSourceAndTheViewFitsIt) {
    CWindowRig rig;
    auto window = rig.MakeWindow();
    window->resize(1000, 700);
    {
        CDeviceSearchScope startUp;
        window->InitializeHardware();
    }
    rig.m_description.m_resolution = 300;
    rig.m_description.m_zoom = 100;
    const std::string path = WriteBlocks("vantrel_pw_blocks.tif", 600, 400);
    CFileSpec spec;
    SetFileSpecFromPath(Utf8StringToWide(path), spec);
    ASSERT_TRUE(window->OpenCaptureFile(spec, 0, true));
    EXPECT_EQ(rig.m_data.GetCurrentSource(), rig.m_data.GetFileSource());
    EXPECT_EQ(rig.m_correction.GetSourceKind(), CImageData::kSourceFile);
    EXPECT_EQ(rig.m_data.GetFileSource()->GetImageWidth(), 600u);
    EXPECT_EQ(window->GetControlToolTip(kScanFinalButton), "Save as TIFF file");
    CPreview* view = window->GetPreview();
    ASSERT_NE(view, nullptr);
    // The image is the file's 600 x 400 pixels, shown whole inside the view.
    EXPECT_EQ(view->m_szImage, QSize(600, 400));
    const QSize client = view->GetClientSize();
    const CRect image = view->GetImageRectCopy();
    // Fitted: one side fills the client area (the zoom's rounding may give one pixel more).
    EXPECT_LE(image.Width(), client.width() + 1);
    EXPECT_LE(image.Height(), client.height() + 1);
    EXPECT_TRUE(std::abs(image.Width() - client.width()) <= 1 || std::abs(image.Height() - client.height()) <= 1);
    EXPECT_NEAR(static_cast<double>(image.Width()) / image.Height(), 1.5, 0.02);
    std::filesystem::remove(path);
}

TEST_F(OpenCaptureFile, AFileThatIsNoImageLeavesTheSourceAsItWas) {
    CWindowRig rig;
    auto window = rig.MakeWindow();
    rig.m_data.SetSource(CImageData::kSourceDevice);
    const std::string path = (std::filesystem::temp_directory_path() / "vantrel_pw_not_a.tif").string();
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fputs("II*\0 not really", file);
        std::fclose(file);
    }
    CFileSpec spec;
    SetFileSpecFromPath(Utf8StringToWide(path), spec);
    EXPECT_FALSE(window->OpenCaptureFile(spec, 0, true));
    EXPECT_EQ(rig.m_data.GetCurrentSource(), rig.m_data.GetDeviceScanner());
    EXPECT_EQ(rig.m_correction.GetSourceKind(), CImageData::kSourceDevice);
    std::filesystem::remove(path);
}

} // namespace open_capture_file_test
