// CRawShotCorrection: the correction state that removes a back's dark offset, black pattern,
// sensitivity differences and defects from a raw shot, with the calibration record it was
// loaded from. A plain object without virtual operations, created by its users with new and
// initialised by Init; the camera object owns the one of the connected back and the current
// one of the loaded calibration.
//
// Two roads use it: the streaming road (a K40 shot arriving in chunks is unpacked by its
// line layout and every complete row is corrected at once, with defect repair and the later
// passes a few rows behind) and the full-frame road (a raw frame of 4192-word lines is
// corrected line by line into an output buffer). The operations live in the files named
// after them: ShotReception, ShotDarkStatistics, ShotDefectRepair, ShotLaterPasses,
// FullFrameCorrection and BlackShotProcessing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "camera/storage/ShotCorrectionSettings.h"

class CBitMap32Buffer;
class CColumnCorrection;
class CFileSpec;
class CK40Calibration;
class CK40_ImageCaptureData;
class CStream;
class CSupportInfo;
class CVectorMethods;
class CXRect;
struct CalibrationRecord;
struct SK40DarkParameters;

struct SFullFrameScratch;

class CRawShotCorrection {
public:
    // The gain section of a calibration record: tag "GAIN", version, the gain shift s (gains
    // are in units of 2^s), the master gain (0: one unit), the sensor type, the flag byte and
    // the gain of each channel.
    struct SGainSection {
        std::array<char, 4> tag{'G', 'A', 'I', 'N'};
        std::int32_t version = 0;
        std::int32_t gainShift = 0;
        std::int32_t masterGain = 0;
        std::int32_t sensorType = 0;
        std::uint8_t flags = 0;
        std::vector<std::int32_t> channelGains;
    };

    // Support status of the column check at shot start.
    enum ESupportStatus : std::int32_t {
        eSupportNone = 0,
        eSupportNewColumn = 1,
        eSupportTooManyColumns = 2,
        eSupportKnownColumnRepaired = 3,
        eSupportTooManyCandidates = 4,
    };

    // Bits of the shot's Corrections word.
    enum : std::uint32_t {
        kCorrNoGain = 0x2,
        kCorrSwapped = 0x4,
        kCorrNoChargeTransfer = 0x8,
        kCorrNoDefectRepair = 0x10,
        kCorrNoBlackRows = 0x20,
        kCorrFromShotRecord = 0x80,
    };

    // Processing flags of the full-frame road.
    enum : std::uint32_t {
        kFrameDarkOffset = 0x2,
        kFrameToneTable = 0x4,
        kFrameCrosstalkFilter = 0x8,
        kFrameDark = 0x10,
        kFrameBlackRows = 0x20,
        kFrameColumnOffsets = 0x40,
        kFrameGain = 0x80,
        kFrameChannelFactors = 0x100,
        kFrameBlemish = 0x400,
        kFrameRowClamp = 0x800,
        kFrameNoiseFilter = 0x1000,
        kFrameCrosstalk = 0x2000,
        kFrameKnownColumns = 0x4000,
    };

    static constexpr int kFrameLineWords = 4192;
    // Lines of the frames of records of version 20 or more (overscan from column 7346 on).
    static constexpr int kNewerFrameLineWords = 7680;
    static constexpr int kNewerOverscanStart = 7346;
    static constexpr int kCalibrationRowCrop = 510;

    CRawShotCorrection();
    CRawShotCorrection(const CRawShotCorrection&) = delete;
    CRawShotCorrection& operator=(const CRawShotCorrection&) = delete;
    ~CRawShotCorrection();

    // The gain section of the loaded calibration record; none without one.
    const SGainSection* GetGainSection() const { return m_gainSection.get(); }
    void SetGainSection(std::unique_ptr<SGainSection> section) { m_gainSection = std::move(section); }

