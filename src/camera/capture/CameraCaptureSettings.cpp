// CCamera: the capture settings of the next shot (body, aperture, exposure time, ISO, white
// balance, delays), the light-value conversions, the white-balance pick, the calibration
// gain and the live-video aperture. The values are kept in the camera and sent to the back
// through its command layer; nothing is read back from the back here.
#include <algorithm>
#include <cmath>

#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/RawShotCorrection.h"
#include "imagefiles/ExposureCodes.h"
#include "pipeline/RawColorCorrection.h"
#include "raw/develop/CaptureFrame.h"
#include "settings/CameraPreferences.h"
#include "settings/PreferencesPC.h"
#include "tables/ExposureMenus.h"

namespace {

constexpr std::int32_t kBlackBoxBody = 250;
constexpr std::int32_t kGenericBody = 127;
// The two exposure-time values without denominator that the back takes as special times:
// bulb and time.
constexpr std::uint32_t kSpecialExposure1 = kExposureBulb;
constexpr std::uint32_t kSpecialExposure2 = kExposureTimeMode;
constexpr std::uint32_t kAutomaticAperture = 0x10000;
constexpr std::uint16_t kLiveRunning = 0x8000;
constexpr std::uint16_t kLiveFramePending = 0x2000;
constexpr std::uint16_t kLiveTransferPending = 0x4000;
constexpr std::uint16_t kLiveKept = 0x1000;
// How long the aperture change waits after switching live video off, and how long the
// wait for a pending live frame may take before it is given up.
constexpr std::uint32_t kLiveOffSettleMs = 300;
constexpr std::uint32_t kBusyWaitLimitMs = 15000;

bool HasDenominator(std::uint32_t rational) {
    return (rational & 0xFFFFu) != 0;
}

bool IsStorableExposure(std::uint32_t exposure) {
    return HasDenominator(exposure) || exposure == kSpecialExposure1 || exposure == kSpecialExposure2;
}

double RationalValue(std::uint32_t rational) {
    return static_cast<double>(rational >> 16) / static_cast<double>(rational & 0xFFFFu);
}

// The limits are compared in the precision the gains arrive in, so that a gain of exactly
// 0.01 (which as a float lies a little below the double 0.01) is kept.
double LimitNeutral(float value) {
    return value >= 0.01f && value <= 100.0f ? static_cast<double>(value) : 1.0;
}

bool BlackBoxPreferred() {
    const CCameraPreferences* preferences = GetCameraPreferences();
    return preferences != nullptr && preferences->fBlackBox != 0;
}

// The application preference that lets the camera run its exposure automatically while
// live video runs (the "control camera" flag).
bool AutomaticLiveExposure() {
    const CPreferences* preferences = GetAppPreferences();
    return preferences != nullptr && preferences->GetControlCamera();
}

} // namespace

void CCamera::InstallCaptureFrame(std::unique_ptr<CCaptureFrame> frame) {
    // The loaded raw corrections may hold the old frame's column data.
    DetachFrameColumnData();
    m_captureFrame = std::move(frame);
}

bool CCamera::IsOfflineMode() const {
    const CCameraPreferences* preferences = GetCameraPreferences();
    return preferences != nullptr && preferences->fOfflineMode != 0;
}

// ---- white balance and ISO ----

void CCamera::SetNeutral(float red, float green, float blue) {
    m_neutralGains = {LimitNeutral(red), LimitNeutral(green), LimitNeutral(blue)};
}

void CCamera::SetFrameNeutral(float red, float green, float blue) {
    if (m_captureFrame == nullptr)
        return;
    m_captureFrame->SetNeutralGains({LimitNeutral(red), LimitNeutral(green), LimitNeutral(blue)});
}

void CCamera::SetISO(float iso) {
    if (m_captureFrame == nullptr)
        return;
    std::array<double, 3> gains{};
    if (m_hw != nullptr && m_hw->GetBackType() == kBackLater) {
        const double base = m_hw->GetBaseISO();
        gains.fill(iso / base);
    } else {
        const CCameraPreferences* preferences = GetCameraPreferences();
        if (preferences == nullptr)
            return;
        for (int c = 0; c < 3; ++c)
            gains[c] = static_cast<double>(iso) * preferences->fISOFactors[c] / 50.0;
    }
    m_captureFrame->SetISOGains(gains);
}

