// The camera's raw colour correction rebuilt after its settings were edited.
#include "camera/capture/Camera.h"
#include "raw/develop/CaptureFrame.h"

bool CCamera::RebuildColorCorrection() {
    if (m_captureFrame == nullptr)
        return false;
    int type = 0, curve = 0, contrast = 0;
    m_captureFrame->GetColorSetup(type, curve, contrast);
    m_captureFrame->SetupColorCorrection(type, curve, contrast);
    return true;
}
