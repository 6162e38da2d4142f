// CScannerSCSI: measuring the apertures of a holder whose code the frame list does not know.
// The drum is stepped along the holder while one line at a time is read at the sensor's
// centre: dark is the holder, bright an aperture. Each aperture's start and end edge and its
// width across the line make one entry of a user holder.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/AppState.h"
#include "film/Frame.h"
#include "film/FrameManager.h"
#include "scanner/CatalogueFormat.h"
#include "scanner/ScannerProgressWindow.h"
#include "scanner/ScannerSCSI.h"
#include "settings/ImageDescription.h"
#include "settings/Progress.h"

namespace {

constexpr std::int16_t kMessageSection = 9;

float Round(double value, int decimals) {
    const double scale = decimals == 2 ? 100.0 : 10.0;
    return static_cast<float>(std::round(value * scale) / scale);
}

// How an aperture search ended: found, or 1 end of the holder, 2 no dark before the
// aperture, 3 not bright after its start, 4 no room for the end, 5 two short apertures.
struct SApertureSearch {
    int code = 0;
    double start = 0.0;
    double end = 0.0;
    double width = 0.0;
};

} // namespace

// The mean of 100 green samples around the sensor's centre with the drum at `cm` past the
// drum reference; negative when stopped. `line` keeps the samples read.
double CScannerSCSI::MeasureAtDrum(double cm, std::vector<std::uint16_t>& line) {
    MoveMotor(1, fMeasureReference + static_cast<std::int32_t>(std::lround(cm * kDrumStepsPerCm)), 3, 0);
    WaitWhileBusy();
    const std::uint32_t pixels = static_cast<std::uint32_t>(line.size() / 3);
    if (ReadScanData(line.data(), 3 * pixels, false, 0, 1, 1) != 0 || StopOrCancel())
        return -1.0;
    const int step = std::max<int>(fLineStep, 1);
    const std::int64_t centre = GetCCDCentre() / step + GetLeadInPixels();
    const std::int64_t first = std::clamp<std::int64_t>(centre - 50, 0, pixels);
    const std::int64_t end = std::clamp<std::int64_t>(centre + 50, first, pixels);
    double sum = 0.0;
    for (std::int64_t p = first; p < end; ++p)
        sum += line[static_cast<std::size_t>(3 * p + 1)];
    return end > first ? sum / static_cast<double>(end - first) : 0.0;
}

