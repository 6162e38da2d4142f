#include "ui/preview/CropTracker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "ui/frame/AppLink.h"
#include "ui/kit/Geometry.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewTools.h"

namespace {

// Members of a rectangle.
enum ERectMember { eLeft, eTop, eRight, eBottom, eNoMember };

struct CHandleInfo {
    ERectMember x;
    ERectMember y;
    int cx, cy, hx, hy;
    int invX, invY;
};

constexpr CHandleInfo kHandles[8] = {
    {eLeft, eTop, 0, 0, 0, 0, 1, 3},      {eRight, eTop, 0, 0, -1, 0, 0, 2},
    {eRight, eBottom, 0, 0, -1, -1, 3, 1}, {eLeft, eBottom, 0, 0, 0, -1, 2, 0},
    {eLeft, eTop, 1, 0, 0, 0, 4, 6},      {eRight, eTop, 0, 1, -1, 0, 7, 5},
    {eLeft, eBottom, 1, 0, 0, -1, 6, 4},   {eLeft, eTop, 0, 1, 0, 0, 5, 7},
};

int& MemberOf(CRect& r, ERectMember m) {
    switch (m) {
    case eLeft:
        return r.left;
    case eTop:
        return r.top;
    case eRight:
        return r.right;
    default:
        return r.bottom;
    }
}

int MemberValue(const CRect& r, ERectMember m) {
    return MemberOf(const_cast<CRect&>(r), m);
}

// The member on the other side; a member's sign is +1 for left and top, -1 for right and
// bottom.
ERectMember OppositeOf(ERectMember m) {
    static constexpr ERectMember kOpposite[] = {eRight, eBottom, eLeft, eTop};
    return kOpposite[m];
}
int SignOf(ERectMember m) {
    return m == eLeft || m == eTop ? 1 : -1;
}

CRect Normalized(CRect r) {
    r.NormalizeRect();
    return r;
}

CRect Grown(CRect r, int d) {
    return CRect(r.left - d, r.top - d, r.right + d, r.bottom + d);
}

bool ContainsPoint(const CRect& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

CRect IntersectRects(const CRect& a, const CRect& b) {
    const CRect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                  std::min(a.bottom, b.bottom));
    return r.IsRectEmpty() ? CRect() : r;
}

QPoint ScrollOf(const QAbstractScrollArea* view) {
    if (!view)
        return QPoint();
    return QPoint(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
}

} // namespace

// The tracking loop's state; it outlives the tracker when the tracker goes mid-drag.
struct CCropTracker::CTrackState {
    QEventLoop loop;
    QPointer<QWidget> window;
    QPointer<QWidget> clipWindow;
    int handle = 0;
    // ERectMember values.
    int xMember = 4;
    int yMember = 4;
    int xDiff = 0;
    int yDiff = 0;
    int width0 = 0;
    int height0 = 0;
    bool moved = false;
    bool alive = true;
    bool cancelled = false;
};

// Feeds the tracking loop with the application's events.
class CCropTrackFilter : public QObject {
public:
    explicit CCropTrackFilter(CCropTracker* tracker) : m_tracker(tracker) {}
    bool eventFilter(QObject* receiver, QEvent* event) override {
        return m_tracker->HandleTrackEvent(receiver, event);
    }

private:
    CCropTracker* m_tracker;
};

CCropTracker::CCropTracker() {
    Construct();
}

CCropTracker::CCropTracker(QWidget* owner) {
    Construct();
    m_pOwnerWnd = owner;
    m_pView = qobject_cast<QAbstractScrollArea*>(owner);
}

CCropTracker::CCropTracker(IPreviewWindowLink* previewWindow, CImageData* imageData) {
    Construct();
    m_pPreviewWindow = previewWindow;
    m_pImageData = imageData;
}

CCropTracker::~CCropTracker() {
    // A drag in progress ends; its loop no longer touches this tracker.
    if (m_pTrack) {
        m_pTrack->alive = false;
        m_pTrack->loop.quit();
    }
}

void CCropTracker::Construct() {
    m_hDotPen = QPen(Qt::black, 0, Qt::DotLine);
    // The language pack's move and size cursors by handle, else the system's shapes.
    static constexpr int kCursorIds[10] = {4001, 4002, 4001, 4002, 4003, 4004, 4003, 4004, 4000, 4000};
    static constexpr Qt::CursorShape kShapes[10] = {
        Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeVerCursor,
        Qt::SizeHorCursor,   Qt::SizeVerCursor,   Qt::SizeHorCursor,   Qt::SizeAllCursor,   Qt::SizeAllCursor};
    for (int i = 0; i < 10; ++i)
        m_hCursors[static_cast<std::size_t>(i)] = LoadAppCursor(kCursorIds[i], kShapes[i]);
}

// --- handle geometry ---

int CCropTracker::GetHandleSize(const CRect* rect) const {
    const CRect& r = rect ? *rect : m_rect;
    int size = m_nHandleSize;
    if (!(m_nStyle & kResizeOutside)) {
        const int smaller = std::min(std::abs(r.Width()), std::abs(r.Height()));
        if (smaller < 2 * size)
            size = smaller / 2;
    }
    return size;
}

unsigned CCropTracker::GetHandleMask() const {
    unsigned mask = 0x0F;
    if (std::abs(m_rect.Width()) - 3 * m_nHandleSize >= 5)
        mask |= 0x50;
    if (std::abs(m_rect.Height()) - 3 * m_nHandleSize >= 5)
        mask |= 0xA0;
    return mask;
}

int CCropTracker::NormalizeHit(int hit) const {
    if (hit < 0 || hit > 7)
        return hit;
    if (m_rect.Width() < 0)
        hit = kHandles[hit].invX;
    if (m_rect.Height() < 0)
        hit = kHandles[hit].invY;
    return hit;
}

CRect CCropTracker::GetHandleRect(int handle) const {
    CRect r = Normalized(m_rect);
    if (m_nStyle & (kSolidLine | kDottedLine))
        r = Grown(r, 1);
    handle = NormalizeHit(handle);
    if (handle < 0 || handle > 7)
        return CRect();
    const int s = GetHandleSize(nullptr);
    if (m_nStyle & kResizeOutside)
        r = Grown(r, s - 1);
    const CHandleInfo& info = kHandles[handle];
    const int x = MemberValue(r, info.x) + s * info.hx + (r.Width() - s) * info.cx / 2;
    const int y = MemberValue(r, info.y) + s * info.hy + (r.Height() - s) * info.cy / 2;
    CRect result(x, y, x + s, y + s);
    if (handle == 4 || handle == 6) {
        result.left = r.left + 3;
        result.right = r.right - 3;
    } else if (handle == 5 || handle == 7) {
        result.top = r.top + 3;
        result.bottom = r.bottom - 3;
    }
    return result;
}

void CCropTracker::GetModifyPointers(int handle, int*& xMember, int*& yMember, int& x, int& y) {
    if (handle == kMoveHit)
        handle = 0;
    xMember = yMember = nullptr;
    if (handle < 0 || handle > 7)
        return;
    const CHandleInfo& info = kHandles[handle];
    if (info.invX != handle) {
        xMember = &MemberOf(m_rect, info.x);
        x = *xMember;
    } else {
        x = m_rect.left + std::abs(m_rect.Width()) / 2;
    }
    if (info.invY != handle) {
        yMember = &MemberOf(m_rect, info.y);
        y = *yMember;
    } else {
        y = m_rect.top + std::abs(m_rect.Height()) / 2;
    }
}

CRect CCropTracker::GetTrueRect() const {
    const int s = GetHandleSize(nullptr);
    int grow = (m_nStyle & (kHatchedBorder | kResizeOutside)) ? s - 1 : 0;
    if (m_nStyle & (kSolidLine | kDottedLine))
        grow += 1;
    return Grown(Normalized(m_rect), grow);
}

int CCropTracker::HitTestHandles(int x, int y) const {
    if (!ContainsPoint(GetTrueRect(), x, y))
        return kNoHit;
    const unsigned mask = GetHandleMask();
    for (int handle = 0; handle < 8; ++handle)
        if ((mask & (1u << handle)) && ContainsPoint(GetHandleRect(handle), x, y))
            return handle;
    if (m_nStyle & kHatchedBorder)
        return kMoveHit;
    return ContainsPoint(Grown(Normalized(m_rect), 1), x, y) ? kMoveHit : kNoHit;
}

int CCropTracker::HitTest(int x, int y) const {
    if (!ContainsPoint(GetTrueRect(), x, y))
        return kNoHit;
    if (m_nStyle & (kResizeInside | kResizeOutside))
        return HitTestHandles(x, y);
    return kMoveHit;
}

bool CCropTracker::AcceptsPoint(int, int) const {
    return false;
}

bool CCropTracker::SetCursor(QWidget* view) {
    if (!view)
        return false;
    const QPoint p = view->mapFromGlobal(QCursor::pos());
    int hit = HitTest(p.x(), p.y());
    if (hit == kNoHit)
        return false;
    hit = NormalizeHit(hit);
    if (hit == kMoveHit && !ContainsPoint(m_rect, p.x(), p.y()) && (m_nStyle & kHatchedBorder))
        hit = kBorderMoveHit;
    view->setCursor(m_hCursors[static_cast<std::size_t>(hit)]);
    return true;
}

// --- view and coordinates ---

QAbstractScrollArea* CCropTracker::GetView() const {
    if (m_pView)
        return m_pView;
    return m_pPreviewView;
}

QPoint CCropTracker::GetScrollOffset() const {
    return ScrollOf(GetView());
}

void CCropTracker::OffsetByScroll(bool toDocument) {
    QAbstractScrollArea* view = GetView();
    if (!view)
        return;
    const QPoint scroll = ScrollOf(view);
    const int sign = toDocument ? 1 : -1;
    m_rect.OffsetRect(sign * scroll.x(), sign * scroll.y());
}

void CCropTracker::SetFromDocumentRect(const CRect& document) {
    CRect r = Normalized(document);
    const QPoint scroll = GetScrollOffset();
    r.OffsetRect(-scroll.x(), -scroll.y());
    const bool xInOrder = m_rect.left < m_rect.right;
    const bool yInOrder = m_rect.top < m_rect.bottom;
    m_rect.left = xInOrder ? r.left : r.right;
    m_rect.right = xInOrder ? r.right : r.left;
    m_rect.top = yInOrder ? r.top : r.bottom;
    m_rect.bottom = yInOrder ? r.bottom : r.top;
}

void CCropTracker::NormalizeRect() {
    m_rect.NormalizeRect();
}

CRect CCropTracker::GetDocumentRect() const {
    CRect r = Normalized(m_rect);
    if (m_pTrack) {
        const QPoint scroll = GetScrollOffset();
        r.OffsetRect(scroll.x(), scroll.y());
    }
    return r;
}

CRect CCropTracker::GetBoundsRect() const {
    QAbstractScrollArea* view = GetView();
    if (!view)
        return m_pOwnerWnd ? CRect(m_pOwnerWnd->rect()) : CRect();
    if (const auto* preview = dynamic_cast<const CPreview*>(view))
        return preview->m_rcImage;
    CRect r(view->viewport()->rect());
    const QPoint scroll = ScrollOf(view);
    r.OffsetRect(scroll.x(), scroll.y());
    return r;
}

void CCropTracker::LimitSizeToBounds(CRect& rect) {
    if (!m_pPreviewWindow || !m_pImageData)
        return;
    const CRect bounds = GetBoundsRect();
    const CRect before = rect;
    rect.right = rect.left + std::min(rect.Width(), bounds.Width());
    rect.bottom = rect.top + std::min(rect.Height(), bounds.Height());
    if (!(rect == before))
        CommitCropFrame(true);
}

// --- constraints ---

bool CCropTracker::AdjustRect(int handle, CRect&, const CRect& old) {
    if (handle != kMoveHit && handle >= 0 && handle < 8) {
        const CHandleInfo& info = kHandles[handle];
        const ERectMember xm = info.invX != handle ? info.x : eNoMember;
        const ERectMember ym = info.invY != handle ? info.y : eNoMember;
        auto enforce = [this](ERectMember member, int extent, int minimum) {
            const int a = m_bAllowInvert ? std::abs(extent) : extent;
            if (member == eNoMember || a >= minimum)
                return;
            const int sign = a == 0 ? 1 : extent / a;
            const ERectMember opposite = OppositeOf(member);
            MemberOf(m_rect, member) = MemberOf(m_rect, opposite) + sign * minimum * -SignOf(member);
        };
        enforce(xm, m_rect.Width(), m_sizeMin.width());
        enforce(ym, m_rect.Height(), m_sizeMin.height());
    }
    const CRect bounds = GetBoundsRect();
    CRect document = Normalized(m_rect);
    const QPoint scroll = GetScrollOffset();
    document.OffsetRect(scroll.x(), scroll.y());
    if (m_bConstrain) {
        if (handle == kMoveHit) {
            ClampToBounds(document, bounds);
        } else if (m_fAspect != 0.0f) {
            SetFromDocumentRect(IntersectRects(document, m_rectAspectBounds));
            ApplyAspectRatio(handle);
        } else {
            SetFromDocumentRect(IntersectRects(document, bounds));
        }
    }
    int width = 0;
    bool accepted = true;
    if (!CheckZoomLimit(width)) {
        m_rect = old;
        if (handle == 0 || handle == 3 || handle == 7)
            m_rect.left = old.right - width;
        else
            m_rect.right = old.left + width;
        accepted = false;
    }
    CommitCropFrame(true);
    return accepted;
}

void CCropTracker::ClampToBounds(const CRect& d, const CRect& b) {
    if (d.left < 0)
        m_rect.OffsetRect(-d.left, 0);
    if (d.top < 0)
        m_rect.OffsetRect(0, -d.top);
    if (d.bottom > b.bottom)
        m_rect.OffsetRect(0, -(d.bottom - b.bottom));
    if (d.right > b.right)
        m_rect.OffsetRect(-(d.right - b.right), 0);
}

void CCropTracker::OnTrackEnd() {}

// --- drawing ---

void CCropTracker::DrawFrame(QPainter* painter, const CRect& frame) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    if (m_nStyle & (kSolidLine | kDottedLine)) {
        painter->setPen((m_nStyle & kDottedLine) ? m_hDotPen : QPen(Qt::black, 0));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRect(frame.left, frame.top, frame.Width() - 1, frame.Height() - 1));
    }
    if (m_nStyle & (kResizeInside | kResizeOutside)) {
        const unsigned mask = GetHandleMask();
        for (int handle = 0; handle < 8; ++handle)
            if (mask & (1u << handle))
                painter->fillRect(GetHandleRect(handle).ToQRect(), Qt::black);
    }
    painter->restore();
}

