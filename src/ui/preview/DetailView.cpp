#include "ui/preview/DetailView.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QStyle>
#include <QThread>

#include "core/StreamFactory.h"
#include "core/StreamPC.h"
#include "core/TraceLog.h"
#include "pipeline/ImageData.h"
#include "pipeline/ImageDataPC.h"
#include "scanner/Scanner.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "ui/frame/AppLink.h"
#include "ui/kit/ImageDIB.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/RotatedImageDIB.h"
#include "ui/preview/GifAnimation.h"

namespace {

IDetailViewHost* gDetailHost = nullptr;
std::atomic<int> gDetailBufferSize{kStartDetailBufferSize};
std::atomic<int> gDetailBufferMinimum{kStartDetailBufferMinimum};
std::atomic<int> gDetailFrameWidth{4};
std::atomic<int> gDetailFrameHeight{4};
std::atomic<bool> gThemedLook{false};
std::atomic<bool> gThreadedDetail{true};

// The themed look of the program: a style other than the plain one is in use.
bool TakeThemedLook() {
    const bool themed = QApplication::style() != nullptr && QApplication::style()->name() != QStringLiteral("windows");
    gThemedLook.store(themed);
    return themed;
}

CStream* NewMemoryStream() {
    if (gStreamFactory != nullptr)
        return gStreamFactory->CreateMemoryStream(0);
    return CStreamPC::CreateMemoryStream(0);
}

bool IsPerpendicular(int a, int b) {
    const bool aQuarter = a == 90 || a == 270;
    const bool bQuarter = b == 90 || b == 270;
    return aQuarter != bQuarter;
}

} // namespace

// --- Host defaults ---

bool IDetailViewHost::IsClosing() {
    return IsAppClosing();
}

std::u16string IDetailViewHost::GetMiscIniPath() {
    std::u16string path;
    if (IAppLink* app = GetAppLink())
        app->GetMiscIniPath(path);
    return path;
}

std::string IDetailViewHost::GetProgressCaption() {
    return "Preview";
}

void IDetailViewHost::ColorTempToGains(std::int32_t temperature, double tint, float gains[3]) {
    (void)temperature, (void)tint;
    gains[0] = gains[1] = gains[2] = 1.0f;
}

CDetailSourceGeometry IDetailViewHost::GetSourceGeometry(CImageData* data) {
    CDetailSourceGeometry geometry;
    CScanner* source = data != nullptr ? data->GetCurrentSource() : nullptr;
    if (source == nullptr)
        return geometry;
    geometry.hasSource = true;
    geometry.previewWidth = source->GetPreviewWidth();
    geometry.previewHeight = source->GetPreviewHeight();
    geometry.resolution = source->GetPreviewResolution();
    // The region is measured on the preview data itself, at its own resolution (the scan's
    // scale belongs to the read, below).
    geometry.previewScale = 1.0;
    geometry.fullScale = 1.0;
    geometry.readScale = source->GetScaleFactor();
    source->GetReadArea(geometry.readWidth, geometry.readHeight, geometry.readOffsetX, geometry.readOffsetY);
    return geometry;
}

std::int16_t IDetailViewHost::ReadRegion(CImageData* data, CStream* stream, const char* caption) {
    return data != nullptr ? data->ScanRaw(stream, caption) : std::int16_t(0);
}

// --- Process-wide state ---

void TDetailView::SetHost(IDetailViewHost* host) {
    gDetailHost = host;
}

IDetailViewHost* TDetailView::GetHost() {
    return gDetailHost;
}

void TDetailView::SetDetailBufferSize(int size, int minimum) {
    minimum = std::max(minimum, 0);
    size = std::max(size, 0);
    if (minimum + 80 >= size)
        size = minimum + 80;
    gDetailBufferMinimum.store(std::min(minimum, kMaxDetailBufferSize));
    gDetailBufferSize.store(std::min(size, kMaxDetailBufferSize));
}

int TDetailView::GetDetailBufferSize() {
    return gDetailBufferSize.load();
}

int TDetailView::GetDetailBufferMinimum() {
    return gDetailBufferMinimum.load();
}

int TDetailView::GetFrameWidth() {
    return gDetailFrameWidth.load();
}

int TDetailView::GetFrameHeight() {
    return gDetailFrameHeight.load();
}

