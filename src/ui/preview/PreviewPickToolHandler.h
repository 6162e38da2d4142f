// The preview pick tool (tool slot 5): while it is active the frame of the selected detail
// view follows the pointer over the preview as a ghost image, and a click moves the selected
// view (with Alt, every view) to that place. The detail window creates it and selects it.
// What the tool asks of the preview and of the detail window goes through IPreviewPickHost.
#pragma once

#include <cstdint>

#include "ui/frame/DragGhostImage.h"
#include "ui/frame/ToolManager.h"
#include "ui/kit/Rect.h"

// The preview and the detail window as the pick tool sees them. Points are in preview
// image pixels unless said otherwise.
class IPreviewPickHost {
public:
    virtual ~IPreviewPickHost() = default;
    virtual bool IsAppClosing() = 0;
    virtual bool HasPreview() = 0;
    virtual bool HasDetailWindow() = 0;
    virtual bool PreviewHasImage() = 0;
    // The preview image's rectangle at its zoom (origin 0, 0); empty without an image.
    virtual CRect GetPreviewImageRect() = 0;
    virtual QPoint GetScrollPosition() = 0;
    // The part of the preview's client area that shows image, and the whole client area.
    virtual CRect GetVisibleImageArea() = 0;
    virtual CRect GetClientRect() = 0;
    // The pointer lies over the preview's visible image area.
    virtual bool IsCursorOverPreviewImage() = 0;
    // The pointer in the preview's client coordinates.
    virtual QPoint GetCursorPosition() = 0;
    virtual bool IsPreviewBusy() = 0;
    virtual bool IsAppIdle() = 0;
    virtual bool IsAltHeld() = 0;
    // No file source, the preview has an image and the window is not in camera mode.
    virtual bool IsShowingScannerPreview() = 0;
    // The window the ghost is drawn over (the preview).
    virtual QWidget* GetGhostWindow() = 0;
    // The rectangle the selected detail view would cover when centred on the point; empty
    // when there is none.
    virtual CRect DetailRectAt(QPoint point) = 0;
    // Unlocks every locked view (lock button unchecked).
    virtual void UnlockAllViews() = 0;
    // A selected view exists and is not locked.
    virtual bool IsSelectedViewMovable() = 0;
    // Clears the selected view's placing flag and centres it at the fractions of the image.
    virtual void CentreSelectedViewAt(double fx, double fy) = 0;
    // With `all` every view takes the selected view's place; the placed views update.
    virtual void PlaceViews(bool all) = 0;
    virtual void DeselectAll() = 0;
    // Ends the preview window's pick (its pick timer and flags).
    virtual void EndPreviewPick() = 0;
    virtual void FocusPreview() = 0;
    virtual void FocusDetailWindow() = 0;
    // Marks the preview as having had a pick click.
    virtual void MarkPickClick() = 0;
};

class CPreviewPickToolHandler : public CToolHandler {
public:
    // The synthetic move code of a placement the detail window asks for: the ghost moves even
    // when the pointer is outside the visible image area.
    static constexpr int kSyntheticMove = -7913;

    CPreviewPickToolHandler(const QCursor& cursor, QWidget* view, IPreviewPickHost* host);
    ~CPreviewPickToolHandler() override;

    bool OnLButtonDown(unsigned flags, QPoint point) override;
    // `flags` is the move's code (kSyntheticMove for a placement asked by the detail window).
    bool OnMouseMove(unsigned flags, QPoint point) override;
    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    bool Deactivate(int nextTool) override;
    bool OnSetCursor(QWidget* window, bool overClient) override;
    // The detail window painted while the tool is active: the ghost takes the detail
    // rectangle at the point (preview pixels) when that changed.
    void RefreshGhostAt(QPoint point);
    // Moves the ghost to the selected view's region at a point of the preview's client area,
    // whether or not the pointer is over the visible image.
    bool MoveGhost(int x, int y) { return OnMouseMove(static_cast<unsigned>(kSyntheticMove), QPoint(x, y)); }
    // MoveGhost at the pointer when it lies in the preview's client area.
    bool MoveGhostToCursor();
    // The ghost follows the pointer (it is ended by the tool's end event and deactivation).
    bool IsPicking() const { return m_bGhostShowing; }

    bool IsGhostShowing() const { return m_bGhostShowing; }
    bool HasMoved() const { return m_bMoved; }
    const CDragGhostImage& GetGhost() const { return m_Ghost; }

private:
    bool CommonConditionsHold();
    QPoint ClampToImage(QPoint point, const CRect& image) const;
    CRect DragLimit();

    IPreviewPickHost* m_pHost;
    CDragGhostImage m_Ghost;
    bool m_bGhostShowing = false;
    bool m_bMoved = false;
};
