// CScannerSCSI: the white side of the calibration: the white level of every sensor value,
// the gains and dark offset computed from white and dark, the exposure values and the
// integration-time limits, the shutter command, the light measurement, the front-end black
// offsets, the sensor priming and the reuse of a recorded white calibration.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/ServiceLevel.h"
#include "devices/HWInterface.h"
#include "film/FrameManager.h"
#include "scanner/ScannerSCSI.h"
#include "settings/DebugManager.h"
#include "settings/ImageDescription.h"
#include "settings/Progress.h"

namespace {

struct SExposureRange {
    std::uint32_t minimum;
    std::uint32_t maximum;
    double factor;
};

constexpr SExposureRange kExposureRanges[4] = {
    {8203, 262091, 0.6},
    {4926, 314509, 0.5},
    {3592, 340718, 8.0 / 13.0},
    {3059, 393160, 2.0 / 3.0},
};

// Models whose integration times carry a factor per line step: 12, 13 and 15.
bool HasExposureFactor(int model) { return model == 12 || model == 13 || model == 15; }

const SExposureRange& RangeOf(std::int16_t lineStep) {
    return kExposureRanges[std::clamp<int>(lineStep, 1, 4) - 1];
}

// The largest value of the middle quarter of a line of n values.
std::uint16_t MiddleQuarterMaximum(const std::uint16_t* line, std::size_t n) {
    const std::ptrdiff_t h = static_cast<std::ptrdiff_t>(n / 4 / 2);
    const std::ptrdiff_t half = static_cast<std::ptrdiff_t>(n / 2);
    std::uint16_t maximum = 0;
    for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(half - h, 0); i < half + h && i < static_cast<std::ptrdiff_t>(n); ++i)
        maximum = std::max(maximum, line[i]);
    return maximum;
}

// Whether a debug key is set with exactly this value.
bool DebugKeyIs(const char* key, int value) { return IsDebugKeySet(key) && GetDebugKeyInt(key) == value; }

} // namespace

std::uint32_t CScannerSCSI::ExposureToIntegrationTime(std::int32_t exposure, std::int16_t lineStep) const {
    if (exposure <= 0)
        return GetGeneration() == 2 ? fMainboardPage.GetIntegrationTime() : 0;
    if (exposure <= 1001) {
        const SExposureRange& range = RangeOf(lineStep);
        std::uint32_t t = range.minimum + (range.maximum - range.minimum) * static_cast<std::uint32_t>(exposure - 1) / 1000;
        if (HasExposureFactor(fModel))
            t = static_cast<std::uint32_t>(t * range.factor);
        return t;
    }
    if (exposure <= 2000)
        return static_cast<std::uint32_t>(exposure - 1000);
    return static_cast<std::uint32_t>(exposure);
}

std::int32_t CScannerSCSI::IntegrationTimeToExposure(std::uint32_t time, std::int16_t lineStep) const {
    const SExposureRange& range = RangeOf(lineStep);
    double t = time;
    if (HasExposureFactor(fModel))
        t = std::trunc(t / range.factor);
    if (t <= range.minimum)
        return 1;
    return static_cast<std::int32_t>(
               std::trunc((t - range.minimum) * 1000.0 / (range.maximum - range.minimum) + 0.5)) + 1;
}

std::uint32_t CScannerSCSI::LimitIntegrationTime() {
    const int k = IsDebugKeySet("ForceIntegrationtime") ? GetDebugKeyInt("ForceIntegrationtime") : -1;
    if (k == 0)
        return 0;
    const std::uint32_t t = fMainboardPage.GetIntegrationTime();
    const std::uint32_t d = static_cast<std::uint32_t>(std::max<int>(fLineStep, 1));
    std::uint32_t maximum = 25000;
    if (fModel == 11)
        maximum = 90000;
    else if (fModel == 12 || fModel == 13)
        maximum = 12000;
    else if (fModel == 15)
        maximum = 8000;
    const std::uint32_t minimumRaw = fModel == 11 ? 50000 : 0;
    const std::uint32_t minimum = minimumRaw / d;
    maximum /= d;
    if (k >= 1)
        maximum = std::max<std::uint32_t>(minimumRaw, static_cast<std::uint32_t>(k)) / d;
    if (t >= minimum && t <= maximum) {
        if (fModel == 9 && fOpticsKind == 2 && fFrameClass == 5 && t > 0 && fResolution > 0.0f) {
            const double f = 1e6 / ((fResolution / d / 25.4) * t * fScale);
            if (f > 10 && f < 16)
                return t / 16;
            if (f > 25 && f < 32)
                return t / 32;
        }
        return 0;
    }
    return std::clamp(t, minimum, std::max(minimum, maximum));
}

