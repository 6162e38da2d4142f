#include "ui/tools/PreviewPickTargets.h"

#include <QPointer>

#include "ui/preview/PreviewNeighbours.h"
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

CToolHandler* MakePreviewColorPickTool(const QCursor& cursor, CPreview* view, CModeButton* button,
                                       CColorCorrectionWindow* window) {
    return new CPreviewColorPickTool(cursor, view, button, window);
}

CToolHandler* MakePreviewGradationPickTool(const QCursor& cursor, CPreview* view, CModeButton* button,
                                           CGradationView* curve) {
    return new CPreviewGradationPickTool(cursor, view, button, curve);
}
