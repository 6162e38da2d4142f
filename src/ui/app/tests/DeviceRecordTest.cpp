// The device transport record: what start-up finds possible on each system version, what a
// device change writes (transport kind and name, the serial text), the serial texts of
// scanners and camera backs, and the service menu that debug mode adds once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "AppTestSupport.h"
#include "color/DeviceColorProfileCache.h"
#include "color/ICMColorManager.h"
#include "core/DebugSettings.h"
#include "core/DeviceID.h"
#include "core/MessageBox.h"
#include "core/Registry.h"
#include "core/ServiceLevel.h"
#include "platform/StringConversions.h"
#include "core/WindowsVersion.h"
#include "devices/Device.h"
#include "devices/HWInterfaceIOCTLPC.h"
#include "devices/HWInterfaceSCSIPC.h"
#include "devices/ScannerIoctl.h"
#include "pipeline/ImageDataPC.h"
#include "platform/NodeIo.h"
#include "platform/ScsiGenericPort.h"
#include "testing/FakeSysfs.h"
#include "testing/SimulatedNodes.h"
#include "testing/SimulatedScsiScanner.h"
#include "ui/app/App.h"
#include "ui/app/DeviceRecord.h"
#include "ui/frame/DeviceRecordLinks.h"
#include "ui/app/IcmPoll.h"
#include "ui/frame/MainFrame.h"
#include "ui/kit/MenuHelpers.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace device_record_test {

class CDeviceRecordTestWindow : public IPreviewWindowLink, public IDeviceRecordLinks {
public:
    QWidget* GetWindow() override { return &m_widget; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return m_device ? m_device->GetType() : -1; }
    bool IsCameraMode() override { return m_cameraMode; }

    CDevice* GetCurrentDevice() override { return m_device.get(); }
    bool IsCameraVirtual() override { return m_virtualCamera; }
    int GetScannerIdentification(std::string& text) override {
        text = m_identification;
        return m_number;
    }
    bool GetBackSerial(std::string& serial) override {
        serial = m_backSerial;
        return !m_backSerial.empty();
    }
    bool GetControllerTexts(std::string& serial, std::string& revision) override {
        serial = m_controllerSerial;
        revision = m_revision;
        return !m_controllerSerial.empty();
    }
    long GetCameraSerialNumber() override { return m_cameraSerial; }
    void ShowOffscreenParameterWindow(bool show) override { m_calls.push_back(show ? "offscreen" : "offscreen off"); }
    bool IsOffscreenParameterWindowVisible() override { return false; }
    void DestroyOffscreenParameterWindow() override {}
    bool EnsureRemoteControlDialog() override { return true; }
    bool IsRemoteControlDialogVisible() override { return m_remoteVisible; }
    void ShowRemoteControlDialog(bool show) override {
        m_remoteVisible = show;
        m_calls.push_back(show ? "remote shown" : "remote hidden");
    }
    void RestoreRemoteControlDialog() override { m_calls.push_back("remote restored"); }
    void ShowDetailMenuButton() override { m_calls.push_back("detail button"); }
    void UpdateSystemUpdateMenu() override { m_calls.push_back("system update"); }

    QWidget m_widget;
    std::unique_ptr<CDevice> m_device;
    bool m_cameraMode = false;
    bool m_virtualCamera = false;
    std::string m_identification = "Sindral 540 SN 7";
    int m_number = 3;
    std::string m_backSerial;
    std::string m_controllerSerial;
    std::string m_revision;
    long m_cameraSerial = -1;
    bool m_remoteVisible = false;
    std::vector<std::string> m_calls;
};

// The diagnostic settings' record, cleared for each test and put back afterwards.
class CDeviceRecordScope {
public:
    CDeviceRecordScope() : m_saved(*GetDebugSettings()) { Clear(); }
    ~CDeviceRecordScope() {
        *GetDebugSettings() = m_saved;
        ResetTransportState();
        ResetWindowsVersionCache();
    }
    static void Clear() {
        CDebugSettings* settings = GetDebugSettings();
        settings->m_TransportKind = 0;
        settings->m_TransportName[0] = '\0';
        settings->m_DeviceDescription[0] = '\0';
        settings->m_AspiAvailable = settings->m_DriverAvailable = false;
        settings->m_DeviceRecordValid = false;
        settings->m_AspiMaxTransfer = settings->m_IoctlMaxTransfer = 0;
    }

private:
    CDebugSettings m_saved;
};

