#include "camera/capture/CameraTransferLink.h"

#include "calibration/records/LensDiffusionSelection.h"
#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/K40ImageDirectory.h"

std::uint32_t CCameraTransferLink::GetTickCount() {
    return m_camera.GetTickCount();
}

void CCameraTransferLink::OnIdle() {
    m_camera.OnIdle();
}

std::uint32_t CCameraTransferLink::GetStateWord() {
    return m_camera.GetStateFlags();
}

void CCameraTransferLink::SetCameraBusy(bool busy) {
    m_camera.SetCameraBusy(busy);
}

int CCameraTransferLink::GetSensorType() {
    return m_camera.GetSensorType();
}

bool CCameraTransferLink::SetSensorType(int sensorType, int parameter) {
    return m_camera.SetSensorType(sensorType, parameter, false);
}

std::uint32_t CCameraTransferLink::GetSensorPixelCount() {
    return m_camera.GetSensorPixelCount();
}

std::string CCameraTransferLink::GetSoftwareName() {
    return m_camera.GetSoftwareName();
}

bool CCameraTransferLink::WaitCalibrationTask(std::uint32_t serial) {
    return m_camera.WaitCalibrationTask(serial);
}

int CCameraTransferLink::SyncCalibrationFiles(std::uint32_t serial, CProgress* progress) {
    return m_camera.SyncCalibrationFiles(serial, progress);
}

int CCameraTransferLink::LoadBackCalibration(std::uint32_t serial, CProgress* progress) {
    return m_camera.LoadBackCalibration(serial, progress);
}

CRawShotCorrection* CCameraTransferLink::LoadCalibrationFile(std::uint32_t serial) {
    return m_camera.LoadCalibrationFile(serial);
}

CTaskManager* CCameraTransferLink::GetTaskManager() {
    return m_camera.GetTaskManager();
}

void CCameraTransferLink::AttachShotCalibration(CRawShotCorrection& correction) {
    m_camera.AttachFrameCalibration(correction);
}

bool CCameraTransferLink::ReadCustomCastGains(std::uint32_t backId, CalibrationRecord& record) {
    return m_camera.ReadCustomCastGains(backId, record);
}

void CCameraTransferLink::SetLensDiffusionLevels(const std::uint8_t* lensData, CalibrationRecord& record) {
    ::SetLensDiffusionLevels(lensData, &record);
}

void CCameraTransferLink::AddSupportInfo(const CSupportInfo& support) {
    m_camera.GetSupportHistory().Add(support);
}

bool CCameraTransferLink::RecheckDetectedColumns(std::uint32_t serial, CSupportInfo& support) {
    return m_camera.RecheckDetectedColumns(serial, support);
}

bool CCameraTransferLink::HasCommandLayer() {
    return m_camera.GetHW() != nullptr;
}

int CCameraTransferLink::GetBackType() {
    return m_camera.GetHW() != nullptr ? m_camera.GetHW()->GetBackType() : 0;
}

bool CCameraTransferLink::IsBackConnected() {
    return m_camera.GetHW() != nullptr && m_camera.GetHW()->IsConnected() != nullptr;
}

std::uint32_t CCameraTransferLink::GetBackSerial() {
    return m_camera.GetHW() != nullptr ? m_camera.GetHW()->GetSerialNumber() : 0;
}

std::uint32_t CCameraTransferLink::GetFirmwareVersion() {
    return m_camera.GetHW() != nullptr ? m_camera.GetHW()->GetFirmwareVersion() : 0;
}

std::uint32_t CCameraTransferLink::GetMaxTransferSize() {
    return m_camera.GetHW() != nullptr ? m_camera.GetHW()->GetMaxTransferSize() : 0;
}

int CCameraTransferLink::ReadDataBuffer(std::uint32_t offset, std::uint8_t bufferId, void* data, std::uint32_t length,
                                        bool async) {
    return m_camera.GetHW() != nullptr ? m_camera.GetHW()->ReadDataBuffer(offset, bufferId, data, length, async) : -1;
}

int CCameraTransferLink::ReadAppendBuffer(std::uint32_t position) {
    return m_camera.GetHW() != nullptr ? m_camera.GetHW()->ReadAppendBuffer(position) : 0;
}

int CCameraTransferLink::WriteDataSelection(std::uint32_t fileId, std::uint32_t backId) {
    return m_camera.GetHW() != nullptr ? m_camera.GetHW()->WriteDataSelection(fileId, backId) : -1;
}

bool CCameraTransferLink::IsCommandPending() {
    return m_camera.GetHW() != nullptr && m_camera.GetHW()->PollStatus();
}

bool CCameraTransferLink::IsReadyForTransfer() {
    return m_camera.GetHW() != nullptr && m_camera.GetHW()->RefreshStatus2();
}

bool CCameraTransferLink::LookupDiskTable(std::uint32_t key, std::uint32_t& size, const void*& pointer) {
    return m_camera.GetHW() != nullptr && m_camera.GetHW()->LookupDiskTable(key, size, pointer);
}

bool CCameraTransferLink::HasCardDirectory() {
    return m_camera.GetHW() != nullptr && m_camera.GetHW()->HasCardDirectory();
}

CK40_ImageDirectory* CCameraTransferLink::GetImageDirectory() {
    return m_camera.GetHW() != nullptr ? m_camera.GetHW()->GetImageDirectory() : nullptr;
}

SK40MemoryGeometry CCameraTransferLink::GetMemoryGeometry() {
    SK40MemoryGeometry geometry;
    CCameraHW* hw = m_camera.GetHW();
    if (hw == nullptr)
        return geometry;
    if (hw->GetBackType() == kBackLeica || hw->GetBackType() == kBackLater) {
        // A card of TIFF and DNG files: a file's header is at most the shot record size of
        // the logical disk page, in blocks of the disk record's unit.
        CCameraHW::SDiskRecord* disk = hw->GetDiskRecord();
        CK40_ImageDirectory* directory = hw->GetImageDirectory();
        if (disk == nullptr || directory == nullptr)
            return geometry;
        if (disk->recordSize == 0)
            hw->RefreshDiskInfo(disk, false);
        geometry.bytesPerBlock = disk->blockUnit;
        geometry.itemCount = directory->GetEntryCount();
        geometry.maxHeaderBytes = disk->recordSize;
        return geometry;
    }
    if (hw->GetBackType() != kBackCalvex)
        return geometry;
    const SK40CardLayout layout = hw->GetCardLayout();
    CK40_ImageDirectory* directory = hw->GetImageDirectory();
    if (directory == nullptr || layout.smallLength == 0)
        return geometry;
    geometry.bytesPerBlock = layout.sectorSize;
    geometry.slotCount = layout.fatEntries;
    geometry.blocksPerSlot = layout.smallLength;
    geometry.addressStep = layout.largeLength;
    geometry.slotBase = layout.firstDataSector;
    geometry.maxHeaderBytes = layout.smallLength * layout.sectorSize;
    geometry.itemCount = directory->GetEntryCount();
    const CK40_ImageDirectoryEntry* entries = directory->GetEntries();
    for (std::uint32_t i = 0; entries != nullptr && i < geometry.itemCount; ++i)
        geometry.entries.push_back({entries[i].smallLocation, entries[i].largeLocation});
    return geometry;
}
