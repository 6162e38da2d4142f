// The crop tool, the preview's default tool: a press grabs a handle or the inside of the crop
// frame, or starts a new frame at the click point, and the tracker's drag follows; the frame
// is then written into the image description, a new frame may run the automatic corrections,
// and the crop is recorded as a setup state. A click without a drag removes the crop.
//
// The correction pick tool of the histogram window's shadow, neutral and highlight pickers:
// a click samples the image and writes the colour into the correction's levels, or, for the
// neutral picker on a camera image, sets the camera's white balance.
#pragma once

#include <cstdint>

#include "ui/frame/ToolManager.h"

class CModeButton;
class CPreview;

class CCropToolHandler : public CToolHandler {
public:
    CCropToolHandler(const QCursor& cursor, CPreview* view, CModeButton* button);
    bool OnLButtonDown(unsigned flags, QPoint point) override;
    // The image size without refitting the zoom.
    bool OnLButtonUp(unsigned flags, QPoint point) override;
    // A handle under the mouse shows its cursor, the rest of the view the tool's.
    bool OnSetCursor(QWidget* window, bool overClient) override;

private:
    CPreview* m_pPreview;
};

class CCorrPickToolHandler : public CToolHandler {
public:
    // Pick kinds.
    static constexpr int kShadowPick = 0;
    static constexpr int kNeutralPick = 1;
    static constexpr int kHighlightPick = 2;

    CCorrPickToolHandler(const QCursor& cursor, CPreview* view, CModeButton* button, int kind);
    bool OnLButtonDown(unsigned flags, QPoint point) override;
    // Also called by the detail views with a colour picked there.
    void ApplyPickedColor(std::uint16_t red, std::uint16_t green, std::uint16_t blue) override;

    int m_nPickKind;

private:
    CPreview* m_pPreview;
};
