#include "raw/develop/CaptureProgress.h"

#include "settings/Progress.h"

namespace {

void ReportFractionOf(const SCaptureProgress& progress, double value) {
    if (progress.reporter != nullptr)
        progress.reporter->SetFraction(value);
}

} // namespace

void SetCaptureProgressSpan(SCaptureProgress& progress, double position, double span) {
    progress.position = position;
    progress.span = span;
    ReportFractionOf(progress, progress.base + position);
}

void SetCaptureProgressBase(SCaptureProgress& progress, double base) {
    progress.base = base;
    ReportFractionOf(progress, base);
    progress.status.clear();
}

void ReportCaptureProgress(SCaptureProgress& progress, double position) {
    ReportFractionOf(progress, progress.base + position);
}

void SetCaptureProgressStatus(SCaptureProgress& progress, const char* text) {
    progress.status = text != nullptr ? text : "";
    if (progress.reporter != nullptr)
        progress.reporter->SetText(progress.status.c_str());
}
