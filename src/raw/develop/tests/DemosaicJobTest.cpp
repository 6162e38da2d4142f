#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "raw/develop/BandDemosaic.h"
#include "raw/develop/BilinearDemosaic.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/DemosaicJob.h"
#include "raw/develop/GreenCrosstalk.h"
#include "raw/develop/tests/DevelopTestSupport.h"

namespace {

class DemosaicJobTest : public RawDevelopTest {};

// Each job owns its scratch; freed however the test ends.
struct JobGuard {
    DemosaicJob job;
    ~JobGuard() { FreeDemosaicJob(job); }
};

} // namespace

TEST_F(DemosaicJobTest, ImageJobTurnsCropsAndScalesAsItsRecordSays) {
    std::vector<std::uint16_t> samples(64 * 48, 1000);
    CRawDevelopRecord record = MosaicRecord(samples, CXRect(8, 4, 72, 52), CXRect(8, 4, 64, 48), 90);
    ASSERT_EQ(record.m_outputRect.m_right, 44);
    auto correction = CRawColorCorrection::Create(4, 0, 5000, 50);
    ASSERT_TRUE(correction);
    record.m_colorCorrection = correction.get();
    record.m_exposureBase = 2.0;
    record.m_exposureFactor = 1.5;
    record.m_whiteBalance[0] = 0.5;
    record.m_whiteBalance[2] = 2.0;
    std::vector<std::uint16_t> output(44 * 56 * 3);
    for (const auto& [flag, red, green, blue] : {std::tuple{1, 1.5, 3.0, 6.0}, std::tuple{0, 1.0, 2.0, 4.0}}) {
        correction->m_exposureFlag = flag;
        JobGuard g;
        ASSERT_TRUE(InitDemosaicJobFromImage(g.job, record, output.data(), 44));
        const DemosaicJob& job = g.job;
        EXPECT_EQ(job.pixelStep, 132);
        EXPECT_EQ(job.rowStep, -3);
        EXPECT_EQ(job.columnOffset, -8);
        EXPECT_EQ(job.rowOffset, -47);
        EXPECT_EQ(job.OutputPixel(4, 8) - output.data(), 43 * 3);
        EXPECT_EQ(job.OutputPixel(47, 63) - output.data(), 55 * 132);
        EXPECT_EQ(std::tuple(job.topIsEdge, job.leftIsEdge, job.bottomIsEdge, job.rightIsEdge), std::tuple(1, 1, 0, 0));
        EXPECT_EQ(job.redGain, red);
        EXPECT_EQ(job.greenGain, green);
        EXPECT_EQ(job.blueGain, blue);
        EXPECT_EQ(job.scratchBytes, 140u * 64);
        EXPECT_EQ(job.scratchRows[1] - job.scratchRows[0], 6 * 64);
        EXPECT_EQ(GetDemosaicSourceRow(job, 5) + 9, &samples[64 + 1]);
        // The same crop given upside down.
        SetDemosaicJobCrop(g.job, 48, 64, 4, 8);
        EXPECT_EQ(std::tuple(job.top, job.left, job.bottom, job.right), std::tuple(4, 8, 48, 64));
        EXPECT_EQ(std::tuple(job.topIsEdge, job.leftIsEdge, job.bottomIsEdge, job.rightIsEdge), std::tuple(1, 1, 0, 0));
        EXPECT_EQ(job.rowOffset, -47);
        EXPECT_EQ(job.cropped, 1);
    }
}

