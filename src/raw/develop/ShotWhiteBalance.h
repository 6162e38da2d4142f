// The white-balance and flat-field kernels of a camera back's shot image: channel gains
// applied to the active area of the raw frame (and to a developed multi-shot image), and a
// custom flat field that multiplies the gain map by a local colour-ratio correction measured
// on a white shot. Frames are 16-bit, row-major, `width` samples per row; the colour of
// (row, column) is red on even/even, blue on odd/odd, green otherwise.
#pragma once

#include <array>
#include <cstdint>

class CProgress;
class CXRect;

// Every active raw sample other than 0xFFFF times the gain of its colour, rounded, 65535 at
// or above 65535. With a developed image (`developedPixels` RGB triples): a pixel holding an
// 0xFFFF becomes white, the others are scaled the same way.
void ApplyWhiteBalanceGains(std::uint16_t* frame, int width, const CXRect& active, const std::array<double, 3>& gains,
                            std::uint16_t* developed, int developedPixels);

// Multiplies each gain (1.15) of at least 4096 in the active area by the ratio of the frame's
// global phase balance to the local one over a square window of 2 ((width / 16) / 2) samples;
// factors outside (0.25, 2) leave the gain. A frame narrower than 32 samples, or an active
// area smaller than the window, is left unchanged. False when cancelled through the
// progress (which may be null); the rows done keep their new gains.
bool BuildCustomFlatField(const std::uint16_t* frame, std::uint16_t* gainMap, int width, const CXRect& active,
                          CProgress* progress);
