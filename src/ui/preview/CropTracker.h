// CCropTracker: the rubber-band rectangle with eight resize handles that the user drags over
// the preview to set the crop frame. It runs a modal tracking loop that moves or resizes its
// rectangle while the left button is held (the mouse grabbed by the window and a nested
// event loop fed by that window's mouse events and the Escape key), keeps the rectangle at
// least m_sizeMin large and inside its bounds, and draws its frame at rest. At rest m_rect is
// in document coordinates (client plus scroll position); during a drag in client
// coordinates of the tracking window. The conversion to and from the image's crop frame is
// left to the virtual operations PrepareTrack, ApplyAspectRatio, CommitCropFrame,
// UpdateTrackerRect and CheckZoomLimit, which the crop-frame mapping fills.
//
// CImageTracker places an image inside its owner window.
#pragma once

#include <array>
#include <memory>

#include <QCursor>
#include <QPen>
#include <QPointer>
#include <QSize>

#include "ui/kit/Rect.h"

class CImageData;
class CPreview;
class IPreviewWindowLink;
class QAbstractScrollArea;
class QEvent;
class QObject;
class QPainter;
class QWidget;

class CCropTracker {
public:
    // Style bits.
    static constexpr unsigned kSolidLine = 0x01;
    static constexpr unsigned kDottedLine = 0x02;
    static constexpr unsigned kHatchedBorder = 0x04;
    static constexpr unsigned kResizeInside = 0x08;
    static constexpr unsigned kResizeOutside = 0x10;
    // Hit codes beyond the handles 0 to 7.
    static constexpr int kNoHit = -1;
    static constexpr int kMoveHit = 8;
    static constexpr int kBorderMoveHit = 9;

    CCropTracker();
    // With an owner window; a scroll area is also the tracker's view.
    explicit CCropTracker(QWidget* owner);
    // The preview's tracker: its preview window and the current image data.
    CCropTracker(IPreviewWindowLink* previewWindow, CImageData* imageData);
    virtual ~CCropTracker();
    CCropTracker(const CCropTracker&) = delete;
    CCropTracker& operator=(const CCropTracker&) = delete;

    // --- Virtual operations ---
    // Constrains m_rect after a move of the handle (minimum size, bounds, aspect, zoom limit)
    // and commits it; false when the zoom limit put it back.
    virtual bool AdjustRect(int handle, CRect& rect, const CRect& old);
    // The drag feedback: remembers the rectangle and its border thickness for the window's
    // paint, which draws it inverted.
    virtual void DrawTrackerRect(const CRect& rect, QWidget* clipWindow, QPainter* painter, QWidget* window);
    virtual unsigned GetHandleMask() const;
    // The handle size for the rectangle (m_rect when null).
    virtual int GetHandleSize(const CRect* rect = nullptr) const;
    virtual int HitTestHandles(int x, int y) const;
    virtual bool AcceptsPoint(int x, int y) const;
    virtual void OnTrackEnd();
    // True when the zoom stays inside its limits; width is the narrowest allowed width.
    virtual bool CheckZoomLimit(int& width);
    // Moves m_rect (never resizes it) so that the document rectangle lies inside the bounds.
    virtual void ClampToBounds(const CRect& document, const CRect& bounds);
    virtual void ApplyAspectRatio(int handle);
    // Document coordinates.
    virtual CRect GetBoundsRect() const;
    // The crop-frame mapping: the drag's start state, the write of m_rect into the crop
    // frame, and the rebuild of m_rect from it.
    virtual void PrepareTrack(int handle, float aspect, float startZoom);
    virtual void CommitCropFrame(bool updateOutputSize);
    virtual void UpdateTrackerRect();
    // Takes the new image as the tracker's reference: the preview window's current image
    // data, the rectangle re-derived from its crop frame; with repaint the view redraws.
    void TakeImage(bool repaint);

