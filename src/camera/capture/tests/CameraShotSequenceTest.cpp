// The shot sequence against the simulated type-3 back: a shot taken end to end through the
// command layer, the raw shot correction and the capture frame (the back's commands, the
// chunked picture reads and the corrected picture), the capture error flags of the shot
// header, a cancelled exposure, the support history's limit and the status mapping.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "calibration/records/BackCalibrationFiles.h"
#include "camera/capture/PictureGeometry.h"
#include "camera/capture/tests/CameraFixture.h"
#include "camera/storage/RawShotCorrection.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/K40RecordLayout.h"
#include "raw/corrections/ColumnCorrection.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/HardwarePreview.h"
#include "settings/Progress.h"
#include "testing/ShotHeaderTiff.h"
#include "testing/TempPrefsFolder.h"

namespace camera_shot_sequence_test {

constexpr std::uint32_t kSerial = 1234567;
constexpr std::uint32_t kFileId = 7;
constexpr std::uint32_t kPictureSize = 34187264;
constexpr std::uint16_t kWidth = 4134;
constexpr std::uint16_t kHeight = 4128;
constexpr std::uint16_t kLevel = 2000;
// A shot column; 34 words of each line of the back's stream lie before the shot's first.
constexpr std::uint32_t kBrightColumn = 2000;

// Cancels from its n-th question on.
class CCancellingProgress : public CProgress {
public:
    explicit CCancellingProgress(int cancelAt) : m_cancelAt(cancelAt) {}
    bool IsCancelled() override { return ++m_questions >= m_cancelAt; }

private:
    int m_cancelAt;
    int m_questions = 0;
};

class ShotSequenceTest : public CameraFixture {
protected:
    // A type-3 back (firmware 140) holding a shot of kWidth x kHeight at kLevel, ready to
    // expose, behind an interface that moves at most 2 MiB.
    // `slotState` 0 leaves the back's memory slots free.
    CFixtureCamera& ReadyBack(std::uint32_t errorCode = 0, std::size_t memorySlots = 1, std::uint8_t slotState = 1,
                              std::uint16_t firmware = 140) {
        m_back->LoadFamily(3, CSimulatedCameraBack::EEEPROMImage::kProgrammed, firmware);
        // Piezo entries that differ, so that the back offers four- and sixteen-shots.
        m_back->SetPageField(0x24, 4, 0x1234, 2);
        m_back->SetPageField(0x24, 36, 0x0100, 2);
        m_back->SetPageField(0x24, 6, 0x1244, 2);
        m_back->SetPageField(0x24, 38, 0x0100, 2);
        m_back->SetPageField(0x24, 125, 1, 1);
        m_back->SetMemory3(4096, 0, kPictureSize,
                           std::vector<CSimulatedCameraBack::SSlot3>(memorySlots, {slotState, kSerial, kFileId}));
        m_back->SetShotId(kFileId);
        m_back->SetStatusTimeline({{0, 1, 3, 0}});
        m_back->Buffer(0) = ShotHeader(errorCode);
        m_transport->SetMaxTransferSize(2 * 1024 * 1024);
        CFixtureCamera& camera = MakeCamera();
        camera.Connect(m_transport.get(), false);
        EXPECT_TRUE(camera.SetSensorType(3, 0, false));
        const std::uint32_t serial = camera.GetHW()->GetSerialNumber();
        const std::uint32_t blocks = (std::uint32_t{kWidth} * kHeight * 2 + 2047) / 2048;
        std::vector<std::uint8_t> picture(std::size_t{blocks} * 2048);
        // Dark margins (left of column 37, above row 28) at 100, the picture at kLevel.
        for (std::size_t i = 0; i + 1 < picture.size(); i += 2) {
            const std::size_t word = i / 2;
            const bool dark = word % kWidth < 37 || word / kWidth < 28;
            const std::uint16_t value = dark ? 100 : kLevel;
            picture[i] = static_cast<std::uint8_t>(value >> 8);
            picture[i + 1] = static_cast<std::uint8_t>(value);
        }
        m_back->SetCardFile(serial, kFileId, std::move(picture));
        m_serial = serial;
        return camera;
    }
    // A ready back set up for a capture request without waits between shots; `picture (n)`
    // becomes the card's picture when exposure n (from 1) is made.
    template <typename Picture>
    CFixtureCamera& ShootingBack(std::size_t memorySlots, int& exposures, Picture picture) {
        CFixtureCamera& camera = ReadyBack(0, memorySlots, 0);
        camera.SetCameraBodyCode(127);
        camera.SetCaptureMode(0);
        camera.SetStateFlags(camera.GetStateFlags() | 0x10);
        camera.GetHW()->SetMinShotInterval(0);
        exposures = 0;
        m_back->SetCommandHook([this, &exposures, picture, back = m_back.get()](const SSimCommand& command) {
            if (command.cdb[0] == 0xE1)
                picture(*back, ++exposures);
        });
        return camera;
    }
    static std::vector<std::uint8_t> ShotHeader(std::uint32_t errorCode) {
        std::vector<std::uint8_t> header(4096);
        CK40RecordWriter writer(header.data(), header.size(), true);
        writer.SetByte(0, 1);
        writer.SetByte(101, 4);
        writer.SetLong(116, errorCode);
        writer.SetWord(120, kWidth);
        writer.SetWord(122, kHeight);
        writer.SetWord(124, 37);
        writer.SetWord(126, 28);
        return header;
    }
    // The back's picture with the stream's column `streamColumn` 300 above the rest, in the
    // dark rows as in the picture.
    void ServeBrightColumn(std::uint32_t streamColumn) {
        const std::uint32_t blocks = (std::uint32_t{kWidth} * kHeight * 2 + 2047) / 2048;
        std::vector<std::uint8_t> picture(std::size_t{blocks} * 2048);
        for (std::size_t i = 0; i + 1 < picture.size(); i += 2) {
            const std::size_t word = i / 2;
            const bool dark = word % kWidth < 37 || word / kWidth < 28;
            std::uint16_t value = dark ? 100 : kLevel;
            if (word % kWidth == streamColumn)
                value += 300;
            picture[i] = static_cast<std::uint8_t>(value >> 8);
            picture[i + 1] = static_cast<std::uint8_t>(value);
        }
        m_back->SetCardFile(m_serial, kFileId, std::move(picture));
    }
    // The picture reads (buffer, bytes) in order.
    std::vector<std::pair<int, std::uint32_t>> PictureReads() const {
        std::vector<std::pair<int, std::uint32_t>> reads;
        for (const SSimCommand& c : m_back->CommandsWithOpcode(0x28))
            if (c.cdb[2] == 8 || c.cdb[2] == 9)
                reads.emplace_back(c.cdb[2], (std::uint32_t{c.cdb[6]} << 16) | (std::uint32_t{c.cdb[7]} << 8) | c.cdb[8]);
        return reads;
    }
    std::uint32_t m_serial = 0;
};

TEST_F(ShotSequenceTest, SingleShotIsReadInChunksThroughTheCorrectionIntoTheFrame) {
    CFixtureCamera& camera = ReadyBack();
    std::uint16_t* raw = camera.GetCaptureFrame()->GetBuffer(CCaptureFrame::eRawFrame, 2000);
    ASSERT_NE(raw, nullptr);
    const std::uint16_t before = raw[2000];
    std::uint16_t* dark = camera.GetCaptureFrame()->GetBuffer(CCaptureFrame::eDarkFrame, 100);
    ASSERT_NE(dark, nullptr);
    dark[100] = 777;
    // ISO gains of two stops above the base: the shot's ISO step is 2.
    camera.GetCaptureFrame()->SetISOGains({4.0, 4.0, 4.0});
    std::uint8_t started = 9;
    int out = 5;
    EXPECT_EQ(camera.MakeShot(0, true, started, {}, 0, 0, &out), 0);
    EXPECT_EQ(camera.GetISOStep(), 2);
    // A single shot leaves the frame's calibration as it was.
    EXPECT_EQ(camera.GetCaptureFrame()->GetBuffer(CCaptureFrame::eDarkFrame, 100)[100], 777);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(m_back->CommandsWithOpcode(0xE1).size(), 1u);
    EXPECT_EQ(m_back->PageField(0x2B, 4, 4), m_serial);
    EXPECT_EQ(m_back->PageField(0x2B, 8, 4), kFileId);
    std::vector<std::pair<int, std::uint32_t>> expected(16, {9, 2048000});
    expected.front().first = 8;
    expected.emplace_back(9, 1363968);
    EXPECT_EQ(PictureReads(), expected);
    // The corrected picture is in the frame.
    EXPECT_NE(raw[2000], before);
    EXPECT_EQ(raw[2000], kLevel - 100); // the dark margin's level is taken off
    EXPECT_EQ(camera.GetCaptureFlags(), 0x1100u);
    EXPECT_EQ(camera.GetCorrectionFlags(), 6144u);
    EXPECT_EQ(camera.GetSupportHistory().GetRecords().size(), 1u);
    EXPECT_EQ(camera.GetSupportHistory().GetRecords().back().m_infoId, "Camera::MakeShot");
}

// A type-3 back whose 16-megapixel sensor reports fewer rows than 4090 reads out a crop of
// 3070 rows into a frame of 3070 rows: after the top rows the stream holds 520 lines that are
// not picture, where a full sensor's holds 10. Stream lines 28 to 537 stand 1000 above the
// rest, so the frame's row 6 shows which lines the shot's correction left out.
TEST_F(ShotSequenceTest, AShortSensorsShotLeavesOutTheLinesOfItsCroppedReadout) {
    struct SCase {
        const char* name;
        bool shortSensor;
        std::uint16_t row6; // column 1000 of the frame's row 6
    };
    for (const SCase c : {SCase{"full sensor", false, kLevel + 1000 - 100}, SCase{"short sensor", true, kLevel - 100}}) {
        SCOPED_TRACE(c.name);
        CFixtureCamera& camera = ReadyBack();
        if (c.shortSensor) {
            CCameraHW::SBackInfo& info = camera.GetHW()->BackInfo();
            info.valid = true;
            info.ccdType = 4;
            info.sensorHeight = 3070;
            // Its frame holds the 3070 rows of the crop.
            ASSERT_TRUE(camera.SetSensorType(4, 0, false));
            ASSERT_EQ(camera.GetCaptureFrame()->GetHeight(), 3070);
        }
        ASSERT_EQ(camera.GetHW()->IsShortSensor(), c.shortSensor);
        const std::uint32_t blocks = (std::uint32_t{kWidth} * kHeight * 2 + 2047) / 2048;
        std::vector<std::uint8_t> picture(std::size_t{blocks} * 2048);
        for (std::size_t i = 0; i + 1 < picture.size(); i += 2) {
            const std::size_t word = i / 2;
            const std::size_t line = word / kWidth;
            std::uint16_t value = word % kWidth < 37 || line < 28 ? 100 : kLevel;
            if (value == kLevel && line < 538)
                value += 1000;
            picture[i] = static_cast<std::uint8_t>(value >> 8);
            picture[i + 1] = static_cast<std::uint8_t>(value);
        }
        m_back->SetCardFile(m_serial, kFileId, std::move(picture));
        std::uint8_t started = 0;
        ASSERT_EQ(camera.MakeShot(0, true, started, {}, 0, 0), 0);
        const std::uint16_t* row = camera.GetCaptureFrame()->GetBuffer(CCaptureFrame::eRawFrame, 6);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row[1000], c.row6);
        m_back = std::make_shared<CSimulatedCameraBack>(&m_clock);
        m_bus->Attach(CDeviceID(0, 1), m_back);
    }
}

