// The desktop device manager: the devices folder below a device root, the virtual devices
// of every model while Alt is held (and the flag written back to "UserLinks.ini"), the
// import of a previous installation's folder, the device checks, ActivateDevice's guard
// against itself and the release of a scanner at the end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/KeyStateSource.h"
#include "devices/Device.h"
#include "devices/DeviceManagerPC.h"
#include "devices/HWInterfaceVirtual.h"
#include "settings/Progress.h"
#include "testing/RecordingLayers.h"
#include "testing/RecordingTransport.h"

namespace device_manager_pc_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class CHeldAlt : public IKeyStateSource {
public:
    CHeldAlt() { SetKeyStateSource(this); }
    ~CHeldAlt() override { SetKeyStateSource(nullptr); }
    bool IsKeyHeld(int key) override { return key == eHeldKeyAlt; }
};

bool HasPython() {
    return std::system("command -v python3 >/dev/null 2>&1") == 0;
}

std::string RunText(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            text += buffer;
        pclose(pipe);
    }
    return text;
}

class DeviceManagerPC : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        m_root = fs::temp_directory_path() / "vantrel-device-manager" /
                 (std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        m_ini = (m_root / "UserLinks.ini").string();
    }
    void TearDown() override { fs::remove_all(m_root); }
    void WriteIni(const std::string& text) { std::ofstream(m_ini) << text; }

    fs::path m_root;
    std::string m_ini;
    CRecordingScanner m_scanner;
    CRecordingCamera m_camera;
};

TEST_F(DeviceManagerPC, DevicesFolderBelowTheDeviceRoot) {
    const std::string base = (m_root / "base").string();
    struct Case {
        std::string root;
        std::string expected;
    } cases[] = {
        {(m_root / "data" / "Devices").string() + "/", (m_root / "data" / "Devices").string()},
        {(m_root / "data" / "Devices").string(), (m_root / "data" / "Devices").string()},
        {(m_root / "data2").string(), (m_root / "data2" / "Devices").string()},
        {(m_root / "data3").string() + "/", (m_root / "data3" / "Devices").string()},
        {"", base},
        {base, base},
    };
    for (const Case& c : cases) {
        CDeviceManagerPC manager(&m_camera, &m_scanner, base, m_ini);
        manager.SetDeviceRootFolder(c.root);
        EXPECT_EQ(manager.GetDevicesFolder().GetPath(), c.expected) << c.root;
    }
}

TEST_F(DeviceManagerPC, AltOffersEveryVirtualModelAndTheFlagIsWrittenBack) {
    WriteIni("[Action]\nImportDeviceFolder=0\nAddAllVirtualDeviceTypes=0\n");
    {
        CDeviceManagerPC manager(&m_camera, &m_scanner, (m_root / "devices").string(), m_ini);
        manager.Rescan(false, nullptr);
        ASSERT_EQ(manager.GetDeviceCount(), 2u) << "the base's virtual back and scanner";
        EXPECT_FALSE(CDeviceManagerPC::GetAllVirtualTypes());
        CHeldAlt alt;
        manager.Rescan(false, nullptr);
        EXPECT_TRUE(CDeviceManagerPC::WasRescanStarted());
        ASSERT_EQ(manager.GetDeviceCount(), 2u + 12u + 10u);
        std::vector<std::string> models;
        for (std::size_t i = 2; i < manager.GetDeviceCount(); ++i) {
            const CDevice* device = manager.GetDevice(static_cast<int>(i));
            EXPECT_TRUE(CDevice::IsVirtual(device));
            EXPECT_EQ(device->GetInterface()->fDeviceID.unit, device->GetType() == kDeviceTypeCamera ? 8 : 9);
            models.push_back(device->GetModelName());
        }
        EXPECT_EQ(models.front(), "Back 7");
        EXPECT_EQ(models[11], "Back 18");
        EXPECT_EQ(models[12], "Model 4");
        EXPECT_EQ(models.back(), "Model 13");
    }
    if (!HasPython())
        GTEST_SKIP() << "python3 is not installed";
    const std::string text = RunText("python3 -c \"import configparser,sys; c=configparser.ConfigParser(); "
                                     "c.optionxform=str; c.read(sys.argv[1]); "
                                     "print(c['Action']['AddAllVirtualDeviceTypes'], c['Action']['ImportDeviceFolder'])\" '" +
                                     m_ini + "'");
    EXPECT_EQ(text, "1 1\n");
}

