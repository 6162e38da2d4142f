#include "ui/tools/FramePic.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "film/Frame.h"
#include "film/FrameManager.h"
#include "ui/kit/MemDC.h"
#include "ui/tools/CustomFrameGeometry.h"
#include "ui/tools/CustomFrameWindow.h"

namespace {

constexpr std::uint8_t kOwnAperture = 255;

QColor Gray(int value) { return QColor(value, value, value); }

int RoundHalfUp(double value) { return static_cast<int>(std::floor(value + 0.5)); }
int RoundAway(double value) { return static_cast<int>(std::lround(value)); }

// Fills the rectangle clipped to the bounds (QRect right/bottom are inclusive; the
// rectangles here are given as edges, so the right and bottom edge are exclusive).
void FillEdges(QPainter& painter, const QRect& bounds, int left, int top, int right, int bottom, const QColor& color) {
    const QRect area = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).intersected(bounds);
    if (!area.isEmpty())
        painter.fillRect(area, color);
}

} // namespace

CFramePic::CFramePic(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

CFramePic::~CFramePic() {
    if (m_pOwner)
        m_pOwner->ForgetPicture(this);
}

void CFramePic::Bind(CFrameManager* manager, CFrameWindow* owner) {
    m_pFrameManager = manager;
    m_pOwner = owner;
}

void CFramePic::SetFrame(int frameId, bool force) {
    if (!m_pFrameManager || (frameId == m_Frame && !force))
        return;
    m_Frame = frameId;
    const int parent = m_pFrameManager->GetParentFrame(frameId);
    m_HolderFrame = parent != -1 ? parent : frameId;
    m_ApertureCount = std::max(1, m_pFrameManager->CountApertures(m_HolderFrame, false));
    m_Type = m_pFrameManager->FindFrame(m_HolderFrame, false) ? m_pFrameManager->GetFrameOption(m_HolderFrame) : 0;
    const SPictureSize size = PictureSizeForType(m_Type);
    m_PictureLength = size.length;
    m_PictureWidth = size.width;
    Redraw();
}

void CFramePic::Redraw() {
    update();
    repaint();
}

void CFramePic::paintEvent(QPaintEvent*) {
    // Drawn off screen and copied in one step, so that the picture never flickers.
    QPainter target(this);
    const QRect client(QPoint(0, 0), size());
    CMemDC memory(&target, client, false);
    memory->fillRect(client, palette().window().color());
    Draw(*memory.GetPainter(), client);
}

void CFramePic::Draw(QPainter& painter, const QRect& client) {
    m_HolderRect = QRect();
    m_MarkerRect = QRect();
    m_ShownLength = 0.0;
    if (!m_pFrameManager || m_Frame < 0 || client.height() <= 0)
        return;
    const CFrameManager& frames = *m_pFrameManager;
    const SPictureSize size = PictureSizeForType(m_Type);
    const int clientTop = client.top();
    const int clientBottom = client.top() + client.height(); // exclusive edge
    const double s = (clientBottom - clientTop) / m_PictureLength;
    const int p = RoundHalfUp(s * m_PictureWidth);
    const int e = RoundHalfUp(s * size.edge);
    const int m = RoundHalfUp(s * size.margin);
    const bool holderType = m_Type >= 0 && m_Type <= 3;

    double shown = m_PictureLength;
    if (holderType) {
        double end = 0.0;
        for (int i = 0; i <= m_ApertureCount; ++i) {
            const auto aperture = static_cast<std::uint8_t>(i);
            const int shownFrame = frames.ResolveFrameID(m_HolderFrame, aperture);
            const CFrame* frame = frames.FindFrame(shownFrame, false);
            end = std::max(end, frames.GetFrameOffset(m_HolderFrame, aperture) + (frame ? frame->fHeight : 0.0));
        }
        shown = ShownHolderLength(size.margin, size.edge, end);
    }
    m_ShownLength = shown;

    const int clientLeft = client.left();
    const int clientRight = client.left() + client.width();
    int top = clientTop;
    int bottom = clientTop + RoundHalfUp(s * shown);
    int left = (clientLeft + clientRight - p) / 2;
    int right = (clientLeft + clientRight + p) / 2;
    m_HolderRect = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));

    if (holderType) {
        FillEdges(painter, client, left, top, right, bottom, Gray(0x7D));
        if (m_Type <= 1) {
            FillEdges(painter, client, left, bottom + 1, right, bottom + e + 1, Qt::black);
            top += e;
            bottom += e;
        } else {
            top += e;
        }
        left += e;
        right -= e;
    }
    FillEdges(painter, client, left, top, right, bottom, m_Type == 4 ? Gray(0x3F) : QColor(Qt::black));
    top += m;
    if (m_Type == 3) {
        const int inset = static_cast<int>(4 * s);
        const int barTop = static_cast<int>(top - s * 0.5);
        FillEdges(painter, client, left + inset, barTop, right - inset, bottom, Qt::white);
        const int widen = static_cast<int>(s);
        FillEdges(painter, client, left + inset - widen, barTop + static_cast<int>(5 * s), right - inset + widen, bottom,
                  Qt::white);
    }
    bottom -= e;

    const int width = right - left;
    auto apertureRect = [&](double w, double o, double h, bool truncate) {
        const double insetValue = (1.0 - w / m_PictureWidth) * 0.5 * width;
        if (truncate) {
            const int inset = static_cast<int>(insetValue);
            const int rectTop = static_cast<int>(top + s * o);
            const int rectBottom = static_cast<int>(rectTop + s * h);
            return QRect(QPoint(left + inset, rectTop), QPoint(right - inset - 1, rectBottom - 1));
        }
        const int inset = RoundAway(insetValue);
        const int rectTop = top + RoundAway(s * o);
        const int rectBottom = rectTop + RoundAway(s * h);
        return QRect(QPoint(left + inset, rectTop), QPoint(right - inset - 1, rectBottom - 1));
    };
    const QColor apertureColor(0xF3, 0xF3, 0xF3);
    auto fillAperture = [&](double w, double o, double h) {
        const QRect rect = apertureRect(w, o, h, false).intersected(client);
        if (!rect.isEmpty())
            painter.fillRect(rect, apertureColor);
    };
    if (frames.GetFirstPhysicalApertureNo(m_HolderFrame) == -1) {
        const CFrame* holder = frames.FindFrame(m_HolderFrame, false);
        fillAperture(frames.GetFrameWidth(m_HolderFrame, kOwnAperture) - 0.4,
                     frames.GetFrameOffset(m_HolderFrame, kOwnAperture) + 0.35, (holder ? holder->fHeight : 0.0) - 0.7);
    } else {
        for (int i = 0; i <= m_ApertureCount; ++i) {
            const auto aperture = static_cast<std::uint8_t>(i);
            if (!frames.IsPhysicalAperture(m_HolderFrame, aperture))
                continue;
            // An aperture whose entry gives no physical size (the Letter holder's, for
            // one) answers the frame's width for its width but 0 for its height: it is
            // drawn at the frame's size, not as an empty strip.
            if (frames.GetPhysicalWidth(m_HolderFrame, aperture) < 0.1f ||
                frames.GetPhysicalHeight(m_HolderFrame, aperture) < 0.1f) {
                const int shownFrame = frames.ResolveFrameID(m_HolderFrame, aperture);
                const CFrame* frame = frames.FindFrame(shownFrame, false);
                fillAperture(frames.GetFrameWidth(m_HolderFrame, aperture) - 0.4,
                             frames.GetFrameOffset(m_HolderFrame, aperture) + 0.35,
                             (frame ? frame->fHeight : 0.0) - 0.7);
            } else {
                fillAperture(frames.GetPhysicalWidth(m_HolderFrame, aperture),
                             frames.GetPhysicalOffset(m_HolderFrame, aperture),
                             frames.GetPhysicalHeight(m_HolderFrame, aperture));
            }
        }
    }

    // The marker: black, white, black, each line kept inside the view.
    const CFrame* current = frames.FindFrame(m_Frame, false);
    QRect marker = apertureRect(frames.GetFrameWidth(m_Frame, kOwnAperture),
                                frames.GetFrameOffset(m_Frame, kOwnAperture), current ? current->fHeight : 0.0, true)
                       .adjusted(-3, -3, 3, 3);
    const QRect view = client.adjusted(0, 0, 0, 0);
    marker = MoveInside(marker, view);
    m_MarkerRect = marker;
    painter.setBrush(Qt::NoBrush);
    const QColor lines[] = {Qt::black, Qt::white, Qt::black};
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            marker = MoveInside(marker.adjusted(1, 1, -1, -1), view);
        painter.setPen(lines[i]);
        painter.drawRect(marker.adjusted(0, 0, -1, -1));
    }
}
