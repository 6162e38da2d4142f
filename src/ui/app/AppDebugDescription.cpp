// The application's debug description window: made on first use with the preview view as
// its parent, shown or hidden on request, the trace channel's target while it lives, and
// destroyed at exit.
#include <QWidget>

#include "core/DebugSettings.h"
#include "core/UIMessage.h"
#include "ui/app/App.h"
#include "ui/app/DebugDescriptionDialog.h"
#include "ui/frame/MainFrame.h"

void CApp::ShowDebugDescriptionWindow(bool show, int mask) {
    if (!m_pDebugDescription) {
        QWidget* parent = nullptr;
        if (GetMainFrame() && GetPreviewWindow() && GetPreviewView())
            parent = qobject_cast<QWidget*>(GetPreviewView()->GetLinkObject());
        m_pDebugDescription = new CDebugDescriptionDialog(parent);
        if (parent)
            m_pDebugDescription->setWindowFlag(Qt::Window, true);
        m_pDebugDescription->SetDeviceTextSource([this] { return GetSerialNumberText(true); });
        SetDebugDescriptionWindow(m_pDebugDescription);
    }
    m_pDebugDescription->setEnabled(show);
    m_pDebugDescription->RefreshLogEventBox();
    if (mask != -1) {
        m_pDebugDescription->RefreshTraceLevelMarks();
        UpdateLocalServerTraceSink();
    }
    m_pDebugDescription->setVisible(show);
}

void CApp::DestroyDebugDescriptionWindow() {
    if (!m_pDebugDescription)
        return;
    m_pDebugDescription->SaveDebugDescriptionPosition();
    m_pDebugDescription->hide();
    m_pDebugDescription->setEnabled(false);
    if (GetDebugDescriptionWindow() == m_pDebugDescription)
        SetDebugDescriptionWindow(nullptr);
    delete m_pDebugDescription;
    m_pDebugDescription = nullptr;
}
