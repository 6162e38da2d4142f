#include "ui/preview/DetailWindowLinks.h"

#include <algorithm>
#include <cstdlib>

#include <QCursor>
#include <QScrollBar>

#include "camera/capture/Camera.h"
#include "color/ICMColorManager.h"
#include "ui/preview/ImageConverterOffscreenPC.h"
#include "core/XRect.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/ImageData.h"
#include "pipeline/ColorTempConversion.h"
#include "raw/develop/RawCropDevelopment.h"
#include "settings/DebugManager.h"
#include "settings/ImageDescription.h"
#include "settings/MessageFactory.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/RemoteDispatch.h"
#include "ui/frame/ToolManager.h"
#include "ui/preview/CropTracker.h"
#include "ui/preview/DetailWindow.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewPickTools.h"

namespace {

// The catalogue sections of the detail views' error boxes and of their read's progress text.
constexpr std::int16_t kErrorSection = 20;
constexpr std::int16_t kProgressSection = 21;
constexpr int kProgressCaptionMessage = 3;
// The camera-processing debug entry that makes the vignette amount count for a re-read.
constexpr int kVignetteDebugEntry = 36;
// The crop kind of a recorded setup state.
constexpr int kCropSetupState = 2;

} // namespace

// --- the preview side of the views' host ---

// A region develops in one piece on the thread that asks for it.
CPreviewDetailHost::CPreviewDetailHost(CPreview* preview)
    : m_pPreview(preview), m_pCropDevelopment(std::make_unique<CRawCropDevelopment>(1)) {}

CPreviewDetailHost::~CPreviewDetailHost() = default;

CImageData* CPreviewDetailHost::GetImageData() {
    return m_pPreview ? m_pPreview->GetImageData() : nullptr;
}

int CPreviewDetailHost::GetPickerSize() {
    return m_pPreview ? m_pPreview->GetDrawSettings().pickerSize : 0;
}

bool CPreviewDetailHost::IsHiresActive() {
    return m_pPreview && m_pPreview->IsHiresActive();
}

void CPreviewDetailHost::GetReducedImageSize(int& width, int& height) {
    width = height = 0;
    if (m_pPreview)
        m_pPreview->GetReducedImageSize(width, height);
}

float CPreviewDetailHost::GetCameraPreviewScale() {
    return m_pPreview ? m_pPreview->GetCameraPreviewScale() : 1.0f;
}

int CPreviewDetailHost::GetOffscreenWidth() {
    const int width = m_pPreview ? m_pPreview->GetImageDIB().GetWidth() : 0;
    return width > 0 ? width : 0x7FFFFFFF;
}

CImageDIB* CPreviewDetailHost::GetDragPreviewImage(QSize& size) {
    size = QSize();
    if (!m_pPreview)
        return nullptr;
    CImageDIB& picture = m_pPreview->GetImageDIB();
    if (picture.GetWidth() <= 0 || picture.GetHeight() == 0)
        return nullptr;
    if (m_pPreview->IsHiresActive()) {
        int width = 0;
        int height = 0;
        m_pPreview->GetReducedImageSize(width, height);
        if (width <= 0 || height <= 0 || !m_pPreview->m_pOffscreenConverter)
            return nullptr;
        size = QSize(width, height);
    } else {
        size = QSize(picture.GetWidth(), std::abs(picture.GetHeight()));
    }
    return &picture;
}

QPoint CPreviewDetailHost::GetDragPreviewOrigin() {
    if (!m_pPreview || !m_pPreview->IsHiresActive() || !m_pPreview->m_pOffscreenConverter)
        return {};
    const CXRect view = m_pPreview->m_pOffscreenConverter->GetViewRect().Shrunk(m_pPreview->GetReductionFactor());
    return QPoint(view.m_left, view.m_top);
}

void CPreviewDetailHost::RedrawPreview() {
    if (m_pPreview)
        m_pPreview->viewport()->update();
}

bool CPreviewDetailHost::PreviewHasImage() {
    return m_pPreview && m_pPreview->ShowsImage();
}

QPoint CPreviewDetailHost::GetPreviewScrollPos() {
    return m_pPreview ? m_pPreview->GetScrollPosition() : QPoint();
}

