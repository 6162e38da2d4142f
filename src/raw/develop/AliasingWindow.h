// The aliasing window of the adaptive demosaic: a square window sliding along a row of the
// mosaic that keeps, per column, how much each colour's samples change from one sample of that
// colour to the next. Where green swings far more than red and blue relative to their levels
// (colour moire), a pixel is rebuilt from its green and the window's mean colour ratios.
#pragma once

#include <cstdint>

struct AdaptiveDemosaicRecord;

struct CAliasingWindow {
    std::uint32_t inlineRings[24] = {};
    std::int32_t radius = 0;
    std::int32_t ringLength = 0;
    std::int32_t firstColumn = 0, endColumn = 0;
    std::int32_t firstRow = 0, endRow = 0;
    std::int32_t greenLimit = 200, marginLimit = 50;
    std::uint32_t* greenRing = nullptr;
    std::uint32_t* redBlueRing = nullptr;
    std::uint32_t redActivity = 0, greenActivity = 0, blueActivity = 0;
    std::uint32_t greenDifferences = 0, redBlueDifferences = 0;
    std::uint32_t greenSamples = 0, planeSamples = 0;
    const std::uint16_t* samples = nullptr;
    std::int32_t stride = 0;
    std::int32_t topRow = 0;
    std::int32_t redGain = 4096, greenGain = 4096, blueGain = 4096;
    std::int32_t correlationHalf = 0;
    std::uint8_t rowParity = 0;
    std::uint8_t active = 0;
};

// Takes the radius, mosaic and gains from the record. `external` (2 x 2r entries) holds the
// rings when given; else the inline storage for radii up to 6; a larger radius without
// external storage leaves the window without rings, and it never becomes active.
void InitAliasingWindow(CAliasingWindow& w, const AdaptiveDemosaicRecord& record, std::uint32_t* external);
void StartAliasingRow(int row, CAliasingWindow& w);
void AdvanceAliasingWindow(CAliasingWindow& w, int column);
// Plane sums: red, green of red rows, green of blue rows, blue, each over r^2 samples.
bool IsAliasingSuspect(const CAliasingWindow& w, const std::uint32_t* planeSums);
bool HasNegativeColourCorrelation(int column, const CAliasingWindow& w);
std::uint32_t UpperPlaneSum(int plane, int column, const CAliasingWindow& w, std::uint32_t threshold, std::uint32_t count);
void RebuildAliasedPixel(int column, const CAliasingWindow& w, std::uint16_t* pixel, const std::uint32_t* planeSums);
bool CorrectAliasedPixel(int column, CAliasingWindow& w, std::uint16_t* pixel, const std::uint32_t* planeSums,
                         const std::uint64_t* planeSquares, int shift);
