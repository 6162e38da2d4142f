#include "camera/storage/ShotCorrectionSettings.h"

#include "settings/CameraPreferences.h"

SShotCorrectionSettings ReadShotCorrectionSettings() {
    SShotCorrectionSettings s;
    const CCameraPreferences* p = GetCameraPreferences();
    if (p == nullptr)
        return s;
    s.subtractBlack = p->fSubtractBlack != 0;
    s.applyGain = p->fUseGainMap;
    s.fixMethod = p->fBadColumnMethod;
    s.multiShotColumns = p->fMultiShotColumnCorrection != 0;
    s.multiShotPixels = p->fMultiShotPixelCorrection != 0;
    s.zeroBlackPattern = p->fZeroBlackPattern != 0;
    s.saveRawImage = p->fSaveRawImage != 0;
    s.integratedExposureScaling = p->fIntegratedExposureScaling != 0;
    s.correctionsDisabled = p->fSkipRawCorrections;
    s.chargeTransfer = p->fChargeTransferCorrection;
    s.specialMask = p->fSpecialCorrectionMask;
    s.markBadColumns = p->fMarkBadColumns != 0;
    s.noiseFactor = p->fNoiseFactor;
    s.dumpCalibrationRows = p->fDumpCalibrationRows != 0;
    s.noiseMultiplier = p->fNoiseMultiplier;
    s.newerRoadMask = p->fNewerRoadMask;
    return s;
}
