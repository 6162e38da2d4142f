// CCaptureFlow: the capture flow of a camera back. What the setup store and the
// image data ask of it: the image settings stored in the capture file that is open, the
// current correction record and image description of its image data, and for the image
// data's capture link the current shot's film curve kind and its lens corrections. It names
// the files it creates in the capture folder and writes their side files, and writes image
// settings into raw files under the file lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camera/capture/CameraPreviewSink.h"
#include "core/DateTime.h"
#include "core/FileSpec.h"
#include "pipeline/CaptureImageLink.h"
#include "settings/CaptureSettingsSource.h"

class CActiveCapture;
class CBitMap32Buffer;
class CExportJob;
class CCamera;
class CCameraPixelCorrection;
class CCropDevelopment;
class CColorTempConversion;
class CCorrectChromaticAberration;
class CLensInfo;
class ICaptureImageList;
struct SPictureGeometry;
class CImageCorrection;
class CImageData;
class CImageDescription;
class CImageSetting;
class CPreferences;
class CProgress;
class CIPTCHandler;
class CImageFileDirectory;
class CImageFileList;
class CLineCorrection;
class CPreviewLineHandler;
class CStreamDirectMemory;
class CSourceInfo;
class CRawColorParams;
class CRawImageFile;
class CScannerSCSI;
class CScanRuvoPreferences;
struct FoundFrame;
class CTaskContext;
class CTaskManager;
class CThumbnailHandler;
class CXMutex;

class CCaptureFlow : public ICameraPreviewSink, public ICaptureSettingsSource, public ICaptureImageLink {
public:
    CCaptureFlow();
    CCaptureFlow(const CCaptureFlow&) = delete;
    CCaptureFlow& operator=(const CCaptureFlow&) = delete;
    ~CCaptureFlow() override;

    // The setting of that index in the current file's list as the capture folder's list
    // holds it (-1: the flow's current setting index); null without a current file, when the
    // list does not hold it, or for an index at or past the end. The setting stays owned by
    // the list's record.
    CImageSetting* GetCurrentImageSetting(int index) override;
    // Whether the flow has image data, and that data's current records (null without).
    bool HasImageData() override { return false; }
    // Ends a render of the preview that still reads the image data (the windows' side).
    virtual void StopPreviewRender() {}
    CImageCorrection* GetCurrentCorrection() override { return nullptr; }
    CImageDescription* GetCurrentDescription() override { return nullptr; }

    // Film curve kind of the current shot (its capture record's); 2 when there is none.
    int GetFilmCurveType() override;
    // Whether the current shot is a camera capture whose source information names a lens
    // the lens table knows.
    bool HasSourceInformation() override;
    // Applies the shot's lens corrections to `count` pixels (one pixel, or a run of one row)
    // at (x, y) of an RGB image of the given size: the illumination fall-off of the lens
    // chosen for the colour temperature (0: daylight), the vignetting amount as strength in
    // percent. True when they were corrected. Any thread: the lens is kept under a lock.
    bool ApplyLensCorrections(std::uint16_t* pixels, int count, int width, int height, int x, int y,
                              std::int32_t colorTemperature, std::int32_t vignetteAmount) override;

    // --- Capture folder, file names and side files ---
    // The capture folder (the image list's folder) and the clones folder (empty: none).
    void SetCaptureFolder(const CFileSpec& folder) { m_captureFolder = folder; }
    const CFileSpec& GetCaptureFolder() const { return m_captureFolder; }
    void SetClonesFolder(const CFileSpec& folder) { m_clonesFolder = folder; }
    const CFileSpec& GetClonesFolder() const { return m_clonesFolder; }
    // The preferences the flow reads (null: none; the base name is then "Scan", the IPTC
    // texts are empty and the default approval level is 0).
    void SetFlowPreferences(CPreferences* preferences) { m_preferences = preferences; }
    CPreferences* GetFlowPreferences() const { return m_preferences; }
    // The date stamped into new files and settings, and the time-zone offset in seconds (-1:
    // unknown, no time of day is stamped).
    virtual CDateTime GetCurrentDate() { return CDateTime::Now(); }
    virtual std::int32_t GetTimeZoneOffset() { return -1; }
    // Whether a file (or folder) of that CFileSpec exists.
    bool FileExists(const CFileSpec& spec) const;
    // The base name of new capture files: the scan-to-file preferences' file name when it is a
    // plain file name, else "Scan".
    std::string GetCaptureBaseName();

    // The next capture file of the capture folder: "<base> NNN.ruv", one above the highest
    // number of that base there.
    CFileSpec& MakeNewCaptureFileSpec(CFileSpec& spec);
    // The capture folder's "Final TIFFs" sub-folder, created when missing.
    CFileSpec& GetFinalTIFFFolder(CFileSpec& spec);
    CFileSpec& MakeFinalTIFFSpec(CFileSpec& spec, const std::string& name);
    // A free clone file name in the clones folder for a source raw file: "c<base>", then
    // letters a to z until no file has the name; false when the name would reach 27
    // characters or there is no clones folder.
    bool MakeCloneFileSpec(const CFileSpec& source, CFileSpec& spec);
    // Writes the clone of a freshly scanned raw file into the clones folder (under the name
    // MakeCloneFileSpec gives): the source's source record and settings, an image of preview
    // size from the 16-bit RGB pixels (each sample times 4), the preview as its preview image,
    // the thumbnail and the default IPTC. False when no name is free or the file cannot be
    // written whole (then nothing is left behind).
    bool WriteCloneFile(const std::uint16_t* preview, std::uint32_t previewWidth, std::uint32_t previewHeight,
                        CRawImageFile* source, std::uint32_t thumbnailWidth, std::uint32_t thumbnailHeight,
                        const std::uint8_t* thumbnail, const std::uint16_t* rgb16);
    // The preview TIFF beside a raw file: a target naming a folder (empty name) gives
    // "<folder>/<base>_prv.tif", a target naming a file gives that file's folder instead.
    static CFileSpec MakePreviewFileSpec(const CFileSpec& raw, const CFileSpec& target);
    // Writes the preview TIFF of a raw file with a stored preview (MakePreviewFileSpec names
    // it): the preview image, the file's IPTC block and its capture metadata. The two values
    // are not used here. Always 0.
    virtual int WritePreviewFile(const CFileSpec& raw, const CFileSpec& target, int first, int second);
    // Stamps the default IPTC datasets into a raw file: record version, copyright, by-line,
    // caption (the file's base name), date and, with a known zone offset, time.
    static void SetDefaultIPTC(CRawImageFile* raw, CCaptureFlow* flow);

