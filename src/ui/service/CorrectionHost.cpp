#include "ui/service/CorrectionHost.h"

#include "pipeline/ImageDataPC.h"
#include "settings/MessageFactory.h"
#include "settings/PreferencesPC.h"
#include "settings/SetupHandler.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/SetupsCombo.h"
#include "ui/frame/ToolManager.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/frame/ToolWindowLinks.h"

namespace {

class CAppCorrectionHost : public ICorrectionHost {
public:
    IPreviewWindowLink* GetPreviewWindow() override {
        IAppLink* app = GetAppLink();
        return app ? app->GetPreviewWindow() : nullptr;
    }
    IPreviewViewLink* GetPreviewView() override {
        IAppLink* app = GetAppLink();
        return app ? app->GetPreviewView() : nullptr;
    }
    CImageData* GetImageData() override {
        IAppLink* app = GetAppLink();
        return app ? static_cast<CImageData*>(app->GetImageData()) : nullptr;
    }
    void UpdateCorrectionWindows(int mask) override {
        if (IAppLink* app = GetAppLink())
            app->UpdateCorrectionWindows(mask);
    }
    CSetupHandlerPart* GetSetupHandler() override { return ::GetSetupHandler(); }
    CPreferences* GetPreferences() override { return GetAppPreferences(); }
    void ToggleExposureWindow() override {
        if (IAppLink* app = GetAppLink())
            app->ToggleExposureWindow();
    }
    void SelectPreviewTool(int index) override {
        IAppLink* app = GetAppLink();
        if (CToolManager* manager = app ? app->GetToolManager() : nullptr)
            manager->SelectTool(static_cast<std::uint8_t>(index));
    }
    void SyncHistogramPickButton() override {
        IAppLink* app = GetAppLink();
        if (auto* histogram = app ? dynamic_cast<IHistogramWindowLink*>(app->GetToolWindow(EToolWindow::eHistogram)) : nullptr)
            histogram->SyncToolButton();
    }
    bool HasMessageCatalogue() override { return GetMessageFactory() != nullptr; }
};

ICorrectionHost* gInstalledHost = nullptr;

} // namespace

ICorrectionHost* GetCorrectionHost() {
    static CAppCorrectionHost appHost;
    return gInstalledHost ? gInstalledHost : &appHost;
}

void SetCorrectionHost(ICorrectionHost* host) {
    gInstalledHost = host;
}