void CScannerSCSI::SetShutter(std::uint8_t value, std::int16_t lineStep) {
    fShutterValue = value;
    if (GetGeneration() != 2)
        return;
    std::uint8_t data[12] = {5, 4, 0x10, 0, 5, 4, 0x20, 0, 5, 4, 0x30, 0};
    const std::int16_t step = lineStep != 0 ? lineStep : fLineStep;
    if (value != 0 && step >= 1 && step <= 4) {
        const double t = ReadIntegrationTime(true);
        static constexpr double kFactors[4] = {1.0, 1.2, 1.3, 1.5};
        static constexpr double kFactorsShort[4] = {0.6, 0.6, 0.8, 1.0};
        const double e = (HasExposureFactor(fModel) ? kFactorsShort : kFactors)[step - 1];
        const double g = std::max(0.0, std::trunc(((t / e - 11.0) / 64.0) * value / 100.0));
        for (int i = 0; i < 3; ++i) {
            std::uint8_t* entry = data + 4 * i;
            const std::uint32_t sum = ((static_cast<std::uint32_t>(entry[2]) << 8) | entry[3]) + static_cast<std::uint32_t>(g);
            entry[2] = static_cast<std::uint8_t>(sum >> 8);
            entry[3] = static_cast<std::uint8_t>(sum);
        }
    }
    std::uint8_t cdb[10] = {0xE4, 0, 0, 0, 1, 0, 0, 0, 0x0C, 0};
    Send(cdb, sizeof data, data);
    WaitUntilReady(false);
}

std::int32_t CScannerSCSI::GetWhiteLineCount() const {
    // Averaging skips the first six lines: a count of six or less would leave none.
    const int key = GetDebugKeyInt("WhiteLineCount");
    if (key > 6)
        return key;
    // 100 lines when the white calibration keeps the ten largest samples of each value.
    return !fOwnTypeFrame && IsStripTransportActive() ? 100 : 50;
}

