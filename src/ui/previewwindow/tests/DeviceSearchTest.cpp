// The hardware start and the device search of the preview window over a simulated bus.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/MessageBox.h"
#include "devices/Device.h"
#include "devices/HWInterface.h"
#include "platform/StringConversions.h"
#include "settings/StackHandler.h"
#include "scanner/ScannerSCSI.h"
#include "scanner/ScannerTIFF.h"
#include "ui/frame/AboutDlg.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/SbEx.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/tests/PreviewWindowTestSupport.h"
#include "ui/service/CorrectionHost.h"
#include "ui/service/SetupChangeCommands.h"

namespace device_search_test {

std::pair<int, int> AddressOf(CDevice* device) {
    if (!device || !device->GetInterface())
        return {-1, -1};
    return {device->GetInterface()->fDeviceID.bus, device->GetInterface()->fDeviceID.unit};
}

// A window whose device list dialog refreshes are counted.
class CDialogWindow : public CPreviewWindow {
public:
    void RefreshDeviceListDialog() override { ++m_refreshes; }
    int m_refreshes = 0;
};

class DeviceSearchTest : public testing::Test {
protected:
    // The window started as start-up starts it.
    std::unique_ptr<CPreviewWindow> Start() {
        auto window = m_rig.MakeWindow();
        Watch(*window);
        CDeviceSearchScope startUp;
        window->InitializeHardware();
        return window;
    }
    void Watch(CPreviewWindow& window) {
        window.m_askYesNo = [this](const QString& text) {
            m_asked.push_back(text.toStdString());
            return false;
        };
        window.m_showMessage = [this](const QString& text) { m_shown.push_back(text.toStdString()); };
    }
    CWindowRig m_rig;
    std::vector<std::string> m_asked;
    std::vector<std::string> m_shown;
};

TEST_F(DeviceSearchTest, TheStartSelectsTheSimulatedScannerAndKeepsItsAddress) {
    m_rig.m_parts.AddScanner(2, 3);
    m_rig.Preferences().SetSelectedDevice(0, 0, 0);
    auto window = Start();
    EXPECT_EQ(AddressOf(window->GetCurrentDevice()), std::make_pair(2, 3));
    EXPECT_EQ(window->GetCurrentDeviceType(), kDeviceTypeScanner);
    EXPECT_TRUE(m_asked.empty());
    EXPECT_TRUE(m_shown.empty());
    const CDeviceID stored = m_rig.Preferences().GetSelectedDevice();
    EXPECT_EQ(stored.bus, 2);
    EXPECT_EQ(stored.unit, 3);
    // The device scanner became the active source and talks to the device.
    EXPECT_EQ(m_rig.m_data.GetCurrentSource(), m_rig.m_data.GetDeviceScanner());
    EXPECT_EQ(m_rig.m_correction.GetSourceKind(), CImageData::kSourceDevice);
    EXPECT_EQ(m_rig.m_data.GetDeviceScanner()->GetImageDescription(), &m_rig.m_description);
    EXPECT_TRUE(window->IsTimerRunning());
    EXPECT_EQ(window->GetControlToolTip(kScanFinalButton), "Make final scan");
    // The view has its place on the form.
    CPreview* view = window->GetPreview();
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->parentWidget(), nullptr);
    // The main frame aligned its status panes to the view and made the bar's progress controls.
    ASSERT_NE(m_rig.m_frame.GetStatusBar(), nullptr);
    EXPECT_NE(m_rig.m_frame.GetStatusBar()->GetPreviewBar(), nullptr);
    EXPECT_NE(m_rig.m_frame.GetStatusBar()->GetTaskBar(), nullptr);
    // A preview scan's lines go to the view as they arrive: the view shows them.
    const CImageData::DrawCallback& draw = m_rig.m_data.GetPreviewDrawCallback();
    ASSERT_TRUE(draw);
    EXPECT_FALSE(view->m_bHasImage);
    draw(0, 15);
    EXPECT_TRUE(view->m_bHasImage);
    // The callback outlives the window harmlessly.
    window.reset();
    draw(16, 31);
}

TEST_F(DeviceSearchTest, WithoutHardwareTheVirtualScannerIsUsedAndNoAddressIsStored) {
    m_rig.Preferences().SetSelectedDevice(1, 5, 0);
    auto window = Start();
    EXPECT_EQ(AddressOf(window->GetCurrentDevice()), std::make_pair(0, 9));
    EXPECT_TRUE(window->IsCurrentDeviceVirtual());
    EXPECT_EQ(m_rig.Preferences().GetSelectedDevice().unit, 5);
    EXPECT_TRUE(m_asked.empty());
}

