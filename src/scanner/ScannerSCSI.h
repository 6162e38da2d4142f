// CScannerSCSI: one film scanner of the line driven through a SCSI transport. It attaches to a
// transport and identifies the scanner (INQUIRY, vendor, model, sensor, firmware version),
// loads and writes back the scanner's stored configuration, waits on the scanner by polling it
// on tick timers, sends the vendor commands and reports sense codes. The device manager sees
// it through IDeviceScanner, the frame manager through CFrameScanner.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/FileSpec.h"
#include "devices/DeviceLayers.h"
#include "scanner/FoundFrame.h"
#include "scanner/ScannerModePages.h"
#include "scanner/ScannerModels.h"
#include "scanner/Scanner.h"

class CDateTime;
class CFilmDetector;
class CFrame;
class CHWInterface;
class CMillisecondClock;
class CReadBuffer;
class CResize;
class CScanSpec;

class CScannerSCSI : public CScanner, public IDeviceScanner {
public:
    // Scan modes of the 0xF0 command.
    enum EScanMode : std::uint8_t {
        kModeBlackCalibration = 0,
        kModeWhiteCalibration = 1,
        kModeFrameID = 2,
        kModeMonitor = 3,
        kModeHome = 4,
        kModeScanStart = 5,
    };
    static constexpr std::size_t kInquirySize = 96;
    static constexpr int kTickMilliseconds = 17;
    static constexpr int kTimerCount = 10;
    static constexpr int kGammaSize = 16384;
    static constexpr int kStoredTriples = 20;
    static constexpr int kIdentityTexts = 6;
    static constexpr std::size_t kIdentityTextSize = 11;
    // The models IdentifyDevice accepts after construction: 5 and 9 to 15.
    static constexpr std::uint32_t kDefaultAllowedModels = 0x7F10;
    // The status of StartScan and ReadLine when the scanner is not available.
    static constexpr std::uint16_t kStatusUnavailable = 3;

    CScannerSCSI();
    ~CScannerSCSI() override;

    // --- attaching and identifying ---
    void SetInterface(CHWInterface* hwInterface) override;
    CHWInterface* GetInterface() override { return fInterface; }
    virtual void Reconnect() { SetInterface(fInterface); }
    bool InquireDevice();
    static int IdentifyModel(const std::uint8_t* inquiry);
    std::int16_t CheckFirmware();
    void RefreshIdentity();
    virtual void MarkDisconnected() { fConnected = false; }
    bool IsConnected() const { return fConnected; }
    // Set by a detail view for the duration of its region read, then restored.
    std::uint8_t GetDetailRead() const { return fDetailRead; }
    void SetDetailRead(std::uint8_t detailRead) { fDetailRead = detailRead; }
    std::uint16_t GetDeviceName(char name[29]) override;
    bool IdentifyDevice(CHWInterface* hwInterface, const std::uint8_t* inquiry, std::string& serial,
                        std::string& modelName) override;
    std::uint32_t GetAllowedModels() const { return fAllowedModels; }
    void SetAllowedModels(std::uint32_t mask) { fAllowedModels = mask; }

    // --- the device manager's view ---
    std::string GetScannerModelName(int modelNumber) override;
    using CScanner::GetColorDeviceName;
    std::string GetColorDeviceName(const std::string& modelName, const std::string& serial) override {
        return GetColorDeviceName(modelName, serial.c_str());
    }
    using CScanner::SetColorDevice;
    void SetColorDevice(const std::string& name, bool force) override { SetColorDevice(name.c_str(), force); }
    void SetFolder(const CFileSpec& folder) override { fDataFolder = folder; }
    void MarkForReidentification() override { fInterfaceChanged = true; }
    bool SendsD2OnRelease() override { return HasCapability(kCapabilityScanButton); }

    // --- waits ---
    // 0 ready (or the scan abort flag was set), 1 cancelled through the progress object.
    std::uint16_t WaitUntilReady(bool useTestUnitReady);
    bool PollReady(std::uint8_t& statusByte, bool useTestUnitReady);
    // The busy word (0 idle); waits 5 ticks when the scanner is busy.
    std::uint16_t PollBusy();
    // Waits `ticks`; true when cancelled (never with noCancel).
    bool Delay(std::uint32_t ticks, bool noCancel);
    virtual std::uint8_t StartTimer(std::uint8_t timer, std::uint32_t /*ticks*/) { return timer; }
    virtual bool TimerExpired(std::uint8_t /*timer*/) { return true; }
    // Lets the time of one poll of a timer pass (the Windows class sleeps; here nothing).
    virtual void Idle() {}
    virtual bool HandleStatus(std::uint16_t /*code*/, bool /*wait*/) { return false; }
    bool CancelRequested();
    // The frame searches title a progress object that has no title yet as a preview ("P").
    void CaptionProgressForScan();

    // --- asynchronous data ---
    bool CheckAsyncData(bool& resent);
    virtual bool WaitForData();
    bool CheckDataReady(int data) override;

    // --- sense codes, pages and the stored configuration ---
    bool ReportSenseCodes();
    // 0 written, 2 failed after three tries.
    std::int16_t WriteModePage(CModePage& page, std::uint8_t copy, bool save);
    std::int16_t SyncModePages(bool writeIdentity, bool writeSaved, bool keepCCD);
    bool ReadStoredParameters(int copy, std::array<std::array<std::int32_t, 3>, kStoredTriples>& triples);
    void LoadConfiguration();

    // --- commands ---
    void GoHome();
    std::int16_t MoveMotor(std::uint8_t motor, std::int32_t position, std::uint8_t command, std::uint8_t flag);
    std::int32_t GetMotorPosition(std::uint8_t motor, std::uint8_t flag);
    std::int16_t SetScanMode(std::uint8_t mode, std::uint8_t position, bool moveDrum) override;
    // Reads the scan mode the scanner is in; false when it does not answer.
    bool ReadScanMode(std::uint8_t& mode);
    // A scanner that is not busy reads its scan mode again; true when the mode differs from
    // the one read or set before (the first read only learns it).
    bool RefreshScanMode();
    bool IsScanButtonPressed() override;
    std::int16_t SetControlBit(std::uint8_t value, std::uint8_t line) override;
    bool HasFrontButton() override { return HasCapability(kCapabilityScanButton); }
    std::int16_t ReadBuffer(std::uint16_t addressHigh, std::uint32_t length, std::uint16_t addressLow, void* data);
    std::int16_t WriteBuffer(std::uint16_t addressWord, std::uint8_t subCode, const void* data, std::uint32_t length);
    bool CheckStopButton();
    bool IsScanButtonUsable() override;

    // --- the scanner base ---
    int GetScannerType() override { return kTypeSCSI; }
    bool IsLineReversed() override { return fOpticsKind == 1; }
    bool HasExtendedCommands() override;
    void ApplyGamma(std::uint16_t* samples, std::uint32_t pixelCount) override;
    void ApplyInverseGamma(std::uint16_t* samples, std::uint32_t pixelCount) override;
    int GetCCDSetting() const override { return fCCDSetting; }
    int GetFeederType() const override;
    int GetStatusFeederType() const override { return fStatusPage.GetFeederKind(); }
    int GetFeederVariant() const override { return fFeederVariant; }

