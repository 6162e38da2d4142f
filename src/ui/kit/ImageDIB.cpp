#include "ui/kit/ImageDIB.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QImage>
#include <QMetaObject>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QThread>

#include "core/DebugSettings.h"
#include "core/TraceLog.h"
#include "core/WindowsVersion.h"

namespace {

// Diagnostic switches of the picture: stretch drawing (on by default), bottom-up rows,
// banded drawing and exact buffer sizes.
bool IsStretchDrawingOn() {
    CDebugSettings* settings = GetDebugSettings();
    return !settings || settings->m_PreviewSwitch1;
}
bool IsBottomUpOn() {
    CDebugSettings* settings = GetDebugSettings();
    return settings && settings->m_PreviewSwitch2;
}
bool IsBandedDrawingOn() {
    CDebugSettings* settings = GetDebugSettings();
    return settings && settings->m_PreviewSwitch3;
}
bool IsExactSizeOn() {
    CDebugSettings* settings = GetDebugSettings();
    return settings && settings->m_PreviewSwitch4;
}
bool IsWin98SESimulated() {
    CDebugSettings* settings = GetDebugSettings();
    return settings && settings->m_SimulateWin98SE;
}

int ReadWindowsVersion() {
    std::string name;
    int id = 0;
    GetWindowsVersion(name, id);
    return id;
}

// The picture's pixels of src as a top-down image of sw x sh pixels (a copy when the rows
// run bottom-up or the area is not the whole picture).
QImage SourceImage(const CImageDIB& dib, int sx, int top, int sw, int sh) {
    QImage whole = dib.AsQImage();
    if (dib.IsBottomUp())
        whole = whole.mirrored(false, true);
    if (sx == 0 && top == 0 && sw == whole.width() && sh == whole.height())
        return whole;
    return whole.copy(sx, top, sw, sh);
}

// Stretches a part of the picture onto the painter without smoothing. The picture's fourth
// byte is unused (the renderers leave it 0), while Qt reads that byte of its 32-bit RGB
// format as alpha wherever the target keeps one (a memory image of an off-screen paint):
// there the part goes through an opaque copy, or it would vanish.
void StretchOnto(QPainter* painter, const QRect& target, const QImage& image) {
    const QPaintDevice* device = painter->device();
    bool keepsAlpha = false;
    if (device && device->devType() == QInternal::Image)
        keepsAlpha = static_cast<const QImage*>(device)->hasAlphaChannel();
    else if (device && device->devType() == QInternal::Pixmap)
        keepsAlpha = static_cast<const QPixmap*>(device)->hasAlphaChannel();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (keepsAlpha)
        painter->drawImage(target, image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    else
        painter->drawImage(target, image);
}

std::atomic<void (*)()> gOffScreenParamRefresher{nullptr};
// A refresh that resizes a picture itself does not start another one.
thread_local bool gOffScreenParamRefreshing = false;

void RunOffScreenParamRefresher() {
    void (*refresher)() = gOffScreenParamRefresher.load();
    if (!refresher || gOffScreenParamRefreshing)
        return;
    gOffScreenParamRefreshing = true;
    refresher();
    gOffScreenParamRefreshing = false;
}

} // namespace

void SetOffScreenParamRefresher(void (*refresher)()) {
    gOffScreenParamRefresher.store(refresher);
}

void UpdateOffScreenParamWindow() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !gOffScreenParamRefresher.load())
        return;
    if (QThread::currentThread() == app->thread())
        RunOffScreenParamRefresher();
    else
        QMetaObject::invokeMethod(app, &RunOffScreenParamRefresher, Qt::QueuedConnection);
}

CImageDIB::CImageDIB() {
    Reset();
}

CImageDIB::CImageDIB(const CImageDIB& other) {
    Reset();
    Assign(other);
}

CImageDIB::~CImageDIB() = default;

void CImageDIB::Reset() {
    m_header = CDIBHeader{};
    m_scaleX = 1.0f;
    m_scaleY = 1.0f;
    m_scaled = false;
    m_sizeChanged = false;
    m_byteCount = 0;
    m_allocationMode = -1;
    m_windowsVersion = ReadWindowsVersion();
}

