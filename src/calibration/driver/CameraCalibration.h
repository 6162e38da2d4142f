// CCameraCalibration: the calibration engine of a camera back's sensor. One object holds what a
// calibration run needs: the camera and its command layer, the sensor geometry, the frames of
// the current shot, the dark and gain frames, the defect bookkeeping, the light records of the
// light box, the ADC settings, progress and the procedure timers. The class is abstract: a
// concrete driver supplies the calibration store, the text log, calibration streams and the
// kept shots (CCameraCalibrationPC keeps them in a folder).
//
// Used by one thread at a time (the calibration thread); the progress callback runs on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calibration/driver/CalibrationStation.h"
#include "camera/storage/K40ColorCalibration.h"
#include "raw/corrections/SensorGeometry.h"

class CRawShotImage;
class CProgress;
class CCamera;
class CCameraHW;
class CCalibrationShooter;
struct ShotParameters;
class CStream;
struct CalibrationRecord;
struct SensorCalibration3884;

class CBlemish;

// The blemish status record of a calibration run.
struct BlemishState {
    BlemishState();
    ~BlemishState();
    BlemishState(const BlemishState&) = delete;
    BlemishState& operator=(const BlemishState&) = delete;
    // The sensor defect analysis of sensor kinds 8 and 9 (verdict 255 until evaluated).
    std::unique_ptr<CBlemish> detector;
    std::int32_t badRows = 0;
    std::int32_t badSpots = 0;
    std::uint8_t tooClose = 0;
    std::uint8_t verdict = 1;
    std::uint8_t columnChanged = 0;
    std::int32_t sensorKind = 2;
    std::array<char, 64> failureText{};
    std::array<std::int32_t, 14> counters{};
};

// Clears the counters and texts, verdict 1, stores the sensor kind (1 becomes 2) and for kinds 8
// and 9 creates the sensor defect analysis for `owner`.
void InitBlemishState(BlemishState* state, int sensorKind, class CCameraCalibration* owner);

// Progress callback: (context, progress in thousandths or -2 busy / -5 restart, text); true cancels.
using CalibrationProgressCallback = bool (*)(void* context, int progress, const char* text);

// The dated colour calibration record of a type-3 back, as far as the calibration reads it.
struct ColourCalibrationRecord {
    float smearPerRow = 0.0f;
    std::array<float, 9> crosstalk{};
    // The record as kept on the back, with the transfer and diffusion coefficients.
    CK40ColorCalibrationRecord stored;
    // The dark frame the record carries (packed to 14 bits on sensors of kind 4).
    std::vector<std::uint16_t> darkSamples;
};

// Takes the smear and crosstalk the shot corrections use from the stored coefficients: the
// smear per row is the vertical charge transfer (stored second), the nine crosstalk values
// are the four diffusion pairs and the cross talk stored after the four transfer values.
void UpdateColourRecordCorrections(ColourCalibrationRecord& record);

// Light record indexes of `lightRecords`.
enum ELightRecord : int {
    kLightWhite = 0,
    kLightWhiteStrong,
    kLightWhiteVariant,
    kLightRed,
    kLightGreen,
    kLightBlue,
    kLightArea,
    kLightLevels,
};

using LightRecord = std::array<float, 6>;

// A record of the back's status values: eight 16-bit values.
using BackStatusValues = std::array<std::uint16_t, 8>;

// The block grid of 16 x 16 pixel blocks over the active area.
struct CalibrationBlockMap {
    std::int32_t across = 0;
    std::int32_t down = 0;
    std::unique_ptr<std::uint8_t[]> states;
    std::unique_ptr<std::uint8_t[]> bits;
    std::unique_ptr<std::uint8_t[]> dilated;
    // White calibration passes: the dirty blocks (one bit a block, most significant bit first),
    // four channel levels a block, the RGB display image (three bytes a block) and whether the
    // levels are present and are noise values. Sized by the passes on first use.
    std::vector<std::uint32_t> dirty;
    std::vector<std::uint16_t> levels;
    std::vector<std::uint8_t> image;
    bool statistics = false;
    bool noiseShown = false;
};

class CCameraCalibration {
public:
    // `camera` must not be null.
    explicit CCameraCalibration(CCamera* camera);
    CCameraCalibration(const CCameraCalibration&) = delete;
    CCameraCalibration& operator=(const CCameraCalibration&) = delete;

    // ---- Virtual operations, in this order ----
    // Starts a procedure: returns the clock value stored as the run's start.
    virtual std::uint32_t Restart();
    virtual ~CCameraCalibration();
    // Store 0: the run's items; store 1: the read-back image of the back's flash. One open
    // item per store.
    virtual bool OpenSection(const char* name, int forWriting, int store) = 0;
    virtual void CloseSection(int store) = 0;
    virtual void WriteSection(const void* data, std::uint32_t length, int store) = 0;
    virtual bool ReadSection(void* data, std::uint32_t length, int store) = 0;
    virtual bool QueryThree(int a, int b, int c);
    // A stream a calibration record can be read from, or null; handed back to the camera.
    virtual CStream* OpenCalibrationStream(const char* key) = 0;
    virtual void OnRestart() = 0;
    // Time stamp of the named item, 0 when it does not exist.
    virtual std::int64_t GetItemTime(const char* path, int flag) = 0;
    virtual bool OpenSectionForAppend(const char* name, int flag) = 0;
    virtual void ReservedOperation1() {}
    virtual std::uint32_t GetSectionSize(int store) = 0;
    virtual void DeleteSection(int store) = 0;
    virtual void OnCalibrationShot(int levelIndex, int shotNumber) = 0;
    // Copies rows of a kept shot into `destination` (rows of the sensor's row length).
    virtual void CopyShot(std::uint16_t* destination, int reserved, int shotIndex, int firstRow, int rowCount) = 0;
    virtual void ReservedOperation2() {}
    virtual void ReservedOperation3() {}
    virtual void WriteNamedFile(const char* name, const void* data, std::uint32_t length, const void* header,
                                std::uint32_t headerLength) = 0;
    virtual bool QueryOne(int a);
    virtual void LogText(const char* text, int endLine) = 0;
    virtual void ReleaseDarkFrame(int reserved, int index) = 0;

    // ---- Set-up ----
    void InitBackCalibrationState(CCamera* camera);
    void SetCalibrationDefaults();
    void SetTileGrid();
    void SetDefaultLightRecords();
    void ComputeBlackIntegrationTime();

    // ---- Light and ADC ----
    void SetLightParameters(int id, const float parameters[24], bool variant);
    void GetLightParameters(float out[24]) const;
    void GetLightRecords(float* out[8]);
    void SetLightLevels(const float levels[6]);
    void SetAdcGainValue(std::uint16_t value);
    void SetSensitivity(double value);
    double ExpectedNoise(double level) const;
    // The GAIN header of the record (fromFile: of the read-back calibration file into `out`).
    const struct CalibrationHeader* GetStoredHeader(struct CalibrationHeader* out, bool fromFile);
    bool IsStoredCalibrationCurrent(bool fromFile);
    bool IsStoredCalibrationFlagged(bool fromFile);

    // ---- Small members ----
    bool SetLevelBitsMessage(std::string* text);
    void ClearLevelBits();
    bool HasCalibrationShooter() const { return calibrationShooter != nullptr; }

