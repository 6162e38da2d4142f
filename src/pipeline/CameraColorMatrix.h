// The per-camera colour matrix (row by row) that raw exports name as the camera's colour
// matrix (a DNG's ColorMatrix1, which maps XYZ to the camera's colours): for colour space 2,
// the inverse of the flash camera matrix (camera RGB to XYZ) of the colour table of the
// capture mode and sensor type (the identity without a table).
#pragma once

bool GetCameraColorMatrix(int colorSpace, int captureMode, int ccdType, double matrix[9]);
