// Exposure and capture settings: the delays, aperture, shutter time and ISO that the host
// keeps, how they go into the display setup and capture pages and come back from them, the
// menu index conversions and the extra capture page fields of the later backs.
#include <algorithm>
#include <cmath>
#include <string>

#include "camera/commands/CameraHW.h"
#include "camera/commands/CameraHWOwner.h"
#include "camera/commands/ModePageBody.h"
#include "camera/commands/ModePageCapture.h"
#include "camera/commands/ModePageDisplay.h"
#include "camera/commands/ModePageService.h"
#include "camera/commands/CameraHWBodyCodes.h"
#include "imagefiles/ExposureCodes.h"
#include "tables/ExposureMenus.h"

namespace {

using camera_hw::kBlackBox;
using camera_hw::kNoBody;
using camera_hw::Present;
using camera_hw::Rational;

double Quotient(std::uint32_t rational) {
    return double(rational >> 16) / double(rational & 0xFFFF);
}

constexpr std::uint32_t kShotDelays[] = {157,  198,  250,  315,  397,  500,  650,   794,   1000,  1299,  1587,  2000,
                                         2520, 3175, 4000, 5040, 6350, 8000, 10079, 12699, 16000, 20158, 25398, 32000};

// The menu indexes of the stored values as the display setup page counts them.
std::uint8_t ApertureIndexOf(std::uint32_t aperture) {
    return static_cast<std::uint8_t>(ApertureCodeToIndex(
        CModePageCameraBody::ApertureValueToCode(CModePageCameraBody::RationalToApertureValue(aperture))));
}
std::uint8_t ShutterIndexOf(std::uint32_t shutter) {
    return static_cast<std::uint8_t>(ShutterCodeToIndex(ShutterRationalToCode(shutter)));
}

} // namespace

std::uint32_t CCameraHW::ShutterIndexToMs(int index) {
    if (index < 22 || index > 45)
        return 125;
    return kShotDelays[index - 22];
}

void CCameraHW::GetAdjustRanges(double& gainLow, double& gainHigh, double& offsetLow, double& offsetHigh) {
    gainLow = 1.0;
    gainHigh = 10.0;
    offsetLow = -700.0;
    offsetHigh = 500.0;
}

int CCameraHW::GainToCode(double gain) {
    if (!(gain > 1))
        return 0;
    if (gain >= 10)
        return 1023;
    return std::min(static_cast<int>((gain - 1) * 1024 / 9 + 0.5), 1023);
}

int CCameraHW::OffsetToCode(double x) {
    if (std::isnan(x))
        x = 0;
    int band = 0;
    double y = x;
    if (x < -450) {
        band = 768;
        y = x + 400;
    } else if (x < -250) {
        band = 512;
        y = x + 200;
    } else if (x > 250) {
        band = 256;
        y = x - 200;
    }
    if (y <= -297.65625)
        return band | 0xFF;
    if (y >= 297.65625)
        return band | 0x7F;
    const double c = y * 128 / 300;
    if (c < 0)
        return c <= -127 ? band | 0xFF : band | 0x80 | (static_cast<int>(-c) & 0x7F);
    return c >= 127 ? band | 0x7F : band | (static_cast<int>(c) & 0x7F);
}

bool CCameraHW::GetTestWords(std::uint32_t& a, std::uint32_t& b) const {
    if (m_backType != kBackCalvex || m_device.firmwareVersion < 135)
        return false;
    a = 0;
    b = 0xAA55;
    return true;
}

std::uint32_t CCameraHW::ClampRational(std::uint32_t value, std::uint32_t low, std::uint32_t high) {
    if (Present(low) && Present(value)) {
        const double q = Quotient(value);
        if (q < Quotient(low))
            value = low;
        else if (Present(high) && q > Quotient(high))
            value = high;
    }
    if (!Present(value))
        value = low;
    if (!Present(value) && Present(high))
        value = high;
    return value;
}

// ---- the capture page ----

CCameraHW::SCaptureDelays CCameraHW::CaptureDelays() const {
    const std::int64_t s = std::max<std::uint32_t>(m_shotDelay, 125);
    const std::int64_t q = std::clamp<std::int64_t>((s - 500) * 450 / 1500 + 50, 50, 500);
    const std::int64_t exposure = m_device.firmwareVersion >= 119 ? s : s + m_cameraDelay;
    return {static_cast<std::uint32_t>(exposure), static_cast<std::uint16_t>(q)};
}

