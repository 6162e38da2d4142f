// The capture driver without a back: offline captures through the platform's test-frame
// slots with their statuses and messages, the multi-shot request word, the side file names
// of a target, the ISO step and the back-data dump numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "camera/capture/tests/CameraFixture.h"
#include "devices/AsyncReadQueue.h"
#include "pipeline/RawColorCorrection.h"
#include "raw/develop/CaptureFrame.h"
#include "settings/CameraPreferences.h"
#include "settings/Progress.h"

namespace camera_capture_driver_test {

// A camera without a back whose test-frame slots answer what the test sets and count calls.
class COfflineCamera : public CFixtureCamera {
public:
    using CFixtureCamera::CFixtureCamera;
    int LoadRawTestFrame() override {
        ++singleFrames;
        return singleAnswer;
    }
    int UnsupportedOperation1() override {
        ++multiFrames;
        return multiAnswer;
    }
    int singleAnswer = 0;
    int multiAnswer = 0;
    int singleFrames = 0;
    int multiFrames = 0;
};

class CaptureDriverTest : public CameraFixture {
protected:
    void TearDown() override {
        CCamera::SetMultiShotRequest(0);
        CameraFixture::TearDown();
    }
};

TEST_F(CaptureDriverTest, OfflineCapturesTakeTheTestFramesOfTheirKind) {
    UsePreferences(false, true);
    struct SCase {
        const char* what;
        int kind;
        std::int32_t request;
        int singleAnswer;
        int multiAnswer;
        int status;
        CCamera::SCaptureMessage message;
        bool multi;
    };
    const SCase cases[] = {
        {"single shot", 0, 0, 0, 0, 0, {1, 21}, false},
        {"four-shot the back cannot take", 1, 0, 0, 26, -1, {2, 1}, true},
        {"request word 102 makes a four-shot", 0, 102, 0, 0, 0, {1, 21}, true},
        {"request word 103 reports a failure", 0, 103, 0, 26, -1, {2, 1}, true},
        {"missing test frame", 0, 0, 76, 0, -7, {1, 36}, false},
        {"other test-frame failure", 3, 0, 3, 0, -1, {2, 1}, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        COfflineCamera camera(m_clock);
        ASSERT_TRUE(camera.SetSensorType(2, 0, false));
        camera.SetCameraBodyCode(1); // a known body
        camera.singleAnswer = c.singleAnswer;
        camera.multiAnswer = c.multiAnswer;
        CCamera::SetMultiShotRequest(c.request);
        CFileSpec target(u"Shot 0001.ruv");
        CProgress progress;
        EXPECT_EQ(camera.Capture(c.kind, &target, &progress), c.status);
        EXPECT_EQ(camera.GetLastCaptureMessage(), c.message);
        EXPECT_EQ(camera.multiFrames, c.multi ? 1 : 0);
        EXPECT_EQ(camera.singleFrames, c.multi ? 0 : 1);
        EXPECT_FALSE(camera.IsBusy());
        CCamera::SetMultiShotRequest(0);
    }
}

TEST_F(CaptureDriverTest, CaptureNamesTheSideFilesOfItsTarget) {
    UsePreferences(false, true);
    m_preferences->fSaveBlackShot = 1;
    m_preferences->fSaveRawImage = 1;
    COfflineCamera camera(m_clock);
    ASSERT_TRUE(camera.SetSensorType(2, 0, false));
        camera.SetCameraBodyCode(1); // a known body
    CFileSpec target(u"Shot 0001.ruv");
    target.SetPath("/captures");
    EXPECT_EQ(camera.Capture(0, &target, nullptr), 0);
    EXPECT_EQ(m_preferences->fBlackShotFile.GetName(), "BLKShot 0001.raw");
    EXPECT_EQ(m_preferences->fRawImageFile.GetName(), "RAWShot 0001.raw");
    EXPECT_EQ(m_preferences->fRawImageFile.GetPath(), "/captures");
    CFileSpec wild(u"Sh*t.ruv");
    EXPECT_EQ(camera.Capture(0, &wild, nullptr), 0);
    EXPECT_FALSE(m_preferences->ShouldSaveBlackShot(0));
    EXPECT_FALSE(m_preferences->ShouldSaveRawImage(0));
    // The analysed exposure saves no side files.
    EXPECT_EQ(camera.Capture(3, &target, nullptr), 0);
    EXPECT_TRUE(m_preferences->fBlackShotFile.GetName().empty());
}

void IgnoreShotData(std::int32_t, std::int32_t) {}

// Every capture prepares the frame for its shot before taking it: the shot mode of its kind,
// the preferences' movement and light fractions as percentages and their tone parameters in
// the colour correction, and no handler or movement count left from an earlier shot.
TEST_F(CaptureDriverTest, CapturePreparesTheFrameForTheShotOfItsKind) {
    UsePreferences(false, true);
    m_preferences->fMovementFraction = 0.424f;
    m_preferences->fLightFraction = 0.075f;
    const struct {
        int kind;
        std::int32_t shotMode;
    } cases[] = {{0, 1}, {1, 4}, {2, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        COfflineCamera camera(m_clock);
        ASSERT_TRUE(camera.SetSensorType(2, 0, false));
        camera.SetCameraBodyCode(1);
        CCaptureFrame& frame = *camera.GetCaptureFrame();
        ASSERT_NE(frame.GetRawColorCorrection(), nullptr);
        m_preferences->fColorCorrectionLimits[1] = frame.GetRawColorCorrection()->GetToneParameter(1) + 0.125;
        frame.SetExternalShotHandler(&IgnoreShotData, 7);
        frame.SetMovementCount(5);
        CFileSpec target(u"Shot 0001.ruv");
        camera.Capture(c.kind, &target, nullptr);
        EXPECT_EQ(frame.GetShotMode(), c.shotMode);
        EXPECT_EQ(frame.GetMovementThreshold(), 42);
        EXPECT_EQ(frame.GetLightTolerance(), 8);
        EXPECT_EQ(frame.GetRawColorCorrection()->GetToneParameter(1), m_preferences->fColorCorrectionLimits[1]);
        EXPECT_EQ(frame.GetExternalShotHandler(), nullptr);
        EXPECT_EQ(frame.GetMovementCount(), 0);
    }
}

// A camera whose test frame, once taken, turns the progress to cancelled: the shot itself
// succeeded.
class CCancelAfterShot : public COfflineCamera {
public:
    using COfflineCamera::COfflineCamera;
    int LoadRawTestFrame() override {
        cancelNow = true;
        return COfflineCamera::LoadRawTestFrame();
    }
    bool cancelNow = false;
};

class CFlagProgress : public CProgress {
public:
    explicit CFlagProgress(const bool& flag) : m_flag(flag) {}
    bool IsCancelled() override { return m_flag; }

private:
    const bool& m_flag;
};

// A capture cancelled after its shot is -2 with its message, and the card reader of an older
// back stops: the picture it had read in is dropped with the back's held pictures.
TEST_F(CaptureDriverTest, ACancelledCaptureStopsTheCardReader) {
    UsePreferences(false, true);
    m_back->LoadFamily(3);
    CCancelAfterShot camera(m_clock);
    camera.GetHW()->SetClock(&m_clock);
    camera.GetHW()->SetCommandLock(std::make_unique<CMutexPC>());
    camera.Connect(m_transport.get(), false);
    m_back->LoadFamily(1, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 6200);
    camera.GetHW()->SetBackType(kBackLegacy);
    camera.GetHW()->DeviceIdentity().firmwareVersion = 6200;
    constexpr std::uint32_t kPictureBytes = 3120u * 2060u * 2u;
    camera.SetMemoryBudget(2 * (kPictureBytes + 16));
    ASSERT_TRUE(camera.SetSensorType(2, 1, false));
    camera.SetCameraBodyCode(1);
    CShotBufferSlots* ring = camera.GetCardReaderRing();
    ASSERT_NE(ring, nullptr);
    m_back->SetPicture(std::vector<std::uint8_t>(kPictureBytes, 0x5A));
    m_back->SetLegacyStatusReply({0, 0, 0, 0, 1, 3});
    ASSERT_TRUE(ring->StartTransfer(kPictureBytes));
    for (int i = 0; i < 1000 && ring->IsBusy(); ++i)
        m_transport->DataReady();
    std::int32_t total = 0;
    ASSERT_EQ(ring->CountFilled(total), 1);

    CFlagProgress progress(camera.cancelNow);
    CFileSpec target(u"Shot 0001.ruv");
    EXPECT_EQ(camera.Capture(0, &target, &progress), -2);
    EXPECT_EQ(camera.singleFrames, 1);
    EXPECT_EQ(camera.GetLastCaptureMessage(), (CCamera::SCaptureMessage{1, 22}));
    EXPECT_EQ(ring->CountFilled(total), 0);
    EXPECT_FALSE(ring->IsBusy());
    EXPECT_FALSE(camera.IsBusy());
}

TEST(CaptureDriverHelpers, SideNamesIsoStepAndDumpNumbers) {
    EXPECT_EQ(CCamera::CaptureSideFileName("BLK", "Shot 0001.ruv"), "BLKShot 0001.raw");
    EXPECT_EQ(CCamera::CaptureSideFileName("RAW", "Shot 0001.ruv", "txt"), "RAWShot 0001.txt");
    EXPECT_EQ(CCamera::CaptureSideFileName("BLK", "Sh*t.ruv"), "");
    EXPECT_EQ(CCamera::CaptureSideFileName("BLK", "abc"), "");

    const std::pair<double, int> steps[] = {{1.87, 1}, {1.86, 0}, {4.0, 2}, {1.0, 0}, {0.5, 0}, {0.4, -1}};
    for (const auto& [gain, step] : steps)
        EXPECT_EQ(CCamera::ComputeISOStep(gain, 1.0), step) << gain;
    EXPECT_EQ(CCamera::ComputeISOStep(8.0, 2.0), 2);

    // The dump numbers run through 00..99 and start again.
    std::string previous = CCamera::NextBackDataDumpName();
    bool wrapped = false;
    std::set<std::string> seen{previous};
    for (int i = 0; i < 100; ++i) {
        const std::string name = CCamera::NextBackDataDumpName();
        if (previous == "DumpBackData99.ruvr") {
            EXPECT_EQ(name, "DumpBackData00.ruvr");
            wrapped = true;
        }
        seen.insert(name);
        previous = name;
    }
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(seen.size(), 100u);
}

} // namespace camera_capture_driver_test
