// Stepping through the image browser's images: the previous and next buttons, Ctrl with an
// arrow key and the slide show's steps open the neighbouring image, wrapping at both ends.
#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/KeyStateSource.h"
#include "core/ResourceText.h"
#include "ui/frame/PreviewBrowserLinks.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/PreviewWindow.h"
#include "ui/previewwindow/SlideShowController.h"

namespace {

constexpr std::uint32_t kSteppingBit = 0x20000000;
constexpr int kPreviousImageCommand = 32925;
constexpr int kNextImageCommand = 32924;
constexpr int kKeyLeft = 37;
constexpr int kKeyUp = 38;
constexpr int kKeyRight = 39;
constexpr int kKeyDown = 40;
constexpr unsigned kOpeningImageText = 41937;

// Clears the stepping bit of the state word on every exit.
class CSteppingScope {
public:
    explicit CSteppingScope(std::uint32_t& flags) : m_flags(flags) { m_flags |= kSteppingBit; }
    ~CSteppingScope() { m_flags &= ~kSteppingBit; }
    CSteppingScope(const CSteppingScope&) = delete;
    CSteppingScope& operator=(const CSteppingScope&) = delete;

private:
    std::uint32_t& m_flags;
};

// The wait cursor for the scope.
class CSteppingWaitCursor {
public:
    CSteppingWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CSteppingWaitCursor() { QApplication::restoreOverrideCursor(); }
    CSteppingWaitCursor(const CSteppingWaitCursor&) = delete;
    CSteppingWaitCursor& operator=(const CSteppingWaitCursor&) = delete;
};

bool IsSlideShowKeyHeld() {
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    return (held & Qt::ControlModifier) && (held & Qt::ShiftModifier);
}

} // namespace

void CPreviewWindow::OnPreviousImage() {
    if (IsSlideShowKeyHeld() && AskStartSlideShow(false))
        return;
    StepByButton(kPreviousImageCommand, kKeyLeft);
}

void CPreviewWindow::OnNextImage() {
    if (IsSlideShowKeyHeld() && AskStartSlideShow(true))
        return;
    StepByButton(kNextImageCommand, kKeyRight);
}

bool CPreviewWindow::StepByButton(int buttonId, int key) {
    // The button stays disabled while the step runs; the maximised layout's column keeps the
    // state in the button's record and is stacked again at once.
    QWidget* button = GetControl(buttonId);
    const auto setButton = [this, button](bool enable) {
        if (!button)
            return;
        SetControlEnabled(button, enable);
        if (IsMaximisedLayout())
            RestackPanel();
    };
    setButton(false);
    const bool stepped = StepImage(-1, key);
    setButton(true);
    return stepped;
}

bool CPreviewWindow::StepImage(int index, int key) {
    if (IsAppQuitting())
        return false;
    CSteppingScope stepping(m_StateFlags);
    IPreviewBrowserViewer* viewer = m_pImageBrowser ? m_pImageBrowser->GetViewer() : nullptr;
    IPreviewCaptureFlow* flow = GetPreviewCaptureFlow();
    if (!viewer || !viewer->HasThumbnailHandler() || viewer->GetIconsPerRow() == 0 || !flow)
        return false;
    const int perRow = viewer->GetIconsPerRow();
    int start = index;
    int step = 0;
    if (index == -1) {
        switch (key) {
        case kKeyLeft: step = -1; break;
        case kKeyRight: step = 1; break;
        case kKeyUp: step = -perRow; break;
        case kKeyDown: step = perRow; break;
        default: return false;
        }
        const CFileSpec open = flow->GetCurrentFileSpec();
        start = open.GetName().empty() ? -1 : viewer->FindImage(open);
        if (start < 0) {
            start = 0;
            step = 0;
        }
    }
    const int count = viewer->GetImageCount();
    if (count == 0 || start < 0)
        return false;
    int position = start + step;
    if (position >= count)
        position = 0;
    else if (position < 0)
        position = count - 1;
    CFileSpec entry;
    if (!viewer->GetImage(position, entry) || IsAppQuitting() || !m_pPreview)
        return false;
    {
        CSteppingWaitCursor waitCursor;
        // With Alt the image left keeps the corrections made on it.
        const bool keep = IsKeyHeld(eHeldKeyAlt);
        if (keep) {
            flow->StoreCurrentSettingInCurrentFile();
            if (m_pImageBrowser)
                m_pImageBrowser->RefreshThumbnail(flow->GetCurrentFileSpec());
        }
        StopDetailViews();
        m_pPreview->KillUpdate();
        flow->StopBackgroundReader();
        m_pPreview->RepaintNow(true, true);
        m_pPreview->SetWaitHiresResult(false, true);
        // A thumbnail shown of the image left is not the next image's picture.
        m_pPreview->SetThumbnailShown(false, false);
        ShowFile(entry, -1, false);
        // The view's status text: the end of the picture's render clears it.
        m_pPreview->ShowStatusText(kOpeningImageText);
    }
    if (m_pSlideShowController)
        m_pSlideShowController->setWindowTitle(QString::asprintf(
            "%s #%i of %i", ResourceQString("Slide Show", 46083).toUtf8().constData(), position, count));
    return true;
}