TEST(DeviceRecord, StartUpFindsTheTransportsOfTheSystemVersion) {
    CDeviceRecordScope scope;
    const struct {
        int version;
        bool aspiLoaded;
        int kind;
        const char* name;
        bool aspi;
        bool ioctl;
    } cases[] = {
        {3, true, 2, "IOCtl", true, true},  // XP
        {6, true, 1, "ASPI", true, false},  // 98 SE
        {4, true, 1, "ASPI", true, false},  // 95 with the library
        {4, false, 0, "", false, false},    // 95 without it
        {0, true, 0, "", false, false},     // unknown
        {10, false, 2, "IOCtl", false, true},
    };
    for (const auto& c : cases) {
        CDeviceRecordScope::Clear();
        FillTransportRecord(GetDebugSettings(), c.version, TransportMaskForVersion(c.version), c.aspiLoaded);
        const CDebugSettings* settings = GetDebugSettings();
        EXPECT_EQ(settings->m_TransportKind, c.kind) << c.version;
        EXPECT_STREQ(settings->m_TransportName, c.name) << c.version;
        EXPECT_EQ(settings->m_AspiAvailable, c.aspi) << c.version;
        EXPECT_EQ(settings->m_DriverAvailable, c.ioctl) << c.version;
    }
    // The application's own start-up step reads the system version and the transport mask.
    CDeviceRecordScope::Clear();
    ResetTransportState();
    SetWindowsVersionCache("Windows XP", 3);
    CApp app;
    app.InitTransportRecord();
    EXPECT_EQ(GetDebugSettings()->m_TransportKind, 2);
    EXPECT_STREQ(GetDebugSettings()->m_TransportName, "IOCtl");
}

class DeviceRecordApp : public testing::Test {
protected:
    void SetUp() override {
        PrepareTracingPreferences();
        m_scope = std::make_unique<CDeviceRecordScope>();
        m_app = std::make_unique<CApp>();
        m_app->SetDebugDescriptionWindow(&m_sink);
        m_app->SetPreviewView(&m_view);
        CApp::SetStartUpStepHook([this](int) {
            SetMessageBoxPresenter(&m_presenter);
            return true;
        });
        ASSERT_TRUE(m_app->InitInstance());
        ASSERT_TRUE(m_app->StartUp());
        m_app->GetMainFrame()->SetPreviewWindow(&m_view.m_window.m_widget);
        CDeviceRecordScope::Clear();
    }
    void TearDown() override {
        CApp::SetStartUpStepHook(nullptr);
        m_app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetMessageBoxPresenter(nullptr);
        SetDebugMode(false);
        m_scope.reset();
    }
    CDeviceRecordTestWindow& Window() { return m_view.m_window; }
    void UseScanner(CHWInterface* transport) {
        Window().m_device = std::make_unique<CDevice>(nullptr, nullptr, transport, CFileSpec(), kDeviceTypeScanner);
    }
    void UseCamera(CHWInterface* transport) {
        Window().m_device = std::make_unique<CDevice>(nullptr, nullptr, transport, CFileSpec(), kDeviceTypeCamera);
    }
    static std::string Serial(CApp& app, bool suffix) { return WideToUtf8String(app.GetSerialNumberText(suffix)); }

    CTestDebugSink m_sink;
    CFakePreviewViewOf<CDeviceRecordTestWindow> m_view;
    CHeadlessMessageBoxPresenter m_presenter;
    std::unique_ptr<CDeviceRecordScope> m_scope;
    std::unique_ptr<CApp> m_app;
};

