// The per-pixel row correction of a streamed camera shot: dark level (or a per-pixel black
// row), column offsets, charge transfer into the next row, black rows times the black scale,
// gain, and the burnout bit of pixels that arrived saturated. The set-up holds what stays
// fixed for a shot; CVectorMethods::CorrectRow runs it with every correction on, and the
// shot correction state runs it with its own switches.
#pragma once

#include <cstdint>

class CBitMap32Buffer;

struct SShotRowSetup {
    CBitMap32Buffer* burnout = nullptr;
    // Per column of a row: the row from which the lower offset applies, and the upper and
    // lower offsets (null: no column offsets).
    const std::uint16_t* columnThreshold = nullptr;
    const std::uint16_t* upperOffset = nullptr;
    const std::uint16_t* lowerOffset = nullptr;
    std::int32_t columnCount = 0;
    std::uint32_t blackScale = 0;
    std::int32_t gainShift = 0;
    std::int32_t firstRow = 0;
    std::int32_t firstColumn = 0;
    // What the row applies.
    bool dark = true;
    bool chargeTransfer = true;
    bool black = true;
    bool gain = true;
};

// One row: pixels firstPixel .. firstPixel + count - 1 of `row` (the other pointers address
// column 0 of their rows; `perPixelBlack`, `carry`, `black` and `gain` may be null when their
// correction is off). `rowIndex` counts from the first active row; a saturated pixel sets its
// burnout bit only when `burnoutRow` is set.
void CorrectShotRowPixels(const SShotRowSetup& setup, const std::uint16_t* perPixelBlack, std::uint16_t* row,
                          std::uint32_t chargeTransferGain, std::uint32_t darkLevel, int firstPixel,
                          std::uint16_t* carry, const std::int16_t* black, const std::uint16_t* gain, int count,
                          int rowIndex, bool burnoutRow);
