// A camera back's calibration record: its 208-byte stored header, the sections read from its
// stored form (blemish lists, linearity points and tables, bad columns, filter rows, dark row,
// black top rows, black and gain frames), the sensor geometry presets and the row accessors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class CStream;

constexpr std::uint32_t kCalibrationTag = 0x4E494147;  // "GAIN" read little-endian
constexpr std::uint32_t kCalibrationHeaderSize = 208;
// The user's correction choice meaning "all corrections".
constexpr std::uint32_t kAllCorrectionsBit = 1u << 19;

// correctionFlags bits.
enum : std::uint32_t {
    kCorrLinearity = 0x4,
    kCorrBlackTop = 0x10,
    kCorrBlackFrame = 0x20,
    kCorrDarkRow = 0x40,
    kCorrGainFrame = 0x80,
    kCorrBlemish = 0x400,
    kCorrFilter = 0x2000,
    kCorrBadColumns = 0x4000,
    kCorrCastGain = 0x8000,
};

struct CalibrationHeader {
    std::uint32_t tag = 0;
    std::uint32_t totalLength = 0;
    std::array<std::uint32_t, 4> reserved8{};
    std::uint32_t headerSize = 0;
    std::uint32_t compression = 0;
    std::uint16_t version = 0;
    std::uint16_t year = 0;
    std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::uint8_t fixedShift = 0;
    std::uint16_t reserved42 = 0;
    std::uint16_t width = 0, height = 0;
    std::uint16_t frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;
    std::uint16_t blackTopRowCount = 0;
    std::uint16_t sensorLeft = 0, sensorTop = 0;
    std::uint16_t blackTopFirstRow = 0;
    std::uint16_t reserved64 = 0;
    std::uint16_t ccdType = 0;
    std::uint32_t storedChecksum = 0, plainChecksum = 0;
    std::uint16_t typeLevel = 0, blackTolerance = 0, channelGainShift = 0;
    std::array<std::uint16_t, 3> channelGain{};
    std::uint32_t blackTopOffset = 0, gainBlackOffset = 0, filterOffset = 0, blemishOffset = 0;
    std::uint32_t darkRowOffset = 0, badColumnOffset = 0, tailOffset = 0;
    std::array<std::uint16_t, 8> reserved116{};
    // From here on (offset 132) valid only from version 13 with statusFlags bit 5.
    std::uint16_t adcGainCode = 0, adcOffsetCode = 0;
    std::uint32_t linearityOffset = 0, linearityPointCount = 0, castGainOffset = 0;
    std::uint16_t readoutChannels = 0, packedGainBase = 0, packedGainStep = 0;
    std::array<std::int16_t, 4> transferFit{};
    std::uint16_t transferFitSpare = 0;
    std::uint32_t lut0Offset = 0, lut1Offset = 0;
    std::uint16_t reserved184 = 0, statusFlags = 0, referenceLevel = 0;
    std::uint32_t channelOffsetRowsOffset = 0, captureParameter = 0;
    std::array<std::int16_t, 4> diffusionDefaults{};
};

struct CalibrationActiveRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct CalibrationRecord {
    CalibrationHeader header;
    // Black top rows as stored (offset by 2048), then the black frame: signed offsets from
    // 2048, in pair order (k, width - 1 - k) for version 20 with two readout channels.
    std::vector<std::int16_t> blackRows;
    std::vector<std::uint16_t> gainRows;
    // Packed records read without unpacking: the packed bytes, `width` a row, in pair order.
    std::vector<std::int8_t> packedBlack;
    std::vector<std::int8_t> packedGain;
    std::vector<std::int16_t> darkRow;
    std::vector<std::uint8_t> blemishRows;  // stored layout
    std::uint32_t filterValuesPerRow = 0;
    std::vector<std::int16_t> filterRows;
    std::array<std::int16_t, 6> filterCentre{};
    std::vector<std::uint16_t> badColumns;  // 4 values an entry
    std::uint16_t badColumnCount = 0;
    std::array<std::vector<std::uint16_t>, 2> luts;
    std::vector<std::uint16_t> linearityPoints;  // (input, output) pairs
    std::int32_t rawRowLength = 0, rawRowCount = 0;
    std::int32_t splitColumn = -1, darkRefColumn = 0;
    std::int32_t blackLevelRow = 0, blackLevelRowCount = 0;
    std::int32_t overscanStart = 0, overscanEnd = 0;
    CalibrationActiveRect activeRect;
    std::uint32_t correctionFlags = 0;
    std::int32_t gainRowStride = 0, blackRowStride = 0;
    std::int32_t blackTopTrackRow = -1;
    std::array<std::int16_t, 4> diffusionValues{};
    // Optional copy of the whole raw capture, width x height samples.
    std::vector<std::uint16_t> rawCopy;
    std::uint32_t rawCopyCount = 0;
    bool ownsSections = false;
};

// Reads the 208 header bytes field by field (little-endian stream). True when the tag is
// "GAIN" and the version at least 6.
bool ReadCalibrationHeader(CStream* stream, CalibrationHeader* header);
// Reads a stored record from the stream's position. Never fails loudly: a record that is not
// usable has its header only, and a section whose counts do not fit its stored bytes stays
// absent with its bit clear. `settingsWord` is the user's choice of corrections.
CalibrationRecord& ReadCalibrationRecord(CStream* stream, CalibrationRecord& record, std::uint32_t maxLength,
                                         bool unpackBytes, std::uint32_t skipFlags,
                                         std::uint32_t settingsWord = kAllCorrectionsBit);
void ClearCalibrationRecord(CalibrationRecord* record);
void InitCalibrationRecord(CalibrationRecord* record, int ccdType);
void ApplySensorGeometry(CalibrationRecord* record, bool keepStored);
void FreeCalibrationRecord(CalibrationRecord* record);
std::uint32_t SectionLength(std::uint32_t offset, const CalibrationRecord& record);
const CalibrationHeader* GetCalibrationGainSection(const CalibrationRecord& record);
double GetReferenceLevel(const CalibrationRecord& record);
bool UsesNewFilterLayout(const CalibrationRecord& record);
bool SelectCalibrationCorrections(std::uint32_t disableBits, CalibrationRecord* record,
                                  std::uint32_t settingsWord = kAllCorrectionsBit);
// Fill `width` values of a calibrated row; without a frame `dst` is left unchanged.
void GetBlackRow(const CalibrationRecord& record, int row, std::uint16_t* dst);
void GetGainRow(const CalibrationRecord& record, int row, std::uint16_t* dst);
// All rows into a readout-sized frame (`stride` values a row) at column sensorLeft - frameLeft
// and row sensorTop - frameTop; the black one first puts the black top rows at row
// blackTopFirstRow on. The caller's frame holds the readout.
void CopyBlackFrame(const CalibrationRecord& record, std::uint16_t* dst, std::size_t stride);
void CopyGainFrame(const CalibrationRecord& record, std::uint16_t* dst, std::size_t stride);
bool IsBadColumn(const CalibrationRecord& record, int column);
// Allocates a width-value dark row when there is none.
bool EnsureDarkRow(CalibrationRecord* record);
// The raw copy when it holds a whole capture, else null.
std::uint16_t* GetRawCopy(CalibrationRecord* record);
void SetRawCopyEnabled(bool enable, CalibrationRecord* record);
// A 65536-entry table from the points of one channel, which lie `channels` points apart.
void BuildLinearityLut(int channels, std::uint16_t* lut, const std::uint16_t* points, std::size_t count);
