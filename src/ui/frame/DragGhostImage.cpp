#include "ui/frame/DragGhostImage.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <QPainter>
#include <QWidget>

namespace {

constexpr std::uint8_t kGhostGrey = 211;
constexpr int kGhostFar = -100000;

// Whether the picture built last had its right and bottom sides; shared by all ghosts.
bool g_ghostRightEdge = true;
bool g_ghostBottomEdge = true;
bool g_ghostResetOnSizeChange = true;

bool DiffersByMoreThanOne(int a, int b) {
    return std::abs(a - b) > 1;
}

} // namespace

// The picture over the lock window: it shows the frame half-transparent and lets every
// mouse event through to the window below.
class CDragGhostImage::CGhostWidget : public QWidget {
public:
    CGhostWidget(QWidget* lock, const QImage& image) : QWidget(lock), m_image(image) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
        resize(image.size());
    }
    void SetImage(const QImage& image) {
        m_image = image;
        resize(image.size());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(0.5);
        painter.drawImage(0, 0, m_image);
    }

private:
    QImage m_image;
};

CDragGhostImage::CDragGhostImage() = default;

CDragGhostImage::~CDragGhostImage() {
    EndDrag();
}

void CDragGhostImage::SetResetOnSizeChange(bool reset) {
    g_ghostResetOnSizeChange = reset;
}

QWidget* CDragGhostImage::GetGhostWidget() const {
    return m_widget;
}

