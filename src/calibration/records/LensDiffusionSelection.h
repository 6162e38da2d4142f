// Lens diffusion coefficients of a shot from its lens bytes: focal codes in millimetres, the
// diffusion table's level for the lens and the three coefficients (top, middle, bottom) that
// the capture corrections turn into diffusion levels.
#pragma once

#include <cstdint>

struct CalibrationRecord;

// Millimetres of a focal code: 2^((code - 1) / 24) x 9.375, rounded to 1 mm below 44, to 5 mm
// below 200, to 10 mm below 500, else to 50 mm.
int FocalCodeToMm(int code);
// Per element: low at or below x0, high at or above x1, else the straight line between.
void InterpolateCoefficients(double x, double x0, double x1, const double* low, double* out, int count,
                             const double* high);
// The diffusion table's level at `index` (0..14) for the lens, plus `extra` when `useExtra`
// is clear; -1 when the table has no entry.
double GetLensDiffusionLevel(int focalA, int focalB, int focalC, bool useExtra, int extra, int index);
// The coefficients of the lens's level; true when the level is 0 or more.
bool GetDiffusionCoefficients(int focalA, int focalB, int focalC, int index, bool useExtra, int extra,
                              double out[3]);
// From the 32 lens bytes of a shot (the dynamic lens state, then the lens identity).
bool GetLensDiffusionCoefficients(const std::uint8_t* lensData, double out[3]);
bool GetDefaultDiffusionCoefficients(double out[3]);
// The coefficients for a level.
void DiffusionCoefficientsForLevel(double level, double out[3]);

// The record's lens diffusion levels for a capture: lens bytes (32, or null) whose dynamic
// part and identity both start with 1 select the lens's coefficients, else the default fit;
// without lens bytes the levels are 0. Only a type-8 sensor uses them.
void SetLensDiffusionLevels(const std::uint8_t* lensData, CalibrationRecord* record);