// A rescan offers a folder device for each "S "/"C " folder of the devices folder itself:
// not for other folders or files, not for a folder inside a device's folder, and not
// through a link.
TEST_F(DeviceManagerPC, ARescanOffersTheDevicesFoldersOwnDeviceFolders) {
    WriteIni("[Action]\nImportDeviceFolder=0\nAddAllVirtualDeviceTypes=0\n");
    CDeviceManagerPC manager(&m_camera, &m_scanner, (m_root / "devices").string(), m_ini);
    manager.SetCamerasEnabled(true);
    manager.SetScannersEnabled(true);
    const fs::path devices = manager.GetDevicesFolder().GetPath();
    fs::create_directories(devices / "S 123" / "C 9");
    fs::create_directories(devices / "C KZ77");
    fs::create_directories(devices / "Calibration");
    fs::create_directories(m_root / "elsewhere");
    fs::create_directory_symlink(m_root / "elsewhere", devices / "S 555");
    std::ofstream(devices / "C file") << "x";
    manager.Rescan(false, nullptr);
    std::vector<std::string> offered;
    for (std::size_t i = 0; i < manager.GetDeviceCount(); ++i) {
        const CDevice* device = manager.GetDevice(static_cast<int>(i));
        if (device->GetInterface() == nullptr) // a folder device has no transport yet
            offered.push_back(device->GetName());
    }
    EXPECT_EQ(offered, (std::vector<std::string>{"KZ77", "123"}));
}

TEST_F(DeviceManagerPC, SettingsFileValues) {
    struct Case {
        const char* text;
        bool importRequested;
    } cases[] = {
        {"[Action]\nImportDeviceFolder=1\n", true},
        {"[Action]\nImportDeviceFolder=0\n", false},
        {"[Action]\nImportDeviceFolder=yes\n", false},
        {"[Action]\nImportDeviceFolder=\n", false},
        {"[Other]\nImportDeviceFolder=1\n", false},
    };
    for (const Case& c : cases) {
        WriteIni(c.text);
        CDeviceManagerPC manager(&m_camera, &m_scanner, (m_root / "devices").string(), m_ini);
        EXPECT_EQ(manager.IsImportRequested(), c.importRequested) << c.text;
    }
    // Without a settings file nothing is written.
    fs::remove(m_ini);
    { CDeviceManagerPC manager(&m_camera, &m_scanner, (m_root / "devices").string(), m_ini); }
    EXPECT_FALSE(fs::exists(m_ini));
}

