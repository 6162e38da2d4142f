// Field repairs of a type-3 back: restoring the back's EEPROM values from a back values file
// ("EEPROMFIX") prepared for exactly that back, and finding sensor columns with raised dark
// signal in a dark frame and marking them in the calibration data kept in the back's flash.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class CCameraHW;
class CK40_Date;
class CProgress;

// The back block of a values file (48 bytes of little-endian 32-bit values).
struct SBackValuesBlock {
    std::uint32_t backId = 0;
    std::uint32_t ccdSerial = 0;
    std::uint32_t eepromValueA = 0;
    std::uint32_t year = 0;
    std::uint32_t month = 0;
    std::uint32_t day = 0;
    std::uint32_t backValue1 = 0;
    std::uint32_t signature = 0; // four characters, the first in the highest byte
    std::uint32_t eepromValueB = 0;
    std::uint32_t backValue2 = 0;
    std::uint32_t backValue3 = 0;
    std::uint32_t flags = 0; // bit 0: level the back afterwards
};

// The EEPROM table block of a values file (140 bytes).
struct SEEPROMTableBlock {
    std::array<std::uint16_t, 16> columnA{};
    std::array<std::uint16_t, 16> columnB{};
    std::array<float, 16> columnC{};
    float value1 = 0.0f;
    float value2 = 0.0f;
    std::uint8_t flag1 = 0;
    std::uint8_t flag2 = 0;
};

inline constexpr std::uint32_t kBackValuesFileBytes = 205;
inline constexpr std::uint32_t kTableExportBytes = 656;

// Writes the 205 bytes of a values file into `out` (at least 205 bytes); 205.
std::uint32_t BuildBackValuesFile(const SBackValuesBlock& back, const SEEPROMTableBlock& table, std::uint8_t* out);
// Reads a values file; false unless it begins "EEPROMFIX", its total size is above 203 and
// within `length`, and its version is 1.
bool ParseBackValuesFile(const std::uint8_t* data, std::uint32_t length, SBackValuesBlock& back,
                         SEEPROMTableBlock& table);
// Fills a table block from a 656-byte table export; both flags become 1.
void ParseTableBlock(const std::uint8_t* source, SEEPROMTableBlock& table);

// The (word 3, word 2) pairs of the counted entries of the back's file table; 0 when the
// table is absent or unreadable.
int ReadBackFileTable(CCameraHW& hw, std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs);
bool ValidateBackID(CCameraHW& hw, std::uint32_t backId);
std::uint32_t GetHighestImageID(CCameraHW& hw);

// Restores the back's values from a values file; `resultText` receives "Back values fixed",
// "Failed to validate Back ID", "Failed to fix back valuse", "Invalid back values file" or
// stays empty.
bool FixBackValues(std::string& resultText, CCameraHW& hw, const std::uint8_t* data, std::uint32_t length);

// A bad column list: at most 20 column indices.
inline constexpr int kMaxBadColumns = 20;
using BadColumnList = std::vector<std::uint16_t>;

// Finds columns with raised dark signal. `image` holds `lines` rows of `pitch` samples (the
// first `width` analysed), `gainRow` one value per column; `sampleCount` is the number of
// samples the image buffer holds. False (no list) with "Too mouch light" in `message` when
// the Bayer phases disagree or the dark level is too high, and for geometry that does not fit
// the buffer; an empty list when no column stands out by `threshold`.
bool FindBadColumns(const std::uint16_t* image, std::size_t sampleCount, int width, int lines, int pitch,
                    const std::uint16_t* gainRow, std::string& message, double threshold, BadColumnList& list);

// Marks the listed columns in the calibration data of the back's flash. The calibration table
// is the last 2 x rows x columns bytes; `encodeRecord`, when given, updates the shot record in
// the data (revision and change count) after the table was changed. The data read is kept:
// after a failed write, or when what is read back differs from what was written, it is
// written back and the answer is false.
struct SBadColumnShot {
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    std::size_t totalBytes = 0; // the whole calibration data
    std::function<bool(std::vector<std::uint8_t>& data)> encodeRecord;
};
bool WriteBadColumns(CProgress* progress, CCameraHW& hw, const BadColumnList* list, const SBadColumnShot& shot);

// What the bad column repair needs of the camera that owns the back.
class IBadColumnCamera {
public:
    virtual ~IBadColumnCamera() = default;
    // The camera's image buffer and its pixel count (sensor width x height); the buffer holds
    // at least that many 16-bit samples.
    virtual std::uint16_t* GetRepairImage(std::size_t& pixels) = 0;
    // The camera's current date and time.
    virtual void GetRepairDate(CK40_Date& date) = 0;
    // After the reboot: refreshes the back's image directory and loads its calibration shot
    // record again through a transfer; false when that failed or was cancelled.
    virtual bool ReloadRepairedCalibration(CProgress* progress) = 0;
};

// The bad column repair of a type-3 back that has a picture ready: a dark shot is taken and
// searched for columns with raised dark signal, which are marked in the calibration data of
// the back's flash; the back is then rebooted and its calibration reloaded. The number of
// columns found and repaired (0 when none), or -1 on failure or a cancel. `modelCode` names
// the back model for the caller and changes nothing here.
int RepairBadColumns(int modelCode, CProgress* progress, CCameraHW& hw, IBadColumnCamera& camera, double threshold);