void CCameraHW::ProgramCaptureDelays(CModePageCapture& page) {
    const SCaptureDelays delays = CaptureDelays();
    page.SetExposureTime(delays.exposure);
    page.SetPreDelay(static_cast<std::uint16_t>(m_cameraDelay));
    if (m_settingsChanged)
        page.SetPostDelay(delays.post);
    page.SetSequenceType(0);
    page.SetShotIndex(0);
    const int ccd = GetCCDType();
    if (ccd == 4)
        page.SetCrop(4108);
    else if (ccd == 6)
        page.SetCrop(5468);
}

int CCameraHW::WriteCaptureSettings() {
    SBackState& s = m_state;
    if (m_backType == kBackCalvex) {
        if (m_device.firmwareVersion < 130 || s.bodyCode == kBlackBox)
            return kCamNotAvailable;
        std::uint32_t flags = 0;
        const int status = ReadStatusBits(flags);
        if (status != kCamOK)
            return status;
        if ((flags & 2) == 0 || s.settingsDirty)
            return kCamOK;
        m_settingsChanged = true;
        int result = kCamOK;
        CModePageDisplaySetup display;
        if (ReadModePage(display, kPageDisplaySetup) == kCamOK) {
            const std::int32_t b = s.bodyCode == 108 ? 114 : s.bodyCode;
            if (b != kBlackBox) {
                const std::uint8_t aperture = ApertureIndexOf(m_body.aperture);
                const std::uint8_t shutter = ShutterIndexOf(m_body.shutterTime);
                if (b != display.GetCameraBody() || aperture != display.GetApertureIndex() ||
                    shutter != display.GetShutterIndex()) {
                    display.SetCameraBody(static_cast<std::uint8_t>(GetBodyCode()));
                    display.SetApertureIndex(aperture);
                    display.SetShutterIndex(shutter);
                    s.bodyChange[0] = 1;
                }
            }
            if (m_settingsChanged)
                display.SetPostDelay();
            display.SetCameraDelay(static_cast<std::uint16_t>(m_cameraDelay));
            display.SetISO(static_cast<std::uint16_t>(m_owner != nullptr ? m_owner->GetISO() : 0));
            display.SetAdapter(static_cast<std::uint8_t>(GetAdapter()));
            result = WriteModePage(display, kPageDisplaySetup);
        }
        CModePageCapture capture;
        result = ReadModePage(capture, kPageCapture);
        if (result != kCamOK)
            return result;
        ProgramCaptureDelays(capture);
        return WriteModePage(capture, kPageCapture);
    }
    if (m_backType == kBackLater) {
        if (s.bodyCode == kBlackBox || s.bodyCode == kNoBody || s.bodyWritePending)
            return kCamWrongState;
        CModePageCapture2 page(m_device.firmwareVersion >= 162);
        if (!ReadCapture2ForWrite(page))
            return kCamWrongState;
        const int iso = std::max(m_owner != nullptr ? static_cast<int>(m_owner->GetISO()) : 0, GetBaseISO());
        page.SetISO(static_cast<std::uint16_t>(iso));
        return WriteModePage(page, kPageCapture);
    }
    return kCamNotAvailable;
}

