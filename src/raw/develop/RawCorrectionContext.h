// State of the row-wise corrections of one 16-bit raw frame (black level, fixed column
// pattern, black-shot dark signal, charge transfer, level-dependent gain) while the frame
// arrives band by band, and the estimators that fill it from the frame's dark rows.
#pragma once

#include <cstdint>
#include <memory>

struct SensorModel;
struct ColumnGainTable;

// The raw frame object that owns a context: it keeps the saturation overlay.
class IRawFrameOwner {
public:
    virtual ~IRawFrameOwner() = default;
    // Reports a saturated pixel of the frame.
    virtual void MarkSaturatedPixel(int row, int column) = 0;
};

// A per-column black ramp: the column's black level falls from startValue to endValue over
// rows [startRow, endRow).
struct RampItem {
    std::uint16_t column = 0;
    std::uint16_t startRow = 0;
    std::uint16_t endRow = 0;
    std::uint16_t startValue = 0;
    std::uint16_t endValue = 0;
};

constexpr int kPatternPeriod = 20;
constexpr std::int32_t kNothingApplied = 999999999;

struct RawCorrectionContext {
    RawCorrectionContext();
    ~RawCorrectionContext();
    RawCorrectionContext(const RawCorrectionContext&) = delete;
    RawCorrectionContext& operator=(const RawCorrectionContext&) = delete;

    std::int32_t width = 0, height = 0;
    std::int32_t heightShift = 0;
    std::int32_t topMargin = 0, leftMargin = 0, bottomMargin = 0, rightMargin = 0;
    std::int32_t patternRowStart = 0, patternColStart = 0, patternRowEnd = 0, patternColEnd = 0;
    std::int32_t driftRowStart = 0;
    std::int32_t darkColStart = 0, imageRowEnd = 0, darkColEnd = 0;
    const std::uint16_t* defectMask = nullptr;
    std::int32_t defectMaskStride = 0;
    const std::uint16_t* gainFrame = nullptr;
    const std::uint16_t* darkFrame = nullptr;
    std::uint16_t* image = nullptr;
    // width * 4 + 48 bytes; columnBufferAligned is its first 16-byte-aligned address.
    std::unique_ptr<std::uint8_t[]> columnBuffer;
    void* columnBufferAligned = nullptr;
    std::uint16_t storedPattern[kPatternPeriod] = {};
    std::unique_ptr<std::uint16_t[]> workingPattern;
    std::uint32_t patternLength = 0;
    std::uint16_t readNoise = 0;
    std::uint16_t blackShotMean = 0, blackShotNoise = 0;
    std::uint16_t measuredNoise = 0;
    std::uint16_t residualNoise = 0;
    double driftFactor = 0.0;
    std::int32_t lastPreparedRow = 0;
    std::int32_t lastAppliedRow = kNothingApplied;
    std::int16_t correctionType = 0;
    double runningBlack = 0.0;
    double driftPerRow = 0.0;
    std::int32_t darkScale4096 = 0;
    std::uint16_t scaleMantissa = 1, scaleShift = 0;
    std::uint16_t driftPreShift = 0, driftMantissa = 1, driftShift = 0;
    std::unique_ptr<SensorModel> sensorModel;
    std::unique_ptr<ColumnGainTable> columnGainTableA;
    std::unique_ptr<ColumnGainTable> columnGainTableB;
    std::unique_ptr<RampItem[]> rampItems;
    std::int32_t rampItemCount = 0;
    // Per-column reference level of the dark reference rows (ComputeColumnReference); one
    // entry per column of the frame, null until computed.
    std::unique_ptr<std::int32_t[]> columnReference;

    // The black row (types 3, 4, 104) or the per-column dark sums (type 1) in the buffer.
    std::uint16_t* BlackRow() const { return static_cast<std::uint16_t*>(columnBufferAligned); }
    std::int32_t* DarkSums() const { return static_cast<std::int32_t*>(columnBufferAligned); }
};

void InitRawCorrection(RawCorrectionContext* context);
void FreeRawCorrection(RawCorrectionContext* context);
void SetRawCorrectionGeometry(RawCorrectionContext* context, int height, int width, int topMargin,
                              int leftMargin, int bottomMargin, int rightMargin);
void SetCorrectionMargins(RawCorrectionContext* context, int topMargin, int leftMargin, int bottomMargin,
                          int rightMargin);
void SetCorrectionAreas(RawCorrectionContext* context, int patternRowStart, int patternColStart,
                        int patternRowEnd, int patternColEnd, int driftRowStart, int darkColStart,
                        int imageRowEnd, int darkColEnd);
void SetCorrectionDefectMask(RawCorrectionContext* context, const std::uint16_t* mask, int wordsPerRow);
void SetCorrectionGainFrame(RawCorrectionContext* context, const std::uint16_t* frame);
void SetCorrectionImage(RawCorrectionContext* context, std::uint16_t* frame);
void SetCorrectionDarkFrame(RawCorrectionContext* context, const std::uint16_t* darkFrame,
                            std::uint16_t blackShotMean, std::uint16_t blackShotNoise, std::uint16_t readNoise);
std::uint16_t GetResidualNoise(const RawCorrectionContext* context);
void* GetColumnBuffer(const RawCorrectionContext* context);
RampItem* GetRampItems(const RawCorrectionContext* context, int* countOut);
void InitColumnRamps(RawCorrectionContext* context, int count, const std::uint16_t* columns);
int SetWorkingPattern(RawCorrectionContext* context, const std::uint16_t* values);
void EstimateColumnPattern(RawCorrectionContext* context, std::int16_t out[kPatternPeriod]);
int MeasurePatternOffset(RawCorrectionContext* context, double* sigmaOut);
void MeasureDarkReference(RawCorrectionContext* context, int type);
void EstimateColumnBlackRow(RawCorrectionContext* context);
int MeanColumnBlack(const RawCorrectionContext* context);
// Each column's mean over the dark reference rows [patternRowStart, patternRowEnd) of the dark
// frame (of the image when there is none), read as signed 16-bit, leaving out the samples
// the defect mask marks; 0 for a column without such a sample.
void ComputeColumnReference(RawCorrectionContext* context);
void SetDarkFrameScale(RawCorrectionContext* context, double scale);
void SetDarkDrift(RawCorrectionContext* context, double drift);

// Helpers shared by the row corrections.
namespace rowcorr {
inline std::uint16_t Median3(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    const std::uint16_t lo = a < b ? a : b;
    const std::uint16_t hi = a < b ? b : a;
    return c < lo ? lo : (c > hi ? hi : c);
}
// The three-tap median of the pixel at `column` of a row.
inline std::uint16_t Filtered(const std::uint16_t* row, int column) {
    return Median3(row[column - 1], row[column], row[column + 1]);
}
// True when the defect bit of (row, column) is set.
inline bool IsDefect(const RawCorrectionContext& context, int row, int column) {
    if (!context.defectMask || column < 0)
        return false;
    const std::uint16_t word =
        context.defectMask[static_cast<std::int64_t>(row) * context.defectMaskStride + column / 16];
    return (word & (0x8000u >> (column % 16))) != 0;
}
// Sample standard deviation from the sums; 0 for fewer than two samples.
double SampleSd(double sum, double sumSquares, std::int64_t n);
}  // namespace rowcorr
