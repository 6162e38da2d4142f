// An image laid semi-transparently over a view: placed to fit its frame with its aspect
// kept, moved and resized with the mouse through its tracker, and re-placed relative to
// the frame when the frame changes. CPreviewOverlayerImage binds it to the preview view,
// whose image rectangle is its frame.
#pragma once

#include <memory>
#include <string>

#include <QImage>

#include "ui/kit/Rect.h"
#include "ui/preview/CropTracker.h"

class CImageDescription;
class CPreview;
class QPainter;
class QPoint;
class QWidget;

class COverlayerImage {
public:
    // The relative centre of an overlay that has not been placed.
    static constexpr double kNotPlaced = -1000000.0;
    // Pixels of the overlay that stay inside the frame.
    static constexpr int kInsideMargin = 5;

    class COverlayerTracker : public CCropTracker {
    public:
        COverlayerTracker(QWidget* owner, COverlayerImage* image);
        ~COverlayerTracker() override;
        int HitTestHandles(int x, int y) const override;
        void ClampToBounds(const CRect& document, const CRect& bounds) override;
        void ApplyAspectRatio(int handle) override;
        CRect GetBoundsRect() const override;
        // The overlay never writes a crop frame.
        void CommitCropFrame(bool) override {}
        void UpdateTrackerRect() override {}
        bool CheckZoomLimit(int&) override { return true; }

        COverlayerImage* m_pImage = nullptr;
    };

    // Reads the file (format detected from its content); see IsValid.
    COverlayerImage(const std::string& pathUtf8, QWidget* owner);
    virtual ~COverlayerImage();
    COverlayerImage(const COverlayerImage&) = delete;
    COverlayerImage& operator=(const COverlayerImage&) = delete;

    // Draws the image at the overlay rectangle (painter in document coordinates) with the
    // opacity alpha maximum / 255; 1 when drawn.
    virtual int Draw(QPainter* painter);
    virtual CRect GetFrameRect() const;
    virtual CRect GetDocumentFrameRect() const { return GetFrameRect(); }
    virtual QPoint GetScrollPosition() const;
    // The image description whose zoom percentage a drag of the overlay starts from (none
    // here: 100 %).
    virtual const CImageDescription* GetImageDescription() const { return nullptr; }

    bool IsValid() const { return !m_image.isNull(); }
    const std::string& GetLastError() const { return m_lastError; }
    void Layout(bool keep);
    void FitToFrame();
    // A left-button press at the client point: move or resize; false when not handled.
    bool TrackMouse(const QPoint& point);
    void Invalidate();
    void SetAlphaMax(int alpha) { m_alphaMax = alpha & 0xFF; }
    int GetAlphaMax() const { return m_alphaMax; }

    QImage m_image;
    int m_alphaMax = 255;
    double m_fRelativeX = kNotPlaced;
    double m_fRelativeY = kNotPlaced;
    CRect m_rcOverlay;
    CRect m_rcLastFrame;
    int m_offset[2] = {0, 0};
    QWidget* m_pOwner = nullptr;
    std::unique_ptr<COverlayerTracker> m_pTracker;

protected:
    // The relative centre of the overlay rectangle against the frame.
    void StoreRelativeCentre(const CRect& frame);

private:
    std::string m_lastError;
};

class CPreviewOverlayerImage : public COverlayerImage {
public:
    CPreviewOverlayerImage(const std::string& pathUtf8, CPreview* view);

    int Draw(QPainter* painter) override;
    CRect GetFrameRect() const override;
    CRect GetDocumentFrameRect() const override;
    QPoint GetScrollPosition() const override;
    // The application's current description while the view has its preview window.
    const CImageDescription* GetImageDescription() const override;

    // The part of the visible rectangle the overlay covered at its last paint. The view
    // paints into the window's backing store, image first and overlay last, and the store
    // reaches the screen in one piece, so the overlay cannot flicker and is never cut out of
    // the view's clip: an area cut out would not keep the old screen pixels but come up as
    // the viewport's background under the half-transparent overlay.
    CRect m_rcDrawn;

private:
    CPreview* m_pPreview = nullptr;
};
