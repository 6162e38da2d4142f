#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/StreamFactoryPC.h"
#include "imagefiles/K40ImageCaptureData.h"
#include "kernels/ColorCorrection.h"
#include "pipeline/LabConverter.h"
#include "pipeline/RawColorCorrection.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/HardwarePreview.h"
#include "settings/CameraPreferences.h"

namespace hardware_preview_test {

struct SPicture {
    int rows = 0, columns = 0, rotation = -1, ends = 0;
    std::vector<std::uint16_t> pixels;
};
SPicture gPicture;
const CRawShotImage* gImage = nullptr;

void Record(std::int32_t, std::int32_t rows, std::int32_t columns, const std::uint16_t* pixels) {
    if (pixels == nullptr) {
        ++gPicture.ends;
        return;
    }
    gPicture.rows = rows;
    gPicture.columns = columns;
    gPicture.rotation = gImage->GetRotation();
    gPicture.pixels.assign(pixels, pixels + static_cast<std::size_t>(rows) * columns * 3);
}

// An image whose sink covers a region of `rows` x `columns` preview pixels at step 2.
struct SSinkImage {
    CRawShotImage image{200, 240};
    SSinkImage(int rows, int columns) {
        gPicture = SPicture{};
        gImage = &image;
        SetPreviewSink(image, SPreviewRequest{&Record, 2, 0, 0, 2 * rows, 2 * columns});
    }
};

TEST(HardwarePreview, CompandingCurve) {
    const std::pair<int, int> cases[] = {{0, 0},         {15, 240},      {16, 256},      {40, 1024},
                                         {120, 6144},    {168, 12288},   {216, 24576},   {232, 32768},
                                         {248, 49152},   {255, 63488}};
    for (const auto& [code, value] : cases)
        EXPECT_EQ(ExpandPreviewCode(static_cast<std::uint8_t>(code)), value) << code;
}

TEST(HardwarePreview, DecodesKindsTurnsCropsAndBrightens) {
    // An 8-bit preview of the common kind: (red, green) pairs, then the blues; 4 x 100.
    constexpr int kW = 4, kH = 100;
    std::vector<std::uint8_t> bytes(3 * kW * kH);
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c) {
            bytes[r * 3 * kW + 2 * c] = static_cast<std::uint8_t>(r);    // red: the row
            bytes[r * 3 * kW + 2 * c + 1] = static_cast<std::uint8_t>(c); // green: the column
            bytes[r * 3 * kW + 2 * kW + c] = 15;                          // blue
        }
    CK40_ImageCaptureData record(0.0f, kW, kH);
    record.m_previewType = 0;
    {
        SSinkImage sink(76, 4);
        DevelopHardwarePreview(sink.image, bytes.data(), bytes.size(), record, 0, true);
        ASSERT_EQ(gPicture.rows, 76);
        // 12 rows dropped at the top: the first output row is source row 12.
        EXPECT_EQ(gPicture.pixels[0], ExpandPreviewCode(12));
        EXPECT_EQ(gPicture.pixels[3 * 4 + 0], ExpandPreviewCode(13));
        EXPECT_EQ(gPicture.pixels[3 * 1 + 1], ExpandPreviewCode(1));
        EXPECT_EQ(gPicture.pixels[2], 240);
        EXPECT_EQ(gPicture.ends, 1);
        EXPECT_EQ(sink.image.GetPreviewSink().rowsDelivered, 76);
    }
    {
        // -50 degrees is 270: output (r, c) takes source (c, W - 1 - r); the image's turn stays.
        record.m_orientation = -50.0f;
        SSinkImage sink(100, 4); // the region unturned; the picture is 4 rows of 100
        DevelopHardwarePreview(sink.image, bytes.data(), bytes.size(), record, 0, false);
        EXPECT_EQ(gPicture.rotation, 270);
        EXPECT_EQ(sink.image.GetRotation(), 0);
        ASSERT_EQ(gPicture.rows, 4);
        ASSERT_EQ(gPicture.columns, 100);
        // Output (0, 5): source row 5, column 3.
        EXPECT_EQ(gPicture.pixels[5 * 3 + 0], ExpandPreviewCode(5));
        EXPECT_EQ(gPicture.pixels[5 * 3 + 1], ExpandPreviewCode(3));
    }
    {
        record.m_orientation = 0.0f;
        SSinkImage sink(100, 4);
        DevelopHardwarePreview(sink.image, bytes.data(), bytes.size(), record, 0, false);
        const std::vector<std::uint16_t> plain = gPicture.pixels;
        DevelopHardwarePreview(sink.image, bytes.data(), bytes.size(), record, 20, false);
        ASSERT_EQ(gPicture.pixels.size(), plain.size());
        for (std::size_t i = 0; i < plain.size(); ++i)
            ASSERT_EQ(gPicture.pixels[i], plain[i] != 0 ? 0xFFFF : 0) << i;
    }
    {
        // A preview whose size needs more bytes than delivered is dropped.
        SSinkImage sink(100, 4);
        DevelopHardwarePreview(sink.image, bytes.data(), bytes.size() - 1, record, 0, false);
        EXPECT_EQ(gPicture.ends, 0);
    }
}

