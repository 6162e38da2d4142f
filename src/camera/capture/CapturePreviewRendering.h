// The program's renderer of capture previews from their raw data (RenderCapturePreview16):
// MakeCapturePreview through the raw development and over the camera of the capture flow that
// installed it. The file check of a raw capture (its stitch-stale or unmarked 16-bit preview)
// and the camera's redevelopment of a file into its preview render through it.
#pragma once

class CCaptureFlow;

// Makes the flow's development side and camera the renderer's; the flow removes itself
// before it goes. A flow installed later takes the place of an earlier one.
void InstallCapturePreviewRenderer(CCaptureFlow* flow);
// Takes the renderer away when `flow` is the installed one, after a render still running
// through it has ended; afterwards previews cannot be rendered.
void RemoveCapturePreviewRenderer(CCaptureFlow* flow);
