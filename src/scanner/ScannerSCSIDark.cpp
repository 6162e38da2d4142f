// CScannerSCSI: the calibration sequence before a scan and the dark side of it: the dark
// levels of every sensor value, the dark noise, and the drift tracking of the dark level
// during a scan with the subtraction of the dark levels from every scanned line.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/ServiceLevel.h"
#include "devices/HWInterface.h"
#include "film/FrameManager.h"
#include "scanner/ScannerSCSI.h"
#include "scanner/StatLineVariance.h"
#include "scanner/StatMinMaxFilter.h"
#include "settings/DebugManager.h"
#include "settings/ImageDescription.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"

void CScannerSCSI::SDarkFit::Add(double x, double y) {
    ++count;
    sx += x;
    sy += y;
    sxy += x * y;
    sxx += x * x;
    syy += y * y;
}

double CScannerSCSI::SDarkFit::ValueAt(double x) const {
    if (count == 0)
        return 0.0;
    const double n = count;
    double slope = 0.0;
    const double denominator = sxx - sx * sx / n;
    if (count >= 2 && denominator != 0.0)
        slope = (sxy - sx * sy / n) / denominator;
    const double intercept = (sy - slope * sx) / n;
    return intercept + slope * x;
}

std::int16_t CScannerSCSI::GetDarkLineCount() const {
    const int key = GetDebugKeyInt("DarkLineCount");
    return key > 0 ? static_cast<std::int16_t>(key) : fDarkLineCount;
}

std::uint32_t CScannerSCSI::GetLeadInPixels() const {
    const int step = std::max<int>(fLineStep, 1);
    if (GetGeneration() == 2)
        return static_cast<std::uint32_t>(24 / step);
    return 0;
}

std::uint32_t CScannerSCSI::ReadIntegrationTime(bool reread) {
    if (GetGeneration() != 2)
        return 0;
    if (reread && fInterface != nullptr)
        fMainboardPage.ReadCopy(fInterface, 1);
    return fMainboardPage.GetIntegrationTime();
}

bool CScannerSCSI::IsDarkTrackingActive() const {
    if (!fDarkTrackingArmed || fLineStep > 2)
        return false;
    return GetGeneration() < 2 || fModel == 10 || fModel == 11 || fModel == 14 || fOwnTypeFrame;
}

void CScannerSCSI::ResetDarkTracking() {
    if (!IsDarkTrackingActive())
        return;
    fDarkFits = {};
    fDarkFitsCreated = true;
    fDarkLineIndex = 0;
}