QSize CPreviewDetailHost::GetPreviewClientSize() {
    return m_pPreview ? m_pPreview->viewport()->size() : QSize();
}

QSize CPreviewDetailHost::GetPreviewScrollSize() {
    return m_pPreview ? m_pPreview->GetTotalSize() : QSize();
}

void CPreviewDetailHost::ScrollPreviewTo(QPoint position) {
    if (!m_pPreview)
        return;
    m_pPreview->horizontalScrollBar()->setValue(position.x());
    m_pPreview->verticalScrollBar()->setValue(position.y());
}

bool CPreviewDetailHost::PlaceDetailView(int x, int y, int dx, int dy) {
    return m_pPreview && m_pPreview->PlaceDetailView(x, y, dx, dy);
}

void CPreviewDetailHost::ShowPixelInfo(const std::array<std::uint16_t, 3>& colour) {
    // At the image's origin: the cursor is over the detail window, outside the preview's
    // image, where the read-out would be skipped.
    if (m_pPreview)
        m_pPreview->ShowPixelInfo(colour.data(), 0, 0);
}

int CPreviewDetailHost::GetCurrentToolSlot() {
    CToolManager* tools = m_pPreview ? m_pPreview->GetToolManager() : nullptr;
    return tools && tools->GetCurrentTool() ? tools->GetCurrentIndex() : -1;
}

bool CPreviewDetailHost::IsPreviewPickActive() {
    return GetCurrentToolSlot() == CToolManager::kPreviewPickTool;
}

IPreviewWindowLink* CPreviewDetailHost::GetWindow() {
    return m_pPreview ? m_pPreview->GetPreviewWindow() : nullptr;
}

ICaptureFlowLink* CPreviewDetailHost::GetCaptureFlow() {
    IPreviewWindowLink* window = GetWindow();
    return window ? window->GetCaptureFlow() : nullptr;
}

CDetailSourceGeometry CPreviewDetailHost::GetSourceGeometry(CImageData* data) {
    CDetailSourceGeometry geometry = IDetailViewHost::GetSourceGeometry(data);
    ICaptureFlowLink* flow = GetCaptureFlow();
    if (flow == nullptr || !IsCameraMode())
        return geometry;
    const int width = flow->GetPreviewWidth();
    const int height = flow->GetPreviewHeight();
    if (width > 0 && height > 0) {
        // The resolution follows, so that the region's pixels still measure the same source.
        if (geometry.previewWidth > 0)
            geometry.resolution = geometry.resolution * width / geometry.previewWidth;
        geometry.previewWidth = width;
        geometry.previewHeight = height;
    }
    return geometry;
}

bool CPreviewDetailHost::IsImageDataEmpty() {
    IPreviewWindowLink* window = GetWindow();
    return window && window->IsImageDataEmpty();
}

// --- the application's services ---

bool CPreviewDetailHost::IsStartupFinished() {
    IAppLink* app = GetAppLink();
    return app == nullptr || app->IsStartUpComplete();
}

bool CPreviewDetailHost::SuspendIcmPoll() {
    IAppLink* app = GetAppLink();
    return app != nullptr && app->SuspendICMPoll(true);
}

void CPreviewDetailHost::ResumeIcmPoll() {
    if (IAppLink* app = GetAppLink())
        app->ResumeICMPoll();
}

bool CPreviewDetailHost::IsIcmChanged() {
    IAppLink* app = GetAppLink();
    CICMColorManager* manager = app ? app->GetColorManager() : nullptr;
    return manager && manager->GetIcmChanged();
}

void CPreviewDetailHost::ClearIcmChanged() {
    IAppLink* app = GetAppLink();
    if (CICMColorManager* manager = app ? app->GetColorManager() : nullptr)
        manager->ClearIcmChanged();
}

void CPreviewDetailHost::PostPendingRemoteEvents() {
    IAppLink* app = GetAppLink();
    if (CMainFrame* frame = app ? app->GetMainFrame() : nullptr)
        ::PostPendingRemoteEvents(frame);
}

void CPreviewDetailHost::ShowErrorMessage(int number) {
    if (CMessageFactory* messages = GetMessageFactory())
        messages->ShowMessageBox(kErrorSection, number);
}

