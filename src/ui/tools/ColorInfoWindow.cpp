#include "ui/tools/ColorInfoWindow.h"

#include <algorithm>
#include <cmath>

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

#include "camera/capture/CaptureFlow.h"
#include "color/ColorManager.h"
#include "core/ResourceText.h"
#include "pipeline/ImageData.h"
#include "settings/ImageCorrection.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/ModeButton.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/frame/ToolManager.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ResourceImages.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewTools.h"

namespace {

constexpr int kInfoOutputTarget = 2;
constexpr int kInfoOutputKind = 2;
constexpr int kInfoRowHeight = 22;
// The cursor row first, the buttons under it, then the point rows: the window cut below
// the buttons still shows the cursor's reading.
// The window ends 5 pixels below its last shown row or the buttons; the rows stand 6 pixels
// apart so that nothing of the next, unused row shows in that margin.
constexpr int kInfoRowPitch = kInfoRowHeight + 6;
constexpr int kInfoRowTop = 6;
constexpr int kInfoButtonsTop = kInfoRowTop + kInfoRowPitch;
constexpr int kInfoPointsTop = kInfoButtonsTop + 24 + 6;
constexpr int kInfoPickCursor = 234;
constexpr int kInfoWindowIcon = 110;
constexpr unsigned kInfoKeyBackspace = 8;
constexpr unsigned kInfoKeyDelete = 46;
constexpr int kPreviewReadoutRowId = 1277;

// Halves away from zero.
int InfoWindowRound(double value) {
    return static_cast<int>(value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5));
}

bool InfoWindowIsGreyMode(int mode) {
    return mode == 2 || mode == 3 || mode == 5;
}

} // namespace

CColorReading ComputeColorReading(int mode, const std::uint16_t stage1[3], bool convert, CColorManager* manager,
                                  float stops) {
    CColorReading reading;
    reading.value = stops;
    std::uint16_t rgb[3] = {stage1[0], stage1[1], stage1[2]};
    if (mode == 4) {
        std::uint8_t cmyk[4] = {0, 0, 0, 0};
        if (manager)
            manager->RGB16ToCMYK8(kInfoOutputTarget, rgb, cmyk, 1);
        for (std::size_t c = 0; c < 4; ++c)
            reading.channels[c] = static_cast<float>(cmyk[c] * 100 / 255);
    } else if (InfoWindowIsGreyMode(mode)) {
        std::uint16_t grey = 0;
        if (manager)
            manager->RGBToGray(rgb, &grey, 1);
        else
            grey = static_cast<std::uint16_t>(
                std::min(0.2125 * rgb[0] + 0.7154 * rgb[1] + 0.0721 * rgb[2], 16383.0));
        reading.channels[3] = static_cast<float>(255 - (std::min<int>(grey, 0x3FFF) >> 6));
    } else {
        if (convert && manager)
            manager->ConvertLine(kInfoOutputTarget, rgb, 1, kInfoOutputKind);
        for (std::size_t c = 0; c < 3; ++c)
            reading.channels[c] = static_cast<float>(rgb[c] >> 6);
    }
    return reading;
}

CColorInfoWindow::CColorInfoWindow(CToolManager* toolManager, IPreviewViewLink* view)
    : CToolWindow(toolManager, view, kToolNumber) {
    setWindowTitle(QString::fromStdU16String(LoadResourceText("Color info", 0)));
    BuildControls();
}

CColorInfoWindow::~CColorInfoWindow() {
    if (auto* preview = dynamic_cast<CPreview*>(GetView())) {
        CPreviewNeighbours neighbours = preview->GetNeighbours();
        if (neighbours.colorInfo == this) {
            neighbours.colorInfo = nullptr;
            preview->SetNeighbours(neighbours);
        }
    }
    for (CColorInfoView* row : m_Rows)
        if (row)
            row->SetOwner(nullptr);
}