void CScannerSCSI::ComputeDarkReference(const std::uint16_t* line, std::array<std::uint16_t, 3>& a,
                                        std::array<std::uint16_t, 3>& spread) const {
    const int d = std::max<int>(fLineStep, 1);
    const int zoneA = 6 / d;
    const int zoneBStart = (6 + d - 1) / d;
    const int zoneBEnd = 20 / d;
    for (int c = 0; c < 3; ++c) {
        // 16-bit sums and quotients, as the scanners' reference computation does.
        std::uint16_t sumA = 0;
        for (int p = 0; p < zoneA; ++p)
            sumA = static_cast<std::uint16_t>(sumA + line[3 * p + c]);
        std::uint16_t sumB = 0;
        for (int p = zoneBStart; p < zoneBEnd; ++p)
            sumB = static_cast<std::uint16_t>(sumB + line[3 * p + c]);
        const auto meanA = static_cast<std::uint16_t>(zoneA > 0 ? sumA / zoneA : 0);
        const int countB = zoneBEnd - zoneBStart;
        const auto meanB = static_cast<std::uint16_t>(countB > 0 ? sumB / countB : 0);
        a[static_cast<std::size_t>(c)] = meanA;
        spread[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(meanB - meanA);
    }
}

void CScannerSCSI::TrackDarkLine(const std::uint16_t* line) {
    if (!IsDarkTrackingActive() || !fDarkFitsCreated)
        return;
    std::array<std::uint16_t, 3> a{};
    std::array<std::uint16_t, 3> spread{};
    ComputeDarkReference(line, a, spread);
    const double x = fDarkLineIndex;
    for (std::size_t c = 0; c < 3; ++c) {
        fDarkFits[c].Add(x, a[c]);
        fDarkFits[3 + c].Add(x, static_cast<std::int16_t>(spread[c]));
    }
    ++fDarkLineIndex;
}

void CScannerSCSI::SubtractDark(std::uint16_t* line, std::uint32_t pixels) const {
    const bool tracking = IsDarkTrackingActive();
    std::array<double, 3> predicted{};
    std::array<double, 3> factor{1.0, 1.0, 1.0};
    for (std::size_t c = 0; c < 3; ++c)
        predicted[c] = fDarkReferenceA[c];
    if (tracking && fDarkFitsCreated && fDarkFits[3].count > 10) {
        for (std::size_t c = 0; c < 3; ++c) {
            predicted[c] = static_cast<std::uint16_t>(static_cast<std::int64_t>(fDarkFits[c].ValueAt(fDarkLineIndex)));
            const double spread = fDarkReferenceSpread[c];
            factor[c] = spread != 0.0 ? fDarkFits[3 + c].ValueAt(fDarkLineIndex) / spread : 1.0;
        }
    }
    const bool scaled = tracking && fDarkReferenceSpread[0] != 0 && fDarkReferenceSpread[1] != 0 &&
                        fDarkReferenceSpread[2] != 0;
    const std::uint32_t offset = GetGeneration() == 2 ? 3 * fFirstColumn : 0;
    const std::size_t levels = fDarkLevels.size();
    const std::uint32_t begin = 3 * fWindowStart;
    const std::uint32_t end = 3 * pixels;
    // Values beyond the dark levels lose nothing.
    const std::uint32_t covered =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(levels) - offset, begin, end));
    const std::int32_t* dark = fDarkLevels.data() + offset;
    if (!scaled) {
        for (std::uint32_t j = begin; j < covered; ++j) {
            const std::int32_t value = static_cast<std::int32_t>(line[j]) - dark[j];
            line[j] = static_cast<std::uint16_t>(std::clamp(value, 0, 65535));
        }
        return;
    }
    for (std::uint32_t j = begin; j < covered; ++j) {
        const std::size_t c = j % 3;
        const auto loss = static_cast<std::int64_t>((dark[j] - fDarkReferenceA[c]) * factor[c] + predicted[c]);
        const std::int64_t value = static_cast<std::int64_t>(line[j]) - loss;
        line[j] = static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 0, 65535));
    }
}

void CScannerSCSI::WriteDarkLevels() const {
    const std::string path = DataFile("DarkCal");
    if (path.empty())
        return;
    if (std::FILE* file = std::fopen(path.c_str(), "a")) {
        for (std::size_t j = 0; j + 2 < fDarkLevels.size(); j += 3)
            std::fprintf(file, "\n%li\t%li\t%li\t", static_cast<long>(fDarkLevels[j]), static_cast<long>(fDarkLevels[j + 1]),
                         static_cast<long>(fDarkLevels[j + 2]));
        std::fputs("\n", file);
        std::fclose(file);
    }
}

float CScannerSCSI::GetNoiseFactor() {
    return 10.0f + 3.0f * std::sqrt(std::min(fDarkNoise, 10.0f));
}

bool CScannerSCSI::StopRequested() {
    if (IsScanAborted())
        return true;
    if (CheckStopButton())
        return true;
    return fProgress != nullptr && fProgress->IsCancelled();
}

bool CScannerSCSI::ReadCalibrationLines(std::uint32_t lines, std::uint8_t readFlag,
                                        const std::function<bool(std::uint32_t, std::uint16_t*)>& each) {
    const std::uint32_t pixels = fCalibrationPixels != 0 ? fCalibrationPixels : fScanPixels;
    if (pixels == 0 || lines == 0)
        return !StopRequested();
    std::vector<std::uint16_t> line(static_cast<std::size_t>(pixels) * 3);
    for (std::uint32_t i = 0; i < lines; ++i) {
        if (StopRequested())
            return false;
        const std::int16_t status =
            ReadScanData(line.data(), pixels * 3, false, readFlag, 1, 1);
        if (status != 0 || IsScanAborted())
            return false;
        if (!each(i, line.data()))
            return false;
    }
    return true;
}