// What the frame's preview callback was last handed: rows, columns and the red samples of
// the first pixel of its first two rows.
struct SDeliveredPreview {
    std::int32_t rows = 0, columns = 0;
    std::uint16_t first = 0, second = 0;
};
SDeliveredPreview gDeliveredPreview;
void RecordDeliveredPreview(std::int32_t, std::int32_t rows, std::int32_t columns, const std::uint16_t* pixels) {
    if (pixels != nullptr && rows >= 2 && columns >= 1)
        gDeliveredPreview = {rows, columns, pixels[0], pixels[3 * static_cast<std::size_t>(columns)]};
}

// In capture mode 1 a capture shows the back's own preview of the stored picture. A short
// sensor's crop leaves out an eighth of that preview's rows at each end: of 16 preview rows,
// row r at 100 x (r + 1), the picture starts with row 2; a full sensor's with row 0.
TEST_F(ShotSequenceTest, TheStoredPicturesPreviewOfAShortSensorIsCroppedLikeItsShot) {
    for (const bool shortSensor : {false, true}) {
        SCOPED_TRACE(shortSensor ? "short sensor" : "full sensor");
        CFixtureCamera& camera = ReadyBack(0, 2);
        if (shortSensor) {
            CCameraHW::SBackInfo& info = camera.GetHW()->BackInfo();
            info.valid = true;
            info.ccdType = 4;
            info.sensorHeight = 3070;
            ASSERT_TRUE(camera.SetSensorType(4, 0, false));
        }
        // The back's stored shots: the one the capture takes, and the next with its preview
        // of 8 x 16 pixels in 16-bit samples (red and green pairs, then blues, big-endian).
        constexpr std::uint32_t kPreviewBytes = 8 * 6 * 16;
        m_back->SetMemory3(4096, kPreviewBytes, kPictureSize, {{1, kSerial, kFileId}, {2, kSerial, kFileId + 1}});
        camera.GetHW()->DeviceIdentity().previewSize = kPreviewBytes;
        std::vector<std::uint8_t> header = ShotHeader(0);
        CK40RecordWriter writer(header.data(), header.size(), true);
        writer.SetByte(196, 3);
        writer.SetWord(198, 8);
        writer.SetWord(200, 16);
        m_back->Buffer(0) = header;
        std::vector<std::uint8_t> preview(kPreviewBytes);
        for (std::size_t i = 0; i + 1 < preview.size(); i += 2) {
            const auto value = static_cast<std::uint16_t>(100 * (i / (8 * 6) + 1));
            preview[i] = static_cast<std::uint8_t>(value >> 8);
            preview[i + 1] = static_cast<std::uint8_t>(value);
        }
        m_back->Buffer(1) = preview;
        gDeliveredPreview = {};
        const int kept = shortSensor ? 12 : 16;
        SetPreviewSink(*camera.GetCaptureFrame(), SPreviewRequest{&RecordDeliveredPreview, 2, 0, 0, 2 * kept, 16});
        camera.SetCameraBodyCode(127);
        camera.SetCaptureMode(1);
        camera.SetStateFlags(camera.GetStateFlags() | 0x18); // a valid black reference
        CFileSpec target(u"Shot 0001.ruv");
        CProgress progress;
        ASSERT_EQ(camera.Capture(0, &target, &progress), 0);
        EXPECT_EQ(gDeliveredPreview.rows, kept);
        EXPECT_EQ(gDeliveredPreview.columns, 8);
        // Brightened by the shot's ISO step alike: the first two rows' ratio tells them apart.
        ASSERT_NE(gDeliveredPreview.first, 0);
        if (shortSensor)
            EXPECT_EQ(4 * gDeliveredPreview.first, 3 * gDeliveredPreview.second); // rows 2 and 3
        else
            EXPECT_EQ(2 * gDeliveredPreview.first, gDeliveredPreview.second); // rows 0 and 1
        m_back = std::make_shared<CSimulatedCameraBack>(&m_clock);
        m_bus->Attach(CDeviceID(0, 1), m_back);
    }
}

// The frame's column correction and its second buffer reach the shot's correction. A column
// 300 above its neighbours from the first rows on is found in the pre-image, listed in the
// frame's column correction and taken off every row of the shot (the header's pre-flush and
// read rates equal the back's, so the offset is kept whole); a station black the frame holds
// is taken off pixel by pixel in place of the dark level.
TEST_F(ShotSequenceTest, FrameColumnCorrectionAndStationBlackReachTheShotsSamples) {
    constexpr std::uint32_t kColumn = kBrightColumn;
    constexpr std::uint32_t kStreamColumn = kColumn + 34;
    struct SCase {
        const char* name;
        bool stationBlack;
        std::uint16_t columnValue; // the bright column's corrected sample in row 2000
        std::uint16_t blackedValue; // column 1000 of row 2000
    };
    for (const SCase c : {SCase{"column offset", false, kLevel - 100, kLevel - 100},
                          // The charge carried down the column is taken from the lower level:
                          // 500 x 703 / 65536 = 5 less than the neighbours get back.
                          SCase{"station black", true, kLevel - 100, kLevel - 500 - 5}}) {
        SCOPED_TRACE(c.name);
        CFixtureCamera& camera = ReadyBack();
        std::vector<std::uint8_t> header = ShotHeader(0);
        CK40RecordWriter writer(header.data(), header.size(), true);
        writer.SetLong(238, 2320);
        writer.SetLong(242, 2320);
        m_back->Buffer(0) = header;
        ServeBrightColumn(kStreamColumn);
        CCaptureFrame& frame = *camera.GetCaptureFrame();
        if (c.stationBlack) {
            frame.GetBuffer(CCaptureFrame::eDarkFrame, 2000)[1000] = 500;
            frame.GetBlackDescriptor().loaded = true;
        }
        std::uint8_t started = 0;
        ASSERT_EQ(camera.MakeShot(0, true, started, {}, 0, 0), 0);
        EXPECT_TRUE(frame.GetColumnCorrection().HasColumn(static_cast<int>(kColumn)));
        const std::uint16_t* row = frame.GetBuffer(CCaptureFrame::eRawFrame, 2000);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row[kColumn], c.columnValue);
        EXPECT_EQ(row[kColumn - 2], kLevel - 100);
        EXPECT_EQ(row[1000], c.blackedValue);
        m_back = std::make_shared<CSimulatedCameraBack>(&m_clock);
        m_bus->Attach(CDeviceID(0, 1), m_back);
    }
}