std::string CPreviewDetailHost::GetProgressCaption() {
    CMessageFactory* messages = GetMessageFactory();
    std::string caption = messages ? messages->GetMessage(kProgressSection, kProgressCaptionMessage) : std::string();
    return caption.empty() ? IDetailViewHost::GetProgressCaption() : caption;
}

int CPreviewDetailHost::GetVignetteDebugEntry() {
    return debugValue[kVignetteDebugEntry].load(std::memory_order_relaxed);
}

// --- the preview window, its device and its capture flow ---

bool CPreviewDetailHost::SuppressesUpdates() {
    IPreviewWindowLink* window = GetWindow();
    return window && (window->GetStateWord() & 0x80000000u) != 0;
}

bool CPreviewDetailHost::HasCurrentDevice() {
    IPreviewWindowLink* window = GetWindow();
    return window && window->HasCurrentDevice();
}

bool CPreviewDetailHost::HasCurrentCamera() {
    IPreviewWindowLink* window = GetWindow();
    return window && window->GetCurrentCameraObject() != nullptr;
}

bool CPreviewDetailHost::IsCameraMode() {
    IPreviewWindowLink* window = GetWindow();
    return window && window->IsCameraMode();
}

void CPreviewDetailHost::ReportNoDevice() {
    if (IPreviewWindowLink* window = GetWindow())
        window->ReportNoDevice();
}

bool CPreviewDetailHost::HasCaptureFlow() {
    return GetCaptureFlow() != nullptr;
}

CFileSpec CPreviewDetailHost::GetCurrentFileSpec() {
    ICaptureFlowLink* flow = GetCaptureFlow();
    return flow && flow->HasCurrentFile() ? flow->GetCurrentFileSpec() : CFileSpec();
}

int CPreviewDetailHost::GetCurrentFileKind() {
    IPreviewWindowLink* window = GetWindow();
    const int kind = window ? window->GetOpenFileKind() : 2;
    return kind == 0 || kind == 1 ? kind : -1;
}

std::int32_t CPreviewDetailHost::GetFilmCurveType() {
    ICaptureFlowLink* flow = GetCaptureFlow();
    return flow ? flow->GetFilmCurveType() : IDetailViewHost::GetFilmCurveType();
}

int CPreviewDetailHost::GetCaptureWidth() {
    IPreviewCameraCapture* capture = m_pPreview ? m_pPreview->GetNeighbours().cameraCapture : nullptr;
    return capture ? capture->GetImageWidth() : 0;
}

int CPreviewDetailHost::GetCaptureHeight() {
    IPreviewCameraCapture* capture = m_pPreview ? m_pPreview->GetNeighbours().cameraCapture : nullptr;
    return capture ? capture->GetImageHeight() : 0;
}

// The correction keeps the tint as the distance from the black-body locus, which is what the
// capture's conversion takes.
void CPreviewDetailHost::ColorTempToGains(std::int32_t temperature, double tint, float gains[3]) {
    ICaptureFlowLink* flow = GetCaptureFlow();
    const CColorTempConversion* conversion = flow ? flow->GetColorTempConversion() : nullptr;
    if (conversion == nullptr || temperature <= 0) {
        IDetailViewHost::ColorTempToGains(temperature, tint, gains);
        return;
    }
    double values[3] = {1.0, 1.0, 1.0};
    conversion->ColorTempToGains(temperature, tint, values);
    for (int i = 0; i < 3; ++i)
        gains[i] = static_cast<float>(values[i]);
}

// The file is read anew rather than taken from the capture folder's list: the list's record
// and a fresh reading of the file give the same size, kind and gains.
bool CPreviewDetailHost::FindCurrentRawFile(CDetailRawFile& file) {
    ICaptureFlowLink* flow = GetCaptureFlow();
    if (flow == nullptr || !flow->HasCurrentFile())
        return false;
    const CFileSpec spec = flow->GetCurrentFileSpec();
    CRawImageFile raw(spec);
    if (!raw.IsRaw())
        return false;
    raw.LoadMetadata();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    raw.GetImageSize(&width, &height);
    if (width == 0 || height == 0)
        return false;
    file.width = static_cast<int>(width);
    file.height = static_cast<int>(height);
    file.spec = spec;
    file.kind = raw.GetImageKind();
    const CSourceInfo* source = raw.GetSourceInfo();
    file.cameraCapture = source != nullptr && source->GetKind() == 1;
    raw.GetWhiteBalanceGains(file.captureGains);
    return true;
}