    // ---- life cycle and calibration ----
    // Clears every field, sets the defaults (noise floor 12.0, charge-transfer coefficient 90,
    // preview reduction 6), resets, and enables corrections when the readout is cropped or
    // the camera preferences do not disable them.
    void Init(CVectorMethods* kernels, bool croppedReadout);
    // Releases what the state owns and clears the pointers to it; safe to call twice.
    void Free();
    // Clears the per-shot counters, statistics and the support status; closes the raw dump.
    void Reset();
    // Reads a calibration record from the stream's position to its end. False for a record of
    // another tag, a version below 6, a missing table or a geometry its tables do not fit.
    bool LoadCalibration(CStream* stream, bool blackOnly);
    // The same with a record already read (taken over).
    bool UseCalibrationRecord(std::unique_ptr<CalibrationRecord> record, bool blackOnly);
    bool HasValidCalibration() const;
    const CalibrationRecord* GetCalibrationRecord() const { return m_record.get(); }
    CalibrationRecord* GetCalibrationRecord() { return m_record.get(); }
    void SetDarkParameters(const SK40DarkParameters& parameters);
    void SetDarkIntegrationTime(std::int32_t value);
    // A map of `width` x `height` calibration pixels (not owned).
    void SetGainMap(std::uint16_t* map);
    void SetGainMap(std::uint16_t* map, int width, int height);
    void SetBlackRows(const std::int16_t* rows, int leadingRows);
    // A black frame of its own for each pixel (`samples` samples, rows of the shot's width,
    // indexed by calibration row); with `valid` it replaces the column offsets and the dark
    // level wherever it is not 0. A shot whose rows it does not cover is refused.
    void SetPerPixelBlackRows(const std::uint16_t* rows, std::size_t samples, bool valid);
    void AttachBackCalibration(CK40Calibration* calibration);
    void SetColumnCorrection(CColumnCorrection* correction) { m_columnCorrection = correction; }
    const CColumnCorrection* GetColumnCorrection() const { return m_columnCorrection; }
    void SetSupportRecord(CSupportInfo* support) { m_support = support; }
    void SetBurnoutMap(CBitMap32Buffer* map) { m_burnout = map; }
    void SetMultiShot(bool on) { m_multiShot = on; }
    // The shot's white balance: the channel multipliers (red, green, blue) of its preview,
    // kept with the preview's reduction and target.
    void SetWhiteBalance(const std::array<double, 3>& multipliers) { m_previewMultipliers = multipliers; }
    const std::array<double, 3>& GetWhiteBalance() const { return m_previewMultipliers; }
    // The shot's ISO step above the base ISO (whole stops); the camera computes it per shot.
    void SetISOStep(std::int16_t step) { m_isoStep = step; }
    std::int16_t GetISOStep() const { return m_isoStep; }

    // ---- shot preparation ----
    // The shot's pixel buffer must hold `pixelCapacity` pixels; a geometry that does not fit
    // it, the line layout or the calibration is refused (false) and nothing is corrected.
    // The record becomes the shot and takes the corrected geometry (4090 wide, active area
    // at 3, 6): a caller whose record must keep the back's geometry hands over a copy.
    bool PrepareShot(CK40_ImageCaptureData* record, std::size_t pixelCapacity);
    void PrepareTransferredShot(const CK40_ImageCaptureData& record);
    bool PrepareFromShotRecord(CK40_ImageCaptureData* record, std::size_t pixelCapacity);
    // A reduction that is not positive or is odd gives reduction 6 and no target.
    void SetPreview(int reduction, const double* multipliers, std::uint16_t* target);
    void SetOrientation();
    void MarkKnownBadColumns();
    void MarkDefectivePixel(int row, int column);

    // ---- black shots ----
    void FlattenBlackShot(std::uint16_t* pixels, std::uint16_t* defects, int stride, const CXRect& rect);
    bool WriteBlackFrame(const CFileSpec& spec);

    // ---- streaming road ----
    int ReceiveShotData(const std::uint16_t* data, int count, bool special);
    int UnpackShotWords(int count, const std::uint16_t* data);
    int CopyLineWords(int position, const std::uint16_t* data, int count, bool swap);
    int CorrectRows(bool special);
    int UpdateDarkStatistics(int rowsReceived);
    bool CaptureCentreBand(const std::uint16_t* data, int count);
    static bool CompareCentreBands(const std::uint16_t* a, const std::uint16_t* b, int stride, int firstColumn,
                                   int rows, int endColumn, bool strict);
    bool CompareCentreBandsOfShot(const std::uint16_t* a, const std::uint16_t* b) const;
    // The support status of the column check for its candidate and detected column counts.
    static int ColumnCheckStatus(int candidates, int detected);

    // ---- defect repair and later passes ----
    void ClassifyDefects();
    static void RepairRowNew(std::uint16_t* row, const std::uint16_t* codes, int count, int stride);
    static void ClampRowToNeighbours(const std::uint16_t* row, int stride, std::uint16_t* out, int count);
    void FilterRowNoise(const std::uint16_t* row, int stride, std::uint16_t* out, int count) const;
    // The same filters on signed samples (the full-frame road's lines), clamped to the
    // signed 16-bit range.
    static void ClampRowToNeighboursSigned(const std::int16_t* row, int stride, std::int16_t* out, int count);
    void FilterRowNoiseSigned(const std::int16_t* row, int stride, std::int16_t* out, int count) const;
    bool HasCrosstalk() const;
    std::array<std::int16_t, 4> CrosstalkCoefficients(int type) const;
    std::uint16_t ChannelMean(int channel) const;
    static int HotPixelThreshold(std::int32_t darkTime);

