#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "camera/capture/ByteOrder.h"
#include "camera/capture/CaptureRawWriter.h"
#include "camera/capture/tests/CameraFixture.h"
#include "core/StreamFactoryPC.h"
#include "settings/Progress.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "imagefiles/tests/TiffTestSupport.h"
#include "raw/develop/CaptureFrame.h"

namespace capture_raw_writer_test {

TEST(ByteOrderTest, SwapsValuesAndArrays) {
    const std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    double value = 0;
    std::memcpy(&value, bytes, 8);
    const double swapped = SwapBytesDouble(value);
    std::uint8_t out[8];
    std::memcpy(out, &swapped, 8);
    EXPECT_EQ((std::vector<std::uint8_t>(out, out + 8)), (std::vector<std::uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
    const double twice = SwapBytesDouble(swapped);
    EXPECT_EQ(std::memcmp(&twice, bytes, 8), 0);

    EXPECT_EQ(SwapBytes16(std::uint16_t{0x1234}), 0x3412);
    EXPECT_EQ(SwapBytes16(std::int16_t{-2}), std::int16_t(0xFEFF));
    EXPECT_EQ(SwapBytes32(std::uint32_t{0x11223344}), 0x44332211u);
    EXPECT_EQ(SwapBytes32(std::int32_t{1}), 0x01000000);
    const float f = SwapBytesFloat(SwapBytesFloat(1.5f));
    EXPECT_EQ(f, 1.5f);
    std::uint16_t words[3] = {0x0102, 0x0304, 0xA0B0};
    SwapWords16(words, 3);
    EXPECT_EQ(words[0], 0x0201);
    EXPECT_EQ(words[2], 0xB0A0);
    std::uint32_t longs[2] = {0x01020304, 0xA0B0C0D0};
    SwapWords32(longs, 2);
    EXPECT_EQ(longs[0], 0x04030201u);
    EXPECT_EQ(longs[1], 0xD0C0B0A0u);
}

// An RGB16 image whose pixel (x, y) holds x, y and 256 as its three samples.
std::vector<std::uint16_t> CoordinateImage(int width, int height) {
    std::vector<std::uint16_t> image(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint16_t* p = &image[(std::size_t(y) * width + x) * 3];
            p[0] = static_cast<std::uint16_t>(x * 257);
            p[1] = static_cast<std::uint16_t>(y * 257);
            p[2] = 256;
        }
    return image;
}

std::uint16_t Header16(const std::vector<std::uint8_t>& thumbnail, std::size_t at) {
    std::uint16_t value = 0;
    std::memcpy(&value, thumbnail.data() + at, 2);
    return value;
}

TEST(MakeThumbnail300Test, ScalesTheLongSideAndSamplesPixels) {
    struct Case {
        int width, height, outWidth, outHeight;
    };
    for (const Case c : {Case{400, 300, 300, 225}, Case{1000, 500, 300, 150}, Case{200, 100, 200, 100},
                         Case{300, 900, 100, 300}}) {
        const auto image = CoordinateImage(c.width, c.height);
        std::vector<std::uint8_t> thumbnail(kCaptureThumbnailBytes, 0xEE);
        const int size = MakeThumbnail300(image.data(), thumbnail.data(), c.width, c.height);
        EXPECT_EQ(size, 26 + 3 * c.outWidth * c.outHeight) << c.width;
        EXPECT_EQ(Header16(thumbnail, 0), 1);
        EXPECT_EQ(Header16(thumbnail, 2), c.outWidth);
        EXPECT_EQ(Header16(thumbnail, 4), c.outHeight);
    }
    EXPECT_EQ(MakeThumbnail300(CoordinateImage(400, 300).data(), std::vector<std::uint8_t>(kCaptureThumbnailBytes).data(), 400, 300),
              202526);
    // 1000 x 500: output (0, 0) from (1, 1), (1, 1) from (4, 4); 256 / 257 is 0.
    const auto image = CoordinateImage(1000, 500);
    std::vector<std::uint8_t> thumbnail(kCaptureThumbnailBytes);
    MakeThumbnail300(image.data(), thumbnail.data(), 1000, 500);
    const std::uint8_t* pixels = thumbnail.data() + 26;
    EXPECT_EQ(pixels[0], 1);
    EXPECT_EQ(pixels[1], 1);
    EXPECT_EQ(pixels[2], 0);
    const std::uint8_t* second = pixels + (300 + 1) * 3;
    EXPECT_EQ(second[0], 4);
    EXPECT_EQ(second[1], 4);
}

class CWriterCamera : public CFixtureCamera {
public:
    using CFixtureCamera::CFixtureCamera;
    using CCamera::InstallCaptureFrame;
};

class CaptureRawWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC());
        m_camera = std::make_unique<CWriterCamera>(m_clock);
        auto frame = std::make_unique<CCaptureFrame>(kWidth, kHeight);
        m_raw.resize(std::size_t(kWidth) * kHeight);
        for (std::size_t i = 0; i < m_raw.size(); ++i)
            m_raw[i] = static_cast<std::uint16_t>(0x0100 + i);
        frame->SetRawPlane(m_raw.data());
        frame->SetupSensor(4, 0, false, false);
        frame->SetNeutralGains({1.25, 1.0, 0.5});
        m_camera->InstallCaptureFrame(std::move(frame));
    }
    void TearDown() override {
        m_camera.reset();
        SetStreamFactory(nullptr);
    }
    static CFileSpec Spec(const std::string& name) {
        std::remove(tifftest::TempPath(name).c_str());
        CFileSpec spec(name);
        spec.SetPath(tifftest::TempPath(""));
        return spec;
    }
    // The file's image data as stored.
    static std::vector<std::uint8_t> ImageBytes(const CFileSpec& spec) {
        CRawImageFile file(spec);
        file.Open(true);
        CStream* stream = file.GetImageDataStream();
        std::vector<std::uint8_t> bytes;
        if (stream != nullptr) {
            bytes.resize(std::size_t(kWidth) * kHeight * 6);
            stream->Read(bytes.data(), static_cast<int>(bytes.size()));
        }
        file.Close();
        return bytes;
    }