    // ---- Station services (calibration/records: StationServices, CalibrationLog,
    // CalibrationParameters, CalibrationFolders, ShotDumps) ----
    // Voltage line of channel 0..7, or with the sign bit of `channel` set the lines of every
    // channel out of range; only on type-7 backs with readings (else `text` is left alone).
    void FormatVoltage(std::int16_t channel, std::string& text) const;
    void LogBackMonitorValues();
    // Copies rows of 16-bit big-endian values of a firmware-folder file into the work frame
    // (row 18 + r, from column 42).
    void LoadRawRows(const char* name, std::uint64_t offset, int valuesPerRow, int rowCount);
    bool WriteTextReport(const char* name, const char* text);
    void LogAction(int action, const char* text);
    bool BeginCalibrationStep(int action, const char* stepName, const char* backName);
    void LogAdcError();
    void WriteCalibrationStatusReport();
    bool GetFirmwarePartVersion(std::uint32_t* version, int partType);
    bool CheckFirmwarePartVersion(std::uint32_t* version, int partType, int kind);
    std::string GetRelativeReportFolder();
    // Copies the zero-terminated text into the report folder; returns the position behind
    // its terminating zero.
    const char* SetReportFolder(const char* text);
    bool SaveCalibrationDng(const char* name, const std::uint16_t* samples);
    // The firmware version check and update of the back that opens every calibration step
    // (ReportFirmwareVersions); false stops the step.
    bool CheckBackFirmware();
    void SetLimitPair() { limitPair = {26, 31}; }
    void SetWatchdogHalt(bool value) { watchdogHalt = value ? 1 : 0; }
    void SetRestartPending() { restartPending = 1; }
    bool IsCcdType8or9() const;
    void ClearCameraDarkFrame();
    void DeleteDarkCalibFiles();
    void ReleaseDarkFrames();
    bool Solve2x2Columns(double a, double b, double c, double d, double e, double f, double* x1, double* x2) const;
    // The camera clock in milliseconds.
    std::uint32_t Now() const;
    int BackType() const;
    int CcdType() const;
    // Logs a formatted line (ended).
    void Log(const char* format, ...);

    // ---- Defect bookkeeping ----
    bool IsBadPixel(int x, int y) const;
    void SetBad(int x, int y, bool report);
    bool IsBadColumnAt(int column, int row) const;
    int SetBadColumn(int column, int kind, int firstRow);
    int SetBadRow(int row);
    void ClearDefects();
    void RecountColumnBadCounts();
    void MarkBadFromMask(const std::uint16_t* mask);
    void MarkBadFromCameraMap();
    void ReadDebugSpotFile();
    bool IsPositiveColumn(int column, bool allowOffset);
    void CopyGainFrameFromCamera();
    void ResetGainFrame();
    // The camera frame's inverse gain map: 2^30 / gain a sample (0xFFFF at most, and for a
    // gain of 0), 0x8000 where the frame has no gain map.
    void InvertGainFrame();

    // ---- Sensor defect analysis of sensor kinds 8 and 9 (the blemish status record's detector) ----
    // Analyses one shot of the sensor's width, logs the analysis messages as one line and returns
    // how many pixels, clusters and columns the shot added; 0 without a detector or when the
    // analysis could not start.
    int DetectStationBlemishes(const std::uint16_t* shot);
    // The detector's totals (single pixels, columns, clusters; spots 0) and its verdict, which is
    // stored in the blemish status record; all 0 and false without detector data.
    bool SumStationBlemishCounts(int* single, int* columns, int* clusters, int* spots);
    // Writes the detector's bad-pixel map as "blemMap.raw" when it opens, then judges the limits,
    // stores the verdict and logs the report as one line; false without a detector.
    bool ReportStationBlemishStatus();
    // Restores the detector from "Blemish.bin" (its first 256 bytes give the stored size); false,
    // nothing changed, when the item is absent, short or of another version.
    bool LoadStationBlemishState();
    // Stores the detector's state as "Blemish.bin"; false when there is none or it cannot open.
    bool SaveStationBlemishState();

    // ---- Linearity curves and the "Linearity" section ----
    // Logs a linearity table of *curves x channels (input, output) pairs, optionally smooths it
    // (mode 1) or rebuilds it as 65 curves of the fitted model (mode 2; mode 3 keeps the black
    // curve and blends the low end with the channel ratio at input 1023), and rebuilds
    // `linearityLut`. In modes 2 and 3 the table must have room for 65 x channels pairs and
    // *curves becomes 65. False only when a smoothing mode was asked for and the series does not
    // end in one or two saturated curves.
    bool SetLinearity(std::uint16_t* table, int* curves, int channels, int mode);
    // Two-point fit of y = c1 x + cN x^N (N = min(order, 3)) per channel through curves a and b;
    // `coefficients` holds channels blocks of order + 1 values.
    static bool FitLinearityCurve(double* coefficients, const std::uint16_t* table, int curveA, int curveB,
                                  int channels, int order);
    // One channel's 65536-entry table from its column of a linearity table (through the
    // calibration record's builder).
    static void BuildLinearityLut(std::uint16_t* lut, const std::uint16_t* table, int curves, int channels,
                                  int channel);
    void WriteLinearitySection(const std::uint16_t* table, int curves, int channels);
    // Reads "Linearity" into `buffer` (room for *count pairs when count is given), or without a
    // buffer applies it at once; false, nothing changed, when it is missing, of another ADC gain
    // code (expectedCode 0 accepts any), larger than the buffer or shorter than its pair count.
    bool ReadLinearitySection(std::uint16_t* buffer, std::uint16_t expectedCode, int channels, int* count);

    // ---- Shot defect detection and the blemish report ----
    // Hands a shot of a kind (-17 zero, -1 dark, -18 dynamic re-check, -14 long dark, 0 green,
    // 1 red, 3 blue, -13 low red, -12 low light, -11 low blue) to the detector of the back's
    // sensor kind; the number of pixels newly marked bad.
    int DetectDefects(std::uint16_t* shot, int kind, std::uint16_t* steps, bool option);
    // The detector of sensor kinds 4, 6 and 7 (and 8, 9 without the station detector). Cluster
    // pixels of the shot are replaced by their neighbourhood mean.
    int ScanShotForDefects(std::uint16_t* steps, std::uint16_t* shot, int kind);
    // Measures a column's step against its neighbours (-1 stores a step below 500, -18 confirms
    // a stored one within 5/4); true when confirmed.
    bool TestDynamicColumn(const std::uint16_t* shot, std::uint16_t* steps, int column, int kind);
    // Pixels and columns of sensor kinds 1 and 2, and of kind 3.
    int AnalyseColumnsKind12(const std::uint16_t* frame, int kind);
    int AnalyseColumnsKind3(bool lit, std::uint16_t* frame, int kind);
    // The 20-column periodic pattern of type-1 backs (all 0 on other backs), per pixel, its
    // smallest phase 0; and its subtraction from an area of the frame (row length apart).
    void ColumnPatternProfile(std::int32_t profile[20], const std::uint16_t* area, int width, int height,
                              int rowStride) const;
    void SubtractColumnPattern(std::uint16_t* area, int width, int height) const;
    // Totals and verdict of the record's sensor kind; false when a limit is exceeded.
    bool EvaluateBlemishLimits(int* single, int* columns, int* clusters, int* spots);
    // Judges and logs the defects found; the verdict.
    bool ReportBlemishStatus();
    struct BadGroup {
        std::array<std::uint16_t, 50> columns{};
        std::array<std::uint16_t, 50> rows{};
        std::uint16_t count = 0;
    };
    void CollectBadGroup(int column, int row, BadGroup* group) const;
    bool IsCorrectableSpot(const BadGroup& group) const;

    // ---- Dark shot and profile checks ----
    bool CheckDarkShot();
    bool HorizontalProfileCheck();
    bool DarkCalibrationHistogramCheck(const std::uint16_t* frame, bool strict);
    bool ExtraBlemishShots();
    // Extra bright pixels of one dark shot (after the scaled black was taken off): marks and
    // counts pixels more than 1000 above the mean of their 9 x 9 block.
    int MarkExtraBrightPixels(const std::uint16_t* frame);
    int ColumnPeriodProfile(std::uint16_t* profile, int period, const std::uint16_t* frame) const;
    double MeanExcessOverProfile(const std::uint16_t* frame) const;