void CColorInfoWindow::BuildControls() {
    resize(300, 200);
    auto place = [this](QWidget* widget, int id, int x, int y, int w, int h) {
        SetDlgItemId(widget, id);
        widget->setGeometry(x, y, w, h);
    };
    m_PickButton = new CModeButton(this);
    m_PickButton->setText(QStringLiteral("Pick")); // its pictures' name
    place(m_PickButton, ePickButton, 8, kInfoButtonsTop, 26, 24);
    m_ClearButton = new QPushButton(QString::fromStdU16String(LoadResourceText("Clear", 0)), this);
    place(m_ClearButton, eClearButton, 40, kInfoButtonsTop, 60, 24);
    m_SizeCombo = new CThemeComboBox(kComboSeparatorMarker, this);
    place(m_SizeCombo, eSizeCombo, 106, kInfoButtonsTop, 80, 24);
    m_HideMarkers = new QCheckBox(QString::fromStdU16String(LoadResourceText("Hide markers", 0)), this);
    place(m_HideMarkers, eHideMarkers, 192, kInfoButtonsTop + 4, 104, 18);
    const int numbers[6] = {0, 2, 3, 4, 5, 6};
    for (int row = 0; row < 6; ++row) {
        auto* view = new CColorInfoView(numbers[row], this);
        view->m_bShowSign = true;
        view->SetOwner(this);
        const int top = row == 0 ? kInfoRowTop : kInfoPointsTop + (row - 1) * kInfoRowPitch;
        place(view, kRowIds[row], 8, top, 244, kInfoRowHeight);
        m_Rows[static_cast<std::size_t>(row)] = view;
    }
}

bool CColorInfoWindow::OnInitDialog() {
    // The plain dialog start: no tool tips, no layout; the window's small icon.
    if (const QPixmap icon = LoadResourceIcon(kInfoWindowIcon); !icon.isNull())
        setWindowIcon(QIcon(icon));
    Init();
    return true;
}

void CColorInfoWindow::Init() {
    if (CToolManager* manager = GetToolManager())
        if (auto* preview = dynamic_cast<CPreview*>(GetView()))
            manager->SetTool(CToolManager::kColorInfoPickTool,
                             new CColorInfoPickToolHandler(LoadAppCursor(kInfoPickCursor, Qt::CrossCursor), preview,
                                                           m_PickButton, this));
    if (auto* preview = dynamic_cast<CPreview*>(GetView())) {
        CPreviewNeighbours neighbours = preview->GetNeighbours();
        neighbours.colorInfo = this;
        preview->SetNeighbours(neighbours);
        preview->m_bShowMarkers = true;
    }
    for (int n = 0; n <= 5; ++n)
        m_SizeCombo->AddItem(QString::number(2 * n + 1) + QStringLiteral(" x ") + QString::number(2 * n + 1));
    const CPreferencesPC* preferences = GetAppPreferences();
    m_SizeCombo->setCurrentIndex(preferences ? std::clamp<int>(preferences->GetPickerSize(), 0, 5) : 0);
    m_SizeCombo->setAccessibleName(QString::fromStdU16String(LoadResourceText("Sample size", 0)));
    for (CColorInfoView* row : m_Rows) {
        row->m_bShowValueBox = true;
        row->m_Gaps = {6, 3, 3, 3};
    }
    connect(m_PickButton, &QAbstractButton::clicked, this, [this] {
        if (GetToolManager())
            GetToolManager()->SelectTool(CToolManager::kColorInfoPickTool);
    });
    connect(m_ClearButton, &QAbstractButton::clicked, this, [this] { RemoveAllPoints(); });
    connect(m_SizeCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, [](int index) {
        if (CPreferencesPC* prefs = GetAppPreferences(); prefs && index >= 0)
            prefs->SetPickerSize(static_cast<std::int8_t>(index));
    });
    connect(m_HideMarkers, &QAbstractButton::clicked, this, [this](bool checked) {
        if (auto* preview = dynamic_cast<CPreview*>(GetView()))
            preview->m_bShowMarkers = !checked;
        InvalidatePreview();
    });
    FitHeight();
}

void CColorInfoWindow::ForgetView(CColorInfoView* view) {
    for (CColorInfoView*& row : m_Rows)
        if (row == view)
            row = nullptr;
}

float CColorInfoWindow::GetZoom() {
    auto* preview = dynamic_cast<CPreview*>(GetView());
    const float zoom = preview ? preview->GetZoomFactor() : 1.0f;
    return zoom > 0.0f ? zoom : 1.0f;
}

QSize CColorInfoWindow::GetDisplayedSize() {
    if (auto* preview = dynamic_cast<CPreview*>(GetView()))
        return QSize(preview->m_rcImage.Width(), preview->m_rcImage.Height());
    return m_DragBounds;
}