    // --- Image settings in raw files ---
    // The image data the settings are made from, and the file lock (the task manager's
    // mutex; null runs unlocked). Neither is owned.
    void SetFlowImageData(CImageData* data) { m_imageData = data; }
    CImageData* GetFlowImageData() const { return m_imageData; }
    void SetFileLock(CXMutex* lock) { m_fileLock = lock; }
    // The lock given, else the task manager's file lock (made on first request and kept by
    // the flow), else null.
    CXMutex* GetFileLock();
    // The capture mode given to the description of a setting written into a file.
    std::int32_t GetCaptureMode() const { return m_captureMode; }
    void SetCaptureMode(std::int32_t mode) { m_captureMode = mode; }

    // Appends the first setting of a new file (mode 0 scan: whole frame, 300 dpi, zoom 100;
    // mode 1 camera shot: the default approval level, 3 stored as 0).
    void AddInitialSetting(CRawImageFile* raw, int mode);
    // Writes a setting made from the records into a raw file under the file lock, named
    // uniquely in its list: 0, or -1 when the file is no raw file or the setting was not
    // stored.
    int WriteSettingToFile(CFileSpec file, const std::string& name, CImageCorrection* correction,
                           CImageDescription* description, bool makeCurrent, bool refreshView);
    // The rebuild factor of a camera file's stored preview: max(width, height) / 800 + 1.
    static std::int32_t GetRebuildFactor(std::int32_t width, std::int32_t height);
    // The exposure score of an exposure value and level (0 to 255).
    static float ComputeExposureScore(double exposureValue, int exposureLevel);
    // Automatic rating of fresh shots (default approval level 3): while a rating is pending,
    // a score below 0.75 or above 0.9 gives the file approval level 1 (saved in it); the
    // rating is then no longer pending. True when the file was flagged.
    bool IsExposureRatingPending() const { return m_exposureRatingPending; }
    void SetExposureRatingPending(bool pending) { m_exposureRatingPending = pending; }
    bool RateExposure(CRawImageFile* file, float score);
    // The score of the image data's statistics: its share of clipped samples as the exposure
    // value, its highlight level (0 to 255) as the exposure level.
    float GetExposureScore() const;
    // The rating of the current file (the application, after its histograms were updated):
    // the current file's record in the capture folder's list rated with GetExposureScore;
    // a flagged file's entry is refreshed. True when it was flagged.
    bool RateExposure();

    // --- Preview size ---
    // Source kinds of the current picture.
    static constexpr std::int32_t kSourceScan = 0;
    static constexpr std::int32_t kSourceCamera = 1;
    static constexpr std::int32_t kSourceNone = 2;
    std::int32_t GetSourceKind() const { return m_sourceKind; }
    void SetSourceKind(std::int32_t kind) { m_sourceKind = kind; }
    // The fixed preview size (a file's stored preview; 0 x 0: none), else preview / factor,
    // else full / (max(full width, full height) / 800 + 1). Integer divisions.
    std::int32_t GetPreviewWidth() const;
    std::int32_t GetPreviewHeight() const;
    std::int16_t GetPreviewFactor() const { return m_previewFactor; }
    void SetFixedPreviewSize(std::int32_t width, std::int32_t height) {
        m_fixedPreviewWidth = width;
        m_fixedPreviewHeight = height;
    }
    void SetPreviewSize(std::int32_t width, std::int32_t height) {
        m_previewWidth = width;
        m_previewHeight = height;
    }
    void SetFullSize(std::int32_t width, std::int32_t height) {
        m_fullWidth = width;
        m_fullHeight = height;
    }
    // factor = max(preview width, preview height) / 800 + 1, raised to the next even value.
    void UpdatePreviewFactor();
    // The full size and the preview size start from the source size; with an RGB16 buffer and
    // a source other than a camera both sides are halved together until the preview fits the
    // buffer; without a buffer the preview size is 0 x 0. The factor follows.
    void SetPreviewSourceSize(std::int32_t height, std::int32_t width);
    // Pixels the subclass's RGB16 preview buffer holds (0: it has none), and the buffer.
    virtual std::int64_t GetRGB16BufferCapacity() { return 0; }
    virtual std::uint16_t* GetRGB16Buffer() { return nullptr; }
    // The preview size when the subclass has an RGB16 preview buffer, else GetPreviewWidth
    // and GetPreviewHeight; both cut to 16 bits.
    std::int16_t GetPreviewBufferWidth();
    std::int16_t GetPreviewBufferHeight();
    // Kept for old callers; always throws std::runtime_error and changes nothing.
    void PreprocessFile();

    // The model text of a camera file's factory profile by sensor type: "Calvex" for types
    // below 1 and above 3, else the back model name of code 4 (types 1 and 2) or 6 (type 3).
    static std::string GetCameraFileModelName(std::int32_t sensorType);

    // --- Automatic colour temperature ---
    // The reduction of a preview for the white-balance estimate: 2, or more until
    // width x height / (c x c) is at most 90,000.
    static std::int32_t GetWhiteBalanceReduction(std::int32_t width, std::int32_t height);
    // Marks (bit 0 first in each byte) the RGB pixels whose samples are all at most 64,000;
    // `mask` holds (count + 7) / 8 bytes.
    static void MakeWhiteBalanceMask(const std::uint16_t* pixels, std::int64_t count, std::uint8_t* mask);
    // The automatic temperature and tint of the current camera shot, computed when not yet
    // cached (0: none); a scan has none.
    void GetAutoColorTemperature(std::int32_t& temperature, std::int32_t& tint);
    // Estimates them from the image data's preview and the shot's exposure: the estimator's
    // result (0 when there is nothing to compute, or on success).
    std::int32_t ComputeAutoColorTemperature();
    // The exposure value x 4096 of a capture record for the estimate: bodies 128 and 135
    // with a shutter index up to 46 and an aperture index up to 34, else 0.
    static std::int32_t GetWhiteBalanceBrightness(std::int32_t bodyCode, std::int32_t shutterIndex,
                                                  std::int32_t apertureIndex);
    // The neutral (channel gains) of a camera file; false for other files.
    static bool ReadFileNeutral(CRawImageFile* raw, float gains[3]);
    bool GetCurrentFileNeutral(float gains[3]);
    // Adds the file's neutral as a named neutralisation preset; true when one was added.
    bool SaveNeutralizationPreset(CRawImageFile* raw);
    // Asks for a preset's name, offering the base name; empty: none.
    virtual std::string AskPresetName(const std::string& baseName) {
        (void)baseName;
        return {};
    }
    virtual void UpdateNeutralizationPresets() {}
    // The preview shows the current file's settings anew (a setting was stored into it).
    virtual void InvalidatePreview() {}
    void ClearAutoColorTemperature() { m_autoTemperature = m_autoTint = 0; }

