#include "ui/preview/DetailWindowFactory.h"

#include "core/DebugSettings.h"
#include "ui/frame/AppLink.h"
#include "ui/preview/DetailWindow.h"
#include "ui/preview/DetailWindowLinks.h"
#include "ui/preview/Preview.h"

namespace {

// The program's detail window: its end (the program's exit, or a change of language that
// makes the tool windows afresh) writes its arrangement back.
class CProgramDetailWindow : public TDetailWindow {
public:
    using TDetailWindow::TDetailWindow;
    ~CProgramDetailWindow() override { WriteSettings(); }
    CProgramDetailWindow(const CProgramDetailWindow&) = delete;
    CProgramDetailWindow& operator=(const CProgramDetailWindow&) = delete;
};

} // namespace

CDetailToolWindowFactory::CDetailToolWindowFactory(std::unique_ptr<IToolWindowFactory> next,
                                                   std::function<std::string()> iniPath)
    : m_next(next ? std::move(next) : std::make_unique<CDefaultToolWindowFactory>()), m_iniPath(std::move(iniPath)) {}

CToolWindow* CDetailToolWindowFactory::CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager,
                                                        IPreviewViewLink* view, CImageCorrection* correction) {
    if (spec.m_kind != EToolWindow::eDetail)
        return m_next->CreateToolWindow(spec, manager, view, correction);
    // The links hold the host the window is built with, so they come first and become the
    // window's child once it exists.
    auto* links = new CDetailWindowLinks(dynamic_cast<CPreview*>(view));
    auto* window = new CProgramDetailWindow(manager, view, links->GetHost());
    window->SetLinks(manager, view, spec.m_toolIndex);
    if (m_iniPath)
        window->SetIniPath(m_iniPath());
    links->Attach(*window);
    window->setWindowTitle(QString::fromUtf8(spec.m_name));
    return window;
}

void InstallDetailToolWindowFactory(IAppLink& app) {
    app.SetToolWindowFactory(
        std::make_unique<CDetailToolWindowFactory>(app.TakeToolWindowFactory(), [] { return GetUserLinksIniPath(); }));
}
