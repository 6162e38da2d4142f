// The service and calibration commands of the application: the service windows of a film
// scanner, the memory self-test, the calibrations that the preview window performs and the
// service motor sequence, each guarded by the preview window's device-busy flag and enabled
// where the scanner model has them.
#include <QApplication>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "pipeline/ImageDataPC.h"
#include "scanner/ScannerSCSI.h"
#include "ui/app/App.h"
#include "ui/frame/ServiceCommandLinks.h"

namespace {

constexpr int kServiceKindNewer = 2;
constexpr unsigned kSdramOkText = 41675;
constexpr unsigned kSdramErrorText = 41676;

// Sets the device-busy flag for the scope and clears it afterwards.
class CDeviceBusyScope {
public:
    explicit CDeviceBusyScope(IServiceCommandLinks* links) : m_links(links) { m_links->SetDeviceBusy(true); }
    ~CDeviceBusyScope() { m_links->SetDeviceBusy(false); }
    CDeviceBusyScope(const CDeviceBusyScope&) = delete;
    CDeviceBusyScope& operator=(const CDeviceBusyScope&) = delete;

private:
    IServiceCommandLinks* m_links;
};

} // namespace

// MakeFrameServiceWindows (ServiceCommandLinks.h) lives in ui/frame/FrameServiceWindows.cpp.

void CApp::SetServiceWindows(std::unique_ptr<IServiceWindows> windows) { m_pServiceWindows = std::move(windows); }

CScannerSCSI* CApp::GetScannerObject() const {
    return m_pImageData ? dynamic_cast<CScannerSCSI*>(m_pImageData->GetDeviceScanner()) : nullptr;
}

int CApp::GetServiceKind() const {
    const CScannerSCSI* scanner = GetScannerObject();
    return scanner ? scanner->GetGeneration() : -1;
}

IServiceCommandLinks* CApp::GetServiceLinks() const { return dynamic_cast<IServiceCommandLinks*>(GetPreviewWindow()); }

// A scanner object in a state that allows calibrations, a current device and camera mode off.
bool CApp::IsScannerCommandEnabled() const {
    IPreviewWindowLink* preview = GetPreviewWindow();
    IServiceCommandLinks* links = GetServiceLinks();
    if (!preview || !links || !GetScannerObject() || preview->GetCurrentDeviceType() < 0 || preview->IsCameraMode())
        return false;
    const int state = links->GetScannerStateValue();
    return state == 0 || state == 2;
}

void CApp::RunGuarded(const std::function<void(CScannerSCSI*)>& run) {
    IServiceCommandLinks* links = GetServiceLinks();
    if (!links || links->IsDeviceBusy())
        return;
    CDeviceBusyScope busy(links);
    run(GetScannerObject());
}

void CApp::RunMemoryTest() {
    IServiceCommandLinks* links = GetServiceLinks();
    CScannerSCSI* scanner = GetScannerObject();
    if (!links || !scanner || scanner->GetGeneration() != kServiceKindNewer || links->IsDeviceBusy())
        return;
    CDeviceBusyScope busy(links);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::int16_t status = scanner->TestScannerMemory();
    QApplication::restoreOverrideCursor();
    const bool good = status == 0;
    AppMessageBox(LoadResourceText(good ? "SDRam verified OK" : "SDRam error!", good ? kSdramOkText : kSdramErrorText),
                  MB_ICONERROR);
}

