#include "pipeline/CameraColorMatrix.h"

#include "pipeline/RawColorParams.h"

bool GetCameraColorMatrix(int colorSpace, int captureMode, int ccdType, double matrix[9]) {
    for (int i = 0; i < 9; ++i)
        matrix[i] = i % 4 == 0 ? 1.0 : 0.0;
    if (colorSpace != 2)
        return false;
    GetRawColorParams()->GetCameraMatrix(MakeRawColorKey(ccdType, captureMode), matrix);
    return true;
}