std::uint16_t CScannerSCSI::CalibrateWhite(std::uint8_t mode) {
    fSmoothnessFailure = false;
    fCalibrationRecord.integrationTime = 0;
    if (fProgress != nullptr && fProgress->IsCancelled())
        return 1;
    const auto lines = static_cast<std::uint32_t>(GetWhiteLineCount());
    const std::uint32_t pixels = fCalibrationPixels != 0 ? fCalibrationPixels : fScanPixels;
    const std::size_t values = static_cast<std::size_t>(pixels) * 3;
    if (DebugKeyIs("ReuseOfWhite", 0)) {
        const bool read = ReadCalibrationLines(lines, mode, [&](std::uint32_t, std::uint16_t* line) {
            TrackDarkLine(line);
            return true;
        });
        return read ? 0 : 1;
    }
    fLightFieldLeft = 0;
    fLightFieldRight = 0;
    fWhiteMeans = {};
    fWhiteLevels.assign(std::max<std::size_t>(values, 3 * 8016), 0.0f);
    if (!(GetGeneration() == 2 && fOwnTypeFrame)) {
        const bool maxOfTen = !fOwnTypeFrame && IsStripTransportActive();
        if (StopRequested())
            return 1;
        std::vector<std::uint16_t> largest(maxOfTen ? values * 10 : 0, 0);
        std::vector<std::uint64_t> sums(values, 0);
        std::uint32_t counted = 0;
        const int traceValue = debugValue[30].load();
        const int traceWhen = debugValue[31].load();
        const std::size_t tracePixel = static_cast<std::size_t>(std::max(traceValue, 0)) * 100;
        auto trace = [&](std::uint32_t i, const std::uint16_t* line) {
            if (i >= 6 && traceValue != 0 && fRawlineLog != nullptr && 3 * tracePixel + 2 < values)
                std::fprintf(fRawlineLog, "%i\t%i\t%i\t\n", line[3 * tracePixel], line[3 * tracePixel + 1],
                             line[3 * tracePixel + 2]);
        };
        const bool read = ReadCalibrationLines(lines, mode, [&](std::uint32_t i, std::uint16_t* line) {
            if (traceWhen == 2)
                trace(i, line);
            TrackDarkLine(line);
            if (!maxOfTen && traceWhen == 0)
                trace(i, line);
            if (maxOfTen) {
                for (std::size_t j = 0; j < values; ++j) {
                    std::uint16_t* kept = &largest[j * 10];
                    std::uint16_t* smallest = std::min_element(kept, kept + 10);
                    if (line[j] > *smallest)
                        *smallest = line[j];
                }
            } else if (i >= 6) {
                for (std::size_t j = 0; j < values; ++j)
                    sums[j] += line[j];
                ++counted;
            }
            return true;
        });
        if (!read)
            return 1;
        for (std::size_t j = 0; j < values; ++j) {
            if (maxOfTen) {
                std::uint32_t sum = 0;
                for (int k = 0; k < 10; ++k)
                    sum += largest[j * 10 + static_cast<std::size_t>(k)];
                fWhiteLevels[j] = static_cast<float>(sum) / 10.0f;
            } else if (counted > 0) {
                fWhiteLevels[j] = static_cast<float>(static_cast<double>(sums[j]) / counted);
            }
        }
        if (maxOfTen)
            CheckWhiteSmoothness();
        if (fRawlineLog != nullptr)
            std::fputs("\n\n\n\n\n", fRawlineLog);
        if (IsDebugKeySet("SaveWhite"))
            WriteWhiteGains(fWhiteLevels);
        if (!fOwnTypeFrame)
            return 0;
    }
    const int set = fOpticsKind == 2 && !IsStripLoaded() && fOwnTypeFrame ? 1 : 0;
    LoadStoredTables(set);
    for (std::size_t j = 0; j < 3 * static_cast<std::size_t>(fWindowStart) && j < fWhiteLevels.size(); ++j)
        fWhiteLevels[j] = 1.0f;
    if (!fTablesLoaded)
        return 5;
    const std::int32_t frameType = fImageDescription != nullptr && GetFrameManager() != nullptr
                                       ? GetFrameManager()->GetFrameType(static_cast<std::int32_t>(fImageDescription->m_frame))
                                       : 0;
    const std::uint16_t* stored = SelectStoredLine(frameType, static_cast<std::uint8_t>(std::max<int>(fLineStep, 1)));
    if (stored != nullptr) {
        const std::size_t start = 3 * static_cast<std::size_t>(fWindowStart);
        const std::size_t lineValues = 3 * static_cast<std::size_t>((GetGeneration() == 2 ? 8016 : 7992) /
                                                                     std::max<int>(fLineStep, 1));
        for (std::size_t k = 0; start + k < fWhiteLevels.size() && k < lineValues; ++k)
            fWhiteLevels[start + k] = stored[k];
    }
    return 0;
}

