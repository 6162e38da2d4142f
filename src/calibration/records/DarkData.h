// Smaller operations on a record's dark and model data: the charge transfer correction of a
// frame, the readout-channel balance from the linearity points, the blemish lists as a
// bitmap, the stuck dark pixels, the noise of the black top rows, and the setters of the
// crosstalk, transfer and diffusion models.
#pragma once

#include <cstdint>

struct CalibrationRecord;

// Smear of the previous pixel (left half, left to right) or the next one (right half) removed
// from every calibrated row of a readout-sized frame, with the Q14 weights of transferFit;
// results 0..65534. Nothing when all four transferFit values are 0.
void CorrectTransfer(CalibrationRecord* record, std::uint16_t* frame, std::int32_t stride);
// Q15 factors of the two readout channels from the spans of linearity points 2..5.
void GetReadoutChannelBalance(const CalibrationRecord& record, std::uint32_t factors[2]);
// Sets the bits of the map defects of every blemish row (`wordsPerRow` words a row, most
// significant bit first) after clearing the map; false without blemish data.
bool BlemishListToBitmap(const CalibrationRecord& record, std::uint32_t* bits, int wordsPerRow);
// Takes `defectMap` (`wordsPerRow` words a calibrated row) as the record's defect map and
// gives the record a protected map of its own; every calibrated pixel whose black value is 0
// or 4095 (stuck at either end of the dark range) is set in the defect map, in the record's
// defect map copy (when it has one) and in the protected map.
void MarkStuckDarkPixels(std::uint32_t* defectMap, CalibrationRecord* record, int wordsPerRow);
// Standard deviation (n - 1) of the calibrated columns of the black top rows, from row 4 to
// the last black top row, of a readout-sized frame (`stride` values a row; the installed
// black frame when `frame` is null). 0 with fewer than two samples.
double BlackTopNoise(const CalibrationRecord& record, const std::uint16_t* frame, std::int32_t stride);

// Model setters: 12 model coefficients and the offset; the transfer model (scale, two offset
// fits, two slopes); the diffusion defaults (each 2 x 2^fixedShift x value, truncated).
void SetFilterModel(const double values[13], CalibrationRecord* record);
void SetTransferModel(double scale, const double fits[2], const double slopes[2], CalibrationRecord* record);
void SetDiffusionDefaults(CalibrationRecord* record, double a, double b, double c, double d);
