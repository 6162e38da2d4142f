// CImageData: the working image. It binds one correction record, one image description,
// a colour manager, the scan sources (a device scanner and a file source), a progress
// reporter, the preview pixel store and six histograms, and serves the runs that turn
// source lines into an image: the choice of source, the preparation of the correction,
// the reading of source pixels through lens and camera pixel corrections, the preview
// store, the sharpen stage and the set-up of the film repair engine.
// All line data is 16-bit RGB, three interleaved 14-bit samples a pixel.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/FileSpec.h"
#include "kernels/CaptureSharpenSource.h"
#include "pipeline/PreviewRenderSource.h"

class CCameraPixelCorrection;
class CColorManager;
class CFilmRepair;
class CHistogram;
class ICaptureImageLink;
class CImageBuffer;
class CImageCorrection;
class CImageDescription;
class CImageSetting;
class CLineBuffer;
class CMillisecondClock;
class CLineCorrection;
class CPreviewLineHandler;
class CProgress;
class CResize;
class CScanner;
class CScannerTIFF;
class CScanSpec;
class CSetupHandler;
class CSharpenAndBlur;
class CLineHandler;
class CStream;
class CTurningStream;
class CWritableFileMap;

class CImageData : public ICaptureSharpenSource {
public:
    static constexpr std::uint32_t kAlternatePixels = 810000;
    static constexpr std::uint32_t kMaxPreviewPixels = 1800000;
    // Pixels of the working line that ReadSourcePixels corrects lenses in.
    static constexpr std::uint32_t kWorkingLinePixels = 900;
    // Source kinds of SetSource.
    static constexpr int kSourceDevice = 1;
    static constexpr int kSourceFile = 2;
    // Statuses of the scan runs: the source's normal end of data, a cancel (or no ring
    // memory); other positive values are the source's error codes.
    static constexpr std::int16_t kStatusEndOfData = -1;
    static constexpr std::int16_t kStatusCancelled = 1;
    // Buffer of RotateOutput in ScanToFile.
    static constexpr std::uint32_t kRotateBufferBytes = 5000000;
    // Ring memory of a final scan from the file source.
    static constexpr std::int32_t kFileSourceRingBytes = 1000000;
    // The largest image that ScanToFile turns in memory; a larger one is turned through a
    // temporary file.
    static constexpr std::uint64_t kTurnInMemoryBytes = std::uint64_t(1) << 30;
    // A setup index from which on setups are the built-in image settings.
    static constexpr std::int32_t kFirstBuiltInSetting = 500;
    // Redraw of preview display lines first .. last.
    using DrawCallback = std::function<void(std::uint32_t first, std::uint32_t last)>;

    CImageData();
    CImageData(const CImageData&) = delete;
    CImageData& operator=(const CImageData&) = delete;
    ~CImageData() override;

    // Virtual operations of the platform forms.
    virtual void OnLine(int /*a*/, int /*b*/) {}
    virtual CProgress* GetProgress() { return m_progress; }
    // Takes the reporter over in place of the current one (which is deleted).
    void SetProgress(CProgress* progress);
    // Byte budget of the line ring of the runs.
    virtual std::int32_t GetMemoryLimit() { return 100000; }
    // Places one corrected line into a 32-bit display bitmap of the unturned size
    // width x height, with the description's mirror and rotation. Answers the pixel
    // count, or y when the line lies below the image.
    virtual std::uint16_t MapLine(const std::uint16_t* line, std::uint8_t* destination,
                                  std::uint32_t rowBytes, std::uint32_t width, std::uint32_t height,
                                  std::int32_t x, std::int32_t y, std::uint32_t pixels);
    // Writes one display pixel and answers the address of the next.
    virtual std::uint8_t* PackPixel(std::uint8_t* destination, std::uint8_t red, std::uint8_t green,
                                    std::uint8_t blue) = 0;
    virtual bool IsCancelled() { return m_cancelled.load(); }
    // Called every 20 source lines while a preview is rendered.
    virtual void Refresh() = 0;
    // A null correction or colour manager means this image data's own. Null when the
    // stage cannot be made; the run then goes without sharpening.
    virtual CSharpenAndBlur* CreateSharpener(std::uint32_t pixels, float firstFactor, float secondFactor,
                                             CImageCorrection* correction, CColorManager* colorManager);

