// The camera back object against the simulated back of each family: connecting, naming the
// back and its colour device, identifying devices from INQUIRY data, the capture state, the
// capture pre-check, the bodies a back accepts, the support history file and the state the
// cameras of a process share.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "camera/capture/BodyAllowed.h"
#include "camera/capture/Camera.h"
#include "camera/capture/tests/ClockedTestCamera.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/RawShotCorrection.h"
#include "color/ColorManager.h"
#include "core/AppState.h"
#include "core/Mutex.h"
#include "core/StreamFactoryPC.h"
#include "devices/Device.h"
#include "devices/DeviceManager.h"
#include "devices/HWInterfaceVirtual.h"
#include "imagefiles/CameraBodyCodeLookup.h"
#include "imagefiles/K40Date.h"
#include "kernels/XMLLut.h"
#include "pipeline/RawColorParams.h"
#include "settings/CameraPreferences.h"
#include "settings/MessageFactory.h"
#include "tasks/TaskManager.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedCameraBack.h"

namespace fs = std::filesystem;

namespace {

// A camera on the test's clock.
class CTestCamera : public CClockedTestCamera {
public:
    using CClockedTestCamera::CClockedTestCamera;
    using CCamera::SetStoredFrameSize;
};

class CRecordingColorManager : public CColorManager {
public:
    void SelectCameraDevice(const std::string& deviceText, const std::string& defaultDeviceName, bool force) override {
        calls.emplace_back(deviceText, defaultDeviceName, force);
    }
    std::vector<std::tuple<std::string, std::string, bool>> calls;
};

// Every catalogue message reads "msg <section>/<number>".
class CNumberedMessages : public CMessageFactory {
public:
    std::string GetMessage(std::int16_t section, int number) override {
        return "msg " + std::to_string(section) + "/" + std::to_string(number);
    }
    int ShowError(const std::string& text) override {
        (void)text;
        return 0;
    }
    bool AskYesNo(const std::string& text) override {
        (void)text;
        return false;
    }
    CProgress* CreateProgress() override { return nullptr; }
};

// 96 INQUIRY bytes with the vendor, product and revision texts at their places.
std::vector<std::uint8_t> Inquiry(const std::string& vendor, const std::string& product, const std::string& revision) {
    std::vector<std::uint8_t> data(96, 0);
    std::copy(vendor.begin(), vendor.end(), data.begin() + 8);
    std::copy(product.begin(), product.end(), data.begin() + 16);
    std::copy(revision.begin(), revision.end(), data.begin() + 32);
    return data;
}

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        m_folder = fs::temp_directory_path() / "vantrel-camera-tests" /
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_savedPrefs = GetPrefsFolderSpec();
        CFileSpec prefs;
        prefs.SetPath(m_folder.string());
        SetPrefsFolderSpec(prefs);
        SetStreamFactory(new CStreamFactoryPC);
        m_bus->Attach(CDeviceID(0, 1), m_back);
        m_transport = std::make_unique<CRecordingTransport>(m_bus);
        m_transport->SetDeviceID(CDeviceID(0, 1));
    }
    void TearDown() override {
        m_camera.reset();
        SetMessageFactory(nullptr);
        SetCameraPreferences(nullptr);
        SetStreamFactory(nullptr);
        SetPrefsFolderSpec(m_savedPrefs);
        fs::remove_all(m_folder);
    }

    CTestCamera& MakeCamera() {
        m_camera = std::make_unique<CTestCamera>(m_clock);
        m_camera->GetHW()->SetClock(&m_clock);
        m_camera->GetHW()->SetCommandLock(std::make_unique<CMutexPC>());
        m_camera->SetColorManager(&m_colors);
        return *m_camera;
    }
    // A type-7 back of serial 1234, model number 21 and CCD type 4.
    void LoadType7Back(std::uint32_t serial = 1234) {
        m_back->LoadFamily(7);
        m_back->SetPageField(0x20, 8, serial, 4);
        m_back->SetPageField(0x24, 15, 21, 1);
        m_back->SetPageField(0x24, 20, 4, 1);
    }
    fs::path SupportFile() const { return m_folder / "Support" / "Conversion.xml"; }

    fs::path m_folder;
    CFileSpec m_savedPrefs;
    CManualClock m_clock{1000};
    std::shared_ptr<CSimulatedCameraBack> m_back = std::make_shared<CSimulatedCameraBack>(&m_clock);
    std::shared_ptr<CSimulatedBus> m_bus = std::make_shared<CSimulatedBus>();
    std::unique_ptr<CRecordingTransport> m_transport;
    CRecordingColorManager m_colors;
    std::unique_ptr<CTestCamera> m_camera;
};