QPoint CColorInfoWindow::ToView(const QPointF& point) const {
    const float z = const_cast<CColorInfoWindow*>(this)->GetZoom();
    return QPoint(InfoWindowRound(point.x() * z), InfoWindowRound(point.y() * z));
}

bool CColorInfoWindow::TakeSamples(int x, int y, int width, int height, std::uint16_t stage1[3],
                                   std::uint16_t stage0[3]) {
    IPreviewWindowLink* preview = GetPreviewWindow();
    CImageData* data = preview ? preview->GetImageData() : nullptr;
    if (!data || width <= 0 || height <= 0)
        return false;
    const CPreferencesPC* preferences = GetAppPreferences();
    const int n = preferences ? std::max<int>(preferences->GetPickerSize(), 0) : 2;
    const std::uint16_t* pixels = nullptr;
    int pictureWidth = 0;
    int pictureHeight = 0;
    IPreviewViewLink* view = GetView();
    if (!view || !view->IsHiresActive() || !GetHiresSamplePicture(pixels, pictureWidth, pictureHeight)) {
        pixels = nullptr;
        pictureWidth = pictureHeight = 0;
    }
    data->SamplePixel(stage0[1], stage0[2], false, n, x, y, width, height, stage0[0], pixels, pictureWidth,
                      pictureHeight);
    data->SamplePixel(stage1[1], stage1[2], true, n, x, y, width, height, stage1[0], pixels, pictureWidth,
                      pictureHeight);
    if (CImageCorrection* correction = data->GetCorrection()) {
        correction->ApplyColorCorrection(stage1, 3, stage1);
        correction->ApplyLuminanceCurve(stage1, data->GetColorManager(), 1);
    }
    return true;
}

bool CColorInfoWindow::GetHiresSamplePicture(const std::uint16_t*& pixels, int& width, int& height) {
    IAppLink* app = GetAppLink();
    const CCaptureFlow* flow = app ? app->GetCameraCaptureFlow() : nullptr;
    if (!flow)
        return false;
    const std::vector<std::uint16_t>& picture = flow->GetCameraPreviewPixels();
    width = flow->GetPreviewWidth();
    height = flow->GetPreviewHeight();
    if (width <= 0 || height <= 0 ||
        picture.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)
        return false;
    pixels = picture.data();
    return true;
}

CColorReading CColorInfoWindow::TakeReading(const std::uint16_t stage1[3], const std::uint16_t stage0[3]) {
    IPreviewWindowLink* preview = GetPreviewWindow();
    CImageData* data = preview ? preview->GetImageData() : nullptr;
    const CImageCorrection* correction = data ? data->GetCorrection() : nullptr;
    if (correction)
        m_nColorMode = correction->m_mode;
    float stops = 0.0f;
    if (preview && preview->IsCameraMode() && preview->HasCurrentDevice() && preview->HasStopsCamera()) {
        const int mean = (stage0[0] + stage0[1] + stage0[2]) / 3;
        stops = static_cast<float>(preview->LevelToStops(mean / 16384.0));
    }
    return ComputeColorReading(m_nColorMode, stage1, correction && correction->m_convert != 0,
                               data ? data->GetColorManager() : nullptr, stops);
}

bool CColorInfoWindow::ReadInto(int row, int x, int y, int width, int height) {
    std::uint16_t stage1[3] = {0, 0, 0};
    std::uint16_t stage0[3] = {0, 0, 0};
    if (!TakeSamples(x, y, width, height, stage1, stage0))
        return false;
    const CColorReading reading = TakeReading(stage1, stage0);
    CColorInfoView* view = row >= 0 && row < 6 ? m_Rows[static_cast<std::size_t>(row)] : nullptr;
    if (!view)
        return false;
    return view->SetValues(reading, m_nColorMode);
}

// ---- Points ----

void CColorInfoWindow::AddPoint(int x, int y, int width, int height) {
    if (static_cast<int>(m_Points.size()) >= kMaxPoints)
        return;
    const float z = GetZoom();
    m_DragBounds = QSize(width, height);
    m_Points.emplace_back(x / z, y / z);
    FitHeight();
    const int row = static_cast<int>(m_Points.size());
    ReadInto(row, x, y, width, height);
    if (CColorInfoView* view = m_Rows[static_cast<std::size_t>(row)])
        view->update();
    InvalidateMarker(row - 1, nullptr);
}

