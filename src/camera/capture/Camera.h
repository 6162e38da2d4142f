// CCamera: the program's object for one tethered camera back. It owns the back's command
// layer (CCameraHW) and the buffers in which shots land, holds the capture settings the
// user chose, connects a back through a transport, reports the capture state and whether a
// shot kind can be taken now, and names the back (id text, model name, version and info
// texts) and its colour device. The device manager reaches it through IDeviceCamera and the
// command layer through ICameraHWOwner.
//
// CCamera is abstract: the platform layer derives the desktop camera, which supplies the
// clock (slot 0), the software name and the other pure operations. The object is used from
// the user-interface thread and from the capture worker, one at a time; the busy byte marks
// a running connect or capture. Waits for the back poll the camera's clock and call OnIdle
// on every turn; they never sleep.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera/capture/BlackReference.h"
#include "camera/capture/CaptureInfo.h"
#include "camera/capture/LiveVideoWindow.h"
#include "camera/capture/StepStitch.h"
#include "camera/commands/CameraHWOwner.h"
#include "core/FileSpec.h"
#include "devices/DeviceLayers.h"
#include "tasks/TaskServerReadCalibrations.h"
#include "tasks/SupportInfo.h"

class CCameraHW;
class CCaptureFetcher;
struct CalibrationRecord;
struct RawTiffInfo;
class CRawImageFile;
class CRawShotImage;
using CCaptureFrame = CRawShotImage;
class CColorManager;
class CCropDevelopment;
class CXRect;
class CMutexProtector;
class CProgress;
class AsyncReadQueue;
using CShotBufferSlots = AsyncReadQueue;
class CHWInterface;
class CK40_Date;
class CK40_ImageData;
class CK40_ImageCaptureData;
class CLiveVideoProcessor;
class CMultiShotComposite;
class CRawShotCorrection;
struct CastGainGrid;
class CStream;
class CTaskManager;
class CCameraCalibration;
class ICameraHostContext;
class ICameraPreviewSink;

// Capture states of GetCaptureState.
inline constexpr int kCaptureNoBack = 1;
inline constexpr int kCaptureReady = 2;
inline constexpr int kCaptureBusy = 3;

// The result of the base slots that a back does not support.
inline constexpr int kCameraUnsupported = 26;

class CCamera;

// Installed by a caller that connects the camera its own way: CCamera::Connect calls it in
// place of registering the back's colour device and answers its result.
class ICameraConnectHook {
public:
    virtual ~ICameraConnectHook() = default;
    virtual int OnConnected(CCamera& camera) = 0;
};

class CCamera : public IDeviceCamera, public ICameraHWOwner, public CCalibrationCamera {
public:
    // The camera's file of support records, below the preferences folder.
    static constexpr const char* kSupportFolder = "Support";
    static constexpr const char* kSupportFile = "Conversion.xml";
    static constexpr std::uint32_t kXmlFileType = 0x786D6C20; // 'xml '
    static constexpr std::uint32_t kCreatorCode = 0x63515652; // 'cQVR'
    static constexpr int kFirmwareImageCount = 10;

    // The host context may be null; it is not owned.
    explicit CCamera(ICameraHostContext* hostContext);
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;

    // ---- Virtual operations, in slot order ----
    // 0: the millisecond clock every wait of the camera reads.
    virtual std::uint32_t GetTickCount() = 0;
    // 1
    virtual std::string GetSoftwareName() = 0;
    // 2: the back's card directory changed.
    virtual void OnCardDirectoryChanged() {}
    // 3: the main code and logic images of the older backs; lengths 0 for a missing file.
    virtual bool LoadFirmwareImages(std::uint8_t*& code, std::uint32_t& codeLength, std::uint8_t*& logic,
                                    std::uint32_t& logicLength, int flags);
    // 4: the firmware image of a part (0 to 9), null when none is loaded.
    virtual std::uint8_t* GetFirmwareImage(int part);
    // The image of a firmware image type, loaded from the program's "Firmware" folder into
    // its slot (the slot's previous image released); null when the file is missing or empty.
    std::uint8_t* GetFirmwareImage(int type, std::uint32_t& length);
    // 5: frees the ten firmware images and clears them.
    virtual void FreeFirmwareImages();
    // 6: with a capture frame, allocates (through slot 24, when not held yet) the image
    // buffer of the sensor, or for a frame of 5 planes and more the multi-shot image buffer,
    // makes it the buffer in use and gives it to the frame. A buffer that cannot be
    // allocated stays null.
    virtual void AllocateImageBuffer();
    // 7
    virtual void OnBackTypeChanged() {}
    // 8, 9, 10
    virtual bool QueryOption1() { return false; }
    virtual bool QueryOption2() { return false; }
    virtual bool QueryOption3() { return false; }
    // 11: the colour-device text of a back: "Cb" (flag set) or "Cc", the model text, a blank
    // and the serial text. Empty when the model or serial text is empty, the serial text is
    // the virtual camera's name or the model text begins with "In Boot Mode".
    std::string GetModeText(int flag, const std::string& modelName, const std::string& serialText) override;
    // 12, 13: offered the back's station calibration file (12) or pixel map (13) when it is
    // missing or fails its test, with the place for a new stream; true when they put one there,
    // which the camera then reads as the file.
    virtual bool QueryOption4(CStream*& stream) = 0;
    virtual bool QueryOption5(CStream*& stream) = 0;
    // 14: destroys the stream it is given.
    virtual void ReleaseStream(CStream* stream) = 0;
    // 15: frees both image buffers.
    virtual void FreeImageBuffer();
    // 16: the image buffer in use; 17: the image buffer.
    virtual std::uint8_t* GetImageBuffer();
    virtual std::uint8_t* GetMainBuffer() { return m_imageBuffer; }
    // 18: frees the multi-shot image buffer (after a failed capture).
    virtual void FreeSecondBuffer();
    // 19, 20, 21
    virtual int LoadRawTestFrame() { return kCameraUnsupported; }
    virtual int UnsupportedOperation1() { return kCameraUnsupported; }
    virtual int UnsupportedOperation2() { return kCameraUnsupported; }
    // 22
    ~CCamera() override;
    // 23: the host's date and time; the base answers 2000-11-27 12:13:14.
    virtual void GetDateTime(std::int16_t& year, std::int16_t& month, std::int16_t& day, std::int16_t& hour,
                             std::int16_t& minute, std::int16_t& second);
    // 24, 25: bytes that the camera keeps; null when memory is short (never throws).
    virtual std::uint8_t* Allocate(std::size_t bytes);
    virtual void Free(std::uint8_t* block);
    // 26: a block of memory the camera keeps for a long time.
    virtual void RegisterMemoryBlock(void* address, std::size_t bytes) {
        (void)address;
        (void)bytes;
    }
    // 27: called on every turn of a wait for the back.
    virtual void OnIdle() {}
    // True when the program is asked to end while a wait for the back runs (a close or a
    // signal handled during the wait): the black reference's waits then end as cancelled.
    virtual bool IsExitWaiting() { return false; }
    // 29, 30: shooting to the host for backs that support it.
    virtual void StartHostShooting() {}
    virtual void StopHostShooting() {}

    // ---- Connecting and the capture state ----
    // Attaches the transport (none detaches) and opens the back: 0, a command-layer error,
    // or the type 2, 4 or 8 of a back family that is not served.
    int Connect(CHWInterface* hwInterface, bool full) override;
    // 1 no usable back, 2 ready, 3 busy; with refresh the back is identified again first.
    int GetCaptureState(bool refresh);
    // Whether a device found by the device manager is a camera back, with its identity.
    // The vendor and product texts are read within the 96 INQUIRY bytes.
    bool IdentifyFromInquiry(const std::uint8_t* inquiry, CHWInterface* hwInterface, std::string& idText,
                             std::string& modelName);
    // After a connect: stores the colour variant, fits the buffers to the sensor and runs
    // the capture pre-check; false without a connected back with back information.
    bool RefreshBackIdentity(int shotKind);
    // Whether a shot of the kind (0 single, 1 four-shot, 2 sixteen-shot, 3 analysed
    // exposure) can be taken now; the flag goes to the command layer's shot-kind test.
    bool CanCapture(int shotKind, bool flag);

    // ---- Identity texts ----
    int GetBackIdText(std::string& text);
    void GetBackIdentity(std::string& idText, std::string& modelName) override;
    // Revision, serial and third text from the back's device id; false without a command
    // layer.
    bool GetBackVersionTexts(std::string& revision, std::string& serial, std::string& third);
    bool GetBackInfoTexts(std::string& idText, std::string& versionText, std::string& typeText,
                          std::string& revisionText, int& sensorType);