TEST_F(DemosaicJobTest, SaturationMaskHitsTheSampleUnderItsOutputPixelInEveryRotation) {
    const CXRect data(4, 4, 24, 20), image(6, 5, 18, 14);
    for (int rotation : {0, 90, 180, 270}) {
        std::vector<std::uint16_t> samples(20 * 16, 50001);
        CRawDevelopRecord record = MosaicRecord(samples, data, image, rotation);
        const int outWidth = record.m_outputRect.m_right, outHeight = record.m_outputRect.m_bottom;
        std::vector<std::uint16_t> output(static_cast<std::size_t>(outWidth) * outHeight * 3);
        std::vector<std::uint32_t> mask(static_cast<std::size_t>(outHeight) * 2, 0);
        JobGuard g;
        ASSERT_TRUE(InitDemosaicJobFromImage(g.job, record, output.data(), outWidth));
        g.job.maskBits = mask.data();
        g.job.maskWordsPerRow = 2;
        g.job.maskRows = outHeight;
        for (const auto& [y, x] : {std::pair{0, 0}, std::pair{2, 5}, std::pair{outHeight - 1, outWidth - 1}}) {
            std::fill(samples.begin(), samples.end(), 50001);
            std::fill(mask.begin(), mask.end(), 0);
            mask[static_cast<std::size_t>(y) * 2 + x / 32] = 0x80000000u >> (x % 32);
            ApplySaturationMask(g.job);
            // The source pixel the job writes to output (y, x).
            int hits = 0;
            for (int r = image.m_top; r < image.m_bottom; ++r)
                for (int c = image.m_left; c < image.m_right; ++c) {
                    const bool under = g.job.OutputPixel(r, c) == output.data() + (y * outWidth + x) * 3;
                    const std::uint16_t value = GetDemosaicSourceRow(g.job, r)[c];
                    EXPECT_EQ(value, under ? 65535 : 50001) << rotation << " " << r << " " << c;
                    hits += value == 65535;
                }
            EXPECT_EQ(hits, 1) << rotation;
        }
        // 50000 is not above the clip level.
        std::fill(samples.begin(), samples.end(), 50000);
        mask[0] = 0xFFFFFFFFu;
        ApplySaturationMask(g.job);
        EXPECT_EQ(std::count(samples.begin(), samples.end(), 65535), 0);
    }
}

TEST_F(DemosaicJobTest, CrosstalkIsMeasuredInFlatColouredSpotsAndTakenFromOddRowGreens) {
    std::vector<std::uint16_t> samples = FlatMosaic(32, 32, 8192, 1000, 1128, 1024);
    CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, 32, 32), CXRect(0, 0, 32, 32));
    std::vector<std::uint16_t> output(32 * 32 * 3);
    JobGuard g;
    ASSERT_TRUE(InitDemosaicJobFromImage(g.job, record, output.data(), 0));
    EXPECT_EQ(EstimateGreenCrosstalk(g.job), 0.0078125);
    const std::vector<std::uint16_t> before = samples;
    CorrectGreenCrosstalk(g.job, 0.0078125);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool changed = (y & 1) && !(x & 1) && y >= 1 && y <= 29 && x >= 2 && x <= 30;
            EXPECT_EQ(samples[y * 32 + x], changed ? 1000 : before[y * 32 + x]) << y << " " << x;
        }

    // Too small a shot has too few sites; large leaks are replaced by 0.03.
    const double kNone = 0.0;
    for (const auto& [size, red, green2, expected] :
         {std::tuple{12, 8192, 1128, kNone}, std::tuple{32, 10000, 2200, 0.03}, std::tuple{32, 10000, 1000, kNone},
          std::tuple{32, 16384, 2638, 0.04998779296875}}) {
        std::vector<std::uint16_t> m = FlatMosaic(size, size, std::uint16_t(red), 1000, std::uint16_t(green2), 1024);
        CRawDevelopRecord r = MosaicRecord(m, CXRect(0, 0, size, size), CXRect(0, 0, size, size));
        JobGuard j;
        ASSERT_TRUE(InitDemosaicJobFromImage(j.job, r, output.data(), 0));
        EXPECT_DOUBLE_EQ(EstimateGreenCrosstalk(j.job), expected) << size << " " << red << " " << green2;
    }
    // A clipped green stays; a corrected green never falls below 0.
    std::vector<std::uint16_t> clipped = FlatMosaic(8, 8, 60000, 1000, 65535, 1024);
    clipped[3 * 8 + 4] = 10;
    CRawDevelopRecord c = MosaicRecord(clipped, CXRect(0, 0, 8, 8), CXRect(0, 0, 8, 8));
    JobGuard k;
    ASSERT_TRUE(InitDemosaicJobFromImage(k.job, c, output.data(), 0));
    CorrectGreenCrosstalk(k.job, 0.03);
    EXPECT_EQ(clipped[1 * 8 + 2], 65535);
    EXPECT_EQ(clipped[3 * 8 + 4], 0);
}