    // ---- full-frame road ----
    // Returns the last output line the lagged passes have finished (-1 before any). The output
    // buffer holds FullFrameWords() words; raw words accumulate in it behind those received.
    // Records of version 20 or more take the newer road: lines of 7680 words go through the
    // record's raw sensor corrections (output lines of 7680 words, the calibrated area at the
    // record's sensor origin), with the corrections the mask and the preferences' newer-road
    // mask leave; a mask that leaves no readout correction only collects the words.
    int CorrectFullFrame(const std::uint16_t* raw, std::uint16_t* output, int count, std::uint32_t mask);
    void AnalyseTopDarkRows(const std::uint16_t* frame);
    std::size_t FullFrameWords() const;
    // Moves the record's picture of the full-frame output (`words` words) to the output's
    // start, width x height samples a row after another. Records of version 20 or more leave
    // it inside readout lines (at row sensorTop - frameTop, column sensorLeft - frameLeft);
    // older ones already give it so. False when the picture does not lie inside the output.
    bool PackFullFramePicture(std::uint16_t* output, std::size_t words) const;
    static float StandardDeviation(std::int64_t count, std::int64_t sum, std::int64_t sumOfSquares);
    // Whether the full-frame road may take its fast forms (AVX2 lines where the processor has
    // them, lines read straight from the caller's words, lagged passes that only double and
    // mark done at once); true by default. False keeps it to the line-by-line forms, which the
    // fast ones match word for word: tests compare the two.
    static void AllowFullFrameShortcuts(bool allowed);

    // ---- state read by callers and tests ----
    CK40_ImageCaptureData* GetShot() const { return m_shot; }
    std::int32_t GetRowsReceived() const { return m_rowsReceived; }
    std::int32_t GetRowsCorrected() const { return m_rowsCorrected; }
    std::int32_t GetSupportStatus() const { return m_supportStatus; }
    std::int32_t GetDarkIntegrationTime() const { return m_darkTime; }
    std::int16_t GetGainShift() const { return m_gainShift; }
    std::uint16_t GetNoiseLevel() const { return m_noiseLevel; }
    double GetDarkLevel() const { return m_darkLevel; }
    std::uint32_t GetBlackScale() const { return m_blackScale; }
    std::int32_t GetLastDarkRow() const { return m_lastDarkRow; }
    std::int32_t GetPreviewReduction() const { return m_previewReduction; }
    const std::uint16_t* GetPreviewTarget() const { return m_previewTarget; }
    std::uint16_t GetChannelFactor(int channel) const { return m_channelFactors[channel]; }
    std::int32_t GetRotation() const { return m_rotation; }
    const std::uint16_t* GetGainMap() const { return m_gainMap; }
    std::uint32_t GetProcessingFlags() const { return m_frameFlags; }
    std::int32_t GetTrackedLevel() const { return m_trackedLevel; }
    std::int32_t GetTrackStep() const { return m_trackStep; }
    std::uint16_t GetColumnRepairThreshold() const { return m_columnRepairThreshold; }
    const std::vector<std::int16_t>& GetColumnOffsets() const { return m_columnOffsets; }
    // The column reference: one black level per column of the last black band given to it
    // (StoreColumnBand); empty without one.
    const std::vector<std::uint16_t>& GetColumnReference() const { return m_columnReference; }
    void SetColumnReference(std::vector<std::uint16_t> levels) { m_columnReference = std::move(levels); }
    const std::vector<std::uint16_t>& GetKnownColumns() const { return m_knownColumns; }
    std::uint32_t GetChargeTransferCoefficient() const { return m_chargeTransfer; }
    bool IsDefectMapClassified() const { return m_defectsClassified; }
    // Test hooks of the full-frame statistics and of the lags.
    void SetFrameState(std::int32_t trackedLevel, double darkOffset, std::uint32_t blackScale);

private:
    int CorrectNewerFrame(const std::uint16_t* raw, std::uint16_t* output, int count, std::uint32_t mask);
    friend struct SShotCorrectionAccess;
    // Init clears every field by assignment from a fresh state.
    CRawShotCorrection& operator=(CRawShotCorrection&&) = default;