    static constexpr int kWidth = 200;
    static constexpr int kHeight = 100;
    CManualClock m_clock{1000};
    std::unique_ptr<CWriterCamera> m_camera;
    std::vector<std::uint16_t> m_raw;
};

TEST_F(CaptureRawWriterTest, WritesRecordsRawSamplesAndBigEndianImage) {
    const CFileSpec spec = Spec("capture_writer.ruvr");
    auto image = CoordinateImage(kWidth, kHeight);
    image[0] = 0x1234;
    {
        CRawImageFile file(spec);
        CCamera::SProgressRange range;
        SCaptureWrite capture;
        capture.image = image.data();
        capture.width = kWidth;
        capture.height = kHeight;
        SaveCaptureToRawFile(&file, *m_camera, range, capture);
        EXPECT_EQ(capture.outSize, 120000u);
    }
    if (tifftest::HasTool("tiffdump")) {
        const std::string dump = tifftest::RunTool({"tiffdump", spec.GetFullPath()});
        EXPECT_NE(dump.find("Magic: 0x4d4d"), std::string::npos) << dump;
        for (const char* tag : {"46275", "46279", "46281"})
            EXPECT_NE(dump.find(tag), std::string::npos) << tag << "\n" << dump;
    }
    const auto bytes = ImageBytes(spec);
    ASSERT_EQ(bytes.size(), 120000u);
    EXPECT_EQ(bytes[0], 0x12);
    EXPECT_EQ(bytes[1], 0x34);
    // Pixel (1, 0): x 1 -> 257 (0x0101), y 0, then 256 (0x0100).
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin() + 6, bytes.begin() + 12)),
              (std::vector<std::uint8_t>{0x01, 0x01, 0x00, 0x00, 0x01, 0x00}));

    CRawImageFile reader(spec);
    std::uint32_t count = 0;
    reader.ReadRawData(nullptr, &count);
    ASSERT_EQ(count, m_raw.size());
    std::vector<std::uint16_t> samples(count);
    reader.ReadRawData(samples.data(), &count);
    EXPECT_EQ(samples, m_raw);
    const CSourceInfo* source = reader.GetSourceInfo();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetSoftware(), "Vantrel test");
    ASSERT_NE(source->GetCaptureInfo(), nullptr);
    EXPECT_EQ(source->GetCaptureInfo()->m_bufferInfo.m_width, kWidth);
}