TEST_F(CameraTest, ConnectNamesAType7BackAndRegistersItsColourDevice) {
    LoadType7Back();
    CTestCamera& camera = MakeCamera();
    ASSERT_EQ(camera.Connect(m_transport.get(), true), 0);
    EXPECT_FALSE(camera.IsBusy());

    std::string id;
    EXPECT_EQ(camera.GetBackIdText(id), 10);
    EXPECT_EQ(id, "DC00001234");
    EXPECT_EQ(camera.GetBackNameText(), "DC00001234");
    std::string model;
    camera.GetBackIdentity(id, model);
    EXPECT_EQ(id, "DC00001234");
    EXPECT_EQ(model, "Torvenmark Q3D");
    ASSERT_EQ(m_colors.calls.size(), 1u);
    EXPECT_EQ(m_colors.calls[0], std::make_tuple(std::string("CbTorvenmark Q3D 00001234"),
                                                 std::string("Torvenmark RGB"), false));

    // The camera's force byte makes the colour manager reload the profile.
    camera.SetForceColorDevice(true);
    EXPECT_EQ(camera.RegisterColorDevice(false), 0);
    ASSERT_EQ(m_colors.calls.size(), 2u);
    EXPECT_TRUE(std::get<2>(m_colors.calls[1]));

    EXPECT_EQ(camera.GetCaptureState(false), kCaptureReady);
    EXPECT_EQ(camera.GetSensorPixelCount(), 4192u * 5520u);
    EXPECT_TRUE(camera.RefreshBackIdentity(0));
    EXPECT_EQ(camera.GetSensorType(), 4);

    std::string version, type, revision;
    int sensor = 0;
    ASSERT_TRUE(camera.GetBackInfoTexts(id, version, type, revision, sensor));
    EXPECT_EQ(id, "DC00001234");
    EXPECT_EQ(version, "3");
    EXPECT_EQ(type, "7");
    EXPECT_EQ(sensor, 4);
    std::string serial, third;
    ASSERT_TRUE(camera.GetBackVersionTexts(revision, serial, third));
    EXPECT_EQ(revision, "200");
    EXPECT_EQ(serial, "1234");
}

TEST_F(CameraTest, ABackWithoutSerialRegistersNoColourDevice) {
    LoadType7Back(0);
    CTestCamera& camera = MakeCamera();
    EXPECT_EQ(camera.Connect(m_transport.get(), true), 0);
    EXPECT_TRUE(m_colors.calls.empty());
}

// A full connect puts the calibration mode question when the key file's "CALIBR" line asks for
// it, so that the answer no makes the back an ordinary one; a partial connect and a type-7 back
// whose identity holds no serial ask nothing.
TEST_F(CameraTest, AFullConnectAsksWhetherToRunInCalibrationMode) {
    class CAnswers : public CNumberedMessages {
    public:
        bool AskYesNo(const std::string& text) override {
            questions.push_back(text);
            return false;
        }
        std::vector<std::string> questions;
    } answers;
    SetMessageFactory(&answers);
    std::ofstream(m_folder / "Calibration.txt") << "CALIBRW\n";
    fs::permissions(m_folder / "Calibration.txt", fs::perms::owner_read | fs::perms::owner_write);
    struct Case {
        std::uint32_t serial;
        bool full;
        bool asked;
    } cases[] = {{1234, true, true}, {1234, false, false}, {1234567, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.serial << (c.full ? " full" : " partial"));
        answers.questions.clear();
        LoadType7Back(c.serial);
        CTestCamera& camera = MakeCamera();
        ASSERT_EQ(camera.Connect(m_transport.get(), c.full), 0);
        EXPECT_EQ(answers.questions, c.asked ? std::vector<std::string>{"Run in calibration mode"}
                                             : std::vector<std::string>{});
        EXPECT_EQ(camera.GetHW()->IsCalibrationBack(), !c.asked); // the key line alone makes one
    }
}

