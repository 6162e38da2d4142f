// K40Transfer: moves shots from a tethered camera back into the program's raw files, reads
// the back's shot records for the capture folder list, and fetches the calibration data the
// back keeps. One transfer lives for one loading run or one calibration fetch; it reaches
// the camera and its back through IK40TransferCamera.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/FileSpec.h"

// The largest shot a capture record may describe (samples): larger sizes, and calibration
// frames larger than that, belong to damaged records.
inline constexpr std::uint64_t kShotMaxSamples = std::uint64_t{1} << 28;

class CK40_ImageData;
class CK40_ImageDirectory;
class IK40ImageDataOwner;
class CProgress;
class CRawColorCorrection;
class CRawImageFile;
class CRawShotCorrection;
class CStream;
class IK40TransferCamera;

// Results of TransferShot and TransferImage.
enum EK40TransferResult : int {
    kK40TransferOK = 0,
    kK40TransferColumns = 2,
    kK40TransferFailed = -1,
    kK40TransferCancelled = -2,
    kK40TransferBackBusy = -5,
    kK40TransferDataCancelled = -6,
    kK40TransferNoCalibration = -14,
    kK40TransferNotReady = -22,
};

// Results of ReadCalibrationData.
enum EK40CalibrationReadResult : int {
    kK40CalibrationOK = 0,
    kK40CalibrationMissing = -2,
    kK40CalibrationBadKind = -4,
    kK40CalibrationCancelled = -6,
    kK40CalibrationNoSelection = -8,
};

// Preview geometry of a shot: bin factor and preview size (turned shots exchanged).
struct SK40PreviewSize {
    int bin = 0;
    int width = 0;
    int height = 0;
};

// The state that feeds the lossless decoder of one compressed transfer. Handed to the
// decoder as the context of its read callback, so that transfers never share one.
struct SK40DecoderFeed {
    CStream* stream = nullptr;
    std::uint32_t deadline = 0;
    std::uint32_t issued = 0;
    std::uint32_t position = 0;
    std::uint32_t chunk = 0;
    std::uint32_t end = 0;
    std::uint32_t fileIndex = 0;
    std::uint8_t* buffers[3] = {nullptr, nullptr, nullptr};
    IK40TransferCamera* camera = nullptr;
    CProgress* progress = nullptr;
    std::int16_t fill = 0;
    std::int16_t drain = 0;
    int readState = 0;
    std::uint8_t continuationId = 9;
};

class K40Transfer {
public:
    static constexpr std::uint32_t kNoCalibrationBackId = 0xFEFFFFFF;
    // The back's wait rounds and limits, in milliseconds.
    static constexpr std::uint32_t kPollInterval = 35;
    static constexpr std::uint32_t kDestructorWait = 5000;
    static constexpr std::uint32_t kChunkWait = 15000;
    static constexpr std::uint32_t kRecordRunWait = 10000;
    // A local calibration stream of this size or less is never current.
    static constexpr std::int64_t kMinimumCalibrationStream = 25000000;

    explicit K40Transfer(IK40TransferCamera* camera);
    K40Transfer(const K40Transfer&) = delete;
    K40Transfer& operator=(const K40Transfer&) = delete;
    ~K40Transfer();

    // ---- Shot transfer ----
    // Kind 1 transfers the shot (mode 1 for a DNG card file, else 2 on type-7 backs and 0
    // on others); kind 4 the 16 shots of a series, stopping at the first failure, with the
    // record's file id and letter restored afterwards.
    int TransferImage(CProgress* progress, CRawImageFile* file, CK40_ImageData* record);
    // Mode 0 from image memory (or the folder copy), 1 a DNG card file, 2 a card file of a
    // type-7 back.
    int TransferShot(CProgress* progress, CRawImageFile* file, CK40_ImageData* record, int mode);

    // ---- Shot records (K40ShotRecordRead.cpp) ----
    bool ReadShotRecord(CK40_ImageData* record, int index);

    // ---- Calibration data (K40CalibrationRead.cpp) ----
    // Kind 3 the calibration record, kind 4 the colour calibration record; the first 2048
    // bytes go to `head` when given, the record to the stream when given.
    int ReadCalibrationData(std::uint8_t* head, CProgress* progress, CStream* stream, int kind, std::int32_t serial);
    bool IsCalibrationStreamCurrent(CStream* stream, std::int32_t serial, int kind);

    IK40TransferCamera* GetCamera() const { return m_camera; }
    std::uint32_t GetCalibrationBackId() const { return m_calibrationBackId; }
    void SetCalibrationBackId(std::uint32_t id) { m_calibrationBackId = id; }
    bool IsBusyMarked() const { return m_busy != 0; }
    // Marks the camera busy for this transfer; false when the camera refuses.
    bool MarkCameraBusy();
    // Waits until the back has no command pending: true, or false after `limit` ms.
    bool WaitWhileBackBusy(std::uint32_t limit, CProgress* progress);

