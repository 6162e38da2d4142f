// What the setup handler asks of the capture flow: the settings stored in the capture file that
// is open, and the records of the image data the flow holds. The camera's capture flow is this
// source.
#pragma once

class CImageCorrection;
class CImageDescription;
class CImageSetting;

class ICaptureSettingsSource {
public:
    virtual ~ICaptureSettingsSource() = default;
    // The setting of that index in the current file's list (-1: the current setting); null
    // without one. The setting stays owned by the source.
    virtual CImageSetting* GetCurrentImageSetting(int index) = 0;
    // Whether the source has image data, and that data's current records (null without).
    virtual bool HasImageData() = 0;
    virtual CImageCorrection* GetCurrentCorrection() = 0;
    virtual CImageDescription* GetCurrentDescription() = 0;
};
