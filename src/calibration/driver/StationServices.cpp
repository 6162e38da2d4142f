#include "calibration/driver/StationServices.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "calibration/driver/CalibrationParameters.h"
#include "calibration/driver/CalibrationStation.h"
#include "calibration/driver/CameraCalibration.h"
#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"

namespace {

// A supply channel of a type-7 back: its name, allowed range and largest allowed spread (mV).
struct VoltageChannel {
    const char* name;
    std::int32_t low, high, spread;
};

constexpr VoltageChannel kStationChannels[8] = {
    {"5VIF", 4700, 5300, 200},   {"Tilt X", 0, 3300, 3300},   {"2V5", 2300, 2700, 200},
    {"Tilt Y", 0, 3300, 3300},   {"Vbat", 7000, 10000, 200},  {"ID Val", 0, 15000, 15000},
    {"CCD 9V", 5000, 12000, 7000}, {"ID Ref", 0, 15000, 15000},
};

}  // namespace

bool SetBlackBoxId(const char* line) { return AppendCalibrationKeyLine(line, "BLACKBOXID"); }

void WaitCameraClock30(CCamera* camera) {
    if (camera == nullptr) return;
    const std::uint32_t start = camera->GetTickCount();
    while (camera->GetTickCount() - start < 30) camera->OnIdle();
}

void CCameraCalibration::FormatVoltage(std::int16_t channel, std::string& text) const {
    if (BackType() != 7 || voltagesPresent == 0) return;
    auto entry = [this](int c) {
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, "Voltage %s %.3f[%.3f %.3f] ", kStationChannels[c].name,
                      voltageLast[static_cast<std::size_t>(c)] * 0.001, voltageHigh[static_cast<std::size_t>(c)] * 0.001,
                      voltageLow[static_cast<std::size_t>(c)] * 0.001);
        return std::string(buffer);
    };
    if (channel < 0) {
        text.clear();
        for (int c = 0; c < 8; ++c) {
            const auto i = static_cast<std::size_t>(c);
            const VoltageChannel& v = kStationChannels[c];
            if (voltageHigh[i] - voltageLow[i] >= v.spread || voltageLast[i] < v.low || voltageLast[i] > v.high)
                text += entry(c);
        }
        return;
    }
    if (channel > 7) return;
    text = entry(channel);
}

void CCameraCalibration::LogBackMonitorValues() {
    for (int c = 0; c < 8; ++c) {
        std::string text;
        FormatVoltage(static_cast<std::int16_t>(c), text);
        if (!text.empty()) LogText(text.c_str(), 1);
    }
}

void CCameraCalibration::LoadRawRows(const char* name, std::uint64_t offset, int valuesPerRow, int rowCount) {
    if (workFrame == nullptr || valuesPerRow <= 0 || rowCount <= 0) return;
    std::size_t size = 0;
    std::unique_ptr<std::uint8_t[]> data(LoadFirmwareFile(name, size));
    if (!data) return;
    const std::uint64_t need = offset + std::uint64_t(valuesPerRow) * std::uint64_t(rowCount) * 2;
    if (offset > size || need > size) return;
    const int width = RowLength();
    const int height = RowCount();
    if (width <= 42) return;
    const int copy = valuesPerRow < width - 42 ? valuesPerRow : width - 42;
    for (int r = 0; r < rowCount && 18 + r < height; ++r) {
        const std::uint8_t* src = data.get() + offset + std::uint64_t(r) * std::uint64_t(valuesPerRow) * 2;
        std::uint16_t* dst = workFrame + static_cast<std::size_t>(18 + r) * static_cast<std::size_t>(width) + 42;
        for (int i = 0; i < copy; ++i) dst[i] = static_cast<std::uint16_t>(src[2 * i] << 8 | src[2 * i + 1]);
    }
}

bool CCameraCalibration::WriteTextReport(const char* name, const char* text) {
    if (text == nullptr) return false;
    std::FILE* file = nullptr;
    const std::size_t length = std::strlen(text);
    if (OpenCalibrationReport(*this, name, file, "w")) {
        WriteSection(text, static_cast<std::uint32_t>(length), 0);
        CloseSection(0);
        return true;
    }
    if (file == nullptr) return false;
    std::fwrite(text, 1, length, file);
    std::fclose(file);
    return false;
}

bool CCameraCalibration::CheckBackFirmware() {
    // The firmware version check and update is the logging of the back's component versions,
    // with the download of the procedure's own queue on backs that report none.
    return ReportFirmwareVersions();
}
