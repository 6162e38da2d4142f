// CScannerSCSI: the mechanical sequences built from the motor commands: the drum's reference
// position, the frame and slide feeders (positioning, the check that a frame sits in the light
// path, recovery), the film-strip transport, the film-leader check before a strip scan and
// unloading the film.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "devices/HWInterface.h"
#include "film/FrameManager.h"
#include "scanner/CatalogueFormat.h"
#include "scanner/ScannerSCSI.h"
#include "settings/ImageDescription.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"

namespace {

// Motor numbers of the move command (a bit mask) and its sub-commands.
constexpr std::uint8_t kMotorDrum = 1;
constexpr std::uint8_t kMotorFeeder = 8;
constexpr std::uint8_t kMotorDrawer = 16;
constexpr std::uint8_t kMotorsStrip = 24;
constexpr std::uint8_t kMoveAbsolute = 3;
constexpr std::uint8_t kMoveHome = 5;
constexpr std::uint8_t kMoveFeeder = 7;
constexpr std::uint8_t kMoveAlign = 8;
// Firmware revisions below this one need the feeder wiggled back after a release.
constexpr std::int16_t kFeederRecoveryRevision = 162;
constexpr int kFrameTries = 3;
constexpr std::int32_t kDefaultFeederHome = -122500;

} // namespace

CScannerSCSI::SQuickCalibration CScannerSCSI::QuickCalibrateForCheck() {
    SQuickCalibration calibration;
    calibration.result = static_cast<std::int16_t>(QuickCalibrate());
    calibration.lineStep = std::max<std::int16_t>(fLineStep, 1);
    calibration.exposure = fCalibrationRecord.integrationTime;
    calibration.shutter = fShutterValue;
    calibration.darkReference = fDarkReferenceLevel;
    for (std::size_t c = 0; c < 3; ++c)
        calibration.whiteMeans[c] = static_cast<std::int32_t>(fWhiteMeans[c]);
    return calibration;
}

std::uint16_t CScannerSCSI::WaitWhileBusy() {
    if (fInterface == nullptr)
        return 0;
    const std::uint32_t limit =
        static_cast<std::uint32_t>(std::max(fInterface->GetTimeout(), 0)) / (5 * kTickMilliseconds) + 1;
    std::uint16_t busy = 0;
    for (std::uint32_t i = 0; (busy = PollBusy()) != 0; ++i) {
        if (IsScanAborted() || CancelRequested())
            break;
        if (i >= limit) {
            SetScanAbort();
            break;
        }
    }
    return busy;
}

bool CScannerSCSI::WaitReadyAndIdle() {
    WaitUntilReady(false);
    return WaitWhileBusy() == 0;
}

int CScannerSCSI::GetFeederCapacity() const {
    switch (GetFeederType()) {
    case 1:
        return 10;
    case 2:
        return 50;
    default:
        return 0;
    }
}

std::int32_t CScannerSCSI::GetDrumReference() {
    if (fInterface == nullptr || GetGeneration() != 2)
        return 0;
    fDrumPage.ReadCopy(fInterface, 1);
    const EDrumPosition field = fModel != 13               ? EDrumPosition::eHome
                                : fFeederVariant == 7      ? EDrumPosition::eTransportA
                                                           : EDrumPosition::eTransportB;
    std::int32_t value = fDrumPage.GetPosition(field);
    if (value == -1 && fModel == 13 && fFeederVariant == 6)
        value = fDrumPage.GetPosition(EDrumPosition::eHome);
    if (value == -1) {
        fDrumPage.ReadCopy(fInterface, 2);
        value = fDrumPage.GetPosition(field);
        fDrumPage.ReadCopy(fInterface, 1);
    }
    if (value != -1)
        return value;
    switch (fModel) {
    case 5:
    case 12:
    case 14:
    case 15:
        return 26500;
    case 9:
        return 159000;
    case 10:
        return -38000;
    case 13:
        return fFeederVariant == 7 ? -19200 : 26500;
    default:
        return 0;
    }
}