void CApp::BuildServiceCommands() {
    m_pServiceWindows = MakeFrameServiceWindows();
    // A current device with camera mode off.
    const auto deviceInScanMode = [this] {
        IPreviewWindowLink* preview = GetPreviewWindow();
        return preview && preview->GetCurrentDeviceType() >= 0 && !preview->IsCameraMode();
    };
    const auto newerService = [this, deviceInScanMode] {
        return deviceInScanMode() && GetServiceKind() == kServiceKindNewer;
    };
    const auto windows = [this]() -> IServiceWindows* { return m_pServiceWindows.get(); };

    m_commands.AddCommand(41665, [this](int) {
        RunGuarded([this](CScannerSCSI*) {
            if (GetMainFrame() && GetServiceLinks())
                GetServiceLinks()->RunCCDImprintCalibration();
        });
    });
    m_commands.AddUpdate(41665, [this](CCmdUI& ui) {
        IServiceCommandLinks* links = GetServiceLinks();
        ui.Enable(IsScannerCommandEnabled() && links->PassesCalibrationCheck());
    });
    m_commands.AddCommand(41666, [this, windows](int) {
        RunGuarded([this, windows](CScannerSCSI*) {
            if (windows())
                windows()->RunMonitorWindow(m_pImageData.get());
        });
    });
    m_commands.AddCommand(41667, [this, windows](int) {
        RunGuarded([windows](CScannerSCSI* scanner) {
            if (windows())
                windows()->RunMotorPositionsDialog(scanner);
        });
    });
    m_commands.AddCommand(41668, [this, windows](int) {
        RunGuarded([windows](CScannerSCSI* scanner) {
            if (windows())
                windows()->RunServicePositionDialog(scanner, scanner && scanner->GetGeneration() == kServiceKindNewer);
        });
    });
    for (int command : {41666, 41667, 41668})
        m_commands.AddUpdate(command, [deviceInScanMode](CCmdUI& ui) { ui.Enable(deviceInScanMode()); });
    m_commands.AddCommand(41669, [this, windows](int) {
        RunGuarded([windows](CScannerSCSI* scanner) {
            if (windows())
                windows()->RunScannerInfoDialog(scanner);
        });
    });
    m_commands.AddCommand(41670, [this](int) { RunMemoryTest(); });
    for (int command : {41669, 41670})
        m_commands.AddUpdate(command, [newerService](CCmdUI& ui) { ui.Enable(newerService()); });

    m_commands.AddCommand(33063, [this, windows](int) {
        CScannerSCSI* scanner = GetScannerObject();
        if (scanner && scanner->GetInterface() && windows())
            windows()->ShowPreventiveMaintenanceWindow(scanner);
    });
    m_commands.AddUpdate(33063, [this, newerService](CCmdUI& ui) {
        CScannerSCSI* scanner = GetScannerObject();
        IPreviewWindowLink* preview = GetPreviewWindow();
        ui.Enable(!IsAppQuitting() && scanner && scanner->GetInterface() && newerService() &&
                  preview->GetCurrentDeviceType() == 0);
    });

    // Focus and white calibration are the preview window's commands (Alt+Ctrl the variant,
    // Alt+Shift with the focus calibration the imprint).
    m_commands.AddCommand(32980, [this](int) {
        if (IServiceCommandLinks* links = GetServiceLinks())
            links->OnCalibrate();
    });
    m_commands.AddCommand(32981, [this](int) {
        if (IServiceCommandLinks* links = GetServiceLinks())
            links->OnWhiteCalibration();
    });
    // The feeder check is the preview window's too: the scanner's confirmation-guarded
    // motor sequence, run only while no command runs and no service command holds the scanner.
    m_commands.AddCommand(33076, [this](int) {
        IServiceCommandLinks* links = GetServiceLinks();
        IPreviewWindowLink* preview = GetPreviewWindow();
        if (!links || preview->IsCommandRunning())
            return;
        links->SetCommandFlag(true);
        if (!links->IsDeviceBusy()) {
            CDeviceBusyScope busy(links);
            links->OnCheckFeeder();
        }
        links->SetCommandFlag(false);
    });
    for (int command : {32980, 32981, 33076})
        m_commands.AddUpdate(command, [this](CCmdUI& ui) {
            ui.Enable(IsScannerCommandEnabled());
            // The window's rule: the image data's scanner is of a type that calibrates.
            if (ui.m_enabled)
                GetPreviewWindow()->UpdateCalibrationCommand(&ui);
        });

    m_commands.AddCommand(33055, [this](int) {
        if (IServiceCommandLinks* links = GetServiceLinks())
            links->OnFeederMaintenance();
    });
    m_commands.AddUpdate(33055, [this](CCmdUI& ui) {
        IServiceCommandLinks* links = GetServiceLinks();
        ui.Enable(links && links->IsFeederMaintenanceEnabled());
    });
}
