// The camera's current shot placed into a multi-shot composite.
#pragma once

class CCamera;
class CMultiShotComposite;
class CProgress;

// The camera's current shot: into the temporary stream in stream mode (the shot counts only
// when it was written), else placed, with the back's calibration record. False when nothing
// was placed or written (no camera or no shot).
bool ProcessShot(CMultiShotComposite& composite, CCamera* camera, CProgress* progress, int mode);

// The placement mode of the planes that one camera shot in multi-shot mode takes
// (CCamera::MakeShot): the first plane's levels drive the level matching of the others, and
// the gain map's dead columns count as bad ones.
constexpr int kCameraShotPlacementMode = 2;