// The first shot of a camera object that exposes at once reads out and drops a picture left
// in a type-3 back's memory before it starts; later shots leave the back's memory alone, and
// a shot fetched from the back without an exposure discards nothing.
TEST_F(ShotSequenceTest, FirstExposedShotDiscardsAPictureLeftInTheBackOnce) {
    constexpr std::uint32_t kLeftId = kFileId + 5;
    // The back's memory: the shot's own slot and a picture left from before.
    const auto leaveAPicture = [this](std::uint8_t ownState) {
        m_back->SetMemory3(4096, 0, kPictureSize, {{ownState, kSerial, kFileId}, {2, kSerial, kLeftId}});
    };
    const auto leftSlotState = [this] { return m_back->PageField(0x22, 26, 1); };
    const auto leftSelections = [this] {
        std::size_t n = 0;
        for (const SSimCommand& c : m_back->CommandsWithOpcode(0x55))
            if (c.dataOutBytes.size() >= 8 + 12 && (c.dataOutBytes[8] & 0x3F) == 0x2B &&
                c.dataOutBytes[8 + 8] == static_cast<std::uint8_t>(kLeftId))
                ++n;
        return n;
    };
    struct SCase {
        const char* name;
        bool exposeNow;
        std::uint8_t ownState;
        std::uint32_t leftStateAfterFirst; // 0: read out and freed, 2: still held
    };
    for (const SCase c : {SCase{"exposed", true, 1, 0}, SCase{"fetched", false, 2, 2}}) {
        SCOPED_TRACE(c.name);
        CFixtureCamera& camera = ReadyBack(0, 2);
        leaveAPicture(c.ownState);
        ASSERT_EQ(camera.GetStateFlags() & 0x40, 0u);
        std::uint8_t started = 0;
        ASSERT_EQ(camera.MakeShot(0, c.exposeNow, started, {}, 0, 0), 0);
        EXPECT_NE(camera.GetStateFlags() & 0x40, 0u);
        EXPECT_EQ(leftSlotState(), c.leftStateAfterFirst);
        EXPECT_EQ(leftSelections(), c.exposeNow ? 1u : 0u);
        // The first shot's initialisation is done: a picture left again stays in the back.
        leaveAPicture(1);
        ASSERT_EQ(camera.MakeShot(0, true, started, {}, 0, 0), 0);
        EXPECT_EQ(leftSlotState(), 2u);
        EXPECT_EQ(leftSelections(), c.exposeNow ? 1u : 0u);
        m_back = std::make_shared<CSimulatedCameraBack>(&m_clock);
        m_bus->Attach(CDeviceID(0, 1), m_back);
    }
}

// A shot taken on the camera is fetched from the back's memory without an exposure; once the
// picture has arrived the stored shot's record is read again into the frame.
TEST_F(ShotSequenceTest, CameraTriggeredShotIsFetchedAndItsRecordReadAgain) {
    CFixtureCamera& camera = ReadyBack(0, 1, 2);
    std::uint8_t started = 0;
    ASSERT_EQ(camera.MakeShot(0, false, started, {}, 0, 0), 0);
    EXPECT_TRUE(m_back->CommandsWithOpcode(0xE1).empty());
    std::vector<int> buffers;
    for (const SSimCommand& c : m_back->CommandsWithOpcode(0x28))
        if (c.cdb[2] == 0 || c.cdb[2] == 8 || c.cdb[2] == 9)
            buffers.push_back(c.cdb[2]);
    ASSERT_FALSE(buffers.empty());
    EXPECT_EQ(std::count(buffers.begin(), buffers.end(), 9), 16);
    EXPECT_EQ(buffers.back(), 0);
    EXPECT_EQ(camera.GetCaptureFrame()->GetCaptureRecord().m_width, kWidth);
}

TEST_F(ShotSequenceTest, CaptureErrorFlagsOfTheHeaderEndTheShot) {
    const std::pair<std::uint32_t, int> cases[] = {{1, -18}, {2, -19}, {4, -20}, {8, -21}, {0x30, 0}};
    for (const auto& [flags, result] : cases) {
        SCOPED_TRACE(flags);
        CFixtureCamera& camera = ReadyBack(flags);
        std::uint8_t started = 0;
        EXPECT_EQ(camera.MakeShot(0, true, started, {}, 0, 0), result);
        EXPECT_EQ(PictureReads().empty(), result != 0);
        m_back = std::make_shared<CSimulatedCameraBack>(&m_clock);
        m_bus->Attach(CDeviceID(0, 1), m_back);
    }
}

TEST_F(ShotSequenceTest, CancelDuringTheExposureAbortsItOnTheBack) {
    CFixtureCamera& camera = ReadyBack();
    camera.GetHW()->StoreShotDelay(20000);
    CCancellingProgress progress(1);
    CCamera::SProgressRange range;
    range.progress = &progress;
    range.to = 100;
    std::uint8_t started = 0;
    const std::uint32_t before = m_clock.Now();
    EXPECT_EQ(camera.MakeShot(0, true, started, range, 0, 0), -2);
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(m_back->CommandsWithOpcode(0xE6).empty());
    EXPECT_LE(m_clock.Now() - before, CCamera::kAbortPollLimit + 1000);
    EXPECT_TRUE(PictureReads().empty());
}

TEST_F(ShotSequenceTest, WaitsForABackThatNeverAnswersEndAfterTheGrace) {
    for (const bool neverReady : {true, false}) {
        SCOPED_TRACE(neverReady);
        CFixtureCamera& camera = ReadyBack();
        camera.idleStep = 100;
        if (neverReady)
            m_back->SetStatusTimeline({{0, 1, 2, 0}});
        else // busy from the exposure's start on
            m_back->SetCommandHook([back = m_back.get()](const SSimCommand& c) {
                if (c.cdb[0] == 0xE1)
                    back->SetBusyForever(true);
            });
        const std::uint32_t before = m_clock.Now();
        std::uint8_t started = 0;
        EXPECT_EQ(camera.MakeShot(0, true, started, {}, 0, 0), -1);
        const std::uint32_t waited = m_clock.Now() - before;
        EXPECT_GE(waited, CCamera::kExposureGrace);
        EXPECT_LE(waited, CCamera::kExposureGrace + 10000);
        EXPECT_TRUE(PictureReads().empty());
        m_back = std::make_shared<CSimulatedCameraBack>(&m_clock);
        m_bus->Attach(CDeviceID(0, 1), m_back);
    }
}

TEST_F(ShotSequenceTest, SupportHistoryKeepsTheNewestFiftyShots) {
    CFixtureCamera& camera = ReadyBack(4);
    for (int i = 0; i < 51; ++i) {
        std::uint8_t started = 0;
        ASSERT_EQ(camera.MakeShot(0, true, started, {}, 0, 0), -20);
    }
    EXPECT_EQ(camera.GetSupportHistory().GetRecords().size(), 50u);
}

TEST_F(ShotSequenceTest, StatusMappingAndKindSix) {
    const std::pair<int, int> cases[] = {{0, 0},   {-11, -18}, {-12, -19}, {-13, -20},
                                         {-14, -21}, {-6, -2},  {-2, -1},   {-7, -1}};
    for (const auto& [status, result] : cases)
        EXPECT_EQ(CCamera::MapShotStatus(status), result) << status;
    // A first test shot has nothing to be compared with.
    CFixtureCamera& camera = ReadyBack();
    std::uint8_t started = 0;
    EXPECT_EQ(camera.MakeShot(6, true, started, {}, 0, 0), -13);
}

} // namespace camera_shot_sequence_test