TEST_F(DeviceRecordApp, ADeviceChangeNamesTheTransportAndStoresTheSerialText) {
    const struct {
        int bus;
        bool camera;
        const char* name;
    } cases[] = {{9, false, "FireWire"}, {8, false, "IOCtl"}, {9, true, "IOCtl"}};
    for (const auto& c : cases) {
        CDeviceRecordScope::Clear();
        auto* transport = new CHWInterfaceIOCTLPC(CDeviceID(c.bus, 0));
        c.camera ? UseCamera(transport) : UseScanner(transport);
        m_app->UpdateDeviceDiagnostics();
        const CDebugSettings* settings = GetDebugSettings();
        EXPECT_EQ(settings->m_TransportKind, 2) << c.bus;
        EXPECT_STREQ(settings->m_TransportName, c.name) << c.bus;
        EXPECT_TRUE(settings->m_DeviceRecordValid);
        EXPECT_EQ(settings->m_AspiMaxTransfer, 0x10000u);
        EXPECT_EQ(settings->m_IoctlMaxTransfer, 0x10000u);
    }
    // A scanner's serial text carries its number and the transport, asked for or not.
    UseScanner(new CHWInterfaceIOCTLPC(CDeviceID(8, 0)));
    m_app->UpdateDeviceDiagnostics();
    EXPECT_STREQ(GetDebugSettings()->m_DeviceDescription, "ID 3: Sindral 540 SN 7 (IOCtl)");
    EXPECT_EQ(Serial(*m_app, true), "ID 3: Sindral 540 SN 7 (IOCtl)");
    Window().m_number = 255;
    EXPECT_EQ(Serial(*m_app, false), "Sindral 540 SN 7 (IOCtl)");
    EXPECT_EQ(Serial(*m_app, true), "Sindral 540 SN 7 (IOCtl)");

    // The host adapter transport itself is ASPI.
    CDeviceRecordScope::Clear();
    UseScanner(new CHWInterfaceSCSIPC());
    m_app->UpdateDeviceDiagnostics();
    EXPECT_EQ(GetDebugSettings()->m_TransportKind, 1);
    EXPECT_STREQ(GetDebugSettings()->m_TransportName, "ASPI");

    // A device without a transport leaves the record as it was.
    UseScanner(nullptr);
    std::strcpy(GetDebugSettings()->m_TransportName, "IOCtl");
    m_app->UpdateDeviceDiagnostics();
    EXPECT_STREQ(GetDebugSettings()->m_TransportName, "IOCtl");
    EXPECT_STREQ(GetDebugSettings()->m_DeviceDescription, "Sindral 540 SN 7 (ASPI)");
}

TEST_F(DeviceRecordApp, CameraSerialTextsFollowWhatTheBackReports) {
    std::strcpy(GetDebugSettings()->m_TransportName, "IOCtl");
    UseCamera(nullptr);
    const struct {
        const char* back;
        const char* controller;
        long serial;
        const char* text;
    } cases[] = {
        {"KZ1234", "C77", -1, "Back S/N:KZ1234 Ctl S/N:C77   R2"},
        {"KZ1234", "", -1, "Back S/N:KZ1234"},
        {"", "C77", -1, "Ctl S/N:C77   R2"},
        {"", "", 4711, "Ctl S/N:4711"},
        {"", "", -1, ""},
    };
    for (const auto& c : cases) {
        Window().m_backSerial = c.back;
        Window().m_controllerSerial = c.controller;
        Window().m_revision = "R2";
        Window().m_cameraSerial = c.serial;
        EXPECT_EQ(Serial(*m_app, false), c.text);
        EXPECT_EQ(Serial(*m_app, true), std::string(c.text) + " (IOCtl)");
    }
}

TEST_F(DeviceRecordApp, OnlyARealCameraKeepsTheNetworkActivityWindow) {
    GetDebugSettings()->m_ShowNetworkActivityWindow = true;
    Window().m_remoteVisible = true;
    UseCamera(new CHWInterfaceIOCTLPC(CDeviceID(2, 0)));
    Window().m_cameraMode = true;
    m_app->UpdateDeviceDiagnostics();
    EXPECT_TRUE(GetDebugSettings()->m_ShowNetworkActivityWindow);
    EXPECT_TRUE(Window().m_remoteVisible);
    // The virtual camera: the setting is cleared and the visible dialog hidden.
    Window().m_virtualCamera = true;
    m_app->UpdateDeviceDiagnostics();
    EXPECT_FALSE(GetDebugSettings()->m_ShowNetworkActivityWindow);
    EXPECT_FALSE(Window().m_remoteVisible);
    // A hidden dialog comes back as its settings saved it, for a real camera only.
    for (const bool virtualCamera : {true, false}) {
        Window().m_virtualCamera = virtualCamera;
        Window().m_calls.clear();
        m_app->UpdateDeviceDiagnostics();
        const bool restored = std::count(Window().m_calls.begin(), Window().m_calls.end(), "remote restored") == 1;
        EXPECT_EQ(restored, !virtualCamera);
        EXPECT_EQ(std::count(Window().m_calls.begin(), Window().m_calls.end(), "remote shown"), 0);
    }
}

