// The preview window's view and its neighbours: the navigator link the view feeds, the
// main frame's status bar the view's status texts go to, the process-wide grid spacing the
// view's grid reads and drags, and the editors of the grid and overlay options that the
// window's grid and overlay commands open.
#include "ui/previewwindow/PreviewWindow.h"

#include <QObject>
#include <QString>
#include <algorithm>
#include <string>

#include "core/MessageBox.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/MainFrame.h"
#include "ui/kit/ModalDialog.h"
#include "ui/preview/GridOptionsDialog.h"
#include "ui/preview/OverlayerImage.h"
#include "ui/preview/OverlayOptionsDialog.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewNavigatorLink.h"
#include "ui/previewwindow/PreviewNeutralHost.h"
#include "ui/previewwindow/PreviewViewControls.h"
#include "ui/previewwindow/PreviewWindowDropLinks.h"

namespace {

// The view's status texts in the application's main frame: the pane's text and its
// preview-update animation (the frame steps it with its own timer). Owned by the window.
class CMainFrameStatusPane final : public QObject, public IPreviewStatusPane {
public:
    explicit CMainFrameStatusPane(QObject* owner) : QObject(owner) {}
    void SetStatusPaneText(int pane, const std::u16string& text) override {
        if (CMainFrame* frame = Frame())
            frame->SetStatusPaneText(pane, QString::fromStdU16String(text), true);
    }
    void BeginStatusAnimation(int, const std::u16string& text) override {
        if (CMainFrame* frame = Frame())
            frame->BeginStatusAnimation(QString::fromStdU16String(text));
    }
    void EndStatusAnimation(int) override {
        if (CMainFrame* frame = Frame())
            frame->EndStatusAnimation();
    }

private:
    static CMainFrame* Frame() {
        IAppLink* app = GetAppLink();
        return app ? app->GetMainFrame() : nullptr;
    }
};

} // namespace

void CPreviewWindow::ConnectNeighbours() {
    m_pNavigatorLink = std::make_unique<CPreviewNavigatorLink>(m_pPreview);
    CPreviewNeighbours neighbours = m_pPreview->GetNeighbours();
    neighbours.navigator = m_pNavigatorLink.get();
    if (!neighbours.statusPane)
        neighbours.statusPane = new CMainFrameStatusPane(this);
    neighbours.gridSpacing = CGridOptionsDialog::GetSpacingSource();
    // The white-balance commands reach the camera gains and the setup controls through the
    // window.
    if (!neighbours.cameraNeutral)
        neighbours.cameraNeutral = new CPreviewWindowNeutralHost(this);
    // The view's keys, picks and high-resolution path ask the window itself.
    if (!m_pViewControls)
        m_pViewControls = new CPreviewWindowViewControls(this);
    neighbours.windowControls = m_pViewControls;
    m_pPreview->SetNeighbours(neighbours);
    m_pDropLinks = std::make_unique<CDropLinks>(*this);
    m_pPreview->SetDropLinks(m_pDropLinks.get());

    // The grid options (the view shows the result at once).
    m_onGridOptions = [this] {
        if (EditGridOptions() && m_pPreview)
            m_pPreview->viewport()->update();
    };

    // The overlay options: the opacity of the overlay image, 0 to 255.
    m_onOverlayOptions = [this] {
        if (!m_pPreview)
            return;
        COverlayOptionsDialog dialog(m_pPreview->m_nOverlayOpacity, this);
        if (RunModalDialog(&dialog) != IDOK || !m_pPreview)
            return;
        m_pPreview->m_nOverlayOpacity = static_cast<std::int16_t>(dialog.m_nOpacity);
        if (CPreviewOverlayerImage* overlay = m_pPreview->GetOverlay())
            overlay->SetAlphaMax(dialog.m_nOpacity);
        m_pPreview->viewport()->update();
    };
}

// Once the window goes, its view's teardown no longer reaches these answers.
void CPreviewWindow::DisconnectWindowControls() {
    if (!m_pPreview)
        return;
    CPreviewNeighbours neighbours = m_pPreview->GetNeighbours();
    if (neighbours.windowControls == m_pViewControls) {
        neighbours.windowControls = nullptr;
        m_pPreview->SetNeighbours(neighbours);
    }
}