    // ---- Light presets and exposure checks ----
    // Scales channels 1..4 of a light record to the light box (factor <= 0: `exposureScale`);
    // with `variantFlag` channel 4 is first spread over channels 1..3.
    void ScaleLightRecord(float* record, double factor) const;
    // Sets `lightLevels` (and for some presets `integrationTime`) from preset 1..21, scaled;
    // with an output, the integration time the largest channel needs.
    void SetLightPreset(int preset, std::uint32_t* integrationOut);
    bool CheckExposureRatios(int level, double minRed, double minGreen, double minBlue, double maxRed,
                             double maxGreen, double maxBlue);
    // The offsets the ADC offset scan takes around an offset code.
    static void AdcOffsetScanRange(int offset, int* first, int* last);
    void ScanAdcOffset(class CCameraBackParams& backParams);
    // The white light shot (after a dark one with `darkFirst`) with the level-dependent gain
    // correction off; its clean blocks' levels become the white ratios of exposure level 0.
    bool AdjustLight(bool darkFirst, int progressBase, int progressSpan);
    // Shoots the light box's gradient and moves it with light channel 0 until its edge lies near
    // the top of the active area (at most three shots); the edge row through `edgeRow`.
    bool FindGradientEdge(int progressBase, int progressSpan, bool raw, int* edgeRow);
    // Noise of a sensor area (-1: the active area) without bad pixels and the type-1 column
    // pattern; the number of samples through `count`.
    double MeasureAreaNoise(int area, const std::uint16_t* frame, int* count) const;

    // Takes the green shot of the blemish detection: the green light adjusted until both green
    // levels of the frame centre lie in 57000..63000; false when it cannot be reached or the
    // light is not green enough. The frame stays in `workFrame`.
    bool GreenShotLevelCheck(int base, int span);
    // Shots in equal light steps until the sensor saturates; the smooth series becomes the
    // linearity table, applied and stored as "Linearity". False on a failed or cancelled shot
    // or a row off its neighbours by more than a quarter step (nothing stored then).
    bool LinearityShots(int progressBase, int progressSpan, bool bright);
    // The series of a sensor read out in two halves (version-20 records): dark shots, then the
    // light doubled each shot until it burns out, measured beside the split column; the
    // smoothed two-channel table is applied and stored. Shot 2 sets the light step first.
    bool MeasureLinearityShots(int progressStart, int progressSpan, bool strong);
    // One dark and one light frame of the light box's gradient: the band levels down each half
    // against a line through their linear range, written to "linearity2.txt" in the firmware
    // folder, and the table they give (applied smoothed and stored).
    bool MeasureGradientLinearity(int progressStart, int progressSpan);

    // ---- Sensor tilt and gain frame ----
    // The light's corner factors along the four edges of a white frame, normalised to a mean
    // of 1; false (and logged) when a strip or the corners disagree.
    bool CCDTilt(const std::uint16_t* white, double* bottomLeft, double* topRight, double* topLeft,
                 double* bottomRight);
    // The per-pixel gain frame of a white frame (type-3 backs keep the measured tilt in it);
    // gains outside 0x4000..0xFFFF become 0 and their pixels bad. `plainGainForm` selects the
    // 1.15 form. False when the progress callback cancelled.
    bool BuildGainFrame(const std::uint16_t* white, int base, bool plainGainForm);
    // The white frame with the light box's large-scale shading taken out: the active area is cut
    // into square tiles of a third of its smaller side (even); each tile's four channel means come
    // from a window of `windowWidth` x `windowHeight` round its centre, and every pixel is scaled
    // by its channel's mean over all tiles / its tile value (interpolated between tile centres).
    // Writes `gainFrame` from `frame`; outside the active area the samples are copied. False when
    // the progress callback cancelled (progress `base` .. `base` + `span`).
    bool BuildTileGainGrid(const std::uint16_t* frame, int windowWidth, int windowHeight, int base, int span);
    // Per Bayer channel, the sum and count of the non-zero samples of `frame` in a window of
    // `width` x `height` (even-aligned) round (centreX, centreY), clipped to the active area.
    void SumTileWindow(const std::uint16_t* frame, int centreX, int centreY, int width, int height,
                       std::uint64_t sums[4], std::uint32_t counts[4]) const;

    // ---- White-shot acceptance and shot checks ----
    bool CheckWhiteShot(const std::uint16_t* shot);
    static bool GreenBalanceRatio(double x, const std::uint16_t means[4], double* ratio);
    bool IsExposureLevelOk(std::uint8_t* flag);
    void AdjustChannelRatios(const double targets[3]);
    bool GetShotStatusText(std::string* text) const;
    bool IsAdcCodePlausible() const;
    bool IsAdcGainCodeValid() const;
    bool GetAcceptanceStatus(std::int32_t* status) const;
    void ResetLightAdjustment() { lightAdjustOk = 1; }
    bool IsLightAdjustmentValid() const { return lightAdjustOk != 0; }
    bool TakeOneShotFlag() {
        const bool set = oneShotFlag != 0;
        oneShotFlag = 0;
        return set;
    }
    bool GetExposureRatioTables(double* a, double* b, double* c, double* d) const;

    // ---- Procedure timers, dumps and waits ----
    void StartTimer(int index);
    void StopTimer(int index);
    void ResetTimers();
    // Stops the running timers and logs the five timer lines.
    void LogProcedureTimes();
    // The start of the active-time timer (0 when it is not running).
    std::uint32_t GetActiveTimerStart() const { return procedureTimers[0].start; }
    // The raw dump of a frame (WriteRawDump): the header, or a grey TIFF header for names ending
    // in ".tif", and the frame as the named item of the store, else as "D_" + name in the
    // firmware folder; true when the item of the store was written.
    bool SaveCalibrationFrame(const char* name, const std::uint16_t* frame, const void* header,
                              std::uint32_t headerSize);
    // Waits `ms` on the camera clock.
    void WaitMs(std::uint32_t ms);

    // ---- Back watchdog and black box identity ----
    bool StepBackWatchdog();
    std::uint16_t GetBlackBoxId(bool fromKeyFile);
    void SetBlackBoxId(std::uint16_t id, bool toKeyFile);

    // ---- Shots ----
    // 1 shot received, 2 a kept pre-shot was used, 0 the back had to be restarted, -1 failed.
    std::int16_t MakeShot(const float* light, std::uint32_t integration, std::uint16_t* frame,
                          std::uint32_t byteCount, bool firstChunkOnly, bool dump, bool raw);
    // A kept pre-shot of the same integration time and light copied into the work frame (the
    // unmatched ones are dropped); false without one.
    bool UsePreShot(const float* light, std::uint32_t integration);
    // Counts a pre-shot and hands it to the shooter under that number; false without a shooter
    // or a free slot.
    bool RequestPreShot(const ShotParameters& request);
    // Takes, processes, checks and logs one shot of the kind (-22..3); true when accepted. With
    // a pre-shot request, the shooter then takes the next shot ahead.
    bool Shoot(int kind, int progressBase, int progressSpan, bool dump, bool keepLinear,
               const ShotParameters* preShotRequest);
    std::uint32_t SampleOrderFlag() const;
    void AppendQuadrantMeans(std::string& text);
    bool SetLightSource(const float* light);
    std::uint32_t WaitClockTick();
    void SetBackShotDelay(std::uint32_t ms);
    void WriteBackDebugLog();
    // Appends the back's debug log to "DebugLog.txt" after a shot the shooter took. It touches
    // neither the text log nor the object's state, so the shooter's thread may call it.
    void WriteShotLog();
    bool CheckShot(bool black);
    bool CheckDoubleShot(const std::uint16_t* first, const std::uint16_t* second, std::size_t sampleCount);