bool CScannerSCSI::CheckWhiteSmoothness() {
    const std::int64_t d = std::max<int>(fLineStep, 1);
    const std::int64_t a = 36 / d;
    const std::int64_t leadIn = GetLeadInPixels();
    const std::int64_t w = fWindowStart;
    const std::int64_t o = GetGeneration() == 2 ? fFirstColumn : 0;
    const std::int32_t frameType = fImageDescription != nullptr && GetFrameManager() != nullptr
                                       ? GetFrameManager()->GetFrameType(static_cast<std::int32_t>(fImageDescription->m_frame))
                                       : 0;
    std::int64_t b = 0;
    if (frameType == 20) {
        b = 128;
    } else if (frameType == 45) {
        b = 1500;
        if (fLightFieldLeft != 0 && fLightFieldRight != 0) {
            std::int64_t m = static_cast<std::int64_t>(fLineLength) - d * (static_cast<std::int64_t>(fLightFieldRight) - leadIn);
            m = std::min(m, d * (static_cast<std::int64_t>(fLightFieldLeft) - w));
            b = static_cast<std::int64_t>(fResolution / 50.0f) + m;
        }
    }
    const double u = frameType == 45 ? 25.0 : 8.3;
    const std::int64_t start = (b / d + w) * 3;
    const std::int64_t end =
        std::min<std::int64_t>(fScanPixels, (static_cast<std::int64_t>(fLineLength) - b) / d + leadIn - o) * 3;
    if (a <= 0 || start < 0 || start + 2 * a >= end || end > static_cast<std::int64_t>(fWhiteLevels.size()))
        return true;
    double s1 = 0.0;
    double s2 = 0.0;
    for (std::int64_t k = 0; k < a; ++k) {
        s1 += fWhiteLevels[static_cast<std::size_t>(start + k)];
        s2 += fWhiteLevels[static_cast<std::size_t>(start + a + k)];
    }
    // The largest relative difference seen (x 10000) and the value index where it lies.
    long largest = 0;
    std::int64_t largestAt = start;
    bool smooth = true;
    for (std::int64_t i = start;; i += 3) {
        const double high = std::max(s1, s2);
        const double low = std::min(s1, s2);
        if (high > 0.0) {
            const long difference = static_cast<long>((high - low) * 10000.0 / high);
            if (difference > largest) {
                largest = difference;
                largestAt = i;
            }
        }
        if (u * (high - low) >= high) {
            fSmoothnessFailure = true;
            smooth = false;
            break;
        }
        if (i + 3 + 2 * a > end)
            break;
        for (std::int64_t k = 0; k < 3; ++k) {
            s1 += fWhiteLevels[static_cast<std::size_t>(i + a + k)] - fWhiteLevels[static_cast<std::size_t>(i + k)];
            s2 += fWhiteLevels[static_cast<std::size_t>(i + 2 * a + k)] -
                  fWhiteLevels[static_cast<std::size_t>(i + a + k)];
        }
    }
    if (IsDebugMode()) {
        const std::string path = DataFile("Smoothness");
        if (std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "a")) {
            // The sensor pixel of the value index, and where it lies on the bed.
            const long pixel = static_cast<long>((largestAt / 3 - w) * d);
            const double width = GetFrameWidth(false, fImageDescription);
            const long bed = static_cast<long>(5.0 * width * (pixel - 4000) / 4000.0 + 165.0);
            std::fprintf(file, "%.4li\tPix:%.4li\tBedPos:%.3li mm\tTake:%li\t", largest, pixel, bed, static_cast<long>(d));
            std::fputs(smooth ? "\n" : "Error!\n", file);
            std::fclose(file);
        }
    }
    return smooth;
}

void CScannerSCSI::WriteWhiteGains(const std::vector<float>& white) const {
    const std::string path = DataFile("WhiteCal");
    if (path.empty())
        return;
    if (std::FILE* file = std::fopen(path.c_str(), "a")) {
        for (std::size_t j = 0; j + 2 < white.size() && j < 3 * static_cast<std::size_t>(fScanPixels); j += 3)
            std::fprintf(file, "\n%li\t%li\t%li\t", static_cast<long>(white[j]), static_cast<long>(white[j + 1]),
                         static_cast<long>(white[j + 2]));
        std::fputs("\n", file);
        std::fclose(file);
    }
}

std::uint16_t CScannerSCSI::GetCCDCentre() const {
    if (fChosenCCDCentre > 0)
        return static_cast<std::uint16_t>(fChosenCCDCentre);
    std::uint16_t centre = fCCDPage.GetCCDCenter();
    if (fModel == 6 && (centre < 3900 || centre > 4100))
        centre = 4000;
    return centre;
}