bool TDetailView::IsThreadedDetail() {
    return gThreadedDetail.load();
}

void TDetailView::SetThreadedDetail(bool on) {
    gThreadedDetail.store(on);
}

// --- Construction ---

TDetailView::TDetailView(bool withBuffers, QWidget* parent) : QAbstractButton(parent), m_bWithBuffers(withBuffers) {
    const bool themed = TakeThemedLook();
    gDetailFrameWidth.store(themed ? 3 : 4);
    gDetailFrameHeight.store(themed ? 3 : 4);
    // A key held before the watch began would never count as held.
    WatchArrowKeys();
    if (!withBuffers)
        return;
    m_pSourceBuffer = NewMemoryStream();
    m_pScaledBuffer = NewMemoryStream();
    m_pCorrectedBuffer = NewMemoryStream();
    if (m_pScaledBuffer)
        m_pScaledBuffer->SetBigEndian(false);
    if (m_pCorrectedBuffer)
        m_pCorrectedBuffer->SetBigEndian(false);
    // Moves without a button show the colour under the cursor (Ctrl) and the drag hand (Shift).
    setMouseTracking(true);
    FillMap();
}

TDetailView::~TDetailView() {
    delete m_pBusy.data();
    delete m_pStateCopy;
    m_pStateCopy = nullptr;
    if (m_bWithBuffers)
        KillFeedbackThread(0, true);
    WaitForRoutineEnd(kWaitInfinite);
    delete m_pRotatedImage;
    delete m_pImage;
    delete m_pSourceBuffer;
    delete m_pScaledBuffer;
    delete m_pCorrectedBuffer;
}

void TDetailView::FillMap() {
    MapCode(MakeControlCode('a', 'd', 'd', 'v'), 305);
    MapCode(MakeControlCode('r', 'e', 'm', 'v'), 304);
    MapCode(MakeControlCode('z', 'm', 'i', 'n'), 1704);
    MapCode(MakeControlCode('z', 'm', 'o', 'u'), 1705);
    MapCode(MakeControlCode('z', 'p', 'c', 't'), 1706);
    MapCode(MakeControlCode('d', 'f', 'r', 'm'), 1699);
}

void TDetailView::Attach(int viewIndex) {
    m_bFirstBorder = true;
    m_bBorderPending = false;
    const bool themed = TakeThemedLook();
    m_ViewIdx = viewIndex;
    m_bThemeOpen = themed;
    if (!themed) {
        // The plain look: a sunken frame drawn by the view itself.
        m_bFirstBorder = false;
        m_bBorderPending = true;
    }
    gDetailFrameWidth.store(themed ? 3 : 4);
    gDetailFrameHeight.store(themed ? 3 : 4);
}

void TDetailView::OnDestroy() {
    // Only a picture the view has is hidden: none is made while the window goes.
    if (m_pBusy != nullptr)
        ShowBusy(false);
    m_bThemeOpen = false;
    delete m_pBusy.data();
}

bool TDetailView::IsClosing() {
    return gDetailHost == nullptr || gDetailHost->IsClosing();
}

// --- Accessors of both threads ---

bool TDetailView::IsWorkerThread() const {
    return QThread::currentThread() != QCoreApplication::instance()->thread();
}

CImageData* TDetailView::GetImageData() {
    if (IsWorkerThread())
        return m_ThreadParam.GetThreadImageData();
    if (IsClosing() || !gDetailHost->HasPreviewWindow())
        return nullptr;
    return gDetailHost->GetImageData();
}

CImageDescription* TDetailView::GetImageDescription() {
    CImageData* data = GetImageData();
    return data != nullptr ? data->GetDescription() : nullptr;
}

CImageCorrection* TDetailView::GetImageCorrection() {
    CImageData* data = GetImageData();
    return data != nullptr ? data->GetCorrection() : nullptr;
}

void* TDetailView::GetColorConverter() {
    if (IsWorkerThread())
        return m_ThreadParam.GetPointer(CDetailThreadContextParam::eColorConverter);
    CImageData* data = IsClosing() ? nullptr : GetImageData();
    return data != nullptr ? data->GetCameraPixelCorrection() : nullptr;
}