    // --- Camera shots: results and the capture queue ---
    // The message of the CaptureError group for a capture result (0: none).
    static int CaptureErrorMessage(int code);
    // The message a failed shot shows: -4 while the camera is not ready counts as -16.
    static int CaptureResultMessage(int result, bool cameraReady);
    // Whether the capture folder holds a shot of that estimate: free KiB at least
    // estimate / 1024 + 100.
    static bool HasSpaceForShot(std::int64_t freeKB, std::uint64_t estimateBytes);
    // A change of capture mode: when exactly one of the two modes is 2 (double resolution)
    // the description's crop no longer applies and is cleared; true when it was.
    static bool SwitchCaptureMode(CImageDescription& description, std::int32_t newMode);
    // KiB the full-image development of a picture needs on disk: an overhead of 180,026
    // bytes (271,034 from a picture width of 4001), a bitmap and twelve bytes a pixel of the
    // doubled cropped geometry (without one, the full size), plus 100 KiB.
    static std::int64_t DevelopmentSpaceKB(std::int32_t pictureWidth, const SPictureGeometry* geometry,
                                           std::int32_t fullWidth, std::int32_t fullHeight);

    // --- Scanning into raw files (CaptureScan.cpp) ---
    // Codes of a scanned frame.
    enum EScanCode : int {
        kScanOK = 0,
        kScanCancelled = 1,
        kScanWarning = 8,
        kScanWrongHolder = 10,
        kScanNoHolder = 11,
        kScanNoHolderPosition = 13,
        kScanNoSpace = 14,
        kScanNoFrame = 18,
        kScanHolderFilm = 19,
        kScanFileTooLarge = 20,
        kScanTooManyLines = 21,
    };
    // The scanner model whose strip frames are scanned as focus series.
    static constexpr int kFocusSeriesModel = 13;
    static constexpr std::uint64_t kMaxScanFileBytes = 2147483648ull;
    static constexpr std::uint32_t kMaxScanLines = 65500;
    // The bytes a raw scan file takes: 2 bytes a sample of the scan, 9 a preview pixel and
    // 2,048,000 more.
    static std::uint64_t EstimateScanFileBytes(std::uint64_t samplesPerLine, std::uint64_t lines,
                                               std::uint64_t previewWidth, std::uint64_t previewHeight);
    // The checks made before a scan file is created: 14 when the free KiB are below the
    // estimate / 1024, 20 above 2 GiB, 21 for more than 65,500 scanner lines, else 0.
    static int CheckScanFile(std::int64_t freeKB, std::uint64_t estimateBytes, std::uint64_t scannerLines);
    // Scans the frames of the holder or feeder (one with the single-frame flag) into raw
    // files; each frame's error text goes to the status and, but for the last frame, to the
    // error log. The last frame's code.
    int ScanFrames(std::u16string& errorLog, bool first, bool second);
    // One frame: holder check, the scan (again while a focus series asks for another
    // attempt, the earlier file renamed with its version) and the automatic Final TIFF.
    virtual int ScanFrame(CProgress* progress, bool singleFrame, CImageSetting* setting, int value, bool first,
                          bool second);
    // Scans the image data's prepared frame into a new raw file of the capture folder with
    // its setting, source record, previews, thumbnail, IPTC and clone: 0, 8, or a code; a
    // failed scan leaves no file.
    int ScanToRawFile();
    const CFileSpec& GetLastScanFile() const { return m_lastScanFile; }
    std::int32_t GetFocusVersion() const { return m_focusVersion; }
    // A preview scan of the current frame straight into the preview: 0, or a code (codes
    // above 1 are shown).
    int ScanPreview(int value);
    // Sets the image data up for one frame: the setup of the batch choice (else `setting`),
    // the frame's index, id and crop, the default zoom, and the resolution.
    void PrepareFrameScan(const FoundFrame& frame, CImageSetting* setting);
    // The scan resolution of the prepared frame: computed by the scanner for a fixed output
    // size, else the batch percentage of the scanner's base resolution, lowered to the size
    // limit; unless `keepCrop`, the crop becomes the whole source first.
    void ComputeScanResolution(bool keepCrop);
    // The zoom each frame is scanned at, and the scan's busy flag.
    void SetDefaultZoom(float zoom) { m_defaultZoom = zoom; }
    bool IsScanBusy() const { return m_scanBusy; }