std::int32_t CScannerSCSI::GetDrumPosition() {
    if (GetGeneration() != 2)
        return 0;
    const bool strip = fOpticsKind == 2 && fFrameClass == 5;
    return GetMotorPosition(strip ? kMotorFeeder : kMotorDrum, 0);
}

bool CScannerSCSI::IsStripLoaded() {
    if (fOpticsKind != 2)
        return false;
    if (GetGeneration() == 2) {
        fStatusPage.ReadCopy(fInterface, 1);
        return fStatusPage.IsFilmStripLoaded();
    }
    return (fInquiry[80] & 0x10) != 0;
}

std::int16_t CScannerSCSI::PositionFeeder(std::int32_t slot) {
    if (GetGeneration() != 2 || fStatusPage.GetFeederKind() == 0 || fInterface == nullptr)
        return 0;
    WaitReadyAndIdle();
    if (slot == -1) {
        MoveMotor(kMotorFeeder, 0, kMoveHome, 0);
        WaitWhileBusy();
        return 0;
    }
    const int capacity = GetFeederCapacity();
    const std::int32_t at = GetMotorPosition(kMotorFeeder, 0);
    if (at > 0 && at < capacity)
        fFeederPosition = static_cast<std::uint8_t>(at);
    if (slot != fFeederPosition && fFeederPosition > 0) {
        MoveMotor(kMotorFeeder, 0, kMoveFeeder, 0);
        WaitWhileBusy();
        if (GetFeederType() == 1) {
            bool inPlace = false;
            for (int attempt = 0; attempt < kFrameTries && !inPlace; ++attempt) {
                inPlace = IsFrameInPlace();
                if (inPlace || fFirmwareVersion >= kFeederRecoveryRevision)
                    continue;
                MoveMotor(kMotorFeeder, fFeederPosition, kMoveFeeder, 0);
                WaitWhileBusy();
                MoveMotor(kMotorFeeder, 0, kMoveFeeder, 1);
                WaitWhileBusy();
            }
            if (!inPlace) {
                const std::int32_t reference = GetDrumReference();
                std::int32_t feederHome = fDrumPage.GetPosition(EDrumPosition::eFeederHome);
                if (feederHome == -1)
                    feederHome = kDefaultFeederHome;
                MoveMotor(kMotorDrum, reference + feederHome, kMoveAbsolute, 0);
                ShowCatalogueText(GetCatalogueMessage(kSectionScanner, 11));
                SetScanMode(kModeHome, 0, true);
                WaitUntilReady(false);
                return ReportSenseCodes() ? -1 : -2;
            }
        }
    }
    MoveFeederTo(slot, 0);
    fFeederPosition = static_cast<std::uint8_t>(slot);
    WaitUntilReady(false);
    return ReportSenseCodes() ? -1 : 0;
}

std::int16_t CScannerSCSI::MoveFeederTo(std::int32_t slot, std::uint8_t flag) {
    const std::int32_t at = GetMotorPosition(kMotorFeeder, 0);
    if (GetFeederType() == 2 && slot > 0 && slot < at && at < GetFeederCapacity()) {
        MoveMotor(kMotorFeeder, slot == 1 ? 1 : slot - 1, kMoveFeeder, 4);
        WaitWhileBusy();
        if (slot == 1) {
            MoveMotor(kMotorFeeder, 0, kMoveHome, 0);
            WaitWhileBusy();
        }
    }
    const std::int16_t result = MoveMotor(kMotorFeeder, slot, kMoveFeeder, flag);
    WaitWhileBusy();
    return result;
}