    // ---- Shot sample processing ----
    bool ProcessShotSamples(std::int64_t count);
    void CorrectSmearAndCrosstalk(std::int64_t count);
    void AccumulateShot(std::int64_t count);
    void ExtractTile(std::uint16_t* destination, const std::uint16_t* frame, int tileColumn, int tileRow) const;
    void InsertTile(std::uint16_t* frame, const std::uint16_t* source, int tileColumn, int tileRow) const;
    void ScaleTiles(const double factors[4]);

    // ---- Channel measurements ----
    static int BayerChannelIndex(int column, int row) { return 2 * (row & 1) + (column & 1); }
    void MeasureActiveAreaMeans(const SensorGeometry* area, std::uint16_t out[4], bool subtractDark) const;
    std::uint16_t MeasureChannelMeans(const SensorGeometry& area, const std::uint16_t* frame,
                                      std::uint16_t out[4]) const;
    bool MeasureMeansMarkSaturated(std::uint16_t out[4], const std::uint16_t* frame, const SensorGeometry& area);
    bool GetOverscanRange(std::uint16_t* minOut, std::uint16_t* maxOut, const std::uint16_t* frame) const;

    // ---- Pass, tile and bad-pixel map helpers ----
    bool HasDefectColumnFlag(int column) const;
    bool HasExcludedColumnFlag(int column) const;
    std::int16_t GetColumnFlag(int column) const;
    // Index of the last known-column entry of that column, -1 when none.
    int FindKnownColumn(int column) const;
    void AverageSelectedPasses(std::uint16_t* out, const std::uint32_t* passMasks, const std::uint16_t* passValues,
                               int tileCount, int passCount, int stride) const;
    void BuildCleanBlockBits(bool dilate);
    void QuantiseGainFrame(int bits);
    void MarkExtraBlemishNeighbours(const std::uint16_t* frame);
    // The same rule with a 1-pixel border (after the black shots).
    void ProcessBadPixelNeighbours(const std::uint16_t* frame);
    // Bad pixels whose left or right neighbour is bad too.
    int CountBadNeighbours() const;
    // darkBitmapA = the bad-pixel map inside the active area, clear outside; the number of bad
    // pixels copied.
    int CopyBadPixelRows();
    // Per pixel of one tile (`tileWidth` x `tileHeight` samples of each pass, pass p at
    // p x stride), the passes to average (bit 31 - p for pass p): the passes with the smallest
    // sums over the pixel's 3 x 3 neighbourhood inside the tile, half of them (a quarter on CCD
    // types 8 and 9), at least 1 when more than 2 passes were taken; the pixels of a tile side
    // named by `borderFlags` (1 left, 2 right, 4 top, 8 bottom: the image's edges) keep every pass.
    void SelectCleanPasses(std::uint32_t* masks, const std::uint16_t* passValues, int passCount, int stride,
                           int borderFlags) const;
    // Type-3 backs: gain 0 in every column with a positive flag.
    void ClearFlaggedGainColumns();
    // Outside the active area: gain 0 and the pixels marked bad.
    void ApplyGeometryMargins();
    // A grey image of the block map (one byte a block): (block's mean gain - reference) / 10
    // + 128, limited to 0..255.
    std::vector<std::uint8_t> DrawGainMapImage(int reference) const;

    // ---- Back calibration files, the stored blemish item and small operations ----
    // "Back_%s.pix": the bad pixels of `badPixelMap` behind the camera's header.
    void WriteBackPixelFile();
    // "Back_%s.ccd": the gain frame behind a new header that keeps the old header's marker and
    // flag (bytes 23 and 24).
    void WriteBackGainFile();
    // Loads the back's stored calibration by back type; see the file for the rules.
    bool LoadCalibration(int progressStart, int progressEnd, bool preferStored, bool allowOther);
    // 1 when "Blemish", "DarkData", "Linearity" or "CteDiffusionData" exists, else 0.
    std::uint8_t HasCalibrationSections();
    void SetBackName(const char* name);
    bool GetErrorText(char* text, std::size_t room) const;
    void SetProgressCallback(CalibrationProgressCallback callback, void* context);
    bool ReportBusy(const char* text);
    // The "Blemish" item: read into place when its tag and size fit (the per-column counts are
    // recounted), or written for writing (the same content wherever it is written).
    bool ReadBlemishItem();
    void WriteBlemishItem();
    // One shot through the back's calibration (raw: none), its channel levels measured and light
    // shots of a series averaged; a line of "TestShot.txt". The shot's success.
    bool ProcessingShot(bool applyLinearity, bool fastReadout, class CCameraBackParams& backParams, bool keepAdc,
                        bool rawShot, bool light, bool rowCorrection, bool dutReport);
    // Shoot with the light levels: a green time beyond the light box's 16-bit range is given
    // as the same light over a longer exposure (times divided and the integration multiplied by
    // the smallest whole factor that brings it within range); the levels come back afterwards.
    bool LongExposureShoot(int kind, int span);
    // "Dut.txt": the noise and column deviation reports of the work frame over sensor area 13,
    // positions inside the record's frame when its GAIN section (version 6 on) places it.
    void WriteDutReport();
    // The diffusion tiles of "Diffusion.bin" with the gain table of "Gain.bin" applied to the
    // work frame; nothing when either is missing or the tiles do not parse.
    void ApplyDiffusionTiles();
    // Channel means of the four windows (200 x 200) at the quarter points of the active area.
    struct QuarterArea {
        int column = 0, row = 0;
        std::array<std::uint16_t, 4> means{};
    };
    std::vector<QuarterArea> QuarterAreaMeans() const;
    // "Back_%s.<extension>" with the back name.
    std::string BackFileName(const char* extension) const;
    // The light balance of the attached body over a reset run and a unity gain frame; the
    // timers are reported. Always false.
    bool RunLightBalance(const char* name);
    // The reset that starts a run: back name, error state, blemish state, ADC codes (from the
    // back parameters when given), the readout layout and clear defects.
    void ResetCalibrationRun(const char* name, class CCameraBackParams* backParams);
    // Builds the bad column map and its blemish status report; the error count (the defective
    // pixels of the bookkeeping).
    int BuildBadColumnMapCount();
    // A type-3 back's colour calibration file (larger than 25,000,000 bytes): its record decoded,
    // and when its frame is the readout's, every sample below 4096 marks its pixel bad.
    bool LoadColourCalibrationFile(const std::string& fileName);

    // ---- Firmware component versions ----
    // Logs the back's component versions by position (type-7 backs: positions 20..24 also into
    // the record's GAIN section from version 6); back types without positions download the
    // procedure's own (empty) queue and give false.
    bool ReportFirmwareVersions();
    // Downloads the queue's components in the back's order; false when none was downloaded or
    // a download failed (which ends the queue). The queue is freed.
    bool DownloadFirmwareQueue(class FirmwareQueue& queue);
    bool DownloadFirmwareComponent(const struct FirmwareNode& node);
    // Type 7: the summary "OS:.. FpgaM:.. FpgaD:.. DSP:.. Pcb:.. Cpld:.. Oxu:.." and whether every
    // checked component lies in its allowed range; types 1, 3, 5 true, others false.
    bool CheckFirmwareVersions(std::string* summary, int reportMode);

    // ---- Dark calibration ----
    // Mode 0 takes the dark shots and calculates, 1 saves each shot as "DarkCalib%d.raw", 2
    // calculates from those items, 3 takes an initial checked shot and three more. A failure
    // sets `shotErrorStatus` 3 unless it holds a code.
    bool DarkCalibration(int mode);
    // The type-3 dark shot's frame, the back's identity and the mean level into the colour record.
    void StoreDarkInColourRecord(std::size_t samples, std::uint32_t integration, std::uint16_t mean);
    // The dark data of the three frame slots (slot 0 the dark frame): the zero-integration form
    // after the first three shots of a type-7 back, else the per-pixel median into slot 0 with
    // the two counts of extreme black pixels.
    bool DeriveRecordDarkData(std::uint16_t* const slots[3], bool zeroIntegration, bool initial,
                              std::uint32_t* first, std::uint32_t* second);
    // More than pixels / 500 of the first kind or pixels / 100 of the second.
    static bool TooManyExtremeBlackPixels(std::size_t pixels, std::uint32_t first, std::uint32_t second);