TEST_F(DeviceSearchTest, AfterStartUpTheLossOfTheDeviceIsAskedAbout) {
    m_rig.m_parts.AddScanner(2, 3);
    auto window = Start();
    ASSERT_EQ(AddressOf(window->GetCurrentDevice()), std::make_pair(2, 3));

    // A search that reports without a device before: the list changed.
    m_rig.m_parts.ClearBus();
    EXPECT_FALSE(window->FindDevices(true, false));
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(m_asked[0], "The device list has changed. Show the Device window?.");

    // The rebuild after the current device stopped answering.
    m_asked.clear();
    m_rig.m_parts.AddScanner(2, 3);
    window->ReInititializeDeviceManager(true);
    ASSERT_EQ(AddressOf(window->GetCurrentDevice()), std::make_pair(2, 3));
    m_rig.m_parts.ClearBus();
    window->ReInititializeDeviceManager(true);
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(m_asked[0], "For some reason the device is not responding any longer!. Show the Device window?.");
    // Answered No: no device window; the virtual device of the lost one's kind stands in.
    EXPECT_EQ(AddressOf(window->GetCurrentDevice()), std::make_pair(0, 9));
    EXPECT_TRUE(m_shown.empty());
}

// A rebuild of the device list (the debug refresh of the preferences) that finds the
// preferred scanner where only the stand-in camera was: the scanner becomes current and the
// window follows it into scanner operation, with the scanner setups and the working image
// reading the scanner.
TEST_F(DeviceSearchTest, ARebuildThatFindsAnotherKindOfDeviceTakesTheWindowIntoItsOperation) {
    m_rig.m_parts.m_withCamera = true;
    m_rig.Preferences().SetSelectedDevice(2, 3, 0);
    auto window = Start();
    ASSERT_TRUE(window->IsCurrentDeviceVirtual());
    ASSERT_EQ(window->GetCurrentDeviceType(), kDeviceTypeCamera);
    ASSERT_TRUE(window->IsCameraMode());
    ASSERT_NE(window->GetPreviewCaptureFlow()->GetFileKind(), kCaptureFileScan);

    m_rig.m_parts.AddScanner(2, 3);
    window->ReInititializeDeviceManager(false);
    EXPECT_TRUE(m_asked.empty());
    EXPECT_EQ(AddressOf(window->GetCurrentDevice()), std::make_pair(2, 3));
    EXPECT_FALSE(window->IsCameraMode());
    EXPECT_EQ(window->GetPreviewCaptureFlow()->GetFileKind(), kCaptureFileScan);
    EXPECT_EQ(m_rig.m_data.GetCurrentSource(), m_rig.m_data.GetDeviceScanner());
    EXPECT_EQ(m_rig.m_correction.GetSourceKind(), 1);
}

TEST_F(DeviceSearchTest, WithTheDeviceWindowShownTheChangeIsToldAndTheWindowRefreshed) {
    m_rig.m_parts.AddScanner(2, 3);
    CDialogWindow window;
    window.SetImageData(&m_rig.m_data);
    window.OnInitialUpdate();
    Watch(window);
    {
        CDeviceSearchScope startUp;
        window.InitializeHardware();
    }
    QWidget dialog;
    window.SetDeviceListDialog(&dialog);
    m_rig.m_parts.ClearBus();

    // Hidden: nothing is said.
    EXPECT_FALSE(window.FindDevices(true, true));
    EXPECT_TRUE(m_shown.empty());
    EXPECT_TRUE(m_asked.empty());

    dialog.show();
    EXPECT_TRUE(window.FindDevices(true, true));
    EXPECT_EQ(m_shown, std::vector<std::string>{"The device list has changed. Please inspect the Device Window."});
    EXPECT_TRUE(m_asked.empty());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(window.m_refreshes, 1);
}

TEST_F(DeviceSearchTest, ScannerOnlyOperationSelectsTheScannerBesideACameraBack) {
    m_rig.m_parts.m_withCamera = true;
    m_rig.m_parts.AddCameraBack(0, 1);
    m_rig.m_parts.AddScanner(0, 4);
    SetScannerOnlyScheme(true);
    auto window = Start();
    EXPECT_FALSE(window->HasCameraInterface());
    EXPECT_EQ(window->GetCurrentDeviceType(), kDeviceTypeScanner);
    EXPECT_EQ(AddressOf(window->GetCurrentDevice()), std::make_pair(0, 4));
    EXPECT_FALSE(window->IsCameraMode());
}