    // Where accepted records of the loading run go.
    void SetTarget(const CFileSpec& target) { m_target = target; }
    const CFileSpec& GetTarget() const { return m_target; }
    // The list the accepted records go to: the records ask it for the colour step of their
    // display thumbnails. Without one the records get no owner (and keep their own target).
    void SetOwner(IK40ImageDataOwner* owner) { m_owner = owner; }
    IK40ImageDataOwner* GetOwner() const { return m_owner; }
    // The input profile of the shots, named after the camera's colour device (empty when
    // the card list has no camera).
    void SetProfileSpec(const CFileSpec& profile) { m_profileSpec = profile; }
    const CFileSpec& GetProfileSpec() const { return m_profileSpec; }

    // Record ring of the image-memory reader (K40ShotRecordRead.cpp).
    struct SRecordRing {
        std::int32_t pendingBytes = 0;
        std::int64_t timedOutSerial = -2;
        std::uint32_t ringBytes = 0;
        std::uint32_t recordsPerHalf = 0;
        std::vector<std::uint8_t> ring;
        std::int32_t firstIndex = -1;
        std::uint32_t masks[2] = {0, 0};
        std::uint32_t startBlocks[2] = {0, 0};
        std::uint32_t firstSlots[2] = {0, 0};
        std::uint32_t runBytes[2] = {0, 0};
        std::uint32_t lastAddress = 0;
        std::int16_t filling = -1;
        std::int16_t consuming = -1;
    };
    SRecordRing& GetRecordRing() { return m_ring; }

    // The raw colour correction of the shot being transferred: for sensor type 7 built from
    // the record's three channel factors, for other sensors from the sensor's look-up table
    // entry and the record's white level; its tone curve is built. Replaced for each shot.
    static constexpr int kSensorFromChannelFactors = 7;
    void CreateColorCorrection(int sensorType, const CK40_ImageData& record, int exposureParameter);
    CRawColorCorrection* GetColorCorrection() const { return m_colorCorrection.get(); }

    CRawShotCorrection* GetCorrection() const { return m_correction.get(); }
    // The transfer's shot correction, created (and initialised) when it has none yet.
    CRawShotCorrection* CreateCorrection();

private:
    IK40TransferCamera* m_camera;
    std::unique_ptr<CRawShotCorrection> m_correction;
    std::unique_ptr<CRawColorCorrection> m_colorCorrection;
    CFileSpec m_target;
    IK40ImageDataOwner* m_owner = nullptr;
    CFileSpec m_profileSpec;
    SRecordRing m_ring;
    std::uint8_t m_busy = 0;
    std::uint32_t m_calibrationBackId = kNoCalibrationBackId;
};

// ---- Runs of the image-memory record reader (K40ShotRecordRead.cpp) ----
struct SK40MemoryGeometry;
// Collects the next run of neighbouring slots for a half of the record ring; false when no
// slot is left.
bool FindShotRun(K40Transfer& transfer, const SK40MemoryGeometry& geometry, int half);
// Adds the blocks of a run that did not arrive to the card's bad-sector list.
void LogBadBlocks(K40Transfer& transfer, const SK40MemoryGeometry& geometry, std::uint32_t bytes, std::uint32_t block);

// Whether every part of the series that `record` starts is on the back: a 4-shot series
// (kind 3) or a 16-shot series (kind 4) has an entry of the record's back for each following
// file id, and the last part's header, read again from image memory, gives it the last series
// index; a single shot (kind 1) is its own last part. Other kinds are no series.
bool IsSeriesComplete(K40Transfer& transfer, const CK40_ImageData& record);

// An accepted record of a transfer with an owner takes the transfer's target and that owner;
// without an owner the record is left as it is.
void SetRecordOrigin(const CFileSpec& target, IK40ImageDataOwner* owner, CK40_ImageData& record);

// The CFileSpec of a file named by its full path (the entries of a folder copy).
CFileSpec K40FileSpecFromPath(const std::string& fullPath);

// ---- Shot geometry and previews (K40ShotPreview.cpp) ----
// Bin = ((bottom - top) / 1500) x 2 + 2, raised by 2 while the preview is wider than 900.
SK40PreviewSize ComputePreviewSize(const CK40_ImageData& record);
// The shot counts as turned for 45 < a < 135, 225 < a < 315 or -134 <= a <= -46.
bool IsTurnedShot(float angle);
// Writes the 300-pixel thumbnail of an RGB16 preview, keeping each sample's high byte.
std::int16_t WriteShotThumbnail(CRawImageFile* file, const std::uint16_t* preview, int width, int height);
// Thumbnail, image size, the preview as image data, the 16-bit and the 8-bit preview, and
// the file's head with its calibration block (tag 50459) when one is given. 0, -2
// (cancelled) or, when a preview could not be written, the failure (-1); the later steps
// still run.
int WriteShotPreviews(CProgress* progress, CRawImageFile* file, std::uint16_t* preview, int width, int height,
                      const std::vector<std::uint8_t>* calibrationBlock = nullptr, std::uint32_t calibrationOffset = 0);

// The read callback of the lossless decoder: up to `length` bytes of the running transfer
// into `destination`; 0 at the end, -1 on a read error.
int FeedLosslessDecoder(SK40DecoderFeed* feed, std::uint8_t* destination, int length);
