#include "ui/previewwindow/PreviewCorrectionTools.h"

#include <memory>
#include <vector>

#include <QPointer>

#include "ui/preview/Preview.h"
#include "ui/preview/PreviewNeighbours.h"
#include "ui/preview/PreviewPickTools.h"
#include "ui/preview/PreviewTools.h"
#include "ui/tools/ColorCorrectionWindow.h"
#include "ui/tools/GradationView.h"

namespace {

// The colour correction window as the dominant colour picker reports to it.
class CPickedColorTarget : public IPreviewColorCorrection {
public:
    explicit CPickedColorTarget(CColorCorrectionWindow* window) : m_pWindow(window) {}
    void SetPickedColor(std::uint16_t red, std::uint16_t green, std::uint16_t blue) override {
        if (m_pWindow)
            m_pWindow->SetPickedColor(red, green, blue);
    }

private:
    QPointer<CColorCorrectionWindow> m_pWindow;
};

// The gradation curve view as the point picker uses it: the curve input of a colour is the
// view's level for it, a click sets a point at that level, the marker is the pick level.
class CPickedLevelTarget : public IPreviewGradation {
public:
    explicit CPickedLevelTarget(CGradationView* view) : m_pView(view) {}
    bool IsWindowVisible() override { return m_pView && m_pView->isVisible(); }
    int ColorToCurveInput(int red, int green, int blue) override {
        return m_pView ? m_pView->LevelForColor(red, green, blue) : -1;
    }
    void AddOrSelectCurvePoint(int input) override {
        if (m_pView)
            m_pView->SetPointAtLevel(input);
    }
    int GetMarker() override { return m_pView ? m_pView->GetPickLevel() : -1; }
    void SetMarker(int input) override {
        if (m_pView)
            m_pView->SetPickLevel(input);
    }
    void Repaint(bool now) override {
        if (!m_pView)
            return;
        if (now)
            m_pView->repaint();
        else
            m_pView->update();
    }

private:
    QPointer<CGradationView> m_pView;
};

// The pick tools keep their window adapter with them.
class CPreviewColorPickTool : public CColorPickToolHandler {
public:
    CPreviewColorPickTool(const QCursor& cursor, CPreview* view, CModeButton* button, CColorCorrectionWindow* window)
        : CColorPickToolHandler(cursor, view, button, nullptr), m_target(window) {
        m_pWindow = &m_target;
    }

private:
    CPickedColorTarget m_target;
};

class CPreviewGradationPickTool : public CGradPickToolHandler {
public:
    CPreviewGradationPickTool(const QCursor& cursor, CPreview* view, CModeButton* button, CGradationView* curve)
        : CGradPickToolHandler(cursor, view, button, nullptr), m_target(curve) {
        m_pWindow = &m_target;
    }

private:
    CPickedLevelTarget m_target;
};

} // namespace

std::unique_ptr<ICorrectionReloadTools> CPreviewCorrectionToolServices::CreateReloadTools(QWidget* parent, bool state,
                                                                                          QPoint position, int kind) {
    return m_pNext ? m_pNext->CreateReloadTools(parent, state, position, kind) : nullptr;
}

bool CPreviewCorrectionToolServices::IsCorrectionUiOn() {
    return m_pNext ? m_pNext->IsCorrectionUiOn() : m_bCorrectionUiOn;
}

void CPreviewCorrectionToolServices::SetCorrectionUiOn(bool on) {
    if (m_pNext)
        m_pNext->SetCorrectionUiOn(on);
    else
        m_bCorrectionUiOn = on;
}

CToolHandler* CPreviewCorrectionToolServices::CreatePickTool(int kind, IPreviewViewLink* view, CModeButton* button,
                                                             int cursorId, QWidget* target) {
    auto* preview = dynamic_cast<CPreview*>(view);
    if (!preview)
        return m_pNext ? m_pNext->CreatePickTool(kind, view, button, cursorId, target) : nullptr;
    const QCursor cursor = LoadAppCursor(cursorId, Qt::CrossCursor);
    switch (kind) {
    case CCorrPickToolHandler::kShadowPick:
    case CCorrPickToolHandler::kNeutralPick:
    case CCorrPickToolHandler::kHighlightPick:
        // The levels go into the correction record; the view's histogram neighbour re-reads them.
        return new CCorrPickToolHandler(cursor, preview, button, kind);
    case 3:
        if (auto* window = dynamic_cast<CColorCorrectionWindow*>(target))
            return new CPreviewColorPickTool(cursor, preview, button, window);
        return nullptr;
    case 4:
        if (auto* curve = dynamic_cast<CGradationView*>(target))
            return new CPreviewGradationPickTool(cursor, preview, button, curve);
        return nullptr;
    default:
        return nullptr;
    }
}

void InstallPreviewCorrectionToolServices() {
    static std::unique_ptr<CPreviewCorrectionToolServices> services;
    ICorrectionToolServices* current = GetCorrectionToolServices();
    if (services && current == services.get())
        return;
    // Other services were installed since (or these are the first): chain in front of them.
    // The old object stays alive, since tool windows may still hold its tools' callers.
    static std::vector<std::unique_ptr<CPreviewCorrectionToolServices>> retired;
    if (services)
        retired.push_back(std::move(services));
    services = std::make_unique<CPreviewCorrectionToolServices>(current);
    SetCorrectionToolServices(services.get());
}
