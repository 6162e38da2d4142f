// The camera's shot buffers and sensor geometry: buffer sizes by back and sensor type, the
// capture frame and work buffer made over them, failures of slot 24, the card-reader ring of
// older backs, the live-video window records, the image size with the back's orientation,
// output sizes, the memory estimate and the pixel pitch.
#include <algorithm>
#include <vector>

#include "camera/capture/tests/CameraFixture.h"
#include "devices/AsyncReadQueue.h"
#include "raw/develop/CaptureFrame.h"

namespace {

using ShotBuffersTest = CameraFixture;

std::size_t CountOf(const std::vector<std::size_t>& sizes, std::size_t size) {
    return static_cast<std::size_t>(std::count(sizes.begin(), sizes.end(), size));
}

TEST_F(ShotBuffersTest, BufferSizesFollowBackSensorAndFullRaw) {
    struct Case {
        int backType;
        bool fullRaw;
        bool shortSensor;
        int sensorType;
        std::size_t bufferBytes;
        std::size_t buffers;
        int frameWidth, frameHeight;
        int left, right, top, bottom;
    };
    const Case cases[] = {
        {kBackLater, true, false, 9, 84541456, 1, 7262, 5456, 24, 22, 20, 24},
        {kBackLater, true, false, 8, 69098896, 1, 6542, 4916, 24, 22, 20, 24},
        {kBackLater, true, false, 6, 46279696, 1, 4096, 5456, 8, 8, 8, 8},
        {kBackLater, false, false, 9, 79242960, 1, 7262, 5456, 24, 22, 20, 24},
        {kBackCalvex, false, false, 4, 33456216, 3, 4090, 4090, 3, 7, 6, 4},
        // The short sensor reads 3070 rows into buffers of the full size, not 25112616 bytes.
        {kBackCalvex, false, true, 4, 33456216, 3, 4090, 3070, 3, 7, 6, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "back " << c.backType << " sensor " << c.sensorType << " full raw "
                                          << c.fullRaw << " short " << c.shortSensor);
        UsePreferences(c.fullRaw);
        CFixtureCamera& camera = MakeCamera();
        camera.GetHW()->SetBackType(c.backType);
        if (c.shortSensor) {
            CCameraHW::SBackInfo& info = camera.GetHW()->BackInfo();
            info.valid = true;
            info.ccdType = 4;
            info.sensorHeight = 3070;
        }
        ASSERT_TRUE(camera.SetSensorType(c.sensorType, 1, false));
        EXPECT_EQ(camera.GetSensorType(), c.sensorType);
        EXPECT_EQ(CountOf(camera.requested, c.bufferBytes), c.buffers);
        CCaptureFrame* frame = camera.GetCaptureFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->GetWidth(), c.frameWidth);
        EXPECT_EQ(frame->GetHeight(), c.frameHeight);
        EXPECT_EQ(frame->GetShotBuffer(0), camera.GetShotBuffer(0));
        EXPECT_EQ(frame->GetShotBuffer(2) != nullptr, c.buffers == 3);
        EXPECT_EQ(std::vector<int>({frame->GetLeftMargin(), frame->GetRightMargin(), frame->GetTopMargin(),
                                    frame->GetBottomMargin()}),
                  std::vector<int>({c.left, c.right, c.top, c.bottom}));
        // Work buffer and RGB image buffer, handed to the frame as its output.
        EXPECT_EQ(camera.GetWorkBufferSize(), std::max<std::size_t>(138u * c.frameWidth, 685500u));
        EXPECT_EQ(CountOf(camera.requested, static_cast<std::size_t>(c.frameWidth) * c.frameHeight * 6), 1u);
        EXPECT_EQ(frame->GetOutput(), camera.GetImageBuffer());
        EXPECT_NE(camera.GetImageBuffer(), nullptr);
        EXPECT_EQ(frame->GetScale(), 5700);
    }
}