// A camera is virtual without an interface or with the virtual one; a real link is not.
TEST_F(CameraTest, VirtualWithoutAnInterfaceOrWithTheVirtualOne) {
    LoadType7Back();
    CTestCamera& camera = MakeCamera();
    EXPECT_TRUE(camera.IsVirtual());
    camera.Connect(m_transport.get(), true);
    ASSERT_EQ(camera.GetHW()->GetInterface(), m_transport.get());
    EXPECT_FALSE(camera.IsVirtual());
    CHWInterfaceVirtual virtualLink(CDeviceID(0, 2));
    CHWInterface* real = camera.GetHW()->SwapInterface(&virtualLink);
    EXPECT_TRUE(camera.IsVirtual());
    camera.GetHW()->SwapInterface(real);
}

TEST_F(CameraTest, ConnectWithoutTransportLeavesTheCameraAsItWas) {
    CTestCamera& camera = MakeCamera();
    EXPECT_EQ(camera.Connect(nullptr, true), kCamNotConnected);
    EXPECT_EQ(camera.GetCaptureState(true), kCaptureNoBack);
    EXPECT_EQ(camera.GetCommandInterface(), nullptr);
    EXPECT_TRUE(m_colors.calls.empty());
    EXPECT_FALSE(camera.RefreshBackIdentity(0));
}

TEST_F(CameraTest, ModeTextsOfTheColourDevice) {
    SetMessageFactory(new CNumberedMessages);
    CTestCamera& camera = MakeCamera();
    EXPECT_EQ(camera.GetModeText(1, "Torvenmark Q3D", "00001234"), "CbTorvenmark Q3D 00001234");
    EXPECT_EQ(camera.GetModeText(0, "Torvenmark Q3D", "00001234"), "CcTorvenmark Q3D 00001234");
    EXPECT_EQ(camera.GetModeText(1, "In Boot Mode Q3D", "00001234"), "");
    EXPECT_EQ(camera.GetModeText(1, "", "00001234"), "");
    EXPECT_EQ(camera.GetModeText(1, "Torvenmark Q3D", ""), "");
    // The virtual camera's name is no serial.
    EXPECT_EQ(camera.GetModeText(1, "Torvenmark Q3D", "msg 7/12"), "");

    EXPECT_EQ(camera.GetColorDeviceName(7), "Leica DMR");
    EXPECT_EQ(camera.GetColorDeviceName(9), "Torvenmark RGB");
    EXPECT_EQ(camera.GetColorDeviceName(3), "Gantrel default");
    EXPECT_EQ(camera.GetColorDeviceName(10), "");
}

TEST_F(CameraTest, UnsupportedFamiliesAreNamedNotServed) {
    SetMessageFactory(new CNumberedMessages);
    for (int family : {4, 8}) {
        m_back->LoadFamily(family);
        CTestCamera& camera = MakeCamera();
        // The command layer refuses to open these backs; the camera names their type.
        EXPECT_EQ(camera.Connect(m_transport.get(), false), family);
        EXPECT_EQ(camera.GetCaptureState(false), kCaptureNoBack);
        std::string id = "x";
        std::string model;
        camera.GetBackIdentity(id, model);
        EXPECT_EQ(id, "");
        EXPECT_EQ(model, "msg 0/8");
        EXPECT_TRUE(m_colors.calls.empty());
    }
}