void CCropTracker::Draw(QPainter* painter) const {
    if (!painter || m_rect.IsRectEmpty())
        return;
    const CRect r = Normalized(m_rect);
    if (m_pPreviewWindow && m_pPreviewView) {
        const QSize total = m_pPreviewView->GetTotalSize();
        if (total.width() < r.Width() || total.height() < r.Height())
            return;
    }
    DrawFrame(painter, r);
}

void CCropTracker::DrawInDeviceUnits(QPainter* painter) const {
    if (!painter || m_rect.IsRectEmpty())
        return;
    painter->save();
    painter->resetTransform();
    DrawFrame(painter, Grown(Normalized(m_rect), 1));
    painter->restore();
}

void CCropTracker::DrawTrackerRect(const CRect& rect, QWidget* clipWindow, QPainter*, QWidget* window) {
    CRect r = Normalized(rect);
    if (clipWindow && window && clipWindow != window) {
        const QPoint shift = clipWindow->mapFromGlobal(window->mapToGlobal(QPoint(0, 0)));
        r.OffsetRect(shift.x(), shift.y());
    }
    int t = 0;
    if (!m_bFinalErase) {
        t = 1;
        if (m_nStyle & kHatchedBorder) {
            t = std::max(1, GetHandleSize(&r) - 1);
            r = Grown(r, t);
        }
    }
    m_rectLast = r;
    m_sizeLast = QSize(t, t);
    if (QWidget* target = clipWindow ? clipWindow : window)
        target->update();
}

