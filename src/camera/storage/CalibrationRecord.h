// A camera back's calibration record: its 208-byte stored header, the sections read from its
// stored form (blemish lists, linearity points and tables, bad columns, filter rows, dark row,
// black top rows, black and gain frames), the sensor geometry presets and the row accessors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CProgress;
class CStream;

constexpr std::uint32_t kCalibrationTag = 0x4E494147;  // "GAIN" read little-endian
constexpr std::uint32_t kCalibrationHeaderSize = 208;
// The user's correction choice meaning "all corrections".
constexpr std::uint32_t kAllCorrectionsBit = 1u << 19;
constexpr std::uint32_t kCastGainHeaderBytes = 32;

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

// The header of a cast gain grid as stored (the 22 reserved bytes are not kept).
struct CastGainGridHeader {
    std::uint16_t gridType = 0;  // 1 = measured grid, 0 = none
    std::uint16_t cellWidth = 0, cellHeight = 0;
    std::uint16_t gridColumns = 0, gridRows = 0;
};

// A cast gain grid: per cell one mean per Bayer channel, in the order of the cell's top-left
// 2 x 2 pixels, row by row; and the channel means of the 3 x 3 centre cells.
struct CastGainGrid {
    CastGainGridHeader header;
    std::array<std::uint16_t, 4> centreMean{};
    std::vector<std::uint16_t> cells;  // gridRows x gridColumns x 4
};

// Per-row (column, value) pairs subtracted from a capture's pixels.
struct RowOutlier {
    std::uint16_t column = 0;
    std::int16_t value = 0;
};