TEST_F(CameraTest, IdentifyFromInquiryTellsBacksAndRestoresTheTransport) {
    SetMessageFactory(new CNumberedMessages);
    m_back->LoadFamily(4);
    CTestCamera& camera = MakeCamera();
    std::string id = "old";
    std::string model = "old";
    const std::vector<std::uint8_t> old = Inquiry("QUORAX  ", "Calvex          ", "99");
    EXPECT_TRUE(camera.IdentifyDevice(old.data(), m_transport.get(), id, model));
    EXPECT_EQ(id, "");
    EXPECT_EQ(model, "msg 0/8");
    EXPECT_EQ(camera.GetCaptureState(false), kCaptureNoBack);
    // The camera went back to the transport it had (none).
    EXPECT_EQ(camera.GetCommandInterface(), nullptr);

    id = "kept";
    model = "kept";
    const std::vector<std::uint8_t> scanner = Inquiry("QLVRNSTP", "Calvex          ", "150");
    EXPECT_FALSE(camera.IdentifyFromInquiry(scanner.data(), m_transport.get(), id, model));
    EXPECT_EQ(id, "kept");
    EXPECT_EQ(model, "kept");

    LoadType7Back();
    const std::vector<std::uint8_t> later = Inquiry("TORVENMA", "Calvex K71      ", "200");
    EXPECT_TRUE(camera.IdentifyFromInquiry(later.data(), m_transport.get(), id, model));
    EXPECT_EQ(id, "DC00001234");
    EXPECT_EQ(model, "Torvenmark Q3D");
    EXPECT_EQ(camera.GetCommandInterface(), nullptr);

    // A later back without serial is not taken.
    LoadType7Back(0);
    EXPECT_FALSE(camera.IdentifyFromInquiry(later.data(), m_transport.get(), id, model));
}

// The device manager over a simulated bus, reaching backs through the camera object.
class CBusDeviceManager : public CDeviceManager {
public:
    CBusDeviceManager(IDeviceCamera* camera, std::shared_ptr<CSimulatedBus> bus)
        : CDeviceManager(camera, nullptr), m_bus(std::move(bus)) {}
    void EnumerateDeviceFolders(std::vector<std::string>& names) override { names.clear(); }
    CHWInterface* CreateInterface(CDeviceID id) override {
        auto* hw = new CRecordingTransport(m_bus);
        hw->SetDeviceID(id);
        return hw;
    }
    void CreateDeviceFolder(const CFileSpec& folder) override { (void)folder; }

private:
    std::shared_ptr<CSimulatedBus> m_bus;
};

TEST_F(CameraTest, TheDeviceManagerListsBacksThroughTheCamera) {
    SetMessageFactory(new CNumberedMessages);
    LoadType7Back();
    auto old = std::make_shared<CSimulatedCameraBack>(&m_clock);
    old->LoadFamily(4);
    m_bus->Attach(CDeviceID(0, 2), old);
    CTestCamera& camera = MakeCamera();
    CBusDeviceManager manager(&camera, m_bus);
    manager.Rescan(false, nullptr);

    const std::int16_t later = manager.FindIndex(0, 1);
    const std::int16_t unsupported = manager.FindIndex(0, 2);
    ASSERT_GE(later, 0);
    ASSERT_GE(unsupported, 0);
    EXPECT_EQ(manager.GetDevice(later)->GetName(), "DC00001234");
    EXPECT_EQ(manager.GetDevice(later)->GetModelName(), "Torvenmark Q3D");
    EXPECT_EQ(manager.GetDevice(unsupported)->GetName(), "");
    EXPECT_EQ(manager.GetDevice(unsupported)->GetModelName(), "msg 0/8");
    // The probes left the camera without a transport that the manager deletes.
    EXPECT_EQ(camera.GetCommandInterface(), nullptr);

    m_colors.calls.clear();
    manager.Activate(later);
    EXPECT_EQ(camera.GetCommandInterface(), manager.GetDevice(later)->GetInterface());
    EXPECT_EQ(camera.GetCaptureState(true), kCaptureReady);
    ASSERT_FALSE(m_colors.calls.empty());
    EXPECT_EQ(std::get<0>(m_colors.calls.front()), "CbTorvenmark Q3D 00001234");
    manager.SelectColorDevice(later, false);
    EXPECT_EQ(std::get<0>(m_colors.calls.back()), "CcTorvenmark Q3D DC00001234");

    manager.Activate(unsupported);
    EXPECT_EQ(camera.GetCaptureState(false), kCaptureNoBack);
}

