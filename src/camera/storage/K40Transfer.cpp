#include "camera/storage/K40Transfer.h"

#include <filesystem>

#include "camera/storage/K40TransferCamera.h"
#include "camera/storage/RawShotCorrection.h"
#include "imagefiles/K40ImageData.h"
#include "pipeline/RawColorCorrection.h"
#include "pipeline/RawColorParams.h"
#include "settings/Progress.h"

namespace {

constexpr int kTransferBackCalvex = 3;
constexpr int kTransferBackLater = 7;
constexpr int kTransferDngFileType = 13;
constexpr int kTransferSeriesParts = 16;

} // namespace

CFileSpec K40FileSpecFromPath(const std::string& fullPath) {
    const std::filesystem::path path(fullPath);
    CFileSpec spec;
    spec.SetPath(path.parent_path().string());
    spec.SetName(path.filename().string());
    spec.SetReadOnly(true);
    return spec;
}

K40Transfer::K40Transfer(IK40TransferCamera* camera) : m_camera(camera) {
    if (m_camera == nullptr)
        return;
    if (m_camera->GetSensorType() < 4)
        m_camera->SetSensorType(4, 0);
    if (m_camera->HasCommandLayer() && m_camera->GetBackType() == kTransferBackCalvex)
        CreateCorrection();
}

CRawShotCorrection* K40Transfer::CreateCorrection() {
    if (m_correction == nullptr) {
        m_correction = std::make_unique<CRawShotCorrection>();
        m_correction->Init(nullptr, false);
    }
    return m_correction.get();
}

void K40Transfer::CreateColorCorrection(int sensorType, const CK40_ImageData& record, int exposureParameter) {
    m_colorCorrection.reset();
    if (sensorType == kSensorFromChannelFactors) {
        const double factors[3] = {record.m_gains[0], record.m_gains[1], record.m_gains[2]};
        m_colorCorrection = CRawColorCorrection::CreateWithGains(sensorType, exposureParameter, factors, 0.0);
    } else {
        // The look-up table entry of the sensor gives the colour temperature, the record's
        // white level the contrast.
        m_colorCorrection = CRawColorCorrection::Create(
            sensorType, exposureParameter, GetCameraFlashTemperature(sensorType, exposureParameter), record.m_whiteLevel);
    }
    if (m_colorCorrection != nullptr)
        m_colorCorrection->BuildToneCurve();
}

K40Transfer::~K40Transfer() {
    if (m_camera != nullptr && m_camera->HasCommandLayer())
        WaitWhileBackBusy(kDestructorWait, nullptr);
    if (m_correction != nullptr)
        m_correction->Free();
    m_correction.reset();
    if (m_busy != 0 && m_camera != nullptr)
        m_camera->SetCameraBusy(false);
}

bool K40Transfer::MarkCameraBusy() {
    if (m_camera == nullptr || (m_camera->GetStateWord() & kCameraNoBusyBit) != 0)
        return false;
    m_camera->SetCameraBusy(true);
    m_busy = 1;
    return true;
}

bool K40Transfer::WaitWhileBackBusy(std::uint32_t limit, CProgress* progress) {
    const std::uint32_t start = m_camera->GetTickCount();
    std::uint32_t next = start;
    while (m_camera->IsCommandPending()) {
        if (m_camera->GetTickCount() - start > limit)
            return false;
        // Busy loop on the camera's clock: one poll every 35 ms.
        next += kPollInterval;
        while (static_cast<std::int32_t>(m_camera->GetTickCount() - next) < 0) {
            m_camera->OnIdle();
            if (progress != nullptr)
                (void)progress->IsCancelled();
            if (m_camera->GetTickCount() - start > limit)
                return false;
        }
    }
    return true;
}

int K40Transfer::TransferImage(CProgress* progress, CRawImageFile* file, CK40_ImageData* record) {
    if (record == nullptr || !MarkCameraBusy())
        return kK40TransferFailed;
    switch (record->m_sequence) {
    case 1: {
        int mode = 0;
        if (record->m_sourceKind == kTransferDngFileType)
            mode = 1;
        else if (m_camera->GetBackType() == kTransferBackLater)
            mode = 2;
        return TransferShot(progress, file, record, mode);
    }
    case 4: {
        const std::uint32_t number = record->m_imageID;
        const std::uint8_t letter = record->m_shotIndex;
        int result = kK40TransferOK;
        for (int i = 0; i < kTransferSeriesParts; ++i) {
            record->m_imageID = number + static_cast<std::uint32_t>(i);
            if (i >= 1)
                record->m_shotIndex = static_cast<std::uint8_t>(letter + i);
            result = TransferShot(progress, file, record, 0);
            if (result != 0)
                break;
        }
        record->m_imageID = number;
        record->m_shotIndex = letter;
        return result;
    }
    default:
        return kK40TransferFailed;
    }
}