int CCameraHW::ReadBackSettings() {
    SBackState& s = m_state;
    if (m_backType == kBackLeica) {
        if (m_owner != nullptr) {
            m_owner->SetBodyCode(132);
            m_owner->ApplyISO(100);
        }
        return kCamNotAvailable;
    }
    if (m_backType == kBackCalvex) {
        if (m_device.firmwareVersion < 130)
            return kCamNotAvailable;
        std::uint32_t flags = 0;
        const int status = ReadStatusBits(flags);
        if (status != kCamOK)
            return status;
        if ((flags & 2) == 0)
            return kCamOK;
        CModePageDisplaySetup display;
        int result = ReadModePage(display, kPageDisplaySetup);
        if (result != kCamOK || display.GetCameraBody() == kBlackBox)
            return result;
        const std::int32_t stored = s.bodyCode == 108 ? 114 : s.bodyCode;
        const bool differed = stored != display.GetCameraBody();
        ReadCameraBody();
        if (differed)
            s.bodyCode = display.GetCameraBody() == 114 ? 108 : display.GetCameraBody();
        m_cameraDelay = display.GetCameraDelay();
        if (s.pendingBodyFlag) {
            s.pendingBodyFlag = false;
            if (CanControlAperture())
                WriteBodyAndCapture();
            else
                m_body.shutterTime = ShutterCodeToRational(display.GetShutterIndex());
        }
        const bool hostWins = m_owner != nullptr && m_owner->HostSettingsWin();
        if (m_owner != nullptr) {
            m_owner->ApplyISO(display.GetISO());
            m_owner->SetBodyCode(s.bodyCode);
            if (!hostWins) {
                if (Present(m_body.aperture))
                    m_owner->StoreAperture(m_body.aperture);
                if (Present(m_body.shutterTime) || m_body.shutterTime == kExposureBulb || m_body.shutterTime == kExposureTimeMode)
                    m_owner->SetShutterTime(m_body.shutterTime);
            }
        }
        SetShotDelay(ShutterIndexToMs(ShutterIndexOf(m_body.shutterTime)));
        if (m_owner != nullptr)
            m_owner->StoreCameraDelay(m_cameraDelay);
        CModePageCapture capture;
        result = ReadModePage(capture, kPageCapture);
        if (result != kCamOK)
            return result;
        ProgramCaptureDelays(capture);
        result = WriteModePage(capture, kPageCapture);
        if (hostWins && !IsCalibrationBack()) {
            const bool dirty = s.settingsDirty;
            s.settingsDirty = false;
            WriteCameraBody(false);
            s.settingsDirty = dirty;
        }
        return result;
    }
    if (m_backType == kBackLater) {
        int error = kCamOK;
        if (SupportsBodyModeSetting()) {
            SyncCameraBody(error, 5);
            return error;
        }
        const bool writeWasPending = s.bodyWritePending;
        const int result = ReadCameraBody();
        if (result != kCamOK || s.bodyCode == kNoBody)
            return result;
        CModePageCapture2 capture(m_device.firmwareVersion >= 162);
        if (ReadModePage(capture, kPageCapture) == kCamOK) {
            if (m_owner != nullptr)
                m_owner->SetISO(capture.GetISO());
            s.baseISO = capture.Holds(72, 2) ? capture.GetDeliveredValueA() : 0;
            s.isoLimit = capture.Holds(74, 2) ? capture.GetDeliveredValueB() : 0;
        }
        if (m_owner != nullptr)
            m_owner->SetBodyCode(s.bodyCode);
        s.settingsChanged = s.settingsChanged || s.remoteSetupChanged || s.bodyWritePending;
        s.remoteSetupChanged = s.bodyWritePending = false;
        const std::uint32_t caps = m_body.capabilityFlags;
        const bool hostWins = m_owner != nullptr && m_owner->HostSettingsWin();
        if (m_owner != nullptr) {
            // The body's own reading goes to the camera unless the host's settings win and
            // the body takes them; what the body takes comes from the camera.
            const bool takeAperture = (caps & 0x200) != 0 && (hostWins || (caps & 0x2000) == 0);
            const bool takeShutter = (caps & 0x400) != 0 && (hostWins || (caps & 0x4000) == 0);
            if (takeAperture)
                m_body.aperture = m_owner->GetAperture();
            else if (caps & 0x2000)
                m_owner->StoreAperture(m_body.aperture);
            if (takeShutter)
                m_body.shutterTime = m_owner->GetShutterTime();
            else if (caps & 0x4000)
                m_owner->SetShutterTime(m_body.shutterTime);
            if (takeAperture || takeShutter)
                WriteCameraBody(false);
        }
        if (Present(m_body.shutterTime))
            m_shotDelay = std::max<std::uint32_t>(
                125, static_cast<std::uint32_t>(std::uint64_t(m_body.shutterTime >> 16) * 1000 /
                                                (m_body.shutterTime & 0xFFFF)));
        if (writeWasPending) {
            SyncCameraBody(error, 6);
            return error;
        }
        return kCamOK;
    }
    return kCamNotAvailable;
}

int CCameraHW::SetCameraDelay(std::uint32_t ms) {
    m_cameraDelay = ms;
    WriteCaptureSettings();
    return kCamNotAvailable;
}

