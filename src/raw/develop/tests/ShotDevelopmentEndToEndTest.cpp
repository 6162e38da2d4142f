// A one-shot frame served by the simulated type-3 back, corrected in the capture frame as its
// bytes arrive, developed by the quick-flag-clear method (bilinear) and the quick one (band
// engine), and the bilinear result written as a 16-bit RGB TIFF that tiffinfo reads (skipped
// when tiffinfo is not installed); then a smooth scene sampled into the same frame.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "camera/capture/tests/CameraFixture.h"
#include "imagefiles/K40RecordLayout.h"
#include "imagefiles/tests/TiffTestSupport.h"
#include "pipeline/RawColorCorrection.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/ShotImageDevelopment.h"
#include "tiff/ImageFileDirectory.h"

namespace shot_development_end_to_end_test {

constexpr std::uint32_t kFileId = 7;
constexpr std::uint32_t kPictureSize = 34187264;
constexpr std::uint16_t kWidth = 4134;
constexpr std::uint16_t kHeight = 4128;
constexpr std::uint16_t kDark = 100;
constexpr int kDarkColumns = 37, kDarkRows = 28;

// A smooth scene over the active area: ramps and a slow ripple.
std::array<double, 3> Scene(int x, int y) {
    return {6000 + 8000.0 * x / kWidth + 1500 * std::sin(y * 0.01), 9000 + 6000.0 * y / kHeight,
            5000 + 4000.0 * (x + y) / (kWidth + kHeight) + 1000 * std::cos(x * 0.008)};
}

class ShotDevelopmentEndToEnd : public CameraFixture {
protected:
    // A camera whose back holds one shot of a flat grey `level` above its dark margins, taken
    // into the capture frame through the shot correction.
    CFixtureCamera& ShootBack(int level) {
        m_back->LoadFamily(3, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 140);
        m_back->SetMemory3(4096, 0, kPictureSize, {{1, 1234567, kFileId}});
        m_back->SetShotId(kFileId);
        m_back->SetStatusTimeline({{0, 1, 3, 0}});
        std::vector<std::uint8_t> header(4096);
        CK40RecordWriter writer(header.data(), header.size(), true);
        writer.SetByte(0, 1);
        writer.SetByte(101, 4);
        writer.SetWord(120, kWidth);
        writer.SetWord(122, kHeight);
        writer.SetWord(124, kDarkColumns);
        writer.SetWord(126, kDarkRows);
        m_back->Buffer(0) = header;
        m_transport->SetMaxTransferSize(2 * 1024 * 1024);
        CFixtureCamera& camera = MakeCamera();
        camera.Connect(m_transport.get(), false);
        EXPECT_TRUE(camera.SetSensorType(3, 0, false));
        const std::uint32_t blocks = (std::uint32_t{kWidth} * kHeight * 2 + 2047) / 2048;
        std::vector<std::uint8_t> picture(std::size_t{blocks} * 2048);
        for (std::size_t word = 0; 2 * word + 1 < picture.size(); ++word) {
            const std::size_t row = word / kWidth, column = word % kWidth;
            const bool dark = column < kDarkColumns || row < kDarkRows || row >= kHeight;
            const std::uint16_t value = dark ? kDark : static_cast<std::uint16_t>(kDark + level);
            picture[2 * word] = static_cast<std::uint8_t>(value >> 8);
            picture[2 * word + 1] = static_cast<std::uint8_t>(value);
        }
        m_back->SetCardFile(camera.GetHW()->GetSerialNumber(), kFileId, std::move(picture));
        std::uint8_t started = 0;
        int out = 0;
        EXPECT_EQ(camera.MakeShot(0, true, started, {}, 0, 0, &out), 0);
        CRawShotImage& image = *camera.GetCaptureFrame();
        image.SetRawColorCorrection(nullptr);
        image.SetISOGains({1.25, 1.0, 1.5});
        return camera;
    }

