#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "raw/corrections/DiffusionTileCalibration.h"

namespace diffusion_tile_calibration_test {

// A frame of w x h whose phases take the four values (red, G1, G2, blue).
std::vector<std::uint16_t> PhaseFrame(int w, int h, int red, int g1, int g2, int blue) {
    std::vector<std::uint16_t> f(static_cast<std::size_t>(w) * h);
    const int values[4] = {red, g1, g2, blue};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f[static_cast<std::size_t>(y) * w + x] =
                static_cast<std::uint16_t>(values[2 * (y & 1) + (x & 1)]);
    return f;
}

// A 200 x 200 sensor: 4 x 4 tiles from (0, 0), reference shot of zeros added.
struct SCalibration {
    static constexpr int kSide = 200;
    SDiffusionGeometry geometry{kSide, kSide, 0, 0, 0, 0};
    CDiffusionTileCalibration calibration;
    explicit SCalibration(bool eightShot = false) {
        calibration.Init(&geometry, eightShot);
        std::vector<std::uint16_t> reference(kSide * kSide, 0);
        EXPECT_TRUE(calibration.AddShot(0, reference.data(), nullptr, kSide));
    }
    // A shot of true colours (red, green, blue) whose greens take x of their red and y of
    // their blue vertical neighbours.
    void AddLeakyShot(int number, int red, int green, int blue, double x, double y) {
        std::vector<std::uint16_t> shot = PhaseFrame(kSide, kSide, red, static_cast<int>(green + y * blue),
                                                     static_cast<int>(green + x * red), blue);
        EXPECT_TRUE(calibration.AddShot(number, shot.data(), nullptr, kSide));
    }
};

TEST(DiffusionTileCalibration, GridIsCentredOnTheSensor) {
    const struct {
        SDiffusionGeometry geometry;
        int across, down, originX, originY;
    } cases[] = {
        {{2030, 1530, 0, 0, 0, 0}, 40, 30, 15, 15},
        {{2080, 1530, 2, 4, 10, 6}, 40, 30, 48, 17}, // 41 tiles of width: 40 used, origin shifted
        {{99, 99, 0, 0, 0, 0}, 0, 0, 49, 49},
    };
    for (const auto& c : cases) {
        CDiffusionTileCalibration calibration;
        calibration.Init(&c.geometry, false);
        EXPECT_EQ(calibration.GetTilesAcross(), c.across);
        EXPECT_EQ(calibration.GetTilesDown(), c.down);
        EXPECT_EQ(calibration.GetOriginX(), c.originX);
        EXPECT_EQ(calibration.GetOriginY(), c.originY);
        EXPECT_EQ(calibration.GetTileSize(), 50);
    }
}

TEST(DiffusionTileCalibration, ShotsAreClassifiedByTheirFirstTile) {
    const struct {
        const char* name;
        int red, g1, g2, blue;
        bool eightShot;
        int role; // -1: none
    } cases[] = {
        {"blue high whatever else", 50000, 50000, 50000, 61000, false, CDiffusionTileCalibration::eBlueHigh},
        {"red", 40000, 9000, 9000, 2000, false, CDiffusionTileCalibration::eRed},
        {"blue", 2000, 9000, 9000, 40000, false, CDiffusionTileCalibration::eBlue},
        {"green", 2000, 8000, 8000, 2000, false, CDiffusionTileCalibration::eGreen},
        {"magenta", 20000, 5000, 5000, 20000, false, CDiffusionTileCalibration::eMagenta},
        {"red matching G2, eight shots", 8000, 8000, 8000, 2000, true,
         CDiffusionTileCalibration::eRedMatchingG2},
        {"red matching G2 needs eight shots", 8000, 8000, 8000, 2000, false, -1},
        {"blue matching G1, eight shots", 2000, 8000, 8000, 8000, true,
         CDiffusionTileCalibration::eBlueMatchingG1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SCalibration s(c.eightShot);
        std::vector<std::uint16_t> shot = PhaseFrame(200, 200, c.red, c.g1, c.g2, c.blue);
        ASSERT_TRUE(s.calibration.AddShot(3, shot.data(), nullptr, 200));
        for (int role = 0; role < CDiffusionTileCalibration::eRoleCount; ++role)
            EXPECT_EQ(s.calibration.GetRoleShot(role), role == c.role ? 2 : -1) << role;
        EXPECT_EQ(s.calibration.GetShotTileMeans(3, 3, 3)[3], c.blue);
    }
    // Without a reference a shot is not taken.
    CDiffusionTileCalibration bare;
    SDiffusionGeometry geometry{200, 200, 0, 0, 0, 0};
    bare.Init(&geometry, false);
    std::vector<std::uint16_t> shot = PhaseFrame(200, 200, 1, 2, 3, 4);
    EXPECT_FALSE(bare.AddShot(1, shot.data(), nullptr, 200));
}

TEST(DiffusionTileCalibration, ShotsLoseTheReferenceGainedAndTileMeansTakeRunningMedians) {
    SCalibration s;
    std::vector<std::uint16_t> reference = PhaseFrame(200, 200, 100, 100, 100, 100);
    ASSERT_TRUE(s.calibration.AddShot(0, reference.data(), nullptr, 200));
    std::vector<std::uint16_t> shot = PhaseFrame(200, 200, 1100, 2100, 3100, 90);
    std::vector<std::uint16_t> gain(200 * 200, 0x4000); // 0.5
    // One hot red sample inside tile (0, 0): the running median of three hides it.
    shot[10 * 200 + 20] = 60000;
    ASSERT_TRUE(s.calibration.AddShot(1, shot.data(), gain.data(), 200));
    EXPECT_EQ(shot[0], 500);
    EXPECT_EQ(shot[201], 0); // blue below its reference
    const std::uint16_t* means = s.calibration.GetShotTileMeans(1, 0, 0);
    EXPECT_EQ(means[0], 500);
    EXPECT_EQ(means[1], 1000);
    EXPECT_EQ(means[2], 1500);
    EXPECT_EQ(means[3], 0);
}

TEST(DiffusionTileCalibration, RedAndBlueShotsGiveTheLeakOfEachTile) {
    SCalibration s;
    s.AddLeakyShot(1, 40000, 8000, 2000, 0.02, 0.03);
    s.AddLeakyShot(2, 2000, 8000, 40000, 0.02, 0.03);
    ASSERT_TRUE(s.calibration.Compute()) << s.calibration.GetErrorText();
    double above[4], left[4], right[4], below[4];
    s.calibration.GetTile(2, 1, above, left, right, below);
    const double expected[4] = {0.02, 0.025, 0.025, 0.03};
    for (int p = 0; p < 4; ++p) {
        EXPECT_NEAR(above[p], expected[p], 2e-4) << p;
        EXPECT_DOUBLE_EQ(below[p], above[p]);
        EXPECT_EQ(left[p], 0.0);
        EXPECT_EQ(right[p], 0.0);
    }
    // Without a blue shot nothing can be solved.
    SCalibration red;
    red.AddLeakyShot(1, 40000, 8000, 2000, 0.02, 0.03);
    EXPECT_FALSE(red.calibration.Compute());
    EXPECT_EQ(red.calibration.GetErrorText(), "CalcRGGBDiffusion() failed");
    // A blue-high shot whose corrected G1 stays far above G2 fails the check.
    SCalibration high;
    high.AddLeakyShot(1, 40000, 8000, 2000, 0.02, 0.03);
    high.AddLeakyShot(2, 2000, 8000, 40000, 0.02, 0.03);
    std::vector<std::uint16_t> shot = PhaseFrame(200, 200, 1000, 30000, 8000, 61000);
    ASSERT_TRUE(high.calibration.AddShot(3, shot.data(), nullptr, 200));
    EXPECT_FALSE(high.calibration.Compute());
    EXPECT_NE(high.calibration.GetErrorText().find("rggb(0,0)["), std::string::npos);
    EXPECT_NE(high.calibration.GetErrorText().find("CheckBlueHigh() failed"), std::string::npos);
}

TEST(DiffusionTileCalibration, FileLayoutRoundTripsAndShortFilesAreRefused) {
    SDiffusionGeometry geometry{2030, 1530, 0, 0, 0, 0};
    CDiffusionTileCalibration calibration;
    calibration.Init(&geometry, false);
    double coefficients[16];
    for (int k = 0; k < 16; ++k)
        coefficients[k] = 0.001 * (k + 1);
    calibration.SetTileCoefficients(29, 39, coefficients);
    std::vector<std::uint8_t> file(calibration.GetWriteSize());
    ASSERT_EQ(calibration.Write(file.data(), file.size()), 153624u);
    const std::uint8_t header[24] = {1,  0, 0, 0, 50, 0, 0, 0, 40, 0, 0, 0,
                                     30, 0, 0, 0, 15, 0, 0, 0, 15, 0, 0, 0};
    EXPECT_TRUE(std::equal(header, header + 24, file.begin()));
    EXPECT_EQ(calibration.Write(file.data(), file.size() - 1), 0u);

    CDiffusionTileCalibration read;
    read.Init(&geometry, false);
    ASSERT_TRUE(read.Read(file.data(), file.size()));
    EXPECT_EQ(read.GetTilesAcross(), 40);
    EXPECT_EQ(read.GetOriginY(), 15);
    double above[4], left[4], right[4], below[4];
    read.GetTile(29, 39, above, left, right, below);
    EXPECT_DOUBLE_EQ(above[0], 0.001);
    EXPECT_DOUBLE_EQ(below[3], 0.016);
    read.GetTile(0, 0, above, left, right, below);
    EXPECT_EQ(above[0], 0.0);

    // 24 bytes declaring one tile; a wrong version; tile counts whose product overflows 32 bits.
    std::vector<std::uint8_t> one(header, header + 24);
    one[8] = 1;
    one[12] = 1;
    EXPECT_FALSE(read.Read(one.data(), one.size()));
    std::vector<std::uint8_t> version(file);
    version[0] = 2;
    EXPECT_FALSE(read.Read(version.data(), version.size()));
    std::vector<std::uint8_t> huge(file);
    for (int i = 8; i < 16; ++i)
        huge[static_cast<std::size_t>(i)] = i % 4 == 3 ? 0x7F : 0xFF;
    EXPECT_FALSE(read.Read(huge.data(), huge.size()));
    EXPECT_FALSE(read.Read(file.data(), 23));
}

TEST(DiffusionTileCalibration, CorrectionTakesEachNeighboursLeakFromUncorrectedRows) {
    SDiffusionGeometry geometry{200, 200, 0, 0, 0, 0};
    CDiffusionTileCalibration calibration;
    calibration.Init(&geometry, false);
    // Zero coefficients leave every sample alone.
    double zero[16] = {};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            calibration.SetTileCoefficients(row, column, zero);
    std::mt19937 random(7);
    std::vector<std::uint16_t> noise(200 * 200);
    for (auto& v : noise)
        v = static_cast<std::uint16_t>(random() & 0xFFFF);
    std::vector<std::uint16_t> copy = noise;
    ApplyDiffusionCorrection(calibration, noise.data(), 200, nullptr);
    EXPECT_EQ(noise, copy);

    // 1/64 from the neighbours above and below of every phase.
    double leak[16] = {};
    for (int p = 0; p < 4; ++p)
        leak[p] = leak[12 + p] = 1.0 / 64;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            calibration.SetTileCoefficients(row, column, leak);
    const struct {
        const std::uint16_t* gain;
        int red, g1, g2;
    } cases[] = {
        // red: 1000 (1 + 2/64) - 2 x 3000 / 64 = 937.5; G1: 2062.5 - 125; G2 from the
        // uncorrected red rows: 3093.75 - 2000 / 64.
        {nullptr, 937, 1937, 3062},
    };
    std::vector<std::uint16_t> half(200 * 200, 0x4000);
    for (const auto& c : cases) {
        std::vector<std::uint16_t> frame = PhaseFrame(200, 200, 1000, 2000, 3000, 4000);
        ApplyDiffusionCorrection(calibration, frame.data(), 200, c.gain);
        EXPECT_EQ(frame[100 * 200 + 100], c.red);
        EXPECT_EQ(frame[100 * 200 + 101], c.g1);
        EXPECT_EQ(frame[101 * 200 + 100], c.g2);
        EXPECT_EQ(frame[0], 1000); // the frame's edge is left
    }
    // Neighbours scaled by a gain of one half: 1031.25 - 2 x 1500 / 64.
    std::vector<std::uint16_t> frame = PhaseFrame(200, 200, 1000, 2000, 3000, 4000);
    ApplyDiffusionCorrection(calibration, frame.data(), 200, half.data());
    EXPECT_EQ(frame[100 * 200 + 100], 984);
}

} // namespace diffusion_tile_calibration_test
