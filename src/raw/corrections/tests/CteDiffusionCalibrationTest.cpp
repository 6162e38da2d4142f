#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "raw/corrections/CteDiffusionCalibration.h"

namespace cte_diffusion_calibration_test {

// A frame of w x h whose phases take (red, G1, G2, blue); from column `split` on (when above 0)
// G1 takes `rightG1`.
std::vector<std::uint16_t> CtePhaseFrame(int w, int h, int red, int g1, int g2, int blue, int split = 0,
                                         int rightG1 = 0) {
    std::vector<std::uint16_t> f(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int values[4] = {red, split > 0 && x >= split ? rightG1 : g1, g2, blue};
            f[static_cast<std::size_t>(y) * w + x] =
                static_cast<std::uint16_t>(values[2 * (y & 1) + (x & 1)]);
        }
    return f;
}

// A 220 x 220 frame with the active area (10, 10)-(210, 210): 4 x 4 tiles from (10, 10).
struct SCte {
    static constexpr int kSide = 220;
    CCteDiffusionCalibration calibration;
    explicit SCte(int split = 0) {
        SCteGeometry geometry{10, 10, 210, 210, split, kSide};
        calibration.Init(&geometry);
        std::vector<std::uint16_t> zero(kSide * kSide, 0);
        calibration.AddShot(zero.data(), kSide, 0);
    }
    // True colours whose greens take x of their red and y of their blue vertical neighbours.
    void AddLeaky(int index, int red, int green, int blue, double x, double y) {
        std::vector<std::uint16_t> shot = CtePhaseFrame(kSide, kSide, red, static_cast<int>(green + y * blue),
                                                        static_cast<int>(green + x * red), blue);
        calibration.AddShot(shot.data(), kSide, index);
    }
};

TEST(CteDiffusionCalibration, SectionLayoutRoundTripsAndDamagedSectionsAreRefused) {
    const int w = 2030, h = 1530;
    SCteGeometry geometry{0, 0, w, h, 0, w};
    CCteDiffusionCalibration calibration;
    calibration.Init(&geometry);
    EXPECT_EQ(calibration.GetTilesAcross(), 40);
    EXPECT_EQ(calibration.GetTilesDown(), 30);
    EXPECT_EQ(calibration.GetOriginX(), 15);
    EXPECT_EQ(calibration.GetOriginY(), 15);
    std::vector<std::uint16_t> shot = CtePhaseFrame(w, h, 0, 0, 0, 0);
    calibration.AddShot(shot.data(), w, 0);
    shot = CtePhaseFrame(w, h, 1000, 2000, 3000, 4000);
    calibration.AddShot(shot.data(), w, 1);
    shot = CtePhaseFrame(w, h, 500, 600, 700, 800);
    calibration.AddShot(shot.data(), w, 3);
    calibration.crosstalkLeft = 0.25;
    calibration.transferVertical = 1.5e-6;
    const std::vector<std::uint8_t> section = calibration.Write();
    ASSERT_EQ(section.size(), 19544u);
    const std::uint8_t head[8] = {3, 0, 0, 0, 0x58, 0x4C, 0, 0};
    EXPECT_TRUE(std::equal(head, head + 8, section.begin()));
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(section[at] | section[at + 1] << 8 | section[at + 2] << 16 |
                                          section[at + 3] << 24);
    };
    // The record after the two header words: pointer slots zero, then the counts and grid.
    for (std::size_t at = 8; at < 8 + 192; ++at)
        ASSERT_EQ(section[at], 0) << at;
    const std::uint32_t fields[] = {3, 50, 40, 30, 15, 15, 3, 3};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(u32(8 + 192 + 4 * i), fields[i]) << i;
    // Crosstalk of the left half at 288: 0.25 = 0x3FD0000000000000.
    EXPECT_EQ(u32(8 + 288), 0u);
    EXPECT_EQ(u32(8 + 292), 0x3FD00000u);
    // Shot 1's tile means, then shot 3's, after the record.
    EXPECT_EQ(section[344], 0xE8); // 1000
    EXPECT_EQ(section[345], 0x03);
    EXPECT_EQ(section[344 + 6], 0xA0);    // 4000
    EXPECT_EQ(section[344 + 9600], 0xF4); // 500

    CCteDiffusionCalibration read;
    read.Init(nullptr);
    ASSERT_TRUE(read.Read(section.data(), section.size()));
    EXPECT_EQ(read.GetTilesAcross(), 40);
    EXPECT_EQ(read.GetOriginY(), 15);
    EXPECT_DOUBLE_EQ(read.crosstalkLeft, 0.25);
    EXPECT_DOUBLE_EQ(read.transferVertical, 1.5e-6);
    EXPECT_EQ(read.GetTileMeans(3, 39, 29)[3], 800);
    EXPECT_EQ(read.Write(), section);

