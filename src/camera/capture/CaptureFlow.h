// CCaptureFlow: the capture flow of a camera back. So far only what the setup store asks
// of it: the image settings stored in the capture file that is open, and the current
// correction record and image description of its image data.
#pragma once

class CImageCorrection;
class CImageDescription;
class CImageSetting;

class CCaptureFlow {
public:
    CCaptureFlow() = default;
    CCaptureFlow(const CCaptureFlow&) = delete;
    CCaptureFlow& operator=(const CCaptureFlow&) = delete;
    virtual ~CCaptureFlow() = default;

    // The setting of that index in the open capture file's list (-1: the file's current
    // setting); null when no capture file is open or the index is at or past the end. The
    // setting stays owned by the capture file.
    virtual CImageSetting* GetCurrentImageSetting(int /*index*/) { return nullptr; }
    // Whether the flow has image data, and that data's current records (null without).
    virtual bool HasImageData() { return false; }
    virtual CImageCorrection* GetCurrentCorrection() { return nullptr; }
    virtual CImageDescription* GetCurrentDescription() { return nullptr; }
};
