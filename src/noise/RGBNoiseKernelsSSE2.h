// The SSE2 routines of the RGB noise reduction's vector pass: a row turned into prepared
// lines (blocks of 8 pixels stored as 8 luma words, 8 green-red and 8 green-blue difference
// words), and block kernels that replace 8 pixels at a time by the mean of the window pixels
// whose luma and differences lie close to theirs, read from a ring of prepared lines.
#pragma once

#include <cstdint>

// Luma threshold TL and difference threshold TD in all eight lanes.
struct alignas(16) RgbKernelThresholds {
    std::int16_t luma[8];
    std::int16_t difference[8];
};

// Prepares the blocks b = 0, 1, ... while 8b <= lastStart; the source row at an address that
// is a multiple of 16 bytes (aligned form) or anywhere.
void PrepareNoiseLine(const std::uint16_t* source, std::uint16_t* line, int lastStart);
void PrepareNoiseLineUnaligned(const std::uint16_t* source, std::uint16_t* line, int lastStart);

// Filters the 8-pixel blocks from `column` while it is below `stop`, writing pixel `column`
// on of `output`; `ring` holds 2R prepared lines, `firstSlot` that of the row R above the
// centre. Returns the column after the last block. The aligned forms store the output with
// aligned stores.
int FilterNoiseBlocks8(std::uint16_t* const* ring, std::uint16_t* output, const RgbKernelThresholds& t,
                       int column, int stop, const std::uint16_t* centre, int firstSlot);
int FilterNoiseBlocks8Unaligned(std::uint16_t* const* ring, std::uint16_t* output,
                                const RgbKernelThresholds& t, int column, int stop,
                                const std::uint16_t* centre, int firstSlot);
int FilterNoiseBlocks16(std::uint16_t* const* ring, std::uint16_t* output, const RgbKernelThresholds& t,
                        int column, int stop, const std::uint16_t* centre, int firstSlot);
int FilterNoiseBlocks16Unaligned(std::uint16_t* const* ring, std::uint16_t* output,
                                 const RgbKernelThresholds& t, int column, int stop,
                                 const std::uint16_t* centre, int firstSlot);
int FilterNoiseBlocks24(std::uint16_t* const* ring, std::uint16_t* output, const RgbKernelThresholds& t,
                        int column, int stop, const std::uint16_t* centre, int firstSlot);
int FilterNoiseBlocks24Unaligned(std::uint16_t* const* ring, std::uint16_t* output,
                                 const RgbKernelThresholds& t, int column, int stop,
                                 const std::uint16_t* centre, int firstSlot);
int FilterNoiseBlocks32(std::uint16_t* const* ring, std::uint16_t* output, const RgbKernelThresholds& t,
                        int column, int stop, const std::uint16_t* centre, int firstSlot);
int FilterNoiseBlocks32Unaligned(std::uint16_t* const* ring, std::uint16_t* output,
                                 const RgbKernelThresholds& t, int column, int stop,
                                 const std::uint16_t* centre, int firstSlot);
