// CLensInfo: what the lens corrections know about the lens of one capture: the two 16-byte
// lens records the back stored with the shot and the twenty polynomial coefficients (Red,
// Blue, Dist, Illum; five each) that the calibration's lens table selects from them for a
// colour temperature. Also the fixed lens table from which the lens-diffusion levels of a
// capture are derived, and the magnification shift of the coefficients.
#pragma once

#include <cstdint>

class CSourceInfo;
class CRawImageFile;

// The lens selection of the calibration code: fills `count` coefficients from the two lens
// records for the colour temperature; false when the lens is not known.
using LensSelector = bool (*)(const std::uint8_t* dynInfo, const std::uint8_t* lensInfo, int kelvin, int count,
                              double* coefficients);
// Installs the selector (null restores the built-in one, which knows no lens).
void SetLensSelector(LensSelector selector);

class CLensInfo {
public:
    CLensInfo();
    CLensInfo(const CSourceInfo* source, int kelvin);
    CLensInfo(CRawImageFile* file, int kelvin);
    virtual ~CLensInfo() = default;

    // Clears both records, then takes lens variant byte 5 and the lens type from the camera
    // preferences (0 and 59 without them); `selected` becomes false.
    void Reset();
    void FillFromSourceInfo(const CSourceInfo* source, int kelvin);
    // Steps after the capture record was read: the 32 bytes of the two lens records.
    void FillFromLensRecords(const std::uint8_t records[32], int kelvin);
    // Runs the lens selection again on the stored records, without changing `selected`.
    bool SelectForColourTemperature(int kelvin);
    // The coefficients plus the magnification shift on Red[0], Blue[0] and Dist[0]; pitch
    // in metres.
    void GetShiftedCoefficients(double out[20], int width, int height, double pitch) const;
    // 0 for an index above 19.
    double GetShiftedCoefficient(int index, int width, int height, double pitch) const;

    std::uint8_t dynInfo[16] = {};
    std::uint8_t lensInfo[16] = {};
    std::uint32_t lensType = 0;
    bool selected = false;
    double coefficients[20] = {};
};

// The magnification shift that makes the smallest relative displacement of the chosen
// polynomial zero (lens coefficients Red, Blue, Dist, Illum; pitch in metres).
double ComputeMagnificationShift(const double* coefficients, int width, int height, double pitch);
double SearchMinimumRelativeDisplacement(int width, int height, double pitch, const double* p);

// A lens without fields of its own: the diffusion corrections derive their levels from the
// lens table.
class CLensDiffusion {
public:
    CLensDiffusion() = default;
    virtual ~CLensDiffusion() = default;
};

// One row of the lens table: shortest, longest and current focal length and extension
// (-1: any extension) in millimetres, then a value per focus step 0 to 14.
struct SLensTableRow {
    std::int16_t keys[4];
    float values[15];
};

// The lens table rows are the maker's calibration data, supplied with an installation;
// this build carries none. Replaces the table (the rows are copied).
void SetLensTable(const SLensTableRow* rows, int count);
int GetLensTableSize();
// Null outside the table.
const SLensTableRow* GetLensTableRow(int index);
// The row of the lens: an exact match (the extension matching, or both negative) from the
// last row down, else the smallest summed key distance (the extension ignored when the
// argument is negative), the higher index on ties. -1 when the table is empty.
int FindLensTableEntry(std::int16_t focalMin, std::int16_t focalMax, std::int16_t focal, std::int16_t extension);