void CColorInfoWindow::SelectPoint(int index, const QPoint* click) {
    const int old = m_nSelected == index ? -1 : m_nSelected;
    m_nSelected = index;
    if (IsPrimaryButtonDown())
        return;
    if (old >= 0)
        InvalidateMarker(old, click);
    if (index >= 0)
        InvalidateMarker(index, click);
}

QRect CColorInfoWindow::MarkerArea(int index, const QPoint* click) const {
    if (index < 0 || index >= static_cast<int>(m_Points.size()))
        return {};
    const QPoint at = ToView(m_Points[static_cast<std::size_t>(index)]);
    int left = at.x() - 16, top = at.y() - 16, right = at.x() + 16, bottom = at.y() + 16;
    if (left < 1)
        left = 0;
    if (top < 1)
        top = 0;
    if (click) {
        left = std::min(at.x(), click->x()), right = std::max(at.x(), click->x());
        top = std::min(at.y(), click->y()), bottom = std::max(at.y(), click->y());
        if (*click != m_LastClick) {
            left = std::min({left, m_LastClick.x(), click->x()});
            right = std::max({right, m_LastClick.x(), click->x()});
            top = std::min({top, m_LastClick.y(), click->y()});
            bottom = std::max({bottom, m_LastClick.y(), click->y()});
        }
        if (right > left && bottom > top) {
            IPreviewViewLink* view = GetView();
            const auto* widget = view ? dynamic_cast<const QWidget*>(view->GetLinkObject()) : nullptr;
            const int dx = (widget ? widget->fontMetrics() : fontMetrics()).horizontalAdvance(QStringLiteral("5")) + 26;
            left -= dx, right += dx, top -= 16, bottom += 16;
        }
    }
    if (right <= left || bottom <= top)
        return {};
    return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}

void CColorInfoWindow::InvalidateMarker(int index, const QPoint* click) {
    const QRect area = MarkerArea(index, click);
    if (index >= 0 && index < static_cast<int>(m_Points.size()) && click)
        m_LastClick = *click;
    if (area.isEmpty())
        return;
    IPreviewViewLink* view = GetView();
    auto* widget = view ? dynamic_cast<QWidget*>(view->GetLinkObject()) : nullptr;
    if (!widget)
        return;
    QPoint scroll;
    if (auto* preview = dynamic_cast<CPreview*>(view))
        scroll = preview->GetScrollPosition();
    QWidget* target = widget;
    if (auto* area_ = dynamic_cast<QAbstractScrollArea*>(widget))
        target = area_->viewport();
    target->update(area.translated(-scroll));
}

void CColorInfoWindow::RemoveAllPoints() {
    m_Points.clear();
    FitHeight();
    InvalidatePreview();
    m_nSelected = -1;
}

bool CColorInfoWindow::RemoveSelectedPoint(bool redraw) {
    if (m_nSelected < 0 || m_nSelected >= static_cast<int>(m_Points.size()))
        return false;
    m_Points.erase(m_Points.begin() + m_nSelected);
    FitHeight();
    if (redraw)
        InvalidatePreview();
    m_nSelected = -1;
    RefreshForColorMode(m_nColorMode);
    return true;
}

bool CColorInfoWindow::GetPoint(int index, float& x, float& y) {
    if (index < 0 || index >= static_cast<int>(m_Points.size()))
        return false;
    x = static_cast<float>(m_Points[static_cast<std::size_t>(index)].x());
    y = static_cast<float>(m_Points[static_cast<std::size_t>(index)].y());
    return true;
}


void CColorInfoWindow::RefreshForColorMode(int mode) {
    m_nColorMode = mode;
    // The points are placed at the preview's present zoom, so their image is the displayed one.
    const QSize size = GetDisplayedSize();
    for (std::size_t i = 0; i < m_Points.size(); ++i) {
        const QPoint at = ToView(m_Points[i]);
        if (ReadInto(static_cast<int>(i) + 1, at.x(), at.y(), size.width(), size.height()))
            if (CColorInfoView* view = m_Rows[i + 1])
                view->update();
    }
}

