// GetCameraBodyCode: the camera body code of a camera model text (the TIFF reader of image
// data records takes the body from a file's Make, Model or UniqueCameraModel text). The camera
// body table lives with the camera back object, which registers its lookup at start-up;
// without one every model text gives 99 (no known body).
#pragma once

#include <cstdint>

using CameraBodyCodeLookup = std::int32_t (*)(const char* modelText);

// Registers the lookup; none restores the default.
void SetCameraBodyCodeLookup(CameraBodyCodeLookup lookup);
std::int32_t GetCameraBodyCode(const char* modelText);