    // ---- Colour device ----
    // Hands the back's colour device to the colour manager (nothing for a back without
    // serial); 0.
    int RegisterColorDevice(bool force);
    // The colour device text RegisterColorDevice selects: the mode text of the back's model
    // and its serial ("%.8i"); empty without a back serial.
    std::string GetColorDeviceText();
    // Hands a colour-device text, the default device name and the force flag (or the
    // camera's own) to the colour manager; 0.
    int SelectColorDevice(const std::string& deviceText, bool force);
    // The default colour device of a sensor type (0: the back's).
    std::string GetColorDeviceName(int sensorType);
    // Deletes a shot of the back's card, found by its two card identifiers in the back's card
    // directory (deferred: sent by the directory's ApplyPendingDeletes). The directory's
    // answer, or -1 without a directory or when the shot is not listed.
    int DeleteCardImage(const CK40_ImageData& shot, bool deferred);
    void SetColorManager(CColorManager* manager) { m_colorManager = manager; }
    CColorManager* GetColorManager() const { return m_colorManager; }
    void SetForceColorDevice(bool force) { m_forceColorDevice = force; }

    // ==== Shot buffers, sensor geometry, data transfer, the capture state poll and card
    // captures (CameraShotBuffers.cpp, CameraSensorGeometry.cpp, CameraTransfer.cpp,
    // CameraCapturePoll.cpp) ====
    // Makes the buffers fit a sensor type: shot buffers, capture frame (set up for the type
    // with A, the colour curve, and B, the wide margins of types 1 and 2), work buffer and,
    // when live video is possible, the live-video records. False when a buffer cannot be
    // had or the type cannot be set up (5 and unknown types).
    bool SetSensorType(int sensorType, int argumentA, bool argumentB);
    int GetSensorType() const { return m_sensorType; }
    // Type 2 for a 3120 x 2060 frame, type 3 for 4090 x 4090; false for other sizes.
    bool SetSensorTypeForSize(std::int32_t width, std::int32_t height);
    // The buffer work of SetSensorType for a frame of width x height; `changed` tells whether
    // the buffers were made anew. False (and no capture frame) when a shot buffer cannot be
    // allocated or the size is not positive.
    bool PrepareShotBuffers(std::int32_t width, std::int32_t height, bool& changed);
    // False on type-5 backs; on type-7 backs only with the full-raw preference; else true.
    bool NeedsFullRawBuffers() const;
    // A connected back with back information that can show live video.
    bool IsLiveVideoPossible() const;
    // Fills the whole-sensor and the zoom live-video records from the capture frame.
    void SetupLiveVideoWindows();
    // Waits for the pending background task and answers the whole-sensor record.
    const SLiveVideoWindow& GetLiveVideoSettings();
    const SLiveVideoWindow& GetZoomLiveVideoSettings() const { return m_liveZoom; }
    std::uint32_t GetLiveFrameCounter() const { return m_liveFrameCounter; }
    // The developed image's size (0 x 0 without a capture frame); with followOrientation the
    // back's orientation, rounded to the nearest quarter turn, turns the frame first.
    void GetImageSize(std::int32_t& width, std::int32_t& height, bool followOrientation);
    // An orientation angle in degrees rounded to the nearest quarter turn, in 0..359.
    static int RoundToQuarterTurn(int angle);
    // The output size of a development mode (2 doubles both sides) and its bytes (6 a pixel).
    std::uint64_t GetOutputSize(int mode, std::int32_t& width, std::int32_t& height) const;
    // Bytes needed to develop a shot in the mode.
    std::uint64_t EstimateMemory(int mode) const;
    std::uint8_t* GetShotBuffer(int index) const { return m_shotBuffers[static_cast<std::size_t>(index)]; }
    std::uint8_t* GetWorkBuffer() const { return m_workBuffer; }
    std::size_t GetWorkBufferSize() const { return m_workBufferSize; }
    std::uint32_t GetMemoryBudget() const { return m_memoryBudget; }
    void SetMemoryBudget(std::uint32_t bytes) { m_memoryBudget = bytes; }
    // The ring of shot buffers that older backs read into (none without a memory budget).
    CShotBufferSlots* GetCardReaderRing() const { return m_cardReaderRing.get(); }
    bool IsLiveVideoRunning() const { return (m_liveVideoFlags & 0x8000) != 0; }

    // The progress range of a transfer or a store wait: the position runs from base + from to
    // base + to. No progress object: nothing is shown and nothing cancels.
    struct SProgressRange {
        CProgress* progress = nullptr;
        std::int32_t base = 0;
        std::int32_t from = 0;
        std::int32_t to = 0;
    };
    enum ETransferKind { kTransferRead = 0, kTransferWrite = 1, kTransferVerify = 2 };
    struct STransferRequest {
        std::uint8_t* data = nullptr;
        bool start = false;
        int kind = kTransferRead;
        SProgressRange range;
    };
    // Reads, writes or verifies `length` bytes of the back in pieces of 32 KiB. A piece the
    // back answers with no bytes or with more than asked fails the transfer.
    bool TransferData(const STransferRequest& request, std::int32_t length);
    // Asks the back to store the data written to it (the second form stores it as a file) and
    // follows the storing, 500 ms a round, for at most 15000 ms. `kind` 1 names the curves
    // area instead of the calibration data.
    bool CommitToFlash(std::uint32_t value, bool secondForm, const SProgressRange& range, int kind = 0);
    static constexpr std::uint32_t kTransferPiece = 32768;
    static constexpr std::uint32_t kStoreWaitLimit = 15000;

    // The capture state poll: the capture mode (0 ready, 1 pictures waiting, 2 black shot
    // first, 3 not ready, 5, 6, 7, 8 no back, 11 exposing, 12 buffers too small, 13, 14, 15,
    // 16), kept in the capture mode field as the poll decides.
    int PollCaptureState();
    // Makes the calibrations of the connected back ready (once per back: state flag 0x10);
    // true when they are prepared.
    bool PrepareCalibrations(CProgress* progress = nullptr);
    // Pixels of the sensor: the back information's sensor sizes on a type-7 back, else the
    // stored frame size.
    std::uint32_t GetSensorPixelCount() const;
    // Shots of the card that the capture fetcher holds or can fetch.
    bool HasCardCaptures();
    // Remote capture: every fetched picture goes to the callback with its file.
    using RemoteCaptureCallback = void (*)(const CFileSpec& file, void* userData);
    // False while the fetcher holds captures; switching the target drops the fetcher.
    bool SetRemoteCapture(bool on, RemoteCaptureCallback callback, void* userData);
    bool DeliverNextRemoteCapture();
    int GetFetchedCaptureCount();
    // A lock on the fetcher's mutex, released when the object goes; null without fetcher.
    std::unique_ptr<CMutexProtector> LockFetcher();
    // Places a fetched file in the capture folder under its plain name; false (the name left
    // empty) for a name with nothing usable in it.
    bool MakeFetchedFileSpec(CFileSpec& file);
    CCaptureFetcher* GetCaptureFetcher() const { return m_fetcher.get(); }
    // The process-wide multi-shot request word (0 until the capture driver sets it).
    static std::int32_t GetMultiShotRequest();
    static void SetMultiShotRequest(std::int32_t word);
    // The process-wide work-plane switch (0 until set): while non-zero the loaded calibration
    // record of a type-7 back that keeps its calibration holds a full-size 16-bit work plane
    // during captures.
    static std::int32_t GetWorkPlaneSwitch();
    static void SetWorkPlaneSwitch(std::int32_t word);

    // ---- Calibration files of a back serial (CameraCalibrationFiles.cpp) ----
    // Whether the calibration of the serial is held: a pending preparation task is awaited
    // when nothing is loaded or the serial is the loaded one; for another serial it is
    // cancelled and the calibrations are to be prepared again (false).
    virtual bool WaitCalibrationTask(std::uint32_t serial);
    // Makes the back's calibration file (and on type-3 backs its black file) equal to the
    // data kept in the back: 0, or -1 without a back, a file that cannot be written or a
    // failed read.
    virtual int SyncCalibrationFiles(std::uint32_t serial, CProgress* progress);
    // Loads the files of the serial into the camera: 0, or -1 without a back or capture
    // frame.
    virtual int LoadBackCalibration(std::uint32_t serial, CProgress* progress);
    // Hands a shot's correction the capture frame's calibration: its column correction (the
    // listed columns and the offsets the pre-image finds) and its black frame, subtracted
    // pixel by pixel once a station black is loaded. Nothing without a capture frame.
    void AttachFrameCalibration(CRawShotCorrection& correction);
    // Writes the frame's column state into the state file of the serial when it changed
    // (or `force`); 0, or -1 when nothing could be written.
    virtual int SaveCalibrationState(std::uint32_t serial, bool force);
    // After a good shot of the back `serial`: the columns the frame's calibration detected
    // are looked for again in the black reference (their results go into `support`), and the
    // column state is saved for the back, forced when they were. False when columns were
    // detected but the camera holds no black reference to look in.
    bool RecheckDetectedColumns(std::uint32_t serial, CSupportInfo& support);
    // Merges the custom calibration of the serial into the loaded record when the custom
    // serial is that serial; false otherwise.
    virtual bool ApplyCustomCalibration(std::uint32_t serial);
    // Reads the cast gains ("CASTGAIN" data) of the custom calibration file of the back id
    // into a card file's calibration record, when the calibration the camera holds is that
    // back's; false otherwise or when the file holds none.
    bool ReadCustomCastGains(std::uint32_t backId, CalibrationRecord& record);
    // The calibration of a serial for a shot: the loaded one for the loaded serial (or for
    // serial 0 when the loaded serial's ten-millions digit is 6 to 9), else the serial's
    // calibration file read into a correction the camera keeps; null when none validates.
    virtual CRawShotCorrection* LoadCalibrationFile(std::uint32_t serial);