    // --- optical steps ---
    float GetFrameHeight() override;
    // Exact (resize level 3): the width that the frame's base resolution covers; else the
    // frame manager's width, for user frames at least the class's minimum.
    float GetFrameWidth(bool exact, CImageDescription* description) override;
    float GetMinFrameWidth(int frameClass) const;
    float GetMaxFrameWidth(int frameClass) const;
    float GetOpticalResolution() override;
    float GetScaleFactor() override;
    float GetStepResolution(int step, CImageDescription* description) override;
    std::uint8_t GetStepDivisor(bool forCoarsest, CImageDescription* description) override;
    std::uint8_t GetStepCount(std::int32_t frame, std::int32_t aperture) override;
    float GetLowestResolution() override;
    bool CheckFrame(std::uint16_t value) override;
    // Input lines the current description needs; a scan above 65500 is refused.
    std::uint32_t GetInputLineEstimate();
    std::int32_t EstimateScanSeconds(CImageDescription* description, std::uint32_t bytes);
    // The divisor of optical step `step` of the sensor setting; 0 beyond the last step.
    std::uint8_t GetDivisor(int step) const;
    // How many steps (1..4) generation 2 scanners may use at resolution x.
    std::uint8_t GetStepsUsableAt(float x) const;
    // The lowest resolution the frame of the description allows at a line step.
    float GetStepResolutionLimit(const CImageDescription* description, int lineStep) const;
    // The step thresholds of the model group; the probes cleared.
    void ResetStepThresholds();
    const std::array<float, 4>& GetStepThresholds() const { return fStepThresholds; }
    std::array<float, 4>& GetStepProbes() { return fStepProbes; }
    void SetPreview(bool preview, bool fullQuality) {
        fPreview = preview;
        fFullQualityPreview = fullQuality;
    }

    // --- scan commands and lines ---
    static constexpr int kRingBuffers = 50;
    static constexpr std::size_t kRingLineSamples = 48100 / 2;
    static constexpr std::int32_t kUnityGain = 10000;
    struct SScanWindow {
        std::uint32_t firstPixel = 0;
        std::uint32_t firstLine = 0;
        std::uint32_t width = 0;
        std::uint32_t lines = 0;
        std::int16_t lineStep = 0;
        std::int32_t drumPosition = 0;
        std::int32_t opticPosition = 0;
        std::int32_t sensorPosition = 0;
        float resolution = 0.0f;
        bool ownType = false;
        bool strip = false;
        std::int16_t kind = 0;
        std::int32_t lightMode = 0;
        std::int32_t light = 0;
    };
    // The SET WINDOW data of the scanner's generation; throws std::runtime_error (after
    // showing it) when a generation 2 resolution value falls below 100.
    std::vector<std::uint8_t> BuildWindow(const SScanWindow& window) const;
    std::int16_t SetWindow(const SScanWindow& window);
    // The empty window (no geometry, line step 0, kind 2 with extended commands, else 0,
    // light mode 0) with which generation 0 and 1 scanners end a scan and go home.
    void SendEmptyWindow();
    std::int16_t SetScanWindow(std::int32_t light, std::uint32_t firstPixel, std::uint32_t firstLine,
                               std::uint32_t width, std::uint32_t lines, std::int16_t lineStep, std::int16_t kind,
                               std::int32_t lightMode);
    std::int16_t StartScanCommand(std::uint8_t motor, std::uint8_t flags);
    std::int16_t ReadScanData(void* destination, std::uint32_t sampleCount, bool asynchronous, std::uint8_t readFlag,
                              int unit, std::uint32_t lines) override;
    bool IsReadDone(bool& resent) override;
    // Distance of the colour rows at line step 1: 8 or 12 lines.
    std::uint16_t GetColourRowDistance() const;
    // Colour offset and ring size for the current line step and line scale.
    void SetupColourOffset();
    // False when the ring would need more than its 50 buffers.
    bool AllocateRing();
    std::uint16_t* GetRingLine(std::uint32_t line);
    // The RGB line of input line fInputLine from the three colour rows in the ring, with
    // the white gains and the dark offset.
    void ComposeLine(std::uint16_t* destination) const;
    int GetBufferFree() override;
    std::string GetErrorText(int code) override;
    std::int32_t GetWhiteLineCount() const;
    std::int16_t GetColourOffset() const { return fColourOffset; }
    std::int16_t GetRingLines() const { return fRingLines; }
    void SetLineStep(std::int16_t step) { fLineStep = step; }
    std::int16_t GetLineStep() const { return fLineStep; }
    void SetLineScale(double scale) {
        fLineScale = scale;
        fLineScaling = scale != 1.0;
    }
    void SetScanGeometry(std::uint32_t windowStart, std::uint32_t scanPixels, std::uint32_t inputWidth,
                         std::uint32_t firstColumn) {
        fWindowStart = windowStart;
        fScanPixels = scanPixels;
        fInputWidth = inputWidth;
        fFirstColumn = firstColumn;
    }
    void SetInputLine(std::uint32_t line) { fInputLine = line; }
    std::vector<std::int32_t>& GetWhiteGains() { return fWhiteGains; }
    void SetDarkOffset(std::int32_t offset) { fDarkOffset = offset; }
    void SetFrameSetup(bool ownType, std::int32_t frameClass, float resolution) {
        fOwnTypeFrame = ownType;
        fFrameClass = frameClass;
        fResolution = resolution;
    }
    static bool LastReadUsedExtendedCommands() { return sLastReadExtended; }

    // --- running a scan (ScannerSCSIScanRun.cpp) ---
    std::uint16_t StartScan(CImageDescription* description, bool preview, CProgress* progress,
                            std::int32_t secondOutput, std::int32_t secondWidth, void* previewRequest,
                            bool withMargins, std::uint16_t margin) override;
    std::uint16_t ReadLine(std::uint16_t* destination, std::uint32_t& sampleCount) override;
    void EndScan() override;
    // Sends the scanner home after a failed or cancelled scan and closes the shutter.
    void AbortScan();
    std::uint16_t GetTopOffset() override;
    std::uint32_t GetLineCount() override;
    // Lines with margins come unscaled, as wide as the input.
    std::uint32_t GetScanLineWidth() override {
        return fWithMargins ? fInputWidth : static_cast<std::uint32_t>(std::max(fOutputWidth, 0));
    }
    std::uint16_t CalibrateForScan(CImageDescription* description, CProgress* progress, int flags) override;
    bool AllowsMultiLineReads() override { return GetGeneration() == 2; }
    // The scan state a new scan (or a focus or frame-finding scan) starts from.
    void ResetScanState();
    // Moves the optics for the frame and sends the scan window of the current geometry.
    std::int16_t PositionForScan(std::int32_t light);
    bool SkipsAutofocus() const;
    void SetPrepareOnly(bool prepareOnly) { fPrepareOnly = prepareOnly; }
    bool IsScanRunning() const { return fScanRunning; }
    void SetAutofocus(bool autofocus) { fAutofocus = autofocus; }
    bool GetAutofocus() const { return fAutofocus; }
    // Settings the application hands over from the preferences when it makes the image data:
    // the scanner start value (only while the scanner is not yet initialised), the option
    // flag of the scanner preference page and the preview option flag. The scanner keeps
    // them for its owner; no scan step reads them.
    void SetStartValue(std::int32_t value) { fStartValue = value; }
    std::int32_t GetStartValue() const { return fStartValue; }
    void SetOptionFlag(bool flag) { fOptionFlag = flag; }
    bool GetOptionFlag() const { return fOptionFlag; }
    void SetPreviewOption(bool flag) { fPreviewOption = flag; }
    bool GetPreviewOption() const { return fPreviewOption; }
    // The three position tables of 20 entries from the preferences become the focus table's
    // entries (CCD position, optic position, value: the drum start of the drum entries).
    void SetPositionTables(const std::array<std::int32_t, kStoredTriples>& drum,
                           const std::array<std::int32_t, kStoredTriples>& optic,
                           const std::array<std::int32_t, kStoredTriples>& ccd);
    // True once the scanner's own focus table was read from its stored parameters: the
    // preferences' tables are then not handed over again.
    bool KeepsOwnPositionTables() const { return fOwnPositionTables; }
    std::uint32_t GetWindowStart() const { return fWindowStart; }
    std::uint32_t GetScanPixels() const { return fScanPixels; }
    std::uint32_t GetFirstColumn() const { return fFirstColumn; }
    std::int32_t GetInputLines() const { return fInputLines; }
    double GetLineScale() const { return fLineScale; }
    // The step threshold check: false (and the threshold of the step lowered) when the
    // scanner cannot run line step d at the current resolution.
    bool CheckStepThreshold(std::int16_t lineStep);

