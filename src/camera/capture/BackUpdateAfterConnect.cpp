#include "camera/capture/BackUpdateAfterConnect.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "camera/capture/Camera.h"
#include "camera/capture/FirmwareImages.h"
#include "camera/commands/BackRepair.h"
#include "camera/commands/CameraHW.h"
#include "core/AppState.h"
#include "core/DateTime.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "platform/XdgFolders.h"
#include "settings/CameraPreferences.h"
#include "settings/DebugManager.h"
#include "settings/MessageFactory.h"
#include "settings/PreferencesPC.h"
#include "settings/Progress.h"

namespace {

constexpr std::uint16_t kBuFirmwareDone = 0x01;
constexpr std::uint16_t kBuCalibrationDone = 0x02;
constexpr std::uint16_t kBuPhasePrepared = 0x40;
// The camera's state flag "calibrations are prepared for this back": the preparation of the
// calibrations sets and clears it, a cast shot clears it so that they are prepared again.
constexpr std::uint32_t kBuCalibrationsPrepared = 0x10;
constexpr std::uint16_t kBuDirectoryAnnounced = 0x80;
constexpr int kBuCastShotValue = 38;
constexpr std::int64_t kBuClockTolerance = 300;
constexpr std::uint32_t kBuMaxFixFile = 1u << 20;
constexpr std::int16_t kBuCameraProgress = 1;

// Days since 1970-01-01 of a civil date.
std::int64_t BuDaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool BuValid(const CDateTime& t) {
    return t.GetMonth() >= 1 && t.GetMonth() <= 12 && t.GetDay() >= 1 && t.GetDay() <= 31 && t.GetHour() < 24 &&
           t.GetMinute() < 60 && t.GetSecond() < 61;
}

std::int64_t BuSeconds(const CDateTime& t) {
    return BuDaysFromCivil(t.GetYear(), t.GetMonth(), t.GetDay()) * 86400 + t.GetSecondOfDay();
}

std::uint64_t BuDigest(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t hash = 1469598103934665603ull;
    for (std::uint8_t b : bytes) {
        hash ^= b;
        hash *= 1099511628211ull;
    }
    return hash;
}

bool BuReadFixFile(std::vector<std::uint8_t>& bytes) {
    CFileSpec spec = GetAppFolderSpec();
    if (spec.GetPath().empty() && spec.GetName().empty())
        return false;
    spec.AppendToName("Firmware");
    spec.AppendToName("BackValuesFix");
    const std::string path = spec.GetFullPath();
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return false;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size == 0 || size > kBuMaxFixFile)
        return false;
    std::ifstream file(path, std::ios::binary);
    bytes.resize(static_cast<std::size_t>(size));
    return static_cast<bool>(file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)));
}

// A CameraProgress text of the catalogue.
void BuProgressText(CProgress* progress, int number) {
    if (progress == nullptr)
        return;
    CMessageFactory* factory = GetMessageFactory();
    const std::string text = factory != nullptr ? factory->GetMessage(kBuCameraProgress, number) : std::string();
    progress->SetText(text.c_str());
}

void BuApplyCapturePreferences(CCamera& camera) {
    CPreferences* preferences = GetAppPreferences();
    if (preferences == nullptr)
        return;
    const std::int32_t body = preferences->GetCameraType();
    if (body != 0)
        camera.SetCameraBody(body);
    std::int16_t table[CPreferences::kBodyCount];
    table[0] = preferences->GetBodySetting(255);
    for (int i = 1; i < CPreferences::kBodyCount; ++i)
        table[i] = preferences->GetBodySetting(99 + i);
    const std::int32_t code = camera.GetCameraBodyCode();
    const std::int16_t delay = SelectCameraDelay(table, code, CCamera::GetDefaultCameraDelay(code));
    camera.SetCameraDelay(delay);
    if (CCameraHW* hw = camera.GetHW(); hw != nullptr)
        hw->SetShotDelay(static_cast<std::uint32_t>(std::max<std::int16_t>(preferences->GetFlashDelay(), 0)) * 1000);
    // The preferred shutter, aperture and ISO; a value of 0 (or an aperture without a
    // denominator) stands for none chosen and leaves the camera's.
    const auto aperture = static_cast<std::uint32_t>(preferences->GetCaptureAperture());
    if ((aperture & 0xFFFF) != 0)
        camera.SetAperture(aperture);
    if (const auto shutter = static_cast<std::uint32_t>(preferences->GetCaptureShutter()); shutter != 0)
        camera.SetExposureTime(shutter);
    if (const std::int32_t iso = preferences->GetCaptureISO(); iso > 0)
        camera.SetISO(static_cast<float>(iso));
    float red = 1.0f, green = 1.0f, blue = 1.0f;
    preferences->GetCameraGains(red, green, blue);
    camera.SetNeutral(red, green, blue);
}

} // namespace

std::int64_t BackClockDifference(const CDateTime& earlier, const CDateTime& later) {
    if (!BuValid(earlier) || !BuValid(later))
        return INT64_MAX / 2;
    return BuSeconds(later) - BuSeconds(earlier);
}

