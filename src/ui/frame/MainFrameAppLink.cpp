// The device-change handling's link to the running application: the current device and its
// busy states come from the preview window and its device manager, inserted media and the
// browsers from the application object, the device list from the still-image manager.
#include "color/ICMColorManager.h"
#include "platform/StringConversions.h"
#include "devices/Device.h"
#include "devices/DeviceManager.h"
#include "devices/HWInterfaceIOCTLPC.h"
#include "devices/StillImageManager.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/FrameDeviceLink.h"
#include "ui/frame/ImagingCounter.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/StillImageCheck.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/frame/ToolWindowLinks.h"

namespace {

class CAppDeviceLink : public IFrameDeviceLink {
public:
    bool IsCameraActive() override {
        IAppLink* app = GetAppLink();
        return app && app->IsCameraActive();
    }
    bool IsDeviceSearchRunning() override {
        IPreviewWindowLink* preview = Preview();
        return preview && preview->IsDeviceSearchRunning();
    }
    bool IsCameraOperationBusy() override {
        IPreviewWindowLink* preview = Preview();
        return preview && preview->IsCameraBusy();
    }
    int GetImagingCount() override { return GetImagingCounter().load(); }
    bool RememberInsertedMedia(const std::string& root) override {
        IAppLink* app = GetAppLink();
        return app && app->RememberInsertedMedia(Utf8StringToWide(root));
    }
    void ForgetRemovedMedia(const std::string& root) override {
        if (IAppLink* app = GetAppLink())
            app->ForgetRemovedMedia(Utf8StringToWide(root));
    }
    void ShowInsertedMedia(const std::string& root) override {
        if (IAppLink* app = GetAppLink())
            app->ShowInsertedMedia(Utf8StringToWide(root));
    }
    void RefreshBrowserWindows() override {
        IAppLink* app = GetAppLink();
        if (!app)
            return;
        for (EToolWindow kind : {EToolWindow::eCardBrowser, EToolWindow::eIconViewer})
            if (auto* browser = dynamic_cast<IBrowserWindowLink*>(app->GetToolWindow(kind)))
                browser->CheckFolderReachable();
        for (bool cardBrowser : {false, true})
            if (IIconViewerLink* view = app->GetBrowserView(cardBrowser))
                view->RefreshFolder();
    }
    int GetDriveType(int) override { return 0; }
    std::string GetDriveText(int) override { return {}; }
    bool RefreshDeviceList(bool& currentFound) override {
        currentFound = false;
        CStillImageManager* manager = GetStillImageManager();
        if (!manager || !manager->IsEnabled())
            return false;
        CHWInterface* hw = CurrentInterface();
        // The device number is the third value of the interface's address.
        const int number = hw ? hw->GetDeviceID().GetAux() : -1;
        std::string keptPort;
        if (auto* driver = dynamic_cast<CHWInterfaceIOCTLPC*>(hw)) {
            const CDeviceID id = driver->GetDeviceID();
            if (const IOCTLDeviceEntryPtr entry = FindIOCTLDevice(id.GetBus(), id.GetUnit()))
                keptPort = entry->record.portName;
        }
        return CompareStillImageList(*manager, number, keptPort, currentFound);
    }
    bool IsCurrentDeviceVirtual() override {
        IPreviewWindowLink* preview = Preview();
        return preview && preview->IsCurrentDeviceVirtual();
    }
    bool IsVirtualCameraSelected() override {
        IPreviewWindowLink* preview = Preview();
        return preview && preview->IsCameraDeviceSelected();
    }
    bool HasCurrentInterface() override { return CurrentInterface() != nullptr; }
    int GetCurrentInterfaceAddress() override {
        CHWInterface* hw = CurrentInterface();
        return hw ? hw->GetDeviceID().GetUnit() : -1;
    }
    bool IsCurrentInterfaceConnected() override {
        CHWInterface* hw = CurrentInterface();
        return !hw || hw->IsConnected();
    }
    // The address is the unit on the current interface's bus.
    void CloseDeviceAt(int address) override {
        CDeviceManager* manager = Manager();
        CHWInterface* hw = CurrentInterface();
        if (manager && hw)
            manager->CloseDeviceAt(CDeviceID(hw->GetDeviceID().GetBus(), address));
    }
    void FreeIOCTLDeviceLists() override { ::FreeIOCTLDeviceLists(); }
    void SelectVirtualScanner() override {
        if (CDeviceManager* manager = Manager())
            manager->SelectVirtualScanner();
    }
    void SelectVirtualCamera() override {
        if (CDeviceManager* manager = Manager())
            manager->SelectVirtualCamera();
    }
    void ResetProfileCache(bool mode) override {
        IAppLink* app = GetAppLink();
        if (CICMColorManager* colors = app ? app->GetColorManager() : nullptr)
            colors->ResetProfileCache(mode);
    }
    void MarkStillImageRefresh() override {
        CStillImageManager* manager = GetStillImageManager();
        if (manager && manager->IsEnabled())
            manager->RequestEnumeration();
    }
    bool HasStillImageListChanged() override {
        CStillImageManager* manager = GetStillImageManager();
        bool unused = false;
        return manager && manager->IsEnabled() && CompareStillImageList(*manager, -1, {}, unused);
    }
    void RefreshAfterDeviceCheck() override {
        IAppLink* app = GetAppLink();
        if (!app)
            return;
        if (auto* batch = dynamic_cast<IBatchScanWindowLink*>(app->GetToolWindow(EToolWindow::eBatchScan))) {
            batch->UpdateButtons();
            app->RefreshSetupMenu();
        }
    }
    bool SuspendICMPoll() override {
        // Every suspension is resumed afterwards, whether or not its wait succeeded.
        IAppLink* app = GetAppLink();
        if (!app)
            return false;
        app->SuspendICMPoll(true);
        return true;
    }
    void ResumeICMPoll() override {
        if (IAppLink* app = GetAppLink())
            app->ResumeICMPoll();
    }

private:
    static IPreviewWindowLink* Preview() {
        IAppLink* app = GetAppLink();
        return app ? app->GetPreviewWindow() : nullptr;
    }
    static CDeviceManager* Manager() {
        IPreviewWindowLink* preview = Preview();
        return preview ? preview->GetDeviceManager() : nullptr;
    }
    static CHWInterface* CurrentInterface() {
        CDeviceManager* manager = Manager();
        CDevice* device = manager ? manager->GetCurrentDevice() : nullptr;
        return device ? device->GetInterface() : nullptr;
    }
};

} // namespace

IFrameDeviceLink& GetAppDeviceLink() {
    static CAppDeviceLink link;
    return link;
}
