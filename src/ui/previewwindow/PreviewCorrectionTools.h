// The preview's pick tools for the correction tool windows. The windows ask the installed
// correction tool services for them; the preview window puts its own services in front of the
// ones already installed (the reload tools and the correction-UI flag still come from those)
// and answers the pick tools itself: the shadow, neutral and highlight pickers of the levels
// window, the dominant colour picker of the colour correction window and the point picker of
// the gradation curve.
#pragma once

#include "ui/frame/CorrectionToolServices.h"

class CPreviewCorrectionToolServices : public ICorrectionToolServices {
public:
    // `next` answers everything but the pick tools; null: no reload tools, a flag of our own.
    explicit CPreviewCorrectionToolServices(ICorrectionToolServices* next) : m_pNext(next) {}
    ICorrectionToolServices* GetNext() const { return m_pNext; }

    std::unique_ptr<ICorrectionReloadTools> CreateReloadTools(QWidget* parent, bool state, QPoint position,
                                                              int kind) override;
    bool IsCorrectionUiOn() override;
    void SetCorrectionUiOn(bool on) override;
    // Null when the view is no preview or the target does not fit the kind.
    CToolHandler* CreatePickTool(int kind, IPreviewViewLink* view, CModeButton* button, int cursorId,
                                 QWidget* target) override;

private:
    ICorrectionToolServices* m_pNext;
    bool m_bCorrectionUiOn = true;
};

// Puts the preview's services in front of the installed ones (once; again when other services
// were installed since).
void InstallPreviewCorrectionToolServices();