TEST_F(DeviceRecordApp, DebugModeAddsTheServiceItemsOnce) {
    UseScanner(nullptr);
    QWidget* popup = FindMainMenuItemOwner(32980);
    ASSERT_NE(popup, nullptr);
    const qsizetype before = popup->actions().size();
    SetDebugMode(true);
    m_app->BuildServiceMenu();
    m_app->BuildServiceMenu();
    EXPECT_TRUE(m_app->IsServiceMenuBuilt());
    const QList<QAction*> actions = popup->actions();
    ASSERT_EQ(actions.size(), before + 7);
    std::vector<int> service;
    for (qsizetype i = before; i < actions.size(); ++i) {
        service.push_back(GetActionCommand(actions[i]));
        EXPECT_FALSE(actions[i]->isEnabled()) << service.back();
    }
    EXPECT_EQ(service, (std::vector<int>{41665, 41666, 41667, 41668, 41669, 41670, 41845}));
    EXPECT_EQ(actions.back()->text(), QStringLiteral("Calvex Hardware Test"));
    // A scanner as the current device: the system update command leaves the main menu.
    EXPECT_EQ(FindMainMenuItemOwner(kSystemUpdateCommand), nullptr);
}

TEST_F(DeviceRecordApp, OnlyAScannerOfTheDriverHasAnIoctlNameAndADeviceProfile) {
    CICMColorManager* manager = m_app->GetColorManager();
    ASSERT_NE(manager, nullptr);
    // A camera, an ASPI scanner and a driver scanner the driver's table does not list.
    UseCamera(new CHWInterfaceIOCTLPC(CDeviceID(2, 0)));
    manager->SetLastDeviceProfileName("old.icc");
    EXPECT_EQ(m_app->GetCurrentDeviceIoctlName(), u"");
    EXPECT_EQ(GetAssociateColorProfileFromCurrentDevice(true), u"");
    EXPECT_EQ(manager->GetLastDeviceProfileName(), "");
    // The monitor-profile poll may be looking up at this moment; a lookup that kept its busy
    // mark would never let the count fall back.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (IsColorProfileLookupRunning() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(IsColorProfileLookupRunning());
    UseScanner(new CHWInterfaceSCSIPC());
    EXPECT_EQ(m_app->GetCurrentDeviceIoctlName(), u"");
    EXPECT_FALSE(m_app->AssociateProfileWithCurrentDevice(u"a.icc"));
    UseScanner(new CHWInterfaceIOCTLPC(CDeviceID(5, 5)));
    EXPECT_EQ(m_app->GetCurrentDeviceIoctlName(), u"");
}

TEST_F(DeviceRecordApp, TheBankThumbnailsSwitchTheColourManagerToCaptureRenderingUntilTheFrameResumesIt) {
    CICMColorManager* manager = m_app->GetColorManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(m_app->GetImageData()->GetColorManager(), manager);
    manager->ResetProfileCache(false);
    ASSERT_FALSE(manager->IsCachingSuspended());
    m_app->ResetColorManagerForCapture();
    EXPECT_TRUE(manager->IsCachingSuspended());
    EXPECT_EQ(manager->GetCachingCounter(), 0);
    EXPECT_EQ(manager->GetCachedProfileName(), "");
    manager->ResetProfileCache(false);
    EXPECT_FALSE(manager->IsCachingSuspended());
}

// Every device has the same profiles associated, at first the two below, in this order.
class CDeviceRecordProfiles : public CDeviceAssociationStore {
public:
    bool GetProfiles(const std::string& deviceName, std::vector<std::string>& names) override {
        m_asked.push_back(deviceName);
        names = m_names;
        return true;
    }
    bool SetProfiles(const std::string&, const std::vector<std::string>&) override { return true; }
    std::vector<std::string> m_asked;
    std::vector<std::string> m_names{"a.icc", "b.icc"};
};