    // ---- Background task ----
    void SetTaskManager(CTaskManager* manager) { m_taskManager = manager; }
    CTaskManager* GetTaskManager() const { return m_taskManager; }

    // ---- The calibration engine of this camera's back ----
    // Set by the engine's construction and cleared by its destruction; null when none exists.
    void SetCalibration(CCameraCalibration* calibration) { m_calibration = calibration; }
    CCameraCalibration* GetCalibration() const { return m_calibration; }
    void SetPendingTask(std::int32_t taskID) { m_pendingTask = taskID; }
    std::int32_t GetPendingTask() const { return m_pendingTask; }
    // Waits until the task manager no longer runs the pending task and forgets it.
    void WaitForPendingTask();

    // ---- Fields others read and set ----
    CCameraHW* GetHW() const { return m_hw.get(); }
    // True when the command layer has no interface attached or a virtual one; false without a
    // command layer.
    bool IsVirtual() const;
    bool IsBusy() const { return m_busy != 0; }
    // Sets the busy byte for a long exclusive run (a firmware package) and answers the old one.
    std::uint8_t ExchangeBusyByte(std::uint8_t busy) {
        const std::uint8_t old = m_busy;
        m_busy = busy;
        return old;
    }
    std::int32_t GetCameraBodyCode() const { return m_bodyCode; }
    void SetCameraBodyCode(std::int32_t code) { m_bodyCode = code; }
    std::int32_t GetCaptureMode() const { return m_captureMode; }
    void SetCaptureMode(std::int32_t mode) { m_captureMode = mode; }
    std::int32_t GetColorVariant() const { return m_colorVariant; }
    std::int32_t GetShootingTarget() const { return m_shootingTarget; }
    void SetShootingTarget(std::int32_t target) { m_shootingTarget = target; }
    std::uint32_t GetStateFlags() const { return m_stateFlags; }
    void SetStateFlags(std::uint32_t flags) { m_stateFlags = flags; }
    void SetConnectHook(ICameraConnectHook* hook) { m_connectHook = hook; }
    CSupportInfoHistory& GetSupportHistory() { return m_supportHistory; }
    CCaptureInfo& GetCaptureInfo() { return m_captureInfo; }
    CLiveVideoProcessor* GetRawReadout() const { return m_rawReadout.get(); }
    ICameraHostContext* GetHostContext() const { return m_hostContext; }
    const CFileSpec& GetFolder() const { return m_folder; }
    bool IsRescanning() const { return m_rescanning; }

    // The raw shot correction of the loaded calibration, shared by every camera of the
    // process: set (taking it over, the one before destroyed) by the platform layer, and
    // destroyed when the last camera goes.
    static CRawShotCorrection* GetCurrentRawShotCorrection();
    static void SetCurrentRawShotCorrection(std::unique_ptr<CRawShotCorrection> correction);
    // Lets the camera's and the process-wide raw correction go of the capture frame's column
    // data, before the frame goes.
    void DetachFrameColumnData();

    // ==== Capture settings (CameraCaptureSettings.cpp) ====
    // Body, aperture, exposure time, ISO, white balance and delays of the next shot: kept
    // here, checked, converted where the back wants another form and sent through the
    // command layer. Apertures and exposure times are 16.16 fractions (numerator high).
    struct SExposureLimits {
        std::array<std::uint32_t, 2> apertures{};
        std::array<std::uint32_t, 2> exposureTimes{};
        // Third-stop menu indices of the four values.
        std::array<int, 2> apertureIndices{};
        std::array<int, 2> exposureIndices{};
        bool flag30 = false;
        // The body takes the mode selection itself / the user may set the mode here.
        bool modeOnBody = false;
        bool modeSettable = false;
    };
    // Neutral (white-balance) gains of the camera and of the capture frame; a gain outside
    // 0.01..100 becomes 1.0. The frame's are not touched without a capture frame.
    void SetNeutral(float red, float green, float blue);
    void SetFrameNeutral(float red, float green, float blue);
    const std::array<double, 3>& GetNeutral() const { return m_neutralGains; }
    // The capture frame's raw colour correction built again with the colour set-up it has
    // (sensor type, curve, contrast), so that what the debug settings changed takes effect;
    // false without a capture frame.
    bool RebuildColorCorrection();
    // The capture frame's ISO channel gains (nothing without a frame) and the ISO they stand
    // for; ApplyISO also writes the capture settings to the back.
    void SetISO(float iso) override;
    void ApplyISO(float iso) override;
    float GetISO() override;
    // 0, or -15 when the back does not know the body (the code stays stored).
    int SetCameraBody(std::int32_t code);
    int SetAperture(std::uint32_t aperture);
    int SetExposureTime(std::uint32_t exposure);
    // Body, aperture, exposure and ISO at once; 0.
    int SetCaptureSettings(std::int32_t body, std::uint32_t aperture, std::uint32_t exposure, float iso);
    // Sends the body settings and the capture settings again (after a reconnect).
    int UpdateBackSettings();
    static std::int16_t GetDefaultCameraDelay(std::int32_t bodyCode);
    // Light values: log2 of a level through the frame's tone curve, and back.
    double ToExposureValue(double level);
    double FromExposureValue(double steps);
    // The same conversions for the f-stop displays, of a camera that may be missing: stops of
    // a fraction 0..1 (-100 without a camera), and the fraction of a value in stops (0
    // without a camera).
    static double LevelToStops(double fraction, CCamera* camera);
    static double StopsToLevel(double stops, CCamera* camera);
    // White balance from a point of the preview into the frame's neutral gains; false.
    bool PickNeutral(int x, int y, float& red, float& green, float& blue);
    // Gain factor of the loaded calibration for a channel (negative: the overall factor).
    double GetCalibrationGain(int channel) const;
    // Ends a running live video before a setting the back cannot change live.
    void StopLiveVideoForChange();
    void RecordBlackShotTemperature();
    std::int16_t GetReferenceTemperature() const { return m_referenceTemperature; }
    float GetMaxISO();
    int SetWhiteBalanceMode(std::int32_t value);
    std::int32_t GetWhiteBalanceMode() const { return m_whiteBalanceMode; }
    // The custom white balance: the gains that make the camera raw file's picture (without a
    // file, the raw frame in the capture frame) neutral become the camera's neutral gains,
    // the stored white balance of white-balance mode 2, which is set. False, nothing changed,
    // when no white can be computed (no samples, or mostly clipped or dark).
    bool ComputeCustomWhite(CRawImageFile* file);
    // Back to the white-balance mode and neutral gains from before the first custom white;
    // the stored custom white is cleared. Nothing without one.
    void ResetCustomWhite();
    bool HasCustomWhite() const { return m_customWhiteSet; }
    const std::array<double, 3>& GetCustomWhite() const { return m_customWhite; }
    std::uint32_t GetLiveVideoAperture();
    void SetCameraDelay(std::int16_t delay);
    std::int16_t GetCameraDelay() const { return m_cameraDelay; }
    int GetColorTemperature() const;
    bool ReadExposureLimits(SExposureLimits& limits);
    // Puts the ISO into `iso` when given, and the settings into the application preferences.
    void SaveSettingsToPreferences(float* iso);
    bool SupportsLiveVideo() const;
    // Live-video flags: 0x8000 running, 0x2000 and 0x4000 a frame transfer pending, 0x1000
    // kept when live video stops.
    std::uint16_t GetLiveVideoFlags() const { return m_liveVideoFlags; }
    void SetLiveVideoFlags(std::uint16_t flags) { m_liveVideoFlags = flags; }
    CCaptureFrame* GetCaptureFrame() const { return m_captureFrame.get(); }
    // ICameraHWOwner: the camera delay the back reported.
    void StoreCameraDelay(std::uint32_t ms) override { m_cameraDelay = static_cast<std::int16_t>(ms); }
    // ==== End of capture settings ====

    // ---- IDeviceCamera ----
    CHWInterface* GetCommandInterface() override;
    bool IdentifyDevice(const std::uint8_t* inquiry, CHWInterface* hwInterface, std::string& name,
                        std::string& modelName) override {
        return IdentifyFromInquiry(inquiry, hwInterface, name, modelName);
    }
    std::string GetBackModelName(int modelCode) override;
    void SetColorDevice(const std::string& name, bool force) override { SelectColorDevice(name, force); }
    void OnInterfaceAttached() override;
    void OnInterfaceReleased() override;
    void SetRescanning(bool rescanning) override { m_rescanning = rescanning; }
    void SetFolder(const CFileSpec& folder) override { m_folder = folder; }
    ICameraTransferHW* GetCommandLayer() override;

