// The setup compare window of the preview window: Alt+click on the form shows the setup in
// force beside the setup of the window's current setup index; asked again, it is refreshed.
#include <memory>

#include <QMouseEvent>

#include "core/KeyStateSource.h"
#include "pipeline/ImageData.h"
#include "settings/SetupHandler.h"
#include "ui/frame/PreviewServiceLinks.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

// What the compare window asks, answered by the preview window and its setup handler.
class CPreviewSetupCompareLinks : public ISetupCompareLinks {
public:
    explicit CPreviewSetupCompareLinks(CPreviewWindow& window) : m_window(window) {}
    bool HasPreviewWindow() override { return true; }
    CImageData* GetImageData() override { return m_window.GetImageData(); }
    std::int32_t GetCurrentSetupIndex() override { return m_window.GetCurrentSetupId(); }
    std::string GetSetupName(std::int32_t index) override {
        CSetupHandler* handler = m_window.GetSetupHandler();
        return handler ? handler->GetEntryName(index) : std::string();
    }
    bool LoadSetup(std::int32_t index, CImageCorrection* correction, CImageDescription* description) override {
        CSetupHandler* handler = m_window.GetSetupHandler();
        return handler && handler->LoadSetup(index, correction, description, true) == 0;
    }
    bool IsShiftDown() override { return IsKeyHeld(eHeldKeyShift); }

private:
    CPreviewWindow& m_window;
};

} // namespace

void CPreviewWindow::OnLButtonDown(unsigned, int x, int y) {
    if (!IsKeyHeld(eHeldKeyAlt) || !(isVisible() || IsKeyHeld(eHeldKeyShift)) || !rect().contains(x, y))
        return;
    if (m_pSetupCompare) {
        RefreshSetupCompare(m_pSetupCompare.get());
    } else {
        m_pSetupCompareLinks = std::make_unique<CPreviewSetupCompareLinks>(*this);
        m_pSetupCompare = GetPreviewServiceLinks().CreateSetupCompare(m_pSetupCompareLinks.get(), this);
        if (!m_pSetupCompare)
            return;
    }
    m_pSetupCompare->ShowWindow();
}

void CPreviewWindow::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        OnLButtonDown(0, at.x(), at.y());
    }
}