TEST_F(DeviceRecordApp, AScannerOfTheDriverGetsItsFirstAssociatedProfile) {
    CFakeSysfs sysfs;
    CSimulatedNodes nodes;
    sysfs.AddScsiGeneric("sg1", 3, 0, 4, 0, "QUORAX", "Sindral 4000", "1.20", 6, "aic7xxx");
    nodes.AddNode("/dev/sg1", std::make_shared<CSimulatedScsiScanner>(), 3, 0, 4, 0);
    SetScsiSysfsRoot(sysfs.Root());
    SetNodeIo(&nodes);
    ResetTransportState();
    const bool useSti = GetDebugSettings()->m_UseSTIManager;
    GetDebugSettings()->m_TransportKind = kTransportKindIoctl;
    GetDebugSettings()->m_UseSTIManager = true;
    InitIOCTLLock();
    DetectTransports();
    SetIOCTLDeviceListRebuild(true);
    auto profiles = std::make_shared<CDeviceRecordProfiles>();
    SetDeviceAssociationStore(profiles);
    GetDeviceColorProfileCache().Reset();

    // The driver's first port is bus 0; the unit is the target.
    UseScanner(new CHWInterfaceIOCTLPC(CDeviceID(0, 4)));
    const std::u16string name = m_app->GetCurrentDeviceIoctlName();
    EXPECT_EQ(name, u"QUORAX   Sindral 4000     1.20");
    EXPECT_EQ(GetAssociateColorProfileFromCurrentDevice(true), u"a.icc");
    EXPECT_EQ(m_app->GetColorManager()->GetLastDeviceProfileName(), "a.icc");
    ASSERT_FALSE(profiles->m_asked.empty());
    EXPECT_EQ(profiles->m_asked.front(), WideToUtf8String(name));

    // The user associates another profile first. A plain lookup answers from the cache; the
    // lookup counted as busy (the monitor profile poll's) asks again and sees the change,
    // which then also is what the cache answers. The poll mutex keeps the poll's own
    // lookups out of these steps.
    std::unique_lock poll(GetICMPollMutex());
    profiles->m_names = {"c.icc", "a.icc"};
    const std::size_t asked = profiles->m_asked.size();
    EXPECT_EQ(GetAssociateColorProfileFromCurrentDevice(false), u"a.icc");
    EXPECT_EQ(profiles->m_asked.size(), asked);
    EXPECT_EQ(GetAssociateColorProfileFromCurrentDevice(true), u"c.icc");
    EXPECT_EQ(profiles->m_asked.size(), asked + 1);
    EXPECT_EQ(m_app->GetColorManager()->GetLastDeviceProfileName(), "c.icc");
    EXPECT_EQ(GetAssociateColorProfileFromCurrentDevice(false), u"c.icc");
    EXPECT_FALSE(m_app->GetColorManager()->IsCacheBypassed());
    poll.unlock();

    Window().m_device.reset();
    SetDeviceAssociationStore(nullptr);
    GetDeviceColorProfileCache().Reset();
    FreeIOCTLDeviceLists();
    SetIOCTLDeviceListRebuild(true);
    SetNodeIo(nullptr);
    SetScsiSysfsRoot("");
    ResetTransportState();
    GetDebugSettings()->m_UseSTIManager = useSti;
}

// Start-up registers the program's file types and fills the transport record: both are gone
// before the start.
class StartUpRegistrationTest : public CStartedAppTest<> {
protected:
    void SetUp() override {
        for (const char* key : {".set", "qvsettingsfile", ".bpr", "qvbatchpresetfile", ".ruv", "qvruvofile"})
            DeleteRegistryKey(eRegistryClassesRoot, key);
        m_scope = std::make_unique<CDeviceRecordScope>();
        ResetTransportState();
        SetWindowsVersionCache("Windows XP", 3);
        CStartedAppTest<>::SetUp();
    }
    void TearDown() override {
        CStartedAppTest<>::TearDown();
        m_scope.reset();
    }
    std::unique_ptr<CDeviceRecordScope> m_scope;
};

TEST_F(StartUpRegistrationTest, StartUpRegistersTheFileTypesAndFillsTheTransportRecord) {
    const struct {
        const char* key;
        const char16_t* text;
    } cases[] = {{".set", u"qvsettingsfile"},
                 {"qvsettingsfile", u"Vantrel's settings fileformat"},
                 {".bpr", u"qvbatchpresetfile"},
                 {"qvbatchpresetfile", u"Vantrel's batch preset fileformat"},
                 {".ruv", u"qvruvofile"},
                 {"qvruvofile", u"Vantrel's Ruvo fileformat"},
                 {"qvruvofile\\DefaultIcon", u"%1"}};
    for (const auto& c : cases) {
        std::u16string text;
        EXPECT_TRUE(ReadRegistryString(eRegistryClassesRoot, c.key, text, "")) << c.key;
        EXPECT_EQ(text, c.text) << c.key;
    }
    EXPECT_EQ(GetDebugSettings()->m_TransportKind, 2);
    EXPECT_STREQ(GetDebugSettings()->m_TransportName, "IOCtl");
}

} // namespace device_record_test