    // ---- ICameraHWOwner ----
    using ICameraHWOwner::GetDateTime;
    std::string GetBackNameText() override;
    void GetDateTime(CK40_Date& date) override;
    std::int32_t GetBodyCode() override { return m_bodyCode; }
    void SetBodyCode(std::int32_t code) override { m_bodyCode = code; }
    std::uint32_t GetAperture() override { return m_aperture; }
    void StoreAperture(std::uint32_t rational) override { m_aperture = rational; }
    std::uint32_t GetShutterTime() override { return m_exposureTime; }
    void SetShutterTime(std::uint32_t rational) override { m_exposureTime = rational; }
    std::uint32_t GetExposureValue() override { return m_exposureValue; }
    void SetExposureValue(std::uint32_t value) override { m_exposureValue = value; }
    CFileSpec GetCameraFolder() override { return m_folder; }
    void SetCameraBusy(bool busy) override { m_busy = busy ? 1 : 0; }
    // Bit 15 of the state word forbids marking the camera busy.
    bool IsCameraBusyLocked() override;

protected:
    // The stored frame size (sensor size plus 8 each way) of the shot buffers.
    void SetStoredFrameSize(std::int32_t width, std::int32_t height) {
        m_storedWidth = width;
        m_storedHeight = height;
    }
    // Takes the fetcher over (null: none).
    void SetCaptureFetcher(CCaptureFetcher* fetcher);
    void SetBusyByte(std::uint8_t busy) { m_busy = busy; }
    // Puts a command layer of the derived camera's in place of the camera's own.
    void ReplaceCommandLayer(std::unique_ptr<CCameraHW> hw);
    // Capture settings: replaces the capture frame (tests, platform layers).
    void InstallCaptureFrame(std::unique_ptr<CCaptureFrame> frame);

    std::array<std::uint8_t*, kFirmwareImageCount> m_firmwareImages{};
    std::array<std::uint32_t, kFirmwareImageCount> m_firmwareLengths{};

private:
    // The serial that names the back's colour device: the device id's on types 5 and 7,
    // else the back information's; 0 when there is none.
    std::uint32_t ColorDeviceSerial() const;
    std::string SupportFilePath() const;
    void FreeBuffer(std::uint8_t*& block);
    // Shot buffers (CameraShotBuffers.cpp).
    void DropCardReaderRing();
    void BuildCardReaderRing(std::size_t frameBytes);
    void FreeShotBuffers();
    // The capture poll's steps (CameraCapturePoll.cpp).
    void CreateCaptureFetcher();
    int PollStatusSteps(int& r);
    int FinishPoll(int r);
    int CountWaitingRingEntries() const;

    std::unique_ptr<CCameraHW> m_hw;
    std::unique_ptr<CRawShotCorrection> m_rawShotCorrection;
    std::uint8_t m_busy = 0;
    std::int32_t m_bodyCode = 99;
    std::uint32_t m_exposureTime = 0;
    std::uint32_t m_aperture = 0;
    std::int32_t m_shotCode1 = 0;
    std::int32_t m_shotCode2 = 255;
    std::array<std::uint8_t*, 3> m_shotBuffers{};
    std::unique_ptr<CCaptureFrame> m_captureFrame;
    std::int32_t m_storedWidth = 0;
    std::int32_t m_storedHeight = 0;
    std::uint8_t* m_workBuffer = nullptr;
    std::int32_t m_captureMode = 8;
    std::int16_t m_referenceTemperature = -1;
    std::uint32_t m_stateFlags = 0;
    std::array<std::int32_t, 3> m_shotIndices{-1, -1, -1};
    std::array<std::int16_t, 2> m_shotCounters{};
    std::array<double, 3> m_neutralGains{};
    std::array<double, 3> m_shotValues{};
    std::uint8_t* m_imageBuffer = nullptr;
    std::uint8_t* m_multiShotBuffer = nullptr;
    std::size_t m_multiShotBufferBytes = 0;
    std::uint8_t m_bufferInUse = 0;
    CFileSpec m_currentFile;
    std::unique_ptr<CLiveVideoProcessor> m_rawReadout;
    std::uint16_t m_liveVideoFlags = 0;
    std::uint32_t m_liveVideoAperture = 0;
    ICameraHostContext* m_hostContext;
    std::uint32_t m_memoryBudget = 0;
    std::int32_t m_sensorType = 255;
    std::int32_t m_colorVariant = 0;
    std::int32_t m_shootingTarget = 0;
    CColorManager* m_colorManager = nullptr;
    std::uint8_t m_forceColorDevice = 0;
    CTaskManager* m_taskManager = nullptr;
    CCameraCalibration* m_calibration = nullptr;
    std::int32_t m_pendingTask = -1;
    ICameraConnectHook* m_connectHook = nullptr;
    CSupportInfoHistory m_supportHistory;
    CBlackReference m_blackReference;
    std::uint32_t m_exposureValue = 0;
    CCaptureInfo m_captureInfo;
    // ---- shot buffers, sensor geometry and the capture poll ----
    std::unique_ptr<CCaptureFetcher> m_fetcher;
    RemoteCaptureCallback m_remoteCallback = nullptr;
    void* m_remoteUserData = nullptr;
    std::int32_t m_lastBackSerial = -1;
    std::size_t m_workBufferSize = 0;
    std::unique_ptr<CShotBufferSlots> m_cardReaderRing;
    std::uint8_t* m_ringBlock = nullptr;
    std::size_t m_ringBufferSize = 0;
    SLiveVideoWindow m_liveWhole;
    SLiveVideoWindow m_liveZoom;
    std::uint32_t m_liveFrameCounter = 0;
    // The sensor type SetSensorType is setting while it prepares the buffers (-1: none).
    std::int32_t m_sensorTypeBeingSet = -1;
    CFileSpec m_folder;
    bool m_rescanning = false;
    // ---- Capture settings ----
    bool IsOfflineMode() const;
    std::int32_t m_whiteBalanceMode = 255;
    bool m_customWhiteSet = false;
    std::array<double, 3> m_customWhite{};
    std::int32_t m_modeBeforeCustomWhite = 255;
    std::array<double, 3> m_neutralBeforeCustomWhite{};
    std::int16_t m_cameraDelay = 0;

    // ==== Shot sequence (CameraShotSequence.cpp) ====
public:
    // Shot kinds of MakeShot: 0 a single shot (program- or camera-triggered), 1 four shots,
    // 2 sixteen shots, 3 an analysed single shot, 4 a black reference (series by `index`),
    // 5 a black shot, 6 a test shot of a sixteen-shot sequence (half buffer by `index`).
    // One shot on the connected back: 0, -18..-21 for the capture error flags of the shot
    // header, -2 when cancelled, -13 for a kind-6 shot whose light check fails, else -1.
    // `started` becomes 1 once the sequence begins; `out`, when given, receives 0.
    int MakeShot(int kind, bool exposeNow, std::uint8_t& started, const SProgressRange& range, int index, int part,
                 int* out = nullptr);
    // The result of an internal status of the sequence (-11..-14 the error flag bits, -6 a
    // cancel).
    static int MapShotStatus(int status);
    // The series mode a shot kind gives the shot analysis (kind 4 by `index`).
    int ShotSeriesMode(int kind, int index) const;
    std::uint32_t GetPostShotDelay() const { return m_postShotDelay; }
    std::uint32_t GetLastShotDuration() const { return m_lastShotDuration; }
    std::uint32_t GetCaptureFlags() const { return m_captureFlags; }
    std::uint32_t GetCorrectionFlags() const { return m_correctionFlags; }
    std::int32_t GetNoiseLevel() const { return m_noiseLevel; }
    std::int32_t GetLastMemorySlot() const { return m_lastMemorySlot; }
    // The black reference holder (its buffers come from slots 24 and 25).
    CBlackReference& GetBlackReference() { return m_blackReference; }
    // The capture record of the last shot header read.
    const CK40_ImageCaptureData* GetLastShotRecord() const { return m_shotRecord.get(); }
    // The raw correction of the direct shot that runs; null between shots.
    const CRawShotCorrection* GetShotCorrection() const { return m_shotCorrection; }
    // Waits for a cancelled exposure's abort: polled while the back answers 1, at most this long.
    static constexpr std::uint32_t kAbortPollLimit = 4000;
    // The chunk buffer of a picture transfer, and the first one (more for larger pictures).
    static constexpr std::uint32_t kChunkBufferBytes = 2048000;
    static constexpr std::uint32_t kFirstChunkBufferBytes = 2775040;
    // How long a wait for the back may run past the expected end of the exposure.
    static constexpr std::uint32_t kExposureGrace = 30000;

