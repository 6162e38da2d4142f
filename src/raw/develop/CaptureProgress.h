// The progress of a capture's calibration set-up as the shot image reports it: a reporter (or
// none), the base and span of the current stage, the position within it and a status text.
#pragma once

#include <string>

class CProgress;

struct SCaptureProgress {
    CProgress* reporter = nullptr;
    double base = 0.0;
    double position = 0.0;
    double span = 0.0;
    std::string status;
};

// Stores position and span and reports base + position.
void SetCaptureProgressSpan(SCaptureProgress& progress, double position, double span);
// Stores and reports the base and clears the status text.
void SetCaptureProgressBase(SCaptureProgress& progress, double base);
// Reports base + position.
void ReportCaptureProgress(SCaptureProgress& progress, double position);
// Keeps the status text and shows it.
void SetCaptureProgressStatus(SCaptureProgress& progress, const char* text);
