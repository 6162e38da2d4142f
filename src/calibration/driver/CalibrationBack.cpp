// The calibration's dealings with the back beside the shots: the back watchdog, the black box
// identity and light source, waits on the camera clock, the back's debug log, the procedure
// timers and frame dumps.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "calibration/driver/CalibrationStation.h"
#include "calibration/driver/CalibrationTextParsers.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/ShotDumps.h"
#include "calibration/driver/StationServices.h"
#include "camera/capture/Camera.h"
#include "camera/commands/CalibrationKeyFile.h"
#include "camera/commands/CameraHW.h"
#include "platform/Clock.h"

namespace {

constexpr int kBlackBoxBody = 250;
constexpr int kBlackBoxFeature = 142;
constexpr int kBodyReadFirmware = 133;

}  // namespace

void CCameraCalibration::WaitMs(std::uint32_t ms) {
    CMillisecondClock* clock = backHW != nullptr ? backHW->GetClock() : nullptr;
    const std::uint32_t start = Now();
    while (Now() - start < ms) {
        if (clock != nullptr)
            clock->Sleep(1);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::uint32_t CCameraCalibration::WaitClockTick() {
    const std::uint32_t start = Now();
    while (Now() - start <= 25) WaitMs(1);
    return Now() - start;
}

void CCameraCalibration::StartTimer(int index) { ::StartProcedureTimer(procedureTimers, index, Now()); }

void CCameraCalibration::StopTimer(int index) { ::StopProcedureTimer(procedureTimers, index, Now()); }

void CCameraCalibration::ResetTimers() { procedureTimers = {}; }

void CCameraCalibration::LogProcedureTimes() {
    for (const std::string& line : ProcedureTimeLines(procedureTimers, Now())) LogText(line.c_str(), 1);
}

bool CCameraCalibration::SaveCalibrationFrame(const char* name, const std::uint16_t* frame, const void* header,
                                              std::uint32_t headerSize) {
    return WriteRawDump(name, *this, frame, header, headerSize);
}

bool CCameraCalibration::SetLightSource(const float* light) {
    if (noBlackBox != 0) return true;
    if (backHW == nullptr || backHW->GetInterface() == nullptr) return false;
    const bool sent = backHW->SetBlackBoxTimes(light) == kCamOK;
    if (!sent) blackBoxError = 1;
    WaitClockTick();
    return sent;
}

void CCameraCalibration::SetBackShotDelay(std::uint32_t ms) {
    if (backHW != nullptr && backHW->GetInterface() != nullptr) backHW->SetShotDelay(ms);
}

void CCameraCalibration::WriteBackDebugLog() { SaveBackDebugLog(blackBoxReady != 0); }

void CCameraCalibration::WriteShotLog() { SaveBackDebugLog(true); }

void CCameraCalibration::SaveBackDebugLog(bool append) {
    if (backHW == nullptr) return;
    std::uint32_t size = 4096;
    const std::unique_ptr<char[]> text = backHW->ReadBackText(size);
    if (text == nullptr || size == 0) return;
    if (std::FILE* file = OpenCalibrationTextFile(append ? 'a' : 'w', "DebugLog.txt")) {
        std::fwrite(text.get(), 1, std::strlen(text.get()), file);
        std::fclose(file);
    }
}

bool CCameraCalibration::StepBackWatchdog() {
    if (watchdogHalt != 0) return true;
    if (backHW == nullptr) return blackBoxReady != 0;
    CCameraHW& hw = *backHW;
    switch (watchdogState) {
    case 0:
        if (hw.GetInterface() != nullptr) watchdogState = 100;
        break;
    case 100: {
        std::array<std::uint32_t, 4> values{};
        if (hw.ReadBackStatusValues(values) == kCamOK) {
            BackStatusValues& current = statusWatch[1];
            for (std::size_t i = 0; i < 4; ++i) {
                current[2 * i] = static_cast<std::uint16_t>(values[i]);
                current[2 * i + 1] = static_cast<std::uint16_t>(values[i] >> 16);
            }
            if (statusWatchValid == 0) {
                statusWatch[0] = statusWatch[2] = current;
                statusWatchValid = 1;
            } else {
                for (std::size_t i = 0; i < 8; ++i) {
                    statusWatch[0][i] = std::min(statusWatch[0][i], current[i]);
                    statusWatch[2][i] = std::max(statusWatch[2][i], current[i]);
                }
            }
            if (restartPending != 0) {
                restartPending = 0;
                blackBoxReady = 0;
                watchdogState = hw.IdentifyBack(true) ? 400 : 200;
            } else if ((values[0] & 1u) != 0) {
                hw.ClearRestartMark();
                blackBoxReady = 0;
                watchdogState = 200;
            } else {
                watchdogState = 400;
            }
            WriteBackDebugLog();
        } else if (blackBoxReady != 0 && restartPending == 0) {
            statusWatchValid = 0;
            restartPending = 1;
        }
        break;
    }
    case 200:
        shotNumber = -1;
        if (hw.Connect(0, 0) == kCamOK) {
            watchdogTime = Now();
            watchdogState = 201;
        }
        break;
    case 201:
        if (Now() - watchdogTime >= 1000) watchdogState = 202;
        break;
    case 202:
        hw.SetCameraBody(kBlackBoxBody, false);
        hw.SetShotDelay(0);
        SetLightSource(nullptr);
        hw.ResetCaptureSequence(1);
        watchdogState = hw.StartCapture(0, 0, 0, 1, -1, false) == 1 ? 203 : 204;
        break;
    case 203:
        if (!hw.PollStatus()) watchdogState = 204;
        break;
    case 204: {
        int percent = 0, error = 0;
        if (hw.CheckCaptureDone(percent, error)) watchdogState = 205;
        break;
    }
    case 205:
    case 207: {
        std::array<std::uint8_t, 2048> scratch{};
        bool end = false;
        std::uint32_t length = static_cast<std::uint32_t>(scratch.size());
        const int result = hw.ReadImageChunk(end, scratch.data(), length, watchdogState == 205, false, 0, false);
        if (watchdogState == 205) {
            watchdogState = result == 1 ? 206 : 207;
        } else {
            hw.ResetCaptureSequence(0);
            watchdogState = 400;
        }
        break;
    }
    case 206:
        if (!hw.PollStatus()) watchdogState = 207;
        break;
    case 400:
        if (blackBoxReady == 0) {
            hw.SetCameraBody(kBlackBoxBody, false);
            hw.ResetBodyState();
            // A type-7 back from firmware 133 on reports its body through the back; status bit 1
            // says that a body is attached under the back's control.
            std::uint32_t flags = 0;
            if (BackType() == kBackLater && hw.IsConnected() != nullptr &&
                hw.DeviceIdentity().firmwareVersion >= kBodyReadFirmware && hw.ReadStatusBits(flags) == kCamOK &&
                (flags & 2) != 0)
                hw.ReadCameraBody();
            const bool lightOff = SetLightSource(nullptr);
            blackBoxReady = BackType() == kBackLeica ? (lightOff ? 1 : 0) : 1;
        }
        watchdogState = 100;
        break;
    default:
        break;
    }
    return blackBoxReady != 0;
}

std::uint16_t CCameraCalibration::GetBlackBoxId(bool fromKeyFile) {
    if (fromKeyFile) {
        std::string line;
        if (!LookupCalibrationKey("BLACKBOXID", &line)) return 0;
        return static_cast<std::uint16_t>(AccumulateDecimalDigits(std::string_view(line).substr(10), false, 0xFFFF));
    }
    if (backHW != nullptr && backHW->BodyFeature(kBlackBoxFeature)) {
        int id = 0;
        return backHW->GetBlackBoxVersion(&id) == kCamOK ? static_cast<std::uint16_t>(id) : std::uint16_t{0xFFFF};
    }
    const int type = BackType();
    return type == kBackLeica || type == kBackLater ? 0xFFFF : 0xFFFE;
}

void CCameraCalibration::SetBlackBoxId(std::uint16_t id, bool toKeyFile) {
    if (toKeyFile) {
        if (id == GetBlackBoxId(true)) return;
        char line[32];
        std::snprintf(line, sizeof line, "BLACKBOXID %d\n", id);
        ::SetBlackBoxId(line);
        return;
    }
    if (backHW != nullptr) backHW->SetBlackBoxSlot(id);
}