std::uint16_t CScannerSCSI::CalibrateDark(std::uint16_t* status) {
    if (fProgress != nullptr && fProgress->IsCancelled())
        return 1;
    const std::uint32_t pixels = fCalibrationPixels != 0 ? fCalibrationPixels : fScanPixels;
    const std::size_t values = static_cast<std::size_t>(pixels) * 3;
    fDarkOffset = 0;
    fCalibrationRecord.integrationTime = 0;
    fDarkLevels.assign(values, 0);
    fDarkLevelsCopy.assign(values, 0);
    const bool generation2 = GetGeneration() == 2;
    const std::uint8_t selector = fOwnTypeFrame ? 2 : (IsStripTransportActive() ? 8 : 1);
    const bool shut = generation2 && IsDebugKeySet("ShutDuringDark");
    if (shut) {
        std::uint8_t cdb[6] = {0xD4, 0, selector, 1, 0, 0};
        Send(cdb, 0, nullptr);
    }
    const std::uint32_t t = ReadIntegrationTime(true);
    const std::int32_t adaptive = fImageDescription != nullptr ? fImageDescription->m_adaptiveLight : 0;
    if (generation2 && adaptive > 0)
        SetScanWindow(static_cast<std::int32_t>(t * static_cast<std::uint32_t>(adaptive + 100) / 100), fFirstColumn,
                      fFirstLine, fScanPixels, 0, fLineStep, HasExtendedCommands() ? 2 : 0, 0);
    const auto n = static_cast<std::uint32_t>(std::max<std::int16_t>(GetDarkLineCount(), 0));
    CStatLineVariance variance(static_cast<std::uint16_t>(std::clamp<std::uint32_t>(n, 5, 200)),
                               static_cast<std::uint32_t>(values));
    variance.Begin();
    std::unique_ptr<CStatMinMaxFilter> filter;
    if (IsDebugKeySet("UseDarkFilter") && values <= 65535)
        filter = std::make_unique<CStatMinMaxFilter>(static_cast<std::uint16_t>(values));
    // The dark calibration picture: every dark line's scan values, then a plot of the
    // variances, as 16-bit little-endian values.
    std::FILE* picture = nullptr;
    if (IsDebugKeySet("SaveDarkCalibrationPicture")) {
        const std::string path = DataFile("DarkCalibrationPicture.raw");
        if (!path.empty())
            picture = std::fopen(path.c_str(), "wb");
    }
    const std::size_t firstScanValue = std::min<std::size_t>(3 * static_cast<std::size_t>(fWindowStart), values);
    const std::size_t scanValues = std::min<std::size_t>(3 * static_cast<std::size_t>(fScanPixels), values - firstScanValue);
    auto writeValues = [picture](const std::uint16_t* data, std::size_t count) {
        for (std::size_t j = 0; j < count; ++j) {
            const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(data[j]), static_cast<std::uint8_t>(data[j] >> 8)};
            std::fwrite(bytes, 1, 2, picture);
        }
    };
    std::vector<std::int64_t> sums(values, 0);
    std::uint32_t counted = 0;
    const bool stopped = !ReadCalibrationLines(n, 0, [&](std::uint32_t i, std::uint16_t* line) {
        if (picture != nullptr)
            writeValues(line + firstScanValue, scanValues);
        if (i >= 6 && i + 4 < n && (!filter || filter->Filter(line, line))) {
            TrackDarkLine(line);
            for (std::size_t j = 0; j < values; ++j)
                sums[j] += line[j];
            ++counted;
            variance.AddLine(line);
        }
        if (!generation2 && i + 4 == n)
            Delay(30, false);
        return true;
    });
    if (!stopped) {
        // No counted line leaves the noise at 0 and the levels at 0: nothing to divide.
        if (counted > 0) {
            variance.End();
            double mean = 0.0;
            for (std::size_t j = 0; j < values; ++j)
                mean += variance.Noise(static_cast<std::uint32_t>(j));
            fDarkNoise = static_cast<float>(std::sqrt(mean / static_cast<double>(std::max<std::size_t>(values, 1))));
            if (picture != nullptr) {
                std::vector<std::uint16_t> row(scanValues);
                for (int q = 49; q >= 0; --q) {
                    for (std::size_t j = 0; j < scanValues; ++j) {
                        const auto v = static_cast<std::int64_t>(variance.Noise(static_cast<std::uint32_t>(firstScanValue + j)));
                        row[j] = v == q || v >= 50 ? 0x2000 : 0;
                    }
                    writeValues(row.data(), row.size());
                }
            }
        }
        std::int32_t minimum = 65535;
        std::int32_t maximum = 0;
        const std::uint32_t leadIn = GetLeadInPixels();
        for (std::size_t j = 0; j < values; ++j) {
            if (counted > 0)
                fDarkLevels[j] = static_cast<std::int32_t>(sums[j] / counted);
            if (counted > 0 && j > leadIn) {
                minimum = std::min(minimum, fDarkLevels[j]);
                maximum = std::max(maximum, fDarkLevels[j]);
            }
        }
        fDarkLevelsCopy = fDarkLevels;
        if (generation2) {
            std::uint16_t result = 0;
            if (minimum < 3)
                result = 1;
            else if (maximum > 800)
                result = 2;
            if (status != nullptr)
                *status = result;
            if (adaptive > 0)
                SetScanWindow(static_cast<std::int32_t>(t), fFirstColumn, fFirstLine, fScanPixels, 0, fLineStep,
                              HasExtendedCommands() ? 2 : 0, 0);
        }
    }
    if (picture != nullptr)
        std::fclose(picture);
    if (!stopped && IsDebugKeySet("SaveDark"))
        WriteDarkLevels();
    if (shut) {
        std::uint8_t cdb[6] = {0xD4, 0, selector, 0, 0, 0};
        Send(cdb, 0, nullptr);
        WaitUntilReady(false);
    }
    return stopped || StopRequested() ? 1 : 0;
}

