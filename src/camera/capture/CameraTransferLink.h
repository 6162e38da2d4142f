// CCameraTransferLink: the shot transfers' view (IK40TransferCamera) of a camera and its
// command layer. It holds the camera without owning it.
#pragma once

#include "camera/storage/K40TransferCamera.h"

class CCamera;

class CCameraTransferLink : public IK40TransferCamera {
public:
    explicit CCameraTransferLink(CCamera& camera) : m_camera(camera) {}

    std::uint32_t GetTickCount() override;
    void OnIdle() override;
    std::uint32_t GetStateWord() override;
    void SetCameraBusy(bool busy) override;
    int GetSensorType() override;
    bool SetSensorType(int sensorType, int parameter) override;
    std::uint32_t GetSensorPixelCount() override;
    std::string GetSoftwareName() override;
    bool WaitCalibrationTask(std::uint32_t serial) override;
    int SyncCalibrationFiles(std::uint32_t serial, CProgress* progress) override;
    int LoadBackCalibration(std::uint32_t serial, CProgress* progress) override;
    CRawShotCorrection* LoadCalibrationFile(std::uint32_t serial) override;
    void AttachShotCalibration(CRawShotCorrection& correction) override;
    bool ReadCustomCastGains(std::uint32_t backId, CalibrationRecord& record) override;
    void SetLensDiffusionLevels(const std::uint8_t* lensData, CalibrationRecord& record) override;
    CTaskManager* GetTaskManager() override;
    void AddSupportInfo(const CSupportInfo& support) override;
    bool RecheckDetectedColumns(std::uint32_t serial, CSupportInfo& support) override;

    bool HasCommandLayer() override;
    int GetBackType() override;
    bool IsBackConnected() override;
    std::uint32_t GetBackSerial() override;
    std::uint32_t GetFirmwareVersion() override;
    std::uint32_t GetMaxTransferSize() override;
    int ReadDataBuffer(std::uint32_t offset, std::uint8_t bufferId, void* data, std::uint32_t length,
                       bool async) override;
    int WriteDataSelection(std::uint32_t fileId, std::uint32_t backId) override;
    int ReadAppendBuffer(std::uint32_t position) override;
    bool IsCommandPending() override;
    bool IsReadyForTransfer() override;
    bool LookupDiskTable(std::uint32_t key, std::uint32_t& size, const void*& pointer) override;
    bool HasCardDirectory() override;
    CK40_ImageDirectory* GetImageDirectory() override;
    // A type-3 back's image memory as its FAT lays it out: slots of the small record's
    // sectors from the first data sector on, one per FAT entry, each entry's small record at
    // its address and its image data from its large location; other backs have none.
    SK40MemoryGeometry GetMemoryGeometry() override;

private:
    CCamera& m_camera;
};
