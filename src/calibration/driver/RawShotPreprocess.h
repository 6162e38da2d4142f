// Preparation of a raw calibration shot in place before its statistics are taken: the bits the
// data lines ever set and cleared, byte swapping, unfolding of rows read from both ends, row
// offsets removed against a slowly tracked reference level, and the seam correction of a
// sensor read out in two halves.
#pragma once

#include <cstddef>
#include <cstdint>

struct SensorGeometry;

// Preprocessing flags.
enum ERawShotPreprocessFlags : std::uint32_t {
    kPreprocessRemoveOffsets = 0x200,
    kPreprocessSwapBytes = 0x400,
    kPreprocessNoPedestal = 0x8000,
    kPreprocessUnfold = 0x10000,
    kPreprocessSeam = 0x100000,
};

// The pedestal added to offset-free samples unless kPreprocessNoPedestal is set.
constexpr int kPreprocessPedestal = 2000;

// Runs the steps the flags ask for over geometry.width x geometry.height samples. `masks`:
// for even and for odd sample indexes, the OR of the samples and the OR of the complemented
// samples (on a sensor read as one, both phases in the first pair and the second pair 0).
// `table`: null, or 65536 entries (a split sensor: two tables, the second for the right half)
// mapping the offset-free values. Returns 0, or the negated result of the offset removal (6:
// a reference level below 200 counts, 7: a row whose short and full levels differ by more than
// 7 counts) as an unsigned 16-bit value; the samples are corrected in every case.
std::uint16_t PreprocessRawShot(std::uint16_t masks[4], std::uint32_t flags, std::uint16_t* samples,
                                const SensorGeometry& geometry, const std::uint16_t* table);
// Computes the bit masks of `count` samples (swapping their bytes in place first with
// kPreprocessSwapBytes).
void ScanSampleBits(std::uint16_t* samples, std::size_t count, std::uint32_t flags, std::uint16_t masks[4]);
// Unfolds the first n samples of every row (n: the left border, or the start column of the
// reference area): the even-index samples in order at the front, the odd-index samples in
// reverse order at the back.
void UnfoldRows(std::uint16_t* samples, const SensorGeometry& geometry);
// Returns 0, 6 or 7 (see PreprocessRawShot).
int RemoveRowOffsets(std::uint16_t* samples, const SensorGeometry& geometry, std::uint32_t flags,
                     const std::uint16_t* table);
// The median of the three values left of five (taken `stride` apart) once one largest and one
// smallest are dropped.
std::uint16_t MedianOfFiveTrimmed(int stride, const std::uint16_t* values);
