#include "ui/service/ScanRuvoWindowFactory.h"

#include "pipeline/ImageDataPC.h"
#include "ui/frame/AppLink.h"
#include "ui/service/LiveVideoDetailWindow.h"
#include "ui/service/LiveVideoWindow.h"
#include "ui/service/ScanRuvoWindow.h"

CServiceToolWindowFactory::CServiceToolWindowFactory(std::unique_ptr<IToolWindowFactory> next, CImageData* owner)
    : m_next(next ? std::move(next) : std::make_unique<CDefaultToolWindowFactory>()), m_owner(owner) {}

CToolWindow* CServiceToolWindowFactory::CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager,
                                                         IPreviewViewLink* view, CImageCorrection* correction) {
    if (spec.m_kind == EToolWindow::eLiveVideo) {
        auto* live = new CLiveVideoWindow(manager, view, spec.m_toolIndex);
        live->setWindowTitle(QString::fromUtf8(spec.m_name));
        return live;
    }
    if (spec.m_kind == EToolWindow::eLiveVideoDetail) {
        auto* detail = new CLiveVideoDetailWindow(manager, view, spec.m_toolIndex);
        detail->setWindowTitle(QString::fromUtf8(spec.m_name));
        return detail;
    }
    if (spec.m_kind != EToolWindow::eScanRuvo)
        return m_next->CreateToolWindow(spec, manager, view, correction);
    // Installed when the program library loads, before the application has its image data.
    CImageData* owner = m_owner;
    if (!owner)
        if (IAppLink* app = GetAppLink())
            owner = static_cast<CImageData*>(app->GetImageData());
    auto* window = new CScanRuvoWindow(owner, nullptr);
    window->SetLinks(manager, view, spec.m_toolIndex);
    return window;
}

void InstallServiceToolWindowFactory(IAppLink& app) {
    InstallCorrectionToolServices();
    CImageData* owner = static_cast<CImageData*>(app.GetImageData());
    app.SetToolWindowFactory(std::make_unique<CServiceToolWindowFactory>(app.TakeToolWindowFactory(), owner));
}
