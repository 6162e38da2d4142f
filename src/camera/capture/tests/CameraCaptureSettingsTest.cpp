// The capture settings of the camera object: neutral gains and their limits, ISO as channel
// gains on both back families, stored exposure values, the body a type-3 back knows, default
// delays, the live-video aperture and the aperture change while live video runs, light
// values, the white-balance pick and the calibration gain; against the simulated back.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "camera/capture/Camera.h"
#include "camera/capture/tests/ClockedTestCamera.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/RawShotCorrection.h"
#include "core/AppState.h"
#include "core/Mutex.h"
#include "core/StreamFactoryPC.h"
#include "raw/develop/CaptureFrame.h"
#include "settings/CameraPreferences.h"
#include "settings/PreferencesPC.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedCameraBack.h"

namespace fs = std::filesystem;

namespace {

// A camera on the test's clock; every turn of a wait moves the clock on by 10 ms.
class CSettingsCamera : public CClockedTestCamera {
public:
    using CClockedTestCamera::CClockedTestCamera;
    void OnIdle() override {
        ++idleTurns;
        m_clock.Advance(10);
    }
    using CCamera::InstallCaptureFrame;
    int idleTurns = 0;
};

class CaptureSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        m_folder = fs::temp_directory_path() / "vantrel-capture-settings" /
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_savedPrefs = GetPrefsFolderSpec();
        CFileSpec prefs;
        prefs.SetPath(m_folder.string());
        SetPrefsFolderSpec(prefs);
        SetStreamFactory(new CStreamFactoryPC);
        SetCameraPreferences(new CCameraPreferences);
        m_bus->Attach(CDeviceID(0, 1), m_back);
        m_transport = std::make_unique<CRecordingTransport>(m_bus);
        m_transport->SetDeviceID(CDeviceID(0, 1));
        m_camera = std::make_unique<CSettingsCamera>(m_clock);
        m_camera->GetHW()->SetClock(&m_clock);
        m_camera->GetHW()->SetCommandLock(std::make_unique<CMutexPC>());
    }
    void TearDown() override {
        m_camera.reset();
        CCamera::SetCurrentRawShotCorrection(nullptr);
        delete GetCameraPreferences();
        SetCameraPreferences(nullptr);
        SetStreamFactory(nullptr);
        SetPrefsFolderSpec(m_savedPrefs);
        fs::remove_all(m_folder);
    }

    CCaptureFrame& GiveFrame(int width = 8, int height = 8) {
        auto frame = std::make_unique<CCaptureFrame>(width, height);
        CCaptureFrame& kept = *frame;
        m_camera->InstallCaptureFrame(std::move(frame));
        return kept;
    }
    // A connected type-3 back whose status page carries the adapter byte.
    void ConnectType3(int adapter) {
        m_back->LoadFamily(3);
        m_back->SetPageField(0x21, 1, 22, 1);
        m_back->SetPageField(0x21, 3, 1, 1);
        m_back->SetPageField(0x21, 23, static_cast<std::uint32_t>(adapter), 1);
        ASSERT_EQ(m_camera->Connect(m_transport.get(), false), 0);
        // The back's settings have been read back (the poll's business).
        m_camera->GetHW()->State().settingsDirty = false;
        m_clock.Advance(1000);
    }

    fs::path m_folder;
    CFileSpec m_savedPrefs;
    CManualClock m_clock{1000};
    std::shared_ptr<CSimulatedCameraBack> m_back = std::make_shared<CSimulatedCameraBack>(&m_clock);
    std::shared_ptr<CSimulatedBus> m_bus = std::make_shared<CSimulatedBus>();
    std::unique_ptr<CRecordingTransport> m_transport;
    std::unique_ptr<CSettingsCamera> m_camera;
};

TEST_F(CaptureSettingsTest, NeutralGainsOutsideTheirRangeBecomeOne) {
    struct Case {
        float in[3];
        double out[3];
    };
    const Case cases[] = {
        {{0.005f, 1.0f, 150.0f}, {1.0, 1.0, 1.0}},
        {{0.01f, 100.0f, 2.0f}, {0.01f, 100.0, 2.0}},
        {{-1.0f, 100.5f, 0.5f}, {1.0, 1.0, 0.5}},
    };
    for (const Case& c : cases) {
        m_camera->SetNeutral(c.in[0], c.in[1], c.in[2]);
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(m_camera->GetNeutral()[i], c.out[i]) << c.in[i];
    }
    // The frame's copy follows the same rule, and nothing happens without a frame.
    m_camera->SetFrameNeutral(0.005f, 3.0f, 150.0f);
    CCaptureFrame& frame = GiveFrame();
    m_camera->SetFrameNeutral(0.005f, 3.0f, 150.0f);
    EXPECT_EQ(frame.GetNeutralGains(), (std::array<double, 3>{1.0, 3.0, 1.0}));
}