CImageDIB* TDetailView::GetDisplayImage() {
    return IsWorkerThread() ? m_ThreadParam.GetThreadImage() : m_pImage;
}

QSize TDetailView::GetViewSize() {
    if (IsWorkerThread()) {
        const CRect size = m_ThreadParam.GetRect(CDetailThreadContextParam::eViewSize);
        return QSize(size.Width(), size.Height());
    }
    if (IsClosing())
        return QSize(1, 1);
    return QSize(width() - GetFrameWidth(), height() - GetFrameHeight());
}

bool TDetailView::IsParentVisible() {
    if (IsWorkerThread())
        return m_ThreadParam.GetInt(CDetailThreadContextParam::eParentVisible) != 0;
    return gDetailHost != nullptr && gDetailHost->GetDetailWindow() != nullptr && gDetailHost->IsDetailWindowVisible();
}

bool TDetailView::IsHiresPreview() {
    if (IsWorkerThread())
        return m_ThreadParam.GetInt(CDetailThreadContextParam::eHires) != 0;
    return gDetailHost != nullptr && gDetailHost->IsHiresActive();
}

int TDetailView::GetZoom() {
    if (IsWorkerThread())
        return m_ThreadParam.GetInt(CDetailThreadContextParam::eZoom);
    if (IsClosing() || gDetailHost->GetDetailWindow() == nullptr)
        return 100;
    return gDetailHost->GetZoom();
}

bool TDetailView::IsLocked() {
    if (IsWorkerThread())
        return m_ThreadParam.GetInt(CDetailThreadContextParam::eLocked) != 0;
    return gDetailHost != nullptr && m_ViewIdx >= 0 && gDetailHost->HasLockButton(m_ViewIdx) &&
           gDetailHost->IsLockButtonChecked(m_ViewIdx);
}

void TDetailView::GetImageSize(int& width, int& height) {
    width = height = 0;
    if (m_pImage == nullptr)
        return;
    width = m_pImage->GetWidth();
    height = std::abs(m_pImage->GetHeight());
}

// --- Small operations ---

CRect TDetailView::GetInnerRect() const {
    const int dx = GetFrameWidth() / 2;
    const int dy = GetFrameHeight() / 2;
    return CRect(dx, dy, width() - dx, height() - dy);
}

void TDetailView::SetSelected(bool selected) {
    if (m_bSelected == selected)
        return;
    m_bSelected = selected;
    if (gDetailHost != nullptr)
        gDetailHost->DrawSelectionBorder(this, selected);
    if (!selected && gThemedLook.load())
        update();
}

void TDetailView::ClearImage() {
    const std::uint8_t face = static_cast<std::uint8_t>(palette().color(QPalette::Button).red());
    if (m_pImage != nullptr)
        m_pImage->Fill(face);
    if (IsThreadedDetail())
        if (CImageDIB* threadImage = m_ThreadParam.GetThreadImage())
            threadImage->Fill(face);
}

void TDetailView::SetCentre(double x, double y) {
    if (gDetailHost == nullptr || gDetailHost->GetImageData() == nullptr)
        return;
    double minX = 0, maxX = 1, minY = 0, maxY = 1;
    gDetailHost->GetCentreLimits(minX, maxX, minY, maxY);
    const double oldX = m_CentreX;
    const double oldY = m_CentreY;
    m_CentreX = std::clamp(x, minX, std::max(minX, maxX));
    m_CentreY = std::clamp(y, minY, std::max(minY, maxY));
    // The preview frames the views' regions: a moved region is framed anew.
    if (m_bWithBuffers && m_bImagePresent && (m_CentreX != oldX || m_CentreY != oldY))
        gDetailHost->RedrawPreview();
}

void TDetailView::ClampCentre() {
    if (IsLocked()) {
        m_bUpdatePending = true;
        return;
    }
    SetCentre(m_CentreX, m_CentreY);
}

void TDetailView::Reset(bool repaint) {
    const bool wasSelected = m_bSelected;
    SetSelected(false);
    m_bImagePresent = false;
    m_bImageValid = false;
    m_rcLockedBounds = CRect();
    m_CentreX = m_CentreY = -1.0;
    if (gDetailHost != nullptr && m_bWithBuffers)
        gDetailHost->RedrawPreview();
    if (gDetailHost != nullptr && m_ViewIdx >= 0) {
        gDetailHost->SetLockButtonIcon(m_ViewIdx, kDetailUnlockedIcon);
        gDetailHost->SetLockButtonChecked(m_ViewIdx, false);
    }
    UpdateLockState(false, false);
    if (wasSelected || repaint)
        InvalidateNow(true);
}