    // How long the last exposure of a fast sixteen-shot may take to settle.
    static constexpr std::uint32_t kFastSequenceSettle = 5000;
    // The frame's card value of the last shot: its first memory slot's file id on type-3
    // backs, else 0.
    std::uint32_t GetFrameCardValue() const { return m_frameCardValue; }
    // Reads the stored picture step by step into the capture frame's raw frame: 0, -2 a
    // failed read, -6 cancelled. With a card reader the picture is copied out of the
    // reader's current slot in pieces of at most 4 MiB as the slot fills, the frame
    // correcting each piece when `correctFrame` is set (its shot begun by the caller); -2 also when the reader holds no
    // slot, ends the slot's transfer before the picture is whole, or adds nothing for 30 s.
    // The slot is given back to the reader afterwards.
    int ReadPicture(const SProgressRange& range, bool cameraTriggered, bool correctFrame = false);
    // One step of a picture transfer into `buffer` (the picture's first word): `first` starts
    // the picture; `done` becomes true once the end was sent. `status` is 1 while a read is
    // pending, 0 after a completed one, -2 after a failed one; `nextReady`, when given, says
    // whether the back can take the next exposure. True for status 0 and 1.
    bool ReadPictureStep(std::uint16_t* buffer, bool first, bool& done, int& status, bool* nextReady);
    // Reports a picture that the capture flow placed in the frame of the capture information
    // itself: the target kept, the frame's preview sink set over the picture (the step by the
    // sensor size), the picture reported and the shot state 5. 0.
    int ReportCapturedPicture(const CFileSpec& target);
    // The preview step of a reported picture of width x height: 4 for 2060 rows, 10 from 5000
    // columns, 8 from 5440 rows, 6 from 2500 rows, else `stored`.
    static std::int32_t CapturedPicturePreviewStep(std::int32_t width, std::int32_t height, std::int32_t stored);
    const CFileSpec& GetCaptureTarget() const { return m_captureTarget; }
    // What a stored shot's header says: the sensor geometry (size, crop origin and size),
    // the exposure time (seconds x 65536), the aperture (16.16 fraction), the body code, the
    // lens data, the flash mode (2 when fired), the ISO and the orientation in degrees.
    struct SShotInfo {
        std::int32_t width = 0, height = 0;
        std::int32_t cropLeft = 0, cropTop = 0, cropWidth = 0, cropHeight = 0;
        std::uint32_t exposureTime = 0;
        std::uint32_t aperture = 0;
        std::int32_t bodyCode = 0;
        std::array<std::uint8_t, 40> lensData{};
        std::int32_t flashMode = 0;
        float iso = 0.0f;
        std::int32_t orientation = 0;
    };
    // The header behind a shot's information, for a shot step that goes on to read the
    // picture: its bytes as read from the back (or the start of it a card capture kept) and
    // the pixels of the preview it names.
    struct SShotHeader {
        std::vector<std::uint8_t> bytes;
        std::uint32_t previewPixels = 0;
    };
    // Reads the stored shot's header and decodes it as a raw header, which must validate; the
    // ISO also becomes the camera's. A card capture (capture mode 1, a later back or captures
    // still held) has the header the capture fetcher holds for its current capture, whose
    // white balance is applied the first time only; else the back's (type 3: data buffer 0 of
    // the selected shot; types 5 and 7: the shot header). `headerWords`, when given, receives
    // the header's first 512 words, `header` the header itself. False when nothing could be
    // read or decoded.
    bool ReadShotInfo(bool applyWhiteBalance, SShotInfo& info, std::uint16_t* headerWords = nullptr,
                      SShotHeader* header = nullptr);
    // Words per millisecond of the last picture transfer, and its time.
    std::uint32_t GetPictureWordRate() const { return m_pictureRead.wordRate; }
    std::uint32_t GetPictureTransferTime() const { return m_pictureRead.transferTime; }

private:
    struct SShotRun;
    int RunDirectSequence(SShotRun& run);
    int WaitPictureReady(SShotRun& run);
    int WaitExposureEnd(SShotRun& run);
    int WaitExposureEnd(SShotRun& run, const SProgressRange& range);
    int AbortExposure();
    int ReadAndDecodeShotHeader(SShotRun& run);
    int PrepareShotCorrection(SShotRun& run);
    void FinishShot(SShotRun& run, int status);
    void SendBlackBoxTimes(SShotRun& run);
    int StartFirstExposures(SShotRun& run);
    int WaitFastSequenceEnd(SShotRun& run);
    void CreateCombinedFrame(SShotRun& run);
    int TransferPictures(SShotRun& run);
    int StartNextExposure(SShotRun& run, bool force);
    void ShotProgressAtTransfer(SShotRun& run, std::int64_t offset);
    void FinishPlane(SShotRun& run, int plane);
    int RunPipelinedExposures(SShotRun& run);
    int ReadMarkedChunk(std::uint16_t* data, std::uint32_t words);
    // ReadPicture's copy out of the card reader's current slot.
    int CopyCardReaderPicture(const SProgressRange& range, bool correctFrame);
    static void ShowShotProgressText(const SProgressRange& range, int number, int first, int second);
    // The state of the picture transfer of ReadPictureStep.
    struct SPictureRead {
        std::uint32_t chunkWords = 0;
        std::uint32_t pictureWords = 0;
        std::uint32_t wordsDone = 0;
        std::uint32_t lastChunkWords = 0;
        std::uint32_t startTime = 0;
        std::uint32_t lastReadyQuestion = 0;
        std::uint32_t wordRate = 0;
        std::uint32_t transferTime = 0;
        bool firstChunk = true;
        bool markerCheck = false;
        bool endSent = false;
        bool exposureEnded = false;
    };
    SPictureRead m_pictureRead;
    int m_pictureReadStatus = 0;
    std::uint32_t m_frameCardValue = 0;
    CFileSpec m_captureTarget;

    std::unique_ptr<CK40_ImageCaptureData> m_shotRecord;
    // The record the running shot's correction works on.
    std::unique_ptr<CK40_ImageCaptureData> m_correctionShot;
    // The running direct shot's correction (owned by the shot); null between shots.
    CRawShotCorrection* m_shotCorrection = nullptr;
    std::uint32_t m_postShotDelay = 0;
    std::uint32_t m_lastShotDuration = 0;
    std::uint32_t m_captureFlags = 0;
    std::uint32_t m_correctionFlags = 0;
    std::int32_t m_noiseLevel = 0;
    std::int32_t m_lastMemorySlot = -1;
    // The centre bands of the last two test shots (kind 6), by the parity of their index.
    std::array<std::vector<std::uint16_t>, 2> m_testShotBands;
    // ==== End of shot sequence ====

    // ==== Live video (CameraLiveVideo.cpp) ====
public:
    // Live flags beyond those above: 0x0800 a frame arrived since the start or the last
    // reconfiguration; the low byte counts the chunks of the transfer in progress.
    // Sets up the zoom or the whole-sensor window and sends it; false for a refused binning
    // or origin (the record unchanged) or without camera preferences.
    bool SetLiveVideoMode(bool zoom, int binning, int firstOrigin, int secondOrigin, int secondExtent,
                          int firstExtent);
    bool StartLiveVideo();
    // 0 the destination was filled, 1 nothing to show yet, -1 no command layer (or a frame
    // that does not fit the image buffer), -10 capture mode 12.
    int FetchLiveFrame(bool zoom, std::uint8_t* destination, int rowLength);
    void StopLiveVideo();
    // The closing black exposure of type-7 backs; it ends after kFlushLimit ms of clock.
    void FlushAfterLiveVideo();
    double GetLiveFocusValue(int first, int second);
    void SetLiveWhitePoint(int y, int x);
    // The target the frames of a view are converted into (FetchLiveFrame with no row
    // length takes its row length); no pixels clear it.
    void SetLiveFrameTarget(bool zoom, std::uint8_t* pixels, int width, int height, int rowBytes);
    // The window records and frame targets of both views, after the pending task.
    SLiveFrameSet GetLiveFrames();
    // The sensor's usable size (columns, rows), exchanged for 90 and 270 degrees; with
    // `updateRotation` the back's orientation is read again into both window records first.
    // False without a capture frame.
    bool GetLiveFrameSize(int& width, int& height, bool updateRotation);
    // Black-and-white read-out of both views (the records' grey flag), then the normal
    // view's read-out set up again.
    void SetLiveColour(bool blackAndWhite);
    // The back's two live adjustment values (0..1): no back here reports them, so this is
    // always false with both values 0.
    bool GetLiveAdjustValues(double& value1, double& value2);
    // The body's aperture and shutter limits; false when the body does not report them.
    bool GetApertureRange(SLiveApertureRange& range);
    // The live-video aperture's automatic value.
    static constexpr std::uint32_t kLiveAutomaticAperture = 0x10000;
    static constexpr std::uint32_t kFlushLimit = 30000;
    std::int16_t GetLiveThreshold() const { return m_liveThreshold; }
    std::int16_t GetLiveBalance() const { return m_liveBalance; }
    std::int16_t GetLiveFrameCount() const { return m_liveFrameCount; }
    void SetLiveRowLength(bool zoom, int rowLength) { m_liveRowLength[zoom ? 1 : 0] = rowLength; }
    // The stored live-video aperture (kLiveAutomaticAperture: automatic exposure).
    void SetStoredLiveAperture(std::uint32_t aperture) { m_liveVideoAperture = aperture; }
    // A back's orientation angle as the live rotation: 0, 90, 180 or 270.
    static int LiveRotationFromAngle(int angle) { return (((angle + 405) / 90) % 4) * 90; }

private:
    SLiveVideoWindow& LiveRecord(bool zoom) { return zoom ? m_liveZoom : m_liveWhole; }
    int SendLiveWindow(SLiveVideoWindow& record);
    void SetupLiveReadout(const SLiveVideoWindow& record);
    // The live readout's defective-column map from the back's calibration: a line of the gain
    // map (type 3) or the loaded record's gain block and defective columns (type 7).
    void SetupLiveColumnMap();
    void ShowLiveFrame(bool zoom, SLiveVideoWindow& record, const std::uint8_t* frame, std::uint8_t* destination,
                       int rowLength);
    void DrawLiveStandIn(bool zoom, std::uint8_t* destination, int rowLength);
    static bool LiveFrameFitsTarget(const SLiveVideoWindow& record, const SLiveFrameTarget& target, int rowLength);
    std::uint8_t m_liveCurrentZoom = 0;
    std::uint8_t m_liveCurrentView = 0;
    std::uint8_t m_liveReconfigure = 0;
    std::uint8_t m_liveSkipFirst = 0;
    std::uint8_t m_liveAutomatic = 0;
    std::int16_t m_liveFrameCount = 0;
    std::int16_t m_liveBalance = 0;
    std::int16_t m_liveThreshold = 3;
    std::uint32_t m_liveLastFrameTime = 0;
    std::uint8_t* m_liveKept = nullptr;
    std::uint32_t m_liveKeptBytes = 0;
    std::int32_t m_liveKeptRowLength = 0;
    std::int32_t m_liveKeptBinning = 0;
    std::array<std::int32_t, 2> m_liveRowLength{};
    std::array<SLiveFrameTarget, 2> m_liveTargets{};
    // ==== End of live video ====