    // 1 the device scanner, 2 the file source (created over the description when
    // missing); the kind goes into the record's SourceKind. Other kinds change nothing.
    void SetSource(int kind);
    // The file source, made over the description when missing; the current source stays.
    CScannerTIFF* EnsureFileSource();
    // Readies the record's tables for a run and configures the camera pixel correction.
    void PrepareCorrection();
    // Copies `count` pixels of a source span at (x, y) of a width x height image into
    // `destination`, through the lens corrections (when the record asks for them and
    // the shot has lens data) and the camera pixel correction.
    void ReadSourcePixels(std::uint32_t count, const std::uint16_t* source, std::uint16_t* destination,
                          std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t y);
    // Through the linked camera pixel correction, or copied.
    void ApplyPixelCorrection(std::uint32_t count, std::uint16_t* destination, const std::uint16_t* source);
    std::uint16_t* GetPreviewPixels(bool forceNormal);
    // The pixel width and line count of the current source's preview data, as the preview
    // rendering places them; false (both 0) when the source has none.
    bool GetPreviewDataSize(std::uint32_t& width, std::uint32_t& lines) const;
    // 748 x the largest frame ratio lines of 900 pixels, at most 1,800,000 pixels.
    void AllocatePreviewBuffer();
    // Resolution-dependent capture sharpening (mode 1 only).
    bool GetCaptureSharpenParameters(float& factor, float& threshold) override;
    // Creates the film repair engine when missing and answers the repair margin in pixels
    // that the caller widens the scan area by; a resolution below 1 means the source's.
    std::uint16_t SetupFilmRepair(double resolution);
    // Configures and prepares the engine from the correction record for lines of
    // `lineWidth` pixels with input gamma `factor`; `strongAllowed` lets the record's
    // defect marking take effect.
    void ConfigureFilmRepair(std::uint32_t lineWidth, double sourceResolution, float factor,
                             bool strongAllowed);
    // Sets the colour manager's profiles and convert switch from a record (null: the
    // image data's own).
    static void ApplyProfiles(CImageData* imageData, CImageCorrection* correction);

    // --- scan runs (ImageDataScan.cpp) ---
    // The final image into a TIFF file: 0 at the normal end, 1 when cancelled or when the
    // file could not be written, else the source's error. The file appears only once it
    // is complete; an existing file is replaced then, and kept as it was otherwise.
    std::int16_t ScanToFile(CFileSpec spec);
    // Header and directory of the final image (turned dimensions when rotating), the
    // stream left at the start of the image data: 0, or 1 on failure.
    std::int16_t WriteTiffHeader(CStream* stream);
    // The final image, corrected and unturned, into a stream: -1 at the normal end.
    std::int16_t ScanToStream(const char* title, CStream* stream);
    // Copies the unturned image of `source` turned by the description's Rotation into
    // `target`, in chunks of at most `bufferBytes` of output: 1 when cancelled, else 0.
    std::int16_t RotateOutput(CStream* source, CStream* target, std::uint32_t bufferBytes);
    // Preview scan into the preview image buffer, drawn into a 32-bit bitmap.
    std::int16_t ScanPreview(std::uint8_t* bits, std::uint32_t rowBytes);
    // The preview scan loop; the buffer (uncorrected lines) and the request may be null.
    // Takes the handler over: it is deleted with the run's line correction engine.
    std::int16_t RunPreviewScan(const char* title, CImageBuffer* buffer, CPreviewLineHandler* handler,
                                const CScanSpec* request);
    // What a raw scan's lines hold: the source's own lines with the film repair's margins
    // round them, or lines of the description's pixel size (the source resamples its
    // optical lines to the description's resolution, as for a final scan, without margins).
    enum class ERawLines { kSourceLines, kDescriptionSize };
    // The source's lines, unchanged (uncorrected), into a stream; the title ":invisible"
    // keeps the progress display closed.
    std::int16_t ScanRaw(CStream* stream, const char* title, ERawLines lines = ERawLines::kSourceLines);
    // The same lines, each handed to `lines` as it arrives (GetRawLineWidth pixels).
    std::int16_t ScanRaw(CLineHandler* lines, const char* title, ERawLines kind);
    // Pixels a line of the last ScanRaw held (0 before one started).
    std::uint32_t GetRawLineWidth() const { return m_rawLineWidth; }
    std::uint16_t CalibrateSource();
    // The main preview's repaint of display lines, used while scanning a preview.
    void SetPreviewDrawCallback(DrawCallback callback) { m_previewDrawCallback = std::move(callback); }
    const DrawCallback& GetPreviewDrawCallback() const { return m_previewDrawCallback; }
    // The clock ScanRaw waits for data on (null: the system clock).
    void SetWaitClock(CMillisecondClock* clock) { m_waitClock = clock; }
    static constexpr std::uint32_t kDataWaitTimeout = 30000;