TEST_F(CameraTest, Type3CaptureStateFollowsTheBack) {
    m_back->LoadFamily(3);
    CTestCamera& camera = MakeCamera();
    ASSERT_EQ(camera.Connect(m_transport.get(), false), 0);
    std::string id, model;
    camera.GetBackIdentity(id, model);
    EXPECT_EQ(id, "KZ01234567");
    EXPECT_EQ(model, "Calvex");
    EXPECT_EQ(camera.GetCaptureState(true), kCaptureReady);

    m_clock.Advance(1000);
    m_back->SetStatusTimeline({{m_clock.Now(), 1, 1, 0}});
    m_clock.Advance(1000);
    EXPECT_EQ(camera.GetCaptureState(true), kCaptureBusy);
    // Without refresh the state is not read from the back.
    EXPECT_EQ(camera.GetCaptureState(false), kCaptureReady);

    // Detached by the device manager.
    EXPECT_EQ(camera.Connect(nullptr, true), kCamNotConnected);
    EXPECT_EQ(camera.GetCaptureState(true), kCaptureNoBack);
    // Gone from the bus.
    m_back->SetStatusTimeline({{m_clock.Now(), 1, 2, 0}});
    ASSERT_EQ(camera.Connect(m_transport.get(), false), 0);
    EXPECT_EQ(camera.GetCaptureState(false), kCaptureReady);
    m_back->Vanish();
    m_clock.Advance(1000);
    EXPECT_EQ(camera.GetCaptureState(true), kCaptureNoBack);
}

TEST_F(CameraTest, Type3BackWithoutBackInformationIsBusy) {
    m_back->LoadFamily(3);
    // A back that reports no block size gives no back information.
    m_back->SetPageField(0x20, 23, 0, 4);
    CTestCamera& camera = MakeCamera();
    // The command layer's answer passes through; the back stays connected without it.
    EXPECT_EQ(camera.Connect(m_transport.get(), false), kCamNotConnected);
    EXPECT_EQ(camera.GetCaptureState(false), kCaptureBusy);
    EXPECT_EQ(camera.GetCaptureState(true), kCaptureBusy);
}

TEST_F(CameraTest, AType3BackWithACroppedSensorIsNamedByItsModel) {
    m_back->LoadFamily(3);
    m_back->SetPageField(0x24, 111, 3070, 2);
    CTestCamera& camera = MakeCamera();
    ASSERT_EQ(camera.Connect(m_transport.get(), false), 0);
    std::string id, model;
    camera.GetBackIdentity(id, model);
    EXPECT_EQ(model, "Merrowin");
    // Its 4090 x 3070 sensor fits a stored frame the full sensor would not.
    camera.SetStoredFrameSize(4098, 3078);
    camera.SetCameraBodyCode(120);
    camera.SetCaptureMode(0);
    EXPECT_TRUE(camera.CanCapture(0, false));
}

class CanCaptureTest : public CameraTest {
protected:
    // A type-3 back of firmware 135 whose EEPROM entries 0 and 1 hold (a, b).
    CTestCamera& Connected(std::uint16_t a0, std::uint16_t b0, std::uint16_t a1, std::uint16_t b1, int ccdType = 4) {
        m_back->LoadFamily(3, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 135);
        m_back->SetPageField(0x24, 4, a0, 2);
        m_back->SetPageField(0x24, 36, b0, 2);
        m_back->SetPageField(0x24, 6, a1, 2);
        m_back->SetPageField(0x24, 38, b1, 2);
        m_back->SetPageField(0x24, 125, 1, 1);
        m_back->SetPageField(0x24, 108, static_cast<std::uint32_t>(ccdType), 1);
        CTestCamera& camera = MakeCamera();
        EXPECT_EQ(camera.Connect(m_transport.get(), false), 0);
        camera.SetStoredFrameSize(4098, 4098);
        camera.SetCameraBodyCode(120);
        camera.SetCaptureMode(0);
        return camera;
    }
    static std::vector<bool> Kinds(CCamera& camera) {
        std::vector<bool> answers;
        for (int kind = 0; kind <= 4; ++kind)
            answers.push_back(camera.CanCapture(kind, false));
        return answers;
    }
};

