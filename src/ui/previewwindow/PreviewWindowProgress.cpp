// The preview window's full-image readiness, polled between messages: a finished full image
// or hires rendering is shown, a failed one is reported once; and the progress pane, the first
// status pane and the main window's title that the scan roads write.
#include <cmath>
#include <cstdlib>
#include <mutex>

#include <QProgressBar>
#include <QThread>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/TempNames.h"
#include "core/TraceLog.h"
#include "settings/MessageFactory.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/ImagingCounter.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/SbEx.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/preview/DetailWindow.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

constexpr std::uint32_t kFullImagePendingFlag = 0x2000000;
constexpr std::int16_t kFullImageCaptureErrors = 2;
constexpr std::int16_t kFullImageMiscErrors = 15;
constexpr unsigned kProgressPrefixText = 41545;
constexpr unsigned kProgressPreviewNameText = 41753;
constexpr int kFullImageDone = 2;
constexpr int kFullImageQuietEnd = 12;
constexpr int kHiresReady = 14;

// Set while a full-image message is shown, so that an idle pass meanwhile shows no second.
bool gFullImageBoxOpen = false;

// A catalogue message, or the English default when the catalogue has none.
QString FullImageCatalogueText(std::int16_t section, int number, const char* english) {
    CMessageFactory* factory = GetMessageFactory();
    const std::string text = factory ? factory->GetMessage(section, number) : std::string();
    return text.empty() ? QString::fromUtf8(english) : QString::fromStdString(text);
}

// The words of a failed or ended full image; empty for codes that show nothing.
QString FullImageMessage(int code) {
    switch (code) {
    case 3:
        return ResourceQString("Image error!", 41793);
    case 6:
        return FullImageCatalogueText(kFullImageCaptureErrors, 2, "Not enough temporary memory!");
    case 7:
        return FullImageCatalogueText(kFullImageCaptureErrors, 7, "Not enough disk space!");
    case 8:
        return FullImageCatalogueText(kFullImageCaptureErrors, 4, "Light changed during multi shots!");
    case 9:
        return QString();
    case 10:
        return FullImageCatalogueText(kFullImageMiscErrors, 1, "Unable to load image!");
    case 11:
        return ResourceQString("Image cancelled!.", 41798);
    default:
        return QString::asprintf(
            "%s: %d", ResourceQString("Create full image error code", 41799).toUtf8().constData(), code);
    }
}

CSbEx* ProgressStatusBar() {
    IAppLink* app = GetAppLink();
    CMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    return frame ? frame->GetStatusBar() : nullptr;
}

} // namespace

bool KeepsHiresResult(const CRect& image, const CRect& target) {
    if (image == target)
        return true;
    return std::abs(image.Width() - target.Width()) < 5 || std::abs(image.Height() - target.Height()) < 5;
}