// The run itself measures and removes the leak before the band engine and the adaptive method,
// and only when its caller asks: the greens of the blue rows lose it in the source.
TEST_F(DemosaicJobTest, RunRemovesTheMeasuredCrosstalkOnlyWhenAsked) {
    for (const auto& [method, estimate] : {std::tuple{std::uint8_t{40}, true}, std::tuple{std::uint8_t{32}, true},
                                           std::tuple{std::uint8_t{40}, false}, std::tuple{std::uint8_t{32}, false}}) {
        std::vector<std::uint16_t> samples = FlatMosaic(32, 32, 8192, 1000, 1128, 1024);
        const std::vector<std::uint16_t> before = samples;
        CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, 32, 32), CXRect(0, 0, 32, 32));
        std::vector<std::uint16_t> output(32 * 32 * 3);
        JobGuard g;
        ASSERT_TRUE(InitDemosaicJobFromImage(g.job, record, output.data(), 0));
        ASSERT_TRUE(RunDemosaicJobWithMethod(g.job, nullptr, 1, estimate, method));
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool changed = estimate && (y & 1) && !(x & 1) && y >= 1 && y <= 29 && x >= 2 && x <= 30;
                ASSERT_EQ(samples[y * 32 + x], changed ? 1000 : before[y * 32 + x])
                    << int(method) << " " << estimate << " " << y << " " << x;
            }
    }
}

TEST_F(DemosaicJobTest, BandDriverHandsTheEngineItsRecordAndReportsFourFifthsInBands) {
    std::vector<std::uint16_t> samples = FlatMosaic(2004, 1004, 9000, 12000, 12000, 7000);
    CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 4, 2004, 1008), CXRect(3, 5, 2003, 1006));
    std::vector<std::uint16_t> output(2000 * 1001 * 3, 7);
    JobGuard g;
    ASSERT_TRUE(InitDemosaicJobFromImage(g.job, record, output.data(), 2000));
    BandDemosaicSetup setup;
    PrepareBandDemosaic(g.job, 40, setup);
    const DemosaicState& s = setup.state;
    EXPECT_EQ(std::tuple(s.width, s.height), std::tuple(1998, 1000));
    EXPECT_EQ(std::tuple(s.firstInteriorRow, s.endInteriorRow, s.firstInteriorColumn, s.endInteriorColumn),
              std::tuple(5, 995, 7, 1991));
    EXPECT_EQ(std::tuple(setup.columnOrigin, setup.rowOrigin), std::tuple(-5, -7));
    EXPECT_EQ(s.output, output.data() + (1 * 2000 + 1) * 3);
    EXPECT_EQ(s.workStride, 2004);
    EXPECT_EQ(s.chromaFilterOn, 1);
    EXPECT_EQ(s.textureMode, 0);
    EXPECT_EQ(DemosaicTableBytes(s), 336u * 120);
    // Truncated toward zero, the luminance row would sum to 4094 and lose 2/4096 of every
    // grey: the two units go to its red and green entries, which lost most (0.83 and 0.62).
    const std::int16_t forward[9] = {1597, 2437, 62, -1413, -2211, 3624, 3468, -2350, -1118};
    const std::int16_t inverse[9] = {4096, 960, 3342, 4096, -746, -2189, 4096, 4547, -32};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(s.toYcc[i], forward[i]) << i;
        EXPECT_EQ(s.fromYcc[i], inverse[i]) << i;
        EXPECT_FLOAT_EQ(s.toYccHalf[i], float(0.5 * setup.forward[i]));
    }
    BandDemosaicSetup extra;
    PrepareBandDemosaic(g.job, 41, extra);
    EXPECT_EQ(DemosaicTableBytes(extra.state), 336u * 132);
    BandDemosaicSetup clear;
    PrepareBandDemosaic(g.job, 42, clear);
    EXPECT_EQ(clear.state.chromaFilterOn, 0);

    CRecordingQueues sink;
    ASSERT_TRUE(RunDemosaicJobWithMethod(g.job, &sink, 1, false, 40));
    EXPECT_EQ(sink.m_positions, (std::vector<int>{0, 266, 533, 800, 1000}));
    // Every pixel of the region is written; a flat grey develops flat.
    for (int y = 0; y < 1001; y += 50)
        for (int x = 0; x < 2000; x += 37) {
            const std::uint16_t* p = &output[(static_cast<std::size_t>(y) * 2000 + x) * 3];
            EXPECT_NEAR(p[1], 12000, 200) << y << " " << x;
            EXPECT_NE(p[0], 7);
        }
}