TEST_F(DeviceSearchTest, ExposureTimesReachACameraWithoutBodySettingsByTheirLowBits) {
    m_rig.m_parts.m_withCamera = true;
    const struct {
        std::int32_t shutter;
        bool bodySettings;
        bool stored;
        bool sent;
    } cases[] = {
        {65536, false, true, false},  {65537, false, true, false}, {196608, false, true, false},
        {131072, false, false, false}, {131072, true, false, true},
    };
    for (const auto& c : cases) {
        m_rig.m_parts.m_bodySettings = c.bodySettings;
        m_rig.Preferences().SetCaptureShutter(c.shutter);
        auto window = Start();
        CRecordingCameraInterface* camera = m_rig.m_parts.m_camera;
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->m_stored == std::vector<std::int32_t>{c.shutter}, c.stored) << c.shutter;
        EXPECT_EQ(camera->m_sent == std::vector<std::int32_t>{c.shutter}, c.sent) << c.shutter;
        window.reset();
        m_rig.m_parts.m_camera = nullptr;
    }
}

// The application's side of the setup change commands: the real window and its image data.
class CWindowCorrectionHost : public ICorrectionHost {
public:
    explicit CWindowCorrectionHost(CPreviewWindow& window) : m_window(window) { SetCorrectionHost(this); }
    ~CWindowCorrectionHost() override { SetCorrectionHost(nullptr); }
    IPreviewWindowLink* GetPreviewWindow() override { return &m_window; }
    IPreviewViewLink* GetPreviewView() override { return m_window.GetPreview(); }
    CImageData* GetImageData() override { return m_window.GetImageData(); }
    void UpdateCorrectionWindows(int) override {}
    CSetupHandlerPart* GetSetupHandler() override { return nullptr; }
    CPreferences* GetPreferences() override { return nullptr; }
    void ToggleExposureWindow() override {}
    void SelectPreviewTool(int) override {}
    bool HasMessageCatalogue() override { return false; }
    CPreviewWindow& m_window;
};

// The undo list re-establishes a setup change that restores the image description: the
// camera back gets the restored exposure time again (the redo command's Undo asks the window).
TEST_F(DeviceSearchTest, AnUndoneSetupChangeSendsTheRestoredExposureToTheCamera) {
    m_rig.m_parts.m_withCamera = true;
    m_rig.m_parts.m_bodySettings = true;
    m_rig.m_parts.AddCameraBack(0, 1);
    auto window = Start();
    ASSERT_TRUE(window->IsCameraDeviceSelected());
    CWindowCorrectionHost host(*window);
    CRecordingCameraInterface* camera = m_rig.m_parts.m_camera;
    ASSERT_NE(camera, nullptr);
    CImageDescription& description = m_rig.m_description;
    description.m_exposure = 0x10002;
    CRedoSetupCommand command(nullptr);
    description.m_exposure = 0x20001;
    ASSERT_TRUE(command.DoIt());
    description.m_exposure = 0x30001;
    camera->m_sent.clear();
    EXPECT_TRUE(command.Undo());
    EXPECT_EQ(description.m_exposure, 0x20001);
    EXPECT_EQ(camera->m_sent, std::vector<std::int32_t>{0x20001});
    window.reset();
    m_rig.m_parts.m_camera = nullptr;
}

// A rebuild of the device list refreshes the application's device diagnostics: a scanner is
// no real camera, so the remote-control activity window is no longer asked for, and the log
// window that the diagnostic settings ask for is shown.
TEST_F(DeviceSearchTest, ARebuildOfTheDeviceListRefreshesTheDeviceDiagnostics) {
    m_rig.m_parts.AddScanner(2, 3);
    auto window = Start();
    CDebugSettings* settings = GetDebugSettings();
    ASSERT_NE(settings, nullptr);
    const CDebugSettings kept = *settings;
    settings->m_ShowNetworkActivityWindow = true;
    settings->m_ShowLogMessageDialog = true;
    ASSERT_EQ(m_rig.m_app.GetDebugDescriptionWindow(), nullptr);
    window->ReInititializeDeviceManager(true);
    const bool networkWanted = settings->m_ShowNetworkActivityWindow;
    const bool logWindowShown = m_rig.m_app.GetDebugDescriptionWindow() != nullptr;
    m_rig.m_app.DestroyDebugDescriptionWindow();
    *settings = kept;
    EXPECT_EQ(window->GetCurrentDeviceType(), kDeviceTypeScanner);
    EXPECT_FALSE(networkWanted);
    EXPECT_TRUE(logWindowShown);
}

