// The thumbnail viewer's rubber band: a press on empty space of the grid starts a band that
// follows the mouse until the button comes up (or Escape, or the loss of the mouse grab),
// then selects the icons whose cells it meets. CIconFetcherToolHandler is the viewer's mouse
// tool, CIconFetcherTracker the band itself.
#pragma once

#include "ui/frame/ToolManager.h"
#include "ui/preview/CropTracker.h"

class CIconViewer;

class CIconFetcherTracker : public CCropTracker {
public:
    explicit CIconFetcherTracker(CIconViewer* viewer);
    ~CIconFetcherTracker() override;

    // The band as drawn.
    void Draw(QPainter* painter) const { CCropTracker::Draw(painter); }
    // Every rectangle is accepted as it is.
    bool AdjustRect(int handle, CRect& rect, const CRect& old) override;

    CIconViewer* GetViewer() const { return m_pViewer; }

    // True while a live selection is drawn.
    bool m_bShowing = false;

private:
    CIconViewer* m_pViewer;
};

class CIconFetcherToolHandler : public CToolHandler {
public:
    explicit CIconFetcherToolHandler(CIconViewer* viewer);
    ~CIconFetcherToolHandler() override;

    // The band from the press point (client coordinates) until the release; true when it
    // selected through a band that is not empty.
    bool OnLButtonDown(unsigned flags, QPoint point) override;
    bool OnLButtonUp(unsigned flags, QPoint point) override;
    bool OnSetCursor(QWidget* window, bool overClient) override;

    CIconFetcherTracker* GetTracker() const { return m_pTracker; }
    // The document rectangle of the last band (empty when it selected nothing).
    const CRect& GetLastBand() const { return m_lastBand; }

private:
    CIconFetcherTracker* m_pTracker = nullptr;
    CIconViewer* m_pViewer;
    CRect m_lastBand;
};
