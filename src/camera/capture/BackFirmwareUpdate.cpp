// The module update of a connected back by back type: which images are uploaded, in which
// order, and the restarts and waits around them.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "camera/capture/Camera.h"
#include "camera/capture/FirmwareImages.h"
#include "camera/commands/CameraHW.h"
#include "core/MessageBox.h"
#include "devices/HWInterface.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"

namespace {

// The back's progress hook for the length of one upload: the command layer's waits poll the
// progress object for a cancel and, with a horizon, move its bar by the time spent. Without a
// horizon (the Part gives one for type-7 backs only) the caller's estimate moves the bar.
class CBfuProgressHook {
public:
    CBfuProgressHook(CCameraHW* hw, CProgress* progress, std::uint32_t horizon)
        : m_hw(progress != nullptr ? hw : nullptr) {
        if (m_hw == nullptr)
            return;
        m_hw->m_progress = progress;
        m_hw->SetProgressRange(horizon);
    }
    ~CBfuProgressHook() {
        if (m_hw == nullptr)
            return;
        m_hw->m_progress = nullptr;
        m_hw->SetProgressRange(0);
    }
    CBfuProgressHook(const CBfuProgressHook&) = delete;
    CBfuProgressHook& operator=(const CBfuProgressHook&) = delete;

private:
    CCameraHW* m_hw;
};

constexpr std::int16_t kBfuCamera = 0;
constexpr std::int16_t kBfuCameraProgress = 1;
constexpr std::uint32_t kBfuActivationLimit = 120000;

std::string BfuText(std::int16_t section, int number, const char* fallback) {
    CMessageFactory* factory = GetMessageFactory();
    std::string text = factory != nullptr ? factory->GetMessage(section, number) : std::string();
    return text.empty() ? std::string(fallback) : text;
}

void BfuProgressText(CProgress* progress, int number, const char* fallback) {
    if (progress != nullptr)
        progress->SetText(BfuText(kBfuCameraProgress, number, fallback).c_str());
}

void BfuShow(int number, const char16_t* fallback) {
    AppMessageBox(LocalizeMessage(kBfuCamera, number, fallback), MB_OK | MB_ICONINFORMATION);
}

bool BfuCancelled(CProgress* progress) { return progress != nullptr && progress->IsCancelled(); }

// Somewhere before its last 50 bytes the image names the second brand 12 bytes after "Quorax".
bool BfuHasSecondBrandMark(const std::uint8_t* image, std::uint32_t length) {
    static const char kQuorax[] = "Quorax";
    static const char kBrand[] = "Merrowin";
    for (std::uint64_t j = 0; j + 50 < length; ++j)
        if (std::memcmp(image + j, kQuorax, 6) == 0 && j + 12 + 8 <= length &&
            std::memcmp(image + j + 12, kBrand, 8) == 0)
            return true;
    return false;
}

std::uint8_t BfuReverse(std::uint8_t b) {
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if ((b & (1u << i)) != 0)
            r = static_cast<std::uint8_t>(r | (0x80u >> i));
    return r;
}

// Types 7 and 8: the combined image with its sensor-unit part.
bool BfuUpdateLater(bool& ok, CCamera& camera, CProgress* progress, bool& started, bool force) {
    CCameraHW* hw = camera.GetHW();
    const std::uint8_t busy = camera.ExchangeBusyByte(1);
    bool result = true;
    std::uint32_t length = 0;
    const std::uint8_t* image = camera.GetFirmwareImage(26, length);
    bool sensorUnit = false;
    bool wanted = false;
    if (image != nullptr) {
        if (force)
            wanted = true;
        else if (length >= kSensorUnitHeaderBytes)
            wanted = CheckSensorUnitImage(sensorUnit, image, length, camera);
    }
    if (wanted) {
        if (progress != nullptr) {
            progress->Begin(1000, BfuText(kBfuCameraProgress, 12, "Updating firmware").c_str());
            progress->SetSubRange(0.0, sensorUnit ? 1.0 : 0.3);
            progress->SetText("Firmware");
        }
        started = true;
        bool uploaded = false;
        {
            const CBfuProgressHook hook(hw, progress, 20000);
            uploaded = UploadFirmwareImage(image, camera, length, 13);
        }
        if (!uploaded) {
            if (progress != nullptr)
                progress->End();
            camera.ExchangeBusyByte(busy);
            camera.FreeFirmwareImages();
            return true;
        }
        if (progress != nullptr) {
            progress->SetSubRange(0.3, 0.6);
            WaitWithProgress(progress, camera, 30000);
        }
        if (sensorUnit) {
            if (progress != nullptr) {
                progress->SetFraction(1.0);
                progress->End();
            }
            hw->SetHostShooting(false, 0, 0, 0);
            if (CHWInterface* transport = hw->GetInterface(); transport != nullptr)
                transport->Disconnect();
            hw->DetachInterface();
            BfuShow(9, u"The back has been updated and must be restarted: switch it off and on.");
            WaitOnCameraClock(camera, 5000);
            AppMessageBox(u"You can now reconnect the back", MB_OK | MB_ICONINFORMATION);
            ok = true;
        } else if (progress != nullptr) {
            progress->SetSubRange(0.6, 1.0);
            hw->RebootAndReconnect(true);
            // The restart takes 32 s of a 35 s bar: the rest is the back's coming back.
            WaitWithProgress(progress, camera, 32000, 35000);
            hw->RebootAndReconnect(false);
            result = !BfuCancelled(progress);
            progress->SetFraction(1.0);
            progress->End();
        }
    }
    camera.ExchangeBusyByte(busy);
    camera.FreeFirmwareImages();
    return result;
}

// Types 3 and 4: operating code and the three logic images.
bool BfuUpdateCalvex(CCamera& camera, CProgress* progress, bool& started) {
    CCameraHW* hw = camera.GetHW();
    const int backType = hw->GetBackType();
    if (backType == kBackCalvex && (hw->IsConnected() == nullptr || hw->GetFirmwareVersion() == 0)) {
        BfuShow(3, u"The back could not be identified.");
        hw->ClearConnected();
        return true;
    }
    const bool secondBrand = hw->IsSecondBrandBack();
    std::vector<int> set;
    std::uint32_t estimate = 30;
    bool extendedRestart = false;
    bool brandMarked = false;
    for (int type : {3, 6, 5, 4}) {
        std::uint32_t length = 0;
        const std::uint8_t* image = camera.GetFirmwareImage(type, length);
        if (image == nullptr || length <= 64)
            continue;
        bool advised = false;
        const bool current = hw->MatchesFirmwareFile(length, image, type, &advised);
        if (type == 3) {
            extendedRestart = backType == kBackCalvex && advised;
            brandMarked = BfuHasSecondBrandMark(image, length);
        }
        if (backType == kBackCalvexOld || !current || secondBrand) {
            set.push_back(type);
            estimate += length / 20000 + 5;
        }
    }
    if (secondBrand && !set.empty()) {
        if (!brandMarked)
            set.clear();
        else
            set = {3, 6, 5, 4};
    }
    camera.FreeFirmwareImages();
    if (extendedRestart)
        estimate += 5;
    const auto has = [&](int type) { return std::find(set.begin(), set.end(), type) != set.end(); };
    const bool restartAfterCode = !secondBrand && has(3) && has(6) && !extendedRestart &&
                                  hw->GetFirmwareVersion() <= 161;
    if (restartAfterCode)
        estimate += 20;
    if (set.empty())
        return true;
    if (!secondBrand && !hw->MemoryModuleDiffers()) {
        BfuShow(4, u"The firmware of this back cannot be updated.");
        return true;
    }
    if (progress != nullptr)
        progress->Begin(1000, BfuText(kBfuCameraProgress, 12, "Updating firmware").c_str());
    started = true;
    CHWInterface* transport = hw->GetInterface();
    const std::int32_t timeout = transport != nullptr ? transport->GetTimeout() : 0;
    if (transport != nullptr)
        transport->SetTimeout(60000);

    std::vector<int> order{4, 5, 6, 3};
    if (restartAfterCode || extendedRestart)
        order = backType == kBackCalvexOld ? std::vector<int>{4, 3, 5, 6} : std::vector<int>{3, 4, 5, 6};
    const std::uint32_t start = camera.GetTickCount();
    bool cancelled = false;
    for (int type : order) {
        if (!has(type))
            continue;
        if (progress != nullptr)
            progress->SetFraction(std::min(1.0, (camera.GetTickCount() - start) / 1000.0 / estimate));
        BfuProgressText(progress, type == 3 ? 3 : type, "Uploading");
        if (type == 3 && extendedRestart) {
            hw->SendFirmwareControl(13, false, nullptr);
            hw->RebootAndReconnect(true);
            WaitWithProgress(progress, camera, 10000);
            if (CHWInterface* t = hw->GetInterface(); t != nullptr)
                t->Connect();
        }
        std::uint32_t length = 0;
        std::uint8_t* image = camera.GetFirmwareImage(type, length);
        std::vector<std::uint8_t> joined;
        if (image != nullptr && secondBrand) {
            std::uint32_t companionLength = 0;
            const std::uint8_t* companion = camera.GetFirmwareImage(type + 3, companionLength);
            joined.assign(image, image + length);
            if (joined.size() % 2 != 0)
                joined.push_back(0);
            for (std::uint32_t i = 0; companion != nullptr && i < companionLength; ++i)
                joined.push_back(type == 4 ? BfuReverse(companion[i]) : companion[i]);
        }
        const int code = type == 4 ? 62 : type == 5 ? 66 : type == 6 ? 64 : 68;
        if (image != nullptr) {
            const CBfuProgressHook hook(hw, progress, 0);
            if (!joined.empty())
                UploadFirmwareImage(joined.data(), camera, static_cast<std::uint32_t>(joined.size()), code + 128);
            else
                UploadFirmwareImage(image, camera, length, code + 128);
            WaitWithProgress(progress, camera, 2000);
        }
        if (type == 3 && restartAfterCode) {
            BfuProgressText(progress, 13, "Restarting");
            hw->RebootAndReconnect(true);
            WaitWithProgress(progress, camera, 20000);
            if (CHWInterface* t = hw->GetInterface(); t != nullptr && !t->IsConnected())
                t->Connect();
        }
        if (BfuCancelled(progress)) {
            cancelled = true;
            break;
        }
    }
    camera.FreeFirmwareImages();
    if (!cancelled) {
        BfuProgressText(progress, 13, "Restarting");
        hw->RebootAndReconnect(true);
        WaitWithProgress(progress, camera, 30000);
    }
    const int back = hw->RebootAndReconnect(false);
    if (progress != nullptr)
        progress->SetFraction(1.0);
    if (transport != nullptr)
        transport->SetTimeout(timeout);
    hw->RefreshCardDirectory(&camera);
    if (progress != nullptr)
        progress->End();
    camera.RefreshBackIdentity(0);
    hw->SetShootingTarget(1, false);
    return back == 0;
}

// Type 5: the modules of the back, only when forced.
bool BfuUpdateLeica(CCamera& camera, CProgress* progress, bool& started, bool force) {
    CCameraHW* hw = camera.GetHW();
    bool result = true;
    if (force) {
        struct SImage {
            int type;
            int code;
            const char* name;
            int key;
        };
        const SImage images[] = {{17, 180, "CPLD", 17}, {12, 190, "FPGA", 12},  {13, 176, "CygnalA", 13},
                                 {14, 178, "CygnalB", 14}, {15, 182, "DSP", 15}, {11, 196, "OS Code", 11}};
        if (progress != nullptr)
            progress->Begin(1000, BfuText(kBfuCameraProgress, 12, "Updating firmware").c_str());
        const std::uint32_t begin = camera.GetTickCount();
        std::uint32_t estimate = 0;
        for (const SImage& entry : images) {
            if (BfuCancelled(progress)) {
                result = false;
                break;
            }
            std::uint32_t length = 0;
            const std::uint8_t* image = camera.GetFirmwareImage(entry.type, length);
            if (image == nullptr || length <= 64 || hw->MatchesFirmwareFile(length, image, entry.key, nullptr))
                continue;
            estimate += 15 + length / 20000 + 5;
            if (progress != nullptr) {
                progress->SetFraction(std::min(1.0, (camera.GetTickCount() - begin) / 1000.0 / estimate));
                progress->SetText(entry.name);
            }
            started = true;
            const CBfuProgressHook hook(hw, progress, 0);
            UploadFirmwareImage(image, camera, length, entry.code);
        }
        camera.FreeFirmwareImages();
        if (progress != nullptr) {
            hw->RebootAndReconnect(true);
            progress->SetFraction(0.9);
            hw->RebootAndReconnect(false);
            progress->End();
        }
    }
    hw->SetShootingTarget(1, false);
    return result;
}

// Types 1 and 2: the main code and logic images the platform layer loads.
bool BfuUpdateOlder(CCamera& camera, CProgress* progress) {
    CCameraHW* hw = camera.GetHW();
    std::uint8_t* code = nullptr;
    std::uint8_t* logic = nullptr;
    std::uint32_t codeLength = 0, logicLength = 0;
    camera.LoadFirmwareImages(code, codeLength, logic, logicLength, 0);
    const bool type2 = hw->GetBackType() == kBackLegacy2;
    if (code != nullptr && codeLength > 0 && !type2 && hw->MatchesProgramFile(code, codeLength))
        codeLength = 0;
    if (logic != nullptr && logicLength > 0 && !type2 && hw->MatchesLogicFile(logic, logicLength))
        logicLength = 0;
    if ((code != nullptr && codeLength > 0) || (logic != nullptr && logicLength > 0)) {
        if (progress != nullptr)
            progress->Begin(1000, BfuText(kBfuCameraProgress, 12, "Updating firmware").c_str());
        UploadOldBackFirmware(camera, codeLength > 0 ? code : nullptr, codeLength, logicLength > 0 ? logic : nullptr,
                              logicLength, progress);
        if (progress != nullptr)
            progress->End();
    }
    camera.FreeFirmwareImages();
    return true;
}

// One image through the stepping uploader, then its activation: 0, -6 cancelled, or the
// uploader's or the back's error.
int BfuUploadOlderImage(CCamera& camera, const std::uint8_t* image, std::uint32_t length, bool logicImage,
                        CProgress* progress, double from, double to, double barScale, std::uint32_t settle) {
    CCameraHW* hw = camera.GetHW();
    if (progress != nullptr) {
        progress->SetSubRange(from, to);
        BfuProgressText(progress, logicImage ? 2 : 1, logicImage ? "Uploading logic" : "Uploading code");
    }
    CCameraHW::SLegacyUploadState state;
    bool first = true;
    for (;;) {
        const int step = hw->WriteLegacyFirmwareStream(state, image, length, logicImage, first);
        first = false;
        if (progress != nullptr && length > 0)
            progress->SetFraction(std::min(1.0, state.written * 100.0 / length * barScale));
        if (step != 1)
            break;
        if (BfuCancelled(progress)) {
            for (int error = 0; hw->IsBackBusy(error) && error == 0;)
                camera.OnIdle();
            return -6;
        }
        WaitOnCameraClock(camera, 500);
    }
    if (state.status != 0)
        return state.status;
    const int type = hw->GetBackType();
    if (type == kBackLegacy2 || type == kBackCalvexOld || type == kBackLaterOld)
        return 0;
    int result = hw->ActivateLegacyFirmware(logicImage, true);
    double bar = 0.0;
    // A back that keeps answering "busy" must not hold the caller for ever.
    const std::uint32_t began = camera.GetTickCount();
    while (result == 1) {
        if (BfuCancelled(progress))
            return -6;
        if (camera.GetTickCount() - began >= kBfuActivationLimit)
            return -1;
        WaitOnCameraClock(camera, 501);
        hw->PollStatus();
        bar = std::min(0.5, bar + 0.01);
        if (progress != nullptr)
            progress->SetFraction(bar);
        result = hw->ActivateLegacyFirmware(logicImage, false);
    }
    if (progress != nullptr)
        progress->SetSubRange(from + (to - from) * 0.5, to);
    WaitWithProgress(progress, camera, settle);
    return result;
}

} // namespace