CDateTime GetBackDateTime(CCamera& camera) {
    CDateTime answer;
    CCameraHW* hw = camera.GetHW();
    if (hw != nullptr && hw->IsConnected() != nullptr && hw->GetBackDateTime(answer) == 0)
        return answer;
    std::int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    camera.GetDateTime(year, month, day, hour, minute, second);
    return CDateTime(year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day),
                     static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
                     static_cast<std::uint8_t>(second));
}

void SetBackDateTime(CCamera& camera, const CDateTime& dateTime) {
    if (CCameraHW* hw = camera.GetHW(); hw != nullptr)
        hw->SetBackDateTime(dateTime);
}

void SyncBackClock(CCamera& camera) {
    CCameraHW* hw = camera.GetHW();
    if (hw == nullptr)
        return;
    std::uint32_t flags = 0;
    if (hw->ReadStatusBits(flags) != 0 || (flags & 0x02) == 0)
        return;
    CDateTime back;
    if (hw->GetBackDateTime(back) != 0)
        return;
    std::int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    camera.GetDateTime(year, month, day, hour, minute, second);
    const CDateTime host(year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day),
                         static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
                         static_cast<std::uint8_t>(second));
    const std::int64_t difference = BackClockDifference(back, host);
    if (difference > kBuClockTolerance || difference < -kBuClockTolerance)
        hw->SetBackDateTime(host);
}

std::int16_t SelectCameraDelay(const std::int16_t* table, std::int32_t body, std::int16_t fallback) {
    std::int16_t delay = 150;
    if (body == 255)
        delay = table[0];
    else if (body >= 99 && body <= 123)
        delay = table[body - 99];
    return delay == -1 ? fallback : delay;
}

std::string GetBackValuesFixLedgerPath() {
    const std::string data = GetXdgDataHome();
    return data.empty() ? std::string() : data + "/Vantrel/Firmware/BackValuesFix.applied";
}

std::string ApplyBackValuesFixOnce(CCamera& camera, const std::string& ledgerPath) {
    CCameraHW* hw = camera.GetHW();
    std::vector<std::uint8_t> bytes;
    if (hw == nullptr || !BuReadFixFile(bytes))
        return std::string();
    // A fix is applied once per back and file content: connecting the back again must not
    // rewrite its EEPROM each time.
    std::ostringstream key;
    key << hw->GetSerialNumber() << ' ' << std::hex << BuDigest(bytes);
    std::vector<std::string> ledger;
    if (!ledgerPath.empty()) {
        std::ifstream in(ledgerPath);
        for (std::string line; std::getline(in, line);) {
            if (line == key.str())
                return std::string();
            ledger.push_back(line);
        }
    }
    std::string text;
    const bool fixed = FixBackValues(text, *hw, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (fixed && !ledgerPath.empty()) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(ledgerPath).parent_path(), error);
        std::ofstream out(ledgerPath, std::ios::app);
        out << key.str() << '\n';
        // The fix may give the back the serial of the file: the back comes back under that one.
        std::ostringstream fixedKey;
        fixedKey << hw->GetSerialNumber() << ' ' << std::hex << BuDigest(bytes);
        if (fixedKey.str() != key.str())
            out << fixedKey.str() << '\n';
    }
    return text;
}

void PrepareCalibrationPhase(CCamera& camera) {
    if ((camera.GetStateFlags() & kBuCalibrationsPrepared) == 0) {
        camera.PrepareCalibrations();
        return;
    }
    const std::uint16_t flags = camera.GetBackUpdateFlags();
    if ((flags & kBuPhasePrepared) != 0)
        return;
    CCameraHW* hw = camera.GetHW();
    if (hw != nullptr && hw->GetBackType() == kBackLater && hw->GetInterface() != nullptr &&
        hw->GetFirmwareVersion() > 132) {
        if (!hw->HasPendingTransfer())
            return;
        hw->RestartPendingTransfer();
    }
    camera.SetBackUpdateFlags(static_cast<std::uint16_t>(flags | kBuPhasePrepared));
}