    // ---- Black shots and noise ----
    // The black shots summed into the dark frame, the pixels rising between the two reference
    // frames marked bad and the column profile checked; failure codes 4 (too many bad black
    // pixels) and 5 (any other) unless a code is set.
    bool TakeBlackShots(int progressStart, int progressSpan);
    // Whether a column c in [firstColumn, endColumn) steps by more than 15 a row between the
    // medians of c - 1..c + 1 and c..c + 2 of the column sums, away from the split (+-3); logged.
    bool BlackColumnStepFails(const std::int64_t* columnSums, int rowCount, int firstColumn, int endColumn,
                              int splitColumn, int* failedColumn);
    // Sample variance of rows [top, row count - bottom) and columns [left, row length - right).
    double ComputeAreaVariance(int top, int left, int bottom, int right, const std::uint16_t* frame) const;
    // Whole 300-pixel tiles along one axis, the remainder split evenly in front.
    struct NoiseTiling {
        int start = 0, end = 0, count = 0;
    };
    static NoiseTiling TileNoiseArea(int size, int marginLow, int marginHigh);
    // The noise of the active area and of its tiles, logged and judged.
    bool CheckNoise(const std::uint16_t* frame, bool lenient);
    // Type-7 backs: a 12 s dark shot through the histogram and lenient noise checks, with the
    // detector two short dark shots analysed; true when the last shot succeeded and no check
    // failed (status 3). Other backs true.
    bool TestDarkNoise(bool withDetector);
    // Short dark shots with time, temperature and the noise of a 500 x 500 centre square logged
    // until the back is hotter than 65 degrees or the user cancels; the last shot's success.
    bool MonitorNoiseWarmUp(class CCameraBackParams& backParams);

    // ---- Charge transfer, cross talk and diffusion ----
    // The vertical charge transfer efficiency of a lit shot from the green imbalance of an upper
    // and a lower band in 15 strips: the smallest of the inner strips, 1 when none is below 1.
    double ChargeTransferEfficiency(const std::uint16_t* shot);
    // The transfer efficiencies, losses and cross talk of a sensor kind and, from three lit
    // shots, its diffusion, stored in the calibration's records.
    bool CalibrateCteAndDiffusion(int kind, int progressStart, int progressSpan);
    // The limits of the measured transfer: |cross talk| up to 0.05 and both CTEs up to 15 ppm.
    static bool CteWithinLimits(double crossTalk, double horizontalCte, double verticalCte);
    // The diffusion calibration of the station sensors (kinds 8 and 9) with the light box
    // balanced from the measured responses; other kinds do nothing.
    bool BalanceLight(int kind, int progressStart, int progressSpan);
    // The station branch of the charge transfer calibration: five shots into the CTE
    // calculator, the transfer model and "CteDiffusionData"; sets `cteDiffusionOk`.
    bool CalibrateCteStation(const char* title, int progressStart, int progressSpan);
    // The four source levels (1..4) of a station light step from the base levels.
    static std::array<float, 4> CteStationLevels(int step, const LightRecord& base);
    // The computed diffusion tiles: logged, the displacement `d` into the record's GAIN section
    // and, when it is at most 0.25, the tiles as "Diffusion.bin"; false above 0.25.
    bool StoreDiffusionTiles(struct DiffusionCalculator* calculator, double d);
    // The linearity windows beside the split column: rows centre - 500..centre + 500, 250
    // columns on each side, clipped to the frame; (top, left, bottom, right), end exclusive.
    std::array<std::array<int, 4>, 2> LinearityWindows() const;
    // A 50-step light ramp (lights 1..3 = step, 100 ms) whose window levels over the 2000
    // pedestal are only logged; the last shot's result.
    bool LogLightRamp(int progressStart, int progressSpan);
    // A five-step series at low light (lights (n + 1) x gain + offset, 100 ms) beside the split
    // column, balanced and levelled on its first shot, whose levels extend the stored
    // "Linearity" below output 1024 by four curves; false when a shot fails, it is cancelled
    // or no stored table can be extended.
    bool MeasureLowLinearity(int progressStart, int progressSpan);

    // ---- Blemish detection shots (BlemishShots) ----
    bool BlemishDetection(int progressSpan);
    bool DarkBrightPointDetection(int progressBase, int progressSpan);
    // The light box calibration of the start sequence: the gain frame of the light box's
    // modelled falloff at the geometry's scale per pixel; false when cancelled.
    bool CalibrateLightBox(double horizontalScale, double verticalScale);
    // Sends `adcOffsetCode` and `adcGainCode` to the back.
    bool SendAdcCodes();

    // ---- The calibration start sequence and its continuation ----
    // The progress weights of a run: w and F = 2 w + 7.
    struct StartWeights {
        int w = 0, F = 7;
    };
    static StartWeights ComputeStartWeights(bool adjustLight, bool adjustAdc, bool blackShotPreference,
                                            int blackShots, int extraBlackShots, bool blemishWanted,
                                            bool curvesWanted);
    // Whether the dark-field bright point test runs after the blemish shots.
    static bool NeedsBrightPointTest(int backType, int sensorKind, int brightPixels);
    bool StartCalibration(const char* name, class CCameraBackParams& backParams, bool continueOnError);
    bool ContinueCalibration();
    // The "Sensitivity.bin" item into the ADC codes and sensitivity; false when absent or invalid.
    bool ReadSensitivityItem();
    // The "DarkData" item of a type-7 back into place; false when absent or of another size.
    bool ReadDarkDataItem();
    void WriteDarkDataItem();

    // ---- Light, black-box and ramp shots ----
    // The black box's intensities shot by shot until each colour reaches its target; the trace
    // goes to "Cal.txt", which always ends with the "Done" line. True when all five were accepted.
    bool BlackBoxCalibrationShots(class CCameraBackParams& backParams);
    // Dark and light pairs with the light growing by a quarter a step until a channel saturates
    // (at most 35 pairs); the steps taken in `rampSteps`.
    bool LinearityRampShots(int channelSelect, class CCameraBackParams& backParams);
    // The ramp's next light step (a quarter more, at least one more) and its largest pair count.
    static int NextRampStep(int step);
    static int RampPairLimit();
    // The neutral gains of a type-5 back from a dark and a light shot into its record, its
    // calibration file (new checksum) and the first 32768 bytes of the file into its flash.
    bool NeutralShots(class CCameraBackParams& backParams, int value);
    bool MeasureDarkLevel(std::uint16_t* level);
    bool TakeLightShot(bool special);
    std::uint16_t* GetWorkFrame(int* rowLength, int* rowCount);
    // A shot of the CTE light table (sensor kind 3: its own table) times `factor` over the CTE
    // base integration time; the vertical CTE of the shot, 0 when the shot failed.
    double MeasureChargeTransferEfficiency(double factor);
    // LED times of light channels 1..5 for the CTE shot.
    std::array<float, 5> cteLightTable{};
    std::array<float, 5> cteLightTableKind3{};

    // ---- Geometry helpers ----
    int RowLength() const { return sensorGeometry.width; }
    int RowCount() const { return sensorGeometry.height; }
    std::size_t FrameSamples() const {
        return static_cast<std::size_t>(sensorGeometry.width) * static_cast<std::size_t>(sensorGeometry.height);
    }
    // Active area: rows [top, end row), columns [left, end column).
    void GetActiveArea(int* top, int* left, int* bottom, int* right) const;
    bool IsTwoHalf() const { return sensorGeometry.columnMarkA >= 1; }