TEST_F(DeviceManagerPC, ImportCopiesThePreviousFolderOnceWithoutFollowingLinks) {
    const fs::path previous = m_root / "old" / "Devices";
    fs::create_directories(previous / "S 123");
    std::ofstream(previous / "S 123" / "calibration.dat") << "calibration";
    fs::create_directories(m_root / "secret");
    std::ofstream(m_root / "secret" / "key") << "secret";
    fs::create_directory_symlink(m_root / "secret", previous / "S 123" / "link");
    WriteIni("[Action]\nImportDeviceFolder=1\n");

    std::vector<std::string> texts;
    CDeviceManagerPC::SetImportTextSink([&](const std::string& text) { texts.push_back(text); });
    const fs::path folder = m_root / "new" / "Devices";
    {
        CDeviceManagerPC manager(&m_camera, &m_scanner, folder.string(), m_ini);
        manager.SetDeviceRootFolder(previous.string());
        ASSERT_EQ(manager.GetDevicesFolder().GetPath(), previous.string());
        // The devices folder of this installation is elsewhere: the import fills it.
        manager.ImportDevicesFolder(folder.string(), nullptr, false);
        EXPECT_TRUE(manager.IsImportDone());
        EXPECT_TRUE(fs::exists(folder / "S 123" / "calibration.dat"));
        EXPECT_TRUE(fs::is_symlink(folder / "S 123" / "link"));
        EXPECT_FALSE(fs::exists(folder / "S 123" / "key"));
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), "Importing Devices folder from previous installation... 100%");

        // Once only, unless forced.
        fs::remove_all(folder / "S 123");
        manager.ImportDevicesFolder(folder.string(), nullptr, false);
        EXPECT_FALSE(fs::exists(folder / "S 123"));
        struct CLastPosition : CProgress {
            void SetPosition(std::uint32_t position) override { last = position; }
            std::uint32_t last = 0;
        } progress;
        manager.ImportDevicesFolder(folder.string(), &progress, true);
        EXPECT_TRUE(fs::exists(folder / "S 123" / "calibration.dat"));
        EXPECT_EQ(progress.last, 100u);
        // Never into the previous folder's own tree.
        fs::remove_all(previous / "S 123" / "copy");
        manager.ImportDevicesFolder((previous / "S 123" / "copy").string(), nullptr, true);
        EXPECT_FALSE(fs::exists(previous / "S 123" / "copy" / "S 123"));
    }
    CDeviceManagerPC::SetImportTextSink(nullptr);
}

TEST_F(DeviceManagerPC, DeviceChecks) {
    CDevice virtualBack(nullptr, &m_camera, new CHWInterfaceVirtual(CDeviceID(0, 8, 0)), CFileSpec(),
                        kDeviceTypeCamera);
    virtualBack.SetName("Virtual camera");
    CDevice lowerCase(nullptr, &m_camera, new CHWInterfaceVirtual(CDeviceID(9, 1, 0)), CFileSpec(), kDeviceTypeCamera);
    lowerCase.SetName("my virtual back");
    CDevice noTransport(nullptr, &m_camera, nullptr, CFileSpec(), kDeviceTypeCamera);
    noTransport.SetName("Back");
    struct Case {
        const CDevice* device;
        bool isVirtual;
        bool usable;
        bool usableAlsoVirtualNames;
        bool onScsiBus;
    } cases[] = {
        {&virtualBack, true, false, true, true},
        {&lowerCase, true, false, true, false},
        {&noTransport, true, false, false, false},
        {nullptr, false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CDevice::IsVirtual(c.device), c.isVirtual);
        EXPECT_EQ(CDevice::IsUsable(c.device, true), c.usable);
        EXPECT_EQ(CDevice::IsUsable(c.device, false), c.usableAlsoVirtualNames);
        EXPECT_EQ(CDevice::IsOnSCSIBus(c.device), c.onScsiBus);
    }
}

// A camera whose mode text starts the activation again, as a window's message handler might.
class CReenteringCamera : public CRecordingCamera {
public:
    std::string GetModeText(int flag, const std::string& modelName, const std::string& name) override {
        ++modeTexts;
        if (manager != nullptr)
            manager->ActivateDevice(index, true);
        return CRecordingCamera::GetModeText(flag, modelName, name);
    }
    CDeviceManagerPC* manager = nullptr;
    std::int16_t index = 0;
    int modeTexts = 0;
};

std::shared_ptr<CSimulatedBus> BusWithScannerAndCamera() {
    auto bus = std::make_shared<CSimulatedBus>();
    bus->Attach(CDeviceID(0, 2), std::make_shared<CSimulatedDevice>(6, "QUORAX", "1234567890", "2.10"));
    bus->Attach(CDeviceID(1, 4), std::make_shared<CSimulatedDevice>(6, "QLVRNS", "55"));
    return bus;
}