TEST_F(CaptureSettingsTest, ISOBecomesChannelGainsAndBack) {
    // Nothing to set without a capture frame.
    m_camera->SetISO(400.0f);
    EXPECT_EQ(m_camera->GetISO(), 0.0f);
    CCaptureFrame& frame = GiveFrame();

    CCameraHW& hw = *m_camera->GetHW();
    hw.SetBackType(kBackLater);
    hw.State().baseISO = 100;
    m_camera->SetISO(400.0f);
    EXPECT_EQ(frame.GetISOGains(), (std::array<double, 3>{4.0, 4.0, 4.0}));
    EXPECT_FLOAT_EQ(m_camera->GetISO(), 400.0f);

    // Other backs scale the preferences' channel factors.
    hw.SetBackType(kBackCalvex);
    m_camera->SetISO(50.0f);
    EXPECT_NEAR(frame.GetISOGains()[0], 1.2010540, 1e-6);
    EXPECT_NEAR(frame.GetISOGains()[1], 1.1, 1e-6);
    EXPECT_NEAR(frame.GetISOGains()[2], 1.4461223, 1e-6);
    EXPECT_FLOAT_EQ(m_camera->GetISO(), 50.0f);
    m_camera->SetISO(200.0f);
    EXPECT_FLOAT_EQ(m_camera->GetISO(), 200.0f);

    // Without the preferences the gains stay as they were.
    delete GetCameraPreferences();
    SetCameraPreferences(nullptr);
    m_camera->SetISO(800.0f);
    EXPECT_NEAR(frame.GetISOGains()[1], 4.4, 1e-6);

    EXPECT_FLOAT_EQ(m_camera->GetMaxISO(), 400.0f);
}

TEST_F(CaptureSettingsTest, ExposureAndApertureAreStoredOnlyWithAValue) {
    struct Case {
        std::uint32_t value;
        bool stored;
    };
    const Case exposures[] = {
        {0x00010008, true}, {0x20000, false}, {0x30000, true}, {0x10000, true}, {0, false}};
    for (const Case& c : exposures) {
        m_camera->SetShutterTime(0x0001007D);
        m_camera->SetExposureTime(c.value);
        EXPECT_EQ(m_camera->GetShutterTime(), c.stored ? c.value : 0x0001007Du) << std::hex << c.value;
    }
    m_camera->SetAperture(0x0038000A);
    m_camera->SetAperture(0x00380000);
    EXPECT_EQ(m_camera->GetAperture(), 0x0038000Au);

    // All at once: the same rules, 0 whatever the back answers.
    EXPECT_EQ(m_camera->SetCaptureSettings(121, 0x00B00000, 0x20000, 100.0f), 0);
    EXPECT_EQ(m_camera->GetCameraBodyCode(), 121);
    EXPECT_EQ(m_camera->GetAperture(), 0x0038000Au);
    EXPECT_EQ(m_camera->GetShutterTime(), 0x0001007Du);
    EXPECT_EQ(m_camera->SetCaptureSettings(120, 0x006E000A, 0x00010008, 100.0f), 0);
    EXPECT_EQ(m_camera->GetAperture(), 0x006E000Au);
    EXPECT_EQ(m_camera->GetShutterTime(), 0x00010008u);
}

TEST_F(CaptureSettingsTest, AType3BackRefusesABodyItDoesNotKnow) {
    ConnectType3(4);
    EXPECT_EQ(m_camera->SetCameraBody(121), -15);
    EXPECT_EQ(m_camera->GetCameraBodyCode(), 121);
    EXPECT_EQ(m_camera->SetCameraBody(108), 0);
    EXPECT_EQ(m_camera->GetHW()->GetBodyCode(), 114);
    EXPECT_EQ(m_camera->SetCameraBody(127), 0);

    // The black box preference overrides whatever is asked for.
    GetCameraPreferences()->fBlackBox = 1;
    EXPECT_EQ(m_camera->SetCameraBody(120), 0);
    EXPECT_EQ(m_camera->GetCameraBodyCode(), 250);
    m_camera->SetCaptureSettings(101, 0x006E000A, 0x00010008, 50.0f);
    EXPECT_EQ(m_camera->GetCameraBodyCode(), 250);
}