// The start tells the splash what it does: the product being initialised, and with Ctrl held
// at start its own steps, the last one the view's. The search hands the current device's
// serial text to the crash handler.
TEST_F(DeviceSearchTest, TheStartNamesItsStepsOnTheSplashAndTheDeviceToTheCrashHandler) {
    m_rig.m_parts.AddScanner(2, 3);
    CStackHandler* handler = CStackHandler::GetInstance(
        (std::filesystem::path(testing::TempDir()) / "device-search-crash.txt").string().c_str());
    ASSERT_NE(handler, nullptr);
    CAboutDlg splash(CAboutDlg::kSplashDisplayTime, false, QStringLiteral("1.0"), QString());
    ASSERT_EQ(CAboutDlg::GetCurrent(), &splash);
    const QString initializing = QStringLiteral("Initializing ") + QString::fromStdU16String(GetProductName()) +
                                 QStringLiteral("...");
    struct {
        bool ctrl;
        QString last;
    } const cases[] = {{false, initializing}, {true, QStringLiteral("IPreview")}};
    for (const auto& c : cases) {
        SetCtrlDownAtStart(c.ctrl);
        splash.SetStartupText(QString());
        handler->SetDeviceInfo({});
        auto window = Start();
        EXPECT_EQ(splash.GetStartupText(), c.last) << "Ctrl held: " << c.ctrl;
        const std::string serial = WideToUtf8String(m_rig.m_app.GetSerialNumberText(false));
        EXPECT_FALSE(serial.empty());
        EXPECT_EQ(handler->GetDeviceInfo(), serial);
    }
    SetCtrlDownAtStart(false);
}

// A camera interface whose making throws is reported as the exception it is, and the program
// ends, naming the missing interface.
TEST_F(DeviceSearchTest, ACameraInterfaceThatCannotBeMadeIsReportedAndEndsTheProgram) {
    m_rig.m_parts.AddScanner(2, 3);
    struct {
        int throws;
        std::u16string report;
    } const cases[] = {{1, u"Exception thrown:no back driver in File:..\\Source\\CPreviewWindow at Line:"},
                       {2, u"Failure: caught an unknown exception. in File:..\\Source\\CPreviewWindow at Line:"}};
    for (const auto& c : cases) {
        m_rig.m_parts.m_cameraThrows = c.throws;
        GetHeadlessMessageBoxPresenter().TakeShown();
        auto window = Start();
        const auto shown = GetHeadlessMessageBoxPresenter().TakeShown();
        ASSERT_GE(shown.size(), 2u) << c.throws;
        EXPECT_EQ(shown[0].m_text.rfind(c.report, 0), 0u) << c.throws;
        EXPECT_NE(shown[1].m_text.find(u"m_pCamera is NULL"), std::u16string::npos) << c.throws;
        EXPECT_TRUE(IsAppQuitting()) << c.throws;
        SetAppQuitting(false);
    }
    m_rig.m_parts.m_cameraThrows = 0;
}

// The start and every rebuild hand the device scanner the preferences' auto-focus option,
// and their start value while the scanner is not initialised.
TEST_F(DeviceSearchTest, TheStartAndARebuildHandTheScannerItsPreferences) {
    m_rig.m_parts.AddScanner(2, 3);
    auto* scanner = dynamic_cast<CScannerSCSI*>(m_rig.m_data.GetDeviceScanner());
    ASSERT_NE(scanner, nullptr);
    m_rig.Preferences().SetScannerValue(37);
    m_rig.Preferences().SetAutoFocus(false);
    auto window = Start();
    EXPECT_FALSE(scanner->GetAutofocus());
    EXPECT_EQ(scanner->GetStartValue(), 37);
    // Started, the scanner is initialised: it keeps its start value.
    ASSERT_TRUE(scanner->IsConnected());
    m_rig.Preferences().SetScannerValue(55);
    m_rig.Preferences().SetAutoFocus(true);
    window->ReInititializeDeviceManager(true);
    EXPECT_TRUE(scanner->GetAutofocus());
    EXPECT_EQ(scanner->GetStartValue(), 37);
}

// The started window's crop mask button shows the picture's crop-mask flag.
TEST_F(DeviceSearchTest, TheStartSetsTheCropMaskButtonFromThePicture) {
    for (const bool mask : {true, false}) {
        auto window = m_rig.MakeWindow();
        ASSERT_NE(window->GetPreview(), nullptr);
        window->GetPreview()->m_ImageDIB.m_bCropMask = mask;
        {
            CDeviceSearchScope startUp;
            window->InitializeHardware();
        }
        auto* button = qobject_cast<QAbstractButton*>(window->GetControl(32923));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->isChecked(), mask);
    }
}

} // namespace device_search_test
