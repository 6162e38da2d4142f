// What the image data asks of the capture whose shot it shows: the shot's film curve kind,
// whether its lens is known, and the lens corrections of its pixels. The capture flow
// implements it and is installed with CImageData::SetCaptureLink.
#pragma once

#include <cstdint>

class ICaptureImageLink {
public:
    virtual ~ICaptureImageLink() = default;
    // Film curve kind of the current shot; 2 when there is none.
    virtual int GetFilmCurveType() = 0;
    // Whether the current shot's source information names a lens the lens table knows.
    virtual bool HasSourceInformation() = 0;
    // Corrects `count` pixels at (x, y) of a width x height RGB image for the shot's lens;
    // true when they were corrected.
    virtual bool ApplyLensCorrections(std::uint16_t* pixels, int count, int width, int height, int x, int y,
                                      std::int32_t colorTemperature, std::int32_t vignetteAmount) = 0;
};