// A capture names the back it was shot on: its record carries the connected back's model code
// (type 3 with its sensor type 4: 10; type 7: from the back's model number), which the DNG's
// Model is made of.
class CaptureRawWriterBackTest : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC());
    }
    void TearDown() override {
        CameraFixture::TearDown();
        SetStreamFactory(nullptr);
    }
};

TEST_F(CaptureRawWriterBackTest, TheCaptureRecordCarriesTheBacksModelCode) {
    for (const int family : {3, 7}) {
        CFixtureCamera& camera = ConnectedCamera(family);
        const int model = camera.GetHW()->GetModelCode();
        ASSERT_NE(model, 0) << family;
        std::vector<std::uint16_t> raw(std::size_t(64) * 32, 0x0100);
        auto frame = std::make_unique<CCaptureFrame>(64, 32);
        frame->SetRawPlane(raw.data());
        frame->SetupSensor(4, 0, false, false);
        camera.InstallCaptureFrame(std::move(frame));
        const std::string name = "capture_model" + std::to_string(family) + ".ruvr";
        std::remove(tifftest::TempPath(name).c_str());
        CFileSpec spec(name);
        spec.SetPath(tifftest::TempPath(""));
        std::vector<std::uint16_t> image(std::size_t(64) * 32 * 3, 0x2000);
        {
            CRawImageFile file(spec);
            CCamera::SProgressRange range;
            SCaptureWrite capture;
            capture.image = image.data();
            capture.width = 64;
            capture.height = 32;
            SaveCaptureToRawFile(&file, camera, range, capture);
        }
        CRawImageFile reader(spec);
        const CSourceInfo* source = reader.GetSourceInfo();
        ASSERT_NE(source, nullptr) << family;
        ASSERT_NE(source->GetCaptureInfo(), nullptr) << family;
        EXPECT_EQ(source->GetCaptureInfo()->m_modelCode, model) << family;
        m_camera.reset();
    }
}

TEST_F(CaptureRawWriterTest, FileHoldingRawDataOnlyGetsTheImage) {
    const CFileSpec spec = Spec("capture_writer_again.ruvr");
    auto image = CoordinateImage(kWidth, kHeight);
    CCamera::SProgressRange range;
    {
        CRawImageFile file(spec);
        SCaptureWrite capture;
        capture.image = image.data();
        capture.width = kWidth;
        capture.height = kHeight;
        SaveCaptureToRawFile(&file, *m_camera, range, capture);
    }
    // The camera's raw frame changes; a second save without full write keeps the stored one.
    const std::vector<std::uint16_t> first = m_raw;
    std::fill(m_raw.begin(), m_raw.end(), std::uint16_t{7});
    image[0] = 0xABCD;
    {
        CRawImageFile file(spec);
        SCaptureWrite capture;
        capture.image = image.data();
        capture.width = kWidth;
        capture.height = kHeight;
        SaveCaptureToRawFile(&file, *m_camera, range, capture);
        EXPECT_EQ(capture.outSize, 120000u);
    }
    CRawImageFile reader(spec);
    std::uint32_t count = 0;
    reader.ReadRawData(nullptr, &count);
    std::vector<std::uint16_t> samples(count);
    reader.ReadRawData(samples.data(), &count);
    EXPECT_EQ(samples, first);
    // The stored capture record now holds the frame's neutral gains.
    float gains[3];
    reader.GetSourceInfo()->GetCaptureInfo()->m_bufferInfo.GetChannelGains(gains);
    EXPECT_FLOAT_EQ(gains[0], 1.25f);
    EXPECT_FLOAT_EQ(gains[2], 0.5f);
    const auto bytes = ImageBytes(spec);
    ASSERT_EQ(bytes.size(), 120000u);
    EXPECT_EQ(bytes[0], 0xAB);
    EXPECT_EQ(bytes[1], 0xCD);
}