TEST(HardwarePreview, SixteenBitKindIsBigEndian) {
    constexpr int kW = 2, kH = 2;
    std::vector<std::uint8_t> bytes(6 * kW * kH, 0);
    for (int r = 0; r < kH; ++r) {
        std::uint8_t* row = &bytes[r * 6 * kW];
        row[0] = 0x12, row[1] = 0x34; // red of pixel 0
        row[2] = 0x00, row[3] = 0x01; // green
        row[4 * kW] = 0xAB, row[4 * kW + 1] = 0xCD; // blue of pixel 0
    }
    CK40_ImageCaptureData record(0.0f, kW, kH);
    record.m_previewType = 3;
    SSinkImage sink(2, 2);
    DevelopHardwarePreview(sink.image, bytes.data(), bytes.size(), record, 0, false);
    ASSERT_EQ(gPicture.rows, 2);
    EXPECT_EQ(gPicture.pixels[0], 0x1234);
    EXPECT_EQ(gPicture.pixels[1], 0x0001);
    EXPECT_EQ(gPicture.pixels[2], 0xABCD);
}

// An RGB live frame of 8 x 6: a reference row of 1000, samples of 3000, one red spike.
std::vector<std::uint8_t> LiveFrame(int spikeValue) {
    constexpr int kW = 8, kH = 6;
    std::vector<std::uint16_t> samples(3 * kW * kH, 3000);
    std::fill_n(samples.begin(), 3 * kW, 1000);
    samples[3 * kW * 3 + 4] = static_cast<std::uint16_t>(spikeValue); // red of pixel 4 in frame row 3
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

TEST(LiveVideo, RgbFrameIsBlackCorrectedGainedAndDespiked) {
    SLiveVideoFrameHeader header;
    header.width = 8;
    header.height = 6;
    header.exposure = 2.0;
    const double gains[3] = {1.0, 1.0, 1.0};
    const std::vector<std::uint8_t> frame = LiveFrame(11000);
    SSinkImage sink(5, 8);
    DevelopLiveVideoFrame(header, sink.image, frame.data(), frame.size(), gains, nullptr, 0, nullptr, nullptr);
    ASSERT_EQ(gPicture.rows, 5);
    ASSERT_EQ(gPicture.columns, 8);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 8; ++c)
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_EQ(gPicture.pixels[(r * 8 + c) * 3 + ch], r == 2 && c == 4 && ch == 0 ? 8000 : 4000)
                    << r << "," << c << "," << ch;

    header.exposure = 4.0;
    SSinkImage strong(5, 8);
    DevelopLiveVideoFrame(header, strong.image, frame.data(), frame.size(), gains, nullptr, 0, nullptr, nullptr);
    for (std::uint16_t v : gPicture.pixels)
        ASSERT_EQ(v, 8000);

    // A frame shorter than its header says is dropped.
    SSinkImage shortFrame(5, 8);
    DevelopLiveVideoFrame(header, shortFrame.image, frame.data(), frame.size() - 2, gains, nullptr, 0, nullptr,
                          nullptr);
    EXPECT_EQ(gPicture.ends, 0);
}

TEST(LiveVideo, TwoChannelFrameMixesWithTheReferenceLevels) {
    // 4 x 3 raw two-channel frame: reference row 0 everywhere; main samples 1000, blues 2000.
    constexpr int kW = 4, kH = 3;
    std::vector<std::uint16_t> samples(3 * kW * kH, 0);
    for (int r = 1; r < kH; ++r)
        for (int i = 0; i < 3 * kW; ++i)
            samples[r * 3 * kW + i] = i < 2 * kW ? 1000 : 2000;
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    SLiveVideoFrameHeader header;
    header.width = kW;
    header.height = kH;
    header.kind = 8;
    const double gains[3] = {1.0, 1.0, 1.0};
    SSinkImage sink(2, 4);
    DevelopLiveVideoFrame(header, sink.image, bytes.data(), bytes.size(), gains, nullptr, 0, nullptr, nullptr);
    ASSERT_EQ(gPicture.rows, 2);
    // G0 = G1 = 0x4000 (1.0), no mixing: red = s, green = s, blue = t.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ((std::vector<std::uint16_t>(gPicture.pixels.begin() + 3 * c, gPicture.pixels.begin() + 3 * c + 3)),
                  (std::vector<std::uint16_t>{1000, 1000, 2000}))
            << c;
}

