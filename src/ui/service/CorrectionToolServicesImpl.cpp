// The reload tools and the correction-UI flag for the correction tool windows below this
// folder.
#include <memory>

#include "ui/frame/CorrectionToolServices.h"
#include "ui/service/ReloadTools.h"

namespace {

class CServiceReloadTools : public ICorrectionReloadTools {
public:
    explicit CServiceReloadTools(CReloadTools* tools) : m_pTools(tools) {}
    QWidget* GetWidget() override { return m_pTools; }
    IReloadToolsPanel* GetPanel() override { return m_pTools; }
    void SetState(bool on) override { m_pTools->SetActionState(on); }
    void Enable(bool enable) override { m_pTools->EnableTools(enable); }

private:
    CReloadTools* m_pTools; // a child of the window
};

class CServiceCorrectionTools : public ICorrectionToolServices {
public:
    std::unique_ptr<ICorrectionReloadTools> CreateReloadTools(QWidget* parent, bool state, QPoint position,
                                                              int kind) override {
        auto* tools = new CReloadTools();
        if (!tools->Attach(parent, state, position, kind)) {
            delete tools;
            return nullptr;
        }
        return std::make_unique<CServiceReloadTools>(tools);
    }
    QSize GetReloadToolsSize() override { return ::GetReloadToolsSize(); }
    bool IsCorrectionUiOn() override { return IsToolWindowNotifyOn(); }
    void SetCorrectionUiOn(bool on) override { SetToolWindowNotify(on); }
};

} // namespace

void InstallCorrectionToolServices() {
    static CServiceCorrectionTools services;
    SetCorrectionToolServices(&services);
}