    // ---- Fields, in declaration order ----
    std::array<char, 16> backName{};
    double unusedDouble = -1.0;
    // Procedure options.
    std::int32_t blackShotCount = 10;
    std::int32_t extraBlackShotCount = 2;
    std::int32_t minCleanShots = 3;
    std::uint8_t useLightBox = 1;
    std::uint8_t calculateCurves = 1;
    std::uint8_t adjustLight = 0;
    std::uint8_t adjustAdc = 1;
    std::uint8_t doubleShotCheck = 0;
    std::uint8_t watchdogHalt = 0;
    std::uint8_t cteDiffusionOk = 0;
    std::uint8_t dumpShots = 0;
    std::uint8_t compactLayout = 0;
    std::string reportName;
    SensorGeometry sensorGeometry;
    std::array<float, 24> lightParameters{};
    float lightRatioSquared = 1.0f;
    std::int32_t tileWidth = 64, tileHeight = 64, tilesAcross = 0, tilesDown = 0;
    float exposureScale = 1.0f;
    LightRecord baseLightRecord{};
    std::array<float, 4> maxWhiteDeviation{0.12f, 0.12f, 0.12f, 0.12f};
    std::array<float, 12> deviationLimits{};
    std::array<LightRecord, 8> lightRecords{};
    float cteBaseIntegration = 100.0f;
    // Back status watch: lowest, current, highest; and whether lowest and highest are valid.
    std::array<BackStatusValues, 3> statusWatch{};
    std::uint8_t statusWatchValid = 0;
    std::array<char, 64> errorText{};
    std::array<char, 64> calibrationFileName{};
    std::array<char, 64> dumpFileName{};
    std::uint32_t integrationTime = 0;
    std::uint16_t blackLevel = 1100;
    std::uint16_t blackTarget = 1100;
    std::uint16_t adcGainValue = 0;
    double sensitivity = 1.0;
    std::uint8_t lightAdjustOk = 1;
    std::uint8_t blackBoxError = 0;
    std::uint8_t variantFlag = 0;
    std::uint16_t unusedValue1000 = 1000;
    float maxBlackDeviation = 0.85f;
    CCamera* camera = nullptr;
    CCameraHW* backHW = nullptr;
    std::unique_ptr<ColourCalibrationRecord> colourRecord;
    SensorCalibration3884* backRecord528 = nullptr;
    CalibrationRecord* calibrationRecord = nullptr;
    std::uint16_t watchdogState = 0;
    std::uint32_t watchdogTime = 0;
    std::int32_t debugSpotX = 99999999;
    std::int32_t debugSpotY = 99999999;
    std::int32_t processedRows = 0;
    std::uint16_t* gainFrame = nullptr;
    std::uint16_t* darkFrame = nullptr;
    std::uint16_t* workFrame = nullptr;
    // 32-bit sums of repeated shots, and the lowest and highest frames (two halves).
    std::unique_ptr<std::uint32_t[]> sumFrame;
    std::unique_ptr<std::uint16_t[]> minMaxFrames;
    std::unique_ptr<std::uint16_t[]> tileFrame;
    std::unique_ptr<std::uint32_t[]> columnBuffer;
    std::unique_ptr<std::uint16_t[]> linearityLut;  // two channels of 65536 entries
    std::unique_ptr<std::uint16_t[]> secondShotFrame;
    std::unique_ptr<std::int16_t[]> dynamicColumnSteps;
    std::unique_ptr<std::uint16_t[]> cteColumns;  // entries of (column, first row, value)
    std::uint16_t cteColumnCount = 0;
    std::uint8_t ownsFrames = 0;
    std::uint32_t nextShotTime = 0;
    std::unique_ptr<std::uint8_t[]> ownedBlock;
    std::array<std::uint8_t, 32> curvesHeader{};
    std::unique_ptr<std::uint8_t[]> curvesData;
    std::uint16_t adcGainCode = 0;
    std::uint16_t adcOffsetCode = 0;
    std::int32_t shotErrorStatus = 0;
    std::uint8_t restartPending = 0;
    std::uint8_t blackBoxReady = 0;
    std::uint8_t noBlackBox = 0;
    std::uint8_t appendTestShot = 0;
    std::int32_t keptTileCapacity = 0;
    std::uint8_t useLightRecords = 0;
    std::int32_t blockSize = 16;
    double unusedDouble32 = 32.0;
    CalibrationBlockMap blockMap;
    std::int32_t bitmapWords = 0;
    std::unique_ptr<std::uint32_t[]> badPixelMap;
    std::unique_ptr<std::uint32_t[]> darkBitmapA;
    std::unique_ptr<std::uint32_t[]> darkBitmapB;
    // `badPixelMap` in the calibration record's coordinates (calibrated pixel (x, y) at bit x of
    // row y), the record's defect map from the finish on.
    std::vector<std::uint32_t> recordDefectMap;
    std::unique_ptr<std::uint16_t[]> columnBadCounts;
    std::unique_ptr<std::uint8_t[]> columnStates;
    std::array<std::uint16_t, 2> limitPair{};
    std::int16_t shotNumber = -1;
    std::int16_t wizardNumber = 0;
    std::uint32_t shotFlags = 0;
    std::int64_t receivedSamples = 0;
    std::int64_t compactedSamples = 0;
    std::int32_t tilesExtracted = 0;
    std::uint32_t levelSum = 0;
    std::uint32_t levelCount = 0;
    std::int32_t progressBase = 0;
    std::int32_t progressSpan = 0;
    CalibrationProgressCallback progressCallback = nullptr;
    void* progressContext = nullptr;
    std::uint8_t unusedByte = 0;
    BlemishState blemishState;
    std::uint16_t levelBitsLow = 0;
    std::uint16_t levelBitsHigh = 0;
    std::uint16_t levelBitsWarning = 0;
    std::array<std::array<double, 3>, 4> exposureRatios{};
    std::array<std::uint16_t, 4> shotLevels{};
    double averagingDivisor = 0.0;
    std::int32_t adcErrorCode = 0;
    std::int32_t shotStatus = 0;
    std::uint32_t firstSampleTime = 0;
    std::uint32_t lastSampleTime = 0;
    std::int16_t lightParameterId = -1;
    ProcedureTimers procedureTimers{};
    std::int32_t currentAction = 0;
    std::uint32_t actionStartMs = 0;
    std::unique_ptr<CCalibrationShooter> calibrationShooter;
    // The pre-shot counter: the number of the next pre-shot request.
    std::int32_t shooterShotCount = 0;
    // Station state: black box number (-1 none), its high-intensity LED, the report folder,
    // and the supply voltage readings of type-7 backs (mV per channel).
    std::int32_t blackBoxNumber = -1;
    std::uint8_t highIntensityLed = 0;
    std::string reportFolder;
    std::array<std::int32_t, 8> voltageHigh{};
    std::array<std::int32_t, 8> voltageLast{};
    std::array<std::int32_t, 8> voltageLow{};
    std::uint8_t voltagesPresent = 0;
    // Per-column flags of the finishing steps (positive: defect column, negative: excluded);
    // null until built. The known-column list: entries of (column, first row, value).
    std::unique_ptr<std::int16_t[]> columnFlags;
    std::unique_ptr<std::uint16_t[]> knownColumns;
    std::uint16_t knownColumnCount = 0;
    // Acceptance of the sensor (0 accepted, 1 blemish verdict failed, 2 a shot not accepted;
    // only the first failure is kept), the light adjustment's one-shot flag and the dark frames
    // counted by the dark calibration (exposure checks pass while it is non-zero).
    std::int32_t acceptanceStatus = 0;
    std::uint8_t oneShotFlag = 0;
    std::int32_t darkFrameCount = 0;
    // The back serials that select black-box target rows 1 and 2 (installation data; 0 none).
    std::array<std::int32_t, 2> blackBoxTargetSerials{};
    // The 32-bit sum and count of the light processing shots of a series.
    std::vector<std::uint32_t> processingSum;
    std::uint32_t processingShotCount = 0;
    // The light steps of the last linearity ramp.
    std::vector<int> rampSteps;
    // The black-shot and curve preferences of the calibration station (both on by default).
    std::uint8_t blackShotPreference = 1;
    std::uint8_t curvesPreference = 1;
    // The camera's firmware download (image, size, download code) -> success; none: it fails.
    using FirmwareDownloadFn = bool (*)(void* context, const std::uint8_t* data, std::uint32_t size, int code);
    FirmwareDownloadFn firmwareDownload = nullptr;
    void* firmwareDownloadContext = nullptr;

