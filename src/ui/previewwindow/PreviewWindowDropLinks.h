// The preview window's answers to its view's drop handling: the capture folder's list, the
// drop question, the opening of a dropped file as the image and the Shift key.
#pragma once

#include "ui/preview/PreviewDrops.h"
#include "ui/previewwindow/PreviewWindow.h"

class CPreviewWindow::CDropLinks : public IPreviewDropLinks {
public:
    explicit CDropLinks(CPreviewWindow& window) : m_window(window) {}
    bool HasCaptureFolder() override;
    int FindImageIndex(const CFileSpec& spec) override;
    bool RunDropDialog(bool overlayPreset, bool& open) override;
    bool OpenCurrentImage(const CFileSpec& spec) override;
    // The application's live video window, when it exists, lays the file over its view.
    void LoadLiveVideoOverlay(const std::u16string& path) override;
    // The overlay toggle and the opacity slider follow the preview.
    void OverlayImageLoaded() override { m_window.UpdateOverlayControls(); }
    bool IsShiftDown() override;

private:
    CPreviewWindow& m_window;
};