    // --- dark calibration (ScannerSCSIDark.cpp) ---
    struct SDarkFit {
        std::uint32_t count = 0;
        double sx = 0, sy = 0, sxy = 0, sxx = 0, syy = 0;
        void Add(double x, double y);
        // The least-squares line through the points, evaluated at x.
        double ValueAt(double x) const;
    };
    // The calibration sequence before a scan: 0 done, 1 cancelled or failed, 5 no stored tables.
    std::uint16_t Calibrate();
    // 0 measured, 1 cancelled; status (generation 2) 0, 1 too low or 2 too high.
    std::uint16_t CalibrateDark(std::uint16_t* status);
    std::uint32_t ReadIntegrationTime(bool reread) override;
    bool IsDarkTrackingActive() const;
    void ResetDarkTracking();
    // Mean of dark zone A and spread of zone B over A, per colour, of a line at the line step.
    void ComputeDarkReference(const std::uint16_t* line, std::array<std::uint16_t, 3>& a,
                              std::array<std::uint16_t, 3>& spread) const;
    void TrackDarkLine(const std::uint16_t* line);
    void SubtractDark(std::uint16_t* line, std::uint32_t pixels) const;
    // Sensor pixels in front of the scan window in a line of data: L.
    std::uint32_t GetLeadInPixels() const;
    std::vector<std::int32_t>& GetDarkLevels() { return fDarkLevels; }
    float GetDarkNoise() const { return fDarkNoise; }
    float GetNoiseFactor() override;
    std::int32_t GetDarkOffset() const { return fDarkOffset; }
    void SetDarkTrackingArmed(bool armed) { fDarkTrackingArmed = armed; }
    void SetDarkReference(const std::array<std::uint16_t, 3>& a, const std::array<std::uint16_t, 3>& spread) {
        fDarkReferenceA = a;
        fDarkReferenceSpread = spread;
    }
    std::uint32_t GetCalibrationPixels() const { return fCalibrationPixels; }
    void SetCalibrationPixels(std::uint32_t pixels) { fCalibrationPixels = pixels; }

    // --- white and sensor calibration (ScannerSCSIWhite.cpp, ScannerSCSITables.cpp) ---
    struct SCalibrationRecord {
        std::uint32_t integrationTime = 0;
        std::int32_t adaptiveLight = 0;
        std::uint8_t shutter = 0;
        bool reuse = false;
        std::int16_t lineStep = 0;
        std::int32_t model = -1;
        float resolution = 0.0f;
        bool calibrated = false;
    };
    static constexpr std::uint32_t kStoredTableValuesGen2 = 16700 * 3;
    static constexpr std::uint32_t kStoredTableValuesOld = 18667 * 3;
    // 0 done, 1 cancelled or stopped, 5 the stored tables are not valid.
    std::uint16_t CalibrateWhite(std::uint8_t mode);
    void ComputeGains(std::int32_t width, std::int32_t frame);
    std::uint32_t LimitIntegrationTime();
    void SetShutter(std::uint8_t value, std::int16_t lineStep);
    // 0, 1 stopped, 17 the shutter would have to close beyond 70.
    std::uint16_t MeasureLight(std::uint32_t& exposure, bool reset, std::uint8_t mode, bool alternative);
    void CalibrateBlackOffset(bool skipExposureReset);
    // Primes the sensor's line window: an empty window, a full-width line, two line reads and
    // the full-width window of the line mode, waiting until ready after each window. The focus
    // calibration, the service procedures and the monitor window run it; nothing without a
    // transport.
    void PrimeSensor();
    bool CanReuseWhite();
    std::uint32_t ExposureToIntegrationTime(std::int32_t exposure, std::int16_t lineStep) const;
    std::int32_t IntegrationTimeToExposure(std::uint32_t time, std::int16_t lineStep) const;
    std::uint16_t GetCCDCentre() const;
    std::uint32_t GetStoredTableValues() const {
        return GetGeneration() == 2 ? kStoredTableValuesGen2 : kStoredTableValuesOld;
    }
    // Stored white tables: 0 loaded, -1 when neither file exists.
    std::int16_t LoadStoredTables(int set);
    void SaveStoredTables(int set, bool reload);
    bool ReadStoredTable(std::uint8_t type, std::vector<std::uint16_t>& values);
    const std::uint16_t* SelectStoredLine(std::int32_t frameType, std::uint8_t divisor) const;
    // The scanner memory image of a table: 3-byte header, then ten-bit (model 9) or 16-bit values.
    std::vector<std::uint8_t> PackStoredTable(const std::vector<std::uint16_t>& values) const;
    // False for a damaged image (wrong size or format).
    bool UnpackStoredTable(const std::vector<std::uint8_t>& bytes, std::vector<std::uint16_t>& values) const;
    // The text file of a table set; false (nothing changed) for a damaged or unknown file.
    bool ReadTablesText(const std::string& text, int set);
    std::string WriteTablesText() const;
    bool AreTablesLoaded() const { return fTablesLoaded; }
    int GetLoadedTableSet() const { return fTableSet; }
    std::array<std::vector<std::uint16_t>, 3>& GetStoredTableData() { return fTables; }
    const std::array<std::uint8_t, 3>& GetTableLight() const { return fTableLight; }
    // The service measurement of one table line: 500 lines of the whole sensor at the
    // divisor, averaged (relative: against the white measured on the fly); 0, 1 stopped.
    virtual std::uint16_t MeasureCalibrationTables(std::int32_t frameType, std::uint8_t divisor, CProgress* progress,
                                                   bool relative);
    // Measures the table line of a frame type and saves the set.
    std::uint16_t CalibrateTables(std::int32_t frameType, std::uint8_t divisor, CProgress* progress);
    // White levels of the scan values measured during a scan command (generation 2).
    std::uint16_t CalibrateWhiteOnTheFly(std::int32_t exposure);
    const std::vector<float>& GetWhiteOnTheFly() const { return fWhiteOnTheFly; }
    // SEND download of data with a type code: header with type - 1, then 4096-byte blocks.
    bool SendImage(const std::uint8_t* data, std::uint32_t length, std::uint8_t type);
    SCalibrationRecord& GetCalibrationRecord() { return fCalibrationRecord; }
    std::uint8_t GetShutterValue() const { return fShutterValue; }
    bool HasFreshOffsets() const { return fFreshOffsets; }
    void SetFreshOffsets(bool fresh) { fFreshOffsets = fresh; }
    const std::array<float, 3>& GetGainAverages() const { return fGainAverages; }
    std::vector<float>& GetWhiteLevels() { return fWhiteLevels; }
    const std::array<float, 3>& GetWhiteMeans() const { return fWhiteMeans; }
    std::int32_t GetDarkReferenceLevel() const { return fDarkReferenceLevel; }
    bool HasSmoothnessFailure() const { return fSmoothnessFailure; }
    // False (and the failure flag set) when neighbouring windows of the white levels differ
    // too much (max-of-ten white calibration).
    bool CheckWhiteSmoothness();
    // Debug dumps ("SaveWhite", "SaveDark") appended to "WhiteCal" and "DarkCal" in the data folder.
    void WriteWhiteGains(const std::vector<float>& white) const;
    void WriteDarkLevels() const;