// The fit grid of the crosstalk model: `columns` x `rows` cells of `cellSize` pixels centred on
// the frame, each holding the 16 values measured there; once fitted, per grid row and value a
// quadratic along the row (constant, linear and square terms in pixels from the grid's centre).
struct FilterFitGrid {
    std::int32_t fitColumns = 0, fitRows = 0, fitCellSize = 0;
    std::vector<std::array<double, 16>> cells;           // fitRows x fitColumns
    std::vector<std::array<double, 16>> rowCoefficients;  // rows x 3 (constant, linear, square)
    bool fitted = false;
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
    std::vector<std::int8_t> channelOffsetRows;  // height x readoutChannels
    std::vector<std::uint8_t> blemishRows;  // stored layout
    std::uint32_t filterValuesPerRow = 0;
    std::vector<std::int16_t> filterRows;
    std::array<std::int16_t, 6> filterCentre{};
    std::vector<std::uint16_t> badColumns;  // 4 values an entry
    std::uint16_t badColumnCount = 0;
    std::array<std::vector<std::uint16_t>, 2> luts;
    std::vector<std::uint16_t> linearityPoints;  // (input, output) pairs
    std::optional<CastGainGrid> castGain;
    // Frames installed by a calibration procedure through the setters (not owned): readout
    // sized, `gainRowStride` / `blackRowStride` values a row. When set they take the place of
    // the frames read from a stored record.
    std::uint16_t* gainFrame = nullptr;
    std::int16_t* blackFrame = nullptr;
    // The median of the zero-integration dark shots of a calibration (raw rows x black stride),
    // until the dark frame has it subtracted.
    std::vector<std::uint16_t> blackScratch;
    // Defect bitmaps (one bit per calibrated pixel, `bitmapWordsPerRow` words a row); they
    // belong to their creator.
    std::int32_t bitmapWordsPerRow = 0;
    std::uint32_t* defectMap = nullptr;
    std::uint32_t* protectedMap = nullptr;
    std::uint32_t* defectMapCopy = nullptr;
    std::uint32_t* outOfRangeMap = nullptr;
    // What the record itself allocated for `protectedMap` (stuck dark pixels) and for a black
    // frame it rebuilt (`blackFrame` then points into it).
    std::vector<std::uint32_t> protectedMapStorage;
    std::vector<std::int16_t> blackFrameStorage;
    std::int32_t rawRowLength = 0, rawRowCount = 0;
    std::int32_t splitColumn = -1, darkRefColumn = 0;
    std::int32_t blackLevelRow = 0, blackLevelRowCount = 0;
    std::int32_t overscanStart = 0, overscanEnd = 0;
    CalibrationActiveRect activeRect;
    std::uint32_t correctionFlags = 0;
    std::int32_t gainRowStride = 0, blackRowStride = 0;
    std::int32_t blackTopTrackRow = -1;
    // The black exposure of the shot script running now (calibrated-area sized) and the test
    // exposure value it was taken with; empty outside a script.
    std::vector<std::uint16_t> scriptBlackFrame;
    std::int32_t scriptBlackWidth = 0, scriptBlackHeight = 0;
    std::uint32_t scriptBlackExposure = 0;
    std::array<std::int16_t, 4> diffusionValues{};
    // Lens diffusion in fixed point by fixedShift: top, middle, bottom, half of each, three 0.
    std::array<std::int16_t, 9> diffusionLevels{};
    std::array<std::uint16_t, 4> darkRefGains{};
    // Working state of a capture's corrections: 32 rows of defect bits, 6 rows of pixels, one
    // raw row, the dark row of the current capture, the per-row outlier lists and their cursor.
    std::vector<std::uint32_t> defectRing;
    std::vector<std::uint16_t> rowRing;
    std::vector<std::uint16_t> rowScratch;
    std::vector<std::int16_t> darkRowCopy;
    std::size_t blemishCursor = 0;
    std::vector<std::vector<RowOutlier>> rowOutliers;
    std::size_t rowOutlierCursor = 0;
    std::int16_t preambleDark = 0;
    std::uint16_t preambleFilterStrength = 0;
    std::int32_t nextRow = 0;
    std::int32_t samplesReceived = -1;
    std::int32_t preambleRows = 0, preambleColumns = 0;
    std::int32_t darkStartCount = 0;
    // Working buffers of the capture corrections: one row's blemish list, one row's cast
    // factors, and the black top level subtracted from every row of a full readout.
    std::vector<std::uint32_t> blemishList;
    std::vector<std::uint32_t> castFactors;
    std::int32_t rowDarkConstant = 0;
    // Crosstalk model (16 coefficients) and its offset, and the grid it is fitted to.
    std::array<double, 16> filterModel{};
    double filterModelOffset = 0;
    std::optional<FilterFitGrid> filterFit;
    double blackTopBias = 0, blackTopLevel = 0, blackTopStep = 0;
    // Optional copy of the whole raw capture, width x height samples.
    std::vector<std::uint16_t> rawCopy;
    std::uint32_t rawCopyCount = 0;
    bool ownsSections = false;
    bool linearityChanged = false;
    // The first error text of a record writer (at most 63 characters).
    std::string lastError;
};

// Reads the 208 header bytes field by field (little-endian stream). True when the tag is
// "GAIN" and the version at least 6.
bool ReadCalibrationHeader(CStream* stream, CalibrationHeader* header);
// Reads a stored record from the stream's position. Never fails loudly: a record that is not
// usable has its header only, and a section whose counts do not fit its stored bytes stays
// absent with its bit clear. The corrections follow the process-wide correction settings
// word; `progress` (optional) moves through its sub-range as the sections are read.
CalibrationRecord& ReadCalibrationRecord(CStream* stream, CalibrationRecord& record, std::uint32_t maxLength,
                                         bool unpackBytes, std::uint32_t skipFlags, CProgress* progress = nullptr);
// The same with the user's choice of corrections given.
CalibrationRecord& ReadCalibrationRecord(CStream* stream, CalibrationRecord& record, std::uint32_t maxLength,
                                         bool unpackBytes, std::uint32_t skipFlags, std::uint32_t settingsWord,
                                         CProgress* progress);
