// Small numeric helpers of the editing controls and correction windows, and the read access
// to the local server program's path.
#pragma once

#include <string>

// The smaller of the two; for equal values the second (so MinDouble(0.0, -0.0) is -0.0).
double MinDouble(double a, double b);
// The larger of the two; for equal values the second.
double MaxDouble(double a, double b);
// The value raised to the minimum when below it, then lowered to the maximum when above it:
// a maximum below the minimum wins.
double Clamp(double value, double minimum, double maximum);

// A copy of the local server program's path kept by the process's local server manager;
// empty when there is no manager.
std::string GetLocalServerPath();