namespace camera_shot_sequence_test {

// The capture driver over the same back: a single shot reported with its message, and the
// statuses that refuse a capture before anything reaches the back.
TEST_F(ShotSequenceTest, CaptureTakesASingleShotAndRefusesWhatCannotBeShot) {
    CFixtureCamera& camera = ReadyBack();
    camera.SetCameraBodyCode(127); // the body the back reports
    camera.SetCaptureMode(0);
    camera.SetStateFlags(camera.GetStateFlags() | 0x10);
    CFileSpec target(u"Shot 0001.ruv");
    CProgress progress;
    EXPECT_EQ(camera.Capture(0, &target, &progress), 0);
    EXPECT_EQ(camera.GetLastCaptureMessage(), (CCamera::SCaptureMessage{1, 21}));
    EXPECT_EQ(camera.GetShotState(), 5);
    EXPECT_EQ(camera.GetCaptureInfo().m_state, 2);
    EXPECT_EQ(PictureReads().size(), 17u);
    EXPECT_FALSE(camera.IsBusy());

    struct SCase {
        const char* what;
        std::int32_t captureMode;
        std::uint16_t liveFlags;
        int status;
        CCamera::SCaptureMessage message;
    };
    const SCase cases[] = {
        {"buffers to be rebuilt", 12, 0, -10, {0, 0}},
        {"a known body the back does not know", 0, 0, -15, {0, 0}},
        {"live video running", 0, 0x8000, -4, {1, 23}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t reads = PictureReads().size();
        camera.SetCaptureMode(c.captureMode);
        camera.SetLiveVideoFlags(c.liveFlags);
        camera.SetCameraBodyCode(c.status == -15 ? 1 : 127);
        EXPECT_EQ(camera.Capture(0, &target, &progress), c.status);
        EXPECT_EQ(camera.GetLastCaptureMessage(), c.message);
        EXPECT_EQ(PictureReads().size(), reads);
        EXPECT_FALSE(camera.IsBusy());
    }
    // A capture while another runs leaves the other's busy byte alone.
    camera.SetLiveVideoFlags(0);
    camera.SetCaptureMode(0);
    camera.SetBusyByte(1);
    EXPECT_EQ(camera.Capture(0, &target, &progress), -1);
    EXPECT_TRUE(camera.IsBusy());
}

// A back that asks for a black reference gets one: a black exposure whose header and picture
// land in the holder, analysed and cut into the pre-image band; one that does not ask gets
// nothing, and a failed status read is a failure.
TEST_F(ShotSequenceTest, BlackReferenceIsShotWhenTheBackAsksForIt) {
    CFixtureCamera& camera = ReadyBack();
    const std::uint32_t bytes = std::uint32_t{kWidth} * kHeight * 2;
    std::vector<std::uint8_t> black(bytes);
    for (std::size_t i = 0; i < black.size(); i += 2)
        black[i + 1] = static_cast<std::uint8_t>(i / 2 % 251); // big-endian words 0..250
    m_back->SetPicture(black);
    m_back->SetStatusTimeline({{0, 1, 1, 0}});
    m_clock.Advance(1000);
    const std::size_t before = m_back->Received().size();
    EXPECT_TRUE(camera.TakeBlackReference({}, m_serial, false, false));
    for (std::size_t i = before; i < m_back->Received().size(); ++i)
        EXPECT_NE(m_back->Received()[i].cdb[0], 0xE1) << "no exposure without the back asking";

    m_clock.Advance(1000);
    m_back->FailNext(0x5A);
    EXPECT_FALSE(camera.TakeBlackReference({}, m_serial, false, false));

    m_clock.Advance(1000);
    m_back->SetStatusTimeline({{0, 1, 3, 0}});
    CCamera::SetCurrentRawShotCorrection(std::make_unique<CRawShotCorrection>());
    ASSERT_TRUE(camera.TakeBlackReference({}, m_serial, false, false));
    EXPECT_EQ(m_back->CommandsWithOpcode(0xE1).size(), 1u);
    const CBlackReference& held = camera.GetBlackReference();
    ASSERT_TRUE(held.HasFrame());
    EXPECT_EQ(held.length, kPictureSize);
    EXPECT_EQ(held.header.m_width, kWidth);
    const auto* frame = reinterpret_cast<const std::uint16_t*>(held.frameBuffer);
    EXPECT_EQ(frame[0], 0);
    EXPECT_EQ(frame[1000], 1000 % 251);
    EXPECT_EQ(frame[std::size_t{kWidth} * kHeight - 1], (std::size_t{kWidth} * kHeight - 1) % 251);
    EXPECT_TRUE(held.processed);
    EXPECT_EQ(camera.GetPreImageBand().left, 34);
    EXPECT_EQ(camera.GetPreImageBand().top, 22);
    EXPECT_EQ(camera.GetSupportHistory().GetRecords().back().m_infoId, "CCamera::ProcessBlackShot");
    // The frame's black level is the median of its picture's words; the band became the raw
    // correction's column reference, one level per band column.
    std::vector<std::uint16_t> words(frame, frame + std::size_t{kWidth} * kHeight);
    std::nth_element(words.begin(), words.begin() + (words.size() - 1) / 2, words.end());
    EXPECT_EQ(camera.GetBlackLevel(), words[(words.size() - 1) / 2]);
    EXPECT_EQ(CCamera::GetCurrentRawShotCorrection()->GetColumnReference().size(), 4090u);
    // Loading the back's files looks at the analysed frame again only when its analysis
    // found columns: without any it adds no support record.
    const std::size_t records = camera.GetSupportHistory().GetRecords().size();
    ASSERT_FALSE(camera.GetCaptureFrame()->GetColumnCorrection().HasDetectedColumns());
    EXPECT_EQ(camera.LoadBackCalibration(m_serial, nullptr), 0);
    EXPECT_EQ(camera.GetSupportHistory().GetRecords().size(), records);
    ASSERT_TRUE(camera.GetCaptureFrame()->GetColumnCorrection().AddDetectedColumn(500));
    EXPECT_EQ(camera.LoadBackCalibration(m_serial, nullptr), 0);
    EXPECT_EQ(camera.GetSupportHistory().GetRecords().size(), records + 1);
    EXPECT_EQ(camera.GetSupportHistory().GetRecords().back().m_infoId, "CCamera::ProcessBlackShot");
    CCamera::SetCurrentRawShotCorrection(nullptr);
}

// A program that is asked to end while the back's black reference is exposed does not wait
// for the exposure, nor for the aborted back to settle: the exposure is aborted at once and
// nothing is read.
TEST_F(ShotSequenceTest, AnExitThatWaitsBreaksOffTheBlackReference) {
    CFixtureCamera& camera = ReadyBack();
    camera.GetHW()->StoreShotDelay(20000);
    m_back->SetCommandHook([&camera](const SSimCommand& c) {
        if (c.cdb[0] == 0xE1)
            camera.exitWaiting = true;
    });
    const std::uint32_t before = m_clock.Now();
    EXPECT_FALSE(camera.TakeBlackReference({}, m_serial, false, false));
    EXPECT_EQ(m_back->CommandsWithOpcode(0xE1).size(), 1u);
    EXPECT_EQ(m_back->CommandsWithOpcode(0xE6).size(), 1u);
    EXPECT_TRUE(PictureReads().empty());
    EXPECT_LT(m_clock.Now() - before, 1000u);
}

} // namespace camera_shot_sequence_test

namespace camera_shot_sequence_test {

// Calibration mode 10 on a type-3 back that wants a black shot takes three black references
// at shot delays 0, 10000 and 0 ms into planes 0, 1 and 2 and marks the black reference
// valid; another capture running, live video or capture mode 12 take nothing.
TEST_F(ShotSequenceTest, CalibrationModeTenTakesThreeBlackReferences) {
    UsePreferences(false, false, 10);
    CFixtureCamera& camera = ReadyBack();
    std::vector<std::pair<std::uint32_t, std::int32_t>> starts;
    m_back->SetCommandHook([&](const SSimCommand& c) {
        if (c.cdb[0] == 0xE1)
            starts.emplace_back(camera.GetHW()->GetShotDelay(), camera.GetCalibrationPlane());
    });
    struct SRefusal {
        const char* what;
        std::uint8_t busy;
        std::uint16_t liveFlags;
        std::int32_t captureMode;
    };
    const SRefusal refusals[] = {{"another capture", 1, 0, 2}, {"live video", 0, 0x8000, 2}, {"stale buffers", 0, 0, 12}};
    for (const SRefusal& r : refusals) {
        SCOPED_TRACE(r.what);
        camera.SetBusyByte(r.busy);
        camera.SetLiveVideoFlags(r.liveFlags);
        camera.SetCaptureMode(r.captureMode);
        camera.PrepareCalibrationShot(nullptr);
        EXPECT_TRUE(starts.empty());
        EXPECT_EQ(camera.IsBusy(), r.busy != 0);
    }
    camera.SetBusyByte(0);
    camera.SetLiveVideoFlags(0);
    camera.SetCaptureMode(2);
    camera.SetExposureValue(7);
    camera.PrepareCalibrationShot(nullptr);
    const std::vector<std::pair<std::uint32_t, std::int32_t>> expected = {{0, 0}, {10000, 1}, {0, 2}};
    EXPECT_EQ(starts, expected);
    EXPECT_EQ(PictureReads().size(), 3u * 17u);
    // The back's capture record marks the calibration black shots; the camera has no card reader.
    EXPECT_TRUE(camera.GetHW()->State().calibrationShot);
    EXPECT_FALSE(camera.GetHW()->State().cardReaderPresent);
    EXPECT_NE(camera.GetStateFlags() & 0x8, 0u);
    EXPECT_EQ(camera.GetExposureValue(), 7u);
    EXPECT_FALSE(camera.IsBusy());

    // References broken off by a cancel leave no valid black reference.
    starts.clear();
    CCancellingProgress cancelled(1);
    camera.PrepareCalibrationShot(&cancelled);
    EXPECT_LT(starts.size(), 3u);
    EXPECT_EQ(camera.GetStateFlags() & 0x8, 0u);
    EXPECT_EQ(camera.GetExposureValue(), 7u);
    EXPECT_FALSE(camera.IsBusy());
}

} // namespace camera_shot_sequence_test

namespace camera_shot_sequence_test {

// Test shots compare the centre band of each shot with the one before: identical shots pass
// from the second on, shots whose rows differ by 3 % alternately up and down never do.
TEST_F(ShotSequenceTest, TestShotsPassTheLightCheckOnlyWhenTheLightHeldStill) {
    CFixtureCamera& camera = ReadyBack();
    const std::uint32_t blocks = (std::uint32_t{kWidth} * kHeight * 2 + 2047) / 2048;
    auto picture = [&](int sign) {
        std::vector<std::uint8_t> bytes(std::size_t{blocks} * 2048);
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const std::size_t row = i / 2 / kWidth;
            const int direction = (row & 1) != 0 ? sign : -sign;
            const auto value = static_cast<std::uint16_t>(kLevel * (1.0 + 0.03 * direction));
            bytes[i] = static_cast<std::uint8_t>(value >> 8);
            bytes[i + 1] = static_cast<std::uint8_t>(value);
        }
        return bytes;
    };
    std::uint8_t started = 0;
    struct SStep {
        int sign;
        int index;
        int result;
    };
    // Identical shots: the first has nothing to compare with, the second passes.
    for (const SStep& step : {SStep{1, 0, -13}, SStep{1, 1, 0}, SStep{-1, 2, -13}, SStep{1, 3, -13}}) {
        SCOPED_TRACE(step.index);
        m_back->SetCardFile(m_serial, kFileId, picture(step.sign));
        EXPECT_EQ(camera.MakeShot(6, true, started, {}, step.index, step.index & 1), step.result);
    }
}

} // namespace camera_shot_sequence_test

