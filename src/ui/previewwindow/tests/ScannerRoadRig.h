// The main road of the scan tests: the application's own working image, a simulated film
// scanner of model 11 ("Sindral 530", film 6200 over dark 400 and white 12000) behind /dev/sg2
// of a fake sysfs tree (host 0), reached through the real SCSI generic transport, and a real
// preview window wired into the application as start-up wires it. ScanRawFile runs a scan
// into a raw scan file through the window and answers the file it wrote.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/DebugSettings.h"
#include "core/FileSpec.h"
#include "core/StreamFactoryPC.h"
#include "devices/HWInterfaceIOCTLPC.h"
#include "devices/HWInterfaceSCSIPC.h"
#include "devices/ScannerIoctl.h"
#include "platform/NodeIo.h"
#include "platform/ScsiGenericPort.h"
#include "testing/FakeSysfs.h"
#include "testing/SimulatedNodes.h"
#include "settings/ImageCorrection.h"
#include "pipeline/ImageData.h"
#include "settings/ImageDescription.h"
#include "scanner/Scanner.h"
#include "settings/PreferencesPC.h"
#include "settings/ScanRuvoPreferences.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/tests/PreviewWindowTestSupport.h"

// The window's parts with the device manager's own transports (SG_IO over the node layer).
class CSgIoRoadParts : public CTestParts {
public:
    void ConfigureDeviceManager(CDeviceManagerPC& manager) override {
        IPreviewWindowParts::ConfigureDeviceManager(manager);
    }
};

// The fake sysfs tree and SCSI generic nodes, installed for the rig's lifetime.
class CSgIoScanner {
public:
    CSgIoScanner(std::shared_ptr<CSimulatedDevice> scanner, const char* product) {
        m_sysfs.AddScsiGeneric("sg2", 0, 0, 2, 0, "QUORAX", product, "1.20", 6, "aic7xxx");
        m_nodes.AddNode("/dev/sg2", std::move(scanner), 0, 0, 2, 0);
        SetScsiSysfsRoot(m_sysfs.Root());
        SetNodeIo(&m_nodes);
        ResetTransportState();
        GetDebugSettings()->m_TransportKind = kTransportKindIoctl;
        InitIOCTLLock();
        DetectTransports();
        SetIOCTLDeviceListRebuild(true);
    }
    ~CSgIoScanner() {
        FreeIOCTLDeviceLists();
        SetIOCTLDeviceListRebuild(true);
        SetNodeIo(nullptr);
        SetScsiSysfsRoot("");
        ResetTransportState();
    }
    CSgIoScanner(const CSgIoScanner&) = delete;
    CSgIoScanner& operator=(const CSgIoScanner&) = delete;

    CFakeSysfs m_sysfs;
    CSimulatedNodes m_nodes;
};

// The film is flat at 6200, or the simulator's own squares when `squares` is set.
inline std::shared_ptr<CSimulatedFilmScanner> MakeRoadScanner(const char* product, bool squares = false) {
    auto sim = std::make_shared<CSimulatedFilmScanner>("Quorax", product, "R123");
    sim->darkConstant = 400;
    sim->whiteConstant = 12000;
    sim->baseResolution = 3200; // the prescanned frame's: its sensor line over its 6.34 cm width
    if (!squares)
        sim->filmConstant = 6200;
    return sim;
}

class CScannerRoadRig {
public:
    // The scanner model is "Sindral 530" unless another product is named; `filmSquares`
    // scans the simulator's film squares instead of flat film.
    explicit CScannerRoadRig(const char* product = "Sindral 530", bool filmSquares = false)
        : m_sim(MakeRoadScanner(product, filmSquares)), m_scsi(m_sim, product) {
        // The start-up's stream factory, through which the raw scan files are written.
        if (!gStreamFactory) {
            SetStreamFactory(new CStreamFactoryPC);
            m_ownsStreamFactory = true;
        }
        m_rig.m_app.InitPreferencesAndProcessing();
        m_data = m_rig.m_app.GetImageData();
        m_window = std::make_unique<CPreviewWindow>();
        m_window->OnInitialUpdate();
        m_window->m_showMessage = [this](const QString& text) { m_shown.push_back(text.toStdString()); };
        {
            CDeviceSearchScope startUp;
            m_window->InitializeHardware();
        }
        m_rig.m_frame.SetPreviewWindow(m_window.get());
        m_rig.m_app.SetPreviewView(m_window->GetPreview());
    }
    ~CScannerRoadRig() {
        m_rig.m_app.SetPreviewView(nullptr);
        m_rig.m_frame.SetPreviewWindow(nullptr);
        m_window.reset();
        if (m_ownsStreamFactory)
            SetStreamFactory(nullptr);
    }
    CScannerRoadRig(const CScannerRoadRig&) = delete;
    CScannerRoadRig& operator=(const CScannerRoadRig&) = delete;

    // The crop 0-0.508 x 1.0-1.254 cm at 1600 pixels per inch, zoom 100, colour mode 1.
    void SetSmallCrop() {
        CImageDescription* description = m_data->GetDescription();
        description->m_cropLeft = 0.0f;
        description->m_cropRight = 0.508f;
        description->m_cropTop = 1.0f;
        description->m_cropBottom = 1.254f;
        description->m_resolution = 1600;
        description->m_zoom = 100.0f;
        m_data->GetCorrection()->m_mode = 1;
        m_data->GetDeviceScanner()->SetImageDescription(description);
    }
    // A scan to file runs the frames of the batch: the description's frame, found without
    // holder detection, at a quarter of the scanner's resolution.
    void SetQuickFrames() {
        CScanRuvoPreferences* batch = GetAppPreferences()->GetScanRuvoPreferences();
        batch->SetFrameRecognition(false);
        GetAppPreferences()->SetAutoFrame(false);
        batch->SetPPIResize(25);
        batch->SetMaxSize(0);
        batch->SetSaveFinal(false);
    }
    // Scans the frame into a new raw scan file of the folder (made when missing): the file's
    // CFileSpec, empty when the scan did not write one.
    CFileSpec ScanRawFile(const std::string& folder) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        SetQuickFrames();
        CFileSpec target;
        target.SetPath(folder);
        if (m_window->ScanToRawFiles(target, true, false) != 0)
            return CFileSpec();
        auto* flow = dynamic_cast<CPreviewScanFlow*>(m_window->GetPreviewCaptureFlow());
        return flow ? flow->GetLastRawScanFile() : CFileSpec();
    }

    CWindowRig m_rig;
    CSgIoRoadParts m_parts;
    // The simulated scanner behind the node.
    std::shared_ptr<CSimulatedFilmScanner> m_sim;
    CSgIoScanner m_scsi;
    CImageData* m_data = nullptr;
    std::unique_ptr<CPreviewWindow> m_window;
    std::vector<std::string> m_shown;
    bool m_ownsStreamFactory = false;
};
