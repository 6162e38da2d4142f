// The charge transfer and diffusion calculators of a calibration station, as the calibration
// procedures drive them: thin functions over the sensor-correction measurement objects
// (CCteDiffusionCalibration, CDiffusionTileCalibration) bound to a calibration run's geometry
// or to a calibration record's GAIN section.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "raw/corrections/CteDiffusionCalibration.h"
#include "raw/corrections/DiffusionTileCalibration.h"

class CCameraCalibration;
struct CalibrationRecord;

struct CteCalculator {
    CCteDiffusionCalibration measure;
    // After ComputeCte: horizontal transfer of the two halves and the vertical transfer
    // (inefficiency per transfer), and the cross talk of the two halves.
    double horizontalLeft = 0.0, horizontalRight = 0.0, vertical = 0.0;
    double crossLeft = 0.0, crossRight = 0.0;
    // The output block of the last GetCteTile.
    std::array<double, 16> tile{};
};

// Binds the calculator to the run: tile size 50 over sensor area 13 when the geometry has it,
// else over the active area; the split column of a two-half sensor.
void CreateCteCalculator(const CCameraCalibration& calibration, CteCalculator* calculator);
// Tile statistics of a frame under shot code 0..20 (others are ignored).
void AddCteShot(CteCalculator* calculator, const std::uint16_t* frame, int rowLength, int shotCode);
// Row fits of the tiles and the transfer values; false when a tile row cannot be computed.
bool ComputeCte(CteCalculator* calculator);
// The 16 values of a tile into `calculator->tile`; false outside the grid.
bool GetCteTile(int column, int row, CteCalculator* calculator);
// The cross talk difference across the stitch column; 0 without one.
double EstimateCrossTalk(CteCalculator* calculator);
// The "CteDiffusionData" block: version 3, total size, the 336-byte parameter block and two
// tables of columns x rows doubles.
std::vector<std::uint8_t> SerialiseCteCalculator(std::size_t* size, CteCalculator* calculator);
void DestroyCteCalculator(CteCalculator* calculator);

struct DiffusionCalculator {
    CDiffusionTileCalibration measure;
    bool station = false;
    // The message of a failed ComputeDiffusion.
    std::string message;
};

// Binds the calculator to the record's GAIN section (version 6 or later; none otherwise): an
// even number of 50-pixel tile columns and rows centred on the section's frame.
void CreateDiffusionCalculator(DiffusionCalculator* calculator, const CalibrationRecord* record, bool station);
// Index 0 keeps the reference tile area; 1..19 add a shot against it (the shot is changed in
// place: reference removed, `reference` gains applied).
bool AddDiffusionShot(int index, DiffusionCalculator* calculator, std::uint16_t* frame, const std::uint16_t* reference,
                      int rowLength);
bool ComputeDiffusion(DiffusionCalculator* calculator);
void GetDiffusionTile(const DiffusionCalculator* calculator, int row, double above[4], double left[4],
                      double right[4], double below[4], int column);
// The "Diffusion.bin" bytes into `buffer`; the size written, 0 when they do not fit.
std::size_t SerialiseDiffusion(std::uint8_t* buffer, std::size_t capacity, const DiffusionCalculator* calculator);
void DestroyDiffusionCalculator(DiffusionCalculator* calculator);
