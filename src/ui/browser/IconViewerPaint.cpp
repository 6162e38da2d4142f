// The painting of the thumbnail grid: cells, thumbnails with the crop shown, captions, badges,
// marks and approval lights.
#include <algorithm>
#include <cmath>
#include <new>

#include <QBitmap>
#include <QFont>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionButton>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/FrameworkException.h"
#include "settings/ImageDescription.h"
#include "settings/PreferencesPC.h"
#include "ui/browser/BrowserHelpers.h"
#include "ui/browser/IconFetcherTool.h"
#include "ui/browser/IconImageDIB.h"
#include "ui/browser/IconViewer.h"
#include "ui/browser/IconViewerList.h"
#include "ui/browser/IconWindow.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/BrowserContext.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/ThemedButton.h"

namespace {
// The indicator rectangle's left edge relative to the cell (moved by -1 without styles).
constexpr int kIndicatorLeft = 4;
constexpr int kBandHeight = 16;
constexpr int kUnknownBadgeWidth = 24;

QColor FromColorRef(std::uint32_t colour) {
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

bool Meets(const CRect& a, const CRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The file name of a path without its extension.
QString CaptionName(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    return QString::fromUtf8(stem.data(), static_cast<qsizetype>(stem.size()));
}
} // namespace

const QPixmap& CIconViewer::Bitmap(int id) {
    auto it = m_bitmaps.find(id);
    if (it == m_bitmaps.end()) {
        QPixmap pixmap = LoadResourceBitmap(QString::number(id));
        if (!pixmap.isNull())
            pixmap.setMask(pixmap.createMaskFromColor(QColor(255, 0, 255), Qt::MaskInColor));
        it = m_bitmaps.emplace(id, pixmap).first;
    }
    return it->second;
}

void CIconViewer::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    const int scrollY = GetScrollY();
    painter.translate(0, -scrollY);
    const QRect r = event->rect();
    OnDraw(painter, CRect(r.left(), r.top() + scrollY, r.right() + 1, r.bottom() + 1 + scrollY));
    // The rubber band while it is dragged.
    if (m_pToolHandler && m_pToolHandler->GetTracker() && m_pToolHandler->GetTracker()->IsTracking())
        m_pToolHandler->GetTracker()->PaintDragFeedback(&painter, QPoint(0, scrollY));
}

void CIconViewer::OnDraw(QPainter& painter, const CRect& clip) {
    if (m_pThumbnailHandler && m_nReadingCount.load() <= 0 && !IsAppQuitting() &&
        m_pThumbnailHandler->GetImageCount() > 0)
        DrawCells(painter, clip);
    // The cells may have covered the parent's target border while it is being erased. The
    // grid's own paint has the border (a sibling above it) painted over it in the same pass;
    // asked from there, the border's repaint would paint the grid under it again, which asks
    // again, without end. A drawing into another device has the border painted again.
    if (viewport()->testAttribute(Qt::WA_WState_InPaintEvent))
        return;
    if (auto* window = dynamic_cast<CIconWindow*>(parentWidget()))
        if (CIconWindowTargetBorder* border = window->GetTargetBorder(); border && border->IsErasing())
            border->update();
}

void CIconViewer::DrawCells(QPainter& painter, const CRect& clip) {
    const int count = m_pThumbnailHandler->GetImageCount();
    m_paint.themed = VisualStylesActive();
    m_paint.dim = true;
    m_paint.maskColour = 0xFFFFFF;
    if (CPreferencesPC* preferences = GetAppPreferences()) {
        m_paint.dim = preferences->GetCropMaskTransparency();
        const CRGBPixel mask = preferences->GetCropMaskColor();
        m_paint.maskColour = static_cast<std::uint32_t>(mask.m_red & 0xFF) |
                             (static_cast<std::uint32_t>(mask.m_green & 0xFF) << 8) |
                             (static_cast<std::uint32_t>(mask.m_blue & 0xFF) << 16);
    }
    // The bank's thumbnails are rendered with the colour manager in capture rendering.
    const bool bank = IsBankMode();
    if (bank)
        ResetColorManagerForCapture();
    for (int i = 0; i < count && !IsAppQuitting(); ++i) {
        if (Meets(GetCellRect(i), clip))
            DrawIcon(i, painter, clip);
    }
    if (bank)
        ResetColorManagerForCapture();
}

void CIconViewer::ResetColorManagerForCapture() {
    const CBrowserContext& context = GetBrowserContext();
    if (context.resetColorManagerForCapture)
        context.resetColorManagerForCapture();
    else if (IAppLink* app = GetAppLink())
        app->ResetColorManagerForCapture();
}

void CIconViewer::DrawIcon(int index, QPainter& painter, const CRect& clip) {
    const CRect cell = GetCellRect(index);
    if (m_paint.themed) {
        painter.fillRect(cell.ToQRect(), palette().color(QPalette::Window));
        QStyleOptionButton option;
        option.initFrom(this);
        option.rect = cell.ToQRect();
        option.state = QStyle::State_Enabled | QStyle::State_Raised;
        style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    }
    DrawSelectionBackground(index, painter, cell);
    painter.setPen(palette().color(QPalette::WindowText));
    DrawThumbnail(index, painter, cell, 1.0, &clip);
    DrawCaption(index, painter, cell, 1.0);
    if (!m_CurrentImage.GetName().empty() && GetIconFileSpec(index) == m_CurrentImage)
        DrawCurrentMark(painter, cell);
    DrawBankMark(index, painter, cell);
    if (!m_paint.themed)
        DrawCellFrame(painter, false, cell);
    DrawImageFrame(painter);
    // The level is read again from the file for images on disk, so that a level another
    // writer stored shows at the next paint.
    DrawStatusLights(painter, cell, m_pThumbnailHandler->RefreshApprovalLevel(index));
}

void CIconViewer::DrawSelectionBackground(int index, QPainter& painter, const CRect& cell) {
    if (!IsIconSelected(index))
        return;
    const QColor fill = FromColorRef(m_crSelection);
    if (m_paint.themed) {
        QStyleOptionButton option;
        option.initFrom(this);
        option.rect = cell.ToQRect();
        option.state = QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_MouseOver;
        style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
        painter.fillRect(QRect(cell.left + 4, cell.top + 4, cell.Width() - 8, cell.Height() - 8), fill);
    } else {
        painter.save();
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(fill);
        painter.drawRect(QRect(cell.left, cell.top, cell.Width() - 1, cell.Height() - 1));
        painter.restore();
    }
}

CRect CIconViewer::FitThumbnailRect(int width, int height, const CRect& cell) const {
    const int longer = std::max(width, height);
    if (longer <= 0)
        return CRect();
    const double f = m_dZoom * kThumbnailBase / longer;
    const int dw = static_cast<int>(f * width);
    const int dh = static_cast<int>(f * height);
    const int left = cell.left + (m_nCellWidth - dw) / 2;
    const int top = cell.top + (m_nCellHeight - dh) / 2;
    return CRect(left, top, left + dw, top + dh);
}

bool CIconViewer::HasCrop(int index) {
    if (!m_pThumbnailHandler)
        return false;
    CImageDescription description;
    int imageWidth = 0;
    int imageHeight = 0;
    if (!m_pThumbnailHandler->GetCropSetting(index, description, imageWidth, imageHeight))
        return false;
    return description.m_cropRight - description.m_cropLeft > 0.0f &&
           description.m_cropBottom - description.m_cropTop > 0.0f;
}

bool CIconViewer::GetThumbnailCropRect(int index, int width, int height, CRect& crop) {
    crop = CRect();
    if (!m_pThumbnailHandler)
        return false;
    CImageDescription description;
    int imageWidth = 0;
    int imageHeight = 0;
    if (!m_pThumbnailHandler->GetCropSetting(index, description, imageWidth, imageHeight) || imageWidth <= 0 ||
        imageHeight <= 0)
        return false;
    const double perCm = static_cast<double>(description.m_resolution) / 2.54;
    auto toPixels = [perCm](float cm) { return static_cast<int>(std::floor(cm * perCm + 0.5)); };
    int left = toPixels(description.m_cropLeft);
    int top = toPixels(description.m_cropTop);
    int right = toPixels(description.m_cropRight);
    int bottom = toPixels(description.m_cropBottom);
    description.TransformRect(left, top, right, bottom, imageWidth, imageHeight, false);
    const int quarter = description.m_rotation == 90 || description.m_rotation == 270;
    const double t = quarter ? height : width;
    const double factor = t / imageWidth;
    auto scale = [factor](int v) { return static_cast<int>(std::floor(v * factor + 0.5)); };
    crop = CRect(scale(left), scale(top), scale(right), scale(bottom));
    return !(crop.Width() >= width && crop.Height() >= height);
}

void CIconViewer::DrawThumbnail(int index, QPainter& painter, const CRect& cell, double scale, const CRect* clip) {
    m_rcLastImage = CRect();
    if (!m_pIconDIB || !m_pPixelBuffer || !m_pThumbnailHandler || IsAppQuitting())
        return;
    const int side = static_cast<int>(std::lround(scale * kThumbnailBase));
    std::int32_t width = side;
    std::int32_t height = side;
    const int result =
        m_pThumbnailHandler->GetThumbnailPixels(index, &width, &height, m_pPixelBuffer.get(), !IsBankMode());
    if (result == -2) {
        m_pThumbnailHandler->RequestThumbnail(index);
        return;
    }
    if (result == -1) {
        const QPixmap& missing = Bitmap(eMissingThumbnail);
        if (!missing.isNull())
            painter.drawPixmap((cell.left + cell.right) / 2 - 8, (cell.top + cell.bottom) / 2 - 8, missing);
        return;
    }
    if (result != 0 || width < 1 || height < 1 ||
        static_cast<long long>(width) * height * 3 > static_cast<long long>(kPixelBufferBytes))
        return;
    const bool onScreen = scale == 1.0;
    CRect destination = FitThumbnailRect(width, height, cell);
    if (onScreen && clip && !Meets(destination, *clip)) {
        m_rcLastImage = destination;
        return;
    }
    CRect crop;
    bool showCrop = false;
    if (onScreen && m_bShowCrop && HasCrop(index) && GetThumbnailCropRect(index, width, height, crop)) {
        showCrop = true;
        if (crop.top < 1)
            crop.OffsetRect(0, 1 - crop.top);
        if (crop.left < 1)
            crop.OffsetRect(1 - crop.left, 0);
    }
    if (!m_pIconDIB->CopyThumbnailPixels(m_pPixelBuffer.get(), width, height, showCrop ? &crop : nullptr,
                                         m_paint.dim, m_paint.maskColour))
        return;
    if (!onScreen)
        destination = CRect(static_cast<int>(destination.left * scale), static_cast<int>(destination.top * scale),
                            static_cast<int>(destination.right * scale),
                            static_cast<int>(destination.bottom * scale));
    m_pIconDIB->Draw(&painter, destination, CRect(0, 0, width, height));
    m_rcLastImage = destination;
}

std::uint32_t CIconViewer::GetSelectedTextColor() const {
    auto channel = [this](int shift) {
        const double c = static_cast<double>((m_crSelection >> shift) & 0xFF);
        return static_cast<std::uint32_t>(m_bSelectionLight ? static_cast<int>(c - 0.85 * c)
                                                            : static_cast<int>(c + 0.85 * (255.0 - c)));
    };
    return channel(0) | (channel(8) << 8) | (channel(16) << 16);
}

void CIconViewer::DrawCaption(int index, QPainter& painter, const CRect& cell, double scale) {
    if (!m_pThumbnailHandler)
        return;
    painter.save();
    const QFont font = MakePointFont(80.0 * scale, QStringLiteral("Arial"));
    painter.setFont(font);
    painter.setBackgroundMode(Qt::TransparentMode);
    if (IsIconSelected(index))
        painter.setPen(FromColorRef(GetSelectedTextColor()));
    const CFileSpec spec = GetIconFileSpec(index);
    const int band = static_cast<int>(kBandHeight * scale);
    const QRect nameRect(cell.left + 1, cell.bottom - band, cell.Width() - 2, band);
    const QFontMetrics metrics(font, painter.device());
    painter.drawText(nameRect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(CaptionName(spec.GetName()), Qt::ElideRight, nameRect.width()));

    const bool bank = IsBankMode();
    int count = m_pThumbnailHandler->GetImageKind(index) == 1 ? m_pThumbnailHandler->GetImageCountValue(index) : 0;
    if (bank)
        count = 1;
    if (count != 0 && index < m_pThumbnailHandler->GetImageCount()) {
        if (bank) {
            // A shot read from the back itself carries the back's badge while the preview
            // window's current camera is a back of kind 3.
            int badge = eBadgeRaw;
            IPreviewWindowLink* preview = GetPreviewWindowLink();
            if (m_pThumbnailHandler->GetOrigin(index) == 2 && preview && preview->GetCurrentCameraBackType() == 3)
                badge = eBadgeBack;
            else if (QString::fromUtf8(spec.GetName().c_str()).toLower().contains(QStringLiteral(".ruvr")))
                badge = eBadgeRuvr;
            const QPixmap& bitmap = Bitmap(badge);
            const int width = bitmap.isNull() ? kUnknownBadgeWidth : bitmap.width();
            if (!bitmap.isNull())
                painter.drawPixmap(m_rcLastImage.right - width, cell.top + 5, bitmap);
        } else {
            const QString text = QString::number(count);
            const int textWidth = metrics.horizontalAdvance(text);
            painter.drawText(QRect(cell.right - textWidth - 4, cell.top, textWidth, band),
                             Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
        }
    }
    painter.restore();
}

void CIconViewer::DrawCurrentMark(QPainter& painter, const CRect& cell) {
    const QPixmap& bitmap = Bitmap(eCurrentImage);
    if (bitmap.isNull())
        return;
    const int indicatorLeft = m_paint.themed ? kIndicatorLeft : kIndicatorLeft - 1;
    painter.drawPixmap(cell.left + indicatorLeft + 32, cell.top + (m_paint.themed ? 2 : 0), bitmap);
}

void CIconViewer::DrawBankMark(int index, QPainter& painter, const CRect& cell) {
    if (!IsBankMode() || !m_pThumbnailHandler || !m_pThumbnailHandler->HasCaptureFlow() ||
        !m_pThumbnailHandler->IsInCaptureList(index))
        return;
    const QPixmap& bitmap = Bitmap(eBankMark);
    if (bitmap.isNull())
        return;
    const int indicatorLeft = m_paint.themed ? kIndicatorLeft : kIndicatorLeft - 1;
    painter.drawPixmap(cell.left + indicatorLeft + 32, cell.top + (m_paint.themed ? 2 : 0), bitmap);
}

QPoint CIconViewer::GetStatusLightOrigin(const CRect& cell) const {
    const int inset = VisualStylesActive() ? 5 : 3;
    return QPoint(cell.left + inset, cell.top + inset);
}

void CIconViewer::DrawStatusLights(QPainter& painter, const CRect& cell, int level) {
    const QPoint origin = GetStatusLightOrigin(cell);
    const int lit = level == 0 ? 0 : level == 1 ? 1 : 2;
    for (int i = 0; i < 3; ++i) {
        const int id = i != lit ? eLightOff : i == 0 ? eLightLevel0 : i == 1 ? eLightLevel1 : eLightLevel2;
        const QPixmap& bitmap = Bitmap(id);
        if (!bitmap.isNull())
            painter.drawPixmap(origin.x() + 10 * i, origin.y(), bitmap);
    }
}

void CIconViewer::DrawCellFrame(QPainter& painter, bool printed, const CRect& cell) {
    const int l = cell.left, t = cell.top, r = cell.right, b = cell.bottom;
    if (r - l < 2 || b - t < 2)
        return;
    painter.save();
    painter.setPen(QPen(printed ? Qt::black : Qt::white, 0));
    painter.drawLine(l, t, l, b - 1);
    painter.drawLine(l, t, r - 1, t);
    painter.setPen(QPen(Qt::black, 0));
    painter.drawLine(r - 1, t, r - 1, b - 1);
    painter.drawLine(l + 1, b - 1, r - 1, b - 1);
    painter.restore();
}

void CIconViewer::DrawImageFrame(QPainter& painter) {
    const CRect& f = m_rcLastImage;
    if (f.IsRectEmpty())
        return;
    painter.save();
    painter.setPen(QPen(Qt::black, 0));
    painter.drawLine(f.left, f.top + 1, f.left, f.bottom);
    painter.drawLine(f.left, f.top, f.right - 1, f.top);
    painter.setPen(QPen(Qt::white, 0));
    painter.drawLine(f.right, f.top, f.right, f.bottom - 1);
    painter.drawLine(f.left + 1, f.bottom, f.right, f.bottom);
    painter.restore();
}

std::unique_ptr<QImage> CIconViewer::MakeIconImage(int index) {
    if (IsAppQuitting() || !m_pIconDIB || !m_pPixelBuffer || !m_pThumbnailHandler || index < 0 ||
        index >= m_pThumbnailHandler->GetImageCount())
        return nullptr;
    std::int32_t width = kThumbnailBase;
    std::int32_t height = kThumbnailBase;
    try {
        if (m_pThumbnailHandler->GetThumbnailPixels(index, &width, &height, m_pPixelBuffer.get(), !IsBankMode()) != 0)
            return nullptr;
    } catch (const CFileException&) {
        AppMessageBox(LoadResourceText("A file read/write operation failed!.", 41789));
        return nullptr;
    } catch (const CMemoryException&) {
        AppMessageBox(LoadResourceText("Out of memory !. You should properly quit Vantrel asap.", 41787));
        return nullptr;
    } catch (const std::bad_alloc&) {
        AppMessageBox(LoadResourceText("Out of memory !. You should properly quit Vantrel asap.", 41787));
        return nullptr;
    } catch (...) {
        return nullptr;
    }
    if (width < 4 || height < 1 || static_cast<long long>(width) * height * 3 > kPixelBufferBytes)
        return nullptr;
    // Rows of a width that is a multiple of 4, as the bitmap form had them.
    const int usedWidth = width & ~3;
    auto image = std::make_unique<QImage>(usedWidth, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        std::copy_n(m_pPixelBuffer.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3u,
                    static_cast<std::size_t>(usedWidth) * 3u, image->scanLine(y));
    return image;
}