    // The calibration row of shot row r.
    int CalibrationRow(int row) const { return m_cropped && row >= 6 ? row + kCalibrationRowCrop : row; }
    bool ShotFitsCalibration() const;
    bool SetReceptionGeometry(CK40_ImageCaptureData* record, std::size_t pixelCapacity, bool fromShotRecord);
    void RewriteShotGeometry(CK40_ImageCaptureData* record) const;
    void ReportDefectiveColumns();
    void OpenFirmwareDump(const char* name);
    void RunPreImageColumnCheck(const std::uint16_t* data, int count);
    SShotCorrectionSwitches Switches(bool special) const;
    void CorrectOneRow(int row, const SShotCorrectionSwitches& on, bool kernels);
    void RunLaterPasses(const SShotCorrectionSwitches& on, bool special, bool allRows, int& finished);
    void RepairRows(int first, int end, int method);
    void RepairPixel(int row, int column, std::uint16_t code, int method, bool better);
    void RepairColumnPixels(int first, int end, int method);
    // One pixel of a defective column by the "New" methods' window (methods 3 and 4).
    void RepairColumnPixelNew(int row, int column);
    void HotPixelPass(int first, int end);
    void SpecialFilters(int mask, bool allRows, int& finished);
    void CrosstalkPass(int first, int end);
    void KnownColumnPass(int first, int end);
    void PreviewPass(int first, int end);
    void PaintKnownColumns();
    // Full frame.
    bool FullFrameGeometryFits() const;
    void TrackOverscan(const std::uint16_t* line);
    // The per-pixel road of output line k from its raw image pixels; saturated pixels set
    // their bits in `defects`. `doubled`: written as the lagged passes leave a line they only
    // double and mark. Touches nothing else of the state.
    void CorrectFrameLine(const std::uint16_t* in, std::uint16_t* out, int k, std::uint32_t dark,
                          std::uint32_t* defects, bool doubled) const;
    // The passes behind line k in three parts that run in this order: blemish repair, row
    // clamp and noise filter (one line after another), crosstalk (lines apart on several
    // threads), known columns and burnt-out marks (in order).
    void RunFrameLags(std::uint16_t* output, int k);
    void FrameLagsFront(std::uint16_t* output, int k);
    void FrameLagsCross(std::uint16_t* output, int k);
    void FrameLagsLast(std::uint16_t* output, int k);
    // Without row clamp and noise filter, a call's lagged passes one pass after another:
    // blemishes and known columns line by line, the crosstalk in bands on the worker crew, as
    // tasks behind the correction of the lines they read.
    struct SLagPasses;
    void PrepareLagPasses(SLagPasses& p, std::uint16_t* output, int first, int end, int lagEnd);
    void RunLagPassTask(SLagPasses& p, int t, SFullFrameScratch& scratch, const std::function<void(int)>& waitCorrected);
    void EndLagPasses(SLagPasses& p, SFullFrameScratch& scratch);
    void RepairBlemishRow(std::uint16_t* output, int line, std::uint32_t* defects);
    void CorrectCrosstalkRow(std::uint16_t* output, int line);
    // The crosstalk of output line `line` from the lines above, at and below it before the pass.
    void CrosstalkFromLines(const std::uint16_t* above, const std::uint16_t* centre, const std::uint16_t* below,
                            std::uint16_t* out, int line) const;
    void RepairKnownColumns(std::uint16_t* output, int line);
    void BuildBlemishIndex();
    // Rings, blemish index and the top-dark analysis, once the frame's dark lines are in.
    void StartFullFrame(const std::uint16_t* frame, std::uint32_t mask);
    // Step 5 and 6 of the dark analysis: status, repair threshold and the detected columns.
    void ApplyDetectedColumns(const std::uint16_t* detected, int candidates, int found);
    void WriteTopDarkDump(const std::uint16_t* frame, const std::vector<std::uint16_t>& mean,
                          const std::vector<std::uint16_t>& detected) const;

