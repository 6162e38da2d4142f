// The parameter record of a newer back's firmware image 26: the versions of the back's
// firmware parts, stored scrambled behind a plain 8-byte start; and the allowed version
// ranges of the calibration key "FIRMWARE".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

// The byte every record byte from offset 8 on is combined with (exclusive or).
inline constexpr std::uint8_t kCalibrationParameterKey = 0x5A;
// Bytes of the record that are decoded; entries start at 88, 44 bytes each.
inline constexpr std::size_t kCalibrationParameterSpan = 968;
inline constexpr std::size_t kCalibrationParameterEntryOffset = 88;
inline constexpr std::size_t kCalibrationParameterEntrySize = 44;
inline constexpr std::uint32_t kCalibrationParameterMaxEntries = 19;

struct CalibrationParameterEntry {
    std::uint32_t id = 0;
    std::uint32_t value1 = 0;
    std::uint32_t version = 0;
    std::array<std::uint32_t, 8> more{};
};

// Firmware part types of the version queries.
enum FirmwarePartType : int {
    kFirmwarePartOsCode = 20,
    kFirmwarePartFpgaMain = 21,
    kFirmwarePartFpgaDsp = 22,
    kFirmwarePartDsp = 23,
    kFirmwarePartCpld = 25,
    kFirmwarePartOxu = 27,
};

// An accessor over raw record bytes it does not own; decodes on first use.
class CCalibrationParameterRecord {
public:
    CCalibrationParameterRecord(const std::uint8_t* data, std::size_t length) : m_data(data), m_length(length) {}

    // Unscrambles the record and builds the entry table (left null unless the record holds a
    // whole table of at most 19 entries in more than 968 bytes).
    void Decode();
    // The first entry with the id (stored order); a null destination only tests.
    bool FindEntry(std::uint32_t id, CalibrationParameterEntry* destination);
    // The entry at `index` (below the entry count).
    void GetEntry(std::uint32_t index, CalibrationParameterEntry* destination);
    std::uint32_t GetEntryCount();
    // The header values at offsets 0, 4, 40, 44, 48 (the count) and 52 as decoded.
    const std::array<std::uint32_t, 6>& HeaderValues() const { return m_header; }

private:
    const std::uint8_t* m_data;
    std::size_t m_length;
    std::array<std::uint32_t, 6> m_header{};
    std::uint32_t m_count = 0;
    std::unique_ptr<CalibrationParameterEntry[]> m_entries;
};

// The entry id of a part type (25 depends on the CCD type); 0 for types that are not parts.
std::uint32_t FirmwarePartEntryId(int partType, int ccdType);
// The name a part type is listed under in "FIRMWARE" (null for other types).
const char* FirmwarePartName(int partType, int ccdType);
// Reads the range of `partName` from the "FIRMWARE" text: items "(NAME[(model)] op number)";
// the first item whose text begins with the name and whose model (when given) equals
// `modelCode` sets lower and upper. Nothing matches, or no digits: both are left alone.
void ParseFirmwareRange(std::string_view text, const char* partName, int modelCode, std::uint32_t* lower,
                        std::uint32_t* upper);
