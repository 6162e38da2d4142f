// Conversions between the one-byte aperture and shutter codes of the camera backs, the
// third-stop menu indices, 16.16 rationals (numerator in the high, denominator in the low
// 16 bits; 0 = none), the camera body's own exposure readings and the one-byte preview
// samples. Pure functions.
#pragma once

#include <cstdint>

struct CK40BodyExposureRecord;

// The rational of a real (the core's MakeRational under the name the exposure code uses).
std::uint32_t DoubleToRational(double x);
// Aperture codes are 20 x log2(f-number), 0..130; shutter codes 10 x log2(8000 t), 0..180.
// Code 255 means none and gives the rational 0.
double ApertureCodeToFNumber(int code);
std::uint32_t ApertureCodeToRational(int code);
int FNumberToApertureCode(double fNumber);
// A rational without denominator counts as an infinite quotient (the top code); 0/0 gives
// 255 (none).
int ApertureRationalToCode(std::uint32_t rational);
std::uint32_t ShutterCodeToRational(int code);
// Nominal exposure time; saturates at 4,294,967,295 where the walk passes 32 bits.
std::uint32_t ShutterCodeToMicroseconds(int code);
int SecondsToShutterCode(double seconds);
int ShutterRationalToCode(std::uint32_t rational);
int ApertureCodeToIndex(int code);
int ApertureIndexToCode(int index);
int ShutterCodeToIndex(int code);
int ShutterIndexToCode(int index);
// The body's aperture byte and shutter word of a kind-1 record as nominal rationals; 0 for
// other kinds.
std::uint32_t BodyApertureToRational(const CK40BodyExposureRecord& record);
std::uint32_t BodyShutterToRational(const CK40BodyExposureRecord& record);
// The Leica body page's codes: an exposure time fraction in seconds (254 when the
// denominator is 0 or the time is 45 s or more) and an aperture value in tenths, in half steps.
int LeicaShutterCode(std::uint16_t numerator, std::uint16_t denominator);
int LeicaApertureCode(std::uint16_t tenths);
// A one-byte preview sample as a 16-bit linear value (six linear segments).
std::uint16_t ExpandPreviewSample(std::uint8_t sample);