    // Kernels and shot.
    CVectorMethods* m_kernels = nullptr;
    const CK40_ImageCaptureData* m_sourceRecord = nullptr;
    CK40_ImageCaptureData* m_shot = nullptr;
    std::size_t m_shotCapacity = 0;
    bool m_shotValid = false;
    CBitMap32Buffer* m_burnout = nullptr;
    std::vector<std::int32_t> m_repairCache;
    bool m_byteSwap = false;
    bool m_defectsClassified = false;
    bool m_ownsShot = false;
    bool m_correctionsEnabled = false;
    bool m_cropped = false;
    bool m_multiShot = false;
    std::int32_t m_rowsReceived = 0;
    std::int32_t m_rowsCorrected = 0;
    std::vector<std::uint16_t> m_rowScratch;
    // Reception geometry.
    std::int32_t m_wordsReceived = 0;
    std::int32_t m_wordsPerLine = 0;
    std::int32_t m_lines = 0;
    std::int32_t m_leadingLinesDropped = 0;
    std::int32_t m_linesDroppedAfterTop = 0;
    std::int32_t m_leadingWordsDropped = 0;
    std::int32_t m_wordsDroppedAfter4094 = 0;
    std::int32_t m_linePosition = 0;
    std::int32_t m_streamLine = 0;
    std::vector<std::uint16_t> m_preImageLines;
    bool m_preImageDone = false;
    // Dark parameters.
    std::int32_t m_darkParameterValue = 0;
    std::uint32_t m_chargeTransfer = 90;
    std::array<double, 9> m_crosstalk{};
    std::int32_t m_darkTime = 0;
    std::uint16_t m_noiseLevel = 0;
    std::int16_t m_gainShift = 0;
    // Dark statistics.
    double m_darkLevel = 0;
    double m_darkSlope = 0;
    double m_noiseFloor = 12.0;
    std::uint32_t m_blackScale = 0;
    double m_regCount = 0, m_regSumI = 0, m_regSumLevel = 0, m_regSumILevel = 0, m_regSumI2 = 0, m_regSumLevel2 = 0;
    std::int32_t m_firstDarkRow = 0;
    std::int32_t m_lastDarkRow = 0;
    bool m_darkStatisticsSet = false;
    // Calibration frames (not owned).
    const std::int16_t* m_blackRows = nullptr;
    std::int32_t m_blackLeadingRows = 0;
    const std::uint16_t* m_perPixelBlack = nullptr;
    std::size_t m_perPixelBlackSamples = 0;
    bool m_perPixelBlackValid = false;
    CColumnCorrection* m_columnCorrection = nullptr;
    std::int32_t m_supportStatus = 0;
    CSupportInfo* m_support = nullptr;
    std::uint16_t* m_gainMap = nullptr;
    std::int32_t m_calibrationWidth = 0;
    std::int32_t m_calibrationHeight = 0;
    std::uint32_t m_frameFlags = 0;
    // The calibration record and what is built from it (owned).
    std::unique_ptr<CalibrationRecord> m_record;
    std::unique_ptr<SGainSection> m_gainSection;
    std::vector<std::int16_t> m_columnOffsets;
    std::vector<std::uint16_t> m_columnReference;
    std::vector<std::uint16_t> m_knownColumns;
    std::vector<std::int32_t> m_knownColumnHits;
    std::vector<std::uint16_t> m_columnValues;
    bool m_knownColumnsBuilt = false;
    std::vector<std::uint16_t> m_toneTable;
    std::vector<std::uint32_t> m_defectRing;
    std::int32_t m_defectRingWords = 0;
    std::vector<std::uint16_t> m_filterRing;
    std::int32_t m_crosstalkShift = 0;
    std::int32_t m_firstDarkLine = 0;
    std::int32_t m_firstDarkColumn = 0;
    std::int32_t m_rowLength = 0;
    std::int32_t m_rowCount = 0;
    std::array<std::uint16_t, 3> m_channelFactors{};
    std::uint16_t m_columnRepairThreshold = 0;
    std::vector<std::uint16_t> m_crosstalkRows;
    std::vector<std::size_t> m_blemishIndex;
    // Preview.
    std::uint16_t* m_previewTarget = nullptr;
    std::vector<std::uint32_t> m_previewBins;
    std::int32_t m_previewReduction = 6;
    std::array<double, 3> m_previewMultipliers{1.0, 1.0, 1.0};
    std::int16_t m_isoStep = 0;
    std::array<double, 3> m_channelSums{};
    std::array<std::int32_t, 3> m_channelCounts{};
    std::int32_t m_previewRowsDone = 0;
    std::int32_t m_rotation = 0;
    bool m_postRepairDone = false;
    std::int32_t m_repairEnd = 0;
    std::int32_t m_passFrontier = 0;
    std::int32_t m_specialFrontier = 0;
    std::int32_t m_crosstalkEnd = 0;
    std::int32_t m_knownColumnEnd = 0;
    bool m_knownColumnsPainted = false;
    bool m_passesStarted = false;
    std::FILE* m_rawDump = nullptr;
    // Full frame.
    std::int32_t m_frameWordsReceived = 0;
    std::int32_t m_frameLinesDone = 0;
    std::int32_t m_trackedLine = 0;
    std::int32_t m_trackedLevel = 0;
    std::int32_t m_trackStep = 150;
    double m_darkOffset = 0;
    std::uint32_t m_blackNoise = 0;
    bool m_frameAnalysed = false;
    std::int32_t m_frameResult = -1;
    SShotCorrectionSettings m_settings;
};
