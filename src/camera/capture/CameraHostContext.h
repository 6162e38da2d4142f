// What the creator of a camera object hands it as its host context: the form of the picture
// that the camera's raw readout writes live video frames into. The camera does not own it;
// without one (null) the readout writes the display's 32-bit form.
#pragma once

#include "camera/capture/LiveVideoOutputPicture.h"

class ICameraHostContext {
public:
    virtual ~ICameraHostContext() = default;
    virtual LiveVideoOutputPicture GetOutputPicture() const { return LiveVideoOutputPicture(); }
};
