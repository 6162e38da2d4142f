// Raw shot dumps: the grey TIFF and DNG headers read back by tiffinfo, exiftool and LibRaw
// (each check skipped when its tool is absent), the preview and the dump routes.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "calibration/driver/CalibrationStation.h"
#include "calibration/driver/ShotDumps.h"
#include "calibration/driver/tests/StationRig.h"

namespace shot_dumps_test {

bool HasTool(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

std::string RunTool(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) out.append(buffer.data(), n);
    return out;
}

class ShotDumps : public StationRig {
protected:
    // A 4096 x 3072 shot with borders left 64, top 48, right 32, bottom 16, every sample of row
    // r being 256 * (r mod 256).
    CStationCalibration& Station() {
        CStationCalibration& cal = MakeStation();
        SensorGeometry& g = cal.sensorGeometry;
        g.width = 4096, g.height = 3072, g.left = 64, g.top = 48, g.right = 32, g.bottom = 16;
        m_shot.resize(4096u * 3072u);
        for (std::size_t r = 0; r < 3072; ++r)
            for (std::size_t c = 0; c < 4096; ++c) m_shot[r * 4096 + c] = static_cast<std::uint16_t>(256 * (r % 256));
        return cal;
    }
    std::vector<std::uint16_t> m_shot;
};

TEST(ShotDumpHeaders, GrayTiffHeaderBytes) {
    std::vector<std::uint8_t> buffer(600, 0xEE);
    std::uint32_t length = 600;
    ASSERT_TRUE(BuildGrayTiffHeader(buffer.data(), length, true, 4096, 3072, 0));
    EXPECT_EQ(length, 512u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 4), std::string("II*\0", 4));
    EXPECT_EQ(buffer[8], 11);
    // Entry 7 (StripOffsets) and entry 11 (StripByteCounts).
    const auto le32 = [&](std::size_t at) {
        return std::uint32_t{buffer[at]} | std::uint32_t{buffer[at + 1]} << 8 | std::uint32_t{buffer[at + 2]} << 16 |
               std::uint32_t{buffer[at + 3]} << 24;
    };
    EXPECT_EQ(le32(10 + 6 * 12 + 8), 512u);
    EXPECT_EQ(le32(10 + 10 * 12 + 8), 25165824u);
    EXPECT_EQ(buffer[511], 0);
    EXPECT_EQ(buffer[512], 0xEE);
    // Big-endian, a small buffer: no padding, the strip behind the header plus the extra offset.
    length = 200;
    ASSERT_TRUE(BuildGrayTiffHeader(buffer.data(), length, false, 10, 20, 4));
    EXPECT_EQ(length, 146u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 4), std::string("MM\0*", 4));
    EXPECT_EQ(buffer[10 + 6 * 12 + 11], 150);
    length = 145;
    EXPECT_FALSE(BuildGrayTiffHeader(buffer.data(), length, true, 10, 20, 0));
    length = 600;
    EXPECT_FALSE(BuildGrayTiffHeader(buffer.data(), length, true, 70000, 20, 0));
}

TEST(ShotDumpHeaders, TifNames) {
    for (const char* name : {"d.tif", "d.TiF", "x.TIF"}) EXPECT_TRUE(IsTifName(name)) << name;
    for (const char* name : {"d.tiff", "dtif", "d.raw", "tif", ""}) EXPECT_FALSE(IsTifName(name)) << name;
}

