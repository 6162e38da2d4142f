// The X11 form of the screen's gamma ramp: the primary output's CRTC gamma through XRandR.
#pragma once

#include <memory>

class IGammaRampDevice;

// The ramp of the primary output of the session's X display; null when the program does not
// run on X11 (offscreen, Wayland) or the display cannot be opened. Its reads fail when the
// CRTC has no gamma ramp.
std::unique_ptr<IGammaRampDevice> CreateXRandrGammaRampDevice();