    // ---- White calibration passes and block statistics ----
    // One pass of the main sequence: the white shot, checked against the first pass's light
    // (a drift above 0.004 of full scale is shot again), its dirty blocks and block levels.
    bool CalibrationShot(int progressStart, int progressSpan);
    // Sets the dirty bit of every block darker than the smooth light field (the work frame) and
    // returns the rounded mean channel levels of the clean blocks through `levels`.
    void MarkDirtyBlocks(std::uint16_t levels[4]);
    // Stores the four channel levels (or with `noise` their standard deviations) of every block
    // and draws them; `highlight` 1..3 or 0xFFFF picks the channel drawn brighter in dirty blocks.
    void UpdateBlockStatistics(int highlight, bool noise);
    // Grey display image of the block levels against the dark frame's level.
    void DrawBlockMapImage();
    // A shot of the current lights; `excess` gets its mean excess over the column profile.
    bool ShootAndCount(double* excess);
    // Dirty blocks of the last pass, and of them those never found clean.
    int CountDirtyBlocks(int* neverClean) const;
    std::int16_t calibrationPass = 0;
    std::array<double, 3> exposureLevel{};
    std::array<double, 3> referenceLevel{};
    std::array<std::uint16_t, 4> referenceRggb{};
    double exposureFactor = 32.0;

    // ---- ADC offset and gain adjustment ----
    // Dark shots until the black level lies on its target (`blackTarget` on type-3 backs, 1400
    // or without `useDefaults` 1300 on types 5 and 7); the reason of a failure in `adcErrorCode`.
    bool AdjustAdcOffset(class CCameraBackParams& params, int progressSpan, bool useDefaults);
    // The gain that fits the sensor's full well (type 7: measured at unit gain first) and puts
    // a white shot on its target; true when the last shot succeeded and the code is valid.
    bool AdcGainAdjustShot(class CCameraBackParams& params, int progressStart, int progressSpan, bool headroom);
    // Dark frame 0, gain frame unit, the full readout and the stored linearity table again.
    void ResetCorrectionData();
    // Stores a gain and offset in the params, takes their codes and writes them into the back.
    void WriteAdcCodes(class CCameraBackParams& params, double gain, double offsetMv);

    // ---- Stitch measurement and light falloff model ----
    // The light source's distance (lightParameters[7], 14 more behind the bodies 16, 18, 21).
    float LightSourceDistance() const;
    // The light reaching a sensor point (model units from the centre) from the source's 20 x 15
    // cells; the source is lightParameters [0], [1] wide and high, offset by [2], [3], tilted by
    // [4], [5] and turned by [6] degrees.
    float RelativeIllumination(float x, float y) const;
    // The gain frame that flattens the modelled falloff (32768 = unity), with the horizontal and
    // vertical slopes of lightParameters [13] .. [18] per colour class; false when cancelled.
    bool BuildFalloffGainFrame(float pitchX, float pitchY);
    // The level step between the halves of a sensor read out through two outputs, written as a
    // profile to "Stitch.txt"; nothing without a stitch column.
    void MeasureStitch(double* meanStep, int* largestRowStep, double* largestSmoothed, int window);
    std::shared_ptr<class GainGrid> falloffGrid;
    double falloffMean = 0.0;

protected:
    // Reads the open item of store 0 whole (size, read, close); empty when it does not open.
    std::string ReadWholeSection(const char* name);

private:
    // The back's debug log into "DebugLog.txt", appended or replacing it.
    void SaveBackDebugLog(bool append);
    std::unique_ptr<std::uint16_t[]> m_ownedGain;
    std::unique_ptr<std::uint16_t[]> m_ownedDark;
    std::unique_ptr<std::uint16_t[]> m_ownedWork;
    // Rows of the current shot already through the row black and dark-row levels (a batch
    // that ends inside a row steps one row back, which must not be corrected twice), and the
    // smoothed overscan strip mean of each row measured before its correction.
    // Samples of the full readout (the frames' size; the geometry may switch to the smaller
    // compact layout during a shot).
    std::size_t m_readoutSamples = 0;
    std::size_t m_sumCapacity = 0;
    int m_rowsLevelled = 0;
    int m_rowsDarkLevelled = 0;
    std::vector<double> m_stripMeans;
    std::vector<std::int32_t> m_darkLevels;
    std::pair<double, std::uint32_t> m_darkLevelsFor{-1.0, 0};
    std::vector<std::uint16_t> m_rowScratch;
    void AllocateOwnedFrames(bool all);
    void RowBlackLevel(int firstRow, int endRow, bool& ok);
    // The command download (CalibrationDownload.cpp): sends a store item to the back in pieces
    // (a calibration file as its 32-byte header first), commits it with `kind` (0 calibration,
    // 1 curves) and follows the back's flashing over progress [from, from + span]; with
    // `keepCopy` the bytes sent are also written to store 1. 0, -2, -6 or a command's code.
    int DownloadItem(CProgress* progress, const char* item, std::uint32_t size, int kind, bool calibrationFile,
                     bool keepCopy, long long from, long long span, std::uint32_t* copied);
    // Reads the downloaded item of `kind` back from the back and compares it with the next
    // `length` bytes of store 1; 0 when equal, -2 otherwise, -6 on cancel.
    int CompareDownloadedItem(CProgress* progress, int kind, std::uint32_t length, long long from, long long span);
    int WaitWhileBackBusy(CProgress* progress);
    void FollowBackFlashing(CProgress* progress, long long from, long long span);
    // Two-half sensors: the active area around a compact calibration block placed at column dc,
    // row dr (bw x bh samples) takes the nearest block sample of the same colour.
    void FillAroundCalibrationBlock(int dc, int dr, int bw, int bh);
    // Clears the camera frame object's per-shot statistics before a shot's first batch.
    static void ResetFrameObjectForShot(CRawShotImage& frame);
    void DarkRowLevel(int firstRow, int endRow);
    void MarkDeviatingNeighbours(const std::uint16_t* frame, int border);
    void ReplaceBadPixels(int firstRow, int endRow);

public:
    // ---- The "Curves" item ----
    // The item's 20-byte header: "Curves", two zero bytes, the byte length of the tables,
    // the format version and the number of tables (little-endian), four zero bytes.
    static std::array<std::uint8_t, 20> CurvesHeader(std::uint32_t tableBytes, int version, int tables);
    // Appends fresh curves (the column tables of measurement B, then A) behind the calibration
    // data stored in an older back through the command download, and commits the whole area.
    bool WriteCurvesToBack(struct BlockMeasurement& measurementA, struct BlockMeasurement& measurementB,
                           CProgress* progress);
    // The two column gain tables of the first `levelCount` levels (and the level table of the
    // rest when the measurement has that many) into the named item, or without a name sent to
    // the back; false when a table cannot be built, the item does not open or a send fails.
    bool BuildCurves(const char* itemName, struct BlockMeasurement& measurement,
                     const class CCameraBackParams& backParams, int levelCount,
                     const struct RawCorrectionContext* model);
    // Two 4-byte codes (each 16-bit half byte-swapped) into bytes 4..7 of the calibration file
    // and of "Curves"; only with a calibration file of at least 25,000,000 bytes.
    bool StampCurveCodes(const std::uint8_t codes[8]);

