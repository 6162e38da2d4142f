// Conversion of raw sensor rows as they arrive from a back (defect codes, black level,
// linearisation, read-out smear, dark subtraction and gains), in one-channel and interleaved
// two-channel read-out order, and the noise analysis of the first rows of a capture.
#pragma once

#include <cstdint>

// Conversion steps, in the order they run.
enum RawRowFlag : unsigned {
    kRowSubtractBlack = 0x02,
    kRowLinearise = 0x04,
    kRowSmear = 0x08,
    kRowDarkConstant = 0x10,
    kRowDarkReference = 0x20,
    kRowDarkOffset = 0x40,
    kRowGain = 0x80,
    kRowBayerGains = 0x100,
};

// Input samples from this value up are defect codes; converted rows mark them 0xFFFF.
inline constexpr std::uint16_t kFirstDefectCode = 0xFFFC;

// The correction state's values that the conversion and the leading-rows analysis read.
struct RawRowParams {
    int gainShift = 15;
    // Gains in units of 2^-gainShift: even row and column, the mixed positions, odd row and column.
    int channelGains[3] = {0, 0, 0};
    int gainBase = 0;
    // Non-zero: the dark reference and gain rows are signed 8-bit codes.
    int gainOffset = 0;
    // Per read-out channel (left, right).
    std::int16_t smearStart[2] = {0, 0};
    std::int16_t smearStep[2] = {0, 0};
    // Leading rows of a capture and the column span analysed in them (in sample pairs).
    int leadingRows = 0;
    int spanOffset = 0;
    int spanLength = 0;
    // Row of the leading rows whose samples decide whether a column is saturated.
    int saturationRow = 0;
    // Noise measuring window: its start in sample pairs and its width in samples.
    int windowStart = 0;
    int windowWidth = 0;
};

// Converts one single-channel row. darkReference and gain point at std::int8_t codes when
// params.gainOffset is non-zero, else at std::int16_t / std::uint16_t values; any row not
// needed by the flags may be null. Defect-coded samples set their bit in defectBits (the
// first pixel in the most significant bit of the first word).
void ConvertRawRow(int row, std::uint16_t* out, const std::uint16_t* in, int width, int black, unsigned flags,
                   int referenceScale, int darkConstant, const std::int16_t* darkOffset, std::uint32_t* defectBits,
                   const void* darkReference, const void* gain, const std::uint16_t* table, const RawRowParams& params);

// The plain one-sample-at-a-time form, which ConvertRawRow matches exactly.
void ConvertRawRowReference(int row, std::uint16_t* out, const std::uint16_t* in, int width, int black,
                            unsigned flags, int referenceScale, int darkConstant, const std::int16_t* darkOffset,
                            std::uint32_t* defectBits, const void* darkReference, const void* gain,
                            const std::uint16_t* table, const RawRowParams& params);

// The same for a row read out through two channels: input samples alternate between the left
// channel (written from the left end) and the right channel (written from the right end).
void ConvertDualChannelRow(int row, std::uint16_t* out, const std::uint16_t* in, int width, const int black[2],
                           unsigned flags, int referenceScale, const int darkConstant[2],
                           const std::int16_t* darkOffset, std::uint32_t* defectBits, const void* darkReference,
                           const void* gain, const std::uint16_t* const table[2], const RawRowParams& params);

// The plain form of the two-channel conversion, which ConvertDualChannelRow matches exactly.
void ConvertDualChannelRowReference(int row, std::uint16_t* out, const std::uint16_t* in, int width,
                                    const int black[2], unsigned flags, int referenceScale,
                                    const int darkConstant[2], const std::int16_t* darkOffset,
                                    std::uint32_t* defectBits, const void* darkReference, const void* gain,
                                    const std::uint16_t* const table[2], const RawRowParams& params);

// Black levels of the two column parities from the masked samples first.. width - 1 of a row:
// the mean of the running medians of three same-parity samples; 0 when first <= 0 or a
// parity has fewer than three samples.
void RowBlackLevels(int levels[2], const std::uint16_t* row, int first, int width);

// Sample standard deviation from a sum, a count and a sum of squares; 0 when the variance is
// not positive.
float StdDevFromSums(std::int64_t sum, std::int64_t count, std::uint64_t sumOfSquares);

// Noise of a block of rows against the black levels of their masked columns (from
// maskedStart to width, which is also the stride): 16.16 fixed-point sigma and the smoothing
// strength min(3 sigma^2, 200).
void MeasureRowNoise(const RawRowParams& params, int rowCount, const std::uint16_t* firstRow, std::int32_t* noiseOut,
                     int* strengthOut, int maskedStart, int width);

// The analysis of the leading rows of a two-channel capture (active samples 0..width - 1 of
// each raw row, masked samples width..stride - 1). darkReference holds spanLength values per
// leading row. Adds the column offsets it finds to darkOffset (image order).
void AnalyseLeadingRows(const std::uint16_t* firstRow, int* referenceScaleOut, int channelLevelsOut[4],
                        std::int32_t* noiseOut, int* detectLevelOut, std::int16_t* darkOffset,
                        const std::uint16_t* darkReference, const std::uint16_t* const tables[2],
                        const RawRowParams& params, int width, int stride);

// The names the calibration driver and the streaming correction use.
inline constexpr auto& CorrectDarkGainRow = ConvertRawRow;
inline constexpr auto& CorrectDarkGainRowDual = ConvertDualChannelRow;