void CScannerSCSI::FindLightFieldMargins() {
    const std::uint32_t pixels = fCalibrationPixels != 0 ? fCalibrationPixels : fScanPixels;
    const int d = std::max<int>(fLineStep, 1);
    const std::int64_t c = GetCCDCentre() / d;
    if (c < 50 || c + 50 > static_cast<std::int64_t>(pixels))
        return;
    std::array<double, 3> sums{};
    for (std::int64_t p = c - 50; p < c + 50; ++p)
        for (std::size_t k = 0; k < 3; ++k)
            sums[k] += fWhiteLevels[static_cast<std::size_t>(3 * p) + k];
    for (std::size_t k = 0; k < 3; ++k)
        fWhiteMeans[k] = static_cast<float>(sums[k] / 100.0);
    const double green = fWhiteMeans[1];
    auto walk = [&](std::int64_t start, std::int64_t end, int direction, std::uint32_t fallback) {
        double reference = green;
        int misses = 0;
        std::uint32_t margin = fallback;
        bool ended = false;
        for (std::int64_t p = start; direction < 0 ? p >= end : p < end; p += direction) {
            const double level = fWhiteLevels[static_cast<std::size_t>(3 * p + 1)];
            reference *= 0.925;
            if (level < green / 10.0) {
                misses += 10;
            } else if (level < reference) {
                ++misses;
            } else {
                reference = level;
                if (misses < 3) {
                    margin = static_cast<std::uint32_t>(p);
                    misses = 0;
                } else {
                    --misses;
                }
            }
            if (misses >= 10) {
                ended = true;
                break;
            }
        }
        return ended ? margin : fallback;
    };
    fLightFieldLeft = walk(c - 50, static_cast<std::int64_t>(fWindowStart) + 10, -1, fWindowStart);
    fLightFieldRight = walk(c + 50, static_cast<std::int64_t>(pixels) - 10, 1, pixels);
}

