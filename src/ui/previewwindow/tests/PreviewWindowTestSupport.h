// What the preview window tests share: an application with a main frame and preferences,
// the working image of the program, a parts factory whose device manager walks a simulated
// bus (a film scanner, and a camera back when asked) and a recording camera interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "camera/capture/CaptureFlow.h"
#include "color/ICMColorManager.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "devices/DeviceManagerPC.h"
#include "pipeline/ImageDataPC.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/PreferencesPC.h"
#include "tasks/Task.h"
#include "tasks/TaskManager.h"
#include "testing/RecordingLayers.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedFilmScanner.h"
#include "ui/app/App.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/MainFrame.h"
#include "ui/previewwindow/PreviewWindow.h"
#include "ui/previewwindow/PreviewWindowParts.h"

#include <QComboBox>
#include <QCoreApplication>

// The camera interface of a test: the recording camera layer and the exposure times that
// reached the camera object.
class CRecordingCameraInterface : public IPreviewCameraInterface {
public:
    IDeviceCamera* GetDeviceCamera() override { return &m_camera; }
    bool SupportsBodySettings() override { return m_bodySettings; }
    void SendExposureTime(std::int32_t time) override { m_sent.push_back(time); }
    void StoreExposureTime(std::int32_t time) override { m_stored.push_back(time); }
    void Shutdown() override { ++m_shutdowns; }
    int GetExposureMode() override { return m_exposureMode; }
    void GetIdentityRecords(std::string& back, std::string& controller) override {
        back = m_backRecord;
        controller = m_controllerRecord;
    }
    std::string GetBackModelName() override { return m_backModel; }

    CRecordingCamera m_camera;
    int m_exposureMode = 0;
    std::string m_backRecord;
    std::string m_controllerRecord;
    std::string m_backModel;
    bool m_bodySettings = false;
    std::vector<std::int32_t> m_sent;
    std::vector<std::int32_t> m_stored;
    int m_shutdowns = 0;
};

class CTestParts : public IPreviewWindowParts {
public:
    CTestParts() : m_bus(std::make_shared<CSimulatedBus>()) {
        m_folder = (std::filesystem::temp_directory_path() /
                    ("vantrel-pw-" + std::to_string(reinterpret_cast<std::uintptr_t>(this))))
                       .string();
        SetPreviewWindowParts(this);
    }
    ~CTestParts() override {
        SetPreviewWindowParts(nullptr);
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }
    CPreview* CreatePreview(IPreviewWindowLink* window, QWidget* parent) override {
        return m_noPreview ? nullptr : IPreviewWindowParts::CreatePreview(window, parent);
    }
    std::unique_ptr<IPreviewCameraInterface> CreateCameraInterface() override {
        if (m_cameraThrows == 1)
            throw std::runtime_error("no back driver");
        if (m_cameraThrows == 2)
            throw 42;
        if (!m_withCamera)
            return nullptr;
        auto camera = std::make_unique<CRecordingCameraInterface>();
        camera->m_bodySettings = m_bodySettings;
        m_camera = camera.get();
        return camera;
    }
    void ConfigureDeviceManager(CDeviceManagerPC& manager) override {
        manager.SetTransportFactory([this](CDeviceID) -> CHWInterface* { return new CRecordingTransport(m_bus); });
    }
    std::string GetDevicesFolder() override { return m_folder; }

    // Puts a simulated film scanner or camera back at an address.
    std::shared_ptr<CSimulatedFilmScanner> AddScanner(int bus, int unit, const char* product = "Sindral 540") {
        auto scanner = std::make_shared<CSimulatedFilmScanner>("Quorax", product, "R123");
        m_bus->Attach(CDeviceID(bus, unit), scanner);
        return scanner;
    }
    void AddCameraBack(int bus, int unit) {
        m_bus->Attach(CDeviceID(bus, unit), std::make_shared<CSimulatedDevice>(6, "QLVRNS", "55"));
    }
    // A new, empty bus: the devices are gone for the next search.
    void ClearBus() { m_bus = std::make_shared<CSimulatedBus>(); }

    std::shared_ptr<CSimulatedBus> m_bus;
    std::string m_folder;
    bool m_noPreview = false;
    bool m_withCamera = false;
    // Making the camera interface throws: 1 a standard exception, 2 something else.
    int m_cameraThrows = 0;
    bool m_bodySettings = false;
    CRecordingCameraInterface* m_camera = nullptr;
};

// The back's capture-type check (device status 3) brings the capture-type combo in line with
// what the ready back supports; then the person picks "Single shot" (camera mode).
inline void ChooseSingleShot(CPreviewWindow& window) {
    window.OnDeviceStatus(3);
    if (auto* combo = dynamic_cast<QComboBox*>(window.GetControl(kFrameFormatCombo)); combo && combo->count() > 1) {
        combo->setCurrentIndex(1);
        emit combo->activated(1);
    }
}

// Polls the flow's tasks (and the window's events) until the task of `id` is done, aborted
// or gone, or `limit` has passed: the task as it stands then, null when it is gone.
inline CTask* WaitForTaskEnd(CCaptureFlow& flow, std::uint32_t id,
                             std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    CTask* task = nullptr;
    while (std::chrono::steady_clock::now() < deadline) {
        flow.PollTasks();
        QCoreApplication::processEvents();
        task = flow.GetTaskManager() != nullptr ? flow.GetTaskManager()->FindTask(id) : nullptr;
        if (task == nullptr || task->fState == kTaskDone || task->fState == kTaskAborted)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return task;
}

// The application around the window: its main frame, preferences and working image.
class CWindowRig {
public:
    CWindowRig() {
        CFileSpec::SetWindowsSeparator();
        SetAppQuitting(false);
        m_app.SetMainFrameForTests(&m_frame);
        m_app.EnsurePreferences();
        m_data.SetCorrection(&m_correction);
        m_data.SetDescription(&m_description);
        m_data.SetColorManager(&m_colorManager);
    }
    ~CWindowRig() {
        m_app.SetMainFrameForTests(nullptr);
        SetScannerOnlyScheme(false);
        SetAppQuitting(false);
    }
    // A new window over the working image.
    std::unique_ptr<CPreviewWindow> MakeWindow() {
        auto window = std::make_unique<CPreviewWindow>();
        window->SetImageData(&m_data);
        window->OnInitialUpdate();
        return window;
    }
    CPreferencesPC& Preferences() { return *GetAppPreferences(); }

    CTestParts m_parts;
    CApp m_app;
    CMainFrame m_frame;
    CImageCorrection m_correction;
    CImageDescription m_description;
    CICMColorManager m_colorManager;
    CImageDataPC m_data;
};