TEST_F(CaptureSettingsTest, DefaultCameraDelaysOfBodies) {
    const std::pair<int, int> cases[] = {{99, 80}, {136, 80}, {113, 301}, {100, 95}, {128, 0}, {135, 0}};
    for (const auto& [code, delay] : cases)
        EXPECT_EQ(CCamera::GetDefaultCameraDelay(code), delay) << code;
}

TEST_F(CaptureSettingsTest, LiveVideoApertureDefaultsByBackType) {
    CCameraHW& hw = *m_camera->GetHW();
    hw.SetBackType(kBackLater);
    EXPECT_EQ(m_camera->GetLiveVideoAperture(), 0x006E000Au);
    // Once chosen it is kept.
    hw.SetBackType(kBackCalvex);
    EXPECT_EQ(m_camera->GetLiveVideoAperture(), 0x006E000Au);

    CSettingsCamera other(m_clock);
    other.GetHW()->SetBackType(kBackCalvex);
    EXPECT_EQ(other.GetLiveVideoAperture(), 0x0038000Au);
}

TEST_F(CaptureSettingsTest, ApertureChangeDuringLiveVideoStopsAndRestartsIt) {
    ConnectType3(4);
    m_camera->SetAperture(0x0038000A);
    m_camera->SetLiveVideoFlags(0x8000 | 0x1000 | 0x0001);
    const std::uint32_t before = m_clock.Now();
    m_camera->SetAperture(0x00B4000A);
    // The back cannot change live: live video went off, the clock was polled for 300 ms.
    EXPECT_GE(m_clock.Now() - before, 300u);
    EXPECT_GE(m_camera->idleTurns, 30);
    EXPECT_EQ(m_camera->GetLiveVideoAperture(), 0x00B4000Au);
    EXPECT_EQ(m_camera->GetAperture(), 0x0038000Au);
    EXPECT_EQ(m_camera->GetLiveVideoFlags(), 0x9000);
    // Live video was switched off and on again (0xE7 with 0, then 1).
    const std::vector<SSimCommand> live = m_back->CommandsWithOpcode(0xE7);
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0].cdb[2], 0);
    EXPECT_EQ(live[1].cdb[2], 1);

    // In offline mode the aperture is the camera's own.
    GetCameraPreferences()->fOfflineMode = 1;
    m_camera->SetAperture(0x0050000A);
    EXPECT_EQ(m_camera->GetAperture(), 0x0050000Au);
}

TEST_F(CaptureSettingsTest, WaitForAPendingLiveFrameEndsAfterItsLimit) {
    ConnectType3(4);
    m_back->SetBusyForever(true);
    m_camera->SetLiveVideoFlags(0x8000 | 0x4000);
    const std::uint32_t before = m_clock.Now();
    m_camera->StopLiveVideoForChange();
    const std::uint32_t waited = m_clock.Now() - before;
    EXPECT_GE(waited, 15000u);
    EXPECT_LT(waited, 16000u);
    EXPECT_EQ(m_camera->GetLiveVideoFlags(), 0x8000);

    // Nothing happens while live video does not run.
    m_camera->SetLiveVideoFlags(0x4000);
    m_camera->StopLiveVideoForChange();
    EXPECT_EQ(m_camera->GetLiveVideoFlags(), 0x4000);
}

TEST_F(CaptureSettingsTest, LightValuesThroughTheFrame) {
    EXPECT_EQ(m_camera->ToExposureValue(0.5), -100.0);
    EXPECT_EQ(m_camera->FromExposureValue(-1.0), 0.0);
    EXPECT_EQ(m_camera->GetColorTemperature(), 5700);
    GiveFrame();
    // Without a colour correction the level is its own tone.
    EXPECT_DOUBLE_EQ(m_camera->ToExposureValue(0.25), -2.0);
    EXPECT_DOUBLE_EQ(m_camera->ToExposureValue(3.0), 0.0);
    EXPECT_DOUBLE_EQ(m_camera->FromExposureValue(-2.0), 0.25);
    EXPECT_DOUBLE_EQ(m_camera->FromExposureValue(1.0), 2.0);
    // The f-stop displays' form, which also takes a missing camera.
    EXPECT_DOUBLE_EQ(CCamera::LevelToStops(0.125, m_camera.get()), -3.0);
    EXPECT_DOUBLE_EQ(CCamera::StopsToLevel(-3.0, m_camera.get()), 0.125);
    EXPECT_EQ(CCamera::LevelToStops(0.5, nullptr), -100.0);
    EXPECT_EQ(CCamera::StopsToLevel(-1.0, nullptr), 0.0);
}