    // ==== Back update after connect (BackUpdateAfterConnect.cpp) ====
public:
    // Update flags, cleared when a back connects: 0x01 firmware phase done, 0x02 calibration
    // phase done, 0x10 calibration not to be rewritten, 0x40 calibration phase prepared,
    // 0x80 card directory announced.
    std::uint16_t GetBackUpdateFlags() const { return m_backUpdateFlags; }
    void SetBackUpdateFlags(std::uint16_t flags) { m_backUpdateFlags = flags; }
    bool IsUpdatingBack() const { return m_updatingBack; }
    void SetUpdatingBack(bool updating) { m_updatingBack = updating; }
    // Default gain factors of the older backs, by sensor type.
    const std::array<double, 3>& GetDefaultGainFactors() const { return m_defaultGainFactors; }
    void SetDefaultGainFactors(const std::array<double, 3>& gains) { m_defaultGainFactors = gains; }
    void SetColorVariant(std::int32_t variant) { m_colorVariant = variant; }
    void SetCalibrationSyncResult(int result) { m_calibrationSyncResult = result; }
    int GetCalibrationSyncResult() const { return m_calibrationSyncResult; }

    // ==== Development of the captured shot (CaptureDevelopmentState.cpp) ====
    // The raw geometry of the capture in development: full size, margins, orientation and
    // capture kind (4 four-shot, 16 sixteen-shot).
    struct SCaptureGeometry {
        bool present = false;
        std::int32_t width = 0, height = 0;
        std::int32_t left = 0, top = 0, right = 0, bottom = 0;
        std::int32_t orientation = 0;
        std::int32_t kind = 0;
    };
    // Development states: 1 developing, 2 developed, 3 no raw geometry, 4 waiting, 5 and 9
    // new data, 6 no image, 10 no development context, 11 cancelled.
    std::int32_t GetDevelopState() const { return m_developState; }
    void SetDevelopState(std::int32_t state) { m_developState = state; }
    // 0, 1 (four-shot) or 2 (sixteen-shot: developed at twice the size).
    std::int32_t GetDevelopMode() const { return m_developMode; }
    void SetDevelopMode(std::int32_t mode) { m_developMode = mode; }
    std::uint32_t& DevelopWritePosition() { return m_developWritePosition; }
    const SCaptureGeometry& GetCaptureGeometry() const { return m_captureGeometry; }
    void SetCaptureGeometry(const SCaptureGeometry& geometry) { m_captureGeometry = geometry; }
    std::uint32_t GetImageFlags() const { return m_imageFlags; }
    void SetImageFlags(std::uint32_t flags) { m_imageFlags = flags; }
    // Bytes of the image buffer (6 a pixel of the capture frame); 0 without one.
    std::size_t GetImageBufferBytes() const;

    // ==== Development of a region of a capture file (CameraRawRegion.cpp) ====
    // Develops `region` (developed image pixels) of the capture in `raw` through `development`
    // in one piece into `memory` (region width x height x 3 16-bit RGB values): the gains
    // times `ev` (the correction's exposure factor, 1.0 none) as colour vector, the noise filter
    // bias as filter strength, the lens correction as lens flags and the vignette amount as
    // illumination strength.
    // Mode 2 (16-bit RGB) is the only mode. False without memory, a development or a readable
    // capture, for another mode, or when the region is empty or leaves the developed image.
    bool DevelopRawRegion(CCropDevelopment& development, std::uint16_t* memory, CRawImageFile* raw, int mode,
                          std::int32_t colorNoiseRadius, std::int32_t filmCurve, std::int16_t noiseFilterBias,
                          std::int32_t lensCorrection, std::int32_t vignetteAmount, const CXRect& region,
                          const float gains[3], double ev);

private:
    std::int32_t m_developState = 0;
    std::int32_t m_developMode = 0;
    std::uint32_t m_developWritePosition = 0;
    SCaptureGeometry m_captureGeometry;
    std::uint32_t m_imageFlags = 0;
    std::uint16_t m_backUpdateFlags = 0;
    bool m_updatingBack = false;
    std::array<double, 3> m_defaultGainFactors{1.0, 1.0, 1.0};
    int m_calibrationSyncResult = 0;
    // ==== Black references and dumps (CameraBlackShots.cpp) ====
public:
    // Takes a black reference when the back asks for one (the ready bit 0x2 of its capture
    // status): true when nothing failed, also when none was wanted; false when the status
    // read failed or a step failed or was cancelled. The capture sequence is set back to 0.
    bool TakeBlackReference(const SProgressRange& range, std::uint32_t serial, bool skipProcessing, bool immediate);
    // The black exposure and its transfer into `buffer` (`length` bytes) with its decoded
    // header: 0, -6 cancelled or no back, -2 a read returned nothing or the header is bad.
    int ShootBlackFrame(std::uint16_t* buffer, std::uint32_t length, CK40_ImageCaptureData& record,
                        const SProgressRange& range, bool immediate);
    // Analyses the last black reference of back `serial`: column detection, the support
    // record, the column state written into `stateFile` (may be null) when it changed and,
    // with keepBand, the pre-image band cut for the next shots.
    void ProcessBlackShot(CProgress* progress, std::uint32_t serial, CStream* stateFile, bool keepBand);
    // Gives the pre-image band of the held black frame to `correction` as its column
    // reference; false without a band or a correction.
    bool StorePreImageBand(CRawShotCorrection* correction) const;
    // The name of the next back-data dump, "DumpBackData%02d.ruvr" by a process-wide counter
    // that runs from 00 to 99 and starts again.
    static std::string NextBackDataDumpName();
    // Type-3 backs: writes "CameraDiagnostics.txt" in the program data folder: its title, the
    // host date of slot 23 and the back's full diagnosis (CBackDiagnostics::RunBackDiagnostics,
    // which reboots the back and reconnects it), with a progress window (given, or one of the
    // message factory) that can cancel it. False for other backs or a file that cannot be written.
    bool WriteDiagnosticsReport(CProgress* progress = nullptr);
    // The pre-image band the last processed black reference left (rows of 4090 samples).
    const CBlackReference::SBand& GetPreImageBand() const { return m_preImageBand; }
    // The black level of the last black frame shot (ComputeBlackLevel over its picture's
    // words); 0 before the first.
    std::uint16_t GetBlackLevel() const { return m_blackLevel; }

private:
    int WaitBackReady(const SProgressRange& range, bool light);
    // Writes the frame's changed column state into the open state file, or into a new state
    // file of the serial when none is open.
    void WriteColumnState(std::uint32_t serial, CStream* stateFile);
    CBlackReference::SBand m_preImageBand;
    // The back serial the held black frame was shot on (0: none).
    std::uint32_t m_blackFrameSerial = 0;
    std::uint16_t m_blackLevel = 0;
    // ==== End of black references ====