    // --- Taking a camera shot ---
    // Takes a shot from the camera into a new raw file of the capture folder (with
    // `toTemporary`, a temporary file), stores its preview, IPTC defaults and source record,
    // lists it and makes it the current file. 0, or a negative result whose CaptureError
    // message was shown: -17 no camera type chosen, -9 too little space (the back's held
    // shots are drained), -1 the shot could not be loaded, else the camera's result.
    int CaptureShot(bool toTemporary);
    // Builds the line chain that develops the camera's preview: the line correction (the
    // pixel correction as input stage, then the image data's correction) into the preview
    // line handler (the preview window's display, when the image data has a colour manager)
    // and on into a 16-bit RGB handler that fills the camera preview pixels (preview width x
    // height x 3 samples). Answers the new line correction (null without image data).
    CLineCorrection* BuildCameraPreviewChain();
    CLineCorrection* GetLineCorrection() const { return m_lineCorrection.get(); }
    const std::vector<std::uint16_t>& GetCameraPreviewPixels() const { return m_cameraPreviewPixels; }
    // The camera's preview rows go through the chain, row by row from the top; rows past the
    // preview height are dropped, a narrower row is padded with black. The end of a picture
    // flushes the chain and counts a finished preview.
    void OnPreviewRows(std::int32_t firstRow, std::int32_t rows, std::int32_t columns,
                       const std::uint16_t* pixels) override;
    std::uint16_t GetPreviewUpdateCount() const { return m_previewUpdateCount; }
    // The preview size becomes the camera's picture size (as turned by the back), the factor
    // 4, or 6 when a side exceeds 3600, and the camera is told to bin its shots' previews by
    // that factor into this flow.
    void SetPreviewScaleFromCamera();
    // The camera adopts the image description's capture mode, then SetPreviewScaleFromCamera.
    void UpdateCameraPreviewScale();
    // Factor 4 and a 900 x 900 preview; with a camera its picture size (unturned) and factor
    // 6 when a side exceeds 3600, and the camera bins its shots' previews by that factor into
    // this flow.
    void InitPreviewScale();
    // The burn-out mask of the current picture: 8160 x 11000 bits, made with the flow.
    CBitMap32Buffer* GetBurnOutBitmap() const { return m_burnOutBitmap.get(); }
    static constexpr int kBurnOutBitmapWidth = 8160;
    static constexpr int kBurnOutBitmapHeight = 11000;
    // The camera poll of the preview window's timer: the capture tick (OnCaptureTick), then
    // the back's capture state decides: 0 and 11 ready (the preview update count cleared),
    // 1 ready again unless a shot is being taken (the description's capture mode 0), 2 the
    // calibration shots are prepared before the next capture (PrepareCalibrationShot with
    // the image data's progress), 3 the current device is selected again, the back is
    // brought into use (UpdateBackAfterConnect) and gets the camera body,
    // 9 the camera body of the preferences is sent, 5 and 8 not ready, 15 and 16 the card list takes the back's
    // card directory. Answers the state (kPollNoCamera without a camera).
    static constexpr int kPollNoCamera = -1;
    int PollCamera();
    // The device manager's current device selected again (code 3 of the poll); nothing
    // without a device manager.
    virtual void SelectCurrentDeviceAgain() {}
    // Develops the last shot (without one, the current file) again into its stored preview
    // through the preview chain, after the camera gain changed; a finished file then keeps
    // its directory as its first directory, a temporary one waits for its full image again.
    // 0 when developed; 0 also when the capture in hand may not be interrupted; 1 when there
    // is nothing to develop or the camera cannot develop the file.
    std::uint8_t RedevelopLastShot();
    // The file scanner reads this camera file from here on (the output fields measure it), at
    // the preview factor's scale (twice that in capture mode 2); false when it cannot open it.
    bool PointFileScannerAt(const CFileSpec& file);
    // Develops the current camera image again with new channel gains: the gains in use (the
    // preferences' camera gains, else the pixel correction's) come back in `previous`, the
    // new ones go to the preferences and the pixel correction, and the last shot is developed
    // again. False, with the former gains back in place, when nothing could be developed.
    bool SetGains(const float gains[3], float previous[3]);
    // Copies of where the next shot or scan goes and of the file the full-image step develops.
    CFileSpec GetTargetFileSpec() const { return m_targetFile; }
    CFileSpec GetDevelopingFileSpec() const { return m_developingFile; }
    // The name of the target when a shot goes to a temporary capture file.
    static constexpr const char* kTemporaryCaptureName = "*temp*";
    // The target file has a name and is no temporary capture file.
    bool HasFinalTarget() const;
    // Renders a camera file's picture anew into its stored preview, at max(width, height) /
    // 800 + 1 (under the file lock), and saves its directory as its first directory: the
    // camera's development result (0 developed), -100 for a file that is no camera shot, -1
    // for a file that cannot be opened.
    // With gains, the file is developed with those channel gains instead of its own neutral.
    int RebuildCameraPreview(const CFileSpec& file, CProgress* progress, const float* gains = nullptr);
    bool IsRefreshing() const { return m_refreshing; }
    std::int32_t GetShotCounter() const { return m_shotCounter; }
    bool IsCameraReady() const { return m_cameraReady; }
    void SetCameraReady(bool ready) { m_cameraReady = ready; }
    bool IsNewShot() const { return m_newShot; }
    // The pixel correction of camera shots (made with a flow that has a camera, else by the
    // first shot).
    CCameraPixelCorrection* GetPixelCorrection() const { return m_pixelCorrection.get(); }
    // The pixel correction's colour-temperature converter; null without a pixel correction.
    const CColorTempConversion* GetColorTempConversion() const;
    // The preview window's display that the preview line handler draws into: 32-bit pixels,
    // `rowBytes` a line (null pixels: none).
    struct SPreviewDisplay {
        std::uint8_t* pixels = nullptr;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t rowBytes = 0;
    };
    virtual SPreviewDisplay GetPreviewDisplay() { return {}; }
    // A raw scan's preview line handler takes the preview window's progress callback here
    // (the base leaves it as it is); the same handler is answered.
    virtual CPreviewLineHandler* InstallCallback(CPreviewLineHandler* handler) { return handler; }