TEST_F(CaptureSettingsTest, PickedNeutralComesFromTheRawBlock) {
    float red = 0, green = 0, blue = 0;
    EXPECT_FALSE(m_camera->PickNeutral(4, 4, red, green, blue));
    EXPECT_EQ(red, 0.0f);

    CCaptureFrame& frame = GiveFrame(10, 10);
    // Red 1000, green 2000, blue 500 in the pattern; one bright sample outside the block.
    std::vector<std::uint16_t> plane(100);
    for (int row = 0; row < 10; ++row)
        for (int column = 0; column < 10; ++column)
            plane[row * 10 + column] =
                (row & 1) == 0 ? ((column & 1) == 0 ? 1000 : 2000) : ((column & 1) == 0 ? 2000 : 500);
    plane[9 * 10 + 9] = 65535;
    frame.SetRawPlane(plane.data());
    EXPECT_FALSE(m_camera->PickNeutral(5, 5, red, green, blue));
    EXPECT_FLOAT_EQ(red, 2.0f);
    EXPECT_FLOAT_EQ(green, 1.0f);
    EXPECT_FLOAT_EQ(blue, 4.0f);
    EXPECT_EQ(frame.GetNeutralGains(), (std::array<double, 3>{2.0, 1.0, 4.0}));

    // With "Reuse UGain" the frame's gains stay.
    GetCameraPreferences()->fReuseUGain = 1;
    frame.SetNeutralGains({1.5, 1.0, 1.25});
    m_camera->PickNeutral(1, 1, red, green, blue);
    EXPECT_FLOAT_EQ(red, 1.5f);
    EXPECT_FLOAT_EQ(blue, 1.25f);
}

TEST_F(CaptureSettingsTest, CalibrationGainFromTheGainSection) {
    EXPECT_EQ(m_camera->GetCalibrationGain(0), 1.0);
    auto correction = std::make_unique<CRawShotCorrection>();
    CRawShotCorrection* held = correction.get();
    CCamera::SetCurrentRawShotCorrection(std::move(correction));
    EXPECT_EQ(m_camera->GetCalibrationGain(0), 1.0);

    auto section = std::make_unique<CRawShotCorrection::SGainSection>();
    section->version = 6;
    section->gainShift = 2;
    section->masterGain = 8;
    section->channelGains = {6, 4, 2};
    CRawShotCorrection::SGainSection& s = *section;
    held->SetGainSection(std::move(section));
    EXPECT_DOUBLE_EQ(m_camera->GetCalibrationGain(-1), 2.0);
    EXPECT_DOUBLE_EQ(m_camera->GetCalibrationGain(0), 3.0);
    EXPECT_DOUBLE_EQ(m_camera->GetCalibrationGain(2), 1.0);
    // A channel the record does not hold, and sensor 9 without the channel flag: the base.
    EXPECT_DOUBLE_EQ(m_camera->GetCalibrationGain(7), 2.0);
    s.sensorType = 9;
    EXPECT_DOUBLE_EQ(m_camera->GetCalibrationGain(0), 2.0);
    s.flags = 0x10;
    EXPECT_DOUBLE_EQ(m_camera->GetCalibrationGain(0), 3.0);
    // A master gain of 0 is one unit.
    s.masterGain = 0;
    EXPECT_DOUBLE_EQ(m_camera->GetCalibrationGain(0), 1.5);
    // Too old a record, or another tag: no gain.
    s.version = 5;
    EXPECT_EQ(m_camera->GetCalibrationGain(0), 1.0);
    s.version = 6;
    s.tag = {'G', 'A', 'I', 'X'};
    EXPECT_EQ(m_camera->GetCalibrationGain(0), 1.0);
}