CRect CCropTracker::GetFeedbackRect(int& thickness) const {
    thickness = m_sizeLast.width();
    if (!m_pTrack || thickness <= 0)
        return CRect();
    return m_rectLast;
}

void CCropTracker::PaintDragFeedback(QPainter* painter, QPoint offset) const {
    int t = 0;
    CRect r = GetFeedbackRect(t);
    if (r.IsRectEmpty())
        return;
    r.OffsetRect(offset.x(), offset.y());
    QRegion frame(r.ToQRect());
    frame -= QRegion(Grown(r, -t).ToQRect());
    painter->save();
    painter->setCompositionMode(QPainter::RasterOp_NotDestination);
    for (const QRect& band : frame)
        painter->fillRect(band, Qt::black);
    painter->restore();
}

// --- tracking ---

bool CCropTracker::Track(QWidget* window, bool allowInvert, QWidget* clipWindow, int x, int y) {
    m_rectTrackStart = m_rect;
    const int hit = HitTestHandles(x, y);
    if (hit < 0)
        return false;
    m_bAllowInvert = allowInvert;
    return TrackHandle(hit, window, clipWindow, x, y);
}

bool CCropTracker::TrackHandle(int handle, QWidget* window, QWidget* clipWindow, int x, int y) {
    if (!window || QWidget::mouseGrabber() || m_pTrack || handle < 0 || handle > kMoveHit)
        return false;
    const CRect saved = m_rect;
    auto state = std::make_shared<CTrackState>();
    state->window = window;
    state->clipWindow = clipWindow;
    state->handle = handle;
    state->width0 = m_rect.Width();
    state->height0 = m_rect.Height();
    const CHandleInfo& info = kHandles[handle == kMoveHit ? 0 : handle];
    const int h = handle == kMoveHit ? 0 : handle;
    state->xMember = info.invX != h ? info.x : eNoMember;
    state->yMember = info.invY != h ? info.y : eNoMember;
    int* xMember = nullptr;
    int* yMember = nullptr;
    int refX = 0;
    int refY = 0;
    GetModifyPointers(handle, xMember, yMember, refX, refY);
    state->xDiff = x - refX;
    state->yDiff = y - refY;

    window->grabMouse();
    m_pTrack = state;
    window->repaint();
    if (clipWindow)
        clipWindow->repaint();

    CCropTrackFilter filter(this);
    QCoreApplication* app = QCoreApplication::instance();
    const QMetaObject::Connection gone =
        QObject::connect(window, &QObject::destroyed, &state->loop, [state] { state->loop.quit(); });
    const QMetaObject::Connection quitting =
        QObject::connect(app, &QCoreApplication::aboutToQuit, &state->loop, [state] { state->loop.quit(); });
    app->installEventFilter(&filter);
    if (!IsAppClosing())
        state->loop.exec();
    app->removeEventFilter(&filter);
    QObject::disconnect(gone);
    QObject::disconnect(quitting);
    if (!state->alive)
        return false;

    m_pTrack.reset();
    if (state->window && QWidget::mouseGrabber() == state->window)
        state->window->releaseMouse();
    OnTrackEnd();
    // A drag cut short by the window's end or the application's closing changes nothing.
    if (!state->moved || state->cancelled || !state->window || IsAppClosing())
        m_rect = saved;
    m_bErase = false;
    m_bFinalErase = false;
    m_sizeLast = QSize(0, 0);
    if (state->window)
        state->window->update();
    if (state->clipWindow)
        state->clipWindow->update();
    return !(m_rect == saved);
}