std::uint16_t CScannerSCSI::Calibrate() {
    const bool generation2 = GetGeneration() == 2;
    const std::uint32_t keptStart = fFirstColumn;
    const std::uint32_t keptPixels = fScanPixels;
    const std::uint32_t keptWindowStart = fWindowStart;
    const std::int16_t kind = HasExtendedCommands() ? 2 : 0;
    const int d = std::max<int>(fLineStep, 1);
    if (generation2) {
        fFirstColumn = 0;
        fScanPixels = fLineLength / static_cast<std::uint32_t>(d) + GetLeadInPixels();
        fCalibrationPixels = fScanPixels;
        SetScanWindow(0, 0, fFirstLine, fLineLength / static_cast<std::uint32_t>(d), 0, fLineStep, kind, 0);
    } else {
        fCalibrationPixels = fScanPixels;
    }
    std::uint16_t result = 0;
    std::uint32_t exposure = 0;
    bool done = false;
    if (fOwnTypeFrame) {
        const int set = fOpticsKind == 2 && !IsStripLoaded() ? 1 : 0;
        LoadStoredTables(set);
        if (!fTablesLoaded && !HasStoredTables()) {
            result = 5;
            done = true;
        } else if (fModel == 9 && fTablesLoaded && fTableFormat == 5) {
            result = CalibrateWhiteOnTheFly(0);
            done = result != 0;
        }
    }
    if (!done && !generation2 && CalibrateDark(nullptr) != 0) {
        result = 1;
        done = true;
    }
    if (!done && (WaitUntilReady(false) != 0 || StopRequested())) {
        result = 1;
        done = true;
    }
    if (generation2)
        SetShutter(0, 0);
    if (result == 0) {
        bool whiteDone = false;
        if (fOwnTypeFrame) {
            Delay(150, false);
        } else if (generation2) {
            result = MeasureLight(exposure, true, 1, false);
            // A scan whose autofocus the scan start skips has it here, under the measured
            // light, over the scan's own window.
            if (result == 0 && !fPreview && fModel != 11 && fAutofocus && SkipsAutofocus()) {
                fFirstColumn = keptStart;
                std::int32_t correction = -1;
                if (RunAutoFocus(correction) != 0)
                    result = 1;
                else if (correction == -1)
                    result = 8;
                else
                    fFocusOffset = correction;
                fFirstColumn = 0;
                if (result == 0)
                    SetFocusForFrame(-1, -1, false);
            }
            if (result == 0) {
                SetScanWindow(static_cast<std::int32_t>(exposure), 0, fFirstLine,
                              fLineLength / static_cast<std::uint32_t>(d), 0, fLineStep, kind, 0);
                SetScanMode(kModeWhiteCalibration, 2, true);
            }
            whiteDone = result != 0;
            if (result == 0 && IsStripTransportActive() && fInterface != nullptr) {
                // The strip transport calibrates white while the scan command runs.
                SetScanWindow(0, 0, fFirstLine, fLineLength / static_cast<std::uint32_t>(d),
                              static_cast<std::uint32_t>(GetWhiteLineCount()), fLineStep, kind, 0);
                WaitUntilReady(false);
                std::uint8_t cdb[6] = {0x1B, 0, 1, 1, 1, 0};
                std::uint8_t data[2] = {0, 0};
                Send(cdb, sizeof data, data);
                result = CalibrateWhite(1);
                SendSimple(0xDB, 0, 0, nullptr);
                if (result == 0)
                    SetScanWindow(static_cast<std::int32_t>(exposure), 0, fFirstLine,
                                  fLineLength / static_cast<std::uint32_t>(d), 0, fLineStep, kind, 0);
                whiteDone = true;
            }
        }
        if (result == 0 && !whiteDone) {
            if (!generation2)
                Delay(45, false);
            result = CalibrateWhite(0);
            if (result == 0 && !generation2)
                Delay(45, false);
        }
    }
    if (fInterface != nullptr && fInterface->SenseCodeCount() > 0) {
        if (fInterface->HasSenseCode(0x0900) || (fInterface->HasSenseCode(0x0902) && fLineStep >= 1 && fLineStep <= 4)) {
            if (fLineStep >= 1 && fLineStep <= 4) {
                const auto kept = fStepThresholds;
                ResetStepThresholds();
                const auto defaults = fStepThresholds;
                fStepThresholds = kept;
                fStepThresholds[static_cast<std::size_t>(fLineStep - 1)] =
                    defaults[static_cast<std::size_t>(fLineStep - 1)];
            }
        }
        SetScanAbort();
        SetScanMode(kModeHome, 0, true);
        EndScan();
        result = 1;
    }
    WaitUntilReady(false);
    if (result == 0 && !StopRequested()) {
        if (generation2) {
            SetScanMode(kModeBlackCalibration, 2, true);
            // Frame type 61 measures its dark 7500 drum steps back.
            const bool frame61 = fImageDescription != nullptr && GetFrameManager() != nullptr &&
                                 GetFrameManager()->GetFrameType(static_cast<std::int32_t>(fImageDescription->m_frame)) == 61;
            std::int32_t frame61Position = 0;
            if (frame61) {
                frame61Position = GetMotorPosition(1, 0) - 7500;
                MoveMotor(1, frame61Position, 3, 0);
            }
            std::uint16_t status = 0;
            result = CalibrateDark(&status);
            if (result == 0 && status != 0) {
                if (status == 2) {
                    MoveMotor(1, 0, 5, 0);
                    const std::int32_t timeout = fInterface != nullptr ? fInterface->GetTimeout() : 0;
                    const std::uint32_t limit = static_cast<std::uint32_t>(std::max(timeout, 0)) / (5 * kTickMilliseconds) + 1;
                    for (std::uint32_t i = 0; PollBusy() != 0 && !StopRequested() && i < limit; ++i) {
                    }
                }
                SetScanMode(kModeBlackCalibration, 3, true);
                if (frame61)
                    MoveMotor(1, frame61Position, 3, 0);
                if (fProgress != nullptr)
                    fProgress->SetText("*");
                result = CalibrateDark(&status);
                if (result == 0 && status != 0) {
                    CMessageFactory* messages = GetMessageFactory();
                    if (status == 2 && messages != nullptr)
                        messages->ShowError("Dark calibration values too high!");
                    else if (status == 1 && messages != nullptr && IsDebugMode())
                        messages->ShowError("Dark calibration values too low!");
                }
            }
            const std::int32_t adaptive = fImageDescription != nullptr ? fImageDescription->m_adaptiveLight : 0;
            if (result == 0 && adaptive > 0) {
                const std::uint32_t t = ReadIntegrationTime(true);
                exposure = t * static_cast<std::uint32_t>(adaptive + 100) / 100;
                SetScanWindow(static_cast<std::int32_t>(exposure), 0, fFirstLine,
                              fLineLength / static_cast<std::uint32_t>(d), 0, fLineStep, kind, 0);
            }
        }
        if (result == 0) {
            ComputeGains(-1, -1);
            fCalibrationRecord.calibrated = true;
            fFreshOffsets = false;
        }
    }
    if (generation2) {
        fFirstColumn = keptStart;
        fScanPixels = keptPixels;
        fWindowStart = keptWindowStart;
        SetScanWindow(static_cast<std::int32_t>(exposure), fFirstColumn, fFirstLine, fInputWidth,
                      static_cast<std::uint32_t>(std::max(fInputLines, 0)), fLineStep, kind, 0);
    }
    return StopRequested() ? 1 : result;
}
