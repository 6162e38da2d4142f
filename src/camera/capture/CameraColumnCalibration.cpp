// CCamera::RunColumnCalibration: the column error calibration of a type-3 back. The column
// errors are measured and corrected in the back's calibration file, whose files are then
// loaded again.
#include <cstdint>
#include <memory>
#include <string>

#include "calibration/records/BackCalibrationFiles.h"
#include "camera/capture/Camera.h"
#include "camera/capture/CameraTransferLink.h"
#include "camera/commands/BackRepair.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/K40Transfer.h"
#include "core/Stream.h"
#include "raw/develop/CaptureFrame.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"

namespace {

constexpr std::int16_t kColumnCalibrationProgressSection = 1;
constexpr int kColumnCalibrationMessage = 39;
constexpr std::uint32_t kColumnCalibrationBudget = 1000;
constexpr int kColumnRepairModel = 3;
constexpr int kCalibrationRecordKind = 3;

// The camera as the bad column repair sees it: the dark shot goes into its image buffer and
// the repaired calibration record into the calibration stream.
class CColumnRepairCamera : public IBadColumnCamera {
public:
    CColumnRepairCamera(CCamera& camera, CStream* calibration) : m_camera(camera), m_calibration(calibration) {}

    std::uint16_t* GetRepairImage(std::size_t& pixels) override {
        pixels = 0;
        const CCaptureFrame* frame = m_camera.GetCaptureFrame();
        std::uint8_t* buffer = m_camera.GetImageBuffer();
        if (frame == nullptr || buffer == nullptr || frame->GetWidth() <= 0 || frame->GetHeight() <= 0)
            return nullptr;
        pixels = static_cast<std::size_t>(frame->GetWidth()) * static_cast<std::size_t>(frame->GetHeight());
        return reinterpret_cast<std::uint16_t*>(buffer);
    }
    void GetRepairDate(CK40_Date& date) override { m_camera.GetDateTime(date); }
    bool ReloadRepairedCalibration(CProgress* progress) override {
        CCameraHW* hw = m_camera.GetHW();
        if (hw == nullptr || m_calibration == nullptr)
            return false;
        hw->RefreshCardDirectory(&m_camera);
        CCameraTransferLink link(m_camera);
        K40Transfer transfer(&link);
        m_calibration->Seek(0);
        const bool read = transfer.ReadCalibrationData(nullptr, progress, m_calibration, kCalibrationRecordKind,
                                                       static_cast<std::int32_t>(hw->GetSerialNumber())) ==
                          kK40CalibrationOK;
        m_calibration->Flush();
        return read;
    }

private:
    CCamera& m_camera;
    CStream* m_calibration;
};

} // namespace

int CCamera::MeasureColumnErrors(CStream* calibration, CProgress* progress, double threshold) {
    if (m_hw == nullptr)
        return -1;
    if (GetImageBuffer() == nullptr)
        AllocateImageBuffer();
    if (GetImageBuffer() == nullptr)
        return -1;
    CColumnRepairCamera repair(*this, calibration);
    return RepairBadColumns(kColumnRepairModel, progress, *m_hw, repair, threshold);
}

bool CCamera::RunColumnCalibration(CProgress* progress, bool* failed) {
    if (failed != nullptr)
        *failed = true;
    if (m_hw == nullptr || m_hw->GetBackType() != kBackCalvex)
        return false;
    const std::uint32_t serial = m_hw->GetSerialNumber();
    if (serial == 0)
        return false;
    SetBackFolder(serial);
    bool created = false;
    CStream* calibration = OpenBackFile(backfiles::kCalibration, created, false, serial);
    if (calibration == nullptr)
        return false;
    std::unique_ptr<CProgress> own;
    CMessageFactory* factory = GetMessageFactory();
    if (progress == nullptr && factory != nullptr) {
        own.reset(factory->CreateProgress());
        progress = own.get();
    }
    if (progress != nullptr) {
        std::string title = factory != nullptr
                                ? factory->GetMessage(kColumnCalibrationProgressSection, kColumnCalibrationMessage)
                                : std::string();
        progress->Begin(kColumnCalibrationBudget, title.c_str());
    }
    const int corrected = MeasureColumnErrors(calibration, progress, kColumnErrorThreshold);
    ReleaseStream(calibration);
    if (corrected > 0)
        LoadBackCalibration(serial, progress);
    if (progress != nullptr)
        progress->End();
    if (failed != nullptr)
        *failed = corrected < 0;
    return corrected > 0;
}