void CCamera::ApplyISO(float iso) {
    SetISO(iso);
    if (m_hw != nullptr)
        m_hw->WriteCaptureSettings();
}

float CCamera::GetISO() {
    if (m_captureFrame == nullptr)
        return 0.0f;
    const std::array<double, 3>& g = m_captureFrame->GetISOGains();
    if (g[0] != g[1] || g[1] != g[2]) {
        const CCameraPreferences* preferences = GetCameraPreferences();
        if (preferences == nullptr || preferences->fISOFactors[1] == 0.0f)
            return 0.0f;
        return static_cast<float>(g[1] * 50.0 / preferences->fISOFactors[1]);
    }
    const double base = m_hw != nullptr ? m_hw->GetBaseISO() : 50.0;
    return static_cast<float>(g[0] * base);
}

float CCamera::GetMaxISO() {
    if (m_hw == nullptr)
        return 100.0f;
    const double largest = m_hw->GetMaxISO();
    if (largest > 0.0)
        return static_cast<float>(largest);
    if (m_hw->GetBackType() == kBackLeica)
        return 1600.0f;
    return static_cast<float>(8 * m_hw->GetBaseISO());
}

int CCamera::SetWhiteBalanceMode(std::int32_t value) {
    m_whiteBalanceMode = value;
    // The type-7 settings the white-balance mode belongs to travel with the capture page.
    if (m_hw != nullptr && m_hw->GetBackType() == kBackLater && m_bodyCode != kBlackBoxBody)
        return m_hw->WriteCaptureSettings();
    return 0;
}

// ---- body, aperture, exposure ----

int CCamera::SetCameraBody(std::int32_t code) {
    if (BlackBoxPreferred())
        code = kBlackBoxBody;
    m_bodyCode = code;
    if (m_hw == nullptr)
        return 0;
    m_hw->SetCameraBody(code, false);
    const std::int32_t seen = m_hw->GetBodyCode();
    if (seen == kGenericBody && m_bodyCode != kGenericBody &&
        static_cast<std::int16_t>(m_bodyCode) < kBlackBoxBody)
        return -15;
    return 0;
}

int CCamera::SetAperture(std::uint32_t aperture) {
    if ((m_liveVideoFlags & kLiveRunning) != 0 && m_hw != nullptr && !IsOfflineMode()) {
        bool switchedOff = false;
        if (!m_hw->CanAdjustDuringLiveVideo()) {
            StopLiveVideoForChange();
            m_hw->SetLiveVideo(false);
            const std::uint32_t start = GetTickCount();
            while (GetTickCount() - start < kLiveOffSettleMs)
                OnIdle();
            switchedOff = true;
        }
        m_liveVideoAperture = aperture;
        int result = 0;
        if (HasDenominator(aperture))
            result = m_hw->SetAperture(aperture, true);
        return switchedOff ? m_hw->SetLiveVideo(true) : result;
    }
    if (HasDenominator(aperture))
        m_aperture = aperture;
    return m_hw != nullptr ? m_hw->SetAperture(m_aperture, true) : 0;
}

int CCamera::SetExposureTime(std::uint32_t exposure) {
    if (IsStorableExposure(exposure))
        m_exposureTime = exposure;
    return m_hw != nullptr ? m_hw->SetExposureTime(m_exposureTime) : 0;
}

int CCamera::SetCaptureSettings(std::int32_t body, std::uint32_t aperture, std::uint32_t exposure,
                                float iso) {
    m_bodyCode = BlackBoxPreferred() ? kBlackBoxBody : body;
    if (HasDenominator(aperture))
        m_aperture = aperture;
    if (IsStorableExposure(exposure))
        m_exposureTime = exposure;
    SetISO(iso);
    if (m_hw != nullptr) {
        // Each step only after the one before succeeded; a zero-denominator aperture ends
        // the chain there.
        if (m_hw->SetCameraBody(m_bodyCode, true) == kCamOK && m_hw->SetAperture(aperture, false) == kCamOK &&
            m_hw->SetExposureTime(exposure) == kCamOK)
            m_hw->WriteCaptureSettings();
    }
    return 0;
}