    // --- short calibrations (ScannerSCSIQuickCalibration.cpp) ---
    // One white and one dark line for the focus, drum-offset and frame-finding scans: 0 or 1.
    std::uint16_t QuickCalibrate();
    // White, dark and gains over the whole line for one frame (-1: frame 1 at line step 4).
    std::uint16_t CalibrateForFrame(std::int32_t frame, std::int32_t position);
    bool IsCalibrationCurrent(CImageDescription* description);
    // The CCD centre from two positions and their signals; the model's nominal centre
    // (NominalCCDCentre) when the crossing lies more than 100 pixels away from it or the
    // signals are equal.
    std::int32_t ComputeCCDCentre(std::int32_t x1, double y1, std::int32_t x2, double y2);
    // Lowers the light level of generation 0 and 1 scanners until fewer than 99 samples
    // of a line lie above 14500.
    void ReduceLightLevel(std::int16_t lineStep);
    std::uint8_t GetLightLevel() const { return fStoredLightLevel; }
    // The light level the scan window sends in its other light modes (the monitor window
    // keeps it at its light setting).
    void SetLightLevel(std::uint8_t level) { fStoredLightLevel = level; }
    // The divisor of the coarsest step usable at the current resolution.
    std::uint8_t GetModelStepDivisor() const;

    // --- what the Windows class supplies ---
    virtual void ShowServiceWindow() {}
    virtual void ScaleSamples(std::uint16_t* /*samples*/, std::uint32_t /*count*/) {}
    virtual bool CheckServiceDate(const std::uint8_t* record, std::int32_t& daysLeft, std::int32_t* percent);
    virtual void ShowMessage(std::int32_t /*id*/) {}
    virtual CDateTime GetCurrentDateTime();
    virtual std::uint8_t GetHostCode() { return 81; }
    virtual std::string GetSerialNumber() { return fSerialNumber; }
    // The millisecond clock the scanner's waits run on (the system clock in this class).
    virtual CMillisecondClock* GetClock();

    // --- the opening's firmware and maintenance checks (ScannerSCSIFirmware.cpp,
    // ScannerSCSIServiceValues.cpp) ---
    // The firmware acceptance test: CheckFirmwareRevision.
    virtual bool IsFirmwareAcceptable();
    // Checks the logic images of modules 2 and 4 and downloads them when older.
    virtual void UpdateModuleFirmware();
    // Updates the scanner's firmware: UploadFirmware.
    virtual std::int16_t UpdateFirmware();
    // The preventive maintenance check: true when maintenance is due.
    virtual bool IsMaintenanceDue();

    // --- firmware upload and service values ---
    // The file of a firmware type (0 firmware, 2 and 4 logic images, 6 boot loader) on this
    // model; empty for other types and for scanners that are not generation 2.
    std::string GetFirmwareFileName(int type) const;
    // The whole file of the type from the program's "Firmware" folder. False (and an empty
    // image) when it is missing, cannot be read or is not a usable image of its type (empty,
    // too large, without its header); true marks the firmware as present.
    virtual bool ReadFirmwareFile(int type, std::vector<std::uint8_t>& image);
    bool CanUploadFirmware();
    // True when the scanner's firmware may stay.
    bool CheckFirmwareRevision();
    // 0 done, -1 a command failed, -2 no usable image (nothing was sent).
    std::int16_t UploadFirmware();
    // The WRITE BUFFER download of generation 0 and 1 scanners: 0 done, -1 a command failed,
    // -2 an image too large for the buffer addresses (nothing was sent).
    std::int16_t WriteFirmwareImage(const std::uint8_t* data, std::uint32_t length);
    // True when the logic image of the type (2 or 4) was downloaded.
    bool CheckLogicImage(int type);
    // The revisions of the last firmware comparison, for the progress text: the image's and
    // the scanner's before the download.
    static int GetImageRevision() { return sImageRevision; }
    static int GetRevisionBeforeDownload() { return sRevisionBeforeDownload; }

    // The service record: 22 bytes of the service memory at addresses 4 to 25.
    static constexpr std::size_t kServiceRecordBytes = 22;
    struct SServiceRecord {
        std::array<std::int32_t, 4> counters{}; // A, B, C, D at the last service
        std::uint8_t day = 0;
        std::uint8_t month = 0;
        std::uint16_t year = 0;
        std::uint16_t grace = 0;
        std::array<std::uint8_t, kServiceRecordBytes> bytes{};
        static SServiceRecord FromBytes(const std::array<std::uint8_t, kServiceRecordBytes>& bytes);
        bool operator==(const SServiceRecord& other) const { return bytes == other.bytes; }
    };
    // None (unknown) without an interface or when a byte does not arrive.
    std::optional<SServiceRecord> ReadServiceRecord();
    bool WriteServiceRecord(const std::array<std::int32_t, 4>& counters, const CDateTime& date, std::uint16_t grace);
    // Counters A to D of the information log page (offsets 12, 16, 44, 48); none when the
    // page does not arrive whole.
    std::optional<std::array<std::int64_t, 4>> ReadServiceCounters();
    // Generation 2: the record with the counters as they are now, today and grace 0; false
    // when nothing was written.
    bool ResetServiceValues();
    // The usage since the last service; none when the record or the log page is unknown.
    std::optional<SServiceRecord> GetServiceUsage(std::int64_t& sinceService, std::int64_t& other);
    bool IsMaintenanceDue(std::int32_t& percent, std::int32_t& daysLeft);
    bool ClearServiceMemory();
    // 0 done, 1 cancelled, 3 scanner not available, 4 not on this scanner.
    std::uint16_t RunServiceMeasurement();

    // --- the calibration and the holder-code reader as the focus, motor and fault
    // procedures call them ---
    // What a quick calibration leaves for the frame checks: its result, the line step it
    // chose, the calibrated exposure and shutter, the dark reference level and the red,
    // green and blue white means.
    struct SQuickCalibration {
        std::int16_t result = 0;
        std::int16_t lineStep = 1;
        std::uint32_t exposure = 0;
        std::uint8_t shutter = 0;
        std::int32_t darkReference = 0;
        std::array<std::int32_t, 3> whiteMeans{};
    };
    // The quick calibration and what it leaves.
    virtual SQuickCalibration QuickCalibrateForCheck();
    // The holder-code reader's answer for one line of the drum start search (lead-in pixels
    // first): the clamp's edge seen (a whole code was read), or stop (the line shows no mark).
    struct SHolderLineAnswer {
        bool edge = false;
        bool stop = true;
    };
    virtual SHolderLineAnswer ReadHolderCodeLine(const std::uint16_t* line, std::uint32_t pixels, float resolution,
                                                 float scale);
    // The white level the holder-code reader compares with, from a quick calibration.
    float HolderCodeLevel(const SQuickCalibration& calibration);
    // The dark and white preparation of a CCD measurement pass at the given exposure value:
    // dark levels, white levels and gains; 0 done.
    virtual std::int16_t PrepareMeasurementPass(int pass, std::uint32_t exposure);

