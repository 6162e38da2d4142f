// A single-shot capture written as the program's raw file, read back, developed in three
// bands on threads through the real development and compared with the scene it was sampled
// from; the same capture exported as a DNG and opened by LibRaw's raw-identify when installed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/FileSpec.h"
#include "core/Stream.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/ImageFileDirectory.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "imagefiles/StreamFactory.h"
#include "raw/develop/RawStripDeveloper.h"
#include "raw/develop/tests/DevelopTestSupport.h"

namespace {

constexpr int kWidth = 400, kHeight = 300, kMargin = 8;

// A smooth scene: ramps and a soft ripple, well inside the sample range.
void Scene(int x, int y, double* rgb) {
    rgb[0] = 9000 + 30000.0 * x / kWidth + 2000 * std::sin(y * 0.05);
    rgb[1] = 12000 + 20000.0 * y / kHeight + 1500 * std::cos(x * 0.04);
    rgb[2] = 7000 + 15000.0 * (x + y) / (kWidth + kHeight);
}

std::vector<std::uint16_t> SceneMosaic() {
    std::vector<std::uint16_t> m(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            double rgb[3];
            Scene(x, y, rgb);
            m[static_cast<std::size_t>(y) * kWidth + x] = static_cast<std::uint16_t>(rgb[(y & 1) + (x & 1)]);
        }
    return m;
}

CFileSpec TempSpec(const std::string& name) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    std::filesystem::remove(folder / name);
    CFileSpec spec(name);
    spec.SetPath(folder.string() + "/");
    return spec;
}

void WriteCapture(const CFileSpec& spec, std::vector<std::uint16_t> samples) {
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
    source.CreateCaptureInfo();
    CRawCaptureInfo* capture = source.GetCaptureInfo();
    capture->m_modelCode = 16;
    capture->m_ccdType = 4;
    capture->m_iso = 100;
    auto& b = capture->m_bufferInfo;
    b.m_format = 5;
    b.m_width = kWidth;
    b.m_height = kHeight;
    b.m_leftMargin = b.m_rightMargin = b.m_topMargin = b.m_bottomMargin = kMargin;
    b.m_sampleLayout = 1;
    ASSERT_EQ(file.WriteSourceInfo(&source), 0);
    ASSERT_EQ(file.Save(), 0);
    CImageFileDirectory* preview = file.GetDirectory()->AppendDirectory();
    ASSERT_TRUE(preview->InitImage(4, 6, 2, 0, 72));
    CStream* out = preview->PrepareImageData(4 * 6 * 3);
    ASSERT_NE(out, nullptr);
    std::vector<std::uint8_t> pixels(4 * 6 * 3, 0x80);
    out->Write(pixels.data(), static_cast<int>(pixels.size()));
    ASSERT_EQ(file.Close(), 0);
}

std::string RunCommand(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        pclose(pipe);
    }
    return text;
}

class EndToEndTest : public RawDevelopTest {
protected:
    void SetUp() override {
        RawDevelopTest::SetUp();
        SetStreamFactory(new CStreamFactoryPC());
    }
    void TearDown() override {
        SetStreamFactory(nullptr);
        RawDevelopTest::TearDown();
    }
};

} // namespace

TEST_F(EndToEndTest, CaptureFileDevelopsInThreeBandsCloseToItsScene) {
    const CFileSpec spec = TempSpec("develop-capture.ruvr");
    WriteCapture(spec, SceneMosaic());

    CRawImageFile file(spec);
    CSourceInfo* source = file.GetSourceInfo();
    ASSERT_NE(source, nullptr);
    CRawCaptureInfo* capture = source->GetCaptureInfo();
    ASSERT_NE(capture, nullptr);
    std::uint32_t count = 0;
    file.ReadRawData(nullptr, &count);
    ASSERT_EQ(count, std::uint32_t(kWidth * kHeight));
    std::vector<std::uint16_t> samples(count);
    ASSERT_EQ(file.ReadRawData(samples.data(), &count), count);
    std::uint32_t outWidth = 0, outHeight = 0;
    file.GetImageSize(&outWidth, &outHeight);
    ASSERT_EQ(outWidth, std::uint32_t(kWidth - 2 * kMargin));
    ASSERT_EQ(outHeight, std::uint32_t(kHeight - 2 * kMargin));

    // The record of the whole capture, as the camera builds it from the capture record.
    int top = 0, left = 0, bottom = 0, right = 0;
    capture->m_bufferInfo.GetActiveArea(&top, &left, &bottom, &right);
    CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, kWidth, kHeight), CXRect(left, top, right, bottom));
    record.m_cameraType = capture->m_ccdType;
    auto correction = CRawColorCorrection::Create(record.m_cameraType, 0, 5000, 50);
    correction->m_override = CRawColorCorrection::eOverrideNoCorrection;
    record.m_colorCorrection = correction.get();
    std::vector<std::uint16_t> output(std::size_t(outWidth) * outHeight * 3);
    CRecordingQueues progress;
    ASSERT_TRUE(DevelopRawImageInBands(3, output.data(), record, 0, 0, &progress, &file));
    EXPECT_FALSE(progress.m_positions.empty());

    double squares = 0;
    long n = 0;
    for (std::uint32_t y = 4; y + 4 < outHeight; ++y)
        for (std::uint32_t x = 4; x + 4 < outWidth; ++x) {
            double rgb[3];
            Scene(int(x) + left, int(y) + top, rgb);
            for (int c = 0; c < 3; ++c) {
                const double d = output[(std::size_t(y) * outWidth + x) * 3 + c] - std::floor(rgb[c]);
                squares += d * d;
                ++n;
            }
        }
    const double psnr = 10 * std::log10(65535.0 * 65535.0 / (squares / n));
    EXPECT_GT(psnr, 35.0);

    // The capture as a DNG that LibRaw opens at the capture's developed size.
    const CFileSpec dng = TempSpec("develop-capture.dng");
    ASSERT_EQ(CRawImageFile::ExportDNG(nullptr, &file, dng), 0);
    if (std::system("command -v raw-identify >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "raw-identify (libraw-bin) is not installed";
    const std::string sizes = RunCommand("raw-identify -s '" + dng.GetFullPath() + "' 2>&1");
    EXPECT_NE(sizes.find("\t" + std::to_string(outWidth) + "\t" + std::to_string(outHeight)), std::string::npos) << sizes;
}
