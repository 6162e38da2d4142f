// The per-camera colour matrix (row by row) that raw exports name as the camera's colour
// matrix: for colour space 2, the camera matrix of the colour table of the capture mode and
// sensor type (the identity without a table).
#pragma once

bool GetCameraColorMatrix(int colorSpace, int captureMode, int ccdType, double matrix[9]);
