#include "ui/previewwindow/PreviewCorrectionTools.h"

#include <memory>
#include <vector>

#include "ui/preview/Preview.h"
#include "ui/preview/PreviewNeighbours.h"
#include "ui/preview/PreviewPickTools.h"
#include "ui/preview/PreviewTools.h"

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
    case 4:
        // The colour correction window and the curve view make the pickers that report to them.
        if (auto* pickTarget = dynamic_cast<IPreviewPickTarget*>(target))
            return pickTarget->CreatePreviewPickTool(kind, cursor, preview, button);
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