void CScannerSCSI::ComputeGains(std::int32_t width, std::int32_t frame) {
    const bool generation2 = GetGeneration() == 2;
    const std::uint32_t pixels = fCalibrationPixels != 0 ? fCalibrationPixels : fScanPixels;
    const std::size_t values = static_cast<std::size_t>(pixels) * 3;
    const std::int64_t d = std::max<int>(fLineStep, 1);
    CFrameManager* frames = GetFrameManager();
    float c = 0.0f;
    if (fImageDescription != nullptr && frames != nullptr) {
        const std::int32_t id = frame >= 0 ? frame : static_cast<std::int32_t>(fImageDescription->m_frame);
        c = frames->GetFrameWidth(id, fImageDescription->m_framePosition);
    }
    if (width >= 0)
        c = static_cast<float>(width);
    std::int64_t k = 0;
    if (!fOwnTypeFrame && fFrameClass == 0 && c > 11.5f)
        k = static_cast<std::int64_t>((1.0 - 11.5 / c) * fLineLength / (2.0 * d));
    const std::int64_t leadIn = GetLeadInPixels();
    const std::int64_t o = generation2 ? fFirstColumn : 0;
    const std::int64_t w = fWindowStart;
    std::int64_t l = std::max<std::int64_t>(0, leadIn + k - o - w);
    if (fLightFieldLeft != 0 && fLightFieldLeft > l)
        l = fLightFieldLeft;
    std::int64_t r = std::max<std::int64_t>(0, k + pixels + o - fLineLength / d - leadIn);
    if (fLightFieldRight != 0 && fLightFieldRight < pixels + o - r)
        r = pixels + o - fLightFieldRight;
    const std::int64_t first = std::clamp<std::int64_t>(w + l, 0, pixels);
    const std::int64_t end = std::clamp<std::int64_t>(static_cast<std::int64_t>(pixels) - r, first, pixels);

    double v = generation2 ? 35.0 : std::min(fDarkNoise, 10.0f) * (fOwnTypeFrame ? 5.0 : 10.0);
    if (IsDebugKeySet("DarkAdjustmentGainFactor"))
        v *= GetDebugKeyDouble("DarkAdjustmentGainFactor");
    fDarkOffset = static_cast<std::int32_t>(v);
    if (fDarkLevels.size() < values)
        fDarkLevels.resize(values, 0);
    if (generation2) {
        if (IsDarkTrackingActive() && values >= 72) {
            std::array<std::uint16_t, 72> reference{};
            for (std::size_t j = 0; j < 72; ++j)
                reference[j] = static_cast<std::uint16_t>(fDarkLevels[j]);
            ComputeDarkReference(reference.data(), fDarkReferenceA, fDarkReferenceSpread);
        }
        if (!fOwnTypeFrame) {
            double sum = 0.0;
            for (std::int64_t j = 3 * first; j < 3 * end; ++j)
                sum += fDarkLevels[static_cast<std::size_t>(j)];
            const std::int64_t count = 3 * (end - first);
            fDarkReferenceLevel = count > 0 ? static_cast<std::int32_t>(sum / static_cast<double>(count)) : 0;
            fCalibrationRecord.integrationTime = ReadIntegrationTime(true);
            fCalibrationRecord.adaptiveLight = fImageDescription != nullptr ? fImageDescription->m_adaptiveLight : 0;
            fCalibrationRecord.shutter = fShutterValue;
            fCalibrationRecord.reuse = !IsDebugKeySet("ReuseOfWhite") || GetDebugKeyInt("ReuseOfWhite") != 1;
            fCalibrationRecord.lineStep = fLineStep;
            fCalibrationRecord.model = fModel;
            fCalibrationRecord.resolution = fResolution;
        }
    }
    if (DebugKeyIs("ReuseOfWhite", 0))
        return;
    if (fWhiteLevels.size() < values)
        fWhiteLevels.resize(values, 0.0f);
    const bool strip = IsStripTransportActive();
    if (!fOwnTypeFrame) {
        for (std::size_t j = 0; j < values; ++j)
            fWhiteLevels[j] -= static_cast<float>(fDarkLevels[j]);
        if (generation2 && !strip)
            FindLightFieldMargins();
    }
    double target;
    if (fOwnTypeFrame) {
        target = fOpticsKind == 2 ? 13500.0 : (generation2 ? 13000.0 : 15000.0);
    } else if (fOpticsKind == 2) {
        const std::int32_t frameType = fImageDescription != nullptr && frames != nullptr
                                           ? frames->GetFrameType(static_cast<std::int32_t>(fImageDescription->m_frame))
                                           : 0;
        target = frameType == 19 || frameType == 20 ? 15665.4 : 16383.0;
    } else {
        // Optics kind 1, and kind 0 without a target of its own, as quick calibration does.
        target = 17406.0;
    }
    // Stored tables of format 5 on model 9 are relative to the white measured on the fly.
    if (fModel == 9 && fOwnTypeFrame && fTableFormat == 5 && !fWhiteOnTheFly.empty())
        for (std::size_t j = 0; j < values && j < fWhiteOnTheFly.size(); ++j)
            fWhiteLevels[j] *= fWhiteOnTheFly[j] / 10000.0f;
    fWhiteGains.assign(fWhiteLevels.size(), kUnityGain);
    for (std::size_t j = 0; j < values; ++j) {
        const double white = fWhiteLevels[j];
        const double gain = white < 1.0 ? kUnityGain : target * kUnityGain / white;
        fWhiteGains[j] = static_cast<std::int32_t>(std::min(gain, 2.0e9));
    }
    if (!fOwnTypeFrame) {
        std::array<double, 3> sums{};
        for (std::int64_t p = first; p < end; ++p)
            for (std::size_t ch = 0; ch < 3; ++ch)
                sums[ch] += fWhiteGains[static_cast<std::size_t>(3 * p) + ch];
        for (std::size_t ch = 0; ch < 3; ++ch)
            fGainAverages[ch] = end > first ? static_cast<float>(sums[ch] / static_cast<double>(end - first)) : 0.0f;
    }
}