bool CImageDIB::Create(int bitCount, int width, int height) {
    m_header.size = 40;
    const bool changed = width != m_header.width || height != GetHeight();
    const std::uint64_t bytes = static_cast<std::uint64_t>(std::max(width, 0)) *
                                static_cast<std::uint64_t>(std::max(height, 0)) * 4u;
    if (!changed && m_byteCount == bytes && bytes != 0)
        return true;
    m_header.width = width;
    m_header.height = IsBottomUpOn() ? height : -height;
    m_header.planes = 1;
    m_header.bitCount = static_cast<std::uint16_t>(bitCount);
    std::memset(m_header.rest, 0, sizeof m_header.rest);

    m_pixels.Free();
    m_byteCount = bytes;
    // The block holds at most 4 GiB - 1; a larger picture is an allocation failure, never a
    // block of the wrapped size.
    if (bytes == 0 || bytes > std::numeric_limits<std::uint32_t>::max() ||
        !m_pixels.Alloc(static_cast<std::uint32_t>(bytes), m_allocationMode))
        m_byteCount = 0;
    const bool result = HasPixels();
    if (!result)
        TraceLog(kTraceAll, "CImageDIB::Create failed!!");
    else
        std::memset(m_pixels.GetData(), kNewPixelByte, static_cast<std::size_t>(m_byteCount));
    if (changed) {
        m_sizeChanged = true;
        TraceLog(eTracePreview, "CImageDIB::Created bitmap width:%d height:%d Success:%d", width, height,
                 result ? 1 : 0);
    }
    UpdateOffScreenParamWindow();
    return result;
}

bool CImageDIB::SetSize(int width, int height) {
    CSafeLock<std::mutex> lock(&m_mutex);
    if (width < 1 || height < 1)
        return false;
    if (width == m_header.width && height == GetHeight() && HasPixels())
        return true;
    const std::uint64_t needed = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4u;
    m_sizeChanged = width != m_header.width || height != GetHeight();
    m_header.size = 40;
    m_header.width = width;
    m_header.height = IsBottomUpOn() ? height : -height;
    m_header.planes = 1;
    if (m_header.bitCount == 0)
        m_header.bitCount = 32;
    const bool exact = IsExactSizeOn() || NeedsExactBuffer();
    if (m_pixels.GetSize() < needed || !m_pixels.GetData() || (exact && m_pixels.GetSize() != needed)) {
        // Create compares with the stored size: make it see the change.
        m_header.width = 0;
        const bool changed = m_sizeChanged;
        const bool result = Create(m_header.bitCount, width, height);
        m_sizeChanged = changed;
        return result;
    }
    m_byteCount = needed;
    UpdateOffScreenParamWindow();
    return true;
}

bool CImageDIB::NeedsExactBuffer() const {
    switch (m_windowsVersion) {
    case eWindowsNT:
    case eWindows2000:
    case eWindowsXP:
    case 9:
    case eWindowsVista:
    case eWindowsXPx64:
        return IsWin98SESimulated();
    default:
        return true;
    }
}

void CImageDIB::GetSize(int& width, int& height) const {
    width = m_header.width;
    height = GetHeight();
}

CRect CImageDIB::GetBounds() const {
    return CRect(0, 0, m_header.width, GetHeight());
}

int CImageDIB::GetHeight() const {
    return m_header.height < 0 ? -m_header.height : m_header.height;
}

std::uint64_t CImageDIB::GetByteCount() const {
    return static_cast<std::uint64_t>(std::max(m_header.width, 0)) * static_cast<std::uint64_t>(GetHeight()) * 4u;
}

bool CImageDIB::HasPixels() const {
    return m_pixels.GetData() && m_byteCount != 0;
}

void CImageDIB::Fill(std::uint8_t value) {
    if (HasPixels())
        std::memset(m_pixels.GetData(), value, static_cast<std::size_t>(m_byteCount));
}

void CImageDIB::ToGrey() {
    if (!HasPixels())
        return;
    std::uint8_t* p = m_pixels.GetData();
    const std::uint8_t* end = p + m_byteCount;
    for (; p < end; p += 4) {
        const auto d = static_cast<std::uint8_t>(p[0] * 0.0721 + p[1] * 0.7154 + p[2] * 0.2125);
        p[0] = p[1] = p[2] = d;
    }
}

