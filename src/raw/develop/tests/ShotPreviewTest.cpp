#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "kernels/BitMap32Buffer.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/HardwarePreview.h"
#include "raw/develop/ShotFrameCorrection.h"
#include "raw/develop/ShotPreview.h"
#include "raw/develop/ShotSeries.h"
#include "raw/develop/tests/DevelopTestSupport.h"

namespace shot_preview_test {

// What the preview callback was handed: (first row, rows, columns) and the pixels of each
// call (empty for the end of a picture).
struct SCall {
    int first, rows, columns;
    std::vector<std::uint16_t> pixels;
};
std::vector<SCall> gCalls;

void Record(std::int32_t first, std::int32_t rows, std::int32_t columns, const std::uint16_t* pixels) {
    SCall call{first, rows, columns, {}};
    if (pixels != nullptr)
        call.pixels.assign(pixels, pixels + static_cast<std::size_t>(rows) * columns * 3);
    gCalls.push_back(call);
}

// A frame with 2-sample margins whose sites take the value of their colour.
struct SFlatShot {
    static constexpr int kWidth = 20, kHeight = 16;
    std::vector<std::uint8_t> raw, dark, gain;
    CRawShotImage image;
    SFlatShot()
        : raw(kWidth * kHeight * 2 + 16), dark(raw.size()), gain(raw.size()),
          image(kWidth, kHeight, std::array<std::uint8_t*, 3>{raw.data(), dark.data(), gain.data()}) {
        image.SetupSensor(7, 3, false, false); // margins 4 on every side
        const std::vector<std::uint16_t> mosaic = FlatMosaic(kWidth, kHeight, 100, 200, 300, 400);
        std::copy(mosaic.begin(), mosaic.end(), image.GetBuffer(CRawShotImage::eRawFrame, 0));
        gCalls.clear();
    }
    void Sink(int step, int top, int left, int bottom, int right) {
        SetPreviewSink(image, SPreviewRequest{&Record, step, top, left, bottom, right});
    }
};

class ShotPreviewTest : public RawDevelopTest {};

TEST_F(ShotPreviewTest, SinkStepsSizesAndFlush) {
    SFlatShot shot; // active 12 x 8
    const std::pair<int, int> steps[] = {{1, 2}, {2, 2}, {3, 4}, {16, 16}, {20, 16}};
    for (const auto& [asked, used] : steps) {
        shot.Sink(asked, 4, 4, 12, 16);
        EXPECT_EQ(shot.image.GetPreviewSink().step, used) << asked;
    }
    shot.Sink(2, 4, 4, 12, 16);
    EXPECT_EQ(shot.image.GetPreviewSink().columns, 6);
    EXPECT_EQ(shot.image.GetPreviewSink().rows, 4);
    shot.image.TurnTo(90);
    shot.Sink(2, 4, 4, 12, 16);
    EXPECT_EQ(shot.image.GetPreviewSink().columns, 4);
    EXPECT_EQ(shot.image.GetPreviewSink().rows, 6);
    int rows = 0, columns = 0;
    GetPreviewSize(shot.image, 2, rows, columns);
    EXPECT_EQ(rows, 6);
    EXPECT_EQ(columns, 4);

    const std::uint16_t pixel[3] = {1, 2, 3};
    shot.image.FlushPreview(1, 1, pixel);
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[0].pixels, (std::vector<std::uint16_t>{1, 2, 3}));
    EXPECT_TRUE(gCalls[1].pixels.empty());
    EXPECT_EQ(shot.image.GetPreviewSink().rowsDelivered, 1);
    shot.image.ClearPreviewCallback();
    shot.image.FlushPreview(1, 1, pixel);
    EXPECT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(shot.image.GetPreviewSink().rowsDelivered, 0);
}