namespace camera_shot_sequence_test {

// The picture of a shot, big-endian, with the dark margins at 100 and `level (column)` inside.
template <typename Level>
std::vector<std::uint8_t> MarginedPicture(Level level) {
    const std::uint32_t blocks = (std::uint32_t{kWidth} * kHeight * 2 + 2047) / 2048;
    std::vector<std::uint8_t> picture(std::size_t{blocks} * 2048);
    for (std::size_t i = 0; i + 1 < picture.size(); i += 2) {
        const std::size_t word = i / 2;
        const std::uint16_t value = word % kWidth < 37 || word / kWidth < 28 ? 100 : level(word % kWidth);
        picture[i] = static_cast<std::uint8_t>(value >> 8);
        picture[i + 1] = static_cast<std::uint8_t>(value);
    }
    return picture;
}

// The picture of a shot at a level.
std::vector<std::uint8_t> LevelPicture(std::uint16_t level) {
    return MarginedPicture([level](std::size_t) { return level; });
}

// A four-shot on a type-3 back: four exposures at positions 0 to 3, each picture selected
// by its own shot id and read in chunks into its own plane. With memory slots for every
// exposure the next one starts while the picture before it is still coming in; with one
// slot only once that picture has been read.
TEST_F(ShotSequenceTest, FourShotReadsEachPictureIntoItsPlaneAndOverlapsTheExposures) {
    for (const std::size_t memorySlots : {std::size_t{4}, std::size_t{1}}) {
        SCOPED_TRACE(memorySlots);
        CFixtureCamera& camera = ReadyBack(0, memorySlots);
        m_back->SetShotIdStep(1);
        camera.GetHW()->SetMinShotInterval(0);
        for (std::uint32_t i = 0; i < 4; ++i)
            m_back->SetCardFile(m_serial, kFileId + i, LevelPicture(static_cast<std::uint16_t>(1000 + 200 * i)));
        camera.GetCaptureFrame()->SetPlaneCount(4);
        camera.AllocateImageBuffer();
        std::uint16_t* dark = camera.GetCaptureFrame()->GetBuffer(CCaptureFrame::eDarkFrame, 100);
        ASSERT_NE(dark, nullptr);
        dark[100] = 777;
        const std::size_t before = m_back->Received().size();
        std::uint8_t started = 0;
        ASSERT_EQ(camera.MakeShot(1, true, started, {}, 0, 0), 0);
        // The frame took its calibration afresh: without files of the back, a cleared dark frame.
        EXPECT_EQ(camera.GetCaptureFrame()->GetBuffer(CCaptureFrame::eDarkFrame, 100)[100], 0);

        // The back's view: exposures (E), the first chunk of a picture (8) and its others (9).
        std::string events;
        std::vector<std::uint32_t> selections;
        for (std::size_t i = before; i < m_back->Received().size(); ++i) {
            const SSimCommand& c = m_back->Received()[i];
            if (c.cdb[0] == 0xE1)
                events += 'E';
            else if (c.cdb[0] == 0x28 && (c.cdb[2] == 8 || c.cdb[2] == 9))
                events += static_cast<char>('0' + c.cdb[2]);
            else if (c.cdb[0] == 0x55 && c.dataOutBytes.size() >= 8 + 12 && (c.dataOutBytes[8] & 0x3F) == 0x2B)
                selections.push_back(std::uint32_t{c.dataOutBytes[8 + 8]} | (std::uint32_t{c.dataOutBytes[8 + 9]} << 8));
        }
        EXPECT_EQ(std::count(events.begin(), events.end(), 'E'), 4);
        EXPECT_EQ(std::count(events.begin(), events.end(), '8'), 4);
        EXPECT_EQ(std::count(events.begin(), events.end(), '9'), 4 * 16);
        const std::size_t secondExposure = events.find('E', 1);
        const std::size_t secondPicture = events.find('8', events.find('8') + 1);
        if (memorySlots == 4)
            EXPECT_LT(secondExposure, events.find('9')) << events; // after the first chunk
        else
            EXPECT_EQ(secondExposure + 1, secondPicture) << events; // after the whole picture
        // The header's selection, then each picture's own.
        ASSERT_GE(selections.size(), 4u);
        const std::vector<std::uint32_t> last(selections.end() - 4, selections.end());
        EXPECT_EQ(last, (std::vector<std::uint32_t>{kFileId, kFileId + 1, kFileId + 2, kFileId + 3}));
        // Each plane has its picture's level, and the combined frame received them.
        const CCaptureFrame& frame = *camera.GetCaptureFrame();
        std::int32_t previous = 0;
        for (int plane = 0; plane < 4; ++plane) {
            const std::int32_t green = const_cast<CCaptureFrame&>(frame).GetShotSums(plane)[1];
            EXPECT_GT(green, previous) << plane;
            previous = green;
        }
        const std::uint16_t* developed = frame.GetBuffer(CCaptureFrame::eDeveloped, 0);
        ASSERT_NE(developed, nullptr);
        const std::size_t middle = std::size_t{3} * (std::size_t(frame.GetDevelopedWidth()) * (frame.GetDevelopedHeight() / 2) +
                                                     frame.GetDevelopedWidth() / 2);
        EXPECT_NE(developed[middle + 1], 0);
        EXPECT_EQ(camera.GetFrameCardValue(), kFileId);
        // Live video takes the frame's buffer over: the shot's card slot no longer stands behind it.
        ASSERT_TRUE(camera.StartLiveVideo());
        EXPECT_EQ(camera.GetFrameCardValue(), 0u);
        camera.StopLiveVideo();
        m_back = std::make_shared<CSimulatedCameraBack>(&m_clock);
        m_bus->Attach(CDeviceID(0, 1), m_back);
    }
}

// With the black-shot option on, the shot correction of a four-shot takes the pre-image band of
// the held black reference as its column reference, one level per band column, while its
// pictures arrive; without the option, or for a single shot, it has none.
TEST_F(ShotSequenceTest, AMultiShotCorrectsAgainstTheBandOfItsBlackReference) {
    struct SCase {
        const char* name;
        int kind;
        bool useBlackShot;
        std::size_t columns;
    };
    for (const SCase c : {SCase{"four-shot", 1, true, 4090}, SCase{"option off", 1, false, 0},
                          SCase{"single shot", 0, true, 0}}) {
        SCOPED_TRACE(c.name);
        UsePreferences(false);
        m_preferences->fUseBlackShot = c.useBlackShot ? 1 : 0;
        CFixtureCamera& camera = ReadyBack(0, 4);
        // The black reference first, with its band cut (the back asks for it).
        std::vector<std::uint8_t> black(std::size_t{kWidth} * kHeight * 2);
        for (std::size_t i = 0; i < black.size(); i += 2)
            black[i + 1] = static_cast<std::uint8_t>(100 + i / 2 % 7);
        m_back->SetPicture(black);
        m_clock.Advance(1000);
        CCamera::SetCurrentRawShotCorrection(std::make_unique<CRawShotCorrection>());
        ASSERT_TRUE(camera.TakeBlackReference({}, m_serial, false, false));
        CCamera::SetCurrentRawShotCorrection(nullptr);
        ASSERT_TRUE(camera.GetBlackReference().processed);
        m_back->SetShotIdStep(1);
        camera.GetHW()->SetMinShotInterval(0);
        for (std::uint32_t i = 0; i < 4; ++i)
            m_back->SetCardFile(m_serial, kFileId + i, LevelPicture(kLevel));
        camera.GetCaptureFrame()->SetPlaneCount(c.kind == 1 ? 4 : 1);
        camera.AllocateImageBuffer();
        // What the shot's correction holds whenever a picture's chunk is asked for.
        std::vector<std::size_t> seen;
        m_back->SetCommandHook([&seen, &camera](const SSimCommand& command) {
            if (command.cdb[0] == 0x28 && (command.cdb[2] == 8 || command.cdb[2] == 9) &&
                camera.GetShotCorrection() != nullptr)
                seen.push_back(camera.GetShotCorrection()->GetColumnReference().size());
        });
        std::uint8_t started = 0;
        // Index 1: no black reference of its own.
        ASSERT_EQ(camera.MakeShot(c.kind, true, started, {}, 1, 0), 0);
        m_back->SetCommandHook(nullptr);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(*std::min_element(seen.begin(), seen.end()), c.columns);
        EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), c.columns);
        EXPECT_EQ(camera.GetShotCorrection(), nullptr);
        m_back = std::make_shared<CSimulatedCameraBack>(&m_clock);
        m_bus->Attach(CDeviceID(0, 1), m_back);
    }
}

} // namespace camera_shot_sequence_test

namespace camera_shot_sequence_test {

// A picture whose rows lie 3 % above and below kLevel, alternating; `sign` picks which rows
// are the bright ones.
std::vector<std::uint8_t> StripedPicture(int sign) {
    const std::uint32_t blocks = (std::uint32_t{kWidth} * kHeight * 2 + 2047) / 2048;
    std::vector<std::uint8_t> bytes(std::size_t{blocks} * 2048);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const std::size_t row = i / 2 / kWidth;
        const int direction = (row & 1) != 0 ? sign : -sign;
        const auto value = static_cast<std::uint16_t>(kLevel * (1.0 + 0.03 * direction));
        bytes[i] = static_cast<std::uint8_t>(value >> 8);
        bytes[i + 1] = static_cast<std::uint8_t>(value);
    }
    return bytes;
}

// A sixteen-shot on a type-3 back is preceded by test shots until two in a row agree: with
// light that changes between shots five test shots are taken (the check then counts as
// passed), with steady light two; the sixteen exposures follow and the capture succeeds.
TEST_F(ShotSequenceTest, SixteenShotFollowsTheLightCheckOfTestShots) {
    struct SCase {
        const char* what;
        bool steady;
        int testShots;
    };
    for (const SCase& c : {SCase{"changing light", false, 5}, SCase{"steady light", true, 2}}) {
        SCOPED_TRACE(c.what);
        int exposures = 0;
        CFixtureCamera& camera = ShootingBack(4, exposures, [&](CSimulatedCameraBack& back, int n) {
            if (n <= 5 && !c.steady)
                back.SetCardFile(m_serial, kFileId, StripedPicture((n & 1) != 0 ? 1 : -1));
            else if (n == 1 || n == 6)
                back.SetCardFile(m_serial, kFileId, LevelPicture(kLevel));
        });
        CFileSpec target(u"Shot 0001.ruv");
        CProgress progress;
        EXPECT_EQ(camera.Capture(2, &target, &progress), 0);
        EXPECT_EQ(exposures, c.testShots + 16);
        EXPECT_EQ(camera.GetShotState(), 5);
        EXPECT_EQ(camera.GetLastCaptureMessage(), (CCamera::SCaptureMessage{1, 21}));
        EXPECT_EQ(PictureReads().size(), std::size_t(c.testShots + 16) * 17);
        m_back = std::make_shared<CSimulatedCameraBack>(&m_clock);
        m_bus->Attach(CDeviceID(0, 1), m_back);
    }
}