TEST_F(ShotDumps, GrayTiffDumpIsReadByTiffinfo) {
    CStationCalibration& cal = Station();
    cal.refuseReports = true;
    EXPECT_FALSE(WriteRawDump("d.TiF", cal, m_shot.data(), nullptr, 0));
    const std::string path = CalibrationFirmwarePath("D_d.TiF");
    EXPECT_EQ(std::filesystem::file_size(path), 512u + 25165824u);
    if (!HasTool("tiffinfo")) GTEST_SKIP() << "tiffinfo not installed";
    const std::string info = RunTool("tiffinfo '" + path + "' 2>&1");
    EXPECT_NE(info.find("Image Width: 4096 Image Length: 3072"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
}

TEST_F(ShotDumps, PlainDumpsGoThroughTheReportOutput) {
    CStationCalibration& cal = Station();
    EXPECT_TRUE(WriteRawDump("d.raw", cal, m_shot.data(), nullptr, 0));
    EXPECT_EQ(cal.reports["d.raw"].size(), 25165824u);
    EXPECT_FALSE(std::filesystem::exists(CalibrationFirmwarePath("D_d.raw")));
    // With the alternative size, the header describes exactly the samples written.
    cal.sensorGeometry.compactWidth = 100, cal.sensorGeometry.compactHeight = 50;
    cal.compactLayout = 1;
    EXPECT_TRUE(WriteRawDump("a.tif", cal, m_shot.data(), nullptr, 0));
    EXPECT_EQ(cal.reports["a.tif"].size(), 512u + 100u * 50u * 2u);
    EXPECT_EQ(static_cast<std::uint8_t>(cal.reports["a.tif"][10 + 10 * 12 + 8]), (10000u) & 0xFF);
}

// A report opened beforehand gets the header and then the main size's samples, and is closed.
TEST_F(ShotDumps, AnOpenReportGetsTheHeaderAndTheSamples) {
    CStationCalibration& cal = Station();
    std::FILE* file = nullptr;
    ASSERT_TRUE(OpenCalibrationReport(cal, "o.raw", file, "wb"));
    EXPECT_TRUE(WriteOpenRawDump(cal, "HDR!", 4, m_shot.data()));
    ASSERT_FALSE(cal.closed.empty());
    EXPECT_EQ(cal.closed.back(), "o.raw");
    const std::string& out = cal.reports["o.raw"];
    ASSERT_EQ(out.size(), 4u + 25165824u);
    EXPECT_EQ(out.substr(0, 4), "HDR!");
    // Row 1 holds 256: its first sample, little-endian, right behind the header.
    EXPECT_EQ(out.substr(4 + 8192, 2), std::string("\x00\x01", 2));
    ASSERT_TRUE(OpenCalibrationReport(cal, "n.raw", file, "wb"));
    EXPECT_TRUE(WriteOpenRawDump(cal, nullptr, 0, m_shot.data()));
    EXPECT_EQ(cal.reports["n.raw"].size(), 25165824u);
}

TEST_F(ShotDumps, DngDumpIsReadByExiftoolAndLibRaw) {
    CStationCalibration& cal = Station();
    cal.refuseReports = true;
    EXPECT_FALSE(cal.SaveCalibrationDng("d.dng", m_shot.data()));
    const std::string path = CalibrationFirmwarePath("D_d.dng");
    ASSERT_TRUE(std::filesystem::exists(path));
    const std::string bytes = ReadFile(path);
    // Find the preview through directory 0's StripOffsets (entry 8) and check pixel (10, 5).
    const auto le32 = [&](std::size_t at) {
        return std::uint32_t{static_cast<std::uint8_t>(bytes[at])} |
               std::uint32_t{static_cast<std::uint8_t>(bytes[at + 1])} << 8 |
               std::uint32_t{static_cast<std::uint8_t>(bytes[at + 2])} << 16 |
               std::uint32_t{static_cast<std::uint8_t>(bytes[at + 3])} << 24;
    };
    ASSERT_EQ(bytes[8], 22);
    const std::uint32_t preview = le32(10 + 7 * 12 + 8);
    EXPECT_EQ(le32(10 + 11 * 12 + 8), 147456u);
    const std::size_t pixel = preview + (10u * 256u + 5u) * 3u;
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[pixel]), 160);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[pixel + 1]), 161);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[pixel + 2]), 161);
    // Entries in ascending tag order.
    for (int i = 1; i < 22; ++i) {
        const auto tag = [&](int k) {
            return std::uint32_t{static_cast<std::uint8_t>(bytes[10 + 12 * k])} |
                   std::uint32_t{static_cast<std::uint8_t>(bytes[11 + 12 * k])} << 8;
        };
        EXPECT_LT(tag(i - 1), tag(i)) << i;
    }
    if (HasTool("exiftool")) {
        const std::string info = RunTool("exiftool -n -s -a -G1 '" + path + "' 2>&1");
        for (const char* expected : {"CFAPattern2                     : 0 1 1 2", "DefaultCropOrigin               : 64 48",
                                     "DefaultCropSize                 : 4000 3008",
                                     "ColorMatrix1                    : 0.852 -0.326 -0.028 -0.508 1.345 0.174 -0.145 0.296 0.781",
                                     "ImageWidth                      : 256", "StripByteCounts                 : 147456"})
            EXPECT_NE(info.find(expected), std::string::npos) << expected << "\n" << info;
        EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
    }
    if (HasTool("raw-identify")) {
        const std::string info = RunTool("raw-identify -v '" + path + "' 2>&1");
        EXPECT_NE(info.find("Full size:   4096 x 3072"), std::string::npos) << info;
        EXPECT_NE(info.find("Thumb size:   256 x 192"), std::string::npos) << info;
        EXPECT_NE(info.find("Filter pattern: RGGB"), std::string::npos) << info;
    }
}

}  // namespace shot_dumps_test