void CCameraHW::SetShotDelay(std::uint32_t ms) {
    m_shotDelay = ms;
    if ((m_backType != kBackLater && m_backType != kBackLaterOld) || m_state.bodyCode == kBlackBox || !m_bodyRead ||
        (m_body.capabilityFlags & 0x1000) == 0)
        return;
    CModePageCapture2 page(m_device.firmwareVersion >= 162);
    if (ReadCapture2ForWrite(page)) {
        page.SetShotDelay(ms);
        WriteModePage(page, kPageCapture);
    }
}

int CCameraHW::SetExposureTime(std::uint32_t t) {
    const bool special = m_backType == kBackLater && (t == kExposureBulb || t == kExposureTimeMode);
    if (!Present(t) && !special)
        return kCamOutOfRange;
    if (m_backType != kBackLegacy && m_backType != kBackCalvex && m_backType != kBackLater)
        return kCamNotConnected;
    if (m_state.bodyCode == kBlackBox)
        return kCamNotConnected;
    m_body.shutterTime = t;
    int error = kCamOK;
    if (SupportsBodyModeSetting())
        SyncCameraBody(error, 1);
    else
        WriteCameraBody(false);
    if (Present(t))
        SetShotDelay(std::max<std::uint32_t>(
            125, static_cast<std::uint32_t>(std::uint64_t(t >> 16) * 1000 / (t & 0xFFFF))));
    return kCamOK;
}

int CCameraHW::SetShutterIndex(int index) {
    const std::uint32_t us = ShutterCodeToMicroseconds(ShutterIndexToCode(index));
    const std::uint32_t rational = DoubleToRational(us / 1000000.0);
    if (m_state.bodyCode == kBlackBox)
        return kCamOK;
    if (m_backType == kBackCalvex && !IsCalibrationBack()) {
        m_body.shutterTime = ClampRational(rational, Rational(1, 8), Rational(32, 1));
        if (CanControlShutter()) {
            m_state.bodyChange[0] = 1;
            WriteCameraBody(false);
        }
        SetShotDelayIndex(index);
        WriteCaptureSettings();
    } else if (m_backType == kBackLater) {
        m_body.shutterTime = rational;
        WriteCameraBody(false);
        SetShotDelayIndex(index);
    }
    return kCamOK;
}

int CCameraHW::SetApertureIndex(int index, bool apply) {
    std::uint32_t flags = 0;
    const int status = ReadStatusBits(flags);
    const int code = std::min(ApertureIndexToCode(index), 130);
    const double f = std::pow(2.0, code / 20.0);
    const std::uint32_t value = DoubleToRational(std::round(100 * f) / 100);
    if (m_state.bodyCode == kBlackBox)
        return status;
    if (m_backType == kBackCalvex && !IsCalibrationBack()) {
        m_body.aperture = value;
        int result = status;
        if (status == kCamOK && (flags & 2) != 0 && CanControlAperture()) {
            m_state.bodyChange[0] = 1;
            result = WriteCameraBody(false);
        }
        if (!apply)
            WriteCaptureSettings();
        return result;
    }
    if (m_backType == kBackLater) {
        m_body.aperture = value;
        return apply ? WriteCameraBody(false) : status;
    }
    return status;
}

int CCameraHW::SetAperture(std::uint32_t v, bool apply) {
    if (!Present(v))
        return kCamOutOfRange;
    if (m_backType == kBackLater) {
        if (m_state.bodyCode == kBlackBox)
            return kCamNotConnected;
        m_body.aperture = v;
        if (apply) {
            int error = kCamOK;
            if (SupportsBodyModeSetting())
                SyncCameraBody(error, 0);
            else
                return WriteCameraBody(false);
            return error;
        }
        return kCamOK;
    }
    if (m_backType == kBackLegacy || m_backType == kBackCalvex)
        return SetApertureIndex(ApertureCodeToIndex(FNumberToApertureCode(Quotient(v))), apply);
    return kCamNotConnected;
}

int CCameraHW::ScaleAperture(double x) {
    if (m_backType != kBackLater || m_state.bodyCode == kBlackBox || x == 1 || !Present(m_body.aperture))
        return kCamNotAvailable;
    const bool thirds = (m_body.capabilityFlags & (1u << 23)) != 0;
    if (x > 1 && x < 2)
        x = thirds ? 1.26 : 1.41;
    else if (x > 0.5 && x < 1)
        x = thirds ? 0.79 : 0.71;
    m_body.aperture = DoubleToRational(std::round(x * Quotient(m_body.aperture) * 10) / 10);
    int error = kCamOK;
    if (SupportsBodyModeSetting())
        SyncCameraBody(error, 0);
    else
        error = WriteCameraBody(false);
    return error;
}