bool CScannerSCSI::IsFrameInPlace() {
    if (GetGeneration() != 2 || fInterface == nullptr)
        return true;
    const SQuickCalibration calibration = QuickCalibrateForCheck();
    const int step = std::max<int>(calibration.lineStep, 1);
    const std::uint32_t width = fLineLength / static_cast<std::uint32_t>(step);
    SetScanWindow(static_cast<std::int32_t>(calibration.exposure), 0, 0, width, 1, static_cast<std::int16_t>(step), 0, 0);
    SetShutter(calibration.shutter, 0);
    MoveMotor(kMotorDrum, 0, kMoveHome, 0);
    if (ReportSenseCodes())
        return false;
    SetScanMode(kModeFrameID, 0, true);
    const std::int32_t drum = GetDrumPosition();

    const double centre = static_cast<double>(static_cast<std::uint32_t>(fFocusTable[15][2])) / step;
    const double perCm = fResolution / (step * 2.54);
    const std::int32_t brightLimit = std::min(3 * calibration.darkReference, 1000);
    const std::int32_t darkLimit = std::max(2 * calibration.whiteMeans[1] / 3, 2500);
    // Lines begin with the reference pixels; the indexes below count them.
    fLineStep = static_cast<std::int16_t>(step);
    const std::uint32_t pixels = width + GetLeadInPixels();
    std::vector<std::uint16_t> line(static_cast<std::size_t>(pixels) * 3);
    // Samples of green in [from, to) (clipped to the line) that pass `test`.
    auto count = [&](double from, double to, auto test) {
        const auto first = static_cast<std::int64_t>(std::max(0.0, std::ceil(from)));
        const auto end = static_cast<std::int64_t>(std::min<double>(pixels, std::ceil(to)));
        int n = 0;
        for (std::int64_t i = first; i < end; ++i)
            if (test(static_cast<std::int32_t>(line[static_cast<std::size_t>(3 * i + 1)])))
                ++n;
        return n;
    };
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (ReadScanData(line.data(), pixels * 3, false, 0, 1, 1) != 0 || IsScanAborted() || CancelRequested())
            return false;
        const auto bright = [&](std::int32_t v) { return v > brightLimit; };
        const auto dark = [&](std::int32_t v) { return v < darkLimit; };
        const bool outer = count(centre - 5.5 * perCm, centre - 2.2 * perCm, bright) < 10 &&
                           count(centre + 2.2 * perCm, centre + 5.5 * perCm, bright) < 10;
        const bool middle = count(centre - 1.5 * perCm, centre + 1.5 * perCm, dark) < 10;
        if (outer && middle)
            return true;
        // A frame not over the light moves the drum 1000 steps on from where the check
        // began: forward when the film centre was dark, back when film showed outside it.
        MoveMotor(kMotorDrum, middle ? drum - 1000 : drum + 1000, kMoveAbsolute, 0);
    }
    return false;
}

std::uint16_t CScannerSCSI::MoveToOffset(float cm) {
    WaitWhileBusy();
    SetScanMode(kModeHome, 0, true);
    WaitWhileBusy();
    const std::int32_t a = GetMotorPosition(kMotorFeeder, 0);
    const std::int32_t b = GetMotorPosition(kMotorDrawer, 0);
    if (std::abs(static_cast<std::int64_t>(a) - b) > 10)
        MoveMotor(kMotorDrawer, a, kMoveAlign, 0);
    MoveMotor(kMotorsStrip, a - static_cast<std::int32_t>(cm * static_cast<float>(kStripStepsPerCm)), kMoveAbsolute, 0);
    return WaitWhileBusy();
}