void CImageDIB::Assign(const CImageDIB& other) {
    if (&other == this)
        return;
    const bool hadPixels = HasPixels();
    Copy(other);
    if (hadPixels)
        m_byteCount = std::min<std::uint64_t>(m_pixels.GetSize(), other.m_byteCount);
    m_header = other.m_header;
    m_scaleX = other.m_scaleX;
    m_scaleY = other.m_scaleY;
    m_windowsVersion = other.m_windowsVersion;
}

void CImageDIB::Copy(const CImageDIB& other) {
    if (!other.HasPixels() || other.GetBounds().IsRectEmpty())
        return;
    m_header.bitCount = other.m_header.bitCount;
    if (!SetSize(other.m_header.width, other.GetHeight()))
        return;
    m_header = other.m_header;
    SetFromRGB(other.GetPixels(), 1, other.GetBounds());
}

void CImageDIB::SetFromRGB(const std::uint8_t* source, int type, const CRect& rect) {
    if (!HasPixels() || !source || rect == CRect())
        return;
    const int w = rect.Width();
    const int h = rect.Height();
    if (w == m_header.width && h == GetHeight() && type == 1) {
        std::memcpy(m_pixels.GetData(), source, static_cast<std::size_t>(m_byteCount));
        return;
    }
    if (!SetSize(w, h))
        return;
    std::uint8_t* d = m_pixels.GetData();
    const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    switch (type) {
    case 1:
        std::memcpy(d, source, pixels * 4);
        break;
    case 2:
        for (std::size_t i = 0; i < pixels; ++i, d += 4, source += 4) {
            d[0] = source[3];
            d[1] = source[2];
            d[2] = source[1];
            d[3] = source[0];
        }
        break;
    case 3:
        for (std::size_t i = 0; i < pixels; ++i, d += 4, source += 3) {
            d[0] = source[2];
            d[1] = source[1];
            d[2] = source[0];
        }
        break;
    case 4:
        for (std::size_t i = 0; i < pixels; ++i, d += 4, source += 4) {
            d[0] = source[2];
            d[1] = source[1];
            d[2] = source[0];
            d[3] = source[3];
        }
        break;
    default:
        break;
    }
}

bool CImageDIB::CopyRectTo(std::uint8_t* buffer, const CRect& rect) const {
    if (!HasPixels() || !buffer || rect == CRect() || GetBounds().IsRectEmpty())
        return false;
    if (rect.left < 0 || rect.top < 0 || rect.right > m_header.width || rect.bottom > GetHeight() ||
        rect.IsRectEmpty())
        return false;
    const std::uint32_t rowBytes = GetRowBytes();
    if (rect == GetBounds()) {
        std::memcpy(buffer, m_pixels.GetData(), static_cast<std::size_t>(m_byteCount));
        return true;
    }
    const std::size_t copyBytes = static_cast<std::size_t>(rect.Width()) * 4;
    for (int y = rect.top; y < rect.bottom; ++y, buffer += copyBytes)
        std::memcpy(buffer, m_pixels.GetData() + static_cast<std::size_t>(y) * rowBytes + rect.left * 4u, copyBytes);
    return true;
}

bool CImageDIB::MirrorHorizontal(std::uint8_t* scratch) {
    if (!HasPixels())
        return false;
    const int w = m_header.width;
    const std::uint32_t rowBytes = GetRowBytes();
    for (int y = 0; y < GetHeight(); ++y) {
        std::uint8_t* row = m_pixels.GetData() + static_cast<std::size_t>(y) * rowBytes;
        if (scratch) {
            for (int x = 0; x < w; ++x) {
                std::memcpy(scratch + x * 4, row + (w - 1 - x) * 4, 3);
                scratch[x * 4 + 3] = row[x * 4 + 3];
            }
            std::memcpy(row, scratch, rowBytes);
        } else {
            for (int x = 0; x < w / 2; ++x) {
                std::uint8_t* a = row + x * 4;
                std::uint8_t* b = row + (w - 1 - x) * 4;
                std::swap(a[0], b[0]);
                std::swap(a[1], b[1]);
                std::swap(a[2], b[2]);
            }
        }
    }
    return true;
}

