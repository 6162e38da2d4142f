#include "ui/browser/BrowserWindowFactory.h"

#include "ui/browser/IconWindow.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/frame/AppLink.h"

CBrowserToolWindowFactory::CBrowserToolWindowFactory(std::unique_ptr<IToolWindowFactory> next)
    : m_next(next ? std::move(next) : std::make_unique<CDefaultToolWindowFactory>()) {}

CToolWindow* CBrowserToolWindowFactory::CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager,
                                                         IPreviewViewLink* view, CImageCorrection* correction) {
    if (spec.m_kind != EToolWindow::eIconViewer && spec.m_kind != EToolWindow::eCardBrowser)
        return m_next->CreateToolWindow(spec, manager, view, correction);
    const bool bank = spec.m_kind == EToolWindow::eCardBrowser;
    auto* window = new CIconWindow(manager, view, spec.m_toolIndex, bank);
    // The image browser lists the capture folder through a desktop image list bound to its
    // viewer and to the camera capture flow when the application has one (the flow reads the
    // folder; without one the list stays empty). The card browser's list holds the camera
    // back's images; the application links it with the flow once the window is made.
    auto list = std::make_unique<CThumbnailHandlerPC>(window->GetViewer());
    if (bank)
        list->SetCardList(true);
    else if (IAppLink* app = GetAppLink())
        list->SetFlow(app->GetCameraCaptureFlow());
    // The folder list's thumbnails are kept in the process-wide thumbnail cache, which the
    // list makes once its flow is set (and deletes when it goes).
    list->EnsureThumbnailCache();
    window->AdoptDesktopList(std::move(list));
    return window;
}

void InstallBrowserToolWindowFactory(IAppLink& app) {
    app.SetToolWindowFactory(std::make_unique<CBrowserToolWindowFactory>(app.TakeToolWindowFactory()));
}
