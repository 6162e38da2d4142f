// CScannerSCSI: procedures of the service windows: the per-holder light bytes, the measurement
// of the drum's and the flatbed's home positions, the positioning for the scanner monitor
// and the memory test.
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "devices/HWInterface.h"
#include "film/Frame.h"
#include "film/FrameManager.h"
#include "platform/Clock.h"
#include "scanner/ScannerSCSI.h"
#include "settings/ImageDescription.h"

std::uint8_t* CScannerSCSI::GetHolderLightByte(std::int32_t frameType) {
    CFrameManager* frames = GetFrameManager();
    if (frames == nullptr)
        return nullptr;
    const std::int32_t type = frames->GetFrameType(frameType);
    const CFrame* frame = frames->FindFrame(type, true);
    if (frame == nullptr || !frame->fOwnType || type < 22 || type > 24)
        return nullptr;
    return &fTableLight[static_cast<std::size_t>(type - 22)];
}

void CScannerSCSI::PrepareHolderLight(std::int32_t frameType) {
    SetFocusForFrame(frameType, -1, false);
    if (GetGeneration() != 1)
        return;
    GoHome();
    PrimeSensor();
    Delay(120, false);
    ReduceLightLevel(GetDivisor(std::max<int>(fStepCount - 1, 0)));
    GoHome();
    if (std::uint8_t* light = GetHolderLightByte(frameType))
        *light = fStoredLightLevel;
}

std::uint16_t CScannerSCSI::RunServiceWhiteCalibration(CProgress* progress) {
    const bool reuse = IsKeyDown(kKeyAlt);
    const std::int32_t holderA = fOpticsKind == 2 ? 22 : 5;
    RefreshIdentity();
    if (!fConnected)
        Reconnect();
    if (!fConnected) {
        fTablesLoaded = false;
        return 3;
    }
    std::int32_t last = holderA;
    if (!reuse) {
        const bool button = HasCapability(kCapabilityScanButton) && fStatusPage.GetFeederKind() == 0;
        if (button) {
            SetControlBit(1, 7);
            IsScanButtonPressed();
        }
        ResetScanAbort();
        const bool lightModels = fModel == 7 || fModel == 8;
        std::uint16_t result = 0;
        for (int i = 0; i < 2; ++i) {
            result = MeasureCalibrationTables(holderA, 1, progress, false);
            if (result != 0 || IsKeyDown(kKeyAlt))
                break;
        }
        if (lightModels)
            PrepareHolderLight(holderA);
        for (int i = 0; i < fStepCount && (result == 0 || IsKeyDown(kKeyAlt)); ++i)
            result = MeasureCalibrationTables(holderA, GetDivisor(i), progress, true);
        // The second (and on the strip scanners the third) holder type: a first pass at
        // the finest step, then every step.
        auto measureHolder = [&](std::int32_t type) {
            if (lightModels)
                PrepareHolderLight(type);
            result = MeasureCalibrationTables(type, GetDivisor(0), progress, false);
            for (int i = 0; i < fStepCount && result == 0; ++i)
                result = MeasureCalibrationTables(type, GetDivisor(i), progress, true);
            last = type;
        };
        if (result == 0)
            measureHolder(fOpticsKind == 2 ? 23 : 4);
        if (result == 0 && fOpticsKind == 2)
            measureHolder(24);
        if (button) {
            SetControlBit(2, 7);
            IsScanButtonPressed();
        }
        ResetScanAbort();
        if (result != 0) {
            fTablesLoaded = false;
            return result;
        }
    }
    const int set = fOpticsKind == 2 && !IsStripLoaded() && IsOwnTypeFrame(FindScanFrame(last, 255)) ? 1 : 0;
    SaveStoredTables(set, reuse);
    fTablesLoaded = true;
    return 0;
}

namespace {

// The search parameters of a model's home-position measurement.
struct SHomeSearch {
    std::int32_t start = 0;
    std::int32_t end = 0;
    bool up = false;
    std::uint32_t p1 = 600;
    std::uint32_t p2 = 5400;
    bool startDark = false;   // else bright
    bool firstBright = false; // else the centre pattern
};

} // namespace