    std::vector<std::uint8_t> damaged = section;
    damaged[0] = 2;
    EXPECT_FALSE(read.Read(damaged.data(), damaged.size()));
    damaged = section;
    damaged[4] += 1; // size that does not match the grid
    EXPECT_FALSE(read.Read(damaged.data(), damaged.size()));
    EXPECT_FALSE(read.Read(section.data(), section.size() - 1));
    damaged = section;
    for (std::size_t at = 8 + 200; at < 8 + 208; ++at)
        damaged[at] = 0xFF; // tile counts of -1
    EXPECT_FALSE(read.Read(damaged.data(), damaged.size()));

    // No tiles across but 64 Mi rows of them: the section's size says nothing about the rows,
    // so the grid is refused and the calibration keeps what it read before. No tiles either
    // way is an empty grid.
    for (const std::uint32_t down : {0x04000000u, 0u}) {
        std::vector<std::uint8_t> header(section.begin(), section.begin() + 8 + 336);
        header[4] = 0x58, header[5] = 0x01; // 344 bytes
        for (int i = 0; i < 4; ++i) {
            header[8 + 200 + i] = 0;
            header[8 + 204 + i] = static_cast<std::uint8_t>(down >> (8 * i));
        }
        EXPECT_EQ(read.Read(header.data(), header.size()), down == 0) << down;
        EXPECT_EQ(read.GetTilesDown(), down == 0 ? 0 : 30);
    }
}

TEST(CteDiffusionCalibration, OneHalfHasNoSeamAndLaterShotsAreIgnored) {
    SCte one;
    EXPECT_EQ(one.calibration.GetTransferShot(), 3);
    one.AddLeaky(1, 8000, 2000, 1000, 0, 0);
    EXPECT_EQ(one.calibration.GetSeamMeans(1, 0), nullptr);
    EXPECT_EQ(one.calibration.FitCrosstalkDifference(), 0.0);
    EXPECT_EQ(one.calibration.GetShotsAdded(), 2);
    one.AddLeaky(21, 8000, 2000, 1000, 0, 0);
    EXPECT_EQ(one.calibration.GetShotsAdded(), 2);
    EXPECT_EQ(one.calibration.GetTileMeans(1, 0, 0)[0], 8000);

    // Two halves: the right half's G1 100 lower in a red shot is a crosstalk difference of
    // 100 / 8000.
    SCte two(110);
    EXPECT_EQ(two.calibration.GetTransferShot(), 2);
    std::vector<std::uint16_t> shot =
        CtePhaseFrame(SCte::kSide, SCte::kSide, 8000, 2000, 2000, 1000, 110, 1900);
    two.calibration.AddShot(shot.data(), SCte::kSide, 1);
    const std::uint16_t* seam = two.calibration.GetSeamMeans(1, 2);
    ASSERT_NE(seam, nullptr);
    EXPECT_EQ(seam[1], 2000);
    EXPECT_EQ(seam[5], 1900);
    EXPECT_DOUBLE_EQ(two.calibration.FitCrosstalkDifference(), 0.0125);
}

TEST(CteDiffusionCalibration, TileCoefficientsSolveShotsOneAndThreeAfterTheTransferModel) {
    SCte s;
    s.AddLeaky(1, 40000, 8000, 2000, 0.02, 0.03);
    s.AddLeaky(3, 2000, 8000, 40000, 0.02, 0.03);
    double t[16];
    ASSERT_TRUE(s.calibration.GetTileCoefficients(2, 3, t));
    const double expected[4] = {0.02, 0.025, 0.025, 0.03};
    for (int p = 0; p < 4; ++p) {
        EXPECT_NEAR(t[p], expected[p], 2e-4);
        EXPECT_EQ(t[12 + p], t[p]);
        EXPECT_EQ(t[4 + p], 0.0);
        EXPECT_EQ(t[8 + p], 0.0);
    }
    EXPECT_FALSE(s.calibration.GetTileCoefficients(4, 0, t));
    ASSERT_TRUE(s.calibration.FitRows());
    const double* intercepts = s.calibration.GetRowFits(0);
    const double* slopes = s.calibration.GetRowFits(1);
    for (int p = 0; p < 4; ++p) {
        EXPECT_NEAR(intercepts[8 + p], expected[p], 2e-4);
        EXPECT_EQ(intercepts[8 + 4 + p], 0.0); // no horizontal coefficients
        EXPECT_NEAR(slopes[8 + p], 0.0, 1e-12);
    }

    // The model: tile (1, 0) of the left half lies d = 85 from the readout, so a transfer loss
    // of 1/1024 gives h = -85/1024; red 1000 next to G1 2000 becomes 916.99.
    SCte model;
    std::vector<std::uint16_t> shot = CtePhaseFrame(SCte::kSide, SCte::kSide, 1000, 2000, 3000, 4000);
    model.calibration.AddShot(shot.data(), SCte::kSide, 1);
    model.calibration.transferLeft = 1.0 / 1024;
    double m[4];
    model.calibration.CorrectedTileMeans(1, 1, 0, m);
    EXPECT_EQ(m[0], 916.0);
    model.calibration.transferLeft = 0.0;
    model.calibration.transferVertical = 1.0 / 1024; // v = -(25 + 10) / 1024 at tile row 0
    model.calibration.CorrectedTileMeans(1, 1, 0, m);
    EXPECT_EQ(m[0], static_cast<double>(static_cast<int>(-35.0 / 1024 * 3000 + (1 + 35.0 / 1024) * 1000)));
}