std::uint16_t CScannerSCSI::MeasureHolder(std::vector<SMeasuredAperture>& apertures) {
    apertures.clear();
    if (fConnected)
        RefreshIdentity();
    if (!fConnected)
        Reconnect();
    if (!fConnected)
        return 3;
    CFrameManager* frames = GetFrameManager();
    if (frames == nullptr)
        return kHolderMeasureFailed;
    const bool buttonModel = HasCapability(kCapabilityScanButton) && GetFeederType() == 0;
    if (buttonModel)
        SetControlBit(1, 7);
    // The measurement's own progress window, which the custom frame window has none of.
    CScannerProgressWindow window(fProgress, GetCatalogueMessage(kMessageSection, 7));
    ResetScanAbort();
    const std::uint32_t savedFrame = fImageDescription != nullptr ? fImageDescription->m_frame : 0;
    const std::uint8_t savedAperture =
        fImageDescription != nullptr ? fImageDescription->m_framePosition : 255;
    auto finish = [&](std::uint16_t result) {
        window.Close();
        SetScanMode(kModeHome, 0, true);
        if (fImageDescription != nullptr) {
            fImageDescription->m_frame = savedFrame;
            fImageDescription->m_framePosition = savedAperture;
        }
        if (buttonModel)
            SetControlBit(2, 7);
        ResetScanAbort();
        return result;
    };

    std::int32_t measured = 12;
    if (GetFeederType() == 2)
        measured = 44;
    else if (HasCapability(kCapabilityHolderSensing) && fStatusPage.IsSlipSet())
        measured = 31;
    else if (fModel == 12 || fModel == 14 || fModel == 15)
        measured = 2;
    else if (fModel == 11)
        measured = 39;
    SetFocusForFrame(measured, 255, false);

    std::uint16_t code = 0;
    SQuickCalibration calibration;
    if (fModel != 11) {
        if (fProgress != nullptr)
            fProgress->SetText(GetCatalogueMessage(kMessageSection, 8).c_str());
        bool empty = false;
        bool codeRead = false;
        if (const std::int16_t result = ReadHolderCode(empty, codeRead, code); result != 0)
            return finish(static_cast<std::uint16_t>(result));
        if (empty)
            return finish(kHolderEmpty);
        calibration = fHolderCalibration;
        if (frames->FindHolderFrame(code) == -2) {
            std::int32_t adopted = -2;
            frames->ApplyCourtesy(code, adopted);
        }
    } else {
        calibration = QuickCalibrateForCheck();
        if (calibration.result != 0)
            return finish(static_cast<std::uint16_t>(calibration.result));
        const int step = std::max<int>(calibration.lineStep, 1);
        fLineStep = static_cast<std::int16_t>(step);
        try {
            SetScanWindow(static_cast<std::int32_t>(calibration.exposure), 0, 0,
                          fLineLength / static_cast<std::uint32_t>(step), 1, static_cast<std::int16_t>(step),
                          0, 0);
        } catch (const std::runtime_error&) {
            return finish(1);
        }
        SetShutter(calibration.shutter, 0);
    }

    // The stretch of the drum to search (cm past the drum reference).
    const double base = fModel == 11 ? 5.86 : 2.9;
    const double s = base - 1.6;
    const CFrame* frame = FindScanFrame(measured, 255);
    const float classLength = frames->GetModelTableEntry(frame != nullptr ? frame->fFrameClass : 0);
    double length = 0.0;
    if (fModel == 11)
        length = 15.4;
    else if (frames->FindHolderFrame(code) == -2)
        length = code < 0x4000 ? CFrameManager::GetUnknownHolderLength(code) : 28.0;
    else if (code == 0x7705 || code == 0x770B || code == 0x770C)
        length = 22.5;
    else if (code >= 0x7706 && code <= 0x7708)
        length = 16.5;
    else
        length = classLength;
    if (classLength > 0.0f)
        length = std::min(length, static_cast<double>(classLength));
    const double end = s + 2.6 + length;

    fMeasureReference = GetDrumReference();
    const double G = calibration.whiteMeans[1];
    const double dark = G * 8.0 / 15.0;
    const double bright = G * 4.0 / 5.0;
    const int step = std::max<int>(fLineStep, 1);
    const double perCm = fResolution / (step * 2.54);
    std::vector<std::uint16_t> line(
        3 * std::size_t(fLineLength / static_cast<std::uint32_t>(step) + GetLeadInPixels()));
    bool stopped = false;
    auto measure = [&](double cm) {
        const double value = MeasureAtDrum(cm, line);
        if (value < 0.0)
            stopped = true;
        return value;
    };
    auto showPosition = [&](double cm) {
        if (fProgress == nullptr)
            return;
        const std::string text =
            std::to_string(static_cast<int>(cm)) + " " + GetCatalogueMessage(kMessageSection, 9);
        fProgress->SetText(text.c_str());
    };
    // The aperture's width across the line at the centre: bright samples on both sides,
    // each side ending after three dark ones (cm).
    auto measureWidth = [&]() {
        const auto pixels = static_cast<std::int64_t>(line.size() / 3);
        const std::int64_t centre =
            std::clamp<std::int64_t>(GetCCDCentre() / step + GetLeadInPixels(), 0, pixels - 1);
        auto walk = [&](int direction) {
            std::int64_t last = centre;
            int darkRun = 0;
            for (std::int64_t p = centre; p >= 0 && p < pixels && darkRun < 3; p += direction) {
                if (line[static_cast<std::size_t>(3 * p + 1)] > dark) {
                    last = p;
                    darkRun = 0;
                } else {
                    ++darkRun;
                }
            }
            return last;
        };
        return perCm > 0.0 ? static_cast<double>(walk(1) - walk(-1) + 1) / perCm : 0.0;
    };
    auto search = [&](double from, double startLimit) {
        SApertureSearch result;
        if (!(from + 1.2 < startLimit)) {
            result.code = 1;
            return result;
        }
        if (measure(from) > dark || stopped) {
            result.code = stopped ? 0 : 2;
            return result;
        }
        double x = from + 0.6;
        for (;; x += 0.2) {
            if (x > startLimit) {
                result.code = 1;
                return result;
            }
            showPosition(x);
            const double value = measure(x);
            if (stopped)
                return result;
            if (value >= bright)
                break;
        }
        result.width = measureWidth();
        for (;;) {
            x -= 0.025;
            if (x < from) {
                result.code = 2;
                return result;
            }
            const double value = measure(x);
            if (stopped)
                return result;
            if (value <= dark)
                break;
        }
        result.start = x;
        double y = x + 0.4;
        if (!(y + 0.2 < end)) {
            result.code = 4;
            return result;
        }
        if (measure(y) < bright || stopped) {
            result.code = stopped ? 0 : 3;
            return result;
        }
        for (;;) {
            y += 0.2;
            if (y > end) {
                result.code = 4;
                return result;
            }
            showPosition(y);
            const double value = measure(y);
            if (stopped)
                return result;
            if (value <= dark)
                break;
        }
        y -= 0.3;
        if (y < result.start)
            y = result.start - 0.15;
        for (;;) {
            y += 0.025;
            const double value = measure(y);
            if (stopped)
                return result;
            if (value <= dark || y > end)
                break;
        }
        result.end = y;
        return result;
    };

    double from = s;
    double startLimit = end;
    int shortInRow = 0;
    std::vector<SApertureSearch> found;
    for (;;) {
        const SApertureSearch result = search(from, startLimit);
        if (stopped)
            return finish(1);
        if (result.code != 0) {
            if (result.code == 1 && !found.empty())
                break;
            return finish(kHolderMeasureFailed);
        }
        from = result.end + 0.4;
        if (result.end - result.start <= 1.2) {
            if (++shortInRow >= 2)
                return finish(kHolderMeasureFailed);
            startLimit = result.end + 1.61;
            continue;
        }
        shortInRow = 0;
        startLimit = from + 1.21;
        found.push_back(result);
    }

    float largestFraming = 0.0f;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const SApertureSearch& f = found[i];
        SMeasuredAperture entry;
        entry.code = code;
        entry.number = static_cast<std::uint8_t>(i + 1);
        entry.offset = Round(f.start - base, 2);
        entry.length = Round(f.end - f.start, 1);
        entry.width = Round(f.width, 1);
        double framing = f.start - 0.35 - base;
        if (std::abs(framing) < 0.15)
            framing = 0.0;
        entry.framingOffset = Round(framing, 2);
        entry.framingLength = Round(f.end - f.start + 0.7, 1);
        entry.framingWidth = Round(f.width + 0.4, 1);
        largestFraming = std::max(largestFraming, entry.framingWidth);
        apertures.push_back(entry);
    }
    if (found.size() >= 2) {
        SMeasuredAperture whole;
        whole.code = code;
        whole.number = 0;
        whole.framingOffset = apertures.front().framingOffset;
        whole.framingLength = Round(found.back().end - found.front().start + 0.7, 2);
        whole.framingWidth = largestFraming;
        apertures.push_back(whole);
    }
    return finish(0);
}
