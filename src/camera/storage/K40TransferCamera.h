// IK40TransferCamera: what a shot transfer, the shot record readers and the calibration
// reader ask of the camera that owns the back and of the back's command layer. The camera
// layer implements it over CCamera and CCameraHW; tests implement it over a simulated back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CalibrationRecord;
class CK40_ImageDirectory;
class CProgress;
class CRawShotCorrection;
class CSupportInfo;
class CTaskManager;

// The memory description of a type-3 back's image memory (from its FAT and disk pages).
struct SK40MemoryGeometry {
    std::uint32_t bytesPerBlock = 512;
    std::uint32_t itemCount = 0;
    std::uint32_t slotCount = 0;
    std::uint32_t blocksPerSlot = 0;
    std::uint32_t addressStep = 1;
    std::uint32_t slotBase = 0;
    std::uint32_t blockBase = 0;
    std::uint32_t maxHeaderBytes = 0;
    // The memory directory: per slot its address and its start value.
    struct SEntry {
        std::uint32_t address = 0;
        std::uint32_t start = 0;
    };
    std::vector<SEntry> entries;
};

// The bit of the camera's state word that forbids marking it busy.
inline constexpr std::uint32_t kCameraNoBusyBit = 0x8000;

class IK40TransferCamera {
public:
    virtual ~IK40TransferCamera() = default;

    // ---- The camera ----
    // The 32-bit millisecond clock every wait polls; OnIdle runs on every turn of a wait.
    virtual std::uint32_t GetTickCount() = 0;
    virtual void OnIdle() {}
    // The camera's 16-bit state word: with its top bit (kCameraNoBusyBit) set the camera
    // refuses to become busy.
    virtual std::uint32_t GetStateWord() { return 0; }
    virtual void SetCameraBusy(bool busy) = 0;
    virtual int GetSensorType() = 0;
    virtual bool SetSensorType(int sensorType, int parameter) = 0;
    // Pixels the camera's buffers take for one shot.
    virtual std::uint32_t GetSensorPixelCount() = 0;
    virtual std::string GetSoftwareName() = 0;
    // The calibration of a back serial: held already; fetched from the back into the local
    // calibration files (0 or an error); loaded from them (0 or an error).
    virtual bool WaitCalibrationTask(std::uint32_t serial) = 0;
    virtual int SyncCalibrationFiles(std::uint32_t serial, CProgress* progress) = 0;
    virtual int LoadBackCalibration(std::uint32_t serial, CProgress* progress) = 0;
    // The correction of the camera's calibration file of the serial (kept by the camera), or
    // null when the file yields no calibration record.
    virtual CRawShotCorrection* LoadCalibrationFile(std::uint32_t serial) = 0;
    // Hands the calibration the camera holds for its back (column correction, black frame)
    // to a shot's correction, as the camera's own shots take it.
    virtual void AttachShotCalibration(CRawShotCorrection& /*correction*/) {}
    // A card file's own calibration: the cast gains of the camera's custom calibration file
    // of the back id read into it (true when read), and its lens diffusion levels set from
    // the shot's lens bytes (32 of them, or null for the defaults).
    virtual bool ReadCustomCastGains(std::uint32_t /*backId*/, CalibrationRecord& /*record*/) { return false; }
    virtual void SetLensDiffusionLevels(const std::uint8_t* /*lensData*/, CalibrationRecord& /*record*/) {}
    // The camera's task manager, whose threads may take half of a shot file's noise
    // reduction; null when the camera has none.
    virtual CTaskManager* GetTaskManager() { return nullptr; }
    // After a good shot from the back's memory: its support record joins the camera's
    // history, then the calibration's detected columns are looked for again and the column
    // state of the back `serial` saved, as after the camera's own shots. False when columns
    // were detected but the camera holds no black reference to look in.
    virtual void AddSupportInfo(const CSupportInfo& /*support*/) {}
    virtual bool RecheckDetectedColumns(std::uint32_t /*serial*/, CSupportInfo& /*support*/) { return true; }

    // ---- The back, through the camera's command layer ----
    virtual bool HasCommandLayer() = 0;
    virtual int GetBackType() = 0;
    // Connected, with a valid device id.
    virtual bool IsBackConnected() = 0;
    virtual std::uint32_t GetBackSerial() = 0;
    virtual std::uint32_t GetFirmwareVersion() = 0;
    virtual std::uint32_t GetMaxTransferSize() = 0;
    // 0 (1 for an asynchronous read started) or a negative code.
    virtual int ReadDataBuffer(std::uint32_t offset, std::uint8_t bufferId, void* data, std::uint32_t length,
                               bool async) = 0;
    virtual int WriteDataSelection(std::uint32_t fileId, std::uint32_t backId) = 0;
    // Ends a type-7 back's file transfer that stopped before the file's end (`position`, its
    // size): a zero-length read of buffer 13 while the back's running offset is below it, from
    // firmware 188 on. 0 or a command error.
    virtual int ReadAppendBuffer(std::uint32_t /*position*/) { return 0; }
    // True while a command is still in progress on the back.
    virtual bool IsCommandPending() = 0;
    // The back can deliver a transfer now (type 7: its level is at least 50).
    virtual bool IsReadyForTransfer() = 0;
    virtual bool LookupDiskTable(std::uint32_t key, std::uint32_t& size, const void*& pointer) = 0;
    // Connected, device id valid, type 3 and a card directory.
    virtual bool HasCardDirectory() = 0;
    virtual CK40_ImageDirectory* GetImageDirectory() = 0;
    virtual SK40MemoryGeometry GetMemoryGeometry() { return {}; }
};
