// CScanner: the film scanner that the preview, detail, batch and frame code talk to, whether
// a scanner of the line on SCSI (CScannerSCSI) or a file read as if it were a scanner
// (CScannerTIFF). The base holds the state of a scan and answers as an unknown scanner with
// no data; the concrete scanners replace what they do differently.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "devices/DeviceLayers.h"
#include "film/FrameScanner.h"
#include "scanner/ScanSpec.h"

class CColorManager;
class CFilmRepair;
class CImageDescription;
class CProgress;
class CResize;

// The process-wide scan abort flag (the device layer's gScanAbort, which the line reader
// watches): cleared when a scan starts, set by the scanner's waits and reads when the
// transport fails and by the front button. Read and written from different threads; tests
// reset it. gScannerStopRequest is the image data's name for the same flag.
inline std::atomic<bool>& gScannerStopRequest = gScanAbort;
inline void ResetScanAbort() { gScanAbort.store(false); }
inline void SetScanAbort() { gScanAbort.store(true); }
inline bool IsScanAborted() { return gScanAbort.load(); }

class CScanner : public CFrameScanner {
public:
    // Results of ReadLine.
    static constexpr std::uint16_t kEndOfData = 0xFFFF;
    // Key numbers of IsKeyDown.
    static constexpr std::uint8_t kKeyAlt = 0;
    static constexpr std::uint8_t kKeyCtrl = 1;
    static constexpr std::uint8_t kKeyShift = 2;
    // Scanner types of GetScannerType.
    static constexpr int kTypeSCSI = 1;
    static constexpr int kTypeTIFF = 2;
    // Section numbers of the message catalogue that the scanner shows.
    static constexpr std::int16_t kSectionDeviceStuff = 7;
    static constexpr std::int16_t kSectionScanner = 19;
    static constexpr std::int16_t kSectionScannerErrors = 20;
    static constexpr std::int16_t kSectionScannerProgress = 21;
    static constexpr std::int16_t kSectionSenseErrors = 22;

    CScanner() = default;
    CScanner(const CScanner&) = delete;
    CScanner& operator=(const CScanner&) = delete;
    ~CScanner() override = default;