void TDetailView::UpdateLockState(bool locked, bool force) {
    if (gDetailHost == nullptr || m_ViewIdx < 0)
        return;
    // The state the button shows (its icon): a nested call from the restart below finds it
    // already applied and does nothing.
    if (m_bLockShown == locked && !force)
        return;
    m_bLockShown = locked;
    gDetailHost->SetLockButtonIcon(m_ViewIdx, locked ? kDetailLockedIcon : kDetailUnlockedIcon);
    bool threadedRestart = false;
    if (!locked) {
        if (!IsCurrentFile()) {
            if (IsThreadedDetail()) {
                BeginFeedbackThread(nullptr, 2);
                threadedRestart = true;
            } else {
                UpdatePreview(nullptr);
            }
        } else if (m_bUpdatePending) {
            CImageDescription* description = GetImageDescription();
            const float zoom = description != nullptr ? description->m_zoom : 100.0f;
            if (description != nullptr)
                description->m_zoom = m_fRenderedZoom;
            ResizeImagesToLockedBounds();
            UpdateCorrected(true, false);
            if (description != nullptr)
                description->m_zoom = zoom;
        }
    }
    if (!threadedRestart) {
        m_bOrientationChanged = false;
        if (locked) {
            m_bOrientationChanged = IsOrientationChanged();
            RememberImageBounds();
        }
    }
    if (!threadedRestart && !locked)
        gDetailHost->SetLabelText(m_ViewIdx, std::u16string());
}

bool TDetailView::IsCurrentFile() {
    if (gDetailHost == nullptr || !gDetailHost->HasCaptureFlow())
        return true;
    if (m_pImage == nullptr || m_nImageWidth == 0)
        return true;
    return m_FileSpec == gDetailHost->GetCurrentFileSpec();
}

void TDetailView::UpdateLabel() {
    if (gDetailHost == nullptr || m_ViewIdx < 0)
        return;
    gDetailHost->SetLabelText(m_ViewIdx, std::u16string());
    if (m_pImage != nullptr && m_nImageWidth != 0 && !IsCurrentFile())
        SetLabelText(std::filesystem::path(m_FileSpec.GetName()).stem().string());
}

void TDetailView::SetLabelText(const std::string& text) {
    if (gDetailHost != nullptr && m_ViewIdx >= 0)
        gDetailHost->SetLabelText(m_ViewIdx, QString::fromUtf8(text.c_str()).toStdU16String());
}

bool TDetailView::IsOrientationChanged() {
    if (IsClosing() || !gDetailHost->HasPreviewWindow())
        return false;
    CImageDescription* description = GetImageDescription();
    if (m_pImage == nullptr || GetDisplayImage() == nullptr || description == nullptr)
        return false;
    return IsPerpendicular(m_nRenderedOrientation, description->m_rotation);
}

void TDetailView::UpdateRotatedImage() {
    if (m_pImage == nullptr)
        return;
    if (m_pRotatedImage == nullptr)
        m_pRotatedImage = new CRotatedImageDIB;
    m_pRotatedImage->CreateFromDIB(*m_pImage);
    m_pRotatedImage->SetAngle(static_cast<float>(m_nRenderedOrientation));
}

void TDetailView::RememberImageBounds() {
    if (CImageDescription* description = GetImageDescription())
        m_fRenderedZoom = description->m_zoom;
    if (m_pImage != nullptr)
        m_rcLockedBounds = m_pImage->GetBounds();
}

void TDetailView::ResizeImages(int width, int height) {
    if (m_pImage != nullptr)
        m_pImage->SetSize(width, height);
    if (IsThreadedDetail())
        if (CImageDIB* threadImage = m_ThreadParam.GetThreadImage())
            threadImage->SetSize(width, height);
}

void TDetailView::FitImagesToView() {
    if (m_pImage == nullptr)
        return;
    const QSize size = GetViewSize();
    ResizeImages(size.width(), size.height());
}