// A picture of vertical bands 64 columns wide, alternately bright and dim; `inverse` swaps
// the bands. Both have the same channel levels.
std::vector<std::uint8_t> BandedPicture(bool inverse) {
    return MarginedPicture([inverse](std::size_t column) -> std::uint16_t {
        return ((column / 64) & 1) != static_cast<std::size_t>(inverse) ? 3000 : 1000;
    });
}

// A four-shot whose subject moved between the exposures keeps its light but cannot be
// analysed: the capture keeps the frame, ends in shot state 9 and says so; a still subject
// ends in state 5.
TEST_F(ShotSequenceTest, FourShotWithAMovedSubjectCannotBeAnalysed) {
    struct SCase {
        const char* what;
        bool moved;
        int shotState;
        CCamera::SCaptureMessage message;
    };
    for (const SCase& c : {SCase{"still", false, 5, {1, 21}}, SCase{"moved", true, 9, {1, 35}}}) {
        SCOPED_TRACE(c.what);
        int exposures = 0;
        CFixtureCamera& camera = ShootingBack(1, exposures, [&](CSimulatedCameraBack& back, int n) {
            back.SetCardFile(m_serial, kFileId, BandedPicture(c.moved && n > 2));
        });
        CFileSpec target(u"Shot 0001.ruv");
        CProgress progress;
        EXPECT_EQ(camera.Capture(1, &target, &progress), 0);
        EXPECT_EQ(exposures, 4);
        EXPECT_EQ(camera.GetShotState(), c.shotState);
        EXPECT_EQ(camera.GetLastCaptureMessage(), c.message);
        EXPECT_EQ(camera.GetCaptureFrame()->IsMovementAcceptable(), !c.moved);
        m_back = std::make_shared<CSimulatedCameraBack>(&m_clock);
        m_bus->Attach(CDeviceID(0, 1), m_back);
    }
}

// The back must be ready to shoot: a back that is not gets -14 with no message and nothing
// exposed.
TEST_F(ShotSequenceTest, CaptureRefusesABackThatIsNotReady) {
    CFixtureCamera& camera = ReadyBack();
    camera.SetCameraBodyCode(127);
    camera.SetCaptureMode(0);
    camera.SetStateFlags(camera.GetStateFlags() | 0x10);
    m_back->SetStatusTimeline({{0, 1, 2, 0}});
    CFileSpec target(u"Shot 0001.ruv");
    CProgress progress;
    EXPECT_EQ(camera.Capture(0, &target, &progress), -14);
    EXPECT_EQ(camera.GetLastCaptureMessage(), (CCamera::SCaptureMessage{0, 0}));
    EXPECT_TRUE(m_back->CommandsWithOpcode(0xE1).empty());
    EXPECT_FALSE(camera.IsBusy());
}

} // namespace camera_shot_sequence_test

namespace camera_shot_sequence_test {

// A picture the capture flow loaded itself is reported with the frame's preview set over the
// picture's own region, at a step that fits the sensor; small sensors keep the stored step.
TEST_F(ShotSequenceTest, ReportedPictureSetsThePreviewOverItsOwnRegion) {
    struct SStep {
        std::int32_t width, height, step;
    };
    for (const SStep& s : {SStep{3120, 2060, 4}, SStep{7262, 5456, 10}, SStep{4090, 5440, 8}, SStep{4090, 4090, 6},
                           SStep{2000, 1500, -1}})
        EXPECT_EQ(CCamera::CapturedPicturePreviewStep(s.width, s.height, -1), s.step) << s.width << "x" << s.height;

    CFixtureCamera& camera = ReadyBack();
    SPictureGeometry geometry;
    geometry.width = 4134;
    geometry.height = 4128;
    geometry.leftCrop = 37;
    geometry.topCrop = 28;
    geometry.rightCrop = 7;
    geometry.bottomCrop = 20;
    camera.GetCaptureInfo().m_geometry = &geometry;
    const CFileSpec target(u"Shot 0002.ruv");
    EXPECT_EQ(camera.ReportCapturedPicture(target), 0);
    EXPECT_EQ(camera.GetCaptureTarget().GetName(), "Shot 0002.ruv");
    EXPECT_EQ(camera.GetCaptureInfo().m_state, 1);
    EXPECT_EQ(camera.GetShotState(), 5);
    const SPreviewSink& sink = camera.GetCaptureFrame()->GetPreviewSink();
    EXPECT_EQ(sink.step, 6);
    EXPECT_EQ((std::array<std::int32_t, 4>{sink.left, sink.top, sink.right, sink.bottom}),
              (std::array<std::int32_t, 4>{37, 28, 4134 - 7, 4128 - 20}));
    EXPECT_NE(camera.GetImageBuffer(), nullptr);
    camera.GetCaptureInfo().m_geometry = nullptr;
}

} // namespace camera_shot_sequence_test

namespace camera_shot_sequence_test {

// A cancel during the first exposure of a four-shot aborts it on the back, reads nothing and
// leaves the back's capture sequence set back (the capture page written after the abort).
TEST_F(ShotSequenceTest, CancelDuringAFourShotLeavesTheSequenceIdle) {
    CFixtureCamera& camera = ReadyBack(0, 4, 0);
    camera.GetHW()->StoreShotDelay(20000);
    camera.GetCaptureFrame()->SetPlaneCount(4);
    camera.AllocateImageBuffer();
    CCancellingProgress progress(1);
    CCamera::SProgressRange range;
    range.progress = &progress;
    range.to = 100;
    const std::size_t before = m_back->Received().size();
    std::uint8_t started = 0;
    EXPECT_EQ(camera.MakeShot(1, true, started, range, 0, 0), -2);
    EXPECT_EQ(m_back->CommandsWithOpcode(0xE1).size(), 1u);
    EXPECT_TRUE(PictureReads().empty());
    std::size_t abort = 0;
    std::size_t lastCapturePage = 0;
    for (std::size_t i = before; i < m_back->Received().size(); ++i) {
        const SSimCommand& c = m_back->Received()[i];
        if (c.cdb[0] == 0xE6 && abort == 0)
            abort = i;
        if (c.cdb[0] == 0x55 && c.dataOutBytes.size() > 8 && (c.dataOutBytes[8] & 0x3F) == 0x23)
            lastCapturePage = i;
    }
    EXPECT_NE(abort, 0u);
    EXPECT_GT(lastCapturePage, abort);
}

} // namespace camera_shot_sequence_test

namespace camera_shot_sequence_test {

// The stored shot's header of a type-5 back (data buffer 9) decoded as a raw header: its
// geometry, exposure, aperture and ISO; a header that is not one is refused.
TEST_F(ShotSequenceTest, ShotInfoComesFromTheBacksRawHeader) {
    using namespace testing_support;
    Shot shot;
    shot.rawWidth = 4012;
    shot.rawHeight = 2684;
    shot.exif = {Rationals(33434, {1, 250}), Rationals(33437, {28, 10}), Shorts(34855, {400})};
    shot.padTo = 4096;
    CFixtureCamera& camera = ConnectedCamera(5);
    m_back->SetPicture(Build(shot));
    CCamera::SShotInfo info;
    std::vector<std::uint16_t> words(512);
    ASSERT_TRUE(camera.ReadShotInfo(false, info, words.data()));
    EXPECT_EQ(words[0], 0x4949); // "II"
    EXPECT_EQ((std::array<std::int32_t, 6>{info.width, info.height, info.cropLeft, info.cropTop, info.cropWidth,
                                           info.cropHeight}),
              (std::array<std::int32_t, 6>{4012, 2684, 0, 0, 4012, 2684}));
    EXPECT_EQ(info.exposureTime, 65536u / 250);
    EXPECT_EQ(info.aperture, 28u * 65536 + 10);
    EXPECT_EQ(info.iso, 400.0f);
    const std::vector<SSimCommand> reads = m_back->CommandsWithOpcode(0x28);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back().cdb[2], 9);

    std::vector<std::uint8_t> damaged = Build(shot);
    damaged[2] = 0; // no longer a TIFF header
    m_back->SetPicture(damaged);
    EXPECT_FALSE(camera.ReadShotInfo(false, info));
    EXPECT_EQ(info.width, 0);
}

} // namespace camera_shot_sequence_test

namespace camera_shot_sequence_test {

// From firmware 141 a sixteen-shot exposes all sixteen positions before any picture is read,
// then reads the sixteen pictures and releases the back's shot files.
TEST_F(ShotSequenceTest, FastSixteenShotExposesEverythingFirst) {
    CFixtureCamera& camera = ReadyBack(0, 16, 0, 141);
    camera.GetHW()->SetMinShotInterval(0);
    camera.GetCaptureFrame()->SetPlaneCount(16);
    camera.AllocateImageBuffer();
    const std::size_t before = m_back->Received().size();
    std::uint8_t started = 0;
    ASSERT_EQ(camera.MakeShot(2, true, started, {}, 0, 0), 0);
    std::string events;
    for (std::size_t i = before; i < m_back->Received().size(); ++i) {
        const SSimCommand& c = m_back->Received()[i];
        if (c.cdb[0] == 0xE1)
            events += 'E';
        else if (c.cdb[0] == 0x28 && c.cdb[2] == 8)
            events += '8';
    }
    EXPECT_EQ(events, std::string(16, 'E') + std::string(16, '8'));
    EXPECT_EQ(m_back->DeletedFiles().size(), 16u);
}

} // namespace camera_shot_sequence_test