TEST_F(ShotPreviewTest, RowsBinIncrementallyAndClippedBlocksShowWhiteOnlyUnturned) {
    SFlatShot shot;
    shot.Sink(2, 4, 4, 12, 16);
    // A clipped developed sample in the block of preview pixel (1, 2).
    shot.image.GetClippingMask()->SetBit(3, 4);
    DeliverPreviewRows(5, shot.image); // completes no preview row
    EXPECT_TRUE(gCalls.empty());
    DeliverPreviewRows(8, shot.image);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].first, 0);
    EXPECT_EQ(gCalls[0].rows, 2);
    EXPECT_EQ(gCalls[0].columns, 6);
    const std::vector<std::uint16_t>& p = gCalls[0].pixels;
    // Red 100, the greens' mean 250, blue 400.
    EXPECT_EQ(std::vector<std::uint16_t>(p.begin(), p.begin() + 3), (std::vector<std::uint16_t>{100, 250, 400}));
    const std::size_t clipped = (1 * 6 + 2) * 3;
    EXPECT_EQ(std::vector<std::uint16_t>(p.begin() + clipped, p.begin() + clipped + 3),
              (std::vector<std::uint16_t>{65535, 65535, 65535}));
    DeliverPreviewRows(16, shot.image);
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[1].first, 2);
    EXPECT_EQ(gCalls[1].rows, 2);

    // Turned, the same block shows its binned colour.
    SFlatShot turned;
    turned.image.TurnTo(90);
    turned.Sink(2, 4, 4, 12, 16);
    turned.image.GetClippingMask()->SetBit(3, 4);
    DeliverPreviewRows(16, turned.image);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].columns, 4);
    for (std::size_t i = 0; i < gCalls[0].pixels.size(); i += 3)
        ASSERT_EQ(gCalls[0].pixels[i], 100) << i;
}

// Every 2 x 2 block of the active area holds its own level, so each preview pixel shows where
// the turn put it: 90 to row k, column W - 1 - r; 180 to R - 1 - r, C - 1 - k; 270 to
// H - 1 - k, r.
TEST_F(ShotPreviewTest, ATurnedPreviewPutsEachBlockWhereItsTurnSays) {
    for (int rotation : {0, 90, 180, 270}) {
        SFlatShot shot; // active 12 x 8: 4 block rows of 6 blocks
        const auto level = [](int r, int k) { return std::uint16_t(1000 + 16 * r + k); };
        std::uint16_t* raw = shot.image.GetBuffer(CRawShotImage::eRawFrame, 0);
        for (int y = 4; y < 12; ++y)
            for (int x = 4; x < 16; ++x)
                raw[y * SFlatShot::kWidth + x] = level((y - 4) / 2, (x - 4) / 2);
        shot.image.TurnTo(rotation);
        shot.Sink(2, 4, 4, 12, 16);
        DeliverPreviewRows(16, shot.image);
        const bool sideways = rotation == 90 || rotation == 270;
        const int rows = sideways ? 6 : 4, columns = sideways ? 4 : 6;
        ASSERT_EQ(gCalls.size(), 1u) << rotation;
        ASSERT_EQ(gCalls[0].rows, rows) << rotation;
        ASSERT_EQ(gCalls[0].columns, columns) << rotation;
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 6; ++k) {
                const auto [row, column] = rotation == 90    ? std::pair{k, columns - 1 - r}
                                           : rotation == 180 ? std::pair{rows - 1 - r, columns - 1 - k}
                                           : rotation == 270 ? std::pair{rows - 1 - k, r}
                                                             : std::pair{r, k};
                const std::uint16_t* p = &gCalls[0].pixels[(static_cast<std::size_t>(row) * columns + column) * 3];
                EXPECT_EQ(std::vector<std::uint16_t>(p, p + 3), std::vector<std::uint16_t>(3, level(r, k)))
                    << rotation << " block " << r << "," << k;
            }
    }
}

TEST_F(ShotPreviewTest, BalancedDeliveryStartsAtTheRegionUsesTheSecondGainsAndShowsClippingWhite) {
    SFlatShot shot;
    shot.image.SetRawColorCorrection(nullptr);
    shot.image.SetISOGains({2.0, 1.0, 0.5});
    // The region starts 3 preview rows (of 2) below the top margin.
    shot.Sink(2, 4 + 6, 4, 12, 16);
    // A clipped developed sample under preview pixel (3, 2).
    shot.image.GetClippingMask()->SetBit(7, 4);
    DeliverBalancedPreviewRows(16, shot.image);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].first, 3);
    EXPECT_EQ(gCalls[0].rows, 1);
    EXPECT_EQ(gCalls[0].columns, 6);
    EXPECT_EQ(std::vector<std::uint16_t>(gCalls[0].pixels.begin(), gCalls[0].pixels.begin() + 3),
              (std::vector<std::uint16_t>{200, 250, 200}));
    EXPECT_EQ(std::vector<std::uint16_t>(gCalls[0].pixels.begin() + 6, gCalls[0].pixels.begin() + 9),
              (std::vector<std::uint16_t>{65535, 65535, 65535}));
    EXPECT_EQ(std::vector<std::uint16_t>(gCalls[0].pixels.begin() + 9, gCalls[0].pixels.begin() + 12),
              (std::vector<std::uint16_t>{200, 250, 200}));
    // A sink never set up bins nothing.
    SFlatShot bare;
    bare.image.SetPreviewCallback(&Record);
    DeliverPreviewRows(16, bare.image);
    DeliverBalancedPreviewRows(16, bare.image);
    EXPECT_EQ(gCalls.size(), 0u);
}

