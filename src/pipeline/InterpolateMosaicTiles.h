// Develops a rectangle of a 16-bit Bayer mosaic into 16-bit RGB pixels with the gradient
// interpolator, tile by tile: white-balance gains and exposure in fixed point on the way
// in, luminance/chroma back to RGB and rotation on the way out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/XRect.h"

class CTaskQueues;

// `source` holds the crop's W x H samples, row stride `sourceStride` (0: W; a smaller one
// counts as W), its first sample at mosaic
// position (crop.m_left, crop.m_top); first colour at even row and column, second colour at
// odd row and column. `output` holds `imageRect`'s width x height pixels (after rotation)
// of `samplesPerPixel` samples; only the first three samples of a pixel are written.
// `gains` points to the three channel gains; a negative `strength` leaves the colour
// differences unsmoothed, 2 and more sets the colour filter. `rotation` is 0, 90, 180 or
// 270 (anything else counts as 0). Every pixel of the output rectangle inside the crop is
// written: near the crop's edges the tiles run over the edge samples of the same colour
// phase repeated outwards. A cancel through `progress` skips the remaining tiles.
void InterpolateMosaicTiles(int samplesPerPixel, const std::uint16_t* source, std::uint16_t* output,
                            std::int16_t rotation, const double* gains, std::int16_t strength, CTaskQueues* progress,
                            CXRect crop, CXRect outputRect, CXRect imageRect, double exposure, double floorFactor,
                            int sourceStride = 0);

// `count` pixels of RGB from luminance (limited to 65534) and the two colour differences of
// the interpolator, written `columnStep` samples apart.
void LumaChromaToRgbRow(std::uint16_t* out, std::ptrdiff_t columnStep, const std::uint16_t* luma,
                        const std::int16_t* chroma1, const std::int16_t* chroma2, int count);

// The fixed-point shift (8..12) of the gains for the largest gain times the exposure.
int MosaicGainShift(double peak);

// Where the timing report goes: "intSpeed.txt" in the per-user data folder.
std::string InterpolationTimingReportPath();
