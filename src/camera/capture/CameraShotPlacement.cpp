#include "camera/capture/CameraShotPlacement.h"

#include "camera/capture/Camera.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/MultiShotCalibration.h"
#include "raw/develop/MultiShotComposite.h"
#include "raw/develop/ShotPlacement.h"

bool ProcessShot(CMultiShotComposite& composite, CCamera* camera, CProgress* progress, int mode) {
    CRawShotImage* shot = camera ? camera->GetCaptureFrame() : nullptr;
    if (shot == nullptr)
        return false;
    // The live capture's map comes from the camera's calibration record.
    if (!composite.m_badColumns && mode == 4)
        composite.BuildBadColumnMap(camera, *shot, mode, composite.m_streamMode);
    return ProcessShotOf(composite, *shot, GetBackCalibrationRecord(camera), progress, mode);
}