    // --- preview rendering and measurements (ImageDataPreview.cpp) ---
    // The current source's values a rendering of the preview reads, taken now (on the thread
    // that starts the render); all 0 without a source.
    SPreviewRenderSource GetPreviewRenderSource() const;
    // Draws the whole corrected preview of the source's taken values; pixels with a sample
    // above 16300 show magenta when `markClipped`. False when cancelled. Nothing of the
    // source itself is read.
    virtual bool RenderPreview(std::uint8_t* bits, std::uint32_t rowBytes, bool markClipped,
                               const SPreviewRenderSource& source);
    // Scans the preview into the preview pixels while drawing it into `bits`, which hold the
    // source's preview dimensions (a scanner's are those of its preview request for the
    // preview store: `GetPreviewWidth` x `GetPreviewHeight`); the source's status.
    std::int16_t ScanAndRenderPreview(std::uint8_t* bits, std::uint32_t rowBytes, std::int32_t a,
                                      std::int32_t b);
    // Corrects `pixels` pixels of the source stream for display into the target stream; the
    // camera's pixel correction (when linked) first, unless the pixels have been through it.
    void CorrectStreamForDisplay(CStream* source, CStream* target, std::uint32_t pixels,
                                 bool withPixelCorrection = true);
    // Reads source lines and resamples them to `targetWidth` x `targetLines`.
    void ResizeStream(CStream* source, CStream* target, std::uint32_t sourceWidth, std::uint32_t sourceLines,
                      std::uint32_t xOffset, std::uint32_t skipLines, std::uint32_t resizeWidth,
                      std::uint32_t resizeHeight, std::uint32_t targetWidth, std::uint32_t targetLines,
                      double sourceResolution);
    // A whole 14-bit image through the line correction engine into a 14-bit target.
    void CorrectImageInMemory(std::uint16_t* target, std::uint32_t width, std::uint32_t height,
                              const std::uint16_t* source);
    // The input (output false) or output histograms of the crop area of the preview, and
    // 256-byte display curves for all channels and red, green and blue (any may be null).
    void ComputeHistograms(bool output, std::uint8_t* all, std::uint8_t* red, std::uint8_t* green,
                           std::uint8_t* blue);
    // Per-channel Shadow and Highlight from the input histograms or from the pixels.
    void AutoLevels(bool fromHistograms);
    std::uint16_t GetInputHighlightLevel() const;
    // The colour averaged over a (2 radius + 1)^2 window around a view position
    // (x / xDenominator, y / yDenominator). Explicit pixels are 16-bit; an explicit width
    // of 1 with no pixels is the raw flag.
    void SamplePixel(std::uint16_t& green, std::uint16_t& blue, bool useChannelTables, std::int32_t radius,
                     std::int32_t x, std::int32_t y, std::int32_t xDenominator, std::int32_t yDenominator,
                     std::uint16_t& red, const std::uint16_t* pixels, std::int32_t width, std::int32_t height);
    float GetTopBinShare() const { return m_topBinShare; }
    std::uint16_t GetPeakLevel() const { return m_peakLevel; }
    std::uint32_t GetPreviewPixelCount() const { return m_previewPixelCount; }
    void SetPreviewPixelCount(std::uint32_t count) { m_previewPixelCount = count; }

