// Correlated colour temperature and tint: the isotemperature lines of the CIE 1960 uv diagram
// between a temperature with its distance duv from the black-body locus and a chromaticity, the
// grid of the temperature and tint controls and the white-balance presets. A camera's matrix
// between channel responses and XYZ is applied by CColorTempConversion
// (pipeline/ColorTempConversion.h).
#pragma once

#include <cstdint>

// The chromaticity x, y of a temperature in kelvin (above 0) and a duv.
void ColorTempToChromaticity(std::int32_t kelvin, double duv, double* x, double* y);
// Temperature and duv of tristimulus values; with `snap` both land on the grid of the controls.
void XyzToColorTemp(const double xyz[3], bool snap, std::int32_t* kelvin, double* duv);
// The relative channel responses of white-balance gains: the smallest gain over each gain.
void GainsToResponses(const double gains[3], double responses[3]);

std::int32_t ConvertDuvToTint(double duv);
double ConvertTintToDuv(std::int32_t tint);
std::int32_t TemperatureToSliderPosition(std::int32_t kelvin);
std::int32_t SliderPositionToTemperature(std::int32_t position);
// The white-balance presets of the colour-temperature window, 0 to 5; false (and the
// outputs untouched) for any other index.
bool GetWhiteBalancePreset(int index, std::int32_t* kelvin, std::int32_t* tint);
// Kelvin and tint of a back's white-balance preset code: 0xA000 + n for the presets 0 to 5
// (tungsten, fluorescent, daylight, flash, cloudy, shade); any other code gives flash.
void GetBackWhiteBalancePreset(std::uint16_t code, std::int32_t* kelvin, std::int32_t* tint);