    // --- motors, drum, feeders and film strips ---
    static constexpr std::int32_t kDrumStepsPerCm = 11300;
    static constexpr std::int32_t kStripStepsPerCm = 3131;
    int GetFeederCapacity() const;
    std::int32_t GetDrumReference();
    std::int32_t GetDrumPosition();
    virtual bool IsStripLoaded();
    // 0 done, -2 frame not in place after three tries, -1 sense codes were pending.
    std::int16_t PositionFeeder(std::int32_t slot);
    std::int16_t MoveFeederTo(std::int32_t slot, std::uint8_t flag);
    bool IsFrameInPlace();
    std::uint16_t MoveToOffset(float cm);
    // 0, or 1 when cancelled.
    std::int16_t CheckFilmFree(std::int32_t position, bool& free);
    std::uint16_t PrepareStripScan(CImageDescription* description, CProgress* progress, bool goHome) override;
    void UnloadFilm();
    void OpenDrum();
    // The strip frame finders' first-frame flag, frame pitch and margin (cm).
    void SetStripParameters(bool firstFrame, float pitch, float margin);
    bool IsStripFirstFrame() const { return fStripFirstFrame; }
    float GetStripPitch() const { return fStripPitch; }
    float GetStripMargin() const { return fStripMargin; }
    void SendDumpSample(bool second);
    // Waits until the busy word is 0 (bounded by cancel, the abort flag and the time-out).
    std::uint16_t WaitWhileBusy();
    std::uint8_t GetFeederPosition() const { return fFeederPosition; }
    void SetFeederPosition(std::uint8_t slot) { fFeederPosition = slot; }
    // Handles the event codes the transport queued while a command ran. The transports of
    // this build deliver no asynchronous events, so there is nothing to take yet; the service
    // windows call it after every motor move, where the scanner may have reported one.
    void HandlePendingEvents() {}
    // Set while the feeder mounting guide runs (a feeder is being plugged in or out).
    void SetFeederServiceMark(bool on) { fFeederServiceMark = on; }
    bool IsFeederServiceMarked() const { return fFeederServiceMark; }
    bool IsPrepareOnly() const { return fPrepareOnly; }

    // --- holders and frame finding (ScannerSCSIHolders.cpp, ScannerSCSIStripFrames.cpp) ---
    // Result codes of identification and frame finding besides 0, 1 and 3.
    static constexpr std::uint16_t kHolderMeasureFailed = 10;
    static constexpr std::uint16_t kHolderEmpty = 11;
    static constexpr std::uint16_t kHolderNotForFeeder = 19;
    // The scanner's film detector, created on first use; its debug files go into the data folder.
    CFilmDetector& GetFilmDetector();
    bool HasFilmDetector() const { return fFilmDetector != nullptr; }
    // One holder-code line at the drum start: 0 or a failure; `empty` when the line shows no
    // mark, `codeRead` when a whole code was read.
    std::int16_t ReadHolderCode(bool& empty, bool& codeRead, std::uint16_t& code);
    // The reader's answer for a line of `pixels` pixels (after the lead-in) at the white level.
    std::uint16_t ReadHolderCodeFromLine(const std::uint16_t* line, std::uint32_t pixels, float whiteLevel,
                                         bool& empty, bool& codeRead) const;
    std::uint16_t IdentifyHolder(std::int32_t& frame, bool testApertures);
    std::uint16_t TestApertureForFilm(std::int32_t holderFrame, std::uint8_t aperture, bool& found, std::int32_t& line);
    std::uint16_t CheckFrameAgainstFeeder(std::int32_t frame);
    std::uint16_t FindFramesInHolder(std::int32_t frame, std::int32_t& count, std::vector<FoundFrame>& frames,
                                     std::int32_t apertureTarget, int mode, const SRelativeCrop& crop, bool detect);
    std::uint16_t AutoFocusFrames(std::vector<FoundFrame>& frames, std::int32_t& count,
                                  const SFrameScanSettings& settings);
    std::uint16_t MeasureHolder(std::vector<SMeasuredAperture>& apertures);
    // The output resolution of a found frame for its autofocus pass.
    float FrameScanResolution(std::int32_t frame, std::uint8_t aperture, const FoundFrame& found,
                              const SFrameScanSettings& settings);
    // Film strips of model 13.
    // The finder that debug value 13 selects (non-zero: the line-run finder), run with the
    // caller's progress object (the scanner's own when none is given).
    std::uint16_t FindStripFrame(std::int32_t& count, std::vector<FoundFrame>& frames, std::int32_t frame,
                                 CProgress* progress = nullptr);
    std::uint16_t FindStripFrameByRuns(std::int32_t& count, std::vector<FoundFrame>& frames, std::int32_t frame);
    std::uint16_t FindStripFrameByGaps(std::vector<FoundFrame>& frames, std::int32_t& found, std::int32_t frame);
    float GetStripPosition();
    bool HasFrameAhead() const;
    bool IsStripEnd() const;
    void SetCropFromFilmEdges(FoundFrame& record);
    // Film detection during a scan: the detector watches the delivered lines (gap statistics,
    // or runs with debug value 13) and is evaluated after the last line.
    void SetDetectFilm(bool detect) { fDetectFilm = detect; }
    bool IsDetectingFilm() const { return fDetectFilm; }
    void StartFilmDetection();
    void FeedFilmDetection(const std::uint16_t* line, std::uint32_t pixels);
    void FinishFilmDetection();
    // The pixel positions of the film's side edges found by the dark preparation (0: unknown).
    void SetFilmEdges(std::uint32_t left, std::uint32_t right) {
        fFilmLeftEdge = left;
        fFilmRightEdge = right;
    }

    // --- pixel faults and the CCD calibration ---
    static constexpr int kMaxFaultsPerColour = 200;
    static constexpr std::uint32_t kFaultBlockOffset = 1024;
    static constexpr std::uint32_t kParameterImageSize = 7072;
    // The text block ("Faul Pixs") of a list.
    static std::vector<std::uint8_t> FormatFaultBlock(const SPixelFaults& faults);
    // The list of a text block; false (and an empty list) for a block that is not one.
    static bool ParseFaultBlock(const std::uint8_t* block, std::size_t size, SPixelFaults& faults);
    // The block length its 22-byte head announces; 0 for a head that is not one.
    static std::size_t FaultBlockLength(const std::uint8_t* head, std::size_t size);
    SPixelFaults& GetPixelFaults(bool fromCopy2);
    std::uint32_t PackPixelFaults(std::uint8_t* block);
    std::int16_t GetPixelFaultStatus();
    void ReloadPixelFaults();
    void CorrectPixelFaults(std::uint16_t* line, std::uint32_t lineNumber);
    std::uint16_t CalibrateCCD(CProgress* progress);
    // False (nothing written) for a file that cannot be read or holds no "limit:".
    bool LoadPixelFaultReport(const CFileSpec& file);
    // The list of a report's text: the faults after its last "limit:"; false without one.
    static bool ParseFaultReport(const std::string& text, SPixelFaults& faults);
    // One candidate of the fault computation: colour, sensor pixel of the measurement, offset.
    struct SFaultCandidate {
        int colour = 0;
        std::int32_t pixel = 0;
        std::int32_t offset = 0;
    };
    // The fault computation over one measurement's stripe offsets: true when it passes.
    struct SFaultMeasurement {
        std::vector<std::int16_t> offsets;   // 3 per pixel
        std::vector<std::int16_t> runStates; // 3 per pixel
        std::array<std::int32_t, 3> noise{};
        std::int32_t runLimit = 19;
        std::uint32_t pixels = 0;
        std::uint32_t leadIn = 0;
        std::uint8_t shutter = 0;
    };
    bool ComputeFaults(const SFaultMeasurement& measurement, std::array<std::int32_t, 3> percent, bool firstRun);
    // Drops the smaller of two candidates on neighbouring pixels of one colour.
    static void DropNeighbourCandidates(std::vector<SFaultCandidate>& candidates);
    void AppendCandidateRows(std::uint32_t pixels) const;
    static std::int32_t FaultLimitPercent(std::int32_t percent) { return percent < 100 ? 300 : percent; }
    bool IsFaultCorrectionOn() const { return fFaultCorrection; }
    void SetFaultCorrection(bool on) { fFaultCorrection = on; }
    const std::vector<SFaultCandidate>& GetFirstRunCandidates() const { return fFirstRunCandidates; }