int CCamera::UpdateBackSettings() {
    if (m_hw == nullptr)
        return 0;
    m_hw->WriteCameraBody(false);
    return m_hw->WriteCaptureSettings();
}

std::int16_t CCamera::GetDefaultCameraDelay(std::int32_t bodyCode) {
    std::uint32_t first = 80;
    std::uint32_t second = 80;
    if (!CCameraHW::GetCameraBodyDelays(second, first, bodyCode - 100))
        return 80;
    return static_cast<std::int16_t>(first);
}

void CCamera::SetCameraDelay(std::int16_t delay) {
    if (m_hw != nullptr)
        m_hw->SetCameraDelay(static_cast<std::uint32_t>(std::max<std::int16_t>(delay, 0)));
    m_cameraDelay = delay;
}

// ---- live video ----

void CCamera::StopLiveVideoForChange() {
    if ((m_liveVideoFlags & kLiveRunning) == 0 || m_hw == nullptr || IsOfflineMode())
        return;
    if ((m_liveVideoFlags & (kLiveFramePending | kLiveTransferPending)) != 0) {
        // A back that stays busy (or a failing busy test) ends the wait after the limit.
        // The chunk under way ends first: until its answer is in, the transport takes no
        // other command (the busy test included).
        const std::uint32_t start = GetTickCount();
        for (;;) {
            int error = 0;
            if (!m_hw->PollStatus() && (!m_hw->IsBackBusy(error) || error != 0))
                break;
            OnIdle();
            if (GetTickCount() - start >= kBusyWaitLimitMs)
                break;
        }
    }
    if ((m_liveVideoFlags & kLiveFramePending) != 0) {
        bool end = true;
        std::uint32_t length = 0;
        m_hw->ReadImageChunk(end, nullptr, length, true, false, 0, false);
    }
    m_liveVideoFlags = static_cast<std::uint16_t>((m_liveVideoFlags & kLiveKept) | kLiveRunning);
}

std::uint32_t CCamera::GetLiveVideoAperture() {
    if (m_liveVideoAperture != 0)
        return m_liveVideoAperture;
    if (m_hw != nullptr && m_hw->CanAdjustDuringLiveVideo() && AutomaticLiveExposure())
        m_liveVideoAperture = kAutomaticAperture;
    else if (m_hw != nullptr && m_hw->GetBackType() == kBackLater)
        m_liveVideoAperture = 0x006E000A; // f/11
    else
        m_liveVideoAperture = 0x0038000A; // f/5.6
    return m_liveVideoAperture;
}

bool CCamera::SupportsLiveVideo() const {
    return m_hw != nullptr && m_hw->HasLiveVideo();
}

// ---- light values and white balance ----

double CCamera::ToExposureValue(double level) {
    if (m_captureFrame == nullptr)
        return -100.0;
    double mapped = 0.0;
    if (level <= 0.0)
        mapped = 0.0;
    else if (level >= 1.0)
        mapped = 1.0;
    else
        mapped = m_captureFrame->GetToneValue(level);
    return std::log2(mapped);
}

double CCamera::FromExposureValue(double steps) {
    if (m_captureFrame == nullptr)
        return 0.0;
    const double x = std::exp2(steps);
    const CRawColorCorrection* correction = m_captureFrame->GetRawColorCorrection();
    if (correction == nullptr || correction->GetSecondToneTable() == nullptr)
        return x;
    if (x <= 0.0)
        return 0.0;
    if (x >= 1.0)
        return 1.0;
    return correction->GetSecondToneTable()[static_cast<std::size_t>(x * 65535.0)] / 65535.0;
}

double CCamera::LevelToStops(double fraction, CCamera* camera) {
    return camera ? camera->ToExposureValue(fraction) : -100.0;
}

double CCamera::StopsToLevel(double stops, CCamera* camera) {
    return camera ? camera->FromExposureValue(stops) : 0.0;
}

bool CCamera::PickNeutral(int x, int y, float& red, float& green, float& blue) {
    if (m_captureFrame == nullptr)
        return false;
    std::array<double, 3> gains = m_captureFrame->GetNeutralGains();
    const CCameraPreferences* preferences = GetCameraPreferences();
    if (preferences == nullptr || preferences->fReuseUGain == 0)
        m_captureFrame->ComputeNeutralAt(x, y, gains);
    m_captureFrame->SetNeutralGains(gains);
    red = static_cast<float>(gains[0]);
    green = static_cast<float>(gains[1]);
    blue = static_cast<float>(gains[2]);
    return false;
}

