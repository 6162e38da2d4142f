// Charge transfer of a frame, readout-channel balance, blemish lists as a bitmap and the
// diffusion defaults.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "calibration/records/DarkData.h"
#include "camera/storage/CalibrationRecord.h"

namespace {

TEST(DarkData, TransferSmearIsTakenFromTheReadNeighbour) {
    CalibrationRecord r;
    r.header.width = 8;
    r.header.height = 1;
    r.header.frameLeft = 10;
    r.header.sensorLeft = 11;
    r.header.fixedShift = 14;
    std::vector<std::uint16_t> frame = {100, 1000, 1000, 1000, 1000, 5000, 5000, 5000, 5000, 200};
    const std::vector<std::uint16_t> input = frame;
    CorrectTransfer(&r, frame.data(), 10);
    EXPECT_EQ(frame, input);  // no transfer model
    r.header.transferFit = {1638, 3277, 0, 0};
    CorrectTransfer(&r, frame.data(), 10);
    EXPECT_EQ(frame, (std::vector<std::uint16_t>{100, 910, 1000, 1000, 1000, 5000, 5000, 5000, 4039, 200}));
}

TEST(DarkData, ChannelBalanceFromLinearitySpans) {
    const struct {
        int channels;
        std::uint16_t out5;
        std::uint32_t f0, f1;
    } cases[] = {{2, 2100, 32768, 36044}, {2, 1900, 36408, 32768}, {2, 2300, 32768, 32768}, {1, 2100, 32768, 32768}};
    for (const auto& c : cases) {
        CalibrationRecord r;
        r.header.readoutChannels = std::uint16_t(c.channels);
        r.linearityPoints.assign(32, 65535);
        const std::uint16_t first[12] = {0, 0, 0, 0, 1000, 1000, 1000, 1000, 3000, 2000, 3000, c.out5};
        std::copy(first, first + 12, r.linearityPoints.begin());
        std::uint32_t f[2];
        GetReadoutChannelBalance(r, f);
        EXPECT_EQ(f[0], c.f0) << c.out5;
        EXPECT_EQ(f[1], c.f1) << c.out5;
    }
}

TEST(DarkData, BlemishListsAsBitmapAndDiffusionDefaults) {
    CalibrationRecord r;
    r.header.width = 40;
    r.header.height = 3;
    r.blemishRows = {0, 0, 0, 0, 1, 0, 2, 0, 33, 0, 0xFF, 0, 5, 0, 0, 0, 0, 0, 0, 0};
    std::vector<std::uint32_t> bits(6, 0xFFFFFFFF);
    ASSERT_TRUE(BlemishListToBitmap(r, bits.data(), 2));
    EXPECT_EQ(bits, (std::vector<std::uint32_t>{0, 0, 0, 0x40000000u, 0, 0}));
    r.blemishRows.clear();
    EXPECT_FALSE(BlemishListToBitmap(r, bits.data(), 2));

    r.header.fixedShift = 14;
    SetDiffusionDefaults(&r, 0.1, -0.05, 0, 0.5);
    EXPECT_EQ(r.header.diffusionDefaults, (std::array<std::int16_t, 4>{3276, -1638, 0, 16384}));
    EXPECT_EQ(r.diffusionValues, r.header.diffusionDefaults);
}

}  // namespace