std::int32_t CScannerSCSI::MeasureHomePosition(bool flatbed) {
    constexpr std::uint8_t kDrum = 1;
    constexpr std::uint8_t kAbsolute = 3;
    CFrameManager* frames = GetFrameManager();
    const std::uint8_t resizeLevel = fImageDescription != nullptr ? fImageDescription->m_resizeLevel : 1;
    if (fImageDescription != nullptr)
        fImageDescription->m_resizeLevel = 1;
    const std::int32_t frame = fModel == 13 && frames != nullptr ? frames->GetDefaultFrameID() : (flatbed ? 17 : 1);
    CalibrateBlackOffset(false);
    SetFocusForFrame(frame, -1, false);
    SetScanWindow(15000, 0, 0, fLineLength / 4, 1, 4, 0, 0);
    WaitUntilReady(false);
    MoveMotor(kDrum, 0, 5, 0);
    WaitWhileBusy();
    SetScanMode(kModeWhiteCalibration, 0, true);

    SHomeSearch s;
    switch (fModel) {
    case 5:
    case 12:
    case 14:
    case 15:
        s.start = 5000;
        s.end = -35000;
        break;
    case 9:
        if (flatbed)
            s = {40000, 60000, true, 600, 5400, true, true};
        else
            s = {180000, 143000, false, 600, 5400, false, false};
        break;
    case 10:
        s.start = -30000;
        s.end = -67000;
        break;
    case 11:
        s = {0, 35000, true, 600, 5400, false, false};
        break;
    case 13: {
        const std::int32_t reference = GetDrumReference();
        s = {reference + 15000, reference + 45000, true, 1200, 4800, true, true};
        break;
    }
    default:
        break;
    }

    const std::uint32_t n = (fLineLength / 4 + 6) * 3;
    std::vector<std::uint16_t> line(n);
    std::array<std::int32_t, 3> means{};
    // Reads the line at the drum's present position; false on a stop.
    auto read = [&]() {
        std::fill(line.begin(), line.end(), 0);
        ReadScanData(line.data(), n, false, 0, 1, 1);
        if (CheckStopButton())
            return false;
        const std::uint32_t at[3] = {s.p1, 3000, s.p2};
        for (int k = 0; k < 3; ++k) {
            std::int64_t sum = 0;
            for (std::uint32_t i = at[k] - 20; i < at[k] + 20; ++i)
                sum += i < n ? line[i] : 0;
            means[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(sum / 40);
        }
        return true;
    };
    auto move = [&](std::int32_t position) {
        MoveMotor(kDrum, position, kAbsolute, 0);
        WaitWhileBusy();
    };
    const auto allAtLeast = [&] { return means[0] >= 3000 && means[1] >= 3000 && means[2] >= 3000; };
    const auto allAtMost = [&] { return means[0] <= 3000 && means[1] <= 3000 && means[2] <= 3000; };
    const auto bright = [&] { return means[0] > 3000 && means[1] > 3000 && means[2] > 3000; };
    const auto dark = [&] { return means[0] < 3000 && means[1] < 3000 && means[2] < 3000; };
    const auto centre = [&] { return means[0] < 3000 && means[2] < 3000 && means[1] > 3000; };

    std::int32_t result = 0;
    [&] {
        move(s.start);
        if (!read() || !(s.startDark ? allAtMost() : allAtLeast())) {
            result = -1;
            return;
        }
        std::int32_t x = s.start;
        std::int32_t e = s.end;
        const int direction = s.up ? 1 : -1;
        const auto reached = [&](int dir) { return dir < 0 ? x <= e : x >= e; };
        for (;;) {
            if (reached(direction))
                return; // nothing found: 0
            x += 500 * direction;
            move(x);
            if (!read()) {
                result = -1;
                return;
            }
            if (s.firstBright ? bright() : centre())
                break;
        }
        if (!s.up)
            e -= 7000;
        else if (fModel == 11)
            e += 7000;
        else
            e = x - 1000;
        const int fine = fModel == 11 ? 1 : -1;
        std::int32_t p = 0;
        for (;;) {
            if (reached(fine))
                return;
            x += 100 * fine;
            move(x);
            if (!read()) {
                result = -1;
                return;
            }
            if (dark()) {
                p = x;
                break;
            }
        }
        if (fModel == 11) {
            e = p - 7000;
            x = p + 600;
            bool found = false;
            while (x > e) {
                x -= 100;
                move(x);
                if (!read()) {
                    result = -1;
                    return;
                }
                if (centre()) {
                    p = x;
                    found = true;
                    break;
                }
            }
            result = found ? p - 7500 : 0;
            return;
        }
        result = fModel == 13 ? p - 32650 : p;
    }();
    if (fImageDescription != nullptr)
        fImageDescription->m_resizeLevel = resizeLevel;
    SetScanMode(kModeHome, 0, true);
    return result;
}

CMillisecondClock* CScannerSCSI::GetClock() {
    return GetSystemMillisecondClock();
}

std::int16_t CScannerSCSI::FindFrameOffset(std::int32_t& offset, bool reuse) {
    offset = 0;
    if (fInterface == nullptr)
        return 3;
    // The line search needs a frame set-up for its window; the holder's own is taken when
    // the scanner has none that fits.
    IsFocusSetupCurrent();
    try {
        return SearchDrumStart(offset, reuse);
    } catch (const std::runtime_error&) {
        // The window was refused and reported where it was built.
        offset = 0;
        return 1;
    }
}

std::int16_t CScannerSCSI::PositionForMonitor(std::int32_t frame, bool gearingOnly, bool keepDrum) {
    RefreshIdentity();
    if (!fConnected)
        Reconnect();
    if (!fConnected)
        return 3;
    std::int32_t drum = GetDrumPosition();
    if (GetGeneration() == 2)
        CalibrateBlackOffset(false);
    SetFocusForFrame(frame, -1, gearingOnly);
    if (GetGeneration() != 2) {
        GoHome();
        PrimeSensor();
        return 0;
    }
    if (!keepDrum) {
        drum = 40000;
    } else if (GetDrumPosition() != drum) {
        WaitUntilReady(false);
        MoveMotor(1, drum, 3, 0);
    }
    fDrumStart = drum + fDrumOffset;
    SetScanWindow(0, 0, 0, 7992, 1, 1, HasExtendedCommands() ? 2 : 0, 0);
    WaitUntilReady(false);
    SetScanMode(kModeMonitor, 0, true);
    return 0;
}

std::uint32_t CScannerSCSI::GetFrameLightLevel(std::int32_t frame) {
    if (frame == -1)
        frame = fImageDescription != nullptr ? static_cast<std::int32_t>(fImageDescription->m_frame) : 0;
    CFrameManager* frames = GetFrameManager();
    if (frames == nullptr)
        return 0;
    if (GetGeneration() == 2) {
        const std::int32_t kind = frames->GetFrameType(frame);
        std::uint32_t level = 0;
        if (kind == 4 || kind == 23)
            level = 39000;
        else if (kind == 5 || kind == 22)
            level = 55000;
        else if (kind == 24)
            level = 36000;
        return level / static_cast<std::uint32_t>(std::max<std::int16_t>(fLineStep, 1));
    }
    if (fOpticsKind == 2) {
        if (const std::uint8_t* light = GetHolderLightByte(frame))
            return *light;
    }
    return 0;
}

std::int16_t CScannerSCSI::TestScannerMemory() {
    if (GetGeneration() != 2 || fInterface == nullptr)
        return 0;
    ReportSenseCodes();
    const std::int16_t status = SendSimple(0x1D, 0, 0x000100u, nullptr);
    CProgress* const progress = fProgress;
    fProgress = nullptr;
    WaitUntilReady(false);
    fProgress = progress;
    return status;
}

bool CScannerSCSI::ReadInformationPages() {
    if (fInterface == nullptr)
        return false;
    fMainboardPage.ReadCopy(fInterface, 1);
    fExtConfPage.ReadCopy(fInterface, 1);
    fStatusPage.ReadCopy(fInterface, 1);
    return true;
}
