// CCaptureFlow: the capture flow of a camera back. So far only what the setup store and the
// image data ask of it: the image settings stored in the capture file that is open, the
// current correction record and image description of its image data, and for the image
// data's capture link the current shot's film curve kind and its lens corrections.
#pragma once

#include <cstdint>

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

    // Film curve kind of the current shot; 2 when there is none.
    virtual int GetFilmCurveType() { return 2; }
    // Whether the current shot has source information with lens data.
    virtual bool HasSourceInformation() { return false; }
    // Applies the shot's lens corrections (chromatic aberration, vignetting) to `count`
    // pixels at (x, y) of an image of the given size; true when they were corrected.
    virtual bool ApplyLensCorrections(std::uint16_t* /*pixels*/, int /*count*/, int /*width*/, int /*height*/,
                                      int /*x*/, int /*y*/, std::int32_t /*colorTemperature*/,
                                      std::int32_t /*vignetteAmount*/) {
        return false;
    }
};