TEST_F(CanCaptureTest, MultiShotsNeedDistinctEEPROMEntries) {
    EXPECT_EQ(Kinds(Connected(0x1234, 0x0100, 0x1235, 0x0100)),
              (std::vector<bool>{true, true, false, true, false}));
    EXPECT_EQ(Kinds(Connected(0x1234, 0x0100, 0x1244, 0x0100)), (std::vector<bool>{true, true, true, true, false}));
    EXPECT_EQ(Kinds(Connected(0x1234, 0x0100, 0x1234, 0x0100)), (std::vector<bool>{true, false, false, true, false}));
}

TEST_F(CanCaptureTest, TheSensorMustFitTheStoredFrame) {
    CTestCamera& camera = Connected(0x1234, 0x0100, 0x1244, 0x0100, 6);
    EXPECT_FALSE(camera.CanCapture(0, false));
    camera.SetStoredFrameSize(4098, 5458);
    EXPECT_TRUE(camera.CanCapture(0, false));
}

TEST_F(CanCaptureTest, CaptureModeAndBodyRules) {
    CTestCamera& camera = Connected(0x1234, 0x0100, 0x1244, 0x0100);
    camera.SetCaptureMode(5);
    EXPECT_FALSE(camera.CanCapture(0, false));
    camera.SetCaptureMode(11);
    EXPECT_TRUE(camera.CanCapture(0, false));

    // Mode 8 (no back seen yet) allows shots only offline.
    auto preferences = std::make_unique<CCameraPreferences>();
    preferences->fOfflineMode = 0;
    SetCameraPreferences(preferences.get());
    camera.SetCaptureMode(8);
    EXPECT_FALSE(camera.CanCapture(0, false));
    preferences->fOfflineMode = 1;
    EXPECT_TRUE(camera.CanCapture(2, false));

    // An unknown body refuses every kind, offline too, except a single shot of pictures
    // waiting in the back.
    camera.SetCameraBodyCode(99);
    for (int mode : {0, 8, 11})
        for (int kind = 0; kind <= 3; ++kind) {
            camera.SetCaptureMode(mode);
            EXPECT_FALSE(camera.CanCapture(kind, false)) << mode << "/" << kind;
        }
    camera.SetCaptureMode(1);
    EXPECT_TRUE(camera.CanCapture(0, false));
    EXPECT_FALSE(camera.CanCapture(1, false));
    SetCameraPreferences(nullptr);
}

TEST_F(CameraTest, BodiesAcceptedByAType3BackFollowItsAdapter) {
    m_back->LoadFamily(3);
    CTestCamera& camera = MakeCamera();
    ASSERT_EQ(camera.Connect(m_transport.get(), false), 0);
    struct Case {
        int adapter;
        bool any;
        int code;
        bool allowed;
    };
    const Case cases[] = {
        {6, false, 124, true},  {6, false, 127, true},  {6, false, 250, true}, {6, false, 101, false},
        {10, false, 135, true}, {10, false, 127, false}, {10, false, 250, true}, {0, false, 127, false},
        {0, true, 141, true},   {0, true, 121, false},   {6, true, 101, true},  {6, false, 0, false},
    };
    // The status page of the version that carries the adapter byte.
    m_back->SetPageField(0x21, 1, 22, 1);
    m_back->SetPageField(0x21, 3, 1, 1);
    for (const Case& c : cases) {
        m_back->SetPageField(0x21, 23, static_cast<std::uint32_t>(c.adapter), 1);
        m_clock.Advance(1000);
        EXPECT_EQ(IsBodyAllowed(c.any, &camera, c.code), c.allowed) << c.adapter << "/" << c.code;
    }
}

TEST_F(CameraTest, ShotFileReadersNameBodiesThroughTheCameraTable) {
    MakeCamera();
    EXPECT_EQ(GetCameraBodyCode(" \tTorvenmark    Winder KW"), 120);
    EXPECT_EQ(GetCameraBodyCode("Torvenmark Winder  KW"), 99);
    EXPECT_EQ(GetCameraBodyCode(nullptr), 99);
}