void ClearCalibrationRecord(CalibrationRecord* record);
void InitCalibrationRecord(CalibrationRecord* record, int ccdType);
void ApplySensorGeometry(CalibrationRecord* record, bool keepStored);
void FreeCalibrationRecord(CalibrationRecord* record);
std::uint32_t SectionLength(std::uint32_t offset, const CalibrationRecord& record);
const CalibrationHeader* GetCalibrationGainSection(const CalibrationRecord& record);
double GetReferenceLevel(const CalibrationRecord& record);
bool UsesNewFilterLayout(const CalibrationRecord& record);
// Chooses the corrections from the process-wide correction settings word.
bool SelectCalibrationCorrections(std::uint32_t disableBits, CalibrationRecord* record);
bool SelectCalibrationCorrections(std::uint32_t disableBits, CalibrationRecord* record, std::uint32_t settingsWord);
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

// Origins: the frame element at row sensorTop - frameTop, column sensorLeft - frameLeft of the
// installed readout-sized frames (strides gainRowStride, blackRowStride), or of the frames
// read from a stored record, which start there; null without a frame.
std::uint16_t* GetGainOrigin(CalibrationRecord* record);
std::int16_t* GetBlackOrigin(CalibrationRecord* record);
// Black row blackTopFirstRow at column sensorLeft - frameLeft; null without black top rows.
std::int16_t* GetBlackTopOrigin(CalibrationRecord* record);
// Setters: each stores its arguments; the buffers stay their owner's.
void SetGainFrame(CalibrationRecord* record, std::uint16_t* rows, std::int32_t stride);
void SetBlackFrame(CalibrationRecord* record, std::int16_t* rows, std::int32_t stride);
// The black exposure of a shot script (`width` x `height` samples, rows one after another)
// taken with the test exposure value: the script's later pictures of its size lose its pattern
// (its samples less their mean, scaled to a picture's exposure value). An empty frame or a
// value of 0 gives the record none.
void SetBlackFrame(CalibrationRecord* record, const std::uint16_t* frame, std::int32_t width, std::int32_t height,
                   std::uint32_t testExposure);
// Takes the script black frame's pattern from a picture of its size taken with `exposure`;
// defect codes (65535) stay. False without a script black frame of that size.
bool SubtractScriptBlackFrame(const CalibrationRecord& record, std::uint16_t* picture, std::int32_t width,
                              std::int32_t height, std::uint32_t exposure);
// Tables of 65536 values each (either may be null for none); they are copied.
void SetLookupTables(CalibrationRecord* record, const std::uint16_t* lut0, const std::uint16_t* lut1);
// `count` (input, output) points; `changed` marks them for rewriting.
void SetLinearityPoints(CalibrationRecord* record, const std::uint16_t* points, std::uint32_t count, bool changed);
// `count` entries of 4 values (column, type, first row, value).
void SetBadColumns(CalibrationRecord* record, const std::uint16_t* entries, std::uint16_t count);
void SetExtraMaps(CalibrationRecord* record, std::uint32_t* defectMapCopy, std::uint32_t* outOfRangeMap);
void SetPreamble(CalibrationRecord* record, std::int32_t rows, std::int32_t columns);
void FreeRowOutliers(CalibrationRecord* record);
std::uint32_t ReadU32At(const void* address);
std::uint16_t ReadU16At(const void* address);

// Cast gain grid: frees the record's grid and, when the header is usable, makes a new one of
// that header (cells zero, centre means 0). True when the record has a grid afterwards.
bool AllocCastGainGrid(const CastGainGridHeader& header, CalibrationRecord* record);
// Type, columns, rows and cell size all nonzero, and the grid no larger than frame coordinates
// reach (65535 pixels each way), so that positions within it fit the factor arithmetic.
bool IsUsableCastGainHeader(const CastGainGridHeader& header);
// The channel means of the 3 x 3 centre cells (integer division by the cells counted).
void ComputeCastGainCentre(CalibrationRecord* record);

// Lens diffusion levels. `coefficients` are the top, middle and bottom coefficients of the
// capture's lens (null without lens data, giving 0); only a type-8 sensor uses them.
void SetLensDiffusionLevelsFromLens(const double* coefficients, CalibrationRecord* record);

// The checksum of a stored record's bytes: the 32-bit wrapping sum of its 16-bit
// little-endian words with both checksum fields (bytes 68..75) counted as 0; an odd last byte
// counts as a word with a zero high byte.
std::uint32_t CalibrationChecksum(const std::uint8_t* bytes, std::size_t length);