int CCamera::GetColorTemperature() const {
    if (m_captureFrame == nullptr || m_captureFrame->GetRawColorCorrection() == nullptr)
        return 5700;
    return static_cast<int>(m_captureFrame->GetRawColorCorrection()->GetColorTemperature());
}

double CCamera::GetCalibrationGain(int channel) const {
    const CRawShotCorrection* correction =
        m_rawShotCorrection != nullptr ? m_rawShotCorrection.get() : GetCurrentRawShotCorrection();
    const CRawShotCorrection::SGainSection* section =
        correction != nullptr ? correction->GetGainSection() : nullptr;
    if (section == nullptr || section->tag != std::array<char, 4>{'G', 'A', 'I', 'N'} || section->version < 6)
        return 1.0;
    const double unit = std::ldexp(1.0, section->gainShift);
    const double master = section->masterGain != 0 ? section->masterGain : unit;
    const double base = master / unit;
    if (channel < 0 || (section->sensorType == 9 && (section->flags & 0x10) == 0))
        return base;
    // A channel the record does not hold has no gain of its own.
    if (static_cast<std::size_t>(channel) >= section->channelGains.size())
        return base;
    return section->channelGains[static_cast<std::size_t>(channel)] / unit * base;
}

void CCamera::RecordBlackShotTemperature() {
    int degrees = 0;
    if (m_hw != nullptr && m_hw->GetTemperature(degrees) == kCamOK) {
        m_referenceTemperature = static_cast<std::int16_t>(degrees);
        m_stateFlags |= 0x8;
    } else {
        m_stateFlags &= ~0x8u;
    }
}

// ---- limits and preferences ----

bool CCamera::ReadExposureLimits(SExposureLimits& limits) {
    CCameraHW::SBodyExposure record;
    if (m_hw == nullptr || !m_hw->GetBodyExposureInfo(record))
        return false;
    limits.apertures = record.apertureLimits;
    limits.exposureTimes = record.shutterLimits;
    for (int i = 0; i < 2; ++i) {
        const std::uint32_t aperture = limits.apertures[i];
        const std::uint32_t exposure = limits.exposureTimes[i];
        limits.apertureIndices[i] = ApertureCodeToIndex(
            FNumberToApertureCode(HasDenominator(aperture) ? RationalValue(aperture) : 0.0));
        limits.exposureIndices[i] = ShutterCodeToIndex(
            SecondsToShutterCode(HasDenominator(exposure) ? RationalValue(exposure) : 0.0));
    }
    const std::uint32_t flags = record.capabilityFlags;
    limits.flag30 = (flags & (1u << 30)) != 0;
    if (m_hw->SupportsBodyModeSetting()) {
        limits.modeOnBody = true;
        limits.modeSettable = false;
    } else {
        limits.modeOnBody = false;
        limits.modeSettable = false;
        if ((flags & 0x1000) == 0)
            limits.modeSettable = (flags & 0x400) != 0 ? !AutomaticLiveExposure() : true;
    }
    if ((flags & 0x400) == 0)
        limits.exposureIndices[0] = ShutterCodeToIndex(SecondsToShutterCode(1.0 / 8.0));
    return true;
}

void CCamera::SaveSettingsToPreferences(float* iso) {
    if (iso != nullptr)
        *iso = GetISO();
    CPreferences* preferences = GetAppPreferences();
    if (preferences == nullptr || m_bodyCode == kBlackBoxBody)
        return;
    preferences->SetCameraType(m_bodyCode);
    preferences->SetBodySetting(m_bodyCode, m_cameraDelay);
    if (IsStorableExposure(m_exposureTime))
        preferences->SetCaptureShutter(static_cast<std::int32_t>(m_exposureTime));
    if (HasDenominator(m_aperture))
        preferences->SetCaptureAperture(static_cast<std::int32_t>(m_aperture));
    preferences->SetCaptureISO(static_cast<std::int32_t>(GetISO()));
}