int CPreviewWindow::CheckFullReady() {
    if (m_nImaging.load() != 0 || !m_pCaptureFlow)
        return 0;
    IPreviewCaptureFlow* flow = m_pCaptureFlow.get();
    const int code = flow->PollFullImageState();
    if (code == 0)
        return 0;
    if (code == kHiresReady) {
        if (!m_pPreview)
            return code;
        const bool hiresActive = m_pPreview->IsHiresActive();
        // The hires result stays awaited unless the picture has clearly another size than
        // the renderer's target.
        bool keep = true;
        const CRect target = m_pPreview->GetHiresTargetRect();
        {
            CPreviewImageDIB& image = m_pPreview->GetImageDIB();
            std::lock_guard lock(image.GetMutex());
            if (image.HasPixels())
                keep = KeepsHiresResult(image.GetBounds(), target);
        }
        m_pPreview->SetWaitHiresResult(keep, true);
        if (hiresActive)
            TraceLog(kTraceAll, "CPreviewWindow::CheckFullReady m_WaitHiresResult = true");
        m_pPreview->YieldUntilUpdateThreadFinished();
        m_pPreview->SetHiresMode(true);
        if (m_pPreview->IsHiresActive() && m_pPreview->IsThumbnailShown()) {
            // The full image replaces the capture's thumbnail: fitted again without drawing.
            m_pPreview->SetThumbnailShown(false, false);
            const bool doNotDraw = m_pPreview->SetDoNotDraw(true);
            m_pPreview->FitToPage();
            m_pPreview->SetDoNotDraw(doNotDraw);
            m_pPreview->SetWaitHiresResult(true, true);
            TraceLog(kTraceAll, "CPreviewWindow::CheckFullReady m_WaitHiresResult = true");
        }
        if (m_pPreview->IsHiresActive()) {
            // The detail views keep what they show while the hires picture is redrawn.
            const bool tracking = TDetailWindow::SetViewTracking(false);
            m_pPreview->RequestUpdate(0, 0);
            TDetailWindow::SetViewTracking(tracking);
        }
        return code;
    }
    if (code == kFullImageQuietEnd) {
        // A quiet end clears the progress but leaves the full image marked as pending.
        const std::uint32_t pending = m_StateFlags & kFullImagePendingFlag;
        ShowProgress(QString(), -1);
        m_StateFlags |= pending;
        if (m_pPreview)
            m_pPreview->ShowStatusText(0);
        return code;
    }
    if (code == kFullImageDone) {
        const CFileSpec completed = flow->GetCompletedFullImageFile();
        if (m_pPreview && !completed.GetFullPath().empty() && completed == flow->GetCurrentFileSpec()) {
            m_pPreview->SetThumbnailShown(false, false);
            m_pPreview->SetHiresMode(true);
            if (m_pPreview->IsHiresActive())
                m_pPreview->RequestUpdate(0, 0);
        }
    } else {
        const QString text = FullImageMessage(code);
        if (!text.isEmpty() && !gFullImageBoxOpen) {
            gFullImageBoxOpen = true;
            if (!AreMessageBoxesSuppressed())
                ShowInfo(text);
            gFullImageBoxOpen = false;
        }
    }
    m_StateFlags &= ~kFullImagePendingFlag;
    ShowProgress(QString(), -1);
    if (m_pPreview)
        m_pPreview->ShowStatusText(0);
    UpdateScanButtonText();
    return code;
}

void CPreviewWindow::ShowProgress(const QString& text, double fraction) {
    if (!m_pCaptureFlow)
        return;
    CSbEx* bar = IsAppQuitting() ? nullptr : ProgressStatusBar();
    if (fraction < 0) {
        m_StateFlags &= ~kFullImagePendingFlag;
        if (bar)
            bar->SetTaskProgress(0, QString(), 100, true);
        return;
    }
    const int percent = static_cast<int>(std::lround(fraction * 100.0));
    QString shown;
    if (!text.isEmpty()) {
        shown = text + QString::asprintf("%i%%", percent);
    } else {
        const CFileSpec file = m_pCaptureFlow->GetCurrentFileSpec();
        QString name = QString::fromStdString(file.GetDisplayName(false));
        if (file.IsTempFile() || name.toStdU16String() == kTempFileName)
            name = ResourceQString("Preview", kProgressPreviewNameText);
        shown = ResourceQString("", kProgressPrefixText) + QString::asprintf(" %i%% : ", percent) + name;
    }
    if (bar)
        bar->SetTaskProgress(percent, shown, 100, false);
}

void CPreviewWindow::ShowCaptureProgress(const QString& caption, double fraction) {
    const std::uint32_t pending = m_StateFlags & kFullImagePendingFlag;
    ShowProgress(caption, fraction);
    m_StateFlags |= pending;
}

void CPreviewWindow::ShowStatusMessage(unsigned id) {
    IAppLink* app = GetAppLink();
    if (CMainFrame* frame = app ? app->GetMainFrame() : nullptr)
        frame->SetStatusPaneText(0, ResourceQString("", id), true);
}

void CPreviewWindow::CancelPreviewUpdate() {
    if (m_pPreview)
        m_pPreview->KillUpdate(kWaitInfinite);
}

void CPreviewWindow::SetMainWindowTitleSafe(const QString& text) {
    // Another thread hands the caption to the window's own thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, text] { SetMainWindowTitle(text); }, Qt::QueuedConnection);
        return;
    }
    SetMainWindowTitle(text);
}

void CPreviewWindow::SetMainFrameCaption(const QString& caption) {
    IAppLink* app = GetAppLink();
    CMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    if (frame && frame->windowTitle() != caption)
        frame->setWindowTitle(caption);
}

QString CPreviewWindow::GetMainWindowTitle() const {
    IAppLink* app = GetAppLink();
    CMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    return frame ? frame->windowTitle() : QString();
}