bool CPreviewDetailHost::DevelopRawRegion(std::uint16_t* memory, const CDetailRawFile& file,
                                          const CDetailRawParams& params, const CRect& region, const float gains[3]) {
    IPreviewWindowLink* window = GetWindow();
    CCamera* camera = window ? window->GetCurrentCameraObject() : nullptr;
    if (camera == nullptr || file.spec.GetName().empty())
        return false;
    CRawImageFile raw(file.spec);
    return camera->DevelopRawRegion(*m_pCropDevelopment, memory, &raw, 2, params.colorNoiseRadius, params.filmCurve,
                                    params.noiseFilterBias, params.lensCorrection, params.vignetteAmount,
                                    CXRect(region.left, region.top, region.right, region.bottom), gains, params.ev);
}

// --- the preview's geometry, crop and tools ---

CRect CPreviewDetailHost::GetPreviewImageRect() {
    return m_pPreview ? m_pPreview->GetImageRectCopy() : CRect();
}

// The regions are measured in the off-screen picture; while the high-resolution path renders
// only the visible part, the picture is narrower than the scroll extent and the full image at
// the path's reduction counts instead.
int CPreviewDetailHost::GetDetailImageWidth() {
    if (!m_pPreview)
        return 0;
    const int width = m_pPreview->GetImageDIB().GetWidth();
    if (m_pPreview->IsHiresActive() && width < m_pPreview->GetTotalSize().width()) {
        int reducedWidth = 0;
        int reducedHeight = 0;
        m_pPreview->GetReducedImageSize(reducedWidth, reducedHeight);
        if (reducedWidth > 0)
            return reducedWidth;
    }
    return std::max(width, 0);
}

CRect CPreviewDetailHost::GetPreviewImageOnScreen() {
    if (!m_pPreview)
        return {};
    QWidget* client = m_pPreview->viewport();
    const QPoint scroll = m_pPreview->GetScrollPosition();
    const QRect image = m_pPreview->GetImageRectCopy().ToQRect().translated(-scroll) & client->rect();
    if (image.isEmpty())
        return {};
    return CRect(QRect(client->mapToGlobal(image.topLeft()), image.size()));
}

CRect CPreviewDetailHost::GetCropTrackerRect() {
    CCropTracker* tracker = m_pPreview ? m_pPreview->m_pCropTracker : nullptr;
    if (tracker == nullptr)
        return {};
    CRect rect = tracker->m_rect;
    const QPoint scroll = m_pPreview->GetScrollPosition();
    rect.OffsetRect(-scroll.x(), -scroll.y());
    return rect;
}

// The region (client coordinates) becomes the crop frame: the output size follows the new
// frame, so a kept output size is given up first.
void CPreviewDetailHost::SnapCropFrame(const CRect& rect) {
    CCropTracker* tracker = m_pPreview ? m_pPreview->m_pCropTracker : nullptr;
    if (tracker == nullptr)
        return;
    if (IPreviewWindowControls* controls = m_pPreview->GetNeighbours().windowControls)
        if (controls->IsFixedOutputSize())
            controls->SetFixedOutputSize(false);
    CImageData* data = m_pPreview->GetImageData();
    const CImageDescription* description = data ? data->GetDescription() : nullptr;
    tracker->PrepareTrack(-1, 0.0f, description ? description->m_zoom : 100.0f);
    tracker->m_rect = rect;
    tracker->NormalizeRect();
    tracker->CommitCropFrame(true);
    tracker->OffsetByScroll(true);
    if (IAppLink* app = GetAppLink())
        app->UpdateHistogramAndExposure();
    m_pPreview->RecordSetupChange(kCropSetupState);
    m_pPreview->viewport()->update();
}

// Only the correction pick tools take a colour picked in a detail view.
bool CPreviewDetailHost::CurrentToolPicksColor() {
    CToolManager* tools = m_pPreview ? m_pPreview->GetToolManager() : nullptr;
    CToolHandler* tool = tools ? tools->GetCurrentTool() : nullptr;
    return tool && tool->PicksColor();
}