    // ==== Capture driver (CameraCaptureDriver.cpp) ====
public:
    // Takes a picture of a capture kind (0 single, 1 four-shot, 2 sixteen-shot, 3 analysed
    // exposure) for the capture flow: 0, or the negative statuses of the driver, each with
    // its catalogue message shown in the progress object.
    int Capture(int kind, const CFileSpec* target, CProgress* progress);
    // The ISO step of a frame gain: the integer part of log2(gain / factor) + 0.1.
    static std::int16_t ComputeISOStep(double frameGain, double isoFactor);
    // The side file of a capture target: `prefix`, then the target's name with its last
    // three characters replaced by "raw" (or `extension`); empty for a name holding "*" or
    // shorter than four characters.
    static std::string CaptureSideFileName(const std::string& prefix, const std::string& targetName,
                                           const char* extension = "raw");
    // Reports a new picture to the capture flow (the platform's camera hands it on): 0.
    virtual int ReportShot(bool newer, bool fetched) {
        (void)newer, (void)fetched;
        return 0;
    }
    // The shot state of the last capture: 4 shooting, 5 done, 8 a failing plane, 9 not
    // analysable.
    std::int32_t GetShotState() const { return m_shotState; }
    bool IsSixteenShotStreaming() const { return m_sixteenShotStreaming; }
    std::int16_t GetISOStep() const { return m_isoStep; }
    // The catalogue message (section, number) the last capture showed; number 0 for none.
    struct SCaptureMessage {
        std::int16_t section = 0;
        int number = 0;
        bool operator==(const SCaptureMessage&) const = default;
    };
    SCaptureMessage GetLastCaptureMessage() const { return m_lastCaptureMessage; }

private:
    SCaptureMessage m_lastCaptureMessage;
    int RunCaptureShots(int kind, CProgress* progress, std::int32_t budget);
    // Capture mode 1: the stored picture's hardware preview given to the frame.
    void ShowStoredPicturePreview();
    std::int32_t m_shotState = 0;
    bool m_sixteenShotStreaming = false;
    std::int16_t m_isoStep = 0;
    // ==== End of capture driver ====

    // ==== Shot preview (CameraShotPreview.cpp) ====
public:
    // The preview of the picture shots (single, four- and sixteen-shot, analysed): while a
    // sink is set, the shot's cropped area is binned by `step` (even, 2 and up; other steps
    // bin nothing) into 16-bit RGB as it is received and handed to the sink once the shot
    // has arrived. The crop (left, top, width, height) is the one the sink expects. The step
    // is also the sub-sampling step of the back's own preview that the exposures ask for.
    void SetPreviewParameters(ICameraPreviewSink* sink, std::int32_t step, std::int32_t left, std::int32_t top,
                              std::int32_t width, std::int32_t height);
    ICameraPreviewSink* GetPreviewSink() const { return m_previewSink; }
    std::int32_t GetPreviewStep() const { return m_previewStep; }
    // Develops a raw file's picture into the preview: rendered (through the raw development's
    // capture preview renderer) at the preview size of the crop and factor, and handed to the
    // sink row by row, then the end of the picture. 0, or 1 when there is no sink or the
    // file cannot be rendered.
    std::uint8_t DevelopFileIntoPreview(CRawImageFile* file);

private:
    // Points the shot's correction at the preview picture (nothing without a sink).
    void StartShotPreview(CRawShotCorrection& correction, int kind);
    // Hands the finished preview picture (the size of the correction's crop now) to the sink
    // and frees it.
    void DeliverShotPreview(const CRawShotCorrection* correction);
    ICameraPreviewSink* m_previewSink = nullptr;
    std::int32_t m_previewStep = 0;
    std::int32_t m_previewLeft = 0;
    std::int32_t m_previewTop = 0;
    std::int32_t m_previewWidth = 0;
    std::int32_t m_previewHeight = 0;
    std::vector<std::uint16_t> m_shotPreview;
    std::int32_t m_shotPreviewRows = 0;
    std::int32_t m_shotPreviewColumns = 0;
    // ==== End of shot preview ====

    // ==== Calibration shots (CameraCalibrationShots.cpp) ====
public:
    // The reference shots that the calibration mode of the camera preferences asks for
    // before a capture: in calibration mode 10 on a type-3 back that wants a black shot,
    // three black references at shot delays 0, 10000 and 0 ms; otherwise one black reference
    // whose success records the reference temperature; calibration modes 2 and 3 read the
    // station's black exposure into the frame's first buffer instead. Nothing while another
    // capture or live video runs, without a command layer or in capture mode 12.
    void PrepareCalibrationShot(CProgress* progress);
    // The cast shot of a type-7 back (CameraCastShot.cpp): the capture frame's flat shot
    // becomes the cast section of the calibration kept in the back, which is written, the back
    // rebooted and its calibration read again. False when the shot is refused (nothing is
    // written), without a type-7 back or calibration, or when the write or reconnect failed.
    bool AddCastShot(CProgress* progress);
    // The 50 x 50-pixel cells over the centre of a frame: per cell the means of its four colour
    // channels into `grid`; true when every mean lies in 5000..50000 and within a factor 2 of
    // the centre cell's.
    static bool MeasureCastCells(const std::uint16_t* samples, int width, int height, CastGainGrid& grid);
    // The plane of the second frame buffer the last calibration black reference went to.
    std::int32_t GetCalibrationPlane() const { return m_calibrationPlane; }
    // The column error calibration of a type-3 back with a serial (CameraColumnCalibration.cpp):
    // the column errors of its calibration file are measured and corrected, and the back's
    // files loaded again when any column was corrected. False without such a back or file, or
    // when nothing was corrected. `failed` (when given) tells the two apart: true when there
    // was no such back or file, or the measurement or the reload failed or was cancelled;
    // false when the measurement ran and found nothing to correct, or corrected columns.
    bool RunColumnCalibration(CProgress* progress = nullptr, bool* failed = nullptr);
    // Measures the column errors of the back in a dark shot, marks the bad columns in the
    // calibration data kept in the back and reloads that data into `calibration`: the number
    // of columns corrected, 0 for none, -1 on failure.
    virtual int MeasureColumnErrors(CStream* calibration, CProgress* progress, double threshold);
    static constexpr double kColumnErrorThreshold = 2.5;

private:
    // The black exposure of calibration modes 2 and 3 (and of a back with a station black
    // file) at exposure value 0 and shot delay 0, read into the frame's first buffer, the rest
    // after the first chunk in steps of 32 rows; the frame takes the station black of
    // `stationBlack` (may be null) first, the station black is marked loaded, the black
    // descriptor takes the calibration mode of a complete exposure and the reference
    // temperature is recorded.
    void ReadStationBlackExposure(CProgress* progress, CStream* stationBlack, int calibrationMode);
    // Calibration mode 4: the station calibration (else the pixel map's header), then the
    // station black: the valid file's, or the long black exposures taken and written into a
    // new station black file. Flag 0x8 follows the outcome; the station data is finished.
    void PrepareStationCalibration(CProgress* progress, CStream* stationBlack);
    // Writes the station black file of the connected back: the 256-byte header (kind 12,
    // the back's date, the frame's geometry, the serials and the black descriptor) and the
    // frame's second buffer in five pieces. False when it cannot be written whole.
    bool WriteStationBlack();
    std::int32_t m_calibrationPlane = 0;
    // ==== End of calibration shots ====

    // ==== Back calibration files (CameraCalibrationFiles.cpp) ====
public:
    // The back folder: the preferences folder, "Devices", then "C KZ%08ld" of the serial.
    const CFileSpec& GetBackFolder() const { return m_backFolder; }
    void SetBackFolder(std::uint32_t serial);
    // Opens an existing file of a kind (backfiles::BackFileKind) of `serial` (the connected
    // back's when negative) in the back folder; null without a command layer, for a missing
    // file and, with `check`, for a station file that fails its test (kinds 0 to 2; kinds 0
    // and 1 are then set back to their start). `created` is cleared first; a missing or failing
    // pixel map is offered to slot 13 and station calibration to slot 12, whose stream, when
    // they give one, is answered with `created` set. Type-7 backs read kinds 3, 5 and 6
    // little-endian. Released through slot 14.
    CStream* OpenBackFile(int kind, bool& created, bool check, std::int64_t serial = -1);
    // A station file of kind 0 or 1 that cannot be had from the back folder, offered to slot
    // 13 or 12: their stream with `created` set, else null.
    CStream* OfferStationFile(int kind, bool& created);
    // Type-7 backs: reads the calibration kept in the back (into `buffer` of `bufferBytes`, or
    // a 5 MiB buffer of its own), offers the update file when it is meant for this back and
    // differs from the back's, writes it into the back on the user's yes, then loads the
    // back's data as the loaded calibration. False when the back's data cannot be read or do
    // not validate, or when an accepted update failed (the back's previous data then load).
    bool LoadStoredCalibration(std::uint8_t* buffer, std::uint32_t bufferBytes, CProgress* progress,
                               CStream* updateFile);
    // The background preparation of the calibrations: loads the serial's files.
    bool PrepareCalibrations(std::int32_t serial, CProgress* progress) override;
    // Makes the custom calibration of a type-3 back from the current frame (a flat, evenly
    // lit shot): its gain map evened out against the shot and written into the custom file;
    // the custom serial is then the back's. Other backs only in capture modes 0, 11 and 5,
    // and they make none: as after `revert` or a failure, the custom serial is cleared and
    // the standard calibration loaded again (type 3 from its files, type 7 from the back).
    // 0 when made or removed, -1 otherwise.
    int SaveCustomCalibration(bool revert, CProgress* progress);
    // The serial whose calibration is loaded (-1 none), the serial whose custom calibration
    // is active (0 none) and the serial whose in-back calibration was read (0 none).
    std::int64_t GetLoadedSerial() const { return m_loadedSerial; }
    std::uint32_t GetCustomSerial() const { return m_customSerial; }
    void SetCustomSerial(std::uint32_t serial) { m_customSerial = serial; }
    std::uint32_t GetStoredCalibrationSerial() const { return m_storedCalibrationSerial; }
    // The loaded calibration record's correction (type-7 backs); null for none.
    CRawShotCorrection* GetLoadedCalibration() const { return m_rawShotCorrection.get(); }
    // A file of the program data folder (the per-user data folder's "Vantrel/Firmware", made
    // when missing); empty when the user's data folder is unknown.
    static std::string ProgramDataPath(const char* name);
    // "UpdatedCalFile.ccd" of the program data folder: the file when it is a regular file
    // owned by the user, else empty. The working folder is never looked at.
    static std::string FindUpdateFile();
    // A later back whose calibration flag is clear is offered an update file only when it was
    // seen this long before; the reboot after an update is followed for this long.
    static constexpr std::uint32_t kUpdateRetryDelay = 15000;
    static constexpr std::uint32_t kCalibrationRebootWait = 30000;
    static constexpr std::uint32_t kStoredCalibrationBytes = 0x500000;