// Firmware files go to a scratch folder of the test.
class CScratchFirmwareFactory : public CStreamFactoryPC {
public:
    explicit CScratchFirmwareFactory(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    const char* GetFirmwarePath(const char* name) override {
        m_path = (m_folder / name).string();
        return m_path.c_str();
    }

private:
    std::filesystem::path m_folder;
    std::string m_path;
};

std::vector<std::uint8_t> ReadFirmwareFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The shot preview set-up takes the sensor kind's matrix from the preferences (none for kind
// 7), the tolerances from their fractions and reloads the colour matrix record; hardware
// previews are dumped under names that cycle through ten digits, live frames with their
// reference block into one file.
TEST(HardwarePreview, ShotSetUpTakesThePreferencesAndDumpsCycleThroughTenNames) {
    CCameraPreferences preferences;
    SetCameraPreferences(&preferences);
    CRawShotImage image(200, 240);
    image.SetupSensor(7, 0, false, false);
    ASSERT_NE(image.GetRawColorCorrection(), nullptr);
    for (int slot = 0; slot < 3; ++slot)
        preferences.fKindMatrices[slot][0] = static_cast<float>(2 + slot);
    preferences.fMovementFraction = 0.456f;
    preferences.fLightFraction = 0.204f;
    struct Case {
        int kind;
        double red; // the matrix's first entry afterwards
    };
    for (const Case& c : {Case{1, 2.0}, Case{3, 3.0}, Case{4, 4.0}, Case{6, 4.0}, Case{7, 4.0}}) {
        SetShotPreviewParameters(1, image, nullptr, c.kind, 90.0);
        EXPECT_DOUBLE_EQ(image.GetRawColorCorrection()->GetColorMatrix()[0], c.red) << c.kind;
    }
    // The preferences' two tone parameters go with the matrix, not for kind 7.
    preferences.fColorCorrectionLimits[0] = 0.0125;
    preferences.fColorCorrectionLimits[1] = 0.25;
    SetShotPreviewParameters(1, image, nullptr, 3, 90.0);
    EXPECT_DOUBLE_EQ(image.GetRawColorCorrection()->GetToneParameter(0), 0.0125);
    EXPECT_DOUBLE_EQ(image.GetRawColorCorrection()->GetToneParameter(1), 0.25);
    EXPECT_DOUBLE_EQ(image.GetRawColorCorrection()->GetColorCorrectionRecord().m_neutralHigh, 0.25);
    preferences.fColorCorrectionLimits[0] = 0.02;
    SetShotPreviewParameters(1, image, nullptr, 7, 90.0);
    EXPECT_DOUBLE_EQ(image.GetRawColorCorrection()->GetToneParameter(0), 0.0125);
    EXPECT_EQ(image.GetMovementThreshold(), 46);
    EXPECT_EQ(image.GetLightTolerance(), 20);
    EXPECT_EQ(image.GetRotation(), 90);
    // The colour matrix record follows the preferences' camera matrix.
    std::uint16_t before[3] = {20000, 10000, 5000}, after[3];
    std::uint16_t lab[3];
    ConvertRowToLab(image.GetColorMatrixRecord(), before, lab, 1);
    preferences.fCameraMatrices[0][0] = 0.5f;
    SetShotPreviewParameters(1, image, nullptr, 7, 0.0);
    ConvertRowToLab(image.GetColorMatrixRecord(), before, after, 1);
    EXPECT_NE(std::vector<std::uint16_t>(lab, lab + 3), std::vector<std::uint16_t>(after, after + 3));

    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "hwpreview_dumps";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    SetStreamFactory(new CScratchFirmwareFactory(folder));
    constexpr int kW = 4, kH = 6;
    std::vector<std::uint8_t> bytes(3 * kW * kH + 40, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    CK40_ImageCaptureData record(0.0f, kW, kH);
    record.m_previewType = 0;
    preferences.fPreviewDumpCounter = 23;
    DevelopHardwarePreview(image, bytes.data(), bytes.size(), record, 0, false);
    EXPECT_EQ(preferences.fPreviewDumpCounter, 14);
    DevelopHardwarePreview(image, bytes.data(), bytes.size(), record, 0, false);
    EXPECT_EQ(preferences.fPreviewDumpCounter, 15);
    // The 8-bit preview's own 3 x W x H bytes, not 6 x W x H.
    EXPECT_EQ(ReadFirmwareFile(folder / "HWPreview3"),
              std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 3 * kW * kH));
    EXPECT_TRUE(std::filesystem::exists(folder / "HWPreview4"));

    SLiveVideoFrameHeader header{};
    header.width = 2;
    header.height = 3;
    header.referenceWidth = 1;
    header.referenceHeight = 2;
    std::vector<std::uint8_t> frame(6 * 2 * 3, 7), block(6 * 1 * 2 + 5, 9);
    DevelopLiveVideoFrame(header, image, frame.data(), frame.size(), nullptr, block.data(), block.size(), nullptr,
                          nullptr);
    std::vector<std::uint8_t> expected = frame;
    expected.insert(expected.end(), block.begin(), block.begin() + 12);
    EXPECT_EQ(ReadFirmwareFile(folder / "HWPreview.raw"), expected);

    // Without a counter nothing is written.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    preferences.fPreviewDumpCounter = 0;
    DevelopHardwarePreview(image, bytes.data(), bytes.size(), record, 0, false);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    SetStreamFactory(nullptr);
    SetCameraPreferences(nullptr);
    std::filesystem::remove_all(folder);
}

} // namespace hardware_preview_test
