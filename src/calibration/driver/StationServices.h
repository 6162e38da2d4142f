// Small services of the calibration station: the black box line of the calibration key file
// and the 30 ms wait on the camera clock.
#pragma once

class CCamera;

// Replaces the black box line of the calibration key file by `line` (appended at its end). A
// key file that exists but cannot be read is left alone (false).
bool SetBlackBoxId(const char* line);
// Busy-waits (turning the camera's idle hook) until its clock has moved on by 30 ms.
void WaitCameraClock30(CCamera* camera);