    // --- Operations ---
    // m_pView, else the preview window's preview view, else none.
    QAbstractScrollArea* GetView() const;
    // The entry of a drag at a client position: false when no handle is hit.
    bool Track(QWidget* window, bool allowInvert, QWidget* clipWindow, int x, int y);
    // The modal loop; true when m_rect changed. False at once while any window holds the
    // mouse.
    bool TrackHandle(int handle, QWidget* window, QWidget* clipWindow, int x, int y);
    bool SetCursor(QWidget* view);
    int HitTest(int x, int y) const;
    int NormalizeHit(int hit) const;
    CRect GetHandleRect(int handle) const;
    // The members of m_rect a handle moves (null when it leaves that axis alone) and the
    // reference point of the drag.
    void GetModifyPointers(int handle, int*& xMember, int*& yMember, int& x, int& y);
    CRect GetTrueRect() const;
    // The frame at rest, in the painter's (document) coordinates.
    void Draw(QPainter* painter) const;
    void DrawInDeviceUnits(QPainter* painter) const;
    void OffsetByScroll(bool toDocument);
    void SetFromDocumentRect(const CRect& rect);
    void NormalizeRect();
    void LimitSizeToBounds(CRect& rect);

    // The preview view that stands for the preview window's view.
    void SetPreviewView(CPreview* view) { m_pPreviewView = view; }
    bool IsTracking() const { return m_pTrack != nullptr; }
    // m_rect in document coordinates, normalised: also during a drag.
    CRect GetDocumentRect() const;
    // The drag feedback in client coordinates of the tracking window (empty when none).
    CRect GetFeedbackRect(int& thickness) const;
    // Paints the drag feedback inverted; offset maps client to painter coordinates.
    void PaintDragFeedback(QPainter* painter, QPoint offset) const;

    // Fields, in the order of the record.
    IPreviewWindowLink* m_pPreviewWindow = nullptr;
    CImageData* m_pImageData = nullptr;
    QAbstractScrollArea* m_pView = nullptr;
    float m_fAspect = 0.0f;
    int m_nTrackStartWidth = 0;
    float m_fTrackStartZoom = 0.0f;
    float m_fStartCropRight = 0.0f;
    float m_fStartCropLeft = 0.0f;
    float m_fStartCropTop = 0.0f;
    float m_fStartCropBottom = 0.0f;
    CRect m_rectAspectBounds;
    QPen m_hDotPen;
    std::array<QCursor, 10> m_hCursors;
    QWidget* m_pOwnerWnd = nullptr;
    bool m_bAllowInvert = false;
    CRect m_rectLast;
    CRect m_rectTrackStart;
    QSize m_sizeLast{0, 0};
    bool m_bErase = false;
    bool m_bFinalErase = false;
    unsigned m_nStyle = kDottedLine;
    CRect m_rect;
    QSize m_sizeMin{8, 8};
    int m_nHandleSize = 4;
    bool m_bConstrain = true;

private:
    friend class CCropTrackFilter;
    struct CTrackState;

    void Construct();
    QPoint GetScrollOffset() const;
    void DrawFrame(QPainter* painter, const CRect& frame) const;
    // One event of the tracking loop; true when the loop took it.
    bool HandleTrackEvent(QObject* receiver, QEvent* event);
    void EndTrack();

    CPreview* m_pPreviewView = nullptr;
    std::shared_ptr<CTrackState> m_pTrack;
};

// Places an image (its pixel size) inside the owner window, keeping its position relative
// to the owner's client area.
class CImageTracker : public CCropTracker {
public:
    CImageTracker(QWidget* owner, QSize image);

    int HitTestHandles(int x, int y) const override;
    void ClampToBounds(const CRect& document, const CRect& bounds) override;
    CRect GetBoundsRect() const override;
    virtual void FitToOwner(bool remember);
    void SetRelativePosition(double x, double y) {
        m_fRelativeX = x;
        m_fRelativeY = y;
    }

    QSize m_image;
    double m_fRelativeX = 0.0;
    double m_fRelativeY = 0.0;
};