TEST_F(CameraTest, BaseClockAnswersItsFixedDate) {
    CTestCamera& camera = MakeCamera();
    std::int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    camera.GetDateTime(year, month, day, hour, minute, second);
    EXPECT_EQ(std::vector<int>({year, month, day, hour, minute, second}), (std::vector<int>{2000, 11, 27, 12, 13, 14}));
    CK40_Date date;
    static_cast<ICameraHWOwner&>(camera).GetDateTime(date);
    EXPECT_EQ(date.m_year, 2000);
    EXPECT_EQ(date.m_month, 11);
    EXPECT_EQ(date.m_second, 14);
    EXPECT_EQ(camera.LoadRawTestFrame(), kCameraUnsupported);
    EXPECT_EQ(camera.UnsupportedOperation2(), kCameraUnsupported);
}

TEST_F(CameraTest, SupportHistoryLivesInConversionXml) {
    MakeCamera();
    m_camera.reset();
    ASSERT_TRUE(fs::exists(SupportFile()));
    // Read back by an independent reader: 0 when it holds an empty history, 77 without one.
    const std::string command =
        "python3 -c \"import sys\ntry:\n import plistlib\nexcept ImportError:\n sys.exit(77)\n"
        "d=plistlib.load(open(sys.argv[1],'rb'))\nsys.exit(0 if d['HistoryCount']==0 and 'Histroy' not in d else 1)\" '" +
        SupportFile().string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status) || (WEXITSTATUS(status) != 77 && WEXITSTATUS(status) != 127)) {
        EXPECT_EQ(status, 0);
    }

    CSupportInfo record;
    record.Reset("CCamera test", 4123, 7, "shot.ruvr");
    MakeCamera().GetSupportHistory().Add(record);
    m_camera.reset();
    CTestCamera& next = MakeCamera();
    ASSERT_EQ(next.GetSupportHistory().GetRecords().size(), 1u);
    EXPECT_EQ(next.GetSupportHistory().GetRecords()[0].m_infoId, "CCamera test");
    EXPECT_EQ(next.GetSupportHistory().GetRecords()[0].m_backSerial, 4123);
}

TEST_F(CameraTest, ADamagedSupportFileGivesAnEmptyHistory) {
    fs::create_directories(SupportFile().parent_path());
    std::ofstream(SupportFile()) << "<?xml version=\"1.0\"?><plist><dict><key>HistoryCount</key><integer>3";
    CTestCamera& camera = MakeCamera();
    EXPECT_TRUE(camera.GetSupportHistory().GetRecords().empty());
}

TEST_F(CameraTest, CamerasShareTheRawColourParametersAndShotCorrection) {
    auto first = std::make_unique<CTestCamera>(m_clock);
    auto* correction = new CRawShotCorrection;
    CCamera::SetCurrentRawShotCorrection(std::unique_ptr<CRawShotCorrection>(correction));
    const std::int32_t key = MakeRawColorKey(4, 0);
    auto lut = std::make_unique<CXMLLut>();
    lut->m_tf = 1234; // marks the table the cameras share
    GetRawColorParams()->AddLut(key, std::move(lut));

    // A second camera neither clears what the first uses nor frees it when it goes.
    auto second = std::make_unique<CTestCamera>(m_clock);
    EXPECT_EQ(CCamera::GetCurrentRawShotCorrection(), correction);
    second.reset();
    EXPECT_EQ(CCamera::GetCurrentRawShotCorrection(), correction);
    EXPECT_EQ(GetRawColorParams()->GetLut(key)->m_tf, 1234);

    // The last camera to go destroys both: the next request loads the table anew.
    first.reset();
    EXPECT_EQ(CCamera::GetCurrentRawShotCorrection(), nullptr);
    EXPECT_NE(GetRawColorParams()->GetLut(key)->m_tf, 1234);
    ReleaseRawColorParams();
}

TEST_F(CameraTest, PendingTaskIsForgottenAfterTheWait) {
    CTestCamera& camera = MakeCamera();
    CTaskManager tasks;
    camera.SetTaskManager(&tasks);
    // The task manager no longer runs the task: the wait returns at once.
    camera.SetPendingTask(17);
    camera.WaitForPendingTask();
    EXPECT_EQ(camera.GetPendingTask(), -1);
}

} // namespace