    // --- Switching and opening files ---
    // The three texts that name the colour device of a picture.
    struct SPictureDevice {
        std::string m_deviceName;
        std::string m_model;
        std::string m_serial;
        // The factory profile the device's pictures are rendered from.
        std::string m_factoryProfile;
    };
    // Makes a raw file the current picture with the setting of that index (-1: the file's
    // current one; -2: the same, keeping the preview window's view and applying nothing).
    // True when the file became (or stayed) current with a new setting. A new file whose
    // stored preview cannot be read throws std::runtime_error and leaves the flow as it was.
    bool SwitchToFile(CFileSpec file, std::int32_t index, bool apply, bool& smallFile);
    // 0 after a switch (the owner hears code 3 for the current file, else 2); -1 after
    // message MiscErrors 1.
    int OpenFile(CFileSpec file, std::int32_t index, bool apply);
    void ReloadCurrentFile(bool reload, bool notify);
    // Tells the owner that the current file was changed on disk (code 5).
    void NotifyCurrentFileChanged() { NotifyOwner(5); }
    void ClearCurrentFile();
    void OnImageRemoved(CFileSpec file);
    // Permanent removal of listed images: the file, or without one the image list's selected
    // images, are deleted from disk (the owner hears code 4 for the current file); the flow
    // then forgets the file (ForgetFile), or the selection as the list's work list
    // (ProcessWorkList), which takes them out of the list. True when the open file was among
    // them.
    bool FileRemoved(const CFileSpec* removed);
    // Whether the file is the one the flow has open.
    virtual bool IsOpenFile(const CFileSpec& file) { return !m_currentFile.GetName().empty() && file == m_currentFile; }
    // Brings back the image directory the raw file had when first written, under the file
    // lock (nothing without it). Always 0.
    int RestoreOriginalFile(const CFileSpec& file);
    void LoadCurrentFileIPTC();
    const CIPTCHandler& GetIPTCHandler() const { return *m_iptc; }
    // Writes the current file's IPTC block into a TIFF directory when it holds datasets.
    void WriteIPTCToDirectory(CImageFileDirectory* directory);
    // False (after message Confirm 9) when the setting's input profile is the back's factory
    // default "Calvex Default".
    bool CheckInputProfile(CImageSetting* setting);
    // The colour device texts of a file's source record (camera: the model by sensor type
    // and the back serial "%.8i"; scan: the colour device of the recorded scanner model, its
    // model name, the device serial text, and the model's family as the factory profile).
    SPictureDevice GetPictureDevice(CSourceInfo* source, std::int32_t sensorType);
    std::int32_t GetCurrentSettingIndex() const { return m_flowSettingIndex; }
    void SetCurrentSettingIndex(std::int32_t index) { m_flowSettingIndex = index; }
    bool IsSmallFile() const { return m_smallFile; }
    bool IsPreviewDecoded() const { return m_previewDecoded; }
    bool IsCurrentPictureFinal() const { return m_currentPictureFinal; }
    float GetSpeedFactor() const { return m_speedFactor; }
    std::int32_t GetSensorType() const { return m_sensorType; }
    const CFileSpec& GetSourceFile() const { return m_sourceFile; }
    CSourceInfo* GetSourceInfoCopy() const { return m_sourceInfoCopy.get(); }
    // Replaces the copy of the current file's source record (null: none).
    void SetSourceInfoCopy(const CSourceInfo* source);
    // The owner's callback: 2 a new file became current, 3 the current file was opened
    // again, 4 the current file was removed from the list, 5 it was reloaded.
    using OwnerCallback = void (*)(int code, std::intptr_t argument, void* user);
    void SetOwnerCallback(OwnerCallback callback, void* user) {
        m_ownerCallback = callback;
        m_ownerUser = user;
    }
    // Ends and deletes the pending background reader of the open file (the full-image
    // reader), when one exists.
    void StopBackgroundReader() { StopFullImageReader(); }
    // Starts reading the full image of a scan file (the desktop flow's worker); 0.
    virtual int StartFullImageRead(const CFileSpec& raw) {
        (void)raw;
        return 0;
    }
    // Shows the file in the preview window.
    virtual void ShowFileInPreview(CFileSpec file) { (void)file; }
    virtual void OnIdle() {}
    // A yes/no question of a message group; false (no) without a user interface.
    virtual bool AskGroupQuestion(const char* group, int index) {
        (void)group;
        (void)index;
        return false;
    }

    // The current file became the flow's picture (a shot, a shot developed again): opens it
    // and puts it at the front of the second image list (nothing without one). The desktop
    // flow has the detail views update from it instead.
    virtual void AddCurrentFileToList();
    // Replaces the current file's current setting by one made from the image data (a scan
    // keeps the frame id, frame flag -1); 0, or -1 when the list does not hold a raw file.
    int StoreCurrentSetting();
    // The same for a raw file's record held elsewhere: 0, or -1 when nothing was stored.
    int StoreCurrentSettingIn(CRawImageFile& raw);
    // Queues saving a TIFF from a raw file with the setting (null: one made from the image
    // data; the task takes it over). 0, or -1 without a stream.
    // The option goes to the task as its JPEG quality (-1: the default); a job collects the
    // target.
    int QueueSaveFromRaw(CImageSetting* setting, CFileSpec target, const CFileSpec& source, bool openResult,
                         bool storeSetting, std::int16_t option = -1, CExportJob* job = nullptr);

    // --- Image lists and background reading tasks ---
    // The capture folder's list, the card's list and a second list (none owned; null: none).
    void SetThumbnailHandler(CThumbnailHandler* list) { m_thumbnailHandler = list; }
    CThumbnailHandler* GetThumbnailHandler() const { return m_thumbnailHandler; }
    void SetCardImageList(CThumbnailHandler* list) { m_cardImageList = list; }
    CThumbnailHandler* GetCardImageList() const { return m_cardImageList; }
    void SetSecondImageList(CThumbnailHandler* list) { m_secondImageList = list; }
    CThumbnailHandler* GetSecondImageList() const { return m_secondImageList; }
    // Lists the capture folder's raw files that the capture folder's list does not hold yet
    // and drops the entries whose files are gone (CaptureFolderPoll.cpp); true when the
    // list's content changed.
    bool PollFolder();
    // The task manager of the view (the desktop flow creates and owns it; null: none).
    void SetTaskManager(CTaskManager* manager) { m_taskManager = manager; }
    virtual CTaskManager* GetTaskManager() { return m_taskManager; }
    // Adds the file reader and the calibration reader to the task manager, makes it the
    // camera's, and answers the raw colour parameters.
    CRawColorParams* RegisterTaskServers();
    // Queues a task (a leading ':' of the name is dropped); reads of image files never bring
    // the task window up. The task's identifier, 0 when nothing was queued (the context is
    // then deleted).
    std::uint32_t QueueTask(CTaskContext* context, const char* name);
    // A thumbnail read of a listed file whose read is not yet queued (it is then marked).
    std::uint32_t QueueThumbnailRead(CImageFileList* list, const CFileSpec& file);
    std::uint32_t QueueDirectoryRead(const CFileSpec& folder, CImageFileList* list);
    // The view's timer: applies the tasks' replies and, when no task waits or runs, asks the
    // capture folder's list for thumbnails of up to four images.
    void PollTasks();
    virtual void ShowTaskWindow(bool show) { (void)show; }
    virtual void UpdateTaskWindow() {}
    // A listed file was changed by an image list (its approval level, its settings).
    virtual void NotifyFileChanged(const CFileSpec& file) { (void)file; }

