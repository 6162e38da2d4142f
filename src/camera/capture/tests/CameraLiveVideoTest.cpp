// Live video against the simulated back: the windows of the two views, the chunked frame
// transfer into the two halves of the image buffer, the automatic exposure counters and the
// closing exposure of type-7 backs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "calibration/records/CalibrationWriter.h"
#include "camera/capture/Camera.h"
#include "camera/capture/tests/CameraFixture.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/RawShotCorrection.h"
#include "pipeline/LiveVideoProcessor.h"
#include "raw/develop/CaptureFrame.h"
#include "settings/CameraPreferences.h"

namespace {

class CLiveCamera : public CFixtureCamera {
public:
    using CFixtureCamera::CFixtureCamera;
    using CCamera::InstallCaptureFrame;
};

class LiveVideoTest : public CameraFixture {
protected:
    CLiveCamera& Live(int family, int width = 5000, int height = 4000) {
        m_back->LoadFamily(family);
        // The live-video page of the back, answering a frame of 1,800,192 bytes.
        std::vector<std::uint8_t> page(28, 0);
        page[0] = 0x26;
        page[1] = 26;
        m_back->SetPage(0x26, page);
        m_back->SetPageField(0x26, 18, 1800192, 4);
        m_live = std::make_unique<CLiveCamera>(m_clock);
        m_live->GetHW()->SetClock(&m_clock);
        m_live->GetHW()->SetCommandLock(std::make_unique<CMutexPC>());
        m_live->Connect(m_transport.get(), false);
        if (family == 7)
            m_live->GetHW()->State().bodyFeatureFlags = 1;
        m_live->InstallCaptureFrame(std::make_unique<CCaptureFrame>(width, height));
        UsePreferences(true);
        return *m_live;
    }
    void TearDown() override {
        m_live.reset();
        CameraFixture::TearDown();
    }
    std::unique_ptr<CLiveCamera> m_live;
};

TEST_F(LiveVideoTest, BinningsFollowTheBackCapabilities) {
    struct Case {
        int family;
        int binning;
        bool accepted;
    } cases[] = {{7, 3, true}, {7, 16, false}, {7, 0, false}, {3, 255, true}, {3, 256, false}};
    for (const Case& c : cases) {
        CLiveCamera& camera = Live(c.family);
        ASSERT_EQ(camera.GetHW()->GetLiveVideoMode(), c.family == 7 ? 65 : 385);
        const SLiveVideoWindow before = camera.GetLiveVideoSettings();
        EXPECT_EQ(camera.SetLiveVideoMode(false, c.binning, 10, 10, 100, 100), c.accepted)
            << c.family << " " << c.binning;
        if (!c.accepted) {
            EXPECT_EQ(camera.GetLiveVideoSettings().binningFirst, before.binningFirst);
        }
    }
}

TEST_F(LiveVideoTest, WindowsArePlacedInsideTheActiveArea) {
    CLiveCamera& camera = Live(3);
    m_preferences->fNineLevels[2] = 7;
    // Zoom windows are moved inside and their origins rounded down to multiples of 4.
    ASSERT_TRUE(camera.SetLiveVideoMode(true, 1, 1001, -5, 256, 256));
    const SLiveVideoWindow& zoom = camera.GetZoomLiveVideoSettings();
    EXPECT_EQ(zoom.originFirst, 1000);
    EXPECT_EQ(zoom.originSecond, 0);
    EXPECT_EQ(zoom.mode, 3);
    EXPECT_EQ(zoom.level, 130 + 7);
    ASSERT_TRUE(camera.SetLiveVideoMode(true, 1, 3990, 10, 256, 256));
    EXPECT_EQ(zoom.originFirst, 3744);
    EXPECT_EQ(zoom.originSecond, 8);
    EXPECT_EQ(zoom.extentFirst, 256);
    // A binned window covers the whole area.
    ASSERT_TRUE(camera.SetLiveVideoMode(false, 3, 100, 100, 50, 50));
    const SLiveVideoWindow& whole = camera.GetLiveVideoSettings();
    EXPECT_EQ(whole.originFirst, 0);
    EXPECT_EQ(whole.originSecond, 0);
    EXPECT_EQ(whole.extentFirst, 1333);
    EXPECT_EQ(whole.extentSecond, 1666);
    EXPECT_EQ(whole.binningSecond, 3);
    // Binned windows need their origin within the area less 64.
    EXPECT_FALSE(camera.SetLiveVideoMode(false, 3, 3937, 0, 50, 50));
    // The back's answer to the window is kept.
    EXPECT_EQ(whole.frameBytes, 1800192u);
}

TEST_F(LiveVideoTest, SensorTypeSixRaisesTheThirdLevel) {
    CLiveCamera& camera = Live(7);
    camera.GetHW()->BackInfo().ccdType = 6;
    ASSERT_EQ(camera.GetHW()->GetCCDType(), 6);
    ASSERT_TRUE(camera.SetLiveVideoMode(true, 1, 0, 0, 256, 256));
    EXPECT_EQ(m_preferences->fNineLevels[2], 500);
    EXPECT_EQ(camera.GetZoomLiveVideoSettings().level, 630);
    EXPECT_EQ(camera.GetZoomLiveVideoSettings().mode, 4);
}

TEST(LiveVideoRotation, AnglesRoundToQuarterTurns) {
    struct Case {
        int angle;
        int rotation;
    } cases[] = {{44, 0}, {45, 90}, {-90, 270}, {180, 180}, {-180, 180}, {0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CCamera::LiveRotationFromAngle(c.angle), c.rotation) << c.angle;
}

TEST_F(LiveVideoTest, RotationIsTakenFromTheBackWhileStopped) {
    CLiveCamera& camera = Live(3);
    camera.GetHW()->BackInfo().orientation = 1; // -90 degrees
    ASSERT_TRUE(camera.SetLiveVideoMode(false, 3, 0, 0, 10, 10));
    EXPECT_EQ(camera.GetLiveVideoSettings().rotation, 270);
    // While live video runs the other view's rotation is copied.
    camera.SetLiveVideoFlags(0x8000);
    camera.GetHW()->BackInfo().orientation = 2;
    ASSERT_TRUE(camera.SetLiveVideoMode(true, 1, 0, 0, 256, 256));
    EXPECT_EQ(camera.GetZoomLiveVideoSettings().rotation, 270);
}

TEST_F(LiveVideoTest, FramesArriveChunkByChunkIntoAlternateHalves) {
    CLiveCamera& camera = Live(3, 1000, 1000);
    m_transport->SetMaxTransferSize(1048576);
    camera.AllocateImageBuffer();
    ASSERT_NE(camera.GetMainBuffer(), nullptr);
    ASSERT_TRUE(camera.SetLiveVideoMode(false, 3, 0, 0, 10, 10));
    ASSERT_EQ(camera.GetLiveVideoSettings().frameBytes, 1800192u);
    m_back->SetStatusTimeline({{0, 1, 2, 0x20}});

    const std::size_t readsBefore = m_back->CommandsWithOpcode(0x28).size();
    std::vector<int> answers;
    for (int i = 0; i < 3; ++i) {
        answers.push_back(camera.FetchLiveFrame(false, nullptr, 0));
        m_clock.Advance(600);
    }
    EXPECT_EQ(answers, (std::vector<int>{1, 1, 0}));
    std::vector<std::pair<int, std::uint32_t>> frameReads;
    const auto reads = m_back->CommandsWithOpcode(0x28);
    for (std::size_t i = readsBefore; i < reads.size(); ++i)
        if (reads[i].dataLength > 2048)
            frameReads.emplace_back(reads[i].cdb[2], reads[i].dataLength);
    ASSERT_GE(frameReads.size(), 2u);
    EXPECT_EQ(frameReads[0], std::make_pair(2, 1048576u));
    EXPECT_EQ(frameReads[1], std::make_pair(3, 751616u));
    // Running, a frame arrived, the other half selected for the next frame.
    EXPECT_EQ(camera.GetLiveVideoFlags() & 0x9800, 0x9800);
}

// The simulated back's own live video: the frames of the window the camera sets, read through
// the command layer and drawn by the live readout, show the back's sensor.
TEST_F(LiveVideoTest, TheSimulatedBacksFramesShowItsSensor) {
    CLiveCamera& camera = Live(3, 1000, 1000);
    // Dark left of sensor column 500, bright right of it.
    m_back->SetLiveSensor({1000, 1000, [](std::uint32_t, std::uint32_t column) {
                               return static_cast<std::uint16_t>(column < 500 ? 2000 : 40000);
                           }});
    m_transport->SetMaxTransferSize(1048576);
    camera.AllocateImageBuffer();
    camera.SetupLiveVideoWindows();
    ASSERT_TRUE(camera.SetLiveVideoMode(false, 3, 0, 0, 10, 10));
    const SLiveVideoWindow& whole = camera.GetLiveVideoSettings();
    ASSERT_EQ(whole.extentFirst, 333);
    // The back answers the window: 333 lines of the whole 1000 samples.
    EXPECT_EQ(whole.frameBytes, (333u * 1000 * 2 + 2047) / 2048 * 2048);
    const int rowLength = whole.extentSecond * 4;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(rowLength) * whole.extentFirst, 7);
    int answer = 1;
    for (int call = 0; call < 10 && answer != 0; ++call) {
        answer = camera.FetchLiveFrame(false, picture.data(), rowLength);
        m_clock.Advance(600);
    }
    ASSERT_EQ(answer, 0);
    EXPECT_TRUE(m_back->IsLiveVideoOn());
    const auto at = [&](int column) { return picture[static_cast<std::size_t>(rowLength) * 100 + 4 * column]; };
    EXPECT_EQ(at(20), 0);    // sensor column 34 + 60 (past the dark columns)
    EXPECT_EQ(at(300), 255); // sensor column 34 + 900
    camera.StopLiveVideo();
    EXPECT_FALSE(m_back->IsLiveVideoOn());
}

// A type-3 back's defective column is repaired in live video from the middle line of the
// gain map: sensor column 634 (raw column 600, output column 200) is dark in a bright field;
// once the gain map marks it, the next set-up of the view maps it and the frame shows it bright.
TEST_F(LiveVideoTest, ATypeThreeBacksDefectiveColumnIsRepairedFromTheGainMap) {
    CLiveCamera& camera = Live(3, 1000, 1000);
    std::vector<std::vector<std::uint8_t>> buffers(3, std::vector<std::uint8_t>(1000 * 1000 * 2 + 16));
    camera.InstallCaptureFrame(
        std::make_unique<CCaptureFrame>(1000, 1000, std::array<std::uint8_t*, 3>{buffers[0].data(), buffers[1].data(),
                                                                                  buffers[2].data()}));
    m_back->SetLiveSensor({1000, 1000, [](std::uint32_t, std::uint32_t column) {
                               return static_cast<std::uint16_t>(column < 500 || column == 634 ? 2000 : 40000);
                           }});
    m_transport->SetMaxTransferSize(1048576);
    camera.AllocateImageBuffer();
    camera.SetupLiveVideoWindows();
    const auto frame = [&](std::vector<std::uint8_t>& picture, int rowLength) {
        int answer = 1;
        for (int call = 0; call < 20 && answer != 0; ++call) {
            answer = camera.FetchLiveFrame(false, picture.data(), rowLength);
            m_clock.Advance(600);
        }
        return answer;
    };
    ASSERT_TRUE(camera.SetLiveVideoMode(false, 3, 0, 0, 10, 10));
    const SLiveVideoWindow& whole = camera.GetLiveVideoSettings();
    const int rowLength = whole.extentSecond * 4;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(rowLength) * whole.extentFirst, 7);
    // The three colour bytes of a pixel of row 100.
    const auto at = [&](int column) {
        const std::uint8_t* p = &picture[static_cast<std::size_t>(rowLength) * 100 + 4 * column];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const std::array<int, 3> kWhite{255, 255, 255};
    ASSERT_EQ(frame(picture, rowLength), 0);
    // Unmarked: the map is all clear and the column shows dark.
    const std::vector<std::uint8_t>& map = camera.GetRawReadout()->GetDefectiveColumnMap();
    ASSERT_EQ(map.size(), 125u);
    EXPECT_TRUE(std::all_of(map.begin(), map.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_NE(at(200), kWhite);
    EXPECT_EQ(at(199), kWhite);

    CCaptureFrame* captureFrame = camera.GetCaptureFrame();
    for (int row = 0; row < 1000; ++row)
        captureFrame->GetBuffer(CCaptureFrame::eGainMap, row)[634] = 0;
    ASSERT_TRUE(camera.SetLiveVideoMode(false, 3, 0, 0, 10, 10));
    ASSERT_EQ(map.size(), 125u);
    EXPECT_EQ(map[634 / 8], 0x80 >> (634 % 8));
    std::fill(picture.begin(), picture.end(), 7);
    ASSERT_EQ(frame(picture, rowLength), 0);
    EXPECT_EQ(at(200), kWhite);
    EXPECT_EQ(at(199), kWhite);
    EXPECT_EQ(at(20), (std::array<int, 3>{0, 0, 0}));
    camera.StopLiveVideo();
}

// A type-7 back's map comes from its loaded calibration record: one bit for each defective
// column of types 1, 2, 3, 5 and 7 over the record's columns, and the map column offset
// (sensor left - frame left + 12).
TEST_F(LiveVideoTest, ATypeSevenBacksMapComesFromItsLoadedCalibration) {
    CLiveCamera& camera = Live(7);
    CalibrationRecord stored;
    InitCalibrationRecord(&stored, 3);
    stored.header.version = 14;
    stored.header.width = 16;
    stored.header.height = 8;
    stored.header.blackTopRowCount = 2;
    stored.gainRows.assign(16 * 8, 32768);
    stored.blackRows.resize(16 * 10);
    for (std::size_t i = 0; i < stored.blackRows.size(); ++i)  // a black top with some variance
        stored.blackRows[i] = static_cast<std::int16_t>(2020 + (i * 37) % 61);
    if (stored.blemishRows.empty())
        stored.blemishRows.assign(4 * 8, 0);
    std::vector<std::uint8_t> bytes(1 << 20);
    bytes.resize(WriteCalibrationRecord(&stored, bytes.data(), bytes.size(), nullptr));
    ASSERT_FALSE(bytes.empty()) << stored.lastError;
    bytes.resize(bytes.size() + 4096);
    m_back->Buffer(138) = bytes;
    ASSERT_TRUE(camera.LoadStoredCalibration(nullptr, 0, nullptr, nullptr));
    CalibrationRecord* record = camera.GetLoadedCalibration()->GetCalibrationRecord();
    ASSERT_NE(record, nullptr);
    record->header.width = 16;
    record->header.frameLeft = 10;
    record->header.sensorLeft = 30;
    // Columns 1 (type 1), 3 (type 4), 9 (type 5), 10 (type 6), 15 (type 7) and 40 (past the record).
    const std::uint16_t entries[] = {1, 1, 0, 0, 3, 4, 0, 0, 9, 5, 0, 0, 10, 6, 0, 0, 15, 7, 0, 0, 40, 1, 0, 0};
    SetBadColumns(record, entries, 6);
    ASSERT_TRUE(camera.SetLiveVideoMode(false, 3, 0, 0, 10, 10));
    const CLiveVideoProcessor* readout = camera.GetRawReadout();
    EXPECT_EQ(readout->GetDefectiveColumnMap(), (std::vector<std::uint8_t>{0x40, 0x41}));
    EXPECT_EQ(readout->GetMapColumnOffset(), 30 - 10 + 12);
}

// The zoom view reads the sensor's own pixels of its window, row by row.
TEST_F(LiveVideoTest, TheZoomViewShowsItsWindowOfTheSensor) {
    CLiveCamera& camera = Live(3, 1000, 1000);
    // Dark left of sensor column 500 and above row 300, bright elsewhere.
    m_back->SetLiveSensor({1000, 1000, [](std::uint32_t row, std::uint32_t column) {
                               return static_cast<std::uint16_t>(column < 500 || row < 300 ? 2000 : 40000);
                           }});
    m_transport->SetMaxTransferSize(1048576);
    camera.AllocateImageBuffer();
    camera.SetupLiveVideoWindows();
    ASSERT_TRUE(camera.SetLiveVideoMode(false, 3, 0, 0, 10, 10));
    const int whole = camera.GetLiveVideoSettings().extentSecond * 4;
    std::vector<std::uint8_t> first(static_cast<std::size_t>(whole) * camera.GetLiveVideoSettings().extentFirst);
    for (int call = 0; call < 10 && camera.FetchLiveFrame(false, first.data(), whole) != 0; ++call)
        m_clock.Advance(600);
    // A 256 x 256 window from sensor row 200 and column 400.
    ASSERT_TRUE(camera.SetLiveVideoMode(true, 1, 200, 400, 256, 256));
    const int rowLength = 256 * 4;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(rowLength) * 256, 7);
    int answer = 1;
    for (int call = 0; call < 20 && answer != 0; ++call) {
        answer = camera.FetchLiveFrame(true, picture.data(), rowLength);
        m_clock.Advance(600);
    }
    ASSERT_EQ(answer, 0);
    const auto at = [&](int row, int column) { return picture[static_cast<std::size_t>(rowLength) * row + 4 * column]; };
    for (int row : {10, 90, 110, 200, 250}) {
        const bool lit = row >= 100;
        EXPECT_EQ(at(row, 50), 0) << row;                  // sensor column 34 + 450
        EXPECT_EQ(at(row, 150), lit ? 255 : 0) << row;     // sensor column 34 + 550
    }
}

TEST_F(LiveVideoTest, CaptureModeTwelveSendsNothing) {
    CLiveCamera& camera = Live(3);
    camera.SetCaptureMode(12);
    const std::size_t before = m_back->Received().size();
    EXPECT_EQ(camera.FetchLiveFrame(false, nullptr, 0), -10);
    EXPECT_EQ(m_back->Received().size(), before);
}

TEST_F(LiveVideoTest, AFrameTooLargeForTheBufferIsNotRead) {
    CLiveCamera& camera = Live(3, 300, 300); // 540,000 bytes: not two halves of 1,800,192
    camera.AllocateImageBuffer();
    ASSERT_TRUE(camera.SetLiveVideoMode(false, 3, 0, 0, 10, 10));
    m_back->SetStatusTimeline({{0, 1, 2, 0x20}});
    const std::size_t before = m_back->CommandsWithOpcode(0x28).size();
    EXPECT_EQ(camera.FetchLiveFrame(false, nullptr, 0), -1);
    for (std::size_t i = before; i < m_back->CommandsWithOpcode(0x28).size(); ++i)
        EXPECT_LE(m_back->CommandsWithOpcode(0x28)[i].dataLength, 2048u);
}

TEST_F(LiveVideoTest, StandInBeforeTheFirstFrameIsAGreyCheckerboard) {
    CLiveCamera& camera = Live(3);
    ASSERT_TRUE(camera.SetLiveVideoMode(false, 3, 0, 0, 10, 10));
    m_back->SetStatusTimeline({{0, 1, 2, 0}});
    ASSERT_TRUE(camera.StartLiveVideo());
    const int rowLength = 1666 * 4;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(rowLength) * 1333, 1);
    EXPECT_EQ(camera.FetchLiveFrame(false, picture.data(), rowLength), 0);
    // The raw readout's placeholder: squares whose (x / 4 + y / 4) is odd are 255, the others
    // 128, over the readout's whole picture and no further.
    const int width = camera.GetRawReadout()->GetOutputWidth();
    const int height = camera.GetRawReadout()->GetOutputHeight();
    ASSERT_GT(width, 8);
    ASSERT_GT(height, 8);
    ASSERT_LE(width * 4, rowLength);
    auto at = [&](int x, int y) { return picture[static_cast<std::size_t>(y) * rowLength + 4 * x]; };
    EXPECT_EQ(at(0, 0), 128);
    EXPECT_EQ(at(4, 0), 255);
    EXPECT_EQ(at(0, 4), 255);
    EXPECT_EQ(at(4, 4), 128);
    EXPECT_EQ(at(width - 1, height - 1), ((width - 1) / 4 + (height - 1) / 4) % 2 != 0 ? 255 : 128);
    if (width < 1666) {
        EXPECT_EQ(at(width, 0), 1);
    }
}

TEST_F(LiveVideoTest, AutomaticExposureRaisesItsThresholdAtTheFifthFrame) {
    CLiveCamera& camera = Live(7, 1000, 1000);
    m_transport->SetMaxTransferSize(1048576);
    camera.AllocateImageBuffer();
    camera.SetStoredLiveAperture(CCamera::kLiveAutomaticAperture);
    ASSERT_TRUE(camera.SetLiveVideoMode(false, 3, 0, 0, 10, 10));
    ASSERT_EQ(camera.GetLiveVideoSettings().mode, 4);
    const_cast<SLiveVideoWindow&>(camera.GetLiveVideoSettings()).frameBytes = 4096;
    std::vector<std::uint8_t> picture(1666 * 4 * 1333);
    std::vector<std::int16_t> thresholds;
    camera.SetLiveVideoFlags(0x8000);
    for (int frame = 0; frame < 6; ++frame) {
        // A frame announced by the back, read in one chunk, then completed; the readout's
        // factor of an empty frame is 1, so no correction is made.
        camera.SetLiveVideoFlags(static_cast<std::uint16_t>((camera.GetLiveVideoFlags() & 0x1000) | 0xC800));
        camera.FetchLiveFrame(false, picture.data(), 1666 * 4);
        camera.FetchLiveFrame(false, picture.data(), 1666 * 4);
        thresholds.push_back(camera.GetLiveThreshold());
    }
    EXPECT_EQ(thresholds, (std::vector<std::int16_t>{3, 3, 3, 3, 12, 12}));
    EXPECT_EQ(camera.GetLiveFrameCount(), 6);
    EXPECT_EQ(camera.GetLiveBalance(), 0);
}

TEST_F(LiveVideoTest, ClosingExposureOfATypeSevenBackEndsAfterItsLimit) {
    CLiveCamera& camera = Live(7);
    camera.GetHW()->State().liveRestricted = true;
    camera.GetHW()->SetMinShotInterval(0);
    camera.SetLiveVideoFlags(0x8000);
    // Once the exposure starts, the back never reports the end.
    bool started = false;
    m_back->SetCommandHook([&](const SSimCommand& command) {
        if (command.cdb[0] == 0xE1) {
            started = true;
            m_back->SetBusyForever(true);
        }
    });
    const std::uint32_t begin = m_clock.Now();
    camera.StopLiveVideo();
    EXPECT_TRUE(started);
    EXPECT_EQ(camera.GetLiveVideoFlags(), 0);
    EXPECT_GE(m_clock.Now() - begin, CCamera::kFlushLimit);
    // The command layer's own ready waits for the busy back come on top of the limit.
    EXPECT_LT(m_clock.Now() - begin, CCamera::kFlushLimit + 15000);
    EXPECT_TRUE(m_back->CommandsWithOpcode(0x28).empty() ||
                m_back->CommandsWithOpcode(0x28).back().dataLength != 0); // no release read
}

} // namespace
