// What the sharpener asks of the image it sharpens: in a capture's display mode, the radius
// factor and amount the capture gives. The pipeline's image data is this source.
#pragma once

class ICaptureSharpenSource {
public:
    virtual ~ICaptureSharpenSource() = default;
    // True with the factor and threshold when the image is a capture shown in display mode.
    virtual bool GetCaptureSharpenParameters(float& factor, float& threshold) = 0;
};