    // --- focus ---
    struct LensModel {
        float TrackConstant = 0.0f;
        float ObjectConstant = 0.0f;
        float CCDScale = 0.0f;
        float OpticScale = 0.0f;
    };
    float GetPixelPitch() const { return fCCDSetting == 0 ? 0.0012f : 0.0009f; }
    void LoadDefaultFocusTable(int frameClass);
    // False (and a trace line) when the class's entries give no finite model.
    bool FitLensModel(int frameClass, LensModel& model) const;
    LensModel FitLensModel(int frameClass) const;
    void SetFocusTable(const std::array<std::array<std::int32_t, 3>, kStoredTriples>& triples) { fFocusTable = triples; }
    bool CheckFocusDefaults();
    void ApplyFocusDefaults(bool all);
    std::int32_t InterpolateCCDPosition(float x, int low, int high) const;
    std::int32_t InterpolateOpticPosition(float x, int low, int high) const;
    // Positions of the class's lens model at resolution x; false for a model or a result
    // that is not a finite position.
    bool GetFocusPositions(int frameClass, float x, std::int32_t& ccd, std::int32_t& optic) const;
    std::int32_t GetCCDFocusPosition(int frameClass, float x) const;
    std::int32_t GetOpticFocusPosition(int frameClass, float x) const;
    std::int32_t& GetDrumStartEntry(int frameClass);
    double GetDrumGearing() const;
    void ApplyDrumGearing();
    // The frame set-up of a scan: own type, frame class, optical resolution, focus and drum
    // positions of the frame (-1: the description's); 0.
    virtual std::int16_t SetFocusForFrame(std::int32_t frame, std::int32_t variant, bool gearingOnly);
    std::int32_t MeasureSharpness(const std::uint16_t* line, std::uint32_t start, std::uint32_t count,
                                  const std::int32_t* ranges, std::array<std::int32_t, 4>* result) const;
    std::int32_t GetAutofocusSweepWidth() const;
    std::int16_t RunAutoFocus(std::int32_t& correction);
    bool IsFocusSetupCurrent();
    // The search along the drum for the clamp's edge: 0, 1 cancelled or stopped, or the
    // quick calibration's failure; offset: the drum steps to the edge (unchanged without one).
    std::int16_t SearchDrumStart(std::int32_t& offset, bool repeat);
    std::int16_t FindDrumStartOffset();
    std::int16_t EvaluateFocusPoint(int position, CProgress* progress, std::int32_t& resolution, int frameClass,
                                    std::array<std::int32_t, 5>& means);
    // The mean sharpness of a scan at resolution x in five windows (the whole width and its
    // quarters): 0, 1 cancelled or failed, 3 scanner not available.
    std::int16_t EvaluateFocus(CProgress* progress, float x, int frameClass, std::array<std::int32_t, 5>& means);
    static constexpr std::uint32_t kEvaluationLines = 350;
    // The calibration of one focus-table entry against the calibration target: 0 success,
    // 1 cancelled, 3 scanner not available.
    std::int16_t CalibrateFocusPoint(CProgress* progress, int frameClass, int entry);
    // 0 found, 1 cancelled, 2 best at the border of the sweep; size: the target's pixels
    // per cm on the best line (0: no target).
    std::int16_t FocusSweep(std::int32_t& size, std::int32_t start, std::int32_t width, std::int32_t step,
                            std::int32_t& best);
    // The calibration target's pixels per cm in a line (0 when none is seen) and the start of
    // its mark.
    std::int32_t MeasureTargetSize(const std::uint16_t* line, std::uint32_t pixels, std::int32_t& centre) const;
    // The effective resolution (pixels per cm) of a line of `pixels` RGB pixels that shows the
    // calibration target, taken at `resolution` pixels per inch (the resolution divided by the
    // pixel step); 0 when the target cannot be measured.
    std::uint32_t MeasureResolution(const std::uint16_t* line, std::uint32_t pixels, double resolution) const;
    static constexpr int kMaxFocusSweeps = 64;
    void BeginFocusCalibration();
    void SetAutoPosition(double factor) { fAutoPosition = factor; }
    void SetScanLines(std::uint32_t firstLine, std::uint32_t lines) {
        fFirstLine = firstLine;
        fInputLines = static_cast<std::int32_t>(lines);
    }
    void SetFocusOffset(std::int32_t offset) { fFocusOffset = offset; }
    std::int32_t GetFocusOffset() const { return fFocusOffset; }
    // The correction the last autofocus found (-1: none yet, or the sweep found none).
    std::int32_t GetLastFocus() const { return fLastFocus; }
    // The span the autofocus sweeps: 20000, or twice the smaller focus position less 5000
    // when both positions are known.
    std::int32_t GetFocusRange() const;
    std::int32_t GetDrumOffset() const { return fDrumOffset; }
    void SetDrumOffset(std::int32_t offset) { fDrumOffset = offset; }
    std::int32_t GetCCDPosition() const { return fCCDPosition; }
    std::int32_t GetOpticPosition() const { return fOpticPosition; }
    std::int32_t GetDrumStart() const { return fDrumStart; }
    void SetDrumStart(std::int32_t start) { fDrumStart = start; }
    void SetFocusPositions(std::int32_t ccd, std::int32_t optic) {
        fCCDPosition = ccd;
        fOpticPosition = optic;
    }
    std::int32_t GetFrameClass() const { return fFrameClass; }
    float GetResolutionSetting() const { return fResolution; }

    // --- service calibrations and tests ---
    std::uint16_t RunServiceWhiteCalibration(CProgress* progress);
    void PrepareHolderLight(std::int32_t frameType);
    std::uint8_t* GetHolderLightByte(std::int32_t frameType);
    // The reference scan of the drum or the flatbed: the measured home offset in motor steps,
    // 0 when nothing was found, -1 on a stop.
    virtual std::int32_t MeasureHomePosition(bool flatbed);
    std::int16_t PositionForMonitor(std::int32_t frame, bool gearingOnly, bool keepDrum);
    // The fixed light level a holder (-1: the description's) asks for, 0 when it asks for
    // none: on motor-command models 39000 (holder kinds 4, 23), 55000 (5, 22) or 36000 (24)
    // divided by the line step; on interface class 2 the holder's light byte.
    std::uint32_t GetFrameLightLevel(std::int32_t frame);
    // The holder edge search of the feeder test: the drum steps from where the drum stands to
    // the edge (0 when none was seen); 0, 1 cancelled or failed, 3 without a transport.
    std::int16_t FindFrameOffset(std::int32_t& offset, bool reuse);
    // The memory self-test (SEND DIAGNOSTIC): the transport's status, 0 when it was not run.
    std::int16_t TestScannerMemory();

    // --- state read by the tests and by later procedures ---
    const std::uint8_t* GetInquiry() const { return fInquiry.data(); }
    std::int16_t GetFirmwareVersion() const { return fFirmwareVersion; }
    bool IsFirmwareCurrent() const { return fFirmwareCurrent; }
    // The debug key "DarkLineCount" when above 0, else the model's count.
    std::int16_t GetDarkLineCount() const;
    std::uint32_t GetLineLength() const { return fLineLength; }
    // The highest resolution (pixels per inch) across a frame of the width (cm): N x 2.54 / width.
    double GetMaxResolutionForWidth(double width) const {
        return width > 0.0 ? fLineLength * 2.54 / width : 0.0;
    }
    std::uint16_t GetMinPixels() const { return fMinPixels; }
    const std::uint16_t* GetGammaCurve() const { return fGamma.get(); }
    const std::uint16_t* GetInverseGammaCurve() const { return fInverseGamma.get(); }
    const std::string& GetIdentityText(int index) const { return fIdentityTexts[static_cast<std::size_t>(index)]; }
    void SetIdentityText(int index, const std::string& text);
    // The identity record: the six identity strings and the 16-bit value kept with them
    // (its meaning is the scanner's; it is kept and given back unchanged).
    struct SIdentityRecord {
        std::array<std::string, kIdentityTexts> texts;
        std::uint16_t value = 0;
        bool operator==(const SIdentityRecord&) const = default;
    };
    SIdentityRecord GetIdentityRecord() const { return {fIdentityTexts, fIdentityValue}; }
    void SetIdentityRecord(const SIdentityRecord& record);
    // Reads the motor table page (current values) on scanners of optics kind 2; false
    // without a transport or on another kind.
    bool ReadMotorTable();
    std::array<std::array<std::int32_t, 3>, kStoredTriples>& GetStoredTriples() { return fFocusTable; }
    SPixelFaults& GetPixelFaults() { return fPixelFaults; }
    bool HasStoredTables() const { return fStoredTables; }
    bool IsFocus3200() const { return fFocus3200; }
    CModePageMainboard& GetMainboardPage() { return fMainboardPage; }
    CModePageCCD& GetCCDPage() { return fCCDPage; }
    CModePageConf& GetConfPage() { return fConfPage; }
    CModePageFocus& GetFocusPage() { return fFocusPage; }
    CModePageScannerStatus& GetStatusPage() { return fStatusPage; }
    CModePageExtConf& GetExtConfPage() { return fExtConfPage; }
    CModePageDrum& GetDrumPage() { return fDrumPage; }
    // Reads the main board page (the CCD front end's offsets, shutters, gain and integration
    // time), the extended configuration and the status pages fresh from the scanner for the
    // information dialog; false without a transport.
    bool ReadInformationPages();
    CModePageMotorTable& GetMotorTablePage() { return fMotorTablePage; }

