// CCamera::RunColumnCalibration: the column error calibration of a type-3 back. The column
// errors are measured and corrected in the back's calibration file, whose files are then
// loaded again.
#include <cstdint>
#include <memory>
#include <string>

#include "camera/capture/BackCalibrationFiles.h"
#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"

namespace {

constexpr std::int16_t kColumnCalibrationProgressSection = 1;
constexpr int kColumnCalibrationMessage = 39;
constexpr std::uint32_t kColumnCalibrationBudget = 1000;

} // namespace

bool CCamera::RunColumnCalibration(CProgress* progress) {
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
    return corrected > 0;
}