    virtual bool IsUsable(int /*what*/) { return true; }
    // Offsets of the crop in output pixels; 0 in a preview.
    virtual std::uint16_t GetLeftOffset();
    virtual std::uint16_t GetTopOffset();
    // True when pixels arrive against crop order.
    virtual bool IsLineReversed() { return false; }
    // Key 0 Alt, 1 Ctrl, 2 Shift.
    virtual bool IsKeyDown(std::uint8_t /*key*/) { return false; }
    // True when some optical step comes within 1 % of the resolution at the current zoom.
    virtual bool IsNativeResolution(std::uint16_t dpi);
    // The native-resolution test of line art: none in the base scanner.
    virtual bool IsNativeLineArtResolution(std::uint16_t /*dpi*/) { return false; }
    virtual bool CheckFrame(std::uint16_t /*resolution*/) { return false; }
    virtual std::uint8_t GetStepDivisor(bool /*forCoarsest*/, CImageDescription* /*description*/) { return 1; }
    // Frame size in centimetres.
    virtual float GetFrameHeight() { return 0.0f; }
    virtual float GetFrameWidth(bool /*exact*/, CImageDescription* /*description*/) { return 0.0f; }
    virtual float GetNoiseFactor() { return 0.0f; }
    virtual int GetScannerType() { return 0; }
    // The highest resolution allowed at the current zoom, and the highest zoom allowed at the
    // current resolution, for the description (else the scan's); 20000 and 0 without one.
    virtual int GetResolutionLimit(CImageDescription* description);
    virtual float GetMinimumResolution(int frameClass);
    virtual int GetZoomLimit(CImageDescription* description);
    // 0 when a line was delivered (count = 16-bit samples), kEndOfData at the end.
    virtual std::uint16_t ReadLine(std::uint16_t* /*buffer*/, std::uint32_t& count) {
        count = 0;
        return kEndOfData;
    }
    virtual std::uint16_t GetPreviewHeight() { return static_cast<std::uint16_t>(fPreviewSpec.GetHeight()); }
    virtual std::uint16_t GetPreviewWidth() { return static_cast<std::uint16_t>(fPreviewSpec.GetWidth()); }
    virtual float GetLowestResolution();
    virtual float GetOpticalResolution() { return 0.0f; }
    virtual float GetScaleFactor() { return 1.0f; }
    // The 28-character device name and a terminating zero into `name`; answers the unit.
    virtual std::uint16_t GetDeviceName(char name[29]);
    virtual std::uint16_t StartScan(CImageDescription* /*description*/, bool /*preview*/,
                                    CProgress* /*progress*/, std::int32_t /*a*/, std::int32_t /*b*/,
                                    void* /*request*/, bool /*flag*/, std::uint16_t /*extraLines*/) {
        return 0;
    }
    virtual void EndScan() {}
    virtual float GetStepResolution(int /*step*/, CImageDescription* /*description*/) { return 0.0f; }
    // Output lines of the scan.
    virtual std::uint32_t GetLineCount() { return static_cast<std::uint32_t>(fOutputLines); }
    virtual std::uint8_t GetStepCount(std::int32_t /*frame*/, std::int32_t /*aperture*/) { return fStepCount; }
    // Free space of the scanner's line buffer in percent.
    virtual int GetBufferFree() { return 100; }
    // Whether the scan's next data is there.
    virtual bool CheckDataReady(int /*data*/) { return true; }
    // Pixels a line of the started scan holds.
    virtual std::uint32_t GetScanLineWidth() { return 0; }
    // Calibrates the source for a scan of the description: 0, or the source's error code.
    virtual std::uint16_t CalibrateForScan(CImageDescription* /*description*/, CProgress* /*progress*/,
                                           int /*flags*/) {
        return 0;
    }
    // Device services of film scanners; the base is a scanner without front button, motor
    // or lamp.
    // Whether the model has a front scan button that the configuration leaves on.
    virtual bool HasFrontButton() { return false; }
    // Whether the front button may be asked now: the main window's poll asks nothing else.
    virtual bool IsScanButtonUsable() { return false; }
    virtual std::int16_t SetControlBit(std::uint8_t /*value*/, std::uint8_t /*line*/) { return 0; }
    // Reads and clears a pending press of the front button.
    virtual bool IsScanButtonPressed() { return false; }
    virtual std::int16_t SetScanMode(std::uint8_t /*mode*/, std::uint8_t /*position*/, bool /*moveDrum*/) {
        return 0;
    }
    virtual bool HasExtendedCommands() { return false; }
    // The lamp's light (integration) measurement of the main board, the page read again
    // first when `reread` is set; 0 on scanners that measure none.
    virtual std::uint32_t ReadIntegrationTime(bool /*reread*/) { return 0; }
    virtual void ApplyGamma(std::uint16_t* /*samples*/, std::uint32_t /*pixelCount*/) {}
    virtual void ApplyInverseGamma(std::uint16_t* /*samples*/, std::uint32_t /*pixelCount*/) {}
    // Empty for 0; Scanner message 10 with the code for a negative code; ScannerErrors
    // message `code` for a positive one.
    virtual std::string GetErrorText(int code);
    // "Sc" and the family, with a space and the variant when one is given.
    virtual std::string GetColorDeviceName(const std::string& family, const char* variant);
    virtual std::uint16_t PrepareStripScan(CImageDescription* /*description*/, CProgress* /*progress*/,
                                           bool /*goHome*/) {
        return 0;
    }

    // Values of the file source that the pipeline reads.
    virtual float GetMaxWidth() { return 0.0f; }
    virtual float GetMaxLength(int /*a*/, int /*b*/) { return 0.0f; }
    // The pipeline's names for the scanner's own values: the speed factor is the noise
    // factor, the source's scan resolution the optical resolution of the lines it delivers.
    virtual float GetSpeedFactor() { return GetNoiseFactor(); }
    virtual std::uint32_t GetLineWidth() { return 0; }
    // The resolution of the preview data in dots per inch: the preview spans the frame's
    // width; 0 while the frame has no width.
    virtual double GetPreviewResolution();
    virtual double GetResolution() { return GetOpticalResolution(); }
    // Output over source resolution of a scan of the current description (the pipeline sizes
    // the film repair's lines by it before the scan starts): the scale factor.
    virtual double GetScale() { return GetScaleFactor(); }
    // Lines the started scan delivers.
    virtual std::uint32_t GetScanLineCount() { return GetLineCount(); }
    // The block the last read delivered (input width and lines) and where the requested area
    // begins inside it: after the margins read round it (the block starts at the area's first
    // column and line, less the margins). The detail window's name for GetInputGeometry.
    void GetReadArea(int& width, int& height, int& offsetX, int& offsetY) const {
        std::uint32_t w = 0, h = 0, x = 0, y = 0;
        GetInputGeometry(w, h, x, y);
        width = static_cast<int>(w);
        height = static_cast<int>(h);
        offsetX = static_cast<int>(x);
        offsetY = static_cast<int>(y);
    }