    // --- setups and output geometry (ImageDataSetup.cpp) ---
    void ApplyImageSetting(CImageSetting* setting);
    CImageSetting* MakeImageSetting(CImageCorrection* correction, CImageSetting* setting,
                                    CImageDescription* description);
    // The setup handler's result (0 when the setup was loaded).
    std::int16_t ApplySetup(std::int32_t index);
    void SetCurrentSetup(CImageCorrection* correction, std::int32_t index, CImageDescription* description);
    // Whether the records differ from the recorded setup in more than crop, orientation,
    // frame, capture values, levels, profile locations (and white balance, for setups
    // recorded without one).
    bool IsSetupModified();
    void ValidateFrame();
    // The current source's full extent in centimetres, along its lines and across them; a
    // source that does not answer it itself (a film scanner, an opened file) has its frame's.
    // Both 0 without a source.
    void GetSourceExtent(float& length, float& across) const;
    CImageDescription* SetCropToSource();
    float GetCropWidth();
    float GetCropHeight();
    std::uint32_t GetOutputByteSize();
    // Bits per output pixel of the correction record's colour mode (0 without a record or
    // for an unknown mode).
    int GetOutputBitsPerPixel() const;
    // The smallest zoom (percent, at least 0.01) whose output reaches `megabytes`.
    float FitZoomToFileSize(double megabytes);
    void FitCropToPrintSize(CImageSetting* setting, std::int32_t longSide, std::int32_t shortSide,
                            std::int32_t defaultWidth, std::int32_t defaultHeight);
    // Finds the picture's edges in a captured preview (16-bit RGB, `resolution` pixels per
    // inch) with the film detector and sets the setting's crop from them; `fullWidth` and
    // `fullHeight` are the pixels of the whole image at the setting's resolution, `margin`
    // (tenths of a millimetre) is kept outside each edge. A side without an edge stays at 0.
    void DetectImageEdges(const std::uint16_t* pixels, std::int32_t width, std::int32_t height, double resolution,
                          std::int32_t fullWidth, std::int32_t fullHeight, CImageSetting* setting,
                          std::int32_t margin);
    // The store of setups that ApplySetup and SetCurrentSetup load from (not owned).
    void SetSetupHandler(CSetupHandler* handler) { m_setupHandler = handler; }
    CSetupHandler* GetSetupHandler() const { return m_setupHandler; }
    std::int32_t GetCurrentSetupIndex() const { return m_currentSetupIndex; }
    const std::string& GetCurrentSetupName() const { return m_currentSetupName; }

