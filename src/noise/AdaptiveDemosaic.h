// Adaptive demosaic of a 16-bit RGGB mosaic into 16-bit RGB, stripe by stripe. The caller
// owns the mosaic, the output image, the record and one table buffer; the engine allocates
// nothing. Per pixel it keeps 10 x 10 window statistics and chooses bilinear interpolation
// at the borders, ratio interpolation in flat areas, an optional texture interpolation, or
// edge-directed detail passes that run a few columns behind the sweep; every finished column
// is then chroma filtered and sharpened in Y, Cb, Cr before it is written out.
#pragma once

#include <cstddef>
#include <cstdint>

class CVectorMethods;

struct DemosaicState {
    // Set by the caller before InitDemosaicTables.
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t firstInteriorRow = 5;     // rows outside [first, end) are border rows
    std::int32_t endInteriorRow = 0;       // height - 5
    std::int32_t firstInteriorColumn = 7;  // columns outside [first, end) are border columns
    std::int32_t endInteriorColumn = 0;    // width - 7
    std::int32_t outputColumnMargin = 0;   // columns left out at both sides of the output
    std::uint32_t rowOffset = 0;           // first row of stripe 0; rows left out at top and bottom
    const std::uint16_t* workBuffer = nullptr;
    std::int32_t workStride = 0;           // samples per mosaic row
    std::uint16_t* output = nullptr;       // top-left RGB triple of the destination
    std::int32_t outputPixelStep = 3;      // in 16-bit units
    std::int32_t outputRowStep = 0;        // in 16-bit units
    std::int32_t rowMargin = 3;            // rows processed above and below a stripe
    std::int32_t statisticsMargin = 8;     // window statistics rows kept above and below
    std::int32_t windowLength = 10;        // window size; also the saturation counter start
    std::int32_t halfWindow = 5;
    std::int32_t stripeHeight = 320;
    std::int16_t toYcc[9] = {};            // RGB to Y, Cb, Cr in units of 1/4096
    std::int16_t fromYcc[9] = {};          // its inverse in units of 1/4096
    float toYccHalf[9] = {};               // toYcc / 8192, for the vector conversion
    std::int16_t sharpenStrength = 40;     // in units of 1/128
    std::uint16_t chromaFilterOn = 1;
    std::uint8_t textureMode = 0;
    std::uint32_t greenDiagWeight = 50;
    std::uint32_t colourDiffWeight = 25;
    std::uint32_t colourSumWeight = 40;
    std::uint32_t greenSumWeight = 81;
    CVectorMethods* vectorMethods = nullptr;  // optional

    // Set by the engine.
    std::int32_t stripeStart = 0, stripeEnd = 0;  // the stripe's rows
    std::int32_t statStart = 0, statEnd = 0;      // rows with window statistics
    std::int32_t rowStart = 0, rowEnd = 0;        // processed rows
    std::int32_t ringRows = 0;                    // capacity of a ring column in rows
    std::int32_t yccRingRows = 0;                 // the same plus guard rows for four-row reads
    std::uint32_t evenRowTotal = 0, oddRowTotal = 0, diagonalTotal = 0;  // texture totals
    std::uint8_t detailFlags = 0;                 // bit (column & 7): the column has detail pixels
    std::uint32_t* horizontalSums = nullptr;      // texture mode only
    std::uint32_t* verticalSums = nullptr;
    std::uint32_t* diagonalSums = nullptr;
    std::uint32_t* rowWindowSums = nullptr;       // four per statistics row
    std::int16_t* yccRing = nullptr;
    std::int16_t* filteredRing = nullptr;
    std::uint16_t* rgbRing = nullptr;
    std::uint16_t* outputColumn = nullptr;
    std::uint8_t* saturationCounters = nullptr;
    std::uint8_t* stateRing = nullptr;
    alignas(16) std::uint32_t scratch[16] = {};   // operands of the vector ratio estimates
};

// Bytes of the table buffer: (stripeHeight + 2 x statisticsMargin) x 120, or x 132 in
// texture mode.
std::size_t DemosaicTableBytes(const DemosaicState& state);

// Carves the tables from `buffer` (DemosaicTableBytes(state) bytes, 4-byte aligned, owned by
// the caller until the last stripe is done) and clears them and the scratch words.
void InitDemosaicTables(void* buffer, DemosaicState& state);

// Demosaics stripe number `stripe` (0, 1, ... while stripe x stripeHeight < height, in
// order) and writes its rows to the output image.
void DemosaicStripe(DemosaicState& state, int stripe);