void CCropTracker::EndTrack() {
    if (m_pTrack)
        m_pTrack->loop.quit();
}

bool CCropTracker::HandleTrackEvent(QObject* receiver, QEvent* event) {
    CTrackState* state = m_pTrack.get();
    if (!state)
        return false;
    QWidget* window = state->window;
    if (!window || IsAppClosing() || QWidget::mouseGrabber() != window) {
        state->cancelled = true;
        EndTrack();
        return false;
    }
    const QEvent::Type type = event->type();
    auto cancel = [&] {
        if (state->moved) {
            m_bErase = m_bFinalErase = true;
            DrawTrackerRect(m_rect, state->clipWindow, nullptr, window);
        }
        state->cancelled = true;
        EndTrack();
        return true;
    };
    if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        return cancel();
    if (receiver != window)
        return false;
    if (type == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
        return cancel();
    const bool release =
        type == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    if (type != QEvent::MouseMove && !release)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint p = mouse->position().toPoint();
    const CRect old = m_rect;
    if (state->xMember != eNoMember)
        MemberOf(m_rect, static_cast<ERectMember>(state->xMember)) = p.x() - state->xDiff;
    if (state->yMember != eNoMember)
        MemberOf(m_rect, static_cast<ERectMember>(state->yMember)) = p.y() - state->yDiff;
    if (state->handle == kMoveHit) {
        m_rect.right = m_rect.left + state->width0;
        m_rect.bottom = m_rect.top + state->height0;
    }
    AdjustRect(state->handle, m_rect, old);
    m_bFinalErase = release || !(mouse->buttons() & Qt::LeftButton);
    if (!(m_rect == old) || m_bFinalErase) {
        if (state->moved) {
            m_bErase = true;
            DrawTrackerRect(old, state->clipWindow, nullptr, window);
        }
        if (!release)
            state->moved = true;
        if (m_bFinalErase) {
            EndTrack();
            return true;
        }
    }
    if (!(m_rect == old)) {
        m_bErase = false;
        DrawTrackerRect(m_rect, state->clipWindow, nullptr, window);
    }
    return true;
}

// --- CImageTracker ---

CImageTracker::CImageTracker(QWidget* owner, QSize image) : CCropTracker(owner), m_image(image) {
    m_rect = CRect();
    FitToOwner(true);
}

int CImageTracker::HitTestHandles(int, int) const {
    return kMoveHit;
}

void CImageTracker::ClampToBounds(const CRect& d, const CRect& b) {
    if (d.top < b.top)
        m_rect.OffsetRect(0, b.top - d.top);
    if (d.left < b.left)
        m_rect.OffsetRect(b.left - d.left, 0);
    if (d.bottom > b.bottom)
        m_rect.OffsetRect(0, -(d.bottom - b.bottom));
    if (d.right > b.right)
        m_rect.OffsetRect(-(d.right - b.right), 0);
}

CRect CImageTracker::GetBoundsRect() const {
    CRect r = CCropTracker::GetBoundsRect();
    if (!m_rect.IsRectEmpty()) {
        // At least 5 pixels of the image stay inside the owner.
        const int w = m_rect.Width() - 5;
        const int h = m_rect.Height() - 5;
        r = CRect(r.left - w, r.top - h, r.right + w, r.bottom + h);
    }
    return r;
}

void CImageTracker::FitToOwner(bool remember) {
    if (!m_pOwnerWnd || m_image.isEmpty())
        return;
    const CRect client(m_pOwnerWnd->rect());
    m_rect = CRect(0, 0, m_image.width(), m_image.height());
    FitRectInRect(m_rect, client, remember);
    const int dx = (client.left + client.right) / 2 - (m_rect.left + m_rect.right) / 2;
    const int dy = (client.top + client.bottom) / 2 - (m_rect.top + m_rect.bottom) / 2;
    m_rect.OffsetRect(dx, dy);
    if (m_rect.left < client.left)
        m_rect.OffsetRect(client.left - m_rect.left, 0);
    if (m_rect.top < client.top)
        m_rect.OffsetRect(0, client.top - m_rect.top);
    if (m_rect.bottom > client.bottom)
        m_rect.OffsetRect(0, client.bottom - m_rect.bottom);
    if (m_rect.right > client.right)
        m_rect.OffsetRect(client.right - m_rect.right, 0);
    if (remember) {
        if (!client.IsRectEmpty()) {
            m_fRelativeX = static_cast<double>(m_rect.left) / client.Width();
            m_fRelativeY = static_cast<double>(m_rect.top) / client.Height();
        }
    } else {
        m_rect.OffsetRect(static_cast<int>(client.Width() * m_fRelativeX + 0.5) - m_rect.left,
                          static_cast<int>(client.Height() * m_fRelativeY + 0.5) - m_rect.top);
    }
}
