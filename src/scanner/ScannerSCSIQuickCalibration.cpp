// CScannerSCSI: the short calibrations of the focus, drum-offset and frame-finding scans
// (quick calibration over one white and one dark line, calibration for one frame), the test
// whether the recorded calibration is still current, the CCD centre from a centre
// measurement and the light level of older scanners.
#include <algorithm>
#include <cmath>

#include "core/AppState.h"
#include "devices/HWInterface.h"
#include "film/FrameManager.h"
#include "scanner/ScannerSCSI.h"
#include "settings/DebugManager.h"
#include "settings/ImageDescription.h"

namespace {

// Per colour, the mean of the pixels [first, end) of a line.
std::array<double, 3> ColourMeans(const std::vector<std::uint16_t>& line, std::int64_t first, std::int64_t end) {
    std::array<double, 3> sums{};
    const std::int64_t pixels = static_cast<std::int64_t>(line.size() / 3);
    first = std::clamp<std::int64_t>(first, 0, pixels);
    end = std::clamp<std::int64_t>(end, first, pixels);
    for (std::int64_t p = first; p < end; ++p)
        for (std::size_t c = 0; c < 3; ++c)
            sums[c] += line[static_cast<std::size_t>(3 * p) + c];
    for (double& sum : sums)
        sum = end > first ? sum / static_cast<double>(end - first) : 0.0;
    return sums;
}

} // namespace

std::uint8_t CScannerSCSI::GetModelStepDivisor() const {
    const int usable = GetStepsUsableAt(fResolution);
    return std::max<std::uint8_t>(GetDivisor(std::max(usable - 1, 0)), 1);
}

bool CScannerSCSI::ReadOneLine(std::vector<std::uint16_t>& line, std::uint32_t pixels) {
    line.assign(static_cast<std::size_t>(pixels) * 3, 0);
    return ReadScanData(line.data(), pixels * 3, false, 0, 1, 1) == 0 && !IsScanAborted();
}

std::uint16_t CScannerSCSI::QuickCalibrate() {
    if (CheckStopButton())
        return 1;
    CalibrateBlackOffset(false);
    const SCalibrationRecord& r = fCalibrationRecord;
    if (r.model == fModel && r.resolution == fResolution && fWhiteMeans[1] != 0.0f && r.integrationTime != 0 &&
        GetModelStepDivisor() >= r.lineStep)
        return 0;
    fWhiteMeans = {};
    fGainAverages = {};
    fLineStep = static_cast<std::int16_t>(std::min<int>(std::max<int>(fLineStep, 1), GetModelStepDivisor()));
    const std::uint32_t d = static_cast<std::uint32_t>(fLineStep);
    const std::uint32_t p = fLineLength / d;
    const std::int64_t e = p / 12;
    const std::uint32_t leadIn = GetLeadInPixels();
    const std::int16_t kind = HasExtendedCommands() ? 2 : 0;
    fFirstColumn = 0;
    fWindowStart = leadIn;
    fScanPixels = p + leadIn;
    fCalibrationPixels = fScanPixels;
    SetScanWindow(0, 0, 0, p, 1, fLineStep, kind, 0);
    WaitUntilReady(false);
    for (std::uint32_t i = 0; PollBusy() != 0 && i < 10000 && !IsScanAborted(); ++i) {
    }
    std::uint32_t exposure = 0;
    if (MeasureLight(exposure, true, 1, false) == 1)
        return 1;
    if (exposure == 0)
        exposure = ReadIntegrationTime(true);
    exposure = std::min<std::uint32_t>(exposure, 9000);
    SetScanWindow(static_cast<std::int32_t>(exposure), 0, 0, p, 1, fLineStep, kind, 0);
    std::vector<std::uint16_t> white;
    if (!ReadOneLine(white, fScanPixels))
        return 1;
    const std::int64_t centre = GetCCDCentre() / d + leadIn;
    const std::array<double, 3> centreMeans = ColourMeans(white, centre - 50, centre + 50);
    const std::array<double, 3> lineMeans = ColourMeans(white, leadIn + e, fScanPixels - e);
    for (std::size_t c = 0; c < 3; ++c)
        fWhiteMeans[c] = static_cast<float>(centreMeans[c]);
    SetScanMode(kModeBlackCalibration, 0, false);
    for (std::uint32_t i = 0; PollBusy() != 0 && i < 10000 && !IsScanAborted(); ++i) {
    }
    if (fInterface != nullptr)
        fInterface->RemoveSenseCode(0x0900);
    std::vector<std::uint16_t> dark;
    if (!ReadOneLine(dark, fScanPixels))
        return 1;
    // A black white line gives the neutral gain, never a division by zero.
    for (std::size_t c = 0; c < 3; ++c)
        fGainAverages[c] = lineMeans[c] >= 1.0 ? static_cast<float>(1.7406e8 / lineMeans[c]) : 10000.0f;
    const std::array<double, 3> darkMeans = ColourMeans(dark, leadIn + e, fScanPixels - e);
    fDarkReferenceLevel = static_cast<std::int32_t>((darkMeans[0] + darkMeans[1] + darkMeans[2]) / 3.0);
    fCalibrationRecord.integrationTime = ReadIntegrationTime(true);
    fCalibrationRecord.reuse = !IsDebugKeySet("ReuseOfWhite") || GetDebugKeyInt("ReuseOfWhite") != 1;
    fCalibrationRecord.resolution = fResolution;
    fCalibrationRecord.shutter = fShutterValue;
    fCalibrationRecord.lineStep = fLineStep;
    fCalibrationRecord.model = fModel;
    fCalibrationRecord.adaptiveLight = 0;
    fCalibrationRecord.calibrated = false;
    return 0;
}