std::int16_t UpdateBackAfterConnect(CCamera& camera, CProgress* progress) {
    std::int16_t status = 0;
    CCameraHW* hw = camera.GetHW();
    const bool usable = hw != nullptr && hw->GetInterface() != nullptr && hw->IsConnected() != nullptr;
    // A cast shot due now waits for a back to take it: a call without one leaves the request.
    if (usable && debugValue[kBuCastShotValue] == 12345) {
        debugValue[kBuCastShotValue] = 1;
        if (!camera.AddCastShot(progress))
            return 0;
        camera.SetStateFlags(camera.GetStateFlags() & ~kBuCalibrationsPrepared);
    }
    if ((camera.GetBackUpdateFlags() & kBuCalibrationDone) == 0) {
        camera.SetUpdatingBack(true);
        bool began = false;
        if (usable && (camera.GetBackUpdateFlags() & kBuFirmwareDone) == 0) {
            bool ok = false;
            bool started = false;
            UpdateBackFirmware(ok, camera, progress, started, false);
            began = started;
            const int type = hw->GetBackType();
            bool setNow = false;
            if (type == kBackCalvex || type == kBackCalvexOld) {
                const std::string text = ApplyBackValuesFixOnce(camera, GetBackValuesFixLedgerPath());
                if (!text.empty())
                    AppMessageBox(std::u16string(text.begin(), text.end()), MB_OK | MB_ICONINFORMATION);
                camera.SetBackUpdateFlags(camera.GetBackUpdateFlags() | kBuFirmwareDone);
                setNow = true;
                SyncBackClock(camera);
            } else if (type == kBackLeica || type == kBackLater) {
                if (!ok) {
                    camera.SetBackUpdateFlags(camera.GetBackUpdateFlags() | kBuFirmwareDone);
                    setNow = true;
                }
                if (type == kBackLater && !ok)
                    SyncBackClock(camera);
                if (hw->IsConnected() != nullptr)
                    camera.RefreshBackIdentity(0);
            } else if (type == kBackLegacy || type == kBackLegacy2) {
                if (started)
                    BuProgressText(progress, 8);
                const int ccd = hw->GetCCDType();
                if (hw->IsConnected() != nullptr || hw->Connect(0, 0) == 0) {
                    const bool large = ccd != 3 || static_cast<std::uint64_t>(hw->GetCCDPictureWidth()) *
                                                          static_cast<std::uint64_t>(hw->GetCCDPictureHeight(false)) >=
                                                      16646400;
                    if (large) {
                        camera.SetBackUpdateFlags(camera.GetBackUpdateFlags() | kBuFirmwareDone);
                        if (ccd == 3 || ccd == 4 || ccd == 6)
                            camera.SetDefaultGainFactors({2.0, 1.0, 1.0});
                        else if (ccd == 7)
                            camera.SetDefaultGainFactors({1.4, 1.0, 1.2});
                        else
                            camera.SetDefaultGainFactors({1.4, 1.1, 1.0});
                    }
                }
            }
            if (setNow && (camera.GetBackUpdateFlags() & kBuDirectoryAnnounced) == 0) {
                if (started && progress != nullptr)
                    progress->End();
                camera.SetBackUpdateFlags(camera.GetBackUpdateFlags() | kBuDirectoryAnnounced);
                camera.OnCardDirectoryChanged();
            }
        } else if (usable) {
            const int type = hw->GetBackType();
            if (camera.NeedsFullRawBuffers()) {
                if (type == kBackCalvex || type == kBackLater) {
                    const std::uint32_t serial = hw->GetSerialNumber();
                    if (serial != 0) {
                        camera.RefreshBackIdentity(0);
                        // The windows get their turn between the long steps (the shot buffers
                        // made for the back's sensor, the calibration files, the black shot).
                        camera.ServeWindows();
                        camera.SetBackUpdateFlags(camera.GetBackUpdateFlags() | kBuCalibrationDone);
                        if (type == kBackCalvex)
                            hw->SetCameraBody(camera.GetCameraBodyCode(), false);
                        if (progress != nullptr)
                            progress->SetSubRange(0.0, 0.5);
                        camera.SetCalibrationSyncResult(camera.SyncCalibrationFiles(serial, progress));
                        camera.ServeWindows();
                        if (type == kBackLater)
                            camera.LoadBackCalibration(serial, progress);
                        // The two black options of the camera preferences ask for a black
                        // reference right after connecting.
                        const CCameraPreferences* black = GetCameraPreferences();
                        if (type == kBackCalvex && black != nullptr && black->fUseBlackShot != 0 &&
                            black->fSubtractBlack != 0)
                            camera.TakeBlackReference({progress, 0, 0, 0}, serial, false, false);
                        if (progress != nullptr)
                            progress->SetFraction(1.0);
                    }
                } else if (type == kBackLegacy || type == kBackLegacy2) {
                    if (!camera.RefreshBackIdentity(0))
                        status = -1;
                    if (const int taken = TakeOverLegacyCalibrationRecords(camera, progress, began); taken != 0)
                        status = static_cast<std::int16_t>(taken);
                    camera.SetBackUpdateFlags(camera.GetBackUpdateFlags() | kBuCalibrationDone);
                    hw->SetCameraBody(camera.GetCameraBodyCode(), false);
                }
            } else {
                camera.RefreshBackIdentity(0);
                camera.SetBackUpdateFlags(camera.GetBackUpdateFlags() | kBuCalibrationDone);
                // Such a back keeps no host files: they count as synchronised.
                camera.SetCalibrationSyncResult(0);
            }
            if ((camera.GetBackUpdateFlags() & kBuCalibrationDone) != 0 &&
                (camera.GetStateFlags() & kBuCalibrationsPrepared) == 0 && type == kBackCalvex) {
                camera.SetCaptureMode(0);
                if (progress != nullptr) {
                    progress->SetSubRange(0.5, 1.0);
                    BuProgressText(progress, 7);
                }
                // The progress goes along only when this update began it.
                camera.PrepareCalibrations(began ? progress : nullptr);
            }
        }
        if (began && progress != nullptr)
            progress->End();
        camera.SetUpdatingBack(false);
    }
    BuApplyCapturePreferences(camera);
    return status;
}
