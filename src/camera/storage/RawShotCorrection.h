// CRawShotCorrection: the correction state that removes a back's dark offset, black pattern,
// sensitivity differences and defects from a raw shot, with the calibration record it was
// loaded from. A plain object without virtual operations, created by its users with new;
// the camera object owns the one of the connected back and the current one of the loaded
// calibration. Only its life cycle exists so far; the correction itself is still to come.
#pragma once

class CRawShotCorrection {
public:
    CRawShotCorrection() = default;
    CRawShotCorrection(const CRawShotCorrection&) = delete;
    CRawShotCorrection& operator=(const CRawShotCorrection&) = delete;
    ~CRawShotCorrection() = default;
};