std::uint16_t CScannerSCSI::MeasureLight(std::uint32_t& exposure, bool reset, std::uint8_t mode, bool alternative) {
    const std::int16_t kind = HasExtendedCommands() ? 2 : 0;
    const std::uint32_t pixels = fCalibrationPixels != 0 ? fCalibrationPixels : fScanPixels;
    const std::uint32_t width = pixels > GetLeadInPixels() ? pixels - GetLeadInPixels() : pixels;
    auto setWindow = [&](std::uint32_t value) {
        SetScanWindow(static_cast<std::int32_t>(value), fFirstColumn, fFirstLine, width, 1, fLineStep, kind, 0);
    };
    std::vector<std::uint16_t> line(static_cast<std::size_t>(pixels) * 3);
    auto readLine = [&]() {
        if (ReadScanData(line.data(), pixels * 3, false, 0, 1, 1) != 0)
            return std::uint16_t{0};
        return MiddleQuarterMaximum(line.data(), line.size());
    };
    exposure = 0;
    if (reset) {
        fShutterValue = 0;
    } else {
        exposure = 1;
        setWindow(exposure);
    }
    SetShutter(fShutterValue, 0);
    setWindow(exposure);
    bool over;
    if (fShutterValue != 0) {
        SetScanMode(kModeWhiteCalibration, 2, mode != 0);
        over = readLine() >= 15251;
    } else {
        SetScanMode(kModeWhiteCalibration, alternative ? 3 : 1, mode != 0);
        over = fInterface != nullptr && (fInterface->HasSenseCode(0x0900) || fInterface->HasSenseCode(0x0902));
        if (fInterface != nullptr) {
            fInterface->RemoveSenseCode(0x0900);
            fInterface->RemoveSenseCode(0x0902);
        }
    }
    if (StopRequested())
        return 1;
    while (over) {
        std::uint32_t value = fShutterValue;
        const double threshold = fStepThresholds[0];
        if (value == 0 && fResolution > 0.0f && fResolution < threshold)
            value = static_cast<std::uint32_t>(std::trunc((threshold - fResolution) * 20.0 / threshold + 1.0)) * 5;
        else
            value += 5;
        if (value >= 70)
            return 17;
        fShutterValue = static_cast<std::uint8_t>(value);
        setWindow(1);
        WaitUntilReady(false);
        SetShutter(fShutterValue, 0);
        const std::uint16_t k = readLine();
        over = k >= 15251;
        if (!over && k > 0 && k < 14750) {
            const double open = std::min(100.0, (100.0 - fShutterValue) * 15000.0 / k);
            fShutterValue = static_cast<std::uint8_t>(100 - std::lround(open - 0.5));
            SetShutter(fShutterValue, 0);
        }
        if (StopRequested())
            return 1;
    }
    if (fShutterValue != 0)
        return 0;
    exposure = LimitIntegrationTime();
    if (exposure >= 1)
        setWindow(exposure);
    WaitUntilReady(false);
    return 0;
}

void CScannerSCSI::CalibrateBlackOffset(bool skipExposureReset) {
    if (GetGeneration() != 2 || fInterface == nullptr)
        return;
    fMainboardPage.ReadCopy(fInterface, 1);
    bool none = true;
    for (int c = 0; c < 3; ++c)
        none = none && fMainboardPage.GetOffset(c) == 2048;
    const bool calibrated = !none;
    if (none && !skipExposureReset) {
        const std::int16_t kind = HasExtendedCommands() ? 2 : 0;
        SetScanWindow(10000, fFirstColumn, fFirstLine, fInputWidth, 0, fLineStep, kind, 0);
        SetScanWindow(0, fFirstColumn, fFirstLine, fInputWidth, 0, fLineStep, kind, 0);
    }
    if (calibrated && ((!TimerExpired(3) && fBlackOffsetInterval != 0) || IsDebugKeySet("ReuseBlackOffset")))
        return;
    SetScanMode(kModeBlackCalibration, 1, true);
    fBlackOffsetInterval = fBlackOffsetInterval == 0 ? 1 : std::min<std::uint16_t>(fBlackOffsetInterval * 2, 15);
    StartTimer(3, static_cast<std::uint32_t>(fBlackOffsetInterval) * 3600u);
    if (fModel != 13)
        fFreshOffsets = true;
    if (DebugKeyIs("ReuseOfWhite", 2))
        fFreshOffsets = false;
}

void CScannerSCSI::PrimeSensor() {
    if (fInterface == nullptr)
        return;
    const bool extended = HasExtendedCommands();
    const std::int16_t kind = extended ? 2 : 0;
    SetScanWindow(0, 0, 0, 0, 0, 1, kind, 1);
    WaitUntilReady(false);
    SetScanWindow(0, 0, 0, fLineLength, 1, 1, kind, 1);
    WaitUntilReady(false);
    std::vector<std::uint16_t> line(static_cast<std::size_t>(fLineLength) * 3);
    ReadScanData(line.data(), fLineLength, false, 0, 1, 1);
    ReadScanData(line.data(), fLineLength, false, 0, 1, 1);
    WaitUntilReady(false);
    SetScanWindow(0, 0, 0, fLineLength, 1, 1, extended ? 3 : 1, 1);
    WaitUntilReady(false);
}