    void SetCamera(CCamera* camera) { m_camera = camera; }
    CCamera* GetCamera() const { return m_camera; }
    // The raw development side the captures develop through (not owned; null: captures are
    // loaded but not developed).
    void SetCropDevelopment(CCropDevelopment* development) {
        m_captureDevelopmentShare.reset();
        m_captureDevelopment = development;
    }
    // The same, shared: a capture's worker keeps its own share, so a worker left running past
    // its wait still develops through a live side after the flow has let it go.
    void SetSharedCropDevelopment(std::shared_ptr<CCropDevelopment> development) {
        m_captureDevelopment = development.get();
        m_captureDevelopmentShare = std::move(development);
    }
    CCropDevelopment* GetCropDevelopment() const { return m_captureDevelopment; }
    // The share of the development side (empty when it was set unshared or not at all).
    std::shared_ptr<CCropDevelopment> ShareCropDevelopment() const { return m_captureDevelopmentShare; }
    void SetImageList(ICaptureImageList* list) { m_imageList = list; }
    ICaptureImageList* GetImageList() const { return m_imageList; }
    // A new capture object for a file (the desktop flow's runs its job on a worker).
    virtual CActiveCapture* CreateActiveCapture(CCamera* camera, const CFileSpec& file, int developmentMode,
                                                bool keepFile);
    // 0 when shots go to temporary files, else 2 when the image data's correction record asks
    // for temporary mode, else 1.
    int GetTempFileMode() const;
    void SetCaptureToTemporary(bool temporary) { m_captureToTemporary = temporary; }

    // Waiting captures by id (ascending), the current one, and their lookups.
    CActiveCapture* GetCurrentCapture() const { return m_currentCapture; }
    // The fraction of the current capture's development done, when that capture is the
    // current file's; false otherwise.
    bool GetCurrentFileCaptureProgress(float& fraction) const;
    CActiveCapture* FindCapture(const CFileSpec& file) const;
    CActiveCapture* FindWaitingCapture(const CFileSpec& file) const;
    CActiveCapture* FirstWaitingCapture() const;
    std::vector<std::int32_t> GetWaitingIds() const;
    std::int32_t GetNextCaptureId() const { return m_nextCaptureId; }
    // Adds a capture to the waiting captures under its id (the flow owns it from here).
    void AddWaitingCapture(CActiveCapture* capture);
    // Takes the capture out of every role and deletes it.
    void DeleteCapture(CActiveCapture* capture);
    // Starts the development of a capture when the folder has room for it: a capture whose
    // file is not temporary is dropped; too little space shows Processing 2 once.
    void StartDevelopingCapture(CActiveCapture* capture);
    // The camera poll's tick: the current capture's progress on its entry, else the first
    // waiting capture is started; the list's view is updated every 51st tick.
    void OnCaptureTick();
    // Creates waiting captures for the temporary files of the capture folder, in order.
    void AdoptTemporaryShots();
    // Ends a current capture whose interruptible flag differs from `busy`; true when it did.
    bool ReleaseCurrentCapture(bool busy);
    // The full-image hand-over state: 0 idle, 1 reading (the developed picture goes into the
    // raw file in blocks of the block unit x 1 MiB), 2 read.
    std::int32_t GetCaptureState() const { return m_captureState; }
    // State 3 marks a load of card shots that holds the hand-over idle.
    void SetCaptureState(std::int32_t state) { m_captureState = state; }
    std::int32_t GetBlockUnit() const { return m_blockUnit; }
    void SetBlockUnit(std::int32_t unit) { m_blockUnit = unit; }
    // The picture of a capture without raw file: its size and developed pixels (borrowed
    // from the camera).
    std::int32_t GetReaderWidth() const { return m_readerWidth; }
    std::int32_t GetReaderHeight() const { return m_readerHeight; }
    const std::uint16_t* GetReaderPixels() const { return m_readerPixels; }
    // Steps the full-image hand-over until it is idle (or 3); answers that state.
    std::int32_t FinishFullImageSteps();
    std::int32_t StepFullImage();
    // The delivered picture is the current file's: the file scanner is pointed at it, the
    // reader's pixels become the RGB16 preview and the camera's burn-out mask the flow's.
    // 2, or 10 when the file scanner refuses the file.
    std::int32_t ShowDeliveredPicture(const CFileSpec& delivered);
    void FinishIfDeveloping(const CFileSpec& file);
    // Drops a file from the list (and, for the current file, the shot state); true when it
    // was the current file. A flow that shows another flow's shots forgets them there too.
    virtual bool ForgetFile(const CFileSpec& file);
    // Forgets every file of the thumbnail list's work list, one by one, then lets the image
    // list redraw: whether one of them was the current file.
    bool ProcessWorkList();
    const CFileSpec& GetCurrentFile() const { return m_currentFile; }
    void SetCurrentFile(const CFileSpec& file) { m_currentFile = file; }
    // Makes the given file the current one and answers the file it replaces (a rename of
    // the current file on disk).
    CFileSpec ExchangeCurrentFileSpec(const CFileSpec& file) {
        CFileSpec previous = m_currentFile;
        m_currentFile = file;
        return previous;
    }
    std::int32_t GetLastShotId() const { return m_lastShotId; }

protected:
    // Hooks of the queue that reach the camera and the windows; the base does nothing.
    // The camera loads a capture's raw file as its picture: false without a camera or when
    // the file cannot be loaded.
    virtual bool LoadCaptureAsPicture(CActiveCapture& capture);
    // Shows a message of a message group (by the group's name).
    virtual void ShowGroupMessage(const char* group, int index) {
        (void)group;
        (void)index;
    }
    // The camera's estimate of a shot's bytes in the flow's capture mode.
    virtual std::uint64_t EstimateShotBytes();
    // The camera takes the shot into the capture's raw file: 0 or the camera's negative result.
    virtual int CaptureIntoRawFile(CRawImageFile* file, const CFileSpec& target, CProgress* progress);
    // The progress object of a shot (null: none).
    virtual CProgress* GetShotProgress(bool previewProgress) {
        (void)previewProgress;
        return nullptr;
    }
    // Stops and deletes a running full-image reader.
    virtual void StopFullImageReader() {}
    // Deletes a full-image reader that is no longer running; false when there is none or it
    // still runs.
    virtual bool DeleteEndedFullImageReader() { return false; }
    // The camera's burn-out mask (its frame's clipping mask) into the flow's: as many 32-bit
    // words as the smaller of the two holds; false when the camera has none.
    bool CopyCameraBurnOut();
    // The lens-corrected preview of a camera file: when the file's lens is known (5000 K),
    // the width x height preview (each sample shifted right by `shift` bits) goes into the
    // image data's lens-corrected store and is corrected for distortion there. The image
    // data's lens-corrected flag follows the result.
    bool LensCorrectPreview(CRawImageFile* raw, const std::uint16_t* pixels, std::int32_t width,
                            std::int32_t height, int shift);
    // What a scan run asks of the scanner and the windows. The base asks the image data's
    // current source when it is a film scanner of the line (CaptureScanSteps.cpp), and answers
    // for a scanner without holder or feeder otherwise; it shows nothing.
    // The holder kind (0 none, 1 or 2) and the holder's first and last frame.
    virtual int GetHolderKind();
    virtual void GetHolderFrames(int& firstFrame, int& lastFrame);
    // Moves the feeder or holder to a frame: false on an error.
    virtual bool MoveToFrame(int frame);
    // The status lines of a scan run (kind 0 a run's start, 1 to 3 a scanned file by its
    // approval, 4 an error): a line begun with its text and thumbnail (8-bit RGB, width x
    // height; none: 0, 0 and null), changed while it is open, and ended. ReportStatus is a
    // whole line without a thumbnail.
    virtual void ReportStatus(int kind, const std::string& text) {
        SetStatusText(kind, text, 0, 0, nullptr);
        EndStatus();
    }
    virtual void SetStatusText(int kind, const std::string& text, std::int32_t thumbnailWidth,
                               std::int32_t thumbnailHeight, const std::uint8_t* thumbnail) {
        (void)kind, (void)text, (void)thumbnailWidth, (void)thumbnailHeight, (void)thumbnail;
    }
    virtual void EndStatus() {}
    // The open line's kind, its text (index 0) or second line (index 1), the file it names and
    // its thumbnail.
    virtual void SetStatusValue(int value) { (void)value; }
    virtual void SetPreviewCaption(const std::string& text, int index) { (void)text, (void)index; }
    virtual void SetStatusFile(const CFileSpec* file) { (void)file; }
    virtual void SetPreviewPixels(std::int32_t width, std::int32_t height, const std::uint8_t* rgb) {
        (void)width, (void)height, (void)rgb;
    }
    // Runs a step of writing a scanned file that reports no progress and touches neither a
    // window nor the image data (the new file's previews and thumbnail): in place here; a
    // flow with windows keeps them answering while it runs. What the step throws is thrown.
    virtual void RunFileStep(const std::function<void()>& step) { step(); }
    // With the scan-logging debug value at 40, a line is appended to the program folder's
    // log file "snp".
    static void AppendScanLog(const std::string& line);
    // The image data's device scanner becomes its current source, and its correction record's
    // source kind a film scanner's.
    void MakeScannerCurrent();
    // A frame's error text for the message box (single-frame scans and previews).
    virtual void ShowScanMessage(const std::string& text);
    // The preview window is told of a detected frame other than the requested one, and of a
    // frame scanning (state 1) and done (state 2).
    virtual void AnnounceFrame(std::int32_t frame) { (void)frame; }
    virtual void SetFrameState(int frameIndex, int state) {
        (void)frameIndex;
        (void)state;
    }
    // The scanner's text of a frame code.
    virtual std::string GetScanErrorText(int code);
    // Checks the holder before a frame (detection, the crop of crop mode 1, the holder's
    // preparation): 0 or a frame code.
    virtual int CheckHolder();
    // The frames to scan: found in the holder with frame detection (and focused with
    // autofocus), else the description's own frame. 0 or a frame code.
    virtual int FindFrames(std::vector<FoundFrame>& frames, bool first, bool second);
    // The scanner lines the prepared frame takes.
    virtual std::uint64_t GetScannerLineCount(std::uint64_t outputLines);
    // The focus series of a strip scanner after its frames were found (CaptureScanFocusSeries.cpp):
    // the scanner takes the frame's pitch and margin; with `second` the strip only moves to
    // the first frame, otherwise that frame is prepared and measured, found on the strip
    // again and brought into place. One frame is left; 0 or a frame code (18: none measured).
    int PrepareFocusSeries(std::vector<FoundFrame>& frames, CImageSetting* setting, bool first, bool second);
    // A focus series wants another attempt at the frame just scanned: the strip scanner's
    // measure of the frame's place falls short, or it sees the series unfinished.
    virtual bool NeedsFocusAttempt();
    // The preview scan of the image data into the preview: 0 or the source's status.
    virtual int ScanPreviewImage();
    // The image data's current source as a film scanner of the line (null otherwise).
    CScannerSCSI* GetScanDevice() const;
    CScanRuvoPreferences* GetBatchPreferences() const;
    // Whether a scan looks for the holder and its frames: the program's frame-recognition
    // switch, which the Scan to File window sets to its run's value (off where the model
    // forces it off) and the window's preview clears.
    bool IsFrameRecognitionOn() const;
    // The lamp of the front button: on (1) for models with a button and no holder, back (2).
    void SetButtonLamp(bool on);
    // The device list's name of the current scanner (empty: none); the scanner selects the
    // colour device named for it before a frame or a preview is scanned.
    virtual std::string GetScanDeviceName() { return {}; }
    // The name and version of the program, which the source record of a scanned raw file
    // keeps; empty without an application.
    virtual std::string GetSoftwareName() { return {}; }
    // The main window's title: a scan shows the name of the file it is about to write.
    virtual void SetWindowTitle(const std::string& title) { (void)title; }
    void SelectScanColorDevice();
    // Whether the run asks for an automatic Final TIFF of each frame.
    virtual bool WantsFinalTIFF();