TEST_F(ShotBuffersTest, PreparingTheSameSizeKeepsEverything) {
    CFixtureCamera& camera = MakeCamera();
    camera.GetHW()->SetBackType(kBackCalvex);
    ASSERT_TRUE(camera.SetSensorType(3, 1, false));
    CCaptureFrame* frame = camera.GetCaptureFrame();
    frame->SetScale(6500);
    const std::size_t asked = camera.requested.size();
    bool changed = true;
    EXPECT_TRUE(camera.PrepareShotBuffers(4090, 4090, changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(camera.GetCaptureFrame(), frame);
    EXPECT_EQ(camera.requested.size(), asked);
    EXPECT_EQ(frame->GetScale(), 6500);

    // Another size makes new buffers; the frame keeps the colour temperature it had.
    EXPECT_TRUE(camera.SetSensorType(7, 1, false));
    ASSERT_NE(camera.GetCaptureFrame(), nullptr);
    EXPECT_EQ(camera.GetCaptureFrame()->GetWidth(), 3884);
    EXPECT_EQ(camera.GetCaptureFrame()->GetScale(), 6500);
    // The old shot and image buffers went back: three shot buffers, image and work buffer live.
    // The old work buffer goes back through the base's own Free, past the fixture: its entry
    // stays, unless the new work buffer was given the same address and took the entry over.
    const std::size_t live = camera.LiveSizes().size();
    EXPECT_TRUE(live == 5u || live == 6u) << live;
}

TEST_F(ShotBuffersTest, AFailedShotBufferLeavesNoFrameAndNothingBehind) {
    CFixtureCamera& camera = MakeCamera();
    camera.GetHW()->SetBackType(kBackCalvex);
    camera.failAtOrAbove = 4090u * 4090u * 2 + 16;
    bool changed = false;
    EXPECT_FALSE(camera.PrepareShotBuffers(4090, 4090, changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(camera.GetCaptureFrame(), nullptr);
    EXPECT_EQ(camera.GetImageBuffer(), nullptr);
    EXPECT_EQ(camera.EstimateMemory(0), 136719294u);
    EXPECT_EQ(camera.EstimateMemory(5), 101033682u);

    EXPECT_TRUE(camera.LiveSizes().empty());

    // Memory back: the next call builds everything.
    camera.failAtOrAbove = static_cast<std::size_t>(-1);
    EXPECT_TRUE(camera.PrepareShotBuffers(4090, 4090, changed));
    ASSERT_NE(camera.GetCaptureFrame(), nullptr);
    // A failure after a frame existed drops the old frame and its buffers, and the buffers
    // of the failed attempt do not stay behind.
    camera.failAtOrAbove = 3884u * 2592u * 2 + 16;
    EXPECT_FALSE(camera.SetSensorType(7, 1, false));
    EXPECT_EQ(camera.GetCaptureFrame(), nullptr);
    EXPECT_TRUE(camera.LiveSizes().empty());
}

TEST_F(ShotBuffersTest, SizesNoSensorHasAreRefusedBeforeAnythingIsAllocated) {
    CFixtureCamera& camera = MakeCamera();
    for (auto [width, height] : std::vector<std::pair<int, int>>{{0, 10}, {10, -4}, {-5, -5}, {40000, 10}, {10, 70000}}) {
        bool changed = true;
        EXPECT_FALSE(camera.PrepareShotBuffers(width, height, changed)) << width << " x " << height;
        EXPECT_FALSE(changed);
    }
    EXPECT_TRUE(camera.requested.empty());
    EXPECT_EQ(camera.GetSensorPixelCount(), 0u);
}

TEST_F(ShotBuffersTest, SensorTypeForSizeAndUnservedTypes) {
    CFixtureCamera& camera = MakeCamera();
    camera.GetHW()->SetBackType(kBackCalvex);
    EXPECT_TRUE(camera.SetSensorTypeForSize(3120, 2060));
    EXPECT_EQ(camera.GetSensorType(), 2);
    EXPECT_EQ(camera.GetCaptureFrame()->GetLeftMargin(), 26); // the wide margins
    EXPECT_TRUE(camera.SetSensorTypeForSize(4090, 4090));
    EXPECT_EQ(camera.GetSensorType(), 3);
    EXPECT_FALSE(camera.SetSensorTypeForSize(4096, 4096));
    EXPECT_EQ(camera.GetSensorType(), 3);
    // Type 5 has the small sensor's size but cannot be set up.
    EXPECT_FALSE(camera.SetSensorType(5, 1, false));
    EXPECT_EQ(camera.GetSensorType(), 5);
}

TEST_F(ShotBuffersTest, MultiShotImageBufferCoversTheDoubledActiveArea) {
    CFixtureCamera& camera = MakeCamera();
    camera.GetHW()->SetBackType(kBackCalvex);
    ASSERT_TRUE(camera.SetSensorType(3, 1, false));
    CCaptureFrame* frame = camera.GetCaptureFrame();
    std::uint8_t* single = camera.GetMainBuffer();
    frame->SetPlaneCount(16);
    camera.AllocateImageBuffer();
    EXPECT_EQ(camera.requested.back(), 8160u * 8160u * 6);
    EXPECT_NE(camera.GetImageBuffer(), single);
    EXPECT_EQ(frame->GetOutput(), camera.GetImageBuffer());
    EXPECT_EQ(camera.GetMainBuffer(), single);
    camera.FreeSecondBuffer();
    EXPECT_EQ(camera.GetImageBuffer(), single);
    EXPECT_EQ(frame->GetOutput(), nullptr);
}

TEST_F(ShotBuffersTest, CardReaderRingOfOlderBacksHoldsAtMostTenFrames) {
    const std::size_t frame = 3120u * 2060u * 2 + 16;
    for (auto [budgetFrames, entries] : std::vector<std::pair<std::size_t, int>>{{3, 3}, {12, 10}}) {
        CFixtureCamera& camera = MakeCamera();
        camera.GetHW()->SetBackType(kBackLegacy);
        camera.SetMemoryBudget(static_cast<std::uint32_t>(budgetFrames * frame + 1000));
        ASSERT_TRUE(camera.SetSensorType(2, 1, false));
        CShotBufferSlots* ring = camera.GetCardReaderRing();
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(ring->GetEntryCount(), entries);
        EXPECT_EQ(CountOf(camera.requested, budgetFrames * frame), 1u);
        ASSERT_EQ(camera.announced.size(), 3u);
        EXPECT_EQ(camera.announced[0].second, static_cast<std::size_t>(entries) * 28);
        EXPECT_EQ(camera.announced[1], std::make_pair(static_cast<void*>(camera.GetHW()), std::size_t{1196}));
        EXPECT_EQ(camera.announced[2], std::make_pair(static_cast<void*>(ring), std::size_t{52}));
        // A sensor of another size keeps the ring of the back's own sensor.
        ASSERT_TRUE(camera.SetSensorType(3, 1, false));
        EXPECT_EQ(camera.GetCardReaderRing(), ring);
    }
    // A newer back gets no ring.
    CFixtureCamera& camera = MakeCamera();
    camera.GetHW()->SetBackType(kBackCalvex);
    camera.SetMemoryBudget(100000000);
    ASSERT_TRUE(camera.SetSensorType(3, 1, false));
    EXPECT_EQ(camera.GetCardReaderRing(), nullptr);
}

TEST_F(ShotBuffersTest, LiveVideoRecordsWithoutAFrame) {
    struct Case {
        int backType;
        std::uint32_t frameBytes;
        std::int16_t value24, value26;
    };
    for (const Case& c : {Case{kBackCalvex, 1800192, 1, 0}, Case{kBackLater, 1978368, 15, 15}}) {
        SCOPED_TRACE(c.backType);
        CFixtureCamera& camera = MakeCamera();
        camera.GetHW()->SetBackType(c.backType);
        camera.SetupLiveVideoWindows();
        const SLiveVideoWindow& whole = camera.GetLiveVideoSettings();
        EXPECT_EQ(whole.binningFirst, 7);
        EXPECT_EQ(whole.binningSecond, 7);
        EXPECT_EQ(whole.originFirst, 0);
        EXPECT_EQ(whole.originSecond, 0);
        EXPECT_EQ(whole.extentFirst, 292);
        EXPECT_EQ(whole.extentSecond, 438);
        EXPECT_EQ(whole.binnedFirst, 292);
        EXPECT_EQ(whole.fullSecond, 3072);
        EXPECT_EQ(whole.value24, c.value24);
        EXPECT_EQ(whole.value26, c.value26);
        EXPECT_EQ(whole.frameBytes, c.frameBytes);
        EXPECT_EQ(whole.mode, 1);
        EXPECT_EQ(whole.level, 100);
        EXPECT_EQ(whole.rotation, 0);
        EXPECT_EQ(whole.gains[2], 1.0f);

        const SLiveVideoWindow& zoom = camera.GetZoomLiveVideoSettings();
        EXPECT_EQ(zoom.binningFirst, 1);
        EXPECT_EQ(zoom.extentFirst, 256);
        EXPECT_EQ(zoom.extentSecond, 256);
        EXPECT_EQ(zoom.originFirst, 896);
        EXPECT_EQ(zoom.originSecond, 1408);
        EXPECT_EQ(zoom.frameBytes, c.frameBytes);
        EXPECT_EQ(camera.GetLiveFrameCounter(), 0u);
    }
}

TEST_F(ShotBuffersTest, LiveVideoRecordsFollowTheFrameAndTheLargerBinnings) {
    CFixtureCamera& camera = MakeCamera();
    camera.GetHW()->SetBackType(kBackLater);
    ASSERT_TRUE(camera.SetSensorType(9, 1, false));
    camera.SetupLiveVideoWindows();
    const SLiveVideoWindow& whole = camera.GetLiveVideoSettings();
    // Active rows 20..5432 and columns 24..7240, binned by 11.
    EXPECT_EQ(whole.binningFirst, 11);
    EXPECT_EQ(whole.originFirst, 20);
    EXPECT_EQ(whole.originSecond, 24);
    EXPECT_EQ(whole.extentFirst, 5412 / 11);
    EXPECT_EQ(whole.extentSecond, 7216 / 11);
    EXPECT_EQ(whole.frameBytes, static_cast<std::uint32_t>((5412 / 11 + 30) * 7216 * 2));
    EXPECT_EQ(camera.GetZoomLiveVideoSettings().originFirst, (5432 + 20) / 2 - 128);
    EXPECT_EQ(camera.GetZoomLiveVideoSettings().originSecond, (7240 + 24) / 2 - 128);
}

TEST(CameraOrientation, AnglesRoundToTheNearestQuarterTurn) {
    const std::pair<int, int> cases[] = {{100, 90}, {315, 0},  {-90, 270}, {-180, 180}, {0, 0},   {44, 0},
                                         {45, 90},  {-44, 0},  {-46, 270}, {359, 0},    {225, 270}, {-270, 90}};
    for (auto [angle, expected] : cases)
        EXPECT_EQ(CCamera::RoundToQuarterTurn(angle), expected) << angle;
}

TEST_F(ShotBuffersTest, ImageSizeTurnsWithTheBack) {
    CFixtureCamera& camera = MakeCamera();
    std::int32_t width = -1, height = -1;
    camera.GetImageSize(width, height, true);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);

    camera.GetHW()->SetBackType(kBackCalvex);
    ASSERT_TRUE(camera.SetSensorType(7, 1, false));
    camera.GetImageSize(width, height, false);
    EXPECT_EQ(width, 3876);
    EXPECT_EQ(height, 2584);
    // A type-3 back reports its orientation as steps of 90 from -180: step 1 is -90.
    CCameraHW::SBackInfo& info = camera.GetHW()->BackInfo();
    info.valid = true;
    info.orientation = 1;
    camera.GetImageSize(width, height, true);
    EXPECT_EQ(camera.GetCaptureFrame()->GetRotation(), 270);
    EXPECT_EQ(width, 2584);
    EXPECT_EQ(height, 3876);
    EXPECT_EQ(camera.GetLiveVideoSettings().rotation, 270);
    EXPECT_EQ(camera.GetZoomLiveVideoSettings().rotation, 270);
    info.orientation = 0; // -180
    camera.GetImageSize(width, height, true);
    EXPECT_EQ(camera.GetCaptureFrame()->GetRotation(), 180);
    EXPECT_EQ(width, 3876);
}

TEST_F(ShotBuffersTest, OutputSizesAndMemoryEstimates) {
    CFixtureCamera& camera = MakeCamera();
    camera.GetHW()->SetBackType(kBackCalvex);
    ASSERT_TRUE(camera.SetSensorType(3, 1, false));
    std::int32_t width = 0, height = 0;
    EXPECT_EQ(camera.GetOutputSize(0, width, height), 4080u * 4080u * 6);
    EXPECT_EQ(width, 4080);
    EXPECT_EQ(camera.GetOutputSize(2, width, height), 8160u * 8160u * 6);
    EXPECT_EQ(height, 8160);
    EXPECT_EQ(camera.EstimateMemory(0), 135687686u);
    EXPECT_EQ(camera.EstimateMemory(3), 135687686u);
    EXPECT_EQ(camera.EstimateMemory(1), 202109886u);
    EXPECT_EQ(camera.EstimateMemory(2), 807622686u);
    EXPECT_EQ(camera.EstimateMemory(4), 100150458u);

    // A small stored frame takes the smaller base.
    CFixtureCamera& small = MakeCamera();
    small.SetStoredFrameSize(3128, 2068);
    EXPECT_EQ(small.EstimateMemory(7), 180026u + 3128u * 2068u * 6 + 1024);
}

TEST(CameraPixelPitch, BySensorType) {
    const std::pair<int, double> cases[] = {{1, 12e-6}, {2, 12e-6}, {3, 9e-6}, {4, 9e-6}, {6, 9e-6},
                                            {7, 6.8e-6}, {8, 6.8e-6}, {9, 6.8e-6}, {255, 9e-6}};
    for (auto [type, pitch] : cases)
        EXPECT_DOUBLE_EQ(GetSensorPixelPitch(type), pitch) << type;
}

} // namespace
