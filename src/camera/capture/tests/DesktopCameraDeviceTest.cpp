// The desktop camera's device operations: the colour-device text under the driver device's
// name, the capture-kind test of the preview, reconnecting over the driver's transport after a
// device change, and the debug shot loaded from a big-endian file into the capture frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera/capture/CameraPC.h"
#include "camera/capture/CaptureWindowSide.h"
#include "camera/commands/CameraHW.h"
#include "core/Mutex.h"
#include "devices/HWInterfaceIOCTLPC.h"
#include "raw/develop/CaptureFrame.h"
#include "testing/DriverNodes.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedCameraBack.h"

namespace fs = std::filesystem;

namespace desktop_camera_device_test {

class CAskedWindows : public ICaptureWindowSide {
public:
    std::string GetCurrentDeviceIoctlName() override { return deviceName; }
    std::string ChooseFileToOpen() override {
        ++asked;
        return chosen;
    }
    std::string deviceName;
    std::string chosen;
    int asked = 0;
};

class CFrameCamera : public CCameraPC {
public:
    using CCameraPC::CCameraPC;
    using CCameraPC::InstallCaptureFrame;
};

TEST(DesktopCameraDevice, ModeTextTakesTheDriverDevicesNameInPlaceOfTheModel) {
    CManualClock clock{0};
    CAskedWindows windows;
    CCameraPC camera(nullptr, &windows, &clock);
    windows.deviceName = "QUORAX Calvex 135";
    EXPECT_EQ(camera.GetModeText(1, "Torvenmark Q3D", "00001234"), "CbQUORAX Calvex 135 00001234");
    EXPECT_EQ(camera.GetModeText(0, "Torvenmark Q3D", "00001234"), "CcQUORAX Calvex 135 00001234");
    // The base's rules still hold for the name it is given.
    EXPECT_EQ(camera.GetModeText(1, "Torvenmark Q3D", ""), "");
    windows.deviceName.clear();
    EXPECT_EQ(camera.GetModeText(1, "Torvenmark Q3D", "00001234"), "");
    // A camera outside the application's windows keeps the model's text.
    CCameraPC bare(nullptr, nullptr, &clock);
    EXPECT_EQ(bare.GetModeText(1, "Torvenmark Q3D", "00001234"), "CbTorvenmark Q3D 00001234");
}

// The back at 2:0:3:0 on /dev/sg0 (bus 0, unit 3), reached through the driver's transport.
class DesktopCameraDriver : public ::testing::Test {
protected:
    void SetUp() override {
        sysfs.AddScsiGeneric("sg0", 2, 0, 3, 0, "QUORAX", "Calvex", "135", 3, "aic7xxx");
        back->LoadFamily(3);
        nodes.AddNode("/dev/sg0", back, 2, 0, 3, 0);
        driver.Install();
        transport = std::make_unique<CHWInterfaceIOCTLPC>(CDeviceID(0, 3));
        transport->SetDeviceID(CDeviceID(0, 3));
        camera = std::make_unique<CCameraPC>(nullptr, nullptr, &clock);
        camera->GetHW()->SetCommandLock(std::make_unique<CMutexPC>());
    }
    void TearDown() override {
        camera.reset();
        transport.reset();
    }

