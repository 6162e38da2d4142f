// CCaptureFlow: the capture flow of a camera back as the image data sees it through its
// capture link: the current shot's film curve kind and its lens corrections. This form
// knows no shot; the capture flow is built on it.
#pragma once

#include <cstdint>

class CCaptureFlow {
public:
    CCaptureFlow() = default;
    CCaptureFlow(const CCaptureFlow&) = delete;
    CCaptureFlow& operator=(const CCaptureFlow&) = delete;
    virtual ~CCaptureFlow() = default;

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