// A multi-shot frame's raw frame holds only the last shot of its series; the file's raw
// samples are the mosaic of the developed image instead: each active site the developed
// channel of its colour (sixteen-shot: developed row 2v + 1, column 2u), the margins repeated
// from two sites inwards. A one-shot frame keeps its own samples (the test above).
TEST_F(CaptureRawWriterTest, AMultiShotFrameIsStoredAsTheMosaicOfItsDevelopedImage) {
    for (const int mode : {4, 16}) {
        CCaptureFrame& frame = *m_camera->GetCaptureFrame();
        frame.SetShotMode(mode);
        const int top = frame.GetTopMargin(), left = frame.GetLeftMargin();
        const int endRow = kHeight - frame.GetBottomMargin(), endColumn = kWidth - frame.GetRightMargin();
        ASSERT_GT(top, 1);
        ASSERT_GT(left, 1);
        const int dw = frame.GetDevelopedWidth(), dh = frame.GetDevelopedHeight();
        ASSERT_EQ(dw, (endColumn - left) * (mode == 16 ? 2 : 1));
        // Developed pixel (x, y): red 10000 + x, green 20000 + y, blue 30000 + x + y.
        std::vector<std::uint16_t> developed(std::size_t(dw) * dh * 3);
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
                std::uint16_t* p = &developed[(std::size_t(y) * dw + x) * 3];
                p[0] = static_cast<std::uint16_t>(10000 + x);
                p[1] = static_cast<std::uint16_t>(20000 + y);
                p[2] = static_cast<std::uint16_t>(30000 + x + y);
            }
        frame.AttachDevelopedImage(developed.data());
        std::fill(m_raw.begin(), m_raw.end(), std::uint16_t{7});

        const CFileSpec spec = Spec("capture_writer_multishot.ruvr");
        auto image = CoordinateImage(kWidth, kHeight);
        {
            CRawImageFile file(spec);
            CCamera::SProgressRange range;
            SCaptureWrite capture;
            capture.image = image.data();
            capture.width = kWidth;
            capture.height = kHeight;
            SaveCaptureToRawFile(&file, *m_camera, range, capture);
        }
        CRawImageFile reader(spec);
        std::uint32_t count = 0;
        reader.ReadRawData(nullptr, &count);
        ASSERT_EQ(count, m_raw.size()) << mode;
        std::vector<std::uint16_t> samples(count);
        reader.ReadRawData(samples.data(), &count);
        auto expected = [&](int row, int column) {
            const int v = row - top, u = column - left;
            const int x = mode == 16 ? 2 * u : u, y = mode == 16 ? 2 * v + 1 : v;
            if ((row + column) % 2 == 1)
                return 20000 + y;
            return row % 2 == 0 ? 10000 + x : 30000 + x + y;
        };
        auto at = [&](int row, int column) { return int(samples[std::size_t(row) * kWidth + column]); };
        int wrong = 0;
        for (int row = top; row < endRow; ++row)
            for (int column = left; column < endColumn; ++column)
                wrong += at(row, column) != expected(row, column);
        EXPECT_EQ(wrong, 0) << mode;
        // Margins: the site two inwards, in every direction and at the corners.
        EXPECT_EQ(at(top + 3, left - 1), expected(top + 3, left + 1)) << mode;
        EXPECT_EQ(at(top + 3, endColumn), expected(top + 3, endColumn - 2)) << mode;
        EXPECT_EQ(at(top - 1, left + 3), expected(top + 1, left + 3)) << mode;
        EXPECT_EQ(at(0, 0), at(top % 2 == 0 ? top : top + 1, 0)) << mode;
        EXPECT_EQ(at(kHeight - 1, kWidth - 1), at(kHeight - 3, kWidth - 1)) << mode;
        EXPECT_EQ(std::count(samples.begin(), samples.end(), std::uint16_t{7}), 0) << mode;

        // A turned series lies turned in its developed image: its frame is stored as it is.
        frame.TurnTo(90);
        {
            CRawImageFile file(spec);
            CCamera::SProgressRange range;
            SCaptureWrite capture;
            capture.image = image.data();
            capture.width = kWidth;
            capture.height = kHeight;
            capture.forceFullWrite = true;
            std::fill(m_raw.begin(), m_raw.end(), std::uint16_t{7});
            SaveCaptureToRawFile(&file, *m_camera, range, capture);
        }
        CRawImageFile turned(spec);
        turned.ReadRawData(samples.data(), &count);
        EXPECT_EQ(std::count(samples.begin(), samples.end(), std::uint16_t{7}), std::ptrdiff_t(samples.size())) << mode;
        frame.TurnTo(0);
        frame.AttachDevelopedImage(nullptr);
    }
}