    // ---- Back neutral and colour cast ----
    // The normalised neutral factors of a neutral shot's red, green and blue levels (0..1);
    // true when each lies in 0.85..1.15.
    bool CalculateBackNeutral(double neutral[3], const double levels[3]);
    // The cast grid's cells of 100 x 100 pixels across and down the active area.
    void CastGridSize(int* across, int* down) const;
    // A shot of the cast light, its colour cast per cell turned into gains and multiplied into
    // the gain frame and the calibration file; true without a record once the shot is taken.
    bool ReduceColourCast(double factor);

    // ---- Writing the calibration into the back ----
    // The calibration file of the store that belongs to the back (`nameOut` holds 64
    // characters); its size, 0 when none opens.
    std::uint32_t FindCalibrationFile(char* nameOut, bool readBack);
    // Type-3 backs whose stored calibration file holds more than 25000000 bytes: logs every
    // calibration file name the back's flash image holds, with its size; the number logged.
    int ReadBackStoredNames();
    // The calibration file and "Curves" into the back's flash, read back where the back allows
    // and on type-7 backs confirmed after a reboot: 0, -2 (transfer, comparison, size or no
    // confirmation), -5 (time-out), -6 (cancelled) or a command's error.
    int WriteToBack(class CProgress* progress, bool verify, bool forMerrowin, bool withCalibration, bool withCurves);
    // Compares a type-7 back's flash with the calibration file and asks the back to repair a
    // block that differs: 0, -2 (read failed) or -8 (nothing to verify).
    int VerifyCalFileAndRepairNand(bool* wasValid, bool* wasRepaired, class CProgress* progress);
    // Whole blocks of `data` into the back's calibration buffer; the buffer has room for the
    // padding up to the next block. 0 or -2.
    int WriteCalibrationBlocks(class CProgress* progress, std::uint8_t* data, std::uint32_t length);
    // The back record header of a type-3 (buffer 10) or type-4 (buffer 11) back: 0, -2 when it
    // does not decode, -4 on other types, or the read's error.
    int ReadBackRecordHeader(int backType, struct CK40ShotRecord* out);

    // ---- Finishing a calibration ----
    // The clean white image from the kept shots, the gain frame, the checks, the bad-column
    // list and "Back_%s.ccd" in the sensor kind's form ("Back_%s.pix" too for kind 2); true
    // when written and the white shot was accepted.
    bool FinishCalibration(int calibrationNumber, int captureByte, bool continueOnError);
    // The work frame from the kept shots, pass by pass of consecutive tiles: the pass's tiles of
    // every shot into the tile frame, then per tile the shots chosen pixel by pixel averaged and
    // the tile put back at its place (a single shot is copied). Reports progress from 50 on and
    // returns where it ended (550 but for rounding).
    int AssembleCleanImage();
    // The bad-column entries (column, type, first row, value) of the finished run, logged as
    // "BadColList(n)" with one item per column.
    std::vector<std::uint16_t> BuildFinishBadColumns();
    // The record-less form of a finished calibration of sensor kinds 4, 6, 8 and 9: the
    // capture-data record of the white image (false when it cannot be built or written).
    bool WriteCaptureDataFile(const char* name, int captureByte);
    // The gain frame behind its 32-byte header: kind 3 quantised to 14 bits, other kinds moved
    // 6 samples later.
    bool WriteFinishedGainFile(const char* name, int sensorKind);
    // "Back_%s.pix": the bad pixels, columns moved as in the gain file.
    void WriteFinishedPixelFile();
    // The bad pixel map, column states and column counts from the compact layout back to the
    // readout layout (columns outside the column bands get no defect).
    void ExpandDefectLayout();
    // The calibration record into the named item ("checksum=N" of the written record).
    bool WriteCalibrationFile(const char* name, int calibrationNumber, std::string* checksumText = nullptr);
    // The type-5 back record into the named item.
    bool WriteBackRecordFile(const char* name, int calibrationNumber);
    // The dated colour record of a type-3 back as "Curves".
    bool WriteColourRecord();

    // ---- New blemishes of a final shot ----
    // The pixel list's capacity for a calibrated area: width x height / 100000 + 2 x height.
    static std::uint16_t NewBlemishListCapacity(int width, int height);
    // Checks the corrected frame (`rowLength` a row) against the record's calibrated area with
    // loose or strict limits. `newBlemishPixels`: capacity, count, then (column, row) entries;
    // an empty list is made with NewBlemishListCapacity, a given one is appended to.
    // `newBadColumns` receives (column, type, first row, 0) entries and the end entry only when
    // new columns were found. True when the frame passed.
    bool CheckNewBlemishes(std::vector<std::uint16_t>& newBlemishPixels, std::vector<std::uint16_t>& newBadColumns,
                           const std::uint16_t* frame, int rowLength, bool looseLimits,
                           class CCameraBackParams& backParams, int progressBase);

    // ---- Finalize and calibration updates of the back ----
    // The ADC settings of the final shots, the final shots through the new record with their
    // new-blemish checks, the back neutral and the updated calibration file; true when written.
    bool FinalizeCalibration(class CCameraBackParams& backParams, int calibrationNumber, bool diffusion,
                             bool continueOnCheckFailure);
    // Light levels and integration time of an ADC check shot of the back type.
    void SetAdcCheckLevels();
    // The radial lens profile of the compact area: one point a millimetre.
    struct LensProfile BuildLensProfile() const;
    // The ADC gain again, a new linearity and "ReadBack.ccd" rewritten and written into the
    // back; false at the first failure (the back's write included).
    bool ReadjustAdcGain(class CCameraBackParams& backParams, int blackBoxId, class CProgress* progress);
    // The calibration file with a new gain frame (CCD type 6: a new ADC gain code) and, for a
    // file read from the back, the back; false when the file or the back's write fails.
    bool UpdateCalibrationInBack(class CProgress* progress, class CCameraBackParams& backParams);
    // "Sensitivity.bin" of format 1: its ADC codes into the back when they differ.
    bool ReadSensitivityCodes(class CCameraBackParams& backParams);
    // A white shot through the record whose channel levels become the neutral measurement
    // (the first group of `exposureRatios`) and the block statistics; the shot's result.
    bool TakeNeutralShot();
    // Dark calibration mode 3 and the new dark data written into the calibration file; false
    // (with "DarkCalibration() failed !") when the dark calibration fails.
    bool RedoDarkCalibration();
    // The record's black scratch taken off and its dark data written into the calibration
    // file again; always true.
    bool RefreshStoredDarkData();
};

// The largest number of cluster reports of SetBad in one program run.
inline constexpr int kMaxClusterReports = 100;
// Resets the process-wide count of cluster reports (for a new run of the program's tests).
void ResetClusterReportCount();

// Drops one smallest and one largest of five values and returns (sum of the others + 1) / 3.
int TrimmedMean5(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d, std::uint16_t e);

// The process-wide dump counter of calibration shots: the next number (0..99, wrapping).
int NextCalibrationDumpNumber();

// The command download's packing for a CCD of type 3: the size a calibration file of `size`
// bytes has once packed (the 32-byte header, then the samples at 14 bits, rounded to even), and
// one piece packed in place (the header piece gets bit 1 of byte 24 and the packed data length
// at bytes 19..22, little-endian; every other piece becomes 7/8 of its length).
std::uint32_t PackedDownloadSize(std::uint32_t size);
std::uint32_t PackDownloadChunk(std::uint8_t* chunk, std::uint32_t length, bool header, std::uint32_t packedSize);
