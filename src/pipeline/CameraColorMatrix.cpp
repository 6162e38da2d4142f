#include "pipeline/CameraColorMatrix.h"

#include "pipeline/RawColorParams.h"

bool GetCameraColorMatrix(int colorSpace, int captureMode, int ccdType, double matrix[9]) {
    for (int i = 0; i < 9; ++i)
        matrix[i] = i % 4 == 0 ? 1.0 : 0.0;
    CRawColorParams* params = GetRawColorParams();
    if (colorSpace != 2 || params == nullptr)
        return false;
    // The tables hold camera RGB to XYZ; the DNG reader wants the other way round.
    params->GetInverseCameraMatrix(MakeRawColorKey(ccdType, captureMode), 0, matrix);
    return true;
}