bool CScannerSCSI::CanReuseWhite() {
    // Not while a scan is only being prepared (its calibration is made afresh).
    if (GetGeneration() != 2 || fFreshOffsets || fPrepareOnly || IsStripTransportActive())
        return false;
    if ((fModel == 12 || fModel == 15) && fResolution < 3000.0f)
        return false;
    if (DebugKeyIs("ReuseOfWhite", 1))
        return false;
    const SCalibrationRecord& r = fCalibrationRecord;
    const std::int32_t adaptive = fImageDescription != nullptr ? fImageDescription->m_adaptiveLight : 0;
    if (r.model != fModel || r.lineStep != fLineStep || r.resolution != fResolution || r.integrationTime == 0 ||
        !r.calibrated || !(fModel == 13 || adaptive == r.adaptiveLight))
        return false;
    if (r.integrationTime != ReadIntegrationTime(true)) {
        PositionForScan(static_cast<std::int32_t>(r.integrationTime));
        SetShutter(r.shutter, 0);
    }
    return true;
}

namespace {

// The white levels on the fly, one line of three per pixel, appended to the file.
void WriteWhiteOnTheFly(const std::string& path, const std::vector<float>& white, std::uint32_t pixels) {
    std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
    if (file == nullptr)
        return;
    std::fprintf(file, "WhiteOnFly - %li pixels\n", static_cast<long>(pixels));
    for (std::size_t j = 0; j + 2 < white.size(); j += 3)
        std::fprintf(file, "%li\t%li\t%li\n", static_cast<long>(white[j]), static_cast<long>(white[j + 1]),
                     static_cast<long>(white[j + 2]));
    std::fputs("\n", file);
    std::fclose(file);
}

} // namespace

std::uint16_t CScannerSCSI::CalibrateWhiteOnTheFly(std::int32_t exposure) {
    if (GetGeneration() != 2 || fResolution <= 0.0f)
        return 0;
    const double d = std::max<int>(fLineStep, 1);
    const double e = std::min(20.0, d * 2540.0 / fResolution);
    const auto h = static_cast<std::uint32_t>(fResolution * e / (d * 25.4));
    const std::int32_t keptDrum = fDrumStart;
    fDrumStart -= static_cast<std::int32_t>(8000 + 260 * e);
    const std::uint32_t pixels = fCalibrationPixels != 0 ? fCalibrationPixels : fScanPixels;
    const std::uint32_t width = pixels > GetLeadInPixels() ? pixels - GetLeadInPixels() : pixels;
    const std::int16_t kind = HasExtendedCommands() ? 2 : 0;
    SetScanWindow(exposure, fFirstColumn, fFirstLine, width, h, fLineStep, kind, 0);
    SetScanMode(kModeBlackCalibration, 2, true);
    std::uint16_t result = CalibrateDark(nullptr);
    if (result == 0) {
        StartScanCommand(1, 0);
        if (fProgress != nullptr)
            fProgress->ShowMessage(13);
        const std::size_t values = static_cast<std::size_t>(pixels) * 3;
        std::vector<std::uint16_t> largest(values * 10, 0);
        const bool read = ReadCalibrationLines(h, 0, [&](std::uint32_t, std::uint16_t* line) {
            SubtractDark(line, pixels);
            for (std::size_t j = 0; j < values; ++j) {
                std::uint16_t* kept = &largest[j * 10];
                std::uint16_t* smallest = std::min_element(kept, kept + 10);
                if (line[j] > *smallest)
                    *smallest = line[j];
            }
            return true;
        });
        if (read) {
            fWhiteOnTheFly.assign(values, 0.0f);
            for (std::size_t j = 0; j < values; ++j) {
                std::uint32_t sum = 0;
                for (std::size_t k = 0; k < 10; ++k)
                    sum += largest[j * 10 + k];
                fWhiteOnTheFly[j] = static_cast<float>(sum) / 10.0f;
            }
            if (debugValue[14].load() == 3)
                WriteWhiteOnTheFly(DataFile("fwdump"), fWhiteOnTheFly, pixels);
        } else {
            result = 1;
        }
    }
    fDrumStart = keptDrum;
    SendSimple(0xDB, 0, 0, nullptr);
    WaitUntilReady(false);
    return result;
}
