#include "tasks/CameraWorkerTasks.h"

#include "core/ThreadMessage.h"

int CTaskCalibrationShooter::Run() {
    while (!fStop) {
        CThreadMessage request;
        if (!WaitForRequest(&request)) {
            // Without a request queue nothing can come.
            fStop = true;
            break;
        }
        switch (request.GetCommand()) {
        case kThreadCommandNone:
        case kThreadCommandQuit:
            fStop = true;
            break;
        case kThreadCommandRunTask:
            if (request.GetData() == 0) {
                // The shot's result stays in the driver's slot; the reply only says it ran.
                if (fDriver != nullptr)
                    fDriver->TakeCalibrationShot();
                CThreadMessage reply(kThreadCommandRunTask);
                reply.SetData(0);
                PostReply(reply);
            }
            break;
        default:
            break;
        }
    }
    return 0;
}

int CTaskProcessCrop::Run() {
    fWorkResult = fDeveloper != nullptr ? fDeveloper->DevelopRawImage(fArgs) : -1;
    // The low byte: what the quit reply hands the owner.
    return fWorkResult & 0xFF;
}

int CTaskNoiseReduction::Run() {
    // The half's rows are contiguous: its row length is its width.
    fWorkResult = fFilter != nullptr
                      ? fFilter->RunBayerNoiseReduction(fWidth, fHeight, fImage, fWidth, fMode, fStrength, fIso)
                      : -1;
    // The filter's result is not passed on: a refused half leaves its rows as they were.
    return 0;
}