TEST_F(DeviceManagerPC, ActivationIsNotReenteredAndAConnectedScannerIsReleasedWithD2) {
    auto bus = BusWithScannerAndCamera();
    CReenteringCamera camera;
    {
        // Without hardware: the virtual scanner becomes current without being handed its transport.
        CDeviceManagerPC bare(&camera, &m_scanner, (m_root / "devices").string(), m_ini);
        bare.Rescan(false, nullptr);
        ASSERT_TRUE(bare.SelectFirstVirtualScanner());
        EXPECT_EQ(bare.GetCurrentDevice()->GetInterface()->fDeviceID.unit, 9);
        EXPECT_EQ(m_scanner.GetInterface(), nullptr);
        ASSERT_TRUE(bare.SelectFirstVirtualCamera());
        EXPECT_EQ(bare.GetCurrentDevice()->GetType(), kDeviceTypeCamera);
    }
    {
        CDeviceManagerPC manager(&camera, &m_scanner, (m_root / "devices").string(), m_ini);
        manager.SetTransportFactory([bus](CDeviceID) { return new CRecordingTransport(bus); });
        manager.Rescan(false, nullptr);
        const std::int16_t back = manager.FindIndex(1, 4);
        ASSERT_GE(back, 0);
        camera.manager = &manager;
        camera.index = back;
        manager.ActivateDevice(back, true);
        EXPECT_EQ(camera.modeTexts, 1);
        camera.manager = nullptr;
        // While the application quits nothing is activated.
        SetAppQuitting(true);
        manager.ActivateDevice(back, true);
        SetAppQuitting(false);
        EXPECT_EQ(camera.modeTexts, 1);

        ASSERT_TRUE(manager.SelectDevice(CDeviceID(0, 2)));
        EXPECT_TRUE(manager.MarkCurrentTransportOpen());
        EXPECT_FALSE(manager.MarkCurrentTransportOpen());
        EXPECT_TRUE(manager.IsInterfaceClaimed(manager.GetCurrentDevice()->GetInterface()));
        manager.GetCurrentDevice()->GetInterface()->SetConnected(false);
        m_scanner.sendsD2 = true;
        manager.GetCurrentDevice()->GetInterface()->Connect();
        bus->log.clear();
    }
    ASSERT_EQ(bus->log.size(), 1u);
    EXPECT_EQ(bus->log[0].command.cdb, (Bytes{0xD2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(m_scanner.GetInterface(), nullptr);
}

TEST_F(DeviceManagerPC, TheFirstDeviceIsToldToTheLocalServerOnlyWhileItIsInUse) {
    auto bus = BusWithScannerAndCamera();
    struct Case {
        bool inUse;
        bool quitting;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {true, false, {"first"}},
        {false, false, {}},
        {true, true, {}},
    };
    for (const Case& c : cases) {
        CDeviceManagerPC manager(&m_camera, &m_scanner, (m_root / "devices").string(), m_ini);
        manager.SetTransportFactory([bus](CDeviceID) { return new CRecordingTransport(bus); });
        manager.Rescan(false, nullptr);
        std::vector<std::string> sent;
        manager.SetLocalServerHooks([&] { return c.inUse; }, [&](const std::string& text) { sent.push_back(text); });
        SetAppQuitting(c.quitting);
        manager.SelectFirstDevice();
        SetAppQuitting(false);
        if (!c.sent.empty()) {
            ASSERT_NE(manager.GetCurrentDevice(), nullptr);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], manager.GetCurrentDevice()->GetName());
            EXPECT_FALSE(sent[0].empty());
        } else {
            EXPECT_TRUE(sent.empty()) << c.inUse << c.quitting;
        }
    }
}

} // namespace device_manager_pc_test