// A flat grey through the band engine's plain (integer) conversion: the conversion halves the
// samples (Y = grey / 2, an odd grey losing its half), and the unsharp step lifts the inside by
// what the blur's weights (908 of the 1024 its shift divides by) leave out: 20000 gives Y
// 10000, blur 8867, step (1133 x 40) >> 7 = 354, so 20708; 40000 gives 41416; 1001 gives
// 1034. With the forward matrix truncated entry by entry the levels came out lower still.
TEST_F(DemosaicJobTest, AFlatGreyIsLiftedByTheBandEnginesSharpening) {
    struct Case {
        std::uint16_t grey;
        double red, green, blue;
        int expected[3];
    } cases[] = {{20000, 1.0, 1.0, 1.0, {20708, 20708, 20708}},
                 {40000, 1.0, 1.0, 1.0, {41416, 41416, 41416}},
                 {1001, 1.0, 1.0, 1.0, {1034, 1034, 1034}}};
    for (const Case& c : cases) {
        std::vector<std::uint16_t> samples = FlatMosaic(96, 64, c.grey, c.grey, c.grey, c.grey);
        CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, 96, 64), CXRect(0, 0, 96, 64));
        std::vector<std::uint16_t> output(96 * 64 * 3, 7);
        JobGuard g;
        ASSERT_TRUE(InitDemosaicJobFromImage(g.job, record, output.data(), 0));
        g.job.redGain = c.red;
        g.job.greenGain = c.green;
        g.job.blueGain = c.blue;
        ASSERT_TRUE(RunDemosaicJobWithMethod(g.job, nullptr, 1, false, 40));
        int off = 0;
        for (int y = 8; y < 56; ++y)
            for (int x = 8; x < 88; ++x)
                for (int k = 0; k < 3; ++k)
                    off += output[(static_cast<std::size_t>(y) * 96 + x) * 3 + k] != c.expected[k];
        EXPECT_EQ(off, 0) << "grey " << c.grey << ": " << output[(32 * 96 + 48) * 3] << " "
                          << output[(32 * 96 + 48) * 3 + 1] << " " << output[(32 * 96 + 48) * 3 + 2];
    }
}

TEST_F(DemosaicJobTest, BandCountFollowsTheRowsAndTheCopyIsWhiteBalancedAndClipped) {
    for (const auto& [rows, positions] :
         {std::tuple{320, std::vector<int>{0, 1000}}, std::tuple{322, std::vector<int>{0, 800, 1000}}}) {
        std::vector<std::uint16_t> samples = FlatMosaic(64, rows, 5000, 6000, 6000, 4000);
        CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, 64, rows), CXRect(0, 0, 64, rows));
        std::vector<std::uint16_t> output(64 * static_cast<std::size_t>(rows) * 3);
        JobGuard g;
        ASSERT_TRUE(InitDemosaicJobFromImage(g.job, record, output.data(), 0));
        CRecordingQueues sink;
        ASSERT_TRUE(RunDemosaicJobWithMethod(g.job, &sink, 1, false, 40));
        EXPECT_EQ(sink.m_positions, positions) << rows;
        // A cancel seen before the first band leaves the engine's rows unwritten.
        std::fill(output.begin(), output.end(), 3);
        CRecordingQueues cancel;
        cancel.m_cancel = true;
        EXPECT_FALSE(RunDemosaicJobWithMethod(g.job, &cancel, 1, false, 40));
        EXPECT_EQ(output[(10 * 64 + 10) * 3], 3);
    }
    std::vector<std::uint16_t> samples = FlatMosaic(16, 4, 40000, 1001, 1001, 1001);
    CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, 16, 4), CXRect(0, 0, 16, 4));
    std::vector<std::uint16_t> output(16 * 4 * 3);
    JobGuard g;
    ASSERT_TRUE(InitDemosaicJobFromImage(g.job, record, output.data(), 0));
    g.job.redGain = 2.0;
    g.job.greenGain = 1.5;
    BandDemosaicSetup setup;
    PrepareBandDemosaic(g.job, 40, setup);
    std::vector<std::uint16_t> copy(16 * 4);
    CopyWhiteBalanced(g.job, setup, copy.data());
    EXPECT_EQ(copy[0], 65535);
    EXPECT_EQ(copy[1], 1501);
    EXPECT_EQ(copy[16], 1501);
}