std::uint16_t CScannerSCSI::CalibrateForFrame(std::int32_t frame, std::int32_t position) {
    if (GetGeneration() != 2)
        return 0;
    CalibrateBlackOffset(false);
    if (frame == -1) {
        frame = 1;
        position = 0;
        fLineStep = 4;
    }
    SetFocusForFrame(frame, position, false);
    if (fOwnTypeFrame)
        return 0;
    const std::uint32_t d = static_cast<std::uint32_t>(std::max<int>(fLineStep, 1));
    const std::uint32_t p = fLineLength / d;
    const std::uint32_t leadIn = GetLeadInPixels();
    const std::int16_t kind = HasExtendedCommands() ? 2 : 0;
    fFirstColumn = 0;
    fWindowStart = leadIn;
    fScanPixels = p + leadIn;
    fCalibrationPixels = fScanPixels;
    const std::size_t values = static_cast<std::size_t>(fScanPixels) * 3;
    fCalibrationRecord.integrationTime = 0;
    fDarkLevels.assign(values, 0);
    fDarkLevelsCopy.assign(values, 0);
    std::uint32_t exposure = 0;
    if (MeasureLight(exposure, true, 1, false) == 1)
        return 1;
    const auto lines = static_cast<std::uint32_t>(GetWhiteLineCount());
    SetScanWindow(static_cast<std::int32_t>(exposure), 0, 0, p, lines, fLineStep, kind, 0);
    fWhiteLevels.assign(std::max<std::size_t>(values, 3 * 8016), 0.0f);
    std::vector<std::uint64_t> sums(values, 0);
    std::uint32_t counted = 0;
    if (!ReadCalibrationLines(lines, 0, [&](std::uint32_t i, std::uint16_t* line) {
            if (i >= 6) {
                for (std::size_t j = 0; j < values; ++j)
                    sums[j] += line[j];
                ++counted;
            }
            return true;
        }))
        return 1;
    for (std::size_t j = 0; j < values && counted > 0; ++j)
        fWhiteLevels[j] = static_cast<float>(static_cast<double>(sums[j]) / counted);
    const std::int32_t adaptive = fImageDescription != nullptr ? fImageDescription->m_adaptiveLight : 0;
    if (adaptive > 0)
        SetScanWindow(static_cast<std::int32_t>(ReadIntegrationTime(true) * static_cast<std::uint32_t>(adaptive + 100) / 100),
                      0, 0, p, lines, fLineStep, kind, 0);
    SetScanMode(kModeBlackCalibration, 2, true);
    const auto n = static_cast<std::uint32_t>(std::max<std::int16_t>(GetDarkLineCount(), 0));
    std::vector<std::int64_t> darkSums(values, 0);
    std::uint32_t darkCounted = 0;
    if (!ReadCalibrationLines(n, 0, [&](std::uint32_t i, std::uint16_t* line) {
            if (i >= 6 && i + 4 < n) {
                for (std::size_t j = 0; j < values; ++j)
                    darkSums[j] += line[j];
                ++darkCounted;
            }
            return true;
        }))
        return 1;
    for (std::size_t j = 0; j < values && darkCounted > 0; ++j)
        fDarkLevels[j] = static_cast<std::int32_t>(darkSums[j] / darkCounted);
    fDarkLevelsCopy = fDarkLevels;
    SetScanWindow(static_cast<std::int32_t>(exposure), 0, 0, p, lines, fLineStep, kind, 0);
    ComputeGains(-1, frame);
    fCalibrationRecord.calibrated = false;
    return 0;
}

