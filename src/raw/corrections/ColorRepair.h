// Colour repair of small patches of a developed RGB16 image (interleaved R, G, B): one colour
// of a band segment or a block is rebuilt from the other two with the colour proportions
// measured in a window around it, learned apart for the dark and the bright half of the
// window. Steps a and b are in samples: a moves one pixel along the patch's width, b along its
// height (negative steps mirror the window). The caller keeps the whole window inside the
// buffer; nothing is bounds-checked.
#pragma once

#include <cstdint>

// A band segment 2 pixels wide (4 when `width` is 4), one pixel long; green is the first
// channel; `swap` set rebuilds red from green and blue, clear rebuilds blue from green and red.
void RepairBandSegment(std::uint16_t* pixel, bool swap, int a, int b, int width);
// A 2 x 2 block (4 x 4 when `size` is 4); channel 0 rebuilds red, 1 green, other values blue.
void RepairBlock(std::uint16_t* pixel, int channel, int a, int b, int size);
// The common routine: f, x and y point at the first, partner and rebuilt channel of the patch
// origin; the window is nw x nh positions from (-ow, -oh); `mask` holds nw x nh entries
// (row by row along b), zero leaving a position out of the proportions.
void RebuildChannelFromRatios(std::uint16_t* f, const std::uint16_t* x, std::uint16_t* y, int a, int b, int nw,
                              int nh, int ow, int oh, const std::int32_t* mask, int pw, int ph);
