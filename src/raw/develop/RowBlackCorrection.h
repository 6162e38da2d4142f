// Row black-level correction of a raw frame arriving in bands: prepared from the rows
// available so far, refined on later bands, and subtracted row by row in place.
#pragma once

#include <cstdint>

struct RawCorrectionContext;
class IRawFrameOwner;

// Types: 0 none, 1 black-shot model, 2 pattern and drift, 3 black row and drift, 4 black row,
// drift and scaled dark frame, 104 as 3 with signed output.
bool PrepareRowCorrection(int type, RawCorrectionContext* context, int rowsAvailable);
void UpdateRowDrift(RawCorrectionContext* context, int rowsAvailable);
void ApplyRowCorrection(RawCorrectionContext* context, int row);
// The full black, dark and gain correction of one image row (type 4). channelGains are in
// units of 1/8192 for even and odd columns; sumsOut receives the corrected sums per column parity.
void ApplyBlackGainRow(const std::uint16_t channelGains[2], RawCorrectionContext* context, int row,
                       std::uint32_t sumsOut[2], IRawFrameOwner* frameOwner);
// Reports every pixel of 65280 or more from `column` up to the next 16-byte boundary of the row.
void CheckSaturationToAlignment(IRawFrameOwner* frameOwner, const std::uint16_t* rowPixels, int row, int column);
// The mean of the filtered dark column pixels of a row.
double DarkColumnLevel(const RawCorrectionContext* context, int row);
// Least-squares slope of the dark column level over rows [first, end), x = row - xOrigin.
double FitRowDrift(const RawCorrectionContext* context, int first, int end, int xOrigin);