TEST_F(DemosaicJobTest, BalancedBilinearAveragesTheNeighboursThatExistAndScalesEachChannel) {
    std::vector<std::uint16_t> samples = {1000, 2000, 1000, 2000, 3000, 4000, 3000, 4000,
                                          3000, 2000, 3000, 2000, 3000, 4000, 3000, 4000};
    CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, 4, 4), CXRect(0, 0, 4, 4));
    record.m_whiteBalance[0] = 2.0;
    record.m_whiteBalance[2] = 0.5;
    std::vector<std::uint16_t> output(4 * 4 * 3);
    JobGuard g;
    ASSERT_TRUE(InitDemosaicJobFromImage(g.job, record, output.data(), 0));
    ASSERT_TRUE(RunDemosaicJobWithMethod(g.job, nullptr, 0, true, 40));
    for (const auto& [row, column, r, gr, b] :
         {std::tuple{0, 0, 2000, 2500, 2000}, std::tuple{1, 0, 4000, 3000, 2000}, std::tuple{2, 2, 6000, 2500, 2000}}) {
        const std::uint16_t* p = &output[(row * 4 + column) * 3];
        EXPECT_EQ(std::tuple(int(p[0]), int(p[1]), int(p[2])), std::tuple(r, gr, b)) << row << " " << column;
    }
    // The source is never changed by mode 0, whatever the crosstalk flag.
    EXPECT_EQ(samples[4], 3000);
}

TEST_F(DemosaicJobTest, FrameBilinearLeavesABlackFrameAndSmoothsGreensInItsPairs) {
    CCaptureFrame frame(8, 6);
    std::vector<std::uint16_t> plane = FlatMosaic(8, 6, 4000, 2000, 2000, 1000);
    plane[2 * 8 + 3] = 2800; // a green of a red row inside the main run
    frame.SetRawPlane(plane.data());
    std::vector<std::uint16_t> output(8 * 6 * 3, 9);
    DemosaicJob job;
    InitDemosaicJobFromFrame(job, frame, output.data(), nullptr, 0);
    EXPECT_EQ(job.scratchBytes, 0u);
    EXPECT_EQ(job.scratchRows[0], nullptr);
    ASSERT_TRUE(DemosaicBilinearFrame(job, nullptr));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            if (y == 0 || y == 5 || x == 0 || x == 7) {
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(output[(y * 8 + x) * 3 + k], 0) << y << " " << x;
            }
    const std::uint16_t* red = &output[(2 * 8 + 2) * 3];
    EXPECT_EQ(std::tuple(int(red[0]), int(red[1]), int(red[2])), std::tuple(4000, (2800 + 3 * 2000 + 2) / 4, 1000));
    EXPECT_EQ(output[(2 * 8 + 3) * 3 + 1], (4 * 2800 + 4 * 2000 + 4) >> 3);
    EXPECT_EQ(output[(2 * 8 + 1) * 3 + 1], 2000); // column 1 of an even row: its own green
}