    // Develops the camera's frame; the developed image has the active size.
    std::vector<std::uint16_t> Develop(CRawShotImage& image, bool quick) {
        std::vector<std::uint16_t> developed(static_cast<std::size_t>(image.GetActiveWidth()) *
                                             image.GetActiveHeight() * 3);
        std::vector<std::uint8_t> work(std::max<std::size_t>(138u * image.GetWidth(), 685500));
        EXPECT_TRUE(DevelopShotImage(image, work.data(), work.size(), developed.data(), nullptr, quick, 0, false));
        return developed;
    }
};

TEST_F(ShotDevelopmentEndToEnd, FlatGreyAndASmoothSceneFromTheBackDevelopAndWriteAsTiff) {
    UsePreferences(false);
    constexpr int kGrey = 1900;
    CFixtureCamera& flat = ShootBack(kGrey);
    CRawShotImage& image = *flat.GetCaptureFrame();
    const int w = image.GetActiveWidth(), h = image.GetActiveHeight();
    ASSERT_GT(w, 4000);
    const std::array<int, 3> expected = {2375, 1900, 2850};
    for (bool quick : {false, true}) {
        const std::vector<std::uint16_t> developed = Develop(image, quick);
        int worst = 0;
        std::size_t exact = 0;
        for (std::size_t i = 0; i < developed.size(); i += 3)
            for (int k = 0; k < 3; ++k) {
                const int d = std::abs(developed[i + k] - expected[static_cast<std::size_t>(k)]);
                worst = std::max(worst, d);
                exact += d == 0;
            }
        // The shot correction leaves the frame within 1 of the grey (its column correction);
        // the bilinear method is exact wherever the frame is. The band engine's truncated
        // fixed-point colour matrices lose a few levels more, and its sharpening, weakened by
        // the area's colour, lifts the luminance a little (its blur weighs 908 of 1024).
        EXPECT_LE(worst, quick ? 16 : 2) << "quick " << quick;
        if (!quick) {
            EXPECT_GT(exact, developed.size() * 95 / 100);
        }
        if (quick)
            continue;

        // The 16-bit RGB image through the TIFF directory, read back by tiffinfo.
        tifftest::CVectorStream stream(true);
        CImageFileDirectory directory(&stream);
        ASSERT_TRUE(directory.InitImage(static_cast<std::uint32_t>(h), static_cast<std::uint32_t>(w), 2, 1, 300));
        CStream* data = directory.GetFirstStrip(nullptr);
        ASSERT_NE(data, nullptr);
        std::vector<std::uint8_t> bytes(developed.size() * 2);
        for (std::size_t i = 0; i < developed.size(); ++i) {
            bytes[2 * i] = static_cast<std::uint8_t>(developed[i] >> 8);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(developed[i]);
        }
        data->Write(bytes.data(), static_cast<int>(bytes.size()));
        ASSERT_TRUE(directory.WriteAll());
        if (!tifftest::HasTool("tiffinfo"))
            continue;
        const std::string path = ::testing::TempDir() + "developed_shot.tif";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.bytes.data()), static_cast<std::streamsize>(stream.bytes.size()));
        const std::string info = tifftest::RunTool({"tiffinfo", path});
        EXPECT_NE(info.find("Image Width: " + std::to_string(w) + " Image Length: " + std::to_string(h)),
                  std::string::npos)
            << info;
        EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
        EXPECT_NE(info.find("Samples/Pixel: 3"), std::string::npos) << info;
        std::remove(path.c_str());
    }

    // A smooth scene sampled into the same frame: above 35 dB from its source inside the
    // margins, by both methods.
    CRawShotImage& shot = image;
    const int top = shot.GetTopMargin(), left = shot.GetLeftMargin();
    for (int r = 0; r < shot.GetHeight(); ++r) {
        std::uint16_t* row = shot.GetBuffer(CRawShotImage::eRawFrame, r);
        for (int c = 0; c < shot.GetWidth(); ++c) {
            const std::array<double, 3> rgb = Scene(c - left, r - top);
            row[c] = static_cast<std::uint16_t>(rgb[static_cast<std::size_t>(((r + c) & 1) ? 1 : ((r & 1) ? 2 : 0))]);
        }
    }
    shot.SetISOGains({1.0, 1.0, 1.0});
    for (bool quick : {false, true}) {
        const std::vector<std::uint16_t> developed = Develop(shot, quick);
        double squares = 0;
        long count = 0;
        for (int y = 8; y < h - 8; y += 5)
            for (int x = 8; x < w - 8; ++x) {
                const std::array<double, 3> rgb = Scene(x, y);
                for (int k = 0; k < 3; ++k) {
                    const double d = developed[(static_cast<std::size_t>(y) * w + x) * 3 + k] -
                                     std::floor(rgb[static_cast<std::size_t>(k)]);
                    squares += d * d;
                    ++count;
                }
            }
        const double psnr = 10 * std::log10(65535.0 * 65535.0 / std::max(squares / count, 1e-9));
        EXPECT_GT(psnr, 35.0) << "quick " << quick;
    }
}

} // namespace shot_development_end_to_end_test