int CCameraHW::SetBodyApertureShutter(std::int32_t body, std::uint32_t aperture, std::uint32_t shutter) {
    int result = SetCameraBody(body, true);
    if (result == kCamOK)
        result = SetAperture(aperture, false);
    if (result == kCamOK)
        result = SetExposureTime(shutter);
    return result;
}

bool CCameraHW::CanControlShutter() const {
    if (m_backType == kBackCalvex)
        return m_state.bodyCode != kBlackBox && m_shutterControllable != 0;
    if (m_backType == kBackLater)
        return m_state.bodyCode != kNoBody && m_state.bodyCode != kBlackBox && (m_body.capabilityFlags & 0x400) != 0;
    return false;
}

bool CCameraHW::CanControlAperture() const {
    if (m_backType == kBackCalvex)
        return m_state.bodyCode != kBlackBox && m_apertureControllable != 0;
    if (m_backType == kBackLater)
        return m_state.bodyCode != kNoBody && m_state.bodyCode != kBlackBox && (m_body.capabilityFlags & 0x200) != 0;
    return false;
}

bool CCameraHW::GetBodyExposureInfo(SBodyExposure& record) {
    if (!m_connected || !m_backInfo.valid)
        return false;
    if (m_backType == kBackCalvex || (m_backType == kBackLater && !m_state.shotInProgress)) {
        std::uint32_t flags = 0;
        if (ReadStatusBits(flags) != kCamOK || (flags & 2) == 0)
            return false;
    }
    if (m_state.bodyCode == kBlackBox)
        return false;
    if (m_backType == kBackCalvex) {
        record = SBodyExposure{};
        record.aperture = m_body.aperture;
        record.shutterTime = m_body.shutterTime;
        record.apertureLimits = {m_body.apertureLimits[1], m_body.apertureLimits[0]};
        record.shutterLimits = {m_body.shutterLimits[1], Rational(32, 1)};
        std::uint32_t flags = 0;
        if (m_body.apertureLimits[0] != m_body.apertureLimits[1] && m_apertureControllable != 0)
            flags |= 0x200;
        if (m_body.shutterLimits[1] != Rational(32, 1) && m_shutterControllable != 0)
            flags |= 0x400;
        switch (m_state.bodyCode) {
        case 100: case 101: case 110: case 112: case 113: case 115: case 119: case 120: case 122:
        case 124: case 125: case 126: case 127:
            flags |= 0x1000;
            break;
        default:
            break;
        }
        record.capabilityFlags = flags;
        return true;
    }
    if (m_backType == kBackLater) {
        record = m_body;
        return m_bodyRead;
    }
    return false;
}

// ---- later backs ----

bool CCameraHW::ReadCapture2ForWrite(CModePageCapture2& page) {
    if (m_backType != kBackLater || ReadModePage(page, kPageCapture) != kCamOK)
        return false;
    SBackState& s = m_state;
    if (page.Holds(62, 2)) {
        const int mode = s.captureMode;
        const std::uint16_t high = mode == 2 ? 64 : mode == 3 ? 32 : mode == 4 ? 48 : 16;
        page.SetCaptureModeWord(static_cast<std::uint16_t>(high << 8));
    }
    if (page.Holds(58, 4)) {
        page.SetSequenceValueA(s.captureRegion[0]);
        page.SetSequenceMode(static_cast<std::uint8_t>(s.captureRegionKind == 0 ? 0 : s.captureRegionKind));
        page.SetSequenceValueB(s.captureRegion[1]);
    }
    s.baseISO = page.Holds(72, 2) ? page.GetDeliveredValueA() : 0;
    s.isoLimit = page.Holds(74, 2) ? page.GetDeliveredValueB() : 0;
    return true;
}