// A back held upright: its sink was sized turned (4 columns of 6 rows), but the region's
// development delivers unturned rows of the active width (6 pixels of 4 rows).
TEST_F(ShotPreviewTest, RegionDevelopmentOfATurnedShotDeliversItsRows) {
    m_preferences.fChargeTransferCorrection = false;
    m_preferences.fRowCorrectionType = 0;
    SFlatShot shot;
    shot.image.SetRawColorCorrection(nullptr);
    shot.image.TurnTo(90);
    shot.Sink(2, 4, 4, 12, 16);
    ASSERT_EQ(shot.image.GetPreviewSink().columns, 4);
    shot.image.BeginShot(0, 1);
    const std::uint32_t rowBytes = SFlatShot::kWidth * 2;
    for (std::uint32_t rows = 1; rows <= SFlatShot::kHeight; ++rows)
        CorrectShotFrame(rows * rowBytes, shot.image, false);
    int delivered = 0;
    for (const SCall& call : gCalls) {
        EXPECT_EQ(call.first, delivered);
        EXPECT_EQ(call.columns, 6);
        for (std::size_t i = 0; i < call.pixels.size(); i += 3)
            ASSERT_EQ(std::vector<std::uint16_t>(call.pixels.begin() + i, call.pixels.begin() + i + 3),
                      (std::vector<std::uint16_t>{100, 250, 400}))
                << i;
        delivered += call.rows;
    }
    EXPECT_EQ(delivered, 4);
}

TEST_F(ShotPreviewTest, ShotCorrectionFeedsThePreviewRowByRowAndEndsIt) {
    m_preferences.fChargeTransferCorrection = false;
    m_preferences.fRowCorrectionType = 0;
    SFlatShot shot;
    shot.Sink(2, 4, 4, 12, 16);
    shot.image.BeginShot(0, 0);
    const std::uint32_t rowBytes = SFlatShot::kWidth * 2;
    for (std::uint32_t rows = 1; rows <= SFlatShot::kHeight; ++rows)
        CorrectShotFrame(rows * rowBytes, shot.image, false);
    int delivered = 0;
    for (const SCall& call : gCalls) {
        EXPECT_EQ(call.first, delivered);
        delivered += call.rows;
    }
    EXPECT_EQ(delivered, 4);
    EXPECT_GT(gCalls.size(), 2u);
    const std::size_t before = gCalls.size();
    ProcessReceivedShot(shot.image);
    ASSERT_EQ(gCalls.size(), before + 1);
    EXPECT_EQ(gCalls.back().first, 4);
    EXPECT_EQ(gCalls.back().rows, 0);
    EXPECT_TRUE(gCalls.back().pixels.empty());
}

TEST_F(ShotPreviewTest, RawPreviewRendersTheActiveAreaAtStepFour) {
    SFlatShot shot;
    shot.image.SetPreviewCallback(&Record);
    std::vector<std::uint16_t> picture(2 * 3 * 3, 0);
    EXPECT_TRUE(RenderRawPreview(4, shot.image, picture.data(), true, nullptr));
    for (std::size_t i = 0; i < picture.size(); i += 3)
        EXPECT_EQ((std::vector<std::uint16_t>(picture.begin() + i, picture.begin() + i + 3)),
                  (std::vector<std::uint16_t>{100, 250, 400}));
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(shot.image.GetPreviewCallback(), &Record);
}

} // namespace shot_preview_test