void CImageDIB::RotateByAngle(float angle, std::uint8_t* scratch) {
    if (!scratch || !HasPixels() || !(angle > 1.1920929e-7f))
        return;
    const double theta = -angle * 3.14159265358979323846 / 180.0;
    double c = std::cos(theta);
    double s = std::sin(theta);
    if (std::fabs(c) < 0x1p-52)
        c = 0.0;
    if (std::fabs(s) < 0x1p-52)
        s = 0.0;
    const int w = m_header.width;
    const int h = GetHeight();
    // The picture turns about its middle, so that it stays in place: a half turn of the
    // preview shows the same picture upside down, not an empty one.
    const double midX = w / 2.0;
    const double midY = h / 2.0;
    // Bounding box of the rotated corners, clipped to the picture.
    double minX = w, minY = h, maxX = 0, maxY = 0;
    const double cornersX[4] = {-midX, midX, -midX, midX};
    const double cornersY[4] = {-midY, -midY, midY, midY};
    for (int i = 0; i < 4; ++i) {
        const double x = cornersX[i] * c - cornersY[i] * s + midX;
        const double y = cornersX[i] * s + cornersY[i] * c + midY;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    const int left = std::max(0, static_cast<int>(std::floor(minX)));
    const int top = std::max(0, static_cast<int>(std::floor(minY)));
    const int right = std::min(w, static_cast<int>(std::ceil(maxX)));
    const int bottom = std::min(h, static_cast<int>(std::ceil(maxY)));
    std::memcpy(scratch, m_pixels.GetData(), static_cast<std::size_t>(m_byteCount));
    const std::uint32_t rowBytes = GetRowBytes();
    for (int y = top; y < bottom; ++y) {
        const double py = y + 0.5 - midY;
        for (int x = left; x < right; ++x) {
            // The inverse rotation of the pixel's centre finds the source pixel that lands here.
            const double px = x + 0.5 - midX;
            const long sx = static_cast<long>(std::floor(px * c + py * s + midX));
            const long sy = static_cast<long>(std::floor(-px * s + py * c + midY));
            if (sx < 0 || sy < 0 || sx >= w || sy >= h)
                continue;
            std::memcpy(m_pixels.GetData() + static_cast<std::size_t>(y) * rowBytes + x * 4u,
                        scratch + static_cast<std::size_t>(sy) * rowBytes + sx * 4u, 3);
        }
    }
}

CImageDIB::CStretch CImageDIB::CalcStretchParams(const CRect& dst, const CRect& src) const {
    CStretch s;
    s.dx = dst.left;
    s.dy = dst.top;
    s.dw = dst.Width();
    s.dh = dst.Height();
    CRect source = IsStretchDrawingOn() ? src : dst;
    s.sx = source.left;
    s.sy = GetHeight() - source.bottom;
    s.sw = std::min(source.Width(), m_header.width);
    s.sh = std::min(source.Height(), GetHeight());
    return s;
}

QImage CImageDIB::AsQImage() const {
    if (!HasPixels())
        return QImage();
    return QImage(m_pixels.GetData(), m_header.width, GetHeight(), static_cast<qsizetype>(GetRowBytes()),
                  QImage::Format_RGB32);
}

bool CImageDIB::DrawSingle(QPainter* painter, const CStretch& s, const CRect&) {
    // The source origin counts from the bottom row; back to the top row of the area.
    const int top = GetHeight() - s.sy - s.sh;
    if (s.sw <= 0 || s.sh <= 0 || s.dw == 0 || s.dh == 0 || top < 0 || s.sx < 0)
        return false;
    StretchOnto(painter, QRect(s.dx, s.dy, s.dw, s.dh), SourceImage(*this, s.sx, top, s.sw, s.sh));
    return true;
}

bool CImageDIB::DrawBanded(QPainter* painter, const CStretch& s) {
    const int top = GetHeight() - s.sy - s.sh;
    if (s.sw <= 0 || s.sh <= 0 || s.dw <= 0 || s.dh <= 0 || top < 0 || s.sx < 0)
        return false;
    const int rows = std::max(1, std::min(kBandBytes / (s.sw * 4), kBandBytes / (s.dw * 4)));
    std::vector<std::uint8_t> band(static_cast<std::size_t>(rows) * s.sw * 4);
    QImage whole = AsQImage();
    if (IsBottomUp())
        whole = whole.mirrored(false, true);
    const auto rowBytes = static_cast<std::size_t>(whole.bytesPerLine());
    bool result = false;
    // Each band covers its share of the destination height, so that the bands together
    // draw the picture the single stretch draws.
    for (int first = 0; first < s.sh; first += rows) {
        // The last band stops at the last row of the area.
        const int count = std::min(rows, s.sh - first);
        for (int r = 0; r < count; ++r)
            std::memcpy(band.data() + static_cast<std::size_t>(r) * s.sw * 4,
                        whole.constBits() + static_cast<std::size_t>(top + first + r) * rowBytes + s.sx * 4u,
                        static_cast<std::size_t>(s.sw) * 4);
        const QImage image(band.data(), s.sw, count, s.sw * 4, QImage::Format_RGB32);
        const int from = s.dy + static_cast<int>(static_cast<std::int64_t>(first) * s.dh / s.sh);
        const int to = s.dy + static_cast<int>(static_cast<std::int64_t>(first + count) * s.dh / s.sh);
        if (to <= from)
            continue;
        StretchOnto(painter, QRect(s.dx, from, s.dw, to - from), image);
        result = true;
    }
    return result;
}

bool CImageDIB::Draw(QPainter* painter, const CRect& dst, const CRect& src) {
    if (!painter || !HasPixels())
        return false;
    const CStretch s = CalcStretchParams(dst, src);
    if (!IsBandedDrawingOn())
        return DrawSingle(painter, s, src);
    return DrawBanded(painter, s);
}

bool CImageDIB::DrawCropMask(QPainter* painter, const CRect& dst, const CRect& src, const CRect& crop,
                             const CRect& display, ECropMaskMode mode, std::uint32_t maskColour) {
    if (!painter || !HasPixels())
        return false;
    if (dst.IsRectEmpty() || src.IsRectEmpty() || crop.IsRectEmpty() || display.IsRectEmpty() ||
        (crop.left <= src.left && crop.top <= src.top && crop.right >= src.right && crop.bottom >= src.bottom))
        return Draw(painter, dst, src);
    const CStretch s = CalcStretchParams(dst, src);
    const int top = GetHeight() - s.sy - s.sh;
    if (s.sw <= 0 || s.sh <= 0 || top < 0 || s.sx < 0)
        return false;
    // A copy of its own: the mask never reaches the picture.
    QImage area = SourceImage(*this, s.sx, top, s.sw, s.sh).copy();
    const float scaleX = m_scaled ? m_scaleX / static_cast<float>(m_header.width)
                                  : static_cast<float>(m_header.width) / static_cast<float>(dst.Width());
    const float scaleY = m_scaled ? m_scaleY / static_cast<float>(GetHeight())
                                  : static_cast<float>(GetHeight()) / static_cast<float>(dst.Height());
    TraceLog(eTracePreview,
             "DrawCropMask dst:(%d,%d,%d,%d) src:(%d,%d,%d,%d) excl:(%d,%d,%d,%d) disp:(%d,%d,%d,%d) "
             "sx:%.3f sy:%.3f",
             dst.left, dst.top, dst.right, dst.bottom, src.left, src.top, src.right, src.bottom, crop.left,
             crop.top, crop.right, crop.bottom, display.left, display.top, display.right, display.bottom,
             static_cast<double>(scaleX), static_cast<double>(scaleY));
    const std::uint8_t fill[3] = {static_cast<std::uint8_t>(maskColour >> 16), static_cast<std::uint8_t>(maskColour >> 8),
                                  static_cast<std::uint8_t>(maskColour)};
    for (int y = 0; y < area.height(); ++y) {
        std::uint8_t* row = area.scanLine(y);
        const int py = top + y;
        const bool rowInside = py >= crop.top && py < crop.bottom;
        for (int x = 0; x < area.width(); ++x) {
            const int px = s.sx + x;
            if (rowInside && px >= crop.left && px < crop.right)
                continue;
            std::uint8_t* p = row + x * 4;
            if (mode == ECropMaskMode::eFill) {
                p[0] = fill[0];
                p[1] = fill[1];
                p[2] = fill[2];
            } else {
                for (int k = 0; k < 3; ++k)
                    p[k] = static_cast<std::uint8_t>((p[k] * 100 + 127) / 255);
            }
        }
    }
    StretchOnto(painter, QRect(s.dx, s.dy, s.dw, s.dh), area);
    return true;
}
