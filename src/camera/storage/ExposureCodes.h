// Conversions between the one-byte aperture and shutter codes of the camera backs, the
// third-stop menu indices and 16.16 rationals (numerator in the high, denominator in the
// low 16 bits; 0 = none). Pure functions.
#pragma once

#include <cstdint>

std::uint32_t DoubleToRational(double x);
// Code 255 gives 0.
std::uint32_t ApertureCodeToRational(int code);
std::uint32_t ShutterCodeToRational(int code);
std::uint32_t ShutterCodeToMicroseconds(int code);
int ApertureCodeToIndex(int code);
int ApertureIndexToCode(int index);
int ShutterCodeToIndex(int code);
int ShutterIndexToCode(int index);