    // --- idle timers (light off and power off) ---
    // Scanners of timing class 2 (the model table's generation 2) keep both timers in their
    // timing mode page 0x28; the others take them from the program.
    bool HasTimingPage() const { return GetGeneration() == 2; }
    // The scanner object's light-off minutes and power-off value (from the preferences).
    void SetIdleTimers(std::uint16_t lightOffMinutes, std::uint16_t powerOff) {
        fLightOffMinutes = lightOffMinutes;
        fPowerOff = powerOff;
    }
    // Timing class 2: reads the timing page into the scanner object; then answers its values.
    void ReadIdleTimers(std::uint16_t& lightOffMinutes, std::uint16_t& powerOff);
    // Timing class 2: writes the scanner object's values into the timing page (light off as
    // seconds) when they differ from what the page holds.
    void WriteIdleTimers();
    // The strip transport carries the film: an optics-kind-2 scanner set up for a frame of
    // class 5 (the film strip).
    bool IsStripTransportActive() const { return fOpticsKind == 2 && fFrameClass == 5; }
    int GetSenseMessagesShown() const { return fSenseMessagesShown; }

protected:
    // 0 or the transport's status of a block that the caller built.
    std::int16_t Send(const std::uint8_t* cdb, std::uint32_t length, void* data, bool async = false);
    std::int16_t SendSimple(std::uint8_t opcode, std::uint32_t length, std::uint32_t address, void* data,
                            std::uint8_t byte1 = 0);
    void SetFeederVariant();
    void BuildFocusPage();
    bool ReadStoredParametersGen2(int copy, std::array<std::array<std::int32_t, 3>, kStoredTriples>& triples);
    bool ReadStoredParametersBlock(int copy, std::array<std::array<std::int32_t, 3>, kStoredTriples>& triples);
    std::vector<std::uint8_t> BuildParameterBlock(bool identity, bool focus, bool faults,
                                                  std::vector<std::uint8_t> block);
    bool WriteAndVerifyBlock(std::uint16_t addressWord, std::uint8_t subCode, const std::vector<std::uint8_t>& block);

    CFileSpec fDataFolder;
    std::array<std::uint8_t, kInquirySize> fInquiry{};
    CHWInterface* fInterface = nullptr;
    // The scan mode last set or read; -1 while unknown.
    int fKnownScanMode = -1;
    bool fConnected = false;
    std::uint8_t fDetailRead = 0;
    bool fInterfaceChanged = true;
    std::int32_t fCCDSetting = 1;
    std::uint32_t fLineLength = 7992;
    std::int16_t fFirmwareVersion = 12;
    bool fFirmwareCurrent = false;
    std::int16_t fDarkLineCount = 60;
    std::int16_t fPollCount = 0;
    std::array<float, 4> fStepThresholds{};

    CModePageMainboard fMainboardPage;
    CModePageCCD fCCDPage;
    CModePageConf fConfPage;
    CModePageExtConf fExtConfPage;
    CModePageFocus fFocusPage;
    CModePageDrum fDrumPage;
    CModePageMotorConv fMotorConvPage;
    CModePageScannerStatus fStatusPage;
    CModePageMotorTable fMotorTablePage;
    CModePageTiming fTimingPage;
    std::uint16_t fLightOffMinutes = 0;
    std::uint16_t fPowerOff = 0;

    std::vector<std::uint16_t> fLineBufferStore;
    std::vector<std::uint16_t> fWorkBufferStore;
    std::unique_ptr<std::uint16_t[]> fGamma;
    std::unique_ptr<std::uint16_t[]> fInverseGamma;

    const CFrame* FindScanFrame(std::int32_t frame, std::int32_t aperture) const;
    const CFrame* FindScanFrame(const CImageDescription* description) const;
    static bool IsOwnTypeFrame(const CFrame* frame);
    bool UsesStepThresholds() const;
    bool IsResizeLevel3(const CImageDescription* description) const;
    int ResizeLevelOf(const CImageDescription* description) const;
    float FrameManagerWidth(std::int32_t frame, std::int32_t aperture) const;
    float BaseResolution(std::int32_t frame, std::int32_t aperture) const;
    float ClassWidthResolution(int frameClass) const;
    float ClassFloor(int frameClass) const;

    // Light exposure of the window (the white calibration's); 0 until calibrated.
    std::uint32_t GetLightExposure(std::int32_t light) const { return ExposureToIntegrationTime(light, fLineStep); }

    std::array<float, 4> fStepProbes{};
    // Scan state.
    bool fOwnTypeFrame = false;
    std::int32_t fFrameClass = 0;
    float fResolution = 0.0f;
    std::uint32_t fScanPixels = 0;
    std::uint32_t fWindowStart = 0;
    std::int16_t fColourOffset = 0;
    std::int16_t fRingLines = 1;
    std::vector<std::uint16_t> fRing;
    double fLineScale = 1.0;
    double fDrumScale = 1.0;
    bool fLineScaling = false;
    std::int32_t fDrumStart = 0;
    std::int32_t fOpticPosition = 0;
    std::int32_t fCCDPosition = 0;
    bool fStripLoaded = false;
    std::array<std::uint8_t, 2> fStoredLight{};
    std::uint8_t fStoredLightLevel = 0;
    std::vector<std::int32_t> fWhiteGains;
    std::int32_t fDarkOffset = 0;
    bool fSkipWhite = false;
    static inline bool sLastReadExtended = false;
    bool fFullQualityPreview = false;
    std::int32_t fFeederVariant = -2;
    std::uint32_t fAllowedModels = kDefaultAllowedModels;
    std::array<std::string, kIdentityTexts> fIdentityTexts;
    std::uint16_t fIdentityValue = 0;
    std::string fSerialNumber;
    std::array<std::array<std::int32_t, 3>, kStoredTriples> fFocusTable{};
    SPixelFaults fPixelFaults;
    // The stored parameter block of generation 0 and 1 scanners as copy 1 was last read.
    std::vector<std::uint8_t> fParameterBlock = std::vector<std::uint8_t>(1024, 0);
    bool fStoredTables = false;
    bool fFocus3200 = false;
    bool fFocusWarningShown = false;
    bool fAttentionShown = false;
    int fSenseMessagesShown = 0;