namespace camera_shot_sequence_test {

// Calibration modes 2 and 3 read the station's black exposure: one exposure at shot delay 0
// and exposure value 0, its first chunk as large as a transfer may be, then steps of 32 rows,
// the last with the end flag; the whole picture lands in the frame's first buffer, the station
// black counts as loaded and the camera's exposure value is back.
TEST_F(ShotSequenceTest, StationBlackExposureIsReadInStepsOfThirtyTwoRows) {
    for (const std::uint8_t mode : {2, 3}) {
        SCOPED_TRACE(testing::Message() << "calibration mode " << int{mode});
        UsePreferences(false, false, mode);
        CFixtureCamera& camera = ReadyBack();
        const CCaptureFrame& frame = *camera.GetCaptureFrame();
        const auto width = static_cast<std::uint32_t>(frame.GetWidth());
        const auto height = static_cast<std::uint32_t>(frame.GetHeight());
        // The back's black picture: whole 2 KiB blocks of the bytes 01 23, which land in the
        // frame as read.
        const std::uint32_t blocks = (width * height * 2 + 2047) / 2048;
        std::vector<std::uint8_t> black(std::size_t{blocks} * 2048);
        for (std::size_t i = 0; i < black.size(); i += 2) {
            black[i] = 0x01;
            black[i + 1] = 0x23;
        }
        m_back->SetPicture(black);
        std::vector<std::uint32_t> delays;
        m_back->SetCommandHook([&](const SSimCommand& c) {
            if (c.cdb[0] == 0xE1)
                delays.push_back(camera.GetHW()->GetShotDelay());
        });
        camera.SetCaptureMode(2);
        camera.SetExposureValue(7);
        camera.SetStateFlags(0x10);
        CProgress progress;
        camera.PrepareCalibrationShot(&progress);
        EXPECT_EQ(delays, (std::vector<std::uint32_t>{0}));
        std::vector<std::pair<int, std::uint32_t>> reads;
        for (const SSimCommand& c : m_back->CommandsWithOpcode(0x28))
            if (c.cdb[2] >= 2 && c.cdb[2] <= 4)
                reads.emplace_back(c.cdb[2], (std::uint32_t{c.cdb[6]} << 16) | (std::uint32_t{c.cdb[7]} << 8) | c.cdb[8]);
        ASSERT_GE(reads.size(), 3u);
        // The first chunk as large as the back moves, then 32 rows (in whole blocks) a step.
        EXPECT_EQ(reads[0].first, 2);
        EXPECT_GT(reads[0].second, 32 * width * 2 / 2);
        EXPECT_EQ(reads[1], (std::pair<int, std::uint32_t>{3, (32 * width * 2) & ~2047u}));
        std::uint64_t total = 0;
        for (const auto& read : reads)
            total += read.second;
        // The back moves whole blocks: the picture's last part block is read whole too.
        EXPECT_EQ(total, (std::uint64_t{width} * height * 2 + 2047) / 2048 * 2048);
        std::uint64_t off = 0;
        for (std::uint32_t row = 0; row < height; ++row) {
            const std::uint16_t* samples = frame.GetBuffer(CCaptureFrame::eRawFrame, static_cast<std::int32_t>(row));
            for (std::uint32_t column = 0; column < width; ++column)
                off += samples[column] != 0x2301 ? 1 : 0;
        }
        EXPECT_EQ(off, 0u);
        // A complete exposure: the black descriptor serves the calibration mode.
        EXPECT_EQ(frame.GetBlackDescriptor().calibrationMode, mode);
        EXPECT_NE(camera.GetStateFlags() & 0x4, 0u);
        EXPECT_EQ(camera.GetExposureValue(), 7u);
        EXPECT_FALSE(camera.IsBusy());
        m_back = std::make_shared<CSimulatedCameraBack>(&m_clock);
        m_bus->Attach(CDeviceID(0, 1), m_back);
    }
}

} // namespace camera_shot_sequence_test

namespace camera_shot_sequence_test {

// Calibration mode 4 on a back that wants a black shot, with the back's files in a folder of
// the test: the station black file of the back is taken when it is valid, else the long black
// exposure is shot and written as one.
class StationShotTest : public ShotSequenceTest {
protected:
    void SetUp() override {
        ShotSequenceTest::SetUp();
        SetStreamFactory(new CStreamFactoryPC);
    }
    void TearDown() override {
        ShotSequenceTest::TearDown();
        SetStreamFactory(nullptr);
    }
    std::filesystem::path StationBlackPath(CFixtureCamera& camera) const {
        const std::uint32_t serial = camera.GetHW()->GetSerialNumber();
        return m_prefs.Path() / "Devices" / backfiles::BackFolderName(serial) /
               backfiles::BackFileName(backfiles::kStationBlack, false, serial, camera.GetHW()->GetCCDSerialNumber(), "");
    }
    static std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // The shot delay of each exposure started.
    std::vector<std::uint32_t>& RecordStarts(CFixtureCamera& camera) {
        m_back->SetCommandHook([this, &camera](const SSimCommand& c) {
            if (c.cdb[0] == 0xE1)
                m_starts.push_back(camera.GetHW()->GetShotDelay());
        });
        return m_starts;
    }
    CTempPrefsFolder m_prefs{"stationshot"};
    std::vector<std::uint32_t> m_starts;
};

// With "Save black shot" and a black shot file named, a shot taken with the frame's station
// black ends by writing that black as it is, W x H words most significant byte first; without
// the option nothing is written.
TEST_F(StationShotTest, AShotWritesItsBlackShotFileWhenAsked) {
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save);
        UsePreferences(false);
        const std::filesystem::path path = m_prefs.Path() / (save ? "BLKShot.raw" : "BLKOther.raw");
        m_preferences->fSaveBlackShot = save ? 1 : 0;
        m_preferences->fBlackShotFile = CFileSpec(path.string());
        CFixtureCamera& camera = ReadyBack();
        CCaptureFrame& frame = *camera.GetCaptureFrame();
        frame.GetBuffer(CCaptureFrame::eDarkFrame, 2000)[1000] = 500;
        frame.GetBuffer(CCaptureFrame::eDarkFrame, 3)[7] = 0x1234;
        frame.GetBlackDescriptor().loaded = true;
        std::uint8_t started = 0;
        ASSERT_EQ(camera.MakeShot(0, true, started, {}, 0, 0), 0);
        if (!save) {
            EXPECT_FALSE(std::filesystem::exists(path));
            break;
        }
        const std::vector<std::uint8_t> bytes = ReadAll(path);
        ASSERT_EQ(bytes.size(), std::size_t(4090) * 4090 * 2);
        const auto word = [&](std::size_t row, std::size_t column) {
            const std::size_t at = (row * 4090 + column) * 2;
            return std::uint16_t((bytes[at] << 8) | bytes[at + 1]);
        };
        EXPECT_EQ(word(2000, 1000), 500);
        EXPECT_EQ(word(3, 7), 0x1234);
        EXPECT_EQ(word(3, 8), frame.GetBuffer(CCaptureFrame::eDarkFrame, 3)[8]);
        m_back = std::make_shared<CSimulatedCameraBack>(&m_clock);
        m_bus->Attach(CDeviceID(0, 1), m_back);
    }
}

// The column state loaded with a type-3 back's files reaches the camera's raw correction and
// the next shot: a column listed there takes the offset the pre-image finds off every row
// (the rows above its listed start keep the offset whole), while an unlisted one found in the
// same shot keeps only the offset scaled by the shot's rates, none without them.
TEST_F(StationShotTest, LoadedColumnStateReachesTheRawCorrectionAndTheNextShot) {
    for (const bool listed : {false, true}) { // the state file of the listed case stays
        SCOPED_TRACE(listed);
        CFixtureCamera& camera = ReadyBack();
        ServeBrightColumn(kBrightColumn + 34);
        CCaptureFrame& frame = *camera.GetCaptureFrame();
        CColumnCorrection& columns = frame.GetColumnCorrection();
        if (listed) {
            ASSERT_TRUE(columns.AddDetectedColumn(static_cast<int>(kBrightColumn)));
            ASSERT_EQ(camera.SaveCalibrationState(m_serial, true), 0);
            columns.Clear();
        }
        CCamera::SetCurrentRawShotCorrection(std::make_unique<CRawShotCorrection>());
        ASSERT_EQ(camera.LoadBackCalibration(m_serial, nullptr), 0);
        EXPECT_EQ(CCamera::GetCurrentRawShotCorrection()->GetColumnCorrection(), &columns);
        EXPECT_EQ(columns.HasColumn(static_cast<int>(kBrightColumn)), listed);
        std::uint8_t started = 0;
        ASSERT_EQ(camera.MakeShot(0, true, started, {}, 0, 0), 0);
        const std::uint16_t* row = frame.GetBuffer(CCaptureFrame::eRawFrame, 2000);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row[kBrightColumn], listed ? kLevel - 100 : kLevel + 200);
        EXPECT_EQ(row[kBrightColumn + 2], kLevel - 100);
        // The frame goes: the process-wide correction lets go of its column data.
        ASSERT_TRUE(camera.SetSensorType(2, 0, false));
        EXPECT_EQ(CCamera::GetCurrentRawShotCorrection()->GetColumnCorrection(), nullptr);
        CCamera::SetCurrentRawShotCorrection(nullptr);
        m_back = std::make_shared<CSimulatedCameraBack>(&m_clock);
        m_bus->Attach(CDeviceID(0, 1), m_back);
    }
}