    // Asks the colour manager to select the input profile of the scanner's family.
    void SetColorDevice(const char* data, bool force);
    // Builds and keeps the preview request of at most `maxPixels` pixels.
    virtual CScanSpec MakePreviewSpec(std::uint32_t maxPixels);
    // Whether the description's resize level changes the step divisor of its frame.
    bool ResizeLevelChangesStep(CImageDescription* description);
    void GetInputGeometry(std::uint32_t& width, std::uint32_t& lines, std::uint32_t& leftMargin,
                          std::uint32_t& topMargin) const;

    int GetModel() const { return fModel; }
    void SetModel(int model) { fModel = model; }
    std::int32_t GetOpticsKind() const { return fOpticsKind; }
    CImageDescription* GetImageDescription() const { return fImageDescription; }
    void SetImageDescription(CImageDescription* description) { fImageDescription = description; }
    CFilmRepair* GetDamageRepair() const { return fDamageRepair; }
    void SetDamageRepair(CFilmRepair* repair) { fDamageRepair = repair; }
    bool IsSecondVersion() const { return fSecondVersion; }
    void SetSecondVersion(bool second) { fSecondVersion = second; }
    CColorManager* GetColorManager() const { return fColorManager; }
    void SetColorManager(CColorManager* manager) { fColorManager = manager; }
    std::uint32_t GetInputWidth() const { return fInputWidth; }
    const CScanSpec& GetPreviewSpec() const { return fPreviewSpec; }

    // The frame tables' view of the model.
    int GetModelIndex() const override { return fModel; }
    std::uint32_t GetModelMask() const override;
    int GetCCDSetting() const override { return 0; }
    int GetWidthVariant() const override;
    int GetGeneration() const override;
    std::uint32_t GetCapabilityBits() const override;
    bool HasCapability(std::uint32_t mask) const { return (GetCapabilityBits() & mask) != 0; }
    int GetFeederType() const override { return 0; }
    int GetStatusFeederType() const override { return 0; }
    int GetFeederVariant() const override { return 0; }

protected:
    std::int32_t fOpticsKind = 0;
    void* fLineBuffer = nullptr;
    CImageDescription* fImageDescription = nullptr;
    std::uint32_t fLinesDelivered = 0;
    std::uint16_t fMinPixels = 0;
    std::uint8_t fStepCount = 0;
    bool fPreview = false;
    CProgress* fProgress = nullptr;
    std::uint32_t fInputLine = 0;
    void* fWorkBuffer = nullptr;
    CResize* fResize = nullptr;
    std::uint16_t fOutputLineCount = 0;
    std::int32_t fOutputLines = 0;
    std::int32_t fOutputWidth = 0;
    std::int32_t fInputLines = 0;
    std::uint32_t fInputWidth = 0;
    float fScale = 1.0f;
    std::uint32_t fFirstColumn = 0;
    std::uint32_t fFirstLine = 0;
    std::int16_t fLineStep = 1;
    CScanSpec fPreviewSpec;
    std::int32_t fModel = 0;
    CFilmRepair* fDamageRepair = nullptr;
    bool fInputEnded = false;
    bool fNeedInput = true;
    bool fWithMargins = false;
    std::uint32_t fLeftMargin = 0;
    std::uint32_t fTopMargin = 0;
    bool fSecondVersion = false;
    CColorManager* fColorManager = nullptr;

private:
    // The limit of slots 13 and 15 over `divisorOf` (the zoom or the resolution).
    int ResolutionOrZoomLimit(CImageDescription* description, bool zoomLimit);
};