bool UploadOldBackFirmware(CCamera& camera, const std::uint8_t* code, std::uint32_t codeLength,
                           const std::uint8_t* logic, std::uint32_t logicLength, CProgress* progress) {
    CCameraHW* hw = camera.GetHW();
    if (hw == nullptr)
        return false;
    const std::uint8_t busy = camera.ExchangeBusyByte(1);
    int result = 0;
    const bool withLogic = logic != nullptr && logicLength > 0;
    if (code != nullptr && codeLength > 0)
        result = BfuUploadOlderImage(camera, code, codeLength, false, progress, 0.0, withLogic ? 0.75 : 1.0, 0.001,
                                     9000);
    if (result == 0 && withLogic)
        result = BfuUploadOlderImage(camera, logic, logicLength, true, progress,
                                     code != nullptr && codeLength > 0 ? 0.75 : 0.0, 1.0, 0.005, 8000);
    const int type = hw->GetBackType();
    if (result == 0 && (type == kBackLegacy2 || type == kBackCalvexOld || type == kBackLaterOld))
        result = -8;
    camera.ExchangeBusyByte(busy);
    return result == 0;
}

bool UpdateBackFirmware(bool& ok, CCamera& camera, CProgress* progress, bool& started, bool force) {
    ok = false;
    CCameraHW* hw = camera.GetHW();
    if (hw == nullptr)
        return true;
    switch (hw->GetBackType()) {
    case kBackCalvex:
    case kBackCalvexOld:
        return BfuUpdateCalvex(camera, progress, started);
    case kBackLeica:
        return BfuUpdateLeica(camera, progress, started, force);
    case kBackLater:
    case kBackLaterOld:
        return BfuUpdateLater(ok, camera, progress, started, force);
    case kBackLegacy:
    case kBackLegacy2:
        return BfuUpdateOlder(camera, progress);
    default:
        return true;
    }
}