QCursor CPreviewDetailHost::GetCurrentToolCursor() {
    CToolManager* tools = m_pPreview ? m_pPreview->GetToolManager() : nullptr;
    CToolHandler* tool = tools ? tools->GetCurrentTool() : nullptr;
    return tool ? tool->GetCursor() : QCursor();
}

// --- the detail window as the preview's neighbour ---

bool CDetailWindowNeighbour::IsFullRefreshMarked() {
    return m_window.IsFullRefreshMarked();
}

void CDetailWindowNeighbour::MarkFullRefresh() {
    m_window.MarkFullRefresh();
}

void CDetailWindowNeighbour::ClearFullRefreshMark() {
    m_window.ClearFullRefreshMark();
}

bool CDetailWindowNeighbour::IsViewTracking() {
    return TDetailWindow::IsViewTracking();
}

bool CDetailWindowNeighbour::IsWindowVisible() {
    return m_window.isVisible();
}

bool CDetailWindowNeighbour::HasView() {
    return m_window.GetViewCount() > 0;
}

void CDetailWindowNeighbour::KillUpdate(std::uint32_t timeoutMs) {
    m_window.KillUpdate(timeoutMs, false, nullptr);
}

void CDetailWindowNeighbour::UpdateFeedbackAll(int first, int view, int mode) {
    m_window.UpdateFeedbackAll(first, view, mode);
}

void CDetailWindowNeighbour::UpdateCorrected_TS(int first, int flag) {
    m_window.UpdateCorrected_TS(first != 0, flag != 0);
}

int CDetailWindowNeighbour::RestartCancelledViews() {
    return m_window.RestartCancelledViews();
}

void CDetailWindowNeighbour::StopAllViews() {
    m_window.StopAllViews();
}

void CDetailWindowNeighbour::InvalidateCentreLimits() {
    m_window.InvalidateCentreLimits();
}

void CDetailWindowNeighbour::ClearUnlockedViews() {
    m_window.ClearUnlockedViews();
}

void CDetailWindowNeighbour::ApplySetupToViews(std::int32_t setup) {
    m_window.ApplySetupToViews(setup);
}

void CDetailWindowNeighbour::DrawViewRects(QPainter* painter) {
    if (painter != nullptr && m_window.isVisible())
        m_window.DrawViewRects(*painter);
}

bool CDetailWindowNeighbour::IsPreviewPickPicking() {
    return m_window.IsPickToolPicking();
}

bool CDetailWindowNeighbour::EndPreviewPick() {
    const bool picking = IsPreviewPickPicking();
    m_window.DeactivatePickTool(true);
    return picking;
}

void CDetailWindowNeighbour::PausePickTool() {
    m_window.DeactivatePickTool(true);
}

void CDetailWindowNeighbour::ActivatePickTool(bool selectFirst) {
    m_window.ActivatePickTool(selectFirst);
}

int CDetailWindowNeighbour::GetFirstSelectedView() {
    const TDetailView* view = m_window.GetSelectedView();
    return view != nullptr ? view->GetViewIndex() : -1;
}

void CDetailWindowNeighbour::SelectViewAgain(int view) {
    TDetailView* selected = view >= 0 && view < m_window.GetViewCount() ? m_window.GetView(view) : nullptr;
    if (selected == nullptr || selected->IsSelected())
        return;
    selected->SetSelected(true);
    selected->update();
}

// --- the links ---

CDetailWindowLinks::~CDetailWindowLinks() {
    if (!m_pPreview || !m_pNeighbour)
        return;
    CPreviewNeighbours neighbours = m_pPreview->GetNeighbours();
    if (neighbours.detailWindow == m_pNeighbour.get()) {
        neighbours.detailWindow = nullptr;
        m_pPreview->SetNeighbours(neighbours);
    }
}

void CDetailWindowLinks::Attach(TDetailWindow& window) {
    setParent(&window);
    m_pNeighbour = std::make_unique<CDetailWindowNeighbour>(window);
    if (!m_pPreview)
        return;
    CPreviewNeighbours neighbours = m_pPreview->GetNeighbours();
    neighbours.detailWindow = m_pNeighbour.get();
    m_pPreview->SetNeighbours(neighbours);
}
