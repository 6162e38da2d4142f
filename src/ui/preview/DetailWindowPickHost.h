// The preview pick tool's view of the detail window and the preview it places views on.
#pragma once

#include "ui/preview/PreviewPickToolHandler.h"

class TDetailWindow;
class QWidget;

class CDetailWindowPickHost : public IPreviewPickHost {
public:
    explicit CDetailWindowPickHost(TDetailWindow& window) : m_window(window) {}

    // The preview widget (the tool's view) and its client area (the ghost's window).
    QWidget* GetPreviewWidget();
    QWidget* GetPreviewClient();

    bool IsAppClosing() override;
    bool HasPreview() override;
    bool HasDetailWindow() override { return true; }
    bool PreviewHasImage() override;
    CRect GetPreviewImageRect() override;
    QPoint GetScrollPosition() override;
    CRect GetVisibleImageArea() override;
    CRect GetClientRect() override;
    bool IsCursorOverPreviewImage() override;
    QPoint GetCursorPosition() override;
    bool IsPreviewBusy() override;
    bool IsAppIdle() override;
    bool IsAltHeld() override;
    bool IsShowingScannerPreview() override;
    QWidget* GetGhostWindow() override { return GetPreviewClient(); }
    CRect DetailRectAt(QPoint point) override;
    void UnlockAllViews() override;
    bool IsSelectedViewMovable() override;
    void CentreSelectedViewAt(double fx, double fy) override;
    void PlaceViews(bool all) override;
    void DeselectAll() override;
    void EndPreviewPick() override;
    void FocusPreview() override;
    void FocusDetailWindow() override;
    // The preview keeps no mark of its own for a pick click here.
    void MarkPickClick() override {}

private:
    TDetailWindow& m_window;
};
