#include "ui/service/ServiceWindows.h"

#include <algorithm>

#include "film/Frame.h"
#include "film/FrameManager.h"
#include "pipeline/ImageData.h"
#include "scanner/ScannerSCSI.h"
#include "settings/ImageDescription.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/DomainComboBoxes.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ServiceCommandLinks.h"
#include "ui/frame/ServicePositionDialog.h"
#include "ui/service/FeederMaintenanceWindow.h"
#include "ui/service/FeederTestDialog.h"
#include "ui/service/MonitorWindow.h"
#include "ui/service/MotorPositionsDialog.h"
#include "ui/service/PreventiveMaintenanceWindow.h"

namespace {

bool g_monitorWindowOpen = false;

class CServiceFolderWindows : public IServiceWindows {
public:
    CServiceFolderWindows() : m_frame(MakeFrameServiceWindows()) {}

    void RunMonitorWindow(CImageData* imageData) override {
        IAppLink* app = GetAppLink();
        CScannerSCSI* scanner = app != nullptr ? app->GetScannerObject() : nullptr;
        if (g_monitorWindowOpen || scanner == nullptr)
            return;
        g_monitorWindowOpen = true;
        CImageDescription* description = imageData != nullptr ? imageData->GetDescription() : nullptr;
        SMonitorScanSettings settings;
        if (description != nullptr) {
            settings.holder = static_cast<std::int32_t>(description->m_frame);
            settings.resolutionSetting = static_cast<std::uint8_t>(description->m_descreen);
        }
        {
            CNewMonitorWindow window(scanner, &settings, app->GetMainWnd());
            // The preview window's holder list; the frame menu when there is no window.
            std::vector<std::int32_t> holders = CollectPreviewHolderIds(app->GetPreviewWindow());
            if (holders.empty())
                holders = CollectMonitorHolderIds(GetFrameManager());
            window.SetHolderIds(holders);
            window.DoModal();
        }
        if (description != nullptr) {
            if (settings.holder >= 0)
                description->m_frame = static_cast<std::uint32_t>(settings.holder);
            description->m_descreen = static_cast<std::int8_t>(settings.resolutionSetting);
        }
        g_monitorWindowOpen = false;
    }
    void RunMotorPositionsDialog(CScannerSCSI* scanner) override {
        if (scanner == nullptr)
            return;
        IAppLink* app = GetAppLink();
        CNewMotorPositionsDialog dialog(scanner, app != nullptr ? app->GetMainWnd() : nullptr);
        dialog.DoModal();
    }
    void RunServicePositionDialog(CScannerSCSI* scanner, bool newer) override {
        m_frame->RunServicePositionDialog(scanner, newer);
    }
    void RunScannerInfoDialog(CScannerSCSI* scanner) override { m_frame->RunScannerInfoDialog(scanner); }
    void ShowPreventiveMaintenanceWindow(CScannerSCSI* scanner) override {
        IAppLink* app = GetAppLink();
        ::ShowPreventiveMaintenanceWindow(app != nullptr ? app->GetMainWnd() : nullptr, scanner);
    }
    // The window works on the scanner of the preview window's current device.
    void RunFeederMaintenanceWindow(CScannerSCSI*) override { RunPreviewFeederMaintenance(); }

private:
    std::unique_ptr<IServiceWindows> m_frame;
};

} // namespace

std::vector<std::int32_t> CollectPreviewHolderIds(IPreviewWindowLink* preview) {
    std::vector<std::int32_t> ids;
    // In camera mode the window's box lists capture types, not holders.
    if (preview == nullptr || preview->IsCameraMode())
        return ids;
    CFrameComboBox box;
    preview->FillCaptureTypeCombo(&box, false);
    for (int item = 0; item < box.count(); ++item) {
        bool known = false;
        const int id = box.itemData(item).toInt(&known);
        if (known && id >= 0 && std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    return ids;
}

std::vector<std::int32_t> CollectMonitorHolderIds(const CFrameManager* frames) {
    std::vector<std::int32_t> ids;
    if (frames == nullptr)
        return ids;
    for (const std::int32_t id : frames->GetFrameMenu())
        if (frames->FindFrame(id, true) != nullptr && std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    return ids;
}

std::unique_ptr<IServiceWindows> MakeServiceFolderWindows() { return std::make_unique<CServiceFolderWindows>(); }

void InstallServiceWindows(IAppLink& app) {
    app.SetServiceWindows(MakeServiceFolderWindows());
    // The service position dialog's feeder test button opens the feeder test dialog, and the
    // scanner opens the preventive maintenance window itself when its service is due.
    SetFeederTestDialogRunner([](CScannerSCSI* scanner, QWidget* parent) {
        CFeederTestDialog dialog(scanner, parent);
        dialog.DoModal();
    });
    InstallScannerServiceWindows();
}

bool IsMonitorWindowOpen() { return g_monitorWindowOpen; }
