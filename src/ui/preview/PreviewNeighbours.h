// The windows around the preview view that it refreshes after a render and reports to: the
// main frame's status pane, the detail window, the navigator, the colour-info and histogram
// windows and the off-screen parameter window. Each is a small interface that its own
// window implements; the view reaches them through one record that the preview window
// fills (every entry may be null: that window does not exist).
#pragma once

#include <cstdint>
#include <string>

#include "ui/kit/Rect.h"

class CImageDIB;

class IPreviewStatusPane {
public:
    virtual ~IPreviewStatusPane() = default;
    virtual void SetStatusPaneText(int pane, const std::u16string& text) = 0;
    // The pane's preview progress: started with a text, stepped by the frame's timer.
    virtual void BeginStatusAnimation(int pane, const std::u16string& text) = 0;
    virtual void EndStatusAnimation(int pane) = 0;
};

class IPreviewDetailWindow {
public:
    virtual ~IPreviewDetailWindow() = default;
    virtual bool IsWindowVisible() = 0;
    virtual bool HasView() = 0;
    virtual void KillUpdate(std::uint32_t timeoutMs) = 0;
    virtual void UpdateFeedbackAll(int first, int view, int mode) = 0;
    virtual void UpdateCorrected_TS(int first, int flag) = 0;
    // The window's mark that it wants a full refresh, and its clearing.
    virtual bool IsFullRefreshMarked() = 0;
    virtual void ClearFullRefreshMark() = 0;
    // Its views refresh (the view has no image any more).
    virtual void RefreshViews() {}
};

class IPreviewNavigator {
public:
    virtual ~IPreviewNavigator() = default;
    // The off-screen picture and the visible part of the image (view coordinates).
    virtual void UpdateNavigator(const CImageDIB& image, const CRect& visible, int mode, int value) = 0;
};

class IPreviewColorInfo {
public:
    virtual ~IPreviewColorInfo() = default;
    virtual void RefreshMeasuringPoints() = 0;
};

class IPreviewHistogram {
public:
    virtual ~IPreviewHistogram() = default;
    virtual bool ShowsLiveHistogram() = 0;
    virtual void UpdateHistograms() = 0;
};

class IOffscreenParamWindow {
public:
    virtual ~IOffscreenParamWindow() = default;
    virtual bool IsWindowVisible() = 0;
    virtual void Refresh() = 0;
    virtual void Log(const std::string& line) = 0;
};

struct CPreviewNeighbours {
    IPreviewStatusPane* statusPane = nullptr;
    IPreviewDetailWindow* detailWindow = nullptr;
    IPreviewNavigator* navigator = nullptr;
    IPreviewColorInfo* colorInfo = nullptr;
    IPreviewHistogram* histogram = nullptr;
    IOffscreenParamWindow* offscreenParams = nullptr;
    // The threaded detail views switch (kThreadedDetailKey).
    bool threadedDetail = true;
};
