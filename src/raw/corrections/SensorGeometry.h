// The sensor area geometry of a camera back: the readout size, the active area inside it, the
// numbered areas the calibration procedures measure (dark rows and columns, overscan strips,
// centre patch, inner image area) and the three row and column bands of the compact layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class CSetupListHandler;

// An area as stored: top row, left column, and the bottom and right margins against the
// reference size.
struct SensorAreaMargins {
    std::int32_t top = 0;
    std::int32_t left = 0;
    std::int32_t bottom = 0;
    std::int32_t right = 0;
};

constexpr int kSensorAreaCount = 15;

struct SensorGeometry {
    std::int32_t top = 6, left = 26, bottom = 6, right = 22;
    std::int32_t width = 3120, height = 2060;
    std::uint32_t orientationCode = 0;
    std::int32_t compactWidth = 0, compactHeight = 0;
    std::array<std::int32_t, 6> rowBands{};
    std::array<std::int32_t, 6> columnBands{};
    std::int32_t refWidth = 0, refHeight = 0, refTop = 0, refLeft = 0, refBottom = 0, refRight = 0;
    std::array<double, 4> sizeMm{36.864, 24.576, 1.3, 2.4};
    std::int32_t columnMarkA = -1, columnMarkB = 3120;
    bool isType7or8 = false, isType8or9 = false;
    std::uint32_t areaFlags = 0;
    // Owned by value; only the entries whose bit is set in areaFlags mean anything.
    std::array<SensorAreaMargins, kSensorAreaCount> areas{};
};

// The frame a type without a fixed table is built from: readout size and margins.
struct SensorFrameLayout {
    std::int32_t width = 0, height = 0, left = 0, right = 0, top = 0, bottom = 0;
};

void InitSensorGeometry(SensorGeometry* geometry);
void ResetSensorGeometry(SensorGeometry* geometry);
void FreeSensorAreas(SensorGeometry* geometry);
// Builds the geometry of `ccdType`; `laterBody` picks the type-4/6 rows of the later body
// (back type 7), `imageWidth` is the width the back reports, `frame` serves the types without
// a fixed table.
void BuildSensorGeometryForType(SensorGeometry* geometry, int ccdType, bool laterBody, int imageWidth,
                                const SensorFrameLayout& frame);
void CopySensorGeometry(SensorGeometry* target, const SensorGeometry& source);
void SetSensorArea(SensorGeometry* geometry, int area, int columnEnd, int rowStart, int columnStart,
                   int rowEnd);
// End row and end column exclusive. Areas 10 and 11 start at 0 unless `absolute`.
void GetSensorAreaRect(const SensorGeometry& geometry, int area, int* rowStart, int* columnStart,
                       int* rowEnd, int* columnEnd, bool absolute);
std::int64_t GetAreaPixelCount(const SensorGeometry& geometry, int area);
int GetActiveWidth(const SensorGeometry& geometry);
int GetActiveHeight(const SensorGeometry& geometry);
std::int64_t GetCompactPixelCount(const SensorGeometry& geometry);
double GetMmPerColumn(const SensorGeometry& geometry);
double GetMmPerRow(const SensorGeometry& geometry);
bool IsInActiveArea(std::int64_t pixelIndex, const SensorGeometry& geometry);
bool IsInBorderBand(int row, const SensorGeometry& geometry, int column);
void UseCompactLayout(SensorGeometry* geometry);
void UseReadoutLayout(SensorGeometry* geometry);
// Bitmaps of one bit per pixel, most significant bit first in 32-bit words, `wordsPerRow`
// words a row in both layouts; bits outside the kept bands end up 0.
void CompactBitmap(const SensorGeometry& geometry, std::uint32_t* bits, int wordsPerRow);
void ExpandBitmap(const SensorGeometry& geometry, std::uint32_t* bits, int wordsPerRow);
// Moves the readout pixels [firstIndex, endIndex) to their compact positions in place; switches
// the geometry to the compact layout once the last row band has been passed. Returns the number
// of compact values written so far.
std::size_t CompactPixels(SensorGeometry* geometry, std::uint16_t* values, std::size_t firstIndex,
                          std::size_t endIndex);
int GetStitchColumn(int ccdType);
int GetInnerRowStart(int ccdType);
int GetInnerColumnStart(int ccdType);
inline bool IsType8or9(int ccdType) { return ccdType >= 8 && ccdType <= 9; }
inline bool IsType7or8(int ccdType) { return ccdType >= 7 && ccdType <= 8; }

// The number of menu lines of a setup list (only its listed entries when `listedOnly`; one
// sort group, or every group for -1); 0 without a handler.
std::uint16_t CountSetupMenuLines(CSetupListHandler* handler, bool listedOnly, std::int16_t sortGroup);