    // Scan run state.
    bool fScanRunning = false;
    bool fPrepareOnly = false;
    bool fAutofocus = true;
    std::int32_t fStartValue = 0;
    bool fOptionFlag = false;
    bool fPreviewOption = false;
    bool fOwnPositionTables = false;
    bool fReadOutstanding = false;
    bool fLineReduction = false;
    std::unique_ptr<CResize> fLineReducer;
    std::unique_ptr<CReadBuffer> fReadBuffer;
    std::uint16_t* fRawLine = nullptr;
    std::vector<std::uint16_t> fComposed;
    std::vector<std::uint16_t> fReduced;
    // The line the lent repair engine gave last.
    std::vector<std::uint16_t> fRepaired;
    bool fFirstReadLine = true;
    bool fSkipDark = false;
    bool fSaveDarkLevels = false;
    std::FILE* fDarkLevelLog = nullptr;
    // The white calibration's raw-line trace "Rawline" (debug value 30).
    std::FILE* fRawlineLog = nullptr;
    bool fKeepDrumOffset = false;
    bool fMarkedForHome = false;
    void SetupGeometry(const CScanSpec* request, bool withMargins, std::uint16_t margin);
    void ComputeInputLines(std::uint16_t margin);
    void SetupResamplers();
    std::uint16_t PrepareScan(const CScanSpec* request);
    std::uint16_t BeginScan();
    // The reading of a started scan's lines: the dark tracking reset, the colour-delay lines
    // read into the ring and dark-corrected, and the read buffer of generation 2; 1 when stopped.
    std::uint16_t StartLineReading();
    // False when the scaled colour offset needs more than the ring's buffers.
    bool ApplyLineScaleAfterCalibration();
    bool ReadNextRawLine(std::uint16_t* slot);
    void CloseDebugLogs();
    std::uint16_t fMargin = 0;

    // Dark state.
    std::vector<std::int32_t> fDarkLevels;
    std::vector<std::int32_t> fDarkLevelsCopy;
    float fDarkNoise = 0.0f;
    std::array<std::uint16_t, 3> fDarkReferenceA{};
    std::array<std::uint16_t, 3> fDarkReferenceSpread{};
    std::array<SDarkFit, 6> fDarkFits{};
    bool fDarkFitsCreated = false;
    std::uint32_t fDarkLineIndex = 0;
    bool fDarkTrackingArmed = false;
    std::uint32_t fCalibrationPixels = 0;
    // Reads `lines` lines of the calibration line into one buffer each; false when stopped.
    bool ReadCalibrationLines(std::uint32_t lines, std::uint8_t readFlag,
                              const std::function<bool(std::uint32_t, std::uint16_t*)>& each);
    bool StopRequested();

    // White state.
    std::vector<float> fWhiteLevels;
    std::vector<float> fWhiteOnTheFly;
    std::array<float, 3> fGainAverages{};
    std::array<float, 3> fWhiteMeans{};
    std::int32_t fDarkReferenceLevel = 0;
    std::uint32_t fLightFieldLeft = 0;
    std::uint32_t fLightFieldRight = 0;
    SCalibrationRecord fCalibrationRecord;
    bool fSmoothnessFailure = false;
    std::uint16_t fBlackOffsetInterval = 0;
    std::array<std::vector<std::uint16_t>, 3> fTables;
    int fTableSet = 0;
    bool fTablesLoaded = false;
    std::uint8_t fTableFormat = 0;
    std::array<std::uint8_t, 3> fTableLight{};
    std::uint8_t fShutterValue = 0;
    bool fFreshOffsets = true;
    void FindLightFieldMargins();
    std::int32_t fChosenCCDCentre = 0;
    bool ReadOneLine(std::vector<std::uint16_t>& line, std::uint32_t pixels);
    // The path of a data-folder file; empty without a data folder.
    std::string DataFile(const std::string& name) const;

    // Motors, drum, feeders and strips.
    std::uint8_t fFeederPosition = 0;
    bool fFeederServiceMark = false;
    bool fStripFirstFrame = false;
    float fStripPitch = 0.0f;
    float fStripMargin = 0.0f;
    std::array<std::int32_t, 2> fStripGapPositions{};

    // Holders and frame finding.
    std::unique_ptr<CFilmDetector> fFilmDetector;
    bool fDetectFilm = false;
    float fHolderCodeLevel = 0.0f;
    // The quick calibration of the last holder-code reading.
    SQuickCalibration fHolderCalibration;
    std::array<float, 3> fDetectorChannelGains{};
    std::vector<float> fDetectorGains;
    std::uint32_t fFilmLeftEdge = 0;
    std::uint32_t fFilmRightEdge = 0;
    // The autofocus pass of found frames and its measurements.
    std::uint16_t FocusFoundFrame(FoundFrame& record, std::int32_t frame, double pixelsPerCm, float height);
    // Common preparation of both strip finders; 1 when stopped.
    struct SStripPrescan;
    std::uint16_t PrepareStripPrescan(std::vector<FoundFrame>& frames, std::int32_t frame, SStripPrescan& prescan);
    std::uint16_t FocusStripFrame(FoundFrame& record, const SStripPrescan& prescan);
    bool StopOrCancel();
    // The holder measurement's reading at `cm` past the drum reference.
    double MeasureAtDrum(double cm, std::vector<std::uint16_t>& line);
    std::int32_t fMeasureReference = 0;
    // Normalises the detector's lines with the calibration's levels (or only the exposure ratio).
    void NormaliseDetectorLines(std::size_t lineSamples, float exposureRatio);

    // Pixel faults.
    bool fFaultsLoaded = false;
    bool fFaultBlockFound = false;
    bool fFaultCorrection = true;
    std::vector<SFaultCandidate> fFirstRunCandidates;
    std::array<std::int32_t, 3> fFaultLimits{};

    // Focus.
    std::int32_t fFocusOffset = 0;
    std::int32_t fLastFocus = -1;
    std::int32_t fDrumOffset = 0;
    int fFocusEntry = 0;
    bool fFocusCalibrationPrepared = false;
    std::array<std::uint8_t, 4> fPointShutter{};
    // The CCD centre the focus sweep found with the target's size, kept for the entries 3
    // (first) and 7 (second) of a focus calibration; the centre is chosen from the two once
    // entry 7 is calibrated. A position of 0: not measured.
    struct SCentreMeasure {
        std::int32_t position = 0;
        std::int32_t size = 0;
    };
    std::array<SCentreMeasure, 2> fCentreMeasures{};
    void ChooseCCDCentreFromMeasures();
    double fAutoPosition = 0.0;


    bool WaitReadyAndIdle();
    std::int32_t DefaultEntryResolution(int entry) const;
    // The target measure of MeasureTargetSize for a line taken at resolution r (ppi).
    std::int32_t MeasureTargetSizeAt(const std::uint16_t* line, std::uint32_t pixels, double r,
                                     std::int32_t& centre) const;
    // Raises both focus positions for the description's Descreen value.
    void ApplyDescreenCorrection();
    std::int32_t NominalCCDCentre() const;

    // Firmware upload and service values.
    bool fFirmwarePresent = false;
    static inline int sImageRevision = 0;
    static inline int sRevisionBeforeDownload = 0;
    // The older flash download of generation 2 scanners: 0, -1 or -2 as UploadFirmware.
    std::int16_t DownloadToFlash(const std::vector<std::uint8_t>& firmware);
    std::int16_t SendFlashCommand(std::uint8_t mode, std::uint8_t area, const std::uint8_t* data, std::uint32_t length);
    std::int16_t SendRestart();
};

// The scan resolution (pixels per inch) that yields a format of `formatWidth` by `height`
// pixels from `width` cm of the frame (crop class 0 the limited frame width, 1 a crop, 2 the
// whole frame); 0 without a frame manager, a scanner or a usable frame.
float CalculateScanScale(std::int32_t height, const CScannerSCSI* scanner, std::int32_t frame, double width,
                         std::int32_t formatWidth, int cropClass, std::uint8_t aperture = 0);