void CDragGhostImage::FillImage(std::uint8_t* buffer, int width, int height, bool rightEdge, bool bottomEdge,
                                std::uint32_t color, int thickness) const {
    if (!buffer || width <= 0 || height <= 0)
        return;
    std::memset(buffer, kGhostGrey, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const std::uint8_t red = color & 0xFF;
    const std::uint8_t green = (color >> 8) & 0xFF;
    const std::uint8_t blue = (color >> 16) & 0xFF;
    const bool grey = red == green && green == blue;
    const int t = thickness & 0xFF;
    auto frame = [&](int x, int y) {
        std::uint8_t* pixel =
            buffer + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4;
        pixel[0] = blue;
        pixel[1] = green;
        pixel[2] = red;
        if (grey)
            pixel[3] = red;
    };
    for (int y = 0; y < height; ++y) {
        const bool frameRow = y < t || (bottomEdge && y >= height - t);
        for (int x = 0; x < width; ++x) {
            if (frameRow || x < t || (rightEdge && x >= width - t))
                frame(x, y);
        }
    }
}

QPoint CDragGhostImage::GetHotSpot(int width, int height) const {
    return QPoint(width / 2, height / 2);
}

bool CDragGhostImage::SetPosition(QPoint point) {
    const bool changed = point != m_ptLast;
    m_ptLast = point;
    return changed;
}

void CDragGhostImage::DragMove(int x, int y) {
    if (HasImage() && m_widget)
        m_widget->move(x - m_ptHotSpot.x(), y - m_ptHotSpot.y());
}

int CDragGhostImage::DragLeave(QWidget*) {
    if (!HasImage())
        return 0;
    if (m_widget)
        m_widget->hide();
    return 1;
}

void CDragGhostImage::MoveToLast() {
    DragMove(m_ptDrag.x(), m_ptDrag.y());
}

void CDragGhostImage::BeginDrag(QWidget* lock, int x, int y) {
    m_widget = new CGhostWidget(lock, m_image);
    m_widget->move(x - m_ptHotSpot.x(), y - m_ptHotSpot.y());
    m_widget->show();
    m_widget->raise();
}

void CDragGhostImage::EndDrag() {
    delete m_widget.data();
    m_widget = nullptr;
}

void CDragGhostImage::ClearPositions() {
    m_bDragging = false;
    m_ptDrag = QPoint(kGhostFar, kGhostFar);
    m_ptHotSpot = QPoint(kGhostFar, kGhostFar);
    m_ptLast = QPoint(kGhostFar, kGhostFar);
    m_rcFrame = CRect();
    m_rcLast = CRect();
}

void CDragGhostImage::Reset() {
    if (HasImage()) {
        m_image = QImage();
        EndDrag();
    }
    ClearPositions();
}

void CDragGhostImage::SetFrameRect(const CRect& rect) {
    if ((DiffersByMoreThanOne(rect.Width(), m_rcFrame.Width()) ||
         DiffersByMoreThanOne(rect.Height(), m_rcFrame.Height())) &&
        g_ghostResetOnSizeChange)
        Reset();
    m_rcFrame = rect;
}

bool CDragGhostImage::DiffersFrom(const CRect& rect, bool comparePosition) const {
    if (DiffersByMoreThanOne(m_rcFrame.Width(), rect.Width()) ||
        DiffersByMoreThanOne(m_rcFrame.Height(), rect.Height()))
        return true;
    return comparePosition && (DiffersByMoreThanOne(m_rcFrame.left, rect.left) ||
                               DiffersByMoreThanOne(m_rcFrame.top, rect.top) ||
                               DiffersByMoreThanOne(m_rcFrame.right, rect.right) ||
                               DiffersByMoreThanOne(m_rcFrame.bottom, rect.bottom));
}

int CDragGhostImage::ShowAt(QWidget* lock, int x, int y, const CRect& clip, const CRect& content) {
    if (!lock)
        return 0;
    CRect frame = m_rcFrame;
    if (frame.Width() < 1 || frame.Height() < 1) {
        Reset();
        return 0;
    }
    // Keep the frame inside the view; the drag point becomes its centre.
    if (frame.left < clip.left)
        frame.OffsetRect(clip.left - frame.left, 0);
    if (frame.right > clip.right)
        frame.OffsetRect(clip.right - frame.right, 0);
    if (frame.top < clip.top)
        frame.OffsetRect(0, clip.top - frame.top);
    if (frame.bottom > clip.bottom)
        frame.OffsetRect(0, clip.bottom - frame.bottom);
    x = (frame.left + frame.right) / 2;
    y = (frame.top + frame.bottom) / 2;
    m_ptHotSpot = GetHotSpot(frame.Width(), frame.Height());
    // Cut where the image ends inside the view; the cut side stays open.
    bool rightEdge = true;
    bool bottomEdge = true;
    if (content.right != clip.right && frame.right > content.right) {
        frame.right = content.right;
        rightEdge = false;
    }
    if (content.bottom != clip.bottom && frame.bottom > content.bottom) {
        frame.bottom = content.bottom;
        bottomEdge = false;
    }
    if (frame.Width() < 0 || frame.Height() < 0)
        return 0;
    const bool rebuild = DiffersByMoreThanOne(frame.Width(), m_rcLast.Width()) ||
                         DiffersByMoreThanOne(frame.Height(), m_rcLast.Height()) ||
                         rightEdge != g_ghostRightEdge || bottomEdge != g_ghostBottomEdge || !m_bDragging;
    if (rebuild) {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(frame.Width()) * frame.Height() * 4);
        FillImage(buffer.data(), frame.Width(), frame.Height(), rightEdge, bottomEdge, m_crFrame,
                  m_nFrameWidth);
        g_ghostRightEdge = rightEdge;
        g_ghostBottomEdge = bottomEdge;
        m_image = frame.Width() > 0 && frame.Height() > 0
                      ? QImage(buffer.data(), frame.Width(), frame.Height(), frame.Width() * 4,
                               QImage::Format_RGB32)
                            .copy()
                      : QImage();
        ++m_nBuilds;
        if (rightEdge && bottomEdge)
            m_ptHotSpot = GetHotSpot(m_image.width(), m_image.height());
        if (m_widget)
            static_cast<CGhostWidget*>(m_widget.data())->SetImage(m_image);
    }
    int result = 0;
    if (HasImage()) {
        result = 1;
        if (!m_bDragging || !m_widget) {
            EndDrag();
            BeginDrag(lock, x, y);
        } else if (rebuild) {
            EndDrag();
            BeginDrag(lock, x, y);
        } else {
            DragMove(x, y);
        }
    }
    m_ptDrag = QPoint(x, y);
    m_rcLast = frame;
    return result;
}
