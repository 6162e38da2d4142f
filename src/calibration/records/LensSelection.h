// The lens coefficient database and the selection of a shot's lateral chromatic aberration
// (red and blue), distortion and illumination polynomials from its lens bytes, aperture and
// colour temperature. The tables are measured data supplied with an installation; this build
// carries none, so every lens is unknown until a table is installed.
#pragma once

#include <cstdint>

struct LensTableRow {
    std::uint8_t variant = 0;
    std::uint16_t focalShortest = 0, focalLongest = 0, focalCurrent = 0;  // millimetres
    std::uint32_t distanceFirst = 0, distanceCount = 0;
    char name[16] = {};
};
struct LensDistanceRow {
    std::uint8_t key = 0;
    std::uint32_t keyFirst = 0, keyCount = 0;
};
struct LensKeyRow {
    std::uint8_t key4 = 0, key3 = 0;  // lens identity bytes 4 and 3
    std::uint32_t colourFirst = 0, colourCount = 0;
    const double* distortion = nullptr;  // 5 coefficients
    std::uint32_t illuminationFirst = 0, illuminationCount = 0;
};
struct LensColourRow {
    std::uint16_t kelvin = 0;
    std::uint32_t apertureFirst = 0, apertureCount = 0;
};
struct LensApertureRow {
    std::uint8_t code = 0;  // 255: the open end
    const double* red = nullptr;
    const double* blue = nullptr;
};
struct LensIlluminationRow {
    std::uint8_t code = 0;
    const double* coefficients = nullptr;  // 5, or null for zeros
};
// The six linked tables (rows are referenced, not copied).
struct LensDatabase {
    const LensTableRow* lenses = nullptr;
    std::uint32_t lensCount = 0;
    const LensDistanceRow* distances = nullptr;
    std::uint32_t distanceCount = 0;
    const LensKeyRow* keys = nullptr;
    std::uint32_t keyCount = 0;
    const LensColourRow* colours = nullptr;
    std::uint32_t colourCount = 0;
    const LensApertureRow* apertures = nullptr;
    std::uint32_t apertureCount = 0;
    const LensIlluminationRow* illuminations = nullptr;
    std::uint32_t illuminationCount = 0;
};
// Installs the database (null for none); the rows must outlive their use.
void SetLensDatabase(const LensDatabase* database);

// Fills `length` coefficients (red 5, blue 5, distortion 5, and with a length of 20 the
// illumination 5) for the shot's dynamic lens bytes and lens identity bytes (16 each) at
// `kelvin`. False, with `out` untouched, when the lens is not in the database.
bool SelectLens(const std::uint8_t* dynInfo, const std::uint8_t* lensInfo, int kelvin, int length, double* out);
// The same with a length of 15.
bool SelectLensWithoutIllumination(const std::uint8_t* dynInfo, const std::uint8_t* lensInfo, int kelvin,
                                   double* out);
// Red into out[0..4], blue into out[5..9] for aperture code `aperture` over `count` rows from
// `first`; out stays as it is when no row's code reaches the aperture.
void SelectApertureCoefficients(std::uint32_t first, int aperture, std::uint32_t count, double* out);

// Makes SelectLens the lens information's selector.
void InstallLensSelection();
