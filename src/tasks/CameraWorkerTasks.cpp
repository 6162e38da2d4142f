#include "tasks/CameraWorkerTasks.h"

#include "core/ThreadMessage.h"

namespace {

// The mode value of the noise-reduction halves.
constexpr std::int32_t kNoiseReductionMode = 1;

} // namespace

int CTaskCalibrationShooter::Run() {
    while (!fStop) {
        CThreadMessage request;
        if (!GetRequest(&request, true)) {
            // Nothing could be read (the queue is gone or the application quits).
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
                const int result = fDriver != nullptr ? fDriver->TakeCalibrationShot() : -1;
                CThreadMessage reply(kThreadCommandRunTask);
                reply.SetData(static_cast<std::uint32_t>(result));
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
    return fWorkResult;
}

int CTaskNoiseReduction::Run() {
    fWorkResult = fFilter != nullptr ? fFilter->RunBayerNoiseReduction(fWidth, fHeight, fImage, fLine,
                                                                       kNoiseReductionMode, fStrength, fIso)
                                     : -1;
    return fWorkResult;
}