std::int16_t CScannerSCSI::CheckFilmFree(std::int32_t position, bool& free) {
    free = false;
    const std::uint8_t resizeLevel = fImageDescription != nullptr ? fImageDescription->m_resizeLevel : 1;
    if (fImageDescription != nullptr)
        fImageDescription->m_resizeLevel = 1;
    CalibrateBlackOffset(false);
    CFrameManager* frames = GetFrameManager();
    const std::int32_t frame = fModel == 13 && frames != nullptr ? frames->GetDefaultFrameID() : 1;
    SetFocusForFrame(frame, -1, false);
    if (fImageDescription != nullptr)
        fImageDescription->m_resizeLevel = resizeLevel;
    const std::uint32_t width = fLineLength / 4;
    SetScanWindow(6000, 0, 0, width, 1, 4, 0, 0);
    WaitUntilReady(false);
    if (position == -1)
        SetScanMode(kModeWhiteCalibration, 0, true);
    else
        MoveMotor(kMotorDrum, position, kMoveAbsolute, 0);
    WaitWhileBusy();
    fMainboardPage.ReadCopy(fInterface, 1);
    const std::uint32_t pixels = width + 6;
    std::vector<std::uint16_t> line(static_cast<std::size_t>(pixels) * 3);
    ReadScanData(line.data(), pixels * 3, false, 0, 1, 1);
    if (CheckStopButton() || CancelRequested())
        return 1;
    std::int32_t smallest = 0x7FFFFFFF;
    std::int32_t largest = 0;
    for (std::uint32_t centre : {500u, 1000u, 1500u}) {
        for (std::uint32_t c = 0; c < 3; ++c) {
            std::int64_t sum = 0;
            for (std::uint32_t i = centre - 20; i < centre + 20; ++i)
                sum += i < pixels ? line[3 * i + c] : 0;
            const auto mean = static_cast<std::int32_t>(sum / 40);
            smallest = std::min(smallest, mean);
            largest = std::max(largest, mean);
        }
    }
    free = smallest > 10000 && (largest - smallest) * 5 < largest;
    return 0;
}

std::uint16_t CScannerSCSI::PrepareStripScan(CImageDescription* description, CProgress* progress, bool goHome) {
    fPrepareOnly = true;
    if (progress != nullptr && progress->GetText().empty())
        progress->SetText(GetCatalogueMessage(kSectionScannerProgress, 6).c_str());
    SetScanMode(kModeWhiteCalibration, 0, true);
    WaitWhileBusy();
    const std::int32_t position = GetDrumPosition() + 25000;
    bool free = false;
    std::uint16_t result = static_cast<std::uint16_t>(CheckFilmFree(position, free));
    for (int retry = 0; result == 0 && !free && retry < 4; ++retry) {
        MoveToOffset(-3.0f);
        result = static_cast<std::uint16_t>(CheckFilmFree(position, free));
    }
    if (result == 0 && !free)
        result = 17;
    if (result == 0) {
        result = StartScan(description, false, progress, 0, 0, nullptr, false, 0);
        if (result == 0 && !goHome) {
            MoveToOffset(2.0f);
            fPrepareOnly = false;
            return 0;
        }
    }
    if (goHome)
        GoHome();
    if (result != 0)
        ReportSenseCodes();
    fPrepareOnly = false;
    return result;
}

void CScannerSCSI::UnloadFilm() {
    RefreshIdentity();
    if (!fConnected)
        return;
    if (HasCapability(kCapabilityFeeder) && fStatusPage.GetFeederKind() != 0) {
        ShowCatalogueText(GetCatalogueMessage(kSectionScanner, 36));
        return;
    }
    if (!AskMessageQuestion(4, 21))
        return;
    MoveMotor(kMotorDrum, 0, kMoveHome, 0);
    WaitWhileBusy();
    SetScanMode(kModeBlackCalibration, 0, true);
    MoveMotor(kMotorDrum, GetDrumPosition() - 20000, kMoveAbsolute, 0);
    WaitWhileBusy();
    OpenDrum();
}

void CScannerSCSI::OpenDrum() {
    std::uint8_t data[4] = {0x07, 0x03, 0x00, 0x01};
    SendSimple(0xE4, sizeof data, 0x00000100u, data);
    Delay(10, false);
}

void CScannerSCSI::SetStripParameters(bool firstFrame, float pitch, float margin) {
    fStripFirstFrame = firstFrame;
    fStripPitch = pitch;
    fStripMargin = margin;
    fStripGapPositions = {0, 0};
}

void CScannerSCSI::SendDumpSample(bool second) {
    if (GetGeneration() != 2 || fInterface == nullptr)
        return;
    const std::uint8_t kind = fOwnTypeFrame ? 2 : (fModel == 9 ? 8 : 1);
    const std::uint8_t first = second ? 0 : 1;
    SendSimple(0xD4, 0, (static_cast<std::uint32_t>(kind) << 8) | first, nullptr);
    WaitUntilReady(false);
}