void CColorInfoWindow::RefreshPoints() {
    RefreshForColorMode(m_nColorMode);
    update();
}

void CColorInfoWindow::RefreshThroughTables(const std::uint8_t* red, const std::uint8_t* green,
                                            const std::uint8_t* blue) {
    if (m_Points.empty() || !red || !green || !blue || !GetView())
        return;
    const std::uint8_t* tables[3] = {red, green, blue};
    IPreviewWindowLink* preview = GetPreviewWindow();
    CImageData* data = preview ? preview->GetImageData() : nullptr;
    const CImageCorrection* correction = data ? data->GetCorrection() : nullptr;
    CColorManager* manager = data ? data->GetColorManager() : nullptr;
    if (correction)
        m_nColorMode = correction->m_mode;
    const bool camera = preview && preview->HasCurrentDevice() && preview->HasStopsCamera();
    const QSize size = GetDisplayedSize();
    for (std::size_t i = 0; i < m_Points.size() && i < kMaxPoints; ++i) {
        const QPoint at = ToView(m_Points[i]);
        std::uint16_t stage1[3] = {0, 0, 0};
        std::uint16_t stage0[3] = {0, 0, 0};
        if (!TakeSamples(at.x(), at.y(), size.width(), size.height(), stage1, stage0))
            continue;
        float stops = 0.0f;
        if (camera) {
            const int sum = tables[0][stage0[0] >> 6] + tables[1][stage0[1] >> 6] + tables[2][stage0[2] >> 6];
            stops = static_cast<float>(preview->LevelToStops((sum * 64 / 3) / 16384.0));
        }
        CColorReading reading;
        if (m_nColorMode == 4) {
            for (int c = 0; c < 3; ++c)
                stage1[c] = static_cast<std::uint16_t>(64 * tables[c][(stage1[c] >> 6) & 0xFF]);
            reading = ComputeColorReading(m_nColorMode, stage1, false, manager, stops);
        } else {
            reading = ComputeColorReading(m_nColorMode, stage1, correction && correction->m_convert != 0, manager,
                                          stops);
            if (m_nColorMode == 0 || m_nColorMode == 1)
                for (std::size_t c = 0; c < 3; ++c)
                    reading.channels[c] = tables[c][static_cast<int>(reading.channels[c]) & 0xFF];
        }
        if (CColorInfoView* view = m_Rows[i + 1]; view && view->SetValues(reading, m_nColorMode))
            view->update();
    }
}

void CColorInfoWindow::SetColorMode(int mode, bool redraw) {
    m_nColorMode = mode;
    for (CColorInfoView* row : m_Rows) {
        if (!row)
            continue;
        row->m_nColorMode = mode;
        if (redraw)
            row->update();
    }
}

void CColorInfoWindow::SetCompactReadouts(bool compact) {
    for (CColorInfoView* row : m_Rows) {
        if (!row)
            continue;
        row->m_bShowValueBox = !compact;
        row->m_bShowSign = !compact;
        row->m_Gaps = {static_cast<std::int16_t>(compact ? 3 : 6), 3, 3, 3};
        row->update();
    }
}

void CColorInfoWindow::UpdateCursorReadout(int row, const std::uint16_t stage1[3], const std::uint16_t stage0[3],
                                           int x, int y, int width, int height) {
    (void)x, (void)y, (void)width, (void)height;
    const CColorReading reading = TakeReading(stage1, stage0);
    CColorInfoView* view = row >= 0 && row < 6 ? m_Rows[static_cast<std::size_t>(row)] : nullptr;
    if (row == -1) {
        // The preview window's readout row is its control 1277.
        IPreviewWindowLink* preview = GetPreviewWindow();
        view = preview ? dynamic_cast<CColorInfoView*>(GetDlgItem(preview->GetWindow(), kPreviewReadoutRowId)) : nullptr;
    }
    if (view && view->SetValues(reading, m_nColorMode))
        view->update();
}

void CColorInfoWindow::UpdateReadout(QPoint position, QSize imageSize, const std::uint16_t* source,
                                     const std::uint16_t* output) {
    m_DragBounds = imageSize;
    if (!source || !output)
        return;
    // The window's cursor row, and the preview window's own readout row.
    for (const int row : {0, -1})
        UpdateCursorReadout(row, output, source, position.x(), position.y(), imageSize.width(), imageSize.height());
}