    CDriverNodes driver;
    CFakeSysfs& sysfs = driver.sysfs;
    CSimulatedNodes& nodes = driver.nodes;
    CManualClock clock{0};
    std::shared_ptr<CSimulatedCameraBack> back = std::make_shared<CSimulatedCameraBack>(&clock);
    std::unique_ptr<CHWInterfaceIOCTLPC> transport;
    std::unique_ptr<CCameraPC> camera;
};

TEST_F(DesktopCameraDriver, ReconnectingAttachesTheSameTransportAgain) {
    // No transport yet: nothing to reconnect, and a camera without one is virtual.
    EXPECT_FALSE(camera->ReconnectIOCTL());
    EXPECT_TRUE(camera->IsColorModeSupported(2));

    ASSERT_EQ(camera->Connect(transport.get(), true), 0);
    ASSERT_EQ(camera->GetHW()->GetBackType(), 3);
    const std::size_t inquiries = back->CommandsWithOpcode(0x12).size();
    EXPECT_TRUE(camera->ReconnectIOCTL());
    EXPECT_EQ(camera->GetHW()->GetInterface(), transport.get());
    EXPECT_NE(camera->GetHW()->IsConnected(), nullptr);
    EXPECT_EQ(camera->GetHW()->GetBackType(), 3);
    // The back was opened again: its identity was asked once more.
    EXPECT_GT(back->CommandsWithOpcode(0x12).size(), inquiries);
    // A connected back answers the capture-kind test itself.
    for (int kind = 0; kind < 4; ++kind)
        EXPECT_EQ(camera->IsColorModeSupported(kind), camera->CanCapture(kind, true)) << kind;
}

TEST(DesktopCameraDevice, ReconnectingRefusesAnotherTransport) {
    CManualClock clock{0};
    auto bus = std::make_shared<CSimulatedBus>();
    auto back = std::make_shared<CSimulatedCameraBack>(&clock);
    back->LoadFamily(3);
    bus->Attach(CDeviceID(0, 1), back);
    CRecordingTransport transport(bus);
    transport.SetDeviceID(CDeviceID(0, 1));
    CCameraPC camera(nullptr, nullptr, &clock);
    camera.GetHW()->SetCommandLock(std::make_unique<CMutexPC>());
    ASSERT_EQ(camera.Connect(&transport, true), 0);
    EXPECT_FALSE(camera.ReconnectIOCTL());
    EXPECT_EQ(camera.GetHW()->GetInterface(), &transport);
}

// The desktop camera gives its command layer the command lock: while one thread's command is
// on its way to the back, a command of another thread is refused at once and sends nothing.
TEST(DesktopCameraDevice, CommandOfASecondThreadIsRefusedWhileOneRuns) {
    CManualClock clock{0};
    auto bus = std::make_shared<CSimulatedBus>();
    auto back = std::make_shared<CSimulatedCameraBack>(&clock);
    back->LoadFamily(3);
    bus->Attach(CDeviceID(0, 1), back);
    CRecordingTransport transport(bus);
    transport.SetDeviceID(CDeviceID(0, 1));
    CCameraPC camera(nullptr, nullptr, &clock);
    ASSERT_EQ(camera.Connect(&transport, false), 0);
    CCameraHW& hw = *camera.GetHW();

    int otherResult = 0;
    std::size_t sentBefore = 0;
    std::size_t sentAfter = 0;
    bool asked = false;
    back->SetCommandHook([&](const SSimCommand& command) {
        if (command.cdb[0] != 0x28 || asked)
            return;
        asked = true;
        sentBefore = back->Received().size();
        std::thread other([&] {
            std::uint8_t data[4];
            otherResult = hw.Read10(1, 0, 4, data, false);
        });
        other.join();
        sentAfter = back->Received().size();
    });
    std::uint8_t data[4];
    EXPECT_EQ(hw.Read10(1, 0, 4, data, false), 0);
    back->SetCommandHook({});
    ASSERT_TRUE(asked);
    EXPECT_EQ(otherResult, -1);
    EXPECT_EQ(sentAfter, sentBefore);
    EXPECT_EQ(hw.TakeLastCommandStatus(), 0xFFFF);
    // Once the first command is done, the other thread's command goes through.
    std::thread after([&] { otherResult = hw.Read10(1, 0, 4, data, false); });
    after.join();
    EXPECT_EQ(otherResult, 0);
}

class DesktopShotFile : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("vantrel-shot-file-" + std::to_string(::getpid()));
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }
    // A shot file whose sample i is (i x 7) mod 65536, high byte first.
    std::string WriteShotFile(std::size_t samples) {
        const fs::path path = m_folder / "shot.raw";
        std::vector<char> bytes(samples * 2);
        for (std::size_t i = 0; i < samples; ++i) {
            const std::uint16_t v = static_cast<std::uint16_t>(i * 7);
            bytes[2 * i] = static_cast<char>(v >> 8);
            bytes[2 * i + 1] = static_cast<char>(v & 0xFF);
        }
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    fs::path m_folder;
    CManualClock m_clock{0};
    CAskedWindows m_windows;
};

TEST_F(DesktopShotFile, TheChosenFileBecomesShotZeroOfTheFrame) {
    CFrameCamera camera(nullptr, &m_windows, &m_clock);
    // 4080 x 1576 samples hold the file's 6,427,200.
    auto frame = std::make_unique<CCaptureFrame>(4080, 1576);
    std::vector<std::uint16_t> plane(static_cast<std::size_t>(4080) * 1576, 0);
    frame->SetRawPlane(plane.data());
    frame->BeginShot(3, 5);
    CCaptureFrame* held = frame.get();
    camera.InstallCaptureFrame(std::move(frame));

    // Nothing chosen: nothing read, and the answer says no test shot was loaded.
    EXPECT_EQ(camera.LoadRawTestFrame(), CCameraPC::kTestFrameMissing);
    EXPECT_EQ(m_windows.asked, 1);
    EXPECT_EQ(held->GetShotIndex(), 3);

    // A short file changes nothing.
    m_windows.chosen = WriteShotFile(1000);
    EXPECT_EQ(camera.LoadRawTestFrame(), CCameraPC::kTestFrameMissing);
    EXPECT_EQ(held->GetShotIndex(), 3);
    EXPECT_EQ(plane[1], 0);

    m_windows.chosen = WriteShotFile(CCameraPC::kShotFileSamples);
    EXPECT_EQ(camera.LoadRawTestFrame(), 0);
    EXPECT_EQ(held->GetShotIndex(), 0);
    EXPECT_EQ(held->GetSeriesPurpose(), 0);
    EXPECT_EQ(plane[1], 7);
    EXPECT_EQ(plane[10000], static_cast<std::uint16_t>(70000));
    EXPECT_EQ(plane[CCameraPC::kShotFileSamples - 1], static_cast<std::uint16_t>((CCameraPC::kShotFileSamples - 1) * 7));
    EXPECT_EQ(plane[CCameraPC::kShotFileSamples], 0);
}

TEST_F(DesktopShotFile, AFrameSmallerThanTheFileIsLeftAlone) {
    CFrameCamera camera(nullptr, &m_windows, &m_clock);
    auto frame = std::make_unique<CCaptureFrame>(100, 100);
    std::vector<std::uint16_t> plane(100 * 100, 9);
    frame->SetRawPlane(plane.data());
    frame->BeginShot(2, 1);
    CCaptureFrame* held = frame.get();
    camera.InstallCaptureFrame(std::move(frame));
    m_windows.chosen = WriteShotFile(CCameraPC::kShotFileSamples);
    EXPECT_EQ(camera.LoadRawTestFrame(), CCameraPC::kTestFrameMissing);
    EXPECT_EQ(held->GetShotIndex(), 2);
    EXPECT_EQ(plane[0], 9);
    // Without windows no file is asked for.
    CFrameCamera bare(nullptr, nullptr, &m_clock);
    EXPECT_EQ(bare.LoadRawTestFrame(), CCameraPC::kTestFrameMissing);
}

} // namespace desktop_camera_device_test