TEST_F(CaptureSettingsTest, BlackShotTemperatureMarksItsState) {
    m_camera->SetStateFlags(0x8);
    m_camera->GetHW()->SetBackType(kBackCalvex);
    m_camera->RecordBlackShotTemperature();
    EXPECT_EQ(m_camera->GetStateFlags(), 0u);
    ConnectType3(4);
    m_camera->RecordBlackShotTemperature();
    EXPECT_EQ(m_camera->GetStateFlags(), 0x8u);
    EXPECT_NE(m_camera->GetReferenceTemperature(), -1);
}

TEST_F(CaptureSettingsTest, ISOAndDelayReachTheBacksPages) {
    ConnectType3(4);
    m_camera->SetCameraBody(120);
    GiveFrame();
    m_camera->ApplyISO(200.0f);
    EXPECT_EQ(m_back->PageField(0x2C, 9, 2), 200u);
    m_camera->SetCameraDelay(113);
    EXPECT_EQ(m_camera->GetCameraDelay(), 113);
    EXPECT_EQ(m_back->PageField(0x2C, 31, 2), 113u);

    // After a reset of the back both pages are written again, the capture page last.
    const std::size_t before = m_back->CommandsWithOpcode(0x55).size();
    EXPECT_EQ(m_camera->UpdateBackSettings(), kCamOK);
    const std::vector<SSimCommand> selects = m_back->CommandsWithOpcode(0x55);
    ASSERT_GE(selects.size(), before + 2);
    EXPECT_EQ(selects[selects.size() - 2].dataOutBytes[8], 0x2C);
    EXPECT_EQ(selects.back().dataOutBytes[8], 0x23);
}

TEST_F(CaptureSettingsTest, ExposureLimitsOfAType3Body) {
    CSettingsCamera::SExposureLimits limits;
    EXPECT_FALSE(m_camera->ReadExposureLimits(limits));
    ConnectType3(4);
    CCameraHW& hw = *m_camera->GetHW();
    hw.BodyExposure().apertureLimits = {0x0016000A, 0x006E000A}; // f/2.2, f/11
    hw.BodyExposure().shutterLimits = {0x00010008, 0x00010001};
    struct Case {
        int body;
        bool settable;
    };
    // Bodies with mode flag 0x1000 are not settable here; without the shutter flag 0x400 the
    // shortest time is 1/8 s.
    for (const Case& c : {Case{100, false}, Case{121, true}}) {
        hw.State().bodyCode = c.body;
        ASSERT_TRUE(m_camera->ReadExposureLimits(limits)) << c.body;
        EXPECT_EQ(limits.apertures[0], 0x006E000Au);
        EXPECT_EQ(limits.apertures[1], 0x0016000Au);
        EXPECT_EQ(limits.apertureIndices[0], 15); // f/11: code 70
        EXPECT_EQ(limits.exposureIndices[0], 21); // 1/8 s: code 100
        EXPECT_FALSE(limits.modeOnBody);
        EXPECT_EQ(limits.modeSettable, c.settable) << c.body;
    }
}

TEST_F(CaptureSettingsTest, SettingsGoIntoTheApplicationPreferences) {
    CPreferencesPC preferences;
    SetAppPreferences(&preferences);
    CCaptureFrame& frame = GiveFrame();
    frame.SetISOGains({2.0, 2.0, 2.0});
    m_camera->SetCameraBody(113);
    m_camera->SetCameraDelay(301);
    m_camera->SetExposureTime(0x0001007D);
    m_camera->SetAperture(0x0038000A);
    float iso = 0;
    m_camera->SaveSettingsToPreferences(&iso);
    EXPECT_FLOAT_EQ(iso, 100.0f);
    EXPECT_EQ(preferences.GetCameraType(), 113);
    EXPECT_EQ(preferences.GetBodySetting(113), 301);
    EXPECT_EQ(preferences.GetCaptureShutter(), 0x0001007D);
    EXPECT_EQ(preferences.GetCaptureAperture(), 0x0038000A);
    EXPECT_EQ(preferences.GetCaptureISO(), 100);

    // The black box body leaves the preferences alone.
    GetCameraPreferences()->fBlackBox = 1;
    m_camera->SetCameraBody(120);
    m_camera->SetAperture(0x0050000A);
    m_camera->SaveSettingsToPreferences(nullptr);
    EXPECT_EQ(preferences.GetCameraType(), 113);
    EXPECT_EQ(preferences.GetCaptureAperture(), 0x0038000A);
    SetAppPreferences(nullptr);
}

} // namespace