class CFakeDevelopment : public ICaptureDevelopment {
public:
    void GetDevelopedSize(std::int32_t& width, std::int32_t& height) override {
        width = 200;
        height = 100;
    }
    const std::uint16_t* GetDevelopedImage() override { return nullptr; }
    bool DevelopCaptureImage(std::uint16_t* image, CProgress*) override {
        ++developed;
        std::fill_n(image, 200 * 100 * 3, std::uint16_t{0x0102});
        return true;
    }
    int developed = 0;
};

class CCancelAll : public CProgress {
public:
    bool IsCancelled() override { return true; }
};

TEST_F(CaptureRawWriterTest, DevelopsSavesAndReportsTheJob) {
    const CFileSpec spec = Spec("capture_job.ruvr");
    CFakeDevelopment development;
    {
        CRawImageFile file(spec);
        SCaptureJob job;
        job.file = &file;
        job.development = &development;
        CCamera::SProgressRange range;
        EXPECT_TRUE(DevelopAndSaveCapture(*m_camera, job, range));
        EXPECT_EQ(job.status, SCaptureJob::kDone);
    }
    EXPECT_EQ(development.developed, 1);
    const auto bytes = ImageBytes(spec);
    ASSERT_EQ(bytes.size(), 120000u);
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[1], 0x02);

    // A cancel: nothing is saved and the job is marked cancelled.
    const CFileSpec other = Spec("capture_job_cancelled.ruvr");
    CRawImageFile file(other);
    SCaptureJob job;
    job.file = &file;
    job.development = &development;
    CCancelAll cancel;
    CCamera::SProgressRange range;
    range.progress = &cancel;
    EXPECT_FALSE(DevelopAndSaveCapture(*m_camera, job, range));
    EXPECT_EQ(job.status, SCaptureJob::kCancelled);
    EXPECT_FALSE(std::filesystem::exists(other.GetFullPath()));
}

TEST(AppendImageData16Test, StopsAtTheTotalAndReportsWhatFitted) {
    CRawImageFile file;
    std::uint16_t image[4] = {1, 2, 3, 4};
    std::uint32_t cursor = 8;
    // Nothing left past the total: nothing is written and the cursor stays.
    EXPECT_TRUE(AppendImageData16(8, &file, image, cursor));
    EXPECT_EQ(cursor, 8u);
    EXPECT_FALSE(AppendImageData16(8, nullptr, image, cursor));
}

} // namespace capture_raw_writer_test