int CCameraHW::SetCaptureMode(int mode) {
    if (mode != 0 && mode != 2 && mode != 3 && mode != 4)
        return kCamNotAvailable;
    if (m_backType != kBackLater || !m_connected || !m_device.valid || m_device.firmwareVersion <= 161)
        return kCamNotAvailable;
    const int previous = m_state.captureMode;
    m_state.captureMode = mode;
    CModePageCapture2 page(true);
    int result = ReadCapture2ForWrite(page) ? WriteModePage(page, kPageCapture) : kCamCommandFailed;
    if (result != kCamOK)
        m_state.captureMode = previous;
    return result;
}

int CCameraHW::SetCaptureOrientation(bool on) {
    if (m_backType != kBackLater || !m_connected || !m_device.valid || m_device.firmwareVersion <= 161)
        return kCamNotAvailable;
    CModePageCapture2 page(true);
    if (!ReadCapture2ForWrite(page))
        return kCamCommandFailed;
    if (page.HasOrientation()) {
        if (on)
            page.SetOrientation(m_backInfo.orientationStep * 90);
        else
            page.SetOrientation(-1);
    }
    return WriteModePage(page, kPageCapture);
}

int CCameraHW::SetCaptureRegion(int kind, int a, int b) {
    if (m_backType != kBackLater || !m_connected || !m_device.valid || m_device.firmwareVersion <= 161)
        return kCamNotAvailable;
    SBackState& s = m_state;
    const int previous = s.captureRegionKind;
    s.captureRegionKind = kind;
    s.captureRegion = {static_cast<std::uint16_t>(std::clamp(a, 0, 0x7FFF)),
                       static_cast<std::uint16_t>(std::clamp(b, 0, 0x7FFF))};
    CModePageCapture2 page(true);
    const int result = ReadCapture2ForWrite(page) ? WriteModePage(page, kPageCapture) : kCamCommandFailed;
    if (result != kCamOK)
        s.captureRegionKind = previous;
    return result;
}

int CCameraHW::SetDebugFeature(std::uint32_t position) {
    CModePageCapture2 capture(m_device.firmwareVersion >= 162);
    if (m_backType != kBackLater || ReadModePage(capture, kPageCapture) != kCamOK || !capture.Holds(69, 1))
        return kCamNotAvailable;
    if (std::uint64_t{position} >= std::uint64_t{GetDiskBlockSize()} * GetDiskBlockLimit())
        return kCamOutOfRange;
    CModePageDebugFeatures page;
    if (ReadModePage(page, kPageDebugFeatures) != kCamOK)
        return kCamNotAvailable;
    page.SetStoragePosition(position);
    return WriteModePage(page, kPageDebugFeatures);
}

int CCameraHW::SetBackDisplay(std::int32_t value3, bool apply, std::uint32_t value1, std::int32_t value2,
                              const char* text) {
    if (m_backType != kBackLater || !m_connected || !m_device.valid || m_device.firmwareVersion < 168)
        return kCamNotAvailable;
    CModePageDisplaySetupCF page;
    const int result = ReadModePage(page, kPageDisplaySetup);
    if (result != kCamOK)
        return result;
    bool changed = false;
    if ((value1 & 0x8000) == 0) {
        page.SetDisplayValue1(static_cast<std::uint16_t>(value1));
        changed = true;
    }
    if (value2 >= 0) {
        page.SetDisplayValue2(static_cast<std::uint16_t>(value2));
        changed = true;
    }
    if (value3 >= 0) {
        page.SetDisplayValue3(static_cast<std::uint32_t>(value3));
        changed = true;
    }
    if (text != nullptr) {
        std::string lines[2];
        int line = 0;
        for (const char* c = text; *c != 0 && line < 2; ++c) {
            if (*c == '\r' || *c == '\n') {
                if (*c == '\r' && c[1] == '\n')
                    ++c;
                ++line;
            } else if (lines[line].size() < CModePageDisplaySetupCF::kLineLength) {
                lines[line] += *c;
            }
        }
        page.SetMessage(*text != 0, lines[0], lines[1]);
        changed = true;
    }
    if (!changed)
        return kCamOK;
    page.SetApplyFlag(apply);
    return WriteModePage(page, kPageDisplaySetup);
}

bool CCameraHW::GetCaptureValues(std::array<std::uint32_t, 7>& values) const {
    if (m_backType == kBackLeica) {
        values = m_state.captureValues;
        return true;
    }
    if (m_backType == kBackLater) {
        values = {m_state.captureValues[0], m_state.captureValues[1], m_state.captureValues[2], 0, 0, 0, 0};
        return true;
    }
    return false;
}