void TDetailView::ResizeImagesToLockedBounds() {
    if (!m_rcLockedBounds.IsRectEmpty())
        ResizeImages(m_rcLockedBounds.Width(), m_rcLockedBounds.Height());
}

bool TDetailView::EnsureDisplayImage(int width, int height) {
    if (m_pImage != nullptr)
        return true;
    try {
        auto image = std::make_unique<CImageDIB>();
        if (!image->Create(32, width, height))
            return false;
        m_pImage = image.release();
        m_rcImageBounds = m_pImage->GetBounds();
        UpdateRotatedImage();
    } catch (const std::exception&) {
    }
    return false;
}

std::int16_t TDetailView::ApplySetupToThread(std::int32_t index) {
    CImageData* data = m_ThreadParam.GetThreadImageData();
    return data != nullptr ? data->ApplySetup(index) : std::int16_t(0);
}

void TDetailView::ReleaseThreadCaptureFlow() {
    if (!IsThreadedDetail())
        return;
    if (CImageData* data = m_ThreadParam.GetThreadImageData())
        data->SetCaptureLink(nullptr);
}

void TDetailView::Refresh() {
    if (IsLocked()) {
        m_bUpdatePending = true;
        return;
    }
    bool threaded = false;
    if (m_nRenderWidth != 0 && m_bImageValid) {
        threaded = IsThreadedDetail();
        UpdateFeedback(-1, nullptr, 2);
    }
    if (!threaded)
        m_bUpdatePending = false;
}

void TDetailView::InvalidateNow(bool erase) {
    (void)erase;
    if (IsWindowWidget())
        repaint();
}

// --- Busy indicator ---

ANIMATION::CGifAnimation* TDetailView::GetBusyIndicator() const {
    return m_pBusy.data();
}

QWidget* TDetailView::ShowBusy(bool show) {
    QWidget* window = gDetailHost != nullptr ? gDetailHost->GetDetailWindow() : nullptr;
    if (window != nullptr && m_pBusy == nullptr) {
        std::u16string path = gDetailHost->GetMiscIniPath();
        const std::u16string ini = u"Misc.ini";
        const std::size_t at = path.rfind(ini);
        if (at != std::u16string::npos) {
            path.replace(at, ini.size(), u"busy.gif");
            std::error_code error;
            if (std::filesystem::exists(std::filesystem::path(path), error)) {
                m_pBusy = new ANIMATION::CGifAnimation(window);
                m_pBusy->setObjectName(QString::number(kDetailBusyControlId));
                if (m_pBusy->LoadGif(path) == 0) {
                    delete m_pBusy.data();
                } else {
                    const CGifFrameSet& frames = m_pBusy->GetFrameSet();
                    m_pBusy->resize(static_cast<int>(frames.m_width), static_cast<int>(frames.m_height));
                    m_pBusy->show();
                }
            }
        }
    }
    if (m_pBusy == nullptr)
        return nullptr;
    // Below the view's bottom-right corner, centred on the lock button when there is one.
    const QPoint corner = mapTo(m_pBusy->parentWidget(), QPoint(width(), height()));
    QPoint position(corner.x() - m_pBusy->width(), corner.y() + 4);
    const CRect button = m_ViewIdx >= 0 ? gDetailHost->GetLockButtonRect(m_ViewIdx) : CRect();
    if (!button.IsRectEmpty())
        position.setY(button.top + button.Height() / 2 - m_pBusy->height() / 2);
    if (m_pBusy->pos() != position)
        m_pBusy->move(position);
    const bool large = static_cast<long long>(width()) * height() > 160000;
    if (show && (large || gDetailHost->IsStartupFinished())) {
        if (m_pBusy->isHidden())
            m_pBusy->show();
        m_pBusy->update();
        m_pBusy->StartAnimation();
    } else {
        m_pBusy->StopAnimation();
        if (!m_pBusy->isHidden())
            m_pBusy->hide();
    }
    return m_pBusy;
}

// --- Window events ---

bool TDetailView::event(QEvent* e) {
    if (e->type() == CWindowMessageEvent::EventType()) {
        OnWindowMessage(*static_cast<CWindowMessageEvent*>(e));
        return true;
    }
    return QAbstractButton::event(e);
}
