#include "tasks/TaskServerReadCalibrations.h"

#include "tasks/ProgressBackground.h"

CTaskServerReadCalibrations::CTaskServerReadCalibrations()
    : CTaskServer("Calibration reader", kTaskContextCalibrations), fProgress(new CProgressBackground(this)) {}

CTaskServerReadCalibrations::~CTaskServerReadCalibrations() { delete fProgress; }

void CTaskServerReadCalibrations::RunTask() {
    auto* context = fCurrentTask != nullptr ? dynamic_cast<CTaskContextCalibrations*>(fCurrentTask->fContext) : nullptr;
    bool prepared = false;
    fProgress->Begin(1000, nullptr);
    try {
        prepared = context != nullptr && context->fCamera != nullptr &&
                   context->fCamera->PrepareCalibrations(context->fSerial, fProgress);
    } catch (...) {
        prepared = false;
    }
    if (fProgress->IsCancelled()) {
        ReportStatus("Cancelled");
        SignalTaskDone(0);
    } else if (!prepared) {
        ReportStatus("Calibration failed");
        SignalTaskDone(kCalibrationFailed);
    } else {
        ReportStatus("");
        SignalTaskDone(0);
    }
}

void CTaskServerReadCalibrations::FinishTask(CTask*) {}
