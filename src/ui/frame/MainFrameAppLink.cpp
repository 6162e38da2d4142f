// The device-change handling's link to the running application: the current device and its
// busy states come from the preview window, inserted media and the browsers from the
// application object. The device list itself is not compared here: a change is reported as
// "not the current target", so the device manager is only rebuilt by its own rescans.
#include "core/StringConversions.h"
#include "ui/app/App.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/FrameDeviceLink.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PreviewLinks.h"

namespace {

class CAppDeviceLink : public IFrameDeviceLink {
public:
    bool IsCameraActive() override {
        CApp* app = CApp::GetApp();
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
    int GetImagingCount() override { return CApp::GetImagingCount(); }
    bool RememberInsertedMedia(const std::string& root) override {
        CApp* app = CApp::GetApp();
        return app && app->RememberInsertedMedia(Utf8StringToWide(root));
    }
    void ForgetRemovedMedia(const std::string& root) override {
        if (CApp* app = CApp::GetApp())
            app->ForgetRemovedMedia(Utf8StringToWide(root));
    }
    void ShowInsertedMedia(const std::string& root) override {
        if (CApp* app = CApp::GetApp())
            app->ShowInsertedMedia(Utf8StringToWide(root));
    }
    void RefreshBrowserWindows() override {
        CApp* app = CApp::GetApp();
        if (!app)
            return;
        for (bool cardBrowser : {false, true})
            if (IIconViewerLink* view = app->GetBrowserView(cardBrowser))
                view->RefreshFolder();
    }
    int GetDriveType(int) override { return 0; }
    std::string GetDriveText(int) override { return {}; }
    bool RefreshDeviceList(bool& currentFound) override {
        currentFound = true;
        return false;
    }
    bool IsCurrentDeviceVirtual() override {
        IPreviewWindowLink* preview = Preview();
        return preview && preview->IsCurrentDeviceVirtual();
    }
    bool IsVirtualCameraSelected() override {
        IPreviewWindowLink* preview = Preview();
        return preview && preview->IsCameraDeviceSelected();
    }
    bool HasCurrentInterface() override { return false; }
    int GetCurrentInterfaceAddress() override { return -1; }
    bool IsCurrentInterfaceConnected() override { return true; }
    void CloseDeviceAt(int) override {}
    void FreeIOCTLDeviceLists() override {}
    void SelectVirtualScanner() override {}
    void SelectVirtualCamera() override {}
    bool SuspendICMPoll() override {
        // Every suspension is resumed afterwards, whether or not its wait succeeded.
        CApp* app = CApp::GetApp();
        if (!app)
            return false;
        app->SuspendICMPoll(true);
        return true;
    }
    void ResumeICMPoll() override {
        if (CApp* app = CApp::GetApp())
            app->ResumeICMPoll();
    }

private:
    static IPreviewWindowLink* Preview() {
        CApp* app = CApp::GetApp();
        return app ? app->GetPreviewWindow() : nullptr;
    }
};

} // namespace

IFrameDeviceLink& GetAppDeviceLink() {
    static CAppDeviceLink link;
    return link;
}