    // A file of the kind made anew (emptied) for writing, its folder made first; null when
    // it cannot be had.
    CStream* CreateBackFile(int kind, std::uint32_t serial);

private:
    // Evens out the frame's gain map against its raw frame and writes it as the custom file
    // of `serial` (a shot record of width x height); the custom serial is `serial` when the
    // file was written whole, else 0 and no file is left.
    bool WriteCustomGainMap(std::uint32_t serial, CProgress* progress);
    // A later back's custom calibration: the loaded record with the colour shading (cast)
    // section measured from the frame's flat shot, written whole as the back's custom file.
    // False, and no file, when nothing is loaded, a cell of the shot is refused or the file
    // cannot be written whole.
    bool WriteCustomCast(std::uint32_t serial);
    std::string BackFilePath(int kind, std::uint32_t serial) const;
    // Writes `length` bytes of an update into the back, reboots and reconnects it (the progress
    // showing `rebootText` meanwhile; null: "Rebooting back"): true when all succeeded.
    bool WriteUpdateIntoBack(const std::uint8_t* data, std::uint32_t length, CProgress* progress,
                             const char* rebootText = nullptr);
    CFileSpec m_backFolder;
    std::int64_t m_loadedSerial = -1;
    std::uint32_t m_customSerial = 0;
    std::uint32_t m_storedCalibrationSerial = 0;
    std::uint32_t m_updateSeenSerial = 0;
    std::uint32_t m_updateSeenTime = 0;
    // The frame's column state changed since it was last written.
    bool m_calibrationStateChanged = false;
    std::unique_ptr<CRawShotCorrection> m_fileCalibration;
    // ==== End of back calibration files ====

    // ==== Shot scripts, fixed-sensor shots and step pictures (CameraShotScript.cpp,
    // CameraFixedSensorShot.cpp, CameraStepPicture.cpp) ====
public:
    // The single shot of a back with a fixed sensor (kind 0 only, else -4): 0, -1 failure,
    // -2 cancelled, -5 a read stayed pending for more than kFixedReadLimit ms. The header's
    // geometry and data size replace the defaults; data shorter than the picture, or longer
    // than the image buffer, are refused.
    int MakeFixedSensorShot(int kind, bool exposeNow, const SProgressRange& range);
    // The shot script of a type-7 back: "1" single, "P" test, "B" black, "A" first of a
    // four-shot, "M" next of a sixteen-shot, "R" a stored picture received, "E" the end.
    // 0, -1 failure, -2 cancelled, -4 the kind is not supported, -21 no new picture in time.
    int RunShotScript(const SProgressRange& range, int kind, bool exposeNow);
    // The script of a shot: kind 0 camera-triggered "R", 1 "PBARRRE", 2 five tests, a black
    // exposure and sixteen exposures, else "1".
    static const char* ShotScriptFor(int kind, bool exposeNow);
    // Sends a value for a shot of the back's card (found as DeleteCardImage finds it) when the
    // card directory was read from the card's file table: the entry's index, or -1 without a
    // directory or when the shot is not listed.
    int SetCardImageValue(const CK40_ImageData& shot, std::uint8_t value);
    // One picture of a shot step, read in chunks into the capture frame's raw frame.
    struct SStepPicture {
        double exposureValue = 1.0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        CRawShotCorrection* calibration = nullptr;
        const std::uint8_t* header = nullptr;
        std::uint32_t headerBytes = 0;
        std::uint32_t flags = 0;
        SProgressRange range;
        // The combined frame of a multi-shot; one without an image gets the camera's buffer.
        CMultiShotComposite* combined = nullptr;
    };
    // Reads one picture of a type-7 shot step into the capture frame: 0, -1 no frame or a
    // failed read, -2 a geometry that does not fit the frame or data that end early, -6
    // cancelled. A raw frame of the step calibration's lines is corrected chunk by chunk on
    // the full-frame road and the frame gets the record's corrected picture (the corrections
    // the back made itself left out). With the calibration key "DUMPBACKDATA" the header's
    // first 2048 bytes and the data go to the next back-data dump file. With a preview sink
    // the picture is binned by the preview step as it arrives (brightened by the exposure
    // value while the frame's white balance is neutral) and handed over once it is whole.
    int ReadAndCorrectPicture(const SStepPicture& step);
    // The stitch state of the step picture being read (prepared for each picture).
    const CStepStitch& GetStepStitch() const { return m_stepStitch; }
    // The step's calibration when its picture is a raw frame of the calibration's lines
    // (4192 words, or 7680 for a record of version 20 or more; a geometry the correction
    // fits); else null.
    static CRawShotCorrection* FullFrameCorrectionOf(const SStepPicture& step);
    // Gives the white balance of a raw shot header to the capture frame: the header's gains
    // times the loaded calibration's channel gains over its overall gain. False for a header
    // that does not parse or without a capture frame.
    bool ApplyHeaderWhiteBalance(const std::uint8_t* header, std::uint32_t bytes);
    // The same for a header already parsed.
    void ApplyRawWhiteBalance(const RawTiffInfo& raw);
    // The shot delay the last test exposure of a script reported (ms), and the light-check
    // result of the last test exposure.
    std::uint32_t GetLastTestDelay() const { return m_lastTestDelay; }
    // The last picture size (width x height plus its preview's pixels) a script step of a
    // back type received; 0 for none.
    std::uint32_t GetLastPictureSize(int backType) const {
        return backType >= 0 && backType < static_cast<int>(m_lastPictureSizes.size())
                   ? m_lastPictureSizes[static_cast<std::size_t>(backType)]
                   : 0;
    }
    // A read of the fixed-sensor transfer may stay pending this long.
    static constexpr std::uint32_t kFixedReadLimit = 3000;
    // How long a camera-triggered script waits for a new picture, and its poll period.
    static constexpr std::uint32_t kNewPictureLimit = 3000;
    static constexpr std::uint32_t kNewPicturePoll = 35;

private:
    struct SFixedSensorGeometry {
        std::int32_t width = 3884;
        std::int32_t height = 2592;
        std::int32_t originX = 310;
        std::int32_t originY = 206;
        std::uint32_t dataBytes = 10067328;
    };
    bool ReadFixedSensorHeader(SFixedSensorGeometry& geometry);
    // Before a step picture is read: its stitch state for the calibration record's geometry
    // (the header's without one), and the camera's image buffer for a combined frame that has
    // no image yet.
    void PrepareStepTargets(const SStepPicture& step);
    // The capture frame's calibration loaded again from the back's calibration (or custom)
    // file and its black file "KZ%08d.cvb".
    void ReloadFrameCalibration();
    // After a shot taken on the camera: the stored shot's capture record read again into the
    // capture frame.
    void ReadStoredShotRecord(std::uint32_t fileId);
    // Decodes a raw shot header already read (the ISO also becomes the camera's);
    // `previewPixels`, when given, receives the pixels of the preview it names.
    bool DecodeShotHeader(const std::uint8_t* header, std::size_t bytes, SShotInfo& info,
                          std::uint32_t* previewPixels = nullptr);
    bool DecodeShotValues(const RawTiffInfo& raw, SShotInfo& info);
    // The shot information of the capture fetcher's current capture (its header as fetched);
    // its white balance is applied only the first time. False without a capture.
    bool ReadFetchedShotInfo(bool applyWhiteBalance, SShotInfo& info, std::uint16_t* headerWords,
                             SShotHeader* header);
    struct SScriptRun;
    int RunScriptStep(SScriptRun& run, std::size_t step);
    int StartScriptExposure(SScriptRun& run, char letter, int position);
    int WaitScriptPicture(SScriptRun& run, char letter);
    int ReadScriptPicture(SScriptRun& run, char letter, bool first);
    // The picture of a script step as the capture frame holds it, rows one after another.
    std::vector<std::uint16_t> StepPictureSamples(std::int32_t width, std::int32_t height) const;
    void SetStepPictureSamples(const std::vector<std::uint16_t>& samples, std::int32_t width, std::int32_t height);
    std::uint32_t m_lastTestDelay = 0;
    std::array<std::uint32_t, 16> m_lastPictureSizes{};
    CStepStitch m_stepStitch;
    // ==== End of shot scripts ====
};

// The pixel pitch of a sensor type in metres.
double GetSensorPixelPitch(int sensorType);