TEST_F(StationShotTest, WithoutAStationBlackTheLongBlackExposureIsShotAndWrittenThenTaken) {
    UsePreferences(false, false, 4);
    CFixtureCamera& camera = ReadyBack();
    std::vector<std::uint32_t>& starts = RecordStarts(camera);
    camera.SetCaptureMode(2);
    camera.SetExposureValue(7);
    camera.SetStateFlags(0x10);
    CProgress progress;
    camera.PrepareCalibrationShot(&progress);
    // The long exposure, its short partner and the closing shot, then the black reference.
    ASSERT_GE(starts.size(), 3u);
    EXPECT_EQ(std::vector<std::uint32_t>(starts.begin(), starts.begin() + 3), (std::vector<std::uint32_t>{15000, 0, 0}));
    const CCaptureFrame& frame = *camera.GetCaptureFrame();
    const auto width = static_cast<std::uint32_t>(frame.GetWidth());
    const auto height = static_cast<std::uint32_t>(frame.GetHeight());
    const std::vector<std::uint8_t> file = ReadAll(StationBlackPath(camera));
    ASSERT_EQ(file.size(), backfiles::kStationBlackHeaderSize + 2ull * width * height);
    backfiles::SStationBlackHeader header;
    ASSERT_TRUE(backfiles::ReadStationBlackHeader(file.data(), file.size(), header));
    EXPECT_EQ(header.kind, 12u);
    EXPECT_EQ(header.width, width);
    EXPECT_EQ(header.height, height);
    EXPECT_EQ(header.left, static_cast<std::uint32_t>(frame.GetLeftMargin()));
    EXPECT_EQ(header.top, static_cast<std::uint32_t>(frame.GetTopMargin()));
    EXPECT_EQ(header.backSerial, m_serial);
    EXPECT_EQ(header.sensorSerial, camera.GetHW()->GetCCDSerialNumber());
    EXPECT_EQ(header.shotDelay, 15000);
    // The frame evaluated the long exposure (the median of the black it keeps) and the pair
    // (the short one's level and the long one's excess over it); the back's correction
    // flattens black shots, so the simulated pair shows no excess.
    {
        std::vector<std::uint16_t> black(frame.GetBuffer(CCaptureFrame::eDarkFrame, 0),
                                         frame.GetBuffer(CCaptureFrame::eDarkFrame, 0) + std::size_t{width} * height);
        std::nth_element(black.begin(), black.begin() + (black.size() - 1) / 2, black.end());
        EXPECT_EQ(header.blackLevel, black[(black.size() - 1) / 2]);
        EXPECT_NE(header.statistics[0], 0);
        EXPECT_EQ(header.statistics[1], std::max(0, int(header.blackLevel) - int(header.statistics[0])));
    }
    // The file holds the frame's black (little-endian), which is the long exposure's picture.
    std::uint64_t differing = 0;
    std::uint64_t lit = 0;
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint16_t* dark = frame.GetBuffer(CCaptureFrame::eDarkFrame, static_cast<std::int32_t>(row));
        for (std::uint32_t column = 0; column < width; ++column) {
            const std::size_t at = backfiles::kStationBlackHeaderSize + 2 * (std::size_t{row} * width + column);
            const auto stored = static_cast<std::uint16_t>(file[at] | (file[at + 1] << 8));
            differing += stored != dark[column] ? 1 : 0;
            lit += stored != 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(lit, 0u);
    EXPECT_TRUE(frame.GetBlackDescriptor().loaded);
    EXPECT_EQ(frame.GetBlackDescriptor().shotDelay, 15000);
    EXPECT_NE(camera.GetStateFlags() & 0x4, 0u);
    EXPECT_EQ(camera.GetExposureValue(), 7u);
    EXPECT_FALSE(camera.IsBusy());

    // Next time the valid file is taken: no long exposure, the station's black exposure only.
    starts.clear();
    camera.SetStateFlags(0x10);
    std::uint16_t* dark = camera.GetCaptureFrame()->GetBuffer(CCaptureFrame::eDarkFrame, 0);
    const std::uint16_t kept = dark[5];
    dark[5] = static_cast<std::uint16_t>(kept + 1);
    CProgress again;
    camera.PrepareCalibrationShot(&again);
    EXPECT_EQ(starts, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(camera.GetCaptureFrame()->GetBuffer(CCaptureFrame::eDarkFrame, 0)[5], kept);
    EXPECT_NE(camera.GetStateFlags() & 0x4, 0u);
    // The back's capture record marks the calibration running with a card reader present.
    EXPECT_TRUE(camera.GetHW()->State().calibrationShot);
    EXPECT_TRUE(camera.GetHW()->State().cardReaderPresent);
    EXPECT_EQ(camera.GetCaptureFrame()->GetBlackDescriptor().calibrationMode, 4);
}

// A cancel during the long exposure writes no station black file and clears the black
// reference flag.
TEST_F(StationShotTest, ACancelledStationBlackWritesNothing) {
    UsePreferences(false, false, 4);
    CFixtureCamera& camera = ReadyBack();
    std::vector<std::uint32_t>& starts = RecordStarts(camera);
    camera.SetCaptureMode(2);
    camera.SetStateFlags(0x10 | 0x8);
    CCancellingProgress progress(1);
    camera.PrepareCalibrationShot(&progress);
    EXPECT_FALSE(std::filesystem::exists(StationBlackPath(camera)));
    // Neither the short partner nor the closing shot follows the cancelled long exposure.
    EXPECT_LE(std::count(starts.begin(), starts.end(), 15000u), 1);
    EXPECT_LE(starts.size(), 2u);
    EXPECT_EQ(camera.GetStateFlags() & 0x8, 0u);
    EXPECT_FALSE(camera.IsBusy());
}

// Calibration mode 1 takes only a station black of kind 3: one of kind 12 leaves the ordinary
// black reference (one exposure at the back's delay, no station black loaded).
TEST_F(StationShotTest, ModeOneTakesOnlyAStationBlackOfKindThree) {
    for (const std::uint32_t kind : {12u, 3u}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        UsePreferences(false, false, 1);
        CFixtureCamera& camera = ReadyBack();
        std::vector<std::uint32_t>& starts = RecordStarts(camera);
        starts.clear();
        const CCaptureFrame& frame = *camera.GetCaptureFrame();
        backfiles::SStationBlackHeader header;
        header.kind = kind;
        header.width = static_cast<std::uint32_t>(frame.GetWidth());
        header.height = static_cast<std::uint32_t>(frame.GetHeight());
        header.backSerial = camera.GetHW()->GetSerialNumber();
        header.sensorSerial = camera.GetHW()->GetCCDSerialNumber();
        header.blackLevel = 321;
        const auto head = backfiles::BuildStationBlackHeader(header);
        std::filesystem::create_directories(StationBlackPath(camera).parent_path());
        {
            std::ofstream out(StationBlackPath(camera), std::ios::binary);
            out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
            const std::vector<char> samples(2ull * header.width * header.height, 0x11);
            out.write(samples.data(), static_cast<std::streamsize>(samples.size()));
        }
        camera.SetCaptureMode(2);
        camera.SetStateFlags(0x10);
        CProgress progress;
        camera.PrepareCalibrationShot(&progress);
        EXPECT_EQ(starts.size(), 1u);
        const bool taken = kind == 3;
        EXPECT_EQ(frame.GetBlackDescriptor().loaded, taken);
        EXPECT_EQ(frame.GetBlackDescriptor().level, taken ? 321 : 0);
        EXPECT_EQ((camera.GetStateFlags() & 0x4) != 0, taken);
        m_back = std::make_shared<CSimulatedCameraBack>(&m_clock);
        m_bus->Attach(CDeviceID(0, 1), m_back);
    }
}

} // namespace camera_shot_sequence_test

namespace camera_shot_sequence_test {

// With "Save Raw image data" and a raw image file named, a shot writes the capture data the
// back sent for it as text beside that file, one field a line, as decoded: the sensor-type-4
// crop rule and the correction flags' default show in it. Without the option no text is written.
TEST_F(StationShotTest, AShotWritesItsCaptureDataTextBesideTheRawImageFile) {
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save);
        UsePreferences(false);
        const std::string base = save ? "RAWShot" : "RAWOther";
        m_preferences->fSaveRawImage = save ? 1 : 0;
        m_preferences->fRawImageFile = CFileSpec((m_prefs.Path() / (base + ".raw")).string());
        CFixtureCamera& camera = ReadyBack();
        std::uint8_t started = 0;
        ASSERT_EQ(camera.MakeShot(0, true, started, {}, 0, 0), 0);
        const std::filesystem::path text = m_prefs.Path() / (base + ".txt");
        if (!save) {
            EXPECT_FALSE(std::filesystem::exists(text));
            break;
        }
        std::ifstream in(text);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line.substr(0, line.find('\r')));
        ASSERT_EQ(lines.size(), 26u);
        EXPECT_EQ(lines[0], "CCD type = 4");
        EXPECT_EQ(lines[8], "Image correction = 4");
        EXPECT_EQ(lines[10], "Width = " + std::to_string(kWidth));
        EXPECT_EQ(lines[12], "Crop left = 37");
        EXPECT_EQ(lines[14], "Crop right = 4117");
        EXPECT_EQ(lines[15], "Crop bottom = 4108");
        EXPECT_EQ(lines[25], "Pre flush rate = 0");
        m_back = std::make_shared<CSimulatedCameraBack>(&m_clock);
        m_bus->Attach(CDeviceID(0, 1), m_back);
    }
}

} // namespace camera_shot_sequence_test