TEST_F(DemosaicJobTest, FrameJobCoversTheFrameLessItsMarginsInItsTurn) {
    CCaptureFrame frame(40, 30);
    ASSERT_TRUE(frame.SetupSensor(7, 0, false, false)); // margins 4 on every side
    frame.TurnTo(270);
    std::vector<std::uint16_t> plane(40 * 30, 500);
    frame.SetRawPlane(plane.data());
    std::vector<std::uint8_t> scratch(6 * 40 * 23);
    std::vector<std::uint16_t> output(32 * 22 * 3);
    DemosaicJob job;
    InitDemosaicJobFromFrame(job, frame, output.data(), scratch.data(), std::uint32_t(scratch.size()));
    EXPECT_EQ(std::tuple(job.top, job.left, job.bottom, job.right), std::tuple(4, 4, 26, 36));
    EXPECT_EQ(std::tuple(job.originTop, job.originLeft), std::tuple(4, 4));
    EXPECT_EQ(job.outputRowSamples, 3 * 22);
    EXPECT_EQ(std::tuple(job.pixelStep, job.rowStep, job.columnOffset, job.rowOffset), std::tuple(-66, 3, -35, -4));
    // At 270 the first source column becomes the last output row.
    EXPECT_EQ(job.OutputPixel(4, 4) - output.data(), 31 * 66);
    EXPECT_EQ(job.scratchRows[22] - job.scratchRows[0], 22 * 6 * 40);
    EXPECT_EQ(GetDemosaicSourceRow(job, 3), plane.data() + 3 * 40);
    FreeDemosaicJob(job); // the frame's job owns nothing
    EXPECT_EQ(scratch.size(), 6u * 40 * 23);
}

TEST_F(DemosaicJobTest, SharedRulesBorderPixelMarkerHighlightAndRatioSpike) {
    std::vector<std::uint16_t> samples = FlatMosaic(8, 8, 4000, 2000, 2200, 1000);
    CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, 8, 8), CXRect(0, 0, 8, 8));
    std::vector<std::uint16_t> output(8 * 8 * 3);
    JobGuard g;
    ASSERT_TRUE(InitDemosaicJobFromImage(g.job, record, output.data(), 0));
    DemosaicBorderPixel(g.job, 0, 0); // a corner red: one neighbour each way
    EXPECT_EQ(std::tuple(int(output[0]), int(output[1]), int(output[2])), std::tuple(4000, 2100, 1000));
    DemosaicBorderPixel(g.job, 1, 0); // green of a blue row, first column
    EXPECT_EQ(std::tuple(int(output[24]), int(output[25]), int(output[26])), std::tuple(4000, 2200, 1000));

    // The marker around (-1, -1) of a region that starts at -3.
    g.job.top = g.job.left = -3;
    g.job.bottom = g.job.right = 5;
    g.job.columnOffset = g.job.rowOffset = 3;
    DrawDemosaicOriginMarker(g.job);
    EXPECT_EQ(output[0], 65535);
    EXPECT_EQ(output[3 * 2 + 2], 65535);
    EXPECT_EQ(output[(8 * 2 + 0) * 3 + 2], 65535);
    g.job.top = g.job.left = 0;
    std::fill(output.begin(), output.end(), 0);
    DrawDemosaicOriginMarker(g.job);
    EXPECT_EQ(std::count(output.begin(), output.end(), 65535), 0);

    for (const auto& [green, diagonals, expected] : {std::tuple{6000u, 40000u, 6000u}, std::tuple{30000u, 80000u, 25000u},
                                                     std::tuple{14276u, 60000u, 14276u + 0u}}) {
        const double x = (14276.0 - 6553) / (22000 - 6553) / 8;
        const std::uint32_t mid = std::uint32_t(x * 60000 + (1 - 4 * x) * 14276);
        EXPECT_EQ(SmoothBrightGreen(g.job, green, diagonals), green == 14276u ? mid : expected);
    }
    // A local minimum of the ratio is raised towards the neighbour with the lower ratio.
    EXPECT_EQ(LimitRatioSpike(1000, 4000, 1000, 2000, 1000, 2200, 1000), 2200u);
    EXPECT_EQ(LimitRatioSpike(1000, 4000, 1000, 2000, 1000, 2200, 4000), 4000u); // strongly coloured: stays
    EXPECT_EQ(LimitRatioSpike(1000, 2000, 1000, 2000, 1000, 2000, 1000), 2000u);  // no spike
}