// ---- Dragging ----

void CColorInfoWindow::BeginDrag(QPoint position, QSize bounds) {
    if (m_nSelected < 0 || m_nSelected >= static_cast<int>(m_Points.size()) || QWidget::mouseGrabber())
        return;
    m_DragBounds = bounds;
    m_DragLast = position;
    m_bDragging = true;
    IPreviewViewLink* view = GetView();
    if (auto* widget = view ? dynamic_cast<QWidget*>(view->GetLinkObject()) : nullptr) {
        widget->installEventFilter(this);
        widget->grabMouse();
        widget->grabKeyboard();
    }
}

void CColorInfoWindow::MovePointTo(int x, int y, int width, int height) {
    if (m_nSelected < 0 || m_nSelected >= static_cast<int>(m_Points.size()))
        return;
    if (x < 0 || y < 0 || QPoint(x, y) == m_DragLast)
        return;
    m_DragLast = QPoint(x, y);
    if (ReadInto(m_nSelected + 1, x, y, width, height))
        if (CColorInfoView* row = m_Rows[static_cast<std::size_t>(m_nSelected) + 1])
            row->update();
    const float z = GetZoom();
    m_Points[static_cast<std::size_t>(m_nSelected)] = QPointF(x / z, y / z);
    InvalidatePreview();
}

void CColorInfoWindow::EndDrag() {
    if (!m_bDragging)
        return;
    m_bDragging = false;
    IPreviewViewLink* view = GetView();
    if (auto* widget = view ? dynamic_cast<QWidget*>(view->GetLinkObject()) : nullptr) {
        widget->removeEventFilter(this);
        widget->releaseMouse();
        widget->releaseKeyboard();
    }
    // The point stays where the last move put it.
    InvalidatePreview();
}

bool CColorInfoWindow::eventFilter(QObject* watched, QEvent* event) {
    if (!m_bDragging)
        return CToolWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            EndDrag();
        return true; // other keys are dropped
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            EndDrag();
        return true;
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
            EndDrag();
        return true;
    case QEvent::MouseMove: {
        QPoint document = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (auto* preview = dynamic_cast<CPreview*>(GetView()))
            document += preview->GetScrollPosition();
        MovePointTo(document.x(), document.y(), m_DragBounds.width(), m_DragBounds.height());
        return true;
    }
    default:
        return CToolWindow::eventFilter(watched, event);
    }
}

// ---- Window ----

void CColorInfoWindow::FitHeight() {
    const int count = static_cast<int>(m_Points.size());
    QWidget* last = count > 0 ? static_cast<QWidget*>(m_Rows[static_cast<std::size_t>(count)]) : m_ClearButton;
    if (!last)
        return;
    resize(width(), last->geometry().bottom() + 1 + 5);
}

void CColorInfoWindow::InvalidatePreview() {
    IPreviewViewLink* view = GetView();
    auto* widget = view ? dynamic_cast<QWidget*>(view->GetLinkObject()) : nullptr;
    if (!widget)
        return;
    // A scrolling view paints its picture in its viewport: the frame's own update leaves
    // the markers on the screen.
    if (auto* scrolling = dynamic_cast<QAbstractScrollArea*>(widget))
        scrolling->viewport()->update();
    else
        widget->update();
}

bool CColorInfoWindow::HandleViewKey(CKeyMessage& message) {
    if (message.m_key == kInfoKeyBackspace || message.m_key == kInfoKeyDelete)
        return false;
    return CToolWindow::HandleViewKey(message);
}

void CColorInfoWindow::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) && !m_Points.empty()) {
        RemoveSelectedPoint(true);
        SelectPoint(static_cast<int>(m_Points.size()) - 1, nullptr);
        return;
    }
    CToolWindow::keyPressEvent(event);
}

void CColorInfoWindow::closeEvent(QCloseEvent* event) {
    CToolWindow::closeEvent(event);
    if (CToolManager* manager = GetToolManager())
        manager->SelectTool(0);
}

void CColorInfoWindow::hideEvent(QHideEvent* event) {
    CToolWindow::hideEvent(event);
    // A hidden window gives the crop tool back, whichever tool was chosen.
    if (CToolManager* manager = GetToolManager())
        manager->SelectTool(0);
}