    // The camera's hand-over answers: more blocks to come, the picture complete, no
    // picture geometry.
    static constexpr std::int32_t kHandOverMore = 12;
    static constexpr std::int32_t kHandOverComplete = 2;
    static constexpr std::int32_t kHandOverNoGeometry = 3;
    static constexpr std::uint32_t kHandOverBlockBytes = 1048576;
    std::uint32_t GetHandOverBlockBytes() const;
    // The next block of the developed picture into the reading capture's raw file (without
    // one, the reader geometry is taken instead): one of the hand-over answers, or the
    // camera's development state when the picture is not developed.
    std::int32_t HandOverNextBlock();
    // The camera's developed picture becomes the reader's geometry; with a raw file it is also
    // written into it whole. The hand-over's answer.
    std::int32_t TakeReaderGeometry(CRawImageFile* raw, std::uint32_t blockBytes);

    CCamera* m_camera = nullptr;
    CCropDevelopment* m_captureDevelopment = nullptr;
    std::shared_ptr<CCropDevelopment> m_captureDevelopmentShare;
    ICaptureImageList* m_imageList = nullptr;
    // Every capture the flow owns (deleted with it).
    std::vector<CActiveCapture*> m_captures;
    std::map<std::int32_t, CActiveCapture*> m_waitingCaptures;
    CActiveCapture* m_currentCapture = nullptr;
    CActiveCapture* m_readingCapture = nullptr;
    std::int32_t m_nextCaptureId = 1;
    std::int32_t m_captureState = 0;
    std::int32_t m_blockUnit = 1;
    std::int32_t m_readerWidth = 0;
    std::int32_t m_readerHeight = 0;
    const std::uint16_t* m_readerPixels = nullptr;
    std::int32_t m_tickCounter = 0;
    std::int32_t m_lastShotId = -1;
    bool m_lowSpaceWarned = false;
    bool m_captureToTemporary = false;
    bool m_abortStep = false;
    // The debug setting of the full-image mode (1: a developing capture is delivered at once).
    std::int32_t m_fullImageMode = 0;
    bool m_currentPictureFinal = false;
    CFileSpec m_currentFile;
    CFileSpec m_developingFile;
    // The file of the last shot taken (its name "*temp*" for a temporary one).
    CFileSpec m_targetFile;
    bool m_refreshing = false;

protected:
    std::int32_t m_sourceKind = kSourceNone;
    std::int16_t m_previewFactor = 4;
    std::int32_t m_previewWidth = 900;
    std::int32_t m_previewHeight = 900;
    std::int32_t m_fullWidth = 0;
    std::int32_t m_fullHeight = 0;
    std::int32_t m_fixedPreviewWidth = 0;
    std::int32_t m_fixedPreviewHeight = 0;
    std::int32_t m_autoTemperature = 0;
    std::int32_t m_autoTint = 0;
    CPreferences* m_preferences = nullptr;
    CImageData* m_imageData = nullptr;
    CXMutex* m_fileLock = nullptr;
    CXMutex* m_ownFileLock = nullptr;
    // Deletes the lock the flow made, taking it back from the raw colour parameters first.
    void ReleaseFileLock();
    void NotifyOwner(int code, std::intptr_t argument = 0) {
        if (m_ownerCallback != nullptr)
            m_ownerCallback(code, argument, m_ownerUser);
    }
    OwnerCallback m_ownerCallback = nullptr;
    void* m_ownerUser = nullptr;
    std::unique_ptr<CIPTCHandler> m_iptc;
    std::unique_ptr<CSourceInfo> m_sourceInfoCopy;
    // The lens of the capture link (CaptureFlowLensLink.cpp), made on first use for the
    // current source copy and colour temperature; ForgetLensLink drops it when the copy
    // changes.
    void ForgetLensLink();
    // The correction of the current shot's lens for a colour temperature (null without
    // one); a kelvin of 0 keeps the lens already chosen. The caller holds the lock.
    CCorrectChromaticAberration* LensLinkFor(std::int32_t kelvin);
    std::mutex m_lensLinkLock;
    bool m_lensLinkValid = false;
    std::int32_t m_lensLinkKelvin = 0;
    std::unique_ptr<CLensInfo> m_lensLinkInfo;
    std::unique_ptr<CCorrectChromaticAberration> m_lensLinkCorrection;
    CFileSpec m_sourceFile;
    float m_speedFactor = 0.0f;
    std::int32_t m_sensorType = 0;
    std::int32_t m_sensorSubType = 1;
    bool m_smallFile = false;
    bool m_previewDecoded = false;
    bool m_newShot = false;
    CTaskManager* m_taskManager = nullptr;
    CThumbnailHandler* m_thumbnailHandler = nullptr;
    CThumbnailHandler* m_cardImageList = nullptr;
    CThumbnailHandler* m_secondImageList = nullptr;
    CFileSpec m_captureFolder;
    CFileSpec m_clonesFolder;
    CFileSpec m_lastScanFile;
    std::int32_t m_focusVersion = 1;
    float m_defaultZoom = 100.0f;
    bool m_scanBusy = false;
    bool m_buttonLampOn = false;
    // Crop mode 1: the crop as fractions of the scanner's width and length (left, top,
    // right, bottom) that frame finding is given.
    float m_relativeCrop[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // The 32-bit bitmap a preview scan draws into.
    std::vector<std::uint8_t> m_scanPreviewBits;
    // While a focus series repeats a frame, the name its next attempt takes again.
    CFileSpec m_focusSeriesFile;
    // The margin (cm) of the focus series' frame, from the frame manager.
    float m_focusSeriesMargin = 0.0f;
    bool m_stopRequested = false;
    std::int32_t m_captureMode = 0;
    std::int32_t m_flowSettingIndex = -1;
    bool m_exposureRatingPending = false;
    bool m_cameraReady = true;
    std::int32_t m_shotCounter = 0;
    std::vector<std::uint16_t> m_cameraPreviewPixels;
    // The same preview as the chain's development gives it (14-bit samples), before the setting
    // and the display conversion: what the file stores as its 16-bit preview and what the
    // image data shows (with the setting and the conversion) from then on.
    std::vector<std::uint16_t> m_developedPreviewPixels;
    // The chain's input as the camera handed it (the sensor's binned picture, 16-bit samples),
    // not yet through the pixel correction: what the image data shows the shot from, developed
    // through the pixel correction at each rendering with the white balance and exposure of the
    // moment, as a camera file's marked stored preview is.
    std::vector<std::uint16_t> m_undevelopedPreviewPixels;
    std::unique_ptr<CCameraPixelCorrection> m_pixelCorrection;
    std::unique_ptr<CBitMap32Buffer> m_burnOutBitmap;
    // The camera preview chain: the memory stream over the camera preview pixels, the line
    // correction that owns the rest of the chain, and the chain's line of input.
    std::unique_ptr<CStreamDirectMemory> m_previewStream;
    std::unique_ptr<CLineCorrection> m_lineCorrection;
    CPreviewLineHandler* m_previewLineHandler = nullptr;
    std::vector<std::uint16_t> m_previewLine;
    std::int32_t m_previewRowsTaken = 0;
    std::uint16_t m_previewUpdateCount = 0;
    // Makes the pixel correction for the back's sensor when missing, else sets it up again.
    void PreparePixelCorrection();
    // At construction: with a camera, a pixel correction for sensor 4 that stays off until a
    // shot; the image data's pixel correction becomes the flow's (null without a camera).
    // ReleasePixelCorrection takes it out of the image data again.
    void AttachPixelCorrection();
    void ReleasePixelCorrection();
    // The shot's white balance: the correction record's temperature, else the preferences'
    // camera gains (5000 K when none are stored), into the camera and the pixel correction.
    void PrepareShotWhiteBalance();
};