TEST(CteDiffusionCalibration, EdgeShotMeasuresCrosstalkAndVerticalTransfer) {
    const int side = 220;
    SCteGeometry geometry{10, 10, 210, 210, 0, side};
    geometry.rows = side;
    geometry.edgeStrips = true;
    geometry.flags = 0x80;
    geometry.readoutRow = 214;
    CCteDiffusionCalibration calibration;
    calibration.Init(&geometry);
    std::vector<std::uint16_t> frame(side * side, 100);
    calibration.AddShot(frame.data(), side, 0);
    for (int y = 10; y < 210; ++y)
        for (int x = 10; x < 210; ++x)
            frame[static_cast<std::size_t>(y) * side + x] = 1100;
    // The first active column keeps 50 of its 1000 over the columns beyond its neighbour.
    for (int y = 10; y < 210; ++y) {
        frame[static_cast<std::size_t>(y) * side + 9] = 1100;
        frame[static_cast<std::size_t>(y) * side + 10] = 1050;
        frame[static_cast<std::size_t>(y) * side + 11] = 100;
        frame[static_cast<std::size_t>(y) * side + 12] = 1000;
    }
    // A read-out trail of 2 against the first active row's step of 1000 over 10 transfers.
    for (int x = 0; x < side; ++x)
        frame[static_cast<std::size_t>(214) * side + x] = 102;
    calibration.AddShot(frame.data(), side, 3);
    EXPECT_DOUBLE_EQ(calibration.crosstalkLeft, 0.05);
    EXPECT_DOUBLE_EQ(calibration.crosstalkRight, 0.05);
    EXPECT_DOUBLE_EQ(calibration.transferVertical, 0.0002);
    EXPECT_DOUBLE_EQ(calibration.transferLeft, 0.0018);
    // The strips above the active area did not change between the shots.
    ASSERT_EQ(calibration.GetEdgeMeans(3, 0).size(), 4u);
    EXPECT_EQ(calibration.GetEdgeMeans(0, 0)[0], 100);
    EXPECT_EQ(calibration.GetEdgeMeans(3, 0)[0], 0);
}

TEST(CteDiffusionCalibration, ReadoutColumnsGiveCrosstalkAndHorizontalTransferOfOneHalf) {
    const int side = 220;
    SCteGeometry geometry{10, 10, 210, 210, 0, side};
    geometry.rows = side;
    geometry.flags = 0x60;
    geometry.referenceColumn = 214;
    geometry.readoutColumn = 215;
    CCteDiffusionCalibration calibration;
    calibration.Init(&geometry);
    std::vector<std::uint16_t> frame(side * side, 100);
    calibration.AddShot(frame.data(), side, 0);
    for (int y = 10; y < 210; ++y) {
        std::uint16_t* row = frame.data() + static_cast<std::size_t>(y) * side;
        std::fill(row + 10, row + 210, std::uint16_t{1100});
        row[9] = 150;    // 50 over the reference column 214 against the edge step of 1000
        row[10] = 1150;
        row[215] = 102;  // a trail of 2 after 10 transfers
    }
    calibration.AddShot(frame.data(), side, 3);
    EXPECT_DOUBLE_EQ(calibration.crosstalkLeft, 0.05);
    // The trailing ratio 2 / 1000 plus the crosstalk, per transfer.
    EXPECT_NEAR(calibration.transferLeft, 0.0052, 1e-12);
    EXPECT_EQ(calibration.transferRight, calibration.transferLeft);
    EXPECT_EQ(calibration.transferVertical, 0.0);
}

} // namespace cte_diffusion_calibration_test
