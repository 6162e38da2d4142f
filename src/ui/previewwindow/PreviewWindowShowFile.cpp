// Showing a file in the preview: the open-file service opens it, then the controls, the
// preview's geometry and its redraw follow in one guarded pass; and the quick road that shows
// a capture's stored thumbnail while its full image is not there.
#include <cmath>
#include <exception>
#include <memory>

#include <QApplication>
#include <QPointer>

#include "camera/capture/ThumbnailHandler.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "core/TraceLog.h"
#include "imagefiles/RawImageFile.h"
#include "pipeline/ImageData.h"
#include "settings/ImageDescription.h"
#include "settings/MessageFactory.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/AppWaitCursor.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PreviewBrowserLinks.h"
#include "ui/frame/ToolManager.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/PreviewWindow.h"
#include "ui/previewwindow/ScopeCleanup.h"

namespace {

constexpr std::uint32_t kShowFileChangingFlag = 0x800000;
constexpr std::uint32_t kShowFileKeepViewFlag = 0x10000000;
constexpr std::uint32_t kShowFileRefreshingFlag = 0x40000000;
// The file type of capture files whose thumbnails the capture-folder window keeps.
constexpr std::uint32_t kCaptureFolderFileType = 0x43616C76; // 'Calv'
constexpr int kShownThumbnailSide = 300;
constexpr std::int16_t kShowFileMiscErrors = 15;
// The detail-view pick tool, left for the arrow when a file is shown.
constexpr std::uint8_t kShowFileDetailPickTool = 5;
// The tool-window index of the image browser's toggle (32936).
constexpr int kShowFileBrowserToolIndex = 7;
// Every correction tool window, the exposure window with them.
constexpr int kShowFileToolWindows = '?';

QString ShowFileErrorText() {
    CMessageFactory* factory = GetMessageFactory();
    const std::string text = factory ? factory->GetMessage(kShowFileMiscErrors, 1) : std::string();
    return text.empty() ? QStringLiteral("Unable to load image!") : QString::fromStdString(text);
}

bool ShowFileSameName(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

} // namespace

bool CPreviewWindow::ShowFile(const CFileSpec& spec, std::int16_t index, bool flag) {
    if (IsAppQuitting())
        return false;
    bool shown = false;
    // The detail view selected before the pass is selected again at its end: leaving the
    // pick tool on the way drops the selection.
    IPreviewDetailWindow* selection = m_pPreview ? m_pPreview->GetNeighbours().detailWindow : nullptr;
    const int selectedView = selection ? selection->GetFirstSelectedView() : -1;
    BeginAppWaitCursor();
    CScopeCleanup end([this, selection, selectedView] {
        EndAppWaitCursor();
        if (selection && selectedView >= 0 && m_pPreview && m_pPreview->GetNeighbours().detailWindow == selection)
            selection->SelectViewAgain(selectedView);
        m_StateFlags &= ~kShowFileChangingFlag;
    });
    try {
        CImageData* data = GetImageData();
        CImageDescription* description = data ? data->GetDescription() : nullptr;
        IAppLink* app = GetAppLink();
        // The pick tool's ghost of a detail view leaves the old picture.
        if (CToolManager* tools = app ? app->GetToolManager() : nullptr)
            if (CToolHandler* pick = tools->GetTool(kShowFileDetailPickTool))
                pick->OnEvent(0, 0, 0);
        const bool hiresMode = m_pPreview && m_pPreview->IsHiresMode();
        if (m_pPreview)
            m_pPreview->KillUpdate();
        m_StateFlags |= kShowFileChangingFlag;
        // A slide show keeps its own screen: the main frame stays behind it.
        CMainFrame* frame = app ? app->GetMainFrame() : nullptr;
        if (frame && !m_bSlideShowActive) {
            if (frame->isMinimized())
                frame->showNormal();
            frame->raise();
            frame->activateWindow();
        }
        const CRect bounds = m_pPreview ? m_pPreview->GetImageDIB().GetBounds() : CRect();
        const int rotation = description ? description->m_rotation : 0;
        // An empty CFileSpec opens the browser's current image.
        const bool named = !spec.GetFullPath().empty();
        if (m_openFile)
            shown = m_openFile(spec, index, flag);
        else
            shown = OpenFileInPreview(named ? &spec : nullptr, index, flag ? 1 : 0);
        if (!shown) {
            IPreviewCaptureFlow* flow = GetPreviewCaptureFlow();
            if (index != -1 && flow->GetCurrentFileSpec() == spec && !spec.GetName().empty()) {
                shown = true;
            } else {
                // Nothing is reported when the file is the browser's current image.
                CFileSpec wanted = spec;
                CFileSpec current;
                const bool hasCurrent =
                    m_pImageBrowser && m_pImageBrowser->GetViewer() && m_pImageBrowser->GetCurrentImage(current);
                if (!named && hasCurrent)
                    wanted = current;
                const bool isBrowserImage = hasCurrent && ShowFileSameName(current.GetName(), wanted.GetName());
                if (!isBrowserImage && !AreMessageBoxesSuppressed()) {
                    // The window that was in front before the message comes back to the top.
                    QPointer<QWidget> front = QApplication::activeWindow();
                    ShowInfo(ShowFileErrorText());
                    if (front) {
                        front->raise();
                        front->activateWindow();
                    }
                }
                return false;
            }
        }
        if (IAppLink* toolApp = GetAppLink()) {
            // The image browser's toggle shows whether the browser is shown.
            if (CToolWindow* browser = toolApp->GetToolWindow(EToolWindow::eIconViewer))
                SetToolButtonCheck(kShowFileBrowserToolIndex, browser->isVisible());
            if (CToolManager* tools = toolApp->GetToolManager(); tools && tools->GetCurrentIndex() == kShowFileDetailPickTool)
                tools->SelectTool(0);
        }
        if (!m_pPreview)
            return shown;
        const bool hiresActive = m_pPreview->IsHiresActive();
        bool keepZoom = !hiresActive || !m_pPreview->IsWaitingForHiresResult();
        const bool keepView = (m_StateFlags & kShowFileKeepViewFlag) != 0;
        const std::uint32_t refreshing = m_StateFlags & kShowFileRefreshingFlag;
        m_StateFlags |= kShowFileRefreshingFlag;
        if (index == -1 || keepView) {
            if (keepView && index != -1)
                keepZoom = description && description->m_rotation != rotation;
            UpdateSetupControls(keepZoom, kShowFileToolWindows);
        } else {
            m_pPreview->RecalcLayout(keepZoom);
        }
        m_StateFlags = (m_StateFlags & ~kShowFileRefreshingFlag) | refreshing;
        if (!hiresActive && !(m_pPreview->GetImageDIB().GetBounds() == bounds))
            m_pPreview->SetDoNotDraw(true);
        m_StateFlags &= ~kShowFileChangingFlag;
        if (keepView) {
            m_StateFlags &= ~kShowFileKeepViewFlag;
            m_pPreview->SetHiresMode(false);
        }
        m_pPreview->RequestUpdate(0, 0);
        if (keepView) {
            m_StateFlags |= kShowFileKeepViewFlag;
            m_pPreview->SetHiresMode(hiresMode);
        }
        // The detail views refresh in full with the new image unless a redraw that must
        // leave them is under way.
        IPreviewDetailWindow* detail = m_pPreview->GetNeighbours().detailWindow;
        if (detail && detail->IsViewTracking())
            detail->MarkFullRefresh();
        m_StateFlags |= kShowFileChangingFlag;
        if (m_pPreview->IsHiresActive() && m_pPreview->IsWaitingForHiresResult())
            m_pPreview->NeedHiresUpdate();
        RefreshSetupSheetIcmPage();
        if (index != -1)
            SelectFileSetting(index);
        m_pPreview->UpdateImageSize(false);
        if (detail && m_pCaptureFlow)
            m_pPreview->m_bDetailRefresh = true;
    } catch (...) {
        CollectCurrentException(__FILE__, __LINE__);
        ShowCollectedMessages();
    }
    return shown;
}

bool CPreviewWindow::RenderThumbnail(QRect& drawn, const CFileSpec& record, double scale) {
    if (!m_pPreview)
        return false;
    try {
        CRawImageFile file(record);
        return RenderThumbnail(drawn, file, scale);
    } catch (...) {
        CollectCurrentException(__FILE__, __LINE__);
        ShowCollectedMessages();
        return false;
    }
}

bool CPreviewWindow::RenderThumbnail(QRect& drawn, CRawImageFile& record, double scale) {
    if (!m_pPreview)
        return false;
    const std::int32_t side = static_cast<std::int32_t>(std::lround(scale * kShownThumbnailSide));
    m_lastThumbnailRequest = side;
    std::int32_t width = side;
    std::int32_t height = side;
    try {
        if (m_thumbnailBuffer.empty())
            m_thumbnailBuffer.resize(CRawImageFile::kThumbnailBufferBytes);
        bool fromCache = false;
        CImageData* data = GetImageData();
        if (record.GetThumbnailPixels(&width, &height, m_thumbnailBuffer.data(), &fromCache,
                                      data ? data->GetColorManager() : nullptr) < 0)
            return false;
    } catch (...) {
        CollectCurrentException(__FILE__, __LINE__);
        ShowCollectedMessages();
        return false;
    }
    // A record that claims more pixels than the buffer holds is cut to it.
    if (width <= 0 || height <= 0)
        return false;
    const std::int64_t most = CRawImageFile::kThumbnailBufferBytes / 3;
    if (static_cast<std::int64_t>(width) * height > most)
        height = static_cast<std::int32_t>(most / width);
    if (height <= 0)
        return false;
    drawn = QRect(0, 0, width, height);
    try {
        m_pPreview->GetImageDIB().SetFromRGB(m_thumbnailBuffer.data(), 3, CRect(0, 0, width, height));
    } catch (const std::exception& error) {
        if (!AreMessageBoxesSuppressed())
            ShowInfo(QString::fromUtf8(error.what()));
        return false;
    } catch (...) {
        return false;
    }
    return true;
}

CThumbnailHandler* CPreviewWindow::GetThumbnailListFor(std::uint32_t fileType) {
    if (m_thumbnailList)
        return m_thumbnailList(fileType);
    if (fileType == kCaptureFolderFileType) {
        IAppLink* app = GetAppLink();
        // The capture-folder window (the second image browser), never the image browser.
        IIconViewerLink* window = app ? app->GetBrowserView(true) : nullptr;
        return window ? window->GetCaptureFolderList() : nullptr;
    }
    CAppCaptureFlow* flow = GetInstalledCaptureFlow();
    return flow ? flow->GetThumbnailHandler() : nullptr;
}

void CPreviewWindow::ShowThumbnail(const CFileSpec& spec, std::uint32_t fileType) {
    if (!m_pPreview)
        return;
    m_pPreview->SetThumbnailShown(false);
    if (IsAppQuitting())
        return;
    // The record comes from the list that holds the file's kind; no record shows nothing.
    CThumbnailHandler* list = GetThumbnailListFor(fileType);
    CRawImageFile* record = list ? list->FindImage(spec, true) : nullptr;
    if (!record)
        return;
    QRect drawn;
    if (!RenderThumbnail(drawn, *record, 1.0))
        return;
    GetPreviewCaptureFlow()->NoteShownThumbnail(spec);
    SetMainWindowTitleSafe(QString::fromStdString(spec.GetFullPath()));
    m_pPreview->SetHasImage(true);
    m_pPreview->ShowThumbnailImage();
}

bool CPreviewWindow::RunWithThumbnailOption(std::int16_t value, const std::function<void(CThumbnailHandler&)>& work) {
    CThumbnailHandler* list = GetThumbnailListFor(0);
    if (!list)
        return false;
    const std::int16_t kept = list->m_OutputOption;
    list->m_OutputOption = value;
    CScopeCleanup restore([list, kept] { list->m_OutputOption = kept; });
    work(*list);
    return true;
}

void CPreviewWindow::SaveThumbnails(std::int16_t value) {
    RunWithThumbnailOption(value, [](CThumbnailHandler& list) { list.SaveImagesCommand(); });
}