bool CScannerSCSI::IsCalibrationCurrent(CImageDescription* description) {
    if (GetGeneration() != 2 || fFreshOffsets || IsStripTransportActive())
        return false;
    if ((fModel == 12 || fModel == 15) && fResolution < 3000.0f)
        return false;
    const SCalibrationRecord& r = fCalibrationRecord;
    const int step = std::min<int>(GetStepDivisor(false, description), GetModelStepDivisor());
    return r.model == fModel && r.lineStep == step && r.resolution == fResolution && r.integrationTime != 0 &&
           r.integrationTime == fMainboardPage.GetIntegrationTime() && r.calibrated;
}

std::int32_t CScannerSCSI::ComputeCCDCentre(std::int32_t x1, double y1, std::int32_t x2, double y2) {
    // The model's nominal centre: entry 15 of its default focus rows (4000 without one).
    const std::int32_t nominal = NominalCCDCentre();
    std::int32_t centre = nominal;
    // Equal signals at both positions give no crossing: the nominal centre is kept.
    if (y1 != y2) {
        const double computed = x1 + y1 / (y1 - y2) * (x2 - x1);
        if (std::isfinite(computed) && std::abs(computed - nominal) <= 100.0) {
            centre = static_cast<std::int32_t>(computed);
            DebugLogPrintf("CCD center: %li\n", static_cast<long>(centre));
        } else {
            DebugLogPrintf("CCD center calculated: %li\tCCD center used:%li\n", static_cast<long>(computed),
                           static_cast<long>(nominal));
            if ((serviceAccessBits.load() & 0x2) != 0)
                ShowMessage(9);
        }
    }
    fChosenCCDCentre = centre;
    return centre;
}

void CScannerSCSI::ReduceLightLevel(std::int16_t lineStep) {
    if (GetGeneration() == 2)
        return;
    fStoredLightLevel = 100;
    const std::uint32_t d = static_cast<std::uint32_t>(std::max<int>(lineStep, 1));
    const std::uint32_t p = fLineLength / d;
    const std::int16_t kind = HasExtendedCommands() ? 2 : 0;
    std::vector<std::uint16_t> line;
    auto readLine = [&]() {
        SetScanWindow(0, 0, 0, p, 1, lineStep, kind, 1);
        WaitUntilReady(false);
        const bool read = ReadOneLine(line, p);
        SetScanWindow(0, 0, 0, p, 1, lineStep, kind, 1);
        return read;
    };
    for (int i = 0; i < 10; ++i)
        if (!readLine())
            return;
    while (fStoredLightLevel > 10) {
        if (!readLine())
            return;
        const auto bright = std::count_if(line.begin(), line.end(), [](std::uint16_t v) { return v > 14500; });
        if (bright < 99)
            break;
        --fStoredLightLevel;
    }
}