    CColorManager* GetColorManager() const { return m_colorManager; }
    void SetColorManager(CColorManager* colorManager) { m_colorManager = colorManager; }
    CImageCorrection* GetCorrection() const { return m_correction; }
    void SetCorrection(CImageCorrection* correction) { m_correction = correction; }
    CImageDescription* GetDescription() const { return m_description; }
    void SetDescription(CImageDescription* description) { m_description = description; }
    CScanner* GetCurrentSource() const { return m_currentSource; }
    CScanner* GetDeviceScanner() const { return m_deviceScanner; }
    CScannerTIFF* GetFileSource() const { return m_fileSource; }
    CImageBuffer* GetPreviewBuffer() const { return m_previewBuffer; }
    std::uint16_t* GetAlternatePixels() const { return m_alternatePixels.get(); }
    bool IsAlternateValid() const { return m_alternateValid; }
    void SetAlternateValid(bool valid) { m_alternateValid = valid; }
    CHistogram* GetHistogram(int index) const { return m_histograms[index]; }
    virtual void SetCancelled(bool cancelled) { m_cancelled.store(cancelled); }
    CCameraPixelCorrection* GetCameraPixelCorrection() const { return m_cameraPixelCorrection; }
    void SetCameraPixelCorrection(CCameraPixelCorrection* correction) {
        m_cameraPixelCorrection = correction;
    }
    void SetCameraPixelCorrectionEnabled(bool enabled) { m_cameraPixelCorrectionEnabled = enabled; }
    bool IsCameraPixelCorrectionEnabled() const { return m_cameraPixelCorrectionEnabled; }
    // The capture whose shot is shown (null: none): its film curve and lens corrections.
    ICaptureImageLink* GetCaptureLink() const { return m_captureLink; }
    void SetCaptureLink(ICaptureImageLink* link) { m_captureLink = link; }
    bool IsRawPreview() const { return m_rawPreview; }
    void SetRawPreview(bool raw) { m_rawPreview = raw; }
    // The capture flow developed the picture in hand with the camera's gains (a shot, or a
    // redevelopment with new gains); a white-balance pick on a picture without them first has
    // it developed with its file's own neutral.
    bool AreGainsApplied() const { return m_gainsApplied; }
    void SetGainsApplied(bool applied) { m_gainsApplied = applied; }
    // A camera shot's preview that the capture flow put into the preview store, with the file
    // it came from: while the file source reads that file, the preview data are width x
    // height pixels (the file source itself answers only its own preview requests). 0 x 0
    // forgets it.
    void SetCapturePreviewSize(std::uint32_t width, std::uint32_t height, const CFileSpec& file) {
        m_capturePreviewWidth = width;
        m_capturePreviewHeight = height;
        m_capturePreviewFile = file;
    }
    // The size when the file source reads the shot the preview came from; false otherwise.
    bool GetCapturePreviewSize(std::uint32_t& width, std::uint32_t& height) const;
    // The preview pixels are a camera file's stored preview that carries the 14-bit mark: the
    // sensor's binned picture (16-bit samples, as the camera's pixel correction takes them),
    // still to be developed through that correction wherever it is shown.
    bool IsPreviewUndeveloped() const { return m_previewUndeveloped; }
    void SetPreviewUndeveloped(bool undeveloped) { m_previewUndeveloped = undeveloped; }
    void SetFilmRepairAllowed(bool allowed) { m_filmRepairAllowed = allowed; }
    bool IsFilmRepairAllowed() const { return m_filmRepairAllowed; }
    CFilmRepair* GetFilmRepair() const { return m_filmRepair; }
    void SetCaptureSharpeningMode(std::int32_t mode) { m_captureSharpeningMode = mode; }
    // The status record of a long operation (a file switch): busy flag, counter and text.
    struct SStatusRecord {
        bool busy = false;
        std::uint32_t counter = 0;
        std::string text;
        void Clear() {
            busy = false;
            counter = 0;
            text.clear();
        }
    };
    SStatusRecord& GetStatusRecord() { return m_statusRecord; }

protected:
    CColorManager* m_colorManager = nullptr;
    std::uint16_t* m_previewPixels = nullptr;
    CImageBuffer* m_previewBuffer = nullptr;
    std::unique_ptr<std::uint16_t[]> m_alternatePixels;
    bool m_alternateValid = false;
    CImageCorrection* m_correction = nullptr;
    CImageDescription* m_description = nullptr;
    std::uint32_t m_previewPixelCount = 0;
    CProgress* m_progress = nullptr;
    CScanner* m_currentSource = nullptr;
    CScanner* m_deviceScanner = nullptr;
    CScannerTIFF* m_fileSource = nullptr;
    // Set by another thread to stop a rendering.
    std::atomic<bool> m_cancelled{false};
    float m_topBinShare = 0.0f;
    std::uint16_t m_peakLevel = 0;
    CHistogram* m_histograms[6] = {};
    CCameraPixelCorrection* m_cameraPixelCorrection = nullptr;
    bool m_rawPreview = false;
    bool m_gainsApplied = false;
    bool m_previewUndeveloped = false;
    std::uint32_t m_capturePreviewWidth = 0;
    std::uint32_t m_capturePreviewHeight = 0;
    CFileSpec m_capturePreviewFile;
    bool m_filmRepairAllowed = true;
    CFilmRepair* m_filmRepair = nullptr;
    CResize* m_streamResizer = nullptr;
    std::int32_t m_captureSharpeningMode = 0;
    std::int32_t m_currentSetupIndex = -1;
    std::string m_currentSetupName;
    CStream* m_setupSnapshot = nullptr;
    bool m_setupIgnoresWhiteBalance = false;
    bool m_cameraPixelCorrectionEnabled = false;
    std::uint64_t m_turnInMemoryBytes = kTurnInMemoryBytes;
    // A turned image that fits m_turnInMemoryBytes is laid down in the file's mapped pages
    // where the file system can reserve them; without, in memory and written out afterwards.
    bool m_turnInFilePages = true;
    ICaptureImageLink* m_captureLink = nullptr;
    SStatusRecord m_statusRecord;

private:
    // ReadSourcePixels, with the camera pixel correction left out when `pixelCorrection` is
    // false (the lens corrections still apply).
    void ReadSourcePixelsThrough(std::uint32_t count, const std::uint16_t* source, std::uint16_t* destination,
                                 std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t y,
                                 bool pixelCorrection);
    // Front button lamp on and pending presses dropped before a run, off afterwards; the
    // scanner layer's stop request is cleared both times.
    void PrepareFrontButton();
    void RestoreFrontButton();
    // With the light readout of the camera-processing debug settings on, a started run shows
    // the device scanner's light value as the progress text (nothing while it is 0).
    void ShowLightReadout();
    // RotateOutput from the temporary file at `path` (its stream is `source`).
    std::int16_t RotateFile(const std::string& path, CStream* source, CStream* target);
    // A stream that turns the final image as its lines come, when the image is no larger than
    // `limit` bytes, and null otherwise or when the memory cannot be had: with `output` (left
    // at the start of the image) straight into its file's mapped pages when it can lend them
    // (`mapped` holds them then), else into memory of its own.
    std::unique_ptr<CTurningStream> TurningStreamFor(std::uint64_t limit, CStream* output,
                                                     std::unique_ptr<CWritableFileMap>& mapped) const;
    // Completes the image that `turned` holds in `target`: written out, or, turned into the
    // target's mapped pages (`mapped`), passed over. 1 when cancelled or a write failed.
    std::int16_t WriteTurned(CTurningStream* turned, CStream* target, bool mapped);
    // Waits, pausing on the wait clock, until the source has a line ready: false when none
    // came within kDataWaitTimeout milliseconds.
    bool WaitForData(CScanner* source);
    // The normalised snapshot of a record and description into a stream.
    void WriteSetupSnapshot(CStream* stream, CImageCorrection* correction, CImageDescription* description);
    // Area of the preview that the crop covers (histograms, automatic levels).
    bool GetMeasureArea(std::uint32_t& left, std::uint32_t& top, std::uint32_t& width, std::uint32_t& height);

    CSetupHandler* m_setupHandler = nullptr;
    DrawCallback m_previewDrawCallback;
    CMillisecondClock* m_waitClock = nullptr;
    std::uint32_t m_rawLineWidth = 0;

    // The lens-correction working line; spans longer than it are corrected in pieces.
    std::unique_ptr<std::uint16_t[]> m_workingLine;
};
