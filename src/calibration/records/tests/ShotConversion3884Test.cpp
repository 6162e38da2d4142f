#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "calibration/records/SensorCalibration3884.h"
#include "calibration/records/ShotConversion3884.h"
#include "core/FileSpec.h"
#include "core/StreamDirectMemory.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/RawTiffReader.h"
#include "imagefiles/SourceInfo.h"

namespace {

TEST(ShotConversion3884, WhiteBalanceFromCode) {
    struct Case {
        int code;
        double red, blue;
    };
    const Case cases[] = {{5400, 1.45, 1.28},     {3000, 1.2014, 1.4994}, {7000, 1.5555, 1.1869},
                          {0xA003, 1.45, 1.28},   {0xA000, 1.2221, 1.4811},
                          {0xB123, 1.45, 1.28}};
    for (const Case& c : cases) {
        RawCaptureValues values;
        InitRawCaptureValues(&values);
        values.whiteBalanceCode = static_cast<std::uint16_t>(c.code);
        const auto gains = WhiteBalanceFromCode(values);
        SCOPED_TRACE(c.code);
        EXPECT_NEAR(gains[0], c.red, 0.00005);
        EXPECT_EQ(gains[1], 1.0);
        EXPECT_NEAR(gains[2], c.blue, 0.00005);
    }
}

class ShotConversionFiles : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC());
        folder = std::filesystem::temp_directory_path() / ("conv3884-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    void TearDown() override {
        SetStreamFactory(nullptr);
        std::filesystem::remove_all(folder);
    }
    CFileSpec Spec(const std::string& name) const {
        CFileSpec spec(name);
        spec.SetPath(folder.string());
        return spec;
    }
    std::filesystem::path folder;
};

std::vector<std::uint8_t> BareStream(std::size_t bytes) {
    std::vector<std::uint8_t> data(bytes + 1);
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        const std::size_t sample = i / 2, x = sample % 3884, y = sample / 3884;
        const int v = 6000 + int((x * 13 + y * 7) % 4000) + ((x & 1) ? 1000 : 0);
        data[i] = static_cast<std::uint8_t>(v);
        data[i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    return data;
}

TEST_F(ShotConversionFiles, EnsureSourceInfoGivesAClosedFileAFreshSourceRecord) {
    auto data = BareStream(kBareImageBytes);
    CStreamDirectMemory stream(data.data(), static_cast<int>(kBareImageBytes));
    SensorCalibration3884* calibration = nullptr;
    const CFileSpec spec = Spec("source.ruvr");
    {
        CRawImageFile file(spec);
        ASSERT_TRUE(ConvertSensorBackShot(nullptr, &stream, &calibration, &file));
    }
    {
        CRawImageFile file(spec);
        EnsureSourceInfo(&file);
        EXPECT_FALSE(file.IsOpen());
        EnsureSourceInfo(nullptr);
    }
    CRawImageFile reader(spec);
    ASSERT_NE(reader.GetSourceInfo(), nullptr);
    EXPECT_EQ(reader.GetSourceInfo()->GetKind(), 1);
    EXPECT_NE(reader.GetSourceInfo()->GetCaptureInfo(), nullptr);
    std::uint32_t count = 0;
    reader.ReadRawData(nullptr, &count);
    EXPECT_EQ(count, 3884u * 2592u);  // the raw data stays
}

TEST_F(ShotConversionFiles, BareImageBecomesARawCaptureFile) {
    auto data = BareStream(kBareImageBytes);
    CStreamDirectMemory stream(data.data(), static_cast<int>(kBareImageBytes));
    SensorCalibration3884* calibration = nullptr;
    const CFileSpec spec = Spec("bare.ruvr");
    {
        CRawImageFile file(spec);
        ASSERT_TRUE(ConvertSensorBackShot(nullptr, &stream, &calibration, &file));
    }
    EXPECT_EQ(calibration, nullptr); // a bare image is not corrected
    CRawImageFile reader(spec);
    std::uint32_t count = 0;
    reader.ReadRawData(nullptr, &count);
    ASSERT_EQ(count, 3884u * 2592u);
    std::vector<std::uint16_t> samples(count);
    reader.ReadRawData(samples.data(), &count);
    for (const std::size_t i : {std::size_t(0), std::size_t(1), std::size_t(3884 * 100 + 7), std::size_t(count - 1)})
        EXPECT_EQ(samples[i], data[2 * i] | data[2 * i + 1] << 8) << i;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> thumbnail(CRawImageFile::kThumbnailBufferBytes);
    EXPECT_EQ(reader.ReadThumbnail(&width, &height, thumbnail.data()), 0);
    EXPECT_EQ(width, 300u);

    if (!std::filesystem::exists("/usr/bin/tiffinfo"))
        GTEST_SKIP() << "no tiffinfo";
    const std::string command = "/usr/bin/tiffinfo " + (folder / "bare.ruvr").string() + " 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        text += buffer;
    ::pclose(pipe);
    EXPECT_NE(text.find("Tag 46275: "), std::string::npos) << text;
    EXPECT_NE(text.find("Image Width: 646 Image Length: 432"), std::string::npos) << text;
}

TEST_F(ShotConversionFiles, ShortOrUncalibratedStreamsWriteNothing) {
    struct Case {
        const char* name;
        std::size_t bytes;
    };
    // One byte short of a bare image; a full readout without "Leica.ccd".
    const Case cases[] = {{"short", kBareImageBytes - 1}, {"readout", kBareReadoutBytes}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = BareStream(c.bytes);
        CStreamDirectMemory stream(data.data(), static_cast<int>(c.bytes));
        SensorCalibration3884* calibration = nullptr;
        CRawImageFile file(Spec(std::string(c.name) + ".ruvr"));
        EXPECT_FALSE(ConvertSensorBackShot(nullptr, &stream, &calibration, &file));
        EXPECT_FALSE(std::filesystem::exists(folder / (std::string(c.name) + ".ruvr")));
    }
}

TEST(ShotConversion3884, StreamFormsAndSwaps) {
    const std::pair<std::size_t, int> cases[] = {{kBareImageBytes, 2592}, {kBareReadoutBytes, 2654}};
    for (const auto& [bytes, rows] : cases) {
        std::vector<std::uint8_t> data(1);
        CStreamDirectMemory stream(nullptr, 16);
        stream.Seek(0);
        std::vector<std::uint8_t> block(bytes);
        CStreamDirectMemory sized(block.data(), static_cast<int>(bytes));
        bool longForm = false;
        std::unique_ptr<RawCaptureValues> values(CreateRawCaptureValuesForStream(&sized, &longForm));
        ASSERT_TRUE(values);
        EXPECT_EQ(values->rawHeight, rows);
        EXPECT_EQ(longForm, rows == 2654);
    }
    std::uint16_t samples[3] = {0x1234, 0xABCD, 0x00FF};
    SwapSampleArrayBytes(samples, 0);
    EXPECT_EQ(samples[0], 0x1234);
    SwapSampleArrayBytes(samples, 2);
    EXPECT_EQ(samples[0], 0x3412);
    EXPECT_EQ(samples[1], 0xCDAB);
    EXPECT_EQ(samples[2], 0x00FF);
}

} // namespace
