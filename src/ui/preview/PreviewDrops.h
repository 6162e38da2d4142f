// What the preview's drop handling needs of the program around it: the capture folder's
// lookup, the drop dialog, the preview window's opening of a file, the live-video window's
// overlay and the Shift key.
#pragma once

#include <string>

#include "core/FileSpec.h"

class IPreviewDropLinks {
public:
    virtual ~IPreviewDropLinks() = default;
    // Whether the preview window has its capture flow with a thumbnail handler.
    virtual bool HasCaptureFolder() = 0;
    // The file's index in the capture folder, below 0 when it is not there.
    virtual int FindImageIndex(const CFileSpec& spec) = 0;
    // The drop dialog preset to "overlay" or "open": false for Cancel; else `open` tells
    // whether the user chose to open the file as the image.
    virtual bool RunDropDialog(bool overlayPreset, bool& open) = 0;
    // Opens the file as the preview window's current image.
    virtual bool OpenCurrentImage(const CFileSpec& spec) = 0;
    // Lays the file over the live-video view when that window exists.
    virtual void LoadLiveVideoOverlay(const std::u16string& path) = 0;
    // The preview window refreshes its overlay display: the preview loaded an overlay to
    // show now, or failed to load one.
    virtual void OverlayImageLoaded() = 0;
    virtual bool IsShiftDown() = 0;
};
