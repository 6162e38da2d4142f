#include "ui/browser/BrowserWindowFactory.h"

#include "ui/app/App.h"
#include "ui/browser/IconWindow.h"

CBrowserToolWindowFactory::CBrowserToolWindowFactory(std::unique_ptr<IToolWindowFactory> next)
    : m_next(next ? std::move(next) : std::make_unique<CDefaultToolWindowFactory>()) {}

CToolWindow* CBrowserToolWindowFactory::CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager,
                                                         IPreviewViewLink* view, CImageCorrection* correction) {
    if (spec.m_kind != EToolWindow::eIconViewer && spec.m_kind != EToolWindow::eCardBrowser)
        return m_next->CreateToolWindow(spec, manager, view, correction);
    return new CIconWindow(manager, view, spec.m_toolIndex, spec.m_kind == EToolWindow::eCardBrowser);
}

void InstallBrowserToolWindowFactory(CApp& app) {
    app.SetToolWindowFactory(std::make_unique<CBrowserToolWindowFactory>(app.TakeToolWindowFactory()));
}
