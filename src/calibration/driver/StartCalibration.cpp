// The calibration start sequence: it resets the run, reports the set-up and runs the measuring
// steps in order, each only when the calibration store does not already hold its result, and
// ends with the first calibration shots. ContinueCalibration adds one series of them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "calibration/driver/CalibrationLog.h"
#include "calibration/driver/CalibrationStoreItems.h"
#include "calibration/driver/CameraBackParams.h"
#include "calibration/driver/CameraCalibration.h"
#include "camera/commands/CalibrationKeyFile.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/K40ColorCalibration.h"

namespace {

const CalibrationHeader* ScGainSection(const CalibrationRecord* record, int minimumVersion) {
    if (record == nullptr)
        return nullptr;
    const CalibrationHeader* h = GetCalibrationGainSection(*record);
    return h != nullptr && h->version >= minimumVersion ? h : nullptr;
}

} // namespace

CCameraCalibration::StartWeights CCameraCalibration::ComputeStartWeights(bool adjustLightOption, bool adjustAdcOption,
                                                                          bool blackShotPreferenceOn, int blackShots,
                                                                          int extraBlackShots, bool blemishWanted,
                                                                          bool curvesWanted) {
    StartWeights weights;
    weights.w = (adjustLightOption ? 3 : 1) + (adjustAdcOption ? 5 : 0) +
                (blackShotPreferenceOn ? blackShots + extraBlackShots : 0) + (blemishWanted ? 4 : 0) +
                (curvesWanted ? 20 : 0);
    weights.F = 2 * weights.w + 7;
    return weights;
}

bool CCameraCalibration::NeedsBrightPointTest(int backType, int sensorKind, int brightPixels) {
    if (backType == kBackLater)
        return false;
    return (sensorKind == 4 && brightPixels > 2000) || (sensorKind == 6 && brightPixels > 2700);
}

bool CCameraCalibration::ReadSensitivityItem() {
    const std::string item = ReadWholeSection("Sensitivity.bin");
    storeitems::Sensitivity value;
    if (!storeitems::ReadSensitivityItem(reinterpret_cast<const std::uint8_t*>(item.data()), item.size(), value))
        return false;
    adcGainCode = static_cast<std::uint16_t>(value.gainCode);
    adcOffsetCode = static_cast<std::uint16_t>(value.offsetCode);
    sensitivity = value.sensitivity;
    SendAdcCodes();
    return true;
}

bool CCameraCalibration::ReadDarkDataItem() {
    const bool profile = ScGainSection(calibrationRecord, 6) != nullptr;
    const int width = profile ? calibrationRecord->header.width : 0;
    const std::string item = ReadWholeSection("DarkData");
    storeitems::DarkDataParts parts;
    if (!storeitems::SplitDarkDataItem(reinterpret_cast<const std::uint8_t*>(item.data()), item.size(), RowLength(),
                                       RowCount(), bitmapWords, width, parts))
        return false;
    const std::size_t words = static_cast<std::size_t>(RowCount()) * bitmapWords;
    if (parts.profile && EnsureDarkRow(calibrationRecord) &&
        calibrationRecord->darkRow.size() >= static_cast<std::size_t>(width))
        std::memcpy(calibrationRecord->darkRow.data(), parts.profile, static_cast<std::size_t>(width) * 2);
    // The item holds row length x row count samples, fewer than a frame with header rows.
    std::memcpy(darkFrame, parts.frame, static_cast<std::size_t>(RowLength()) * RowCount() * 2);
    if (!darkBitmapA)
        darkBitmapA.reset(new std::uint32_t[words]());
    if (!darkBitmapB)
        darkBitmapB.reset(new std::uint32_t[words]());
    std::memcpy(darkBitmapA.get(), parts.bitmapA, words * 4);
    std::memcpy(darkBitmapB.get(), parts.bitmapB, words * 4);
    return true;
}

void CCameraCalibration::WriteDarkDataItem() {
    if (!OpenSection("DarkData", 1, 0))
        return;
    const bool profile = ScGainSection(calibrationRecord, 6) != nullptr;
    const std::size_t words = static_cast<std::size_t>(RowCount()) * bitmapWords;
    if (profile) {
        // The profile always has the record's width, whether or not it was measured yet.
        std::vector<std::int16_t> row(calibrationRecord->header.width, 0);
        std::copy_n(calibrationRecord->darkRow.begin(), std::min(row.size(), calibrationRecord->darkRow.size()),
                    row.begin());
        WriteSection(row.data(), static_cast<std::uint32_t>(row.size() * 2), 0);
    }
    WriteSection(darkFrame, static_cast<std::uint32_t>(static_cast<std::size_t>(RowLength()) * RowCount() * 2), 0);
    const std::vector<std::uint32_t> zeros(words, 0);
    WriteSection(darkBitmapA ? darkBitmapA.get() : zeros.data(), static_cast<std::uint32_t>(words * 4), 0);
    WriteSection(darkBitmapB ? darkBitmapB.get() : zeros.data(), static_cast<std::uint32_t>(words * 4), 0);
    CloseSection(0);
}

void CCameraCalibration::ResetCalibrationRun(const char* name, CCameraBackParams* backParams) {
    procedureTimers[0].start = Now();
    SetBackName(name);
    shotErrorStatus = 0;
    errorText.fill('\0');
    cteDiffusionOk = 0;
    blackLevel = 1100;
    InitBlemishState(&blemishState, CcdType(), this);
    if (backParams != nullptr)
        backParams->GetCodes(&adcGainCode, &adcOffsetCode);
    SetAdcGainValue(0);
    sensitivity = 1.0;
    // A previous run's calibration shots leave the compact layout; every size below (the
    // stored dark data and blemish map included) is that of the readout.
    UseReadoutLayout(&sensorGeometry);
    compactLayout = 0;
    // A type-3 back's colour record starts from its default entries.
    if (colourRecord) {
        ResetColorCalibration(colourRecord->stored);
        UpdateColourRecordCorrections(*colourRecord);
    }
    ClearDefects();
}

bool CCameraCalibration::RunLightBalance(const char* name) {
    ResetCalibrationRun(name, nullptr);
    if (gainFrame != nullptr)
        std::fill(gainFrame, gainFrame + FrameSamples(), std::uint16_t{0x8000});
    int adapter = 2;
    switch (BackType()) {
    case kBackCalvex: {
        const int known = backHW != nullptr ? backHW->GetAdapter() : -1;
        adapter = known > 0 ? known : 4;
        break;
    }
    case kBackLeica:
        adapter = 7;
        break;
    case kBackLater:
        adapter = backHW != nullptr && !backHW->HasNoBackInfo() ? backHW->GetBodyCode() : 4;
        break;
    default:
        break;
    }
    BalanceLight(adapter, 0, 1000);
    StopTimer(0);
    LogProcedureTimes();
    return false;
}

bool CCameraCalibration::CalibrateLightBox(double horizontalScale, double verticalScale) {
    return BuildFalloffGainFrame(static_cast<float>(horizontalScale), static_cast<float>(verticalScale));
}

bool CCameraCalibration::StartCalibration(const char* name, CCameraBackParams& backParams, bool continueOnError) {
    auto cancelled = [&](int progressValue, const char* text) {
        return progressCallback != nullptr && progressCallback(progressContext, progressValue, text);
    };
    const int type = BackType();
    // 1. Reset.
    ResetCalibrationRun(name, &backParams);
    // 2. What is wanted.
    const int sensorKind = blemishState.sensorKind;
    bool blemishWanted = blackShotPreference != 0 && sensorKind != 2;
    bool curvesWanted = calculateCurves != 0;
    if (!ownsFrames && workFrame)
        std::fill(workFrame, workFrame + FrameSamples(), std::uint16_t{0});
    if (curvesWanted && !colourRecord && OpenSection("Curves", 0, 0)) {
        CloseSection(0);
        curvesWanted = false;
    }
    if (blemishWanted && ReadBlemishItem())
        blemishWanted = false;
    // 3. Weights.
    const StartWeights weights = ComputeStartWeights(adjustLight != 0, adjustAdc != 0, blackShotPreference != 0,
                                                     blackShotCount, extraBlackShotCount, blemishWanted, curvesWanted);
    const int F = weights.F;
    int progress = 0;
    ComputeBlackIntegrationTime();
    ReadDebugSpotFile();
    // 4. The "Start" action, which reports the firmware versions.
    if (!BeginCalibrationStep(kLogActionStart, "Start", name))
        return false;
    // 5. Set-up report.
    int temperature = 0;
    if (backHW)
        backHW->GetTemperature(temperature);
    Log("Setup:");
    Log(" NumBlackShots     = %ld(%ld)", static_cast<long>(blackShotCount), static_cast<long>(extraBlackShotCount));
    Log(" MinCleanShots     = %ld", static_cast<long>(minCleanShots));
    Log("  CalculateCurves  = %s", curvesWanted ? "True" : "False");
    Log(" Black Integration = %ld", static_cast<long>(integrationTime));
    Log(" Area              = [t: %ld  l: %ld  b: %ld  r: %ld]", static_cast<long>(sensorGeometry.top),
        static_cast<long>(sensorGeometry.left), static_cast<long>(sensorGeometry.bottom),
        static_cast<long>(sensorGeometry.right));
    const int channels = sensorGeometry.columnMarkA >= 0 ? 2 : 1;
    // 6. Shortcut to the calibration shots.
    const bool skipToShots = LookupCalibrationKey("SKIP2SHOT");
    if (skipToShots) {
        linearityLut.reset();
        ReadLinearitySection(nullptr, 0, channels, nullptr);
    } else {
        // 7. Limits.
        if (sensorKind == 2) {
            LogText(" Max white deviation   =", 0);
            for (int i = 0; i < 4; ++i) {
                char text[32];
                std::snprintf(text, sizeof text, " %.1f%%", maxWhiteDeviation[static_cast<std::size_t>(i)] * 100.0);
                LogText(text, i == 3);
            }
            Log(" Max black deviation  = %.2f", maxBlackDeviation);
        }
        Log(" Integration time     = %d", static_cast<int>(integrationTime));
        LogText("", 1);
        // 8. Stored linearity.
        const bool linearityLoaded =
            type == kBackLater &&
            ReadLinearitySection(nullptr, adjustAdc != 0 ? adcGainCode : std::uint16_t{0}, channels, nullptr);
        // 9. ADC.
        if (adjustAdc != 0 && !linearityLoaded) {
            if (cancelled(0, "Adjust ADC"))
                return false;
            // A failed offset adjustment leaves its reason, which goes to the calibration log.
            if (!AdjustAdcOffset(backParams, 2000 / F, false)) {
                LogAdcError();
                return false;
            }
            if (sensorKind == 7) {
                std::copy_n(workFrame, FrameSamples(), darkFrame);
                if (!AdcGainAdjustShot(backParams, progress, 1000 / F, 0))
                    return false;
                if (!AdjustAdcOffset(backParams, 2000 / F, true)) {
                    LogAdcError();
                    return false;
                }
                SendAdcCodes();
            } else if (ScGainSection(calibrationRecord, 14) != nullptr) {
                if (!AdcGainAdjustShot(backParams, progress, 1000 / F, 1))
                    return false;
            }
        } else {
            ReadSensitivityItem();
        }
        // 10. Dark data and linearity.
        if (type == kBackLater) {
            const bool darkLoaded = ReadDarkDataItem();
            if (!darkLoaded) {
                cancelled(-2, "Dark calibration");
                if (!DarkCalibration(1))
                    return false;
            }
            if (!linearityLoaded && !LinearityShots(0, 1000 / F, false) && !continueOnError) {
                DeleteDarkCalibFiles();
                return false;
            }
            if (!darkLoaded) {
                cancelled(-2, "Dark calibration");
                if (!DarkCalibration(2) && !continueOnError) {
                    std::snprintf(errorText.data(), errorText.size(), "DarkCalibration() failed !");
                    Log("%s", errorText.data());
                    return false;
                }
                WriteDarkDataItem();
                DeleteDarkCalibFiles();
            }
        }
        // 11. Blemish detection.
        if (blemishWanted) {
            const bool restored = (sensorKind == 8 || sensorKind == 9) && LoadStationBlemishState();
            if (!restored) {
                if (cancelled(0, "Blemish Detection"))
                    return false;
                if (!BlemishDetection(4000 / F) && !continueOnError)
                    return false;
                progress = 4000 / F;
                if (type < 5)
                    WriteBlemishItem();
                if (NeedsBrightPointTest(type, sensorKind, blemishState.counters[2])) {
                    if (progressContext != nullptr && cancelled(-2, "Kodak Blemish Detection"))
                        return false;
                    if (!DarkBrightPointDetection(4000 / F, 4000 / F))
                        return false;
                }
                if (blemishState.detector)
                    SaveStationBlemishState();
            }
        }
        // 12. Temperature.
        if (backHW)
            backHW->GetTemperature(temperature);
        // 13. Light box.
        if (useLightBox != 0) {
            Log(" Light Box Calibration");
            if (cancelled(progress, "Light Box Calibration"))
                return false;
            const double h = sensorGeometry.sizeMm[2] / std::max(1, RowLength());
            const double v = sensorGeometry.sizeMm[3] / std::max(1, RowCount());
            if (!CalibrateLightBox(h, v))
                return false;
            progress += 1000 / F;
        } else {
            Log(" No Light Box Calibration");
            std::fill(gainFrame, gainFrame + FrameSamples(), std::uint16_t{0x8000});
        }
        // 14. Light adjustment.
        if (adjustLight != 0) {
            // The adjustment starts from the base record: white takes its levels, and the lit
            // channels of the red, green and blue records the same levels scaled to their light.
            constexpr std::pair<int, float> kColourRows[] = {{kLightRed, 2.83f}, {kLightGreen, 1.57f}, {kLightBlue, 1.63f}};
            for (std::size_t i = 0; i < baseLightRecord.size(); ++i) {
                const float level = baseLightRecord[i];
                lightRecords[kLightWhite][i] = level;
                for (const auto& [row, factor] : kColourRows)
                    if (lightRecords[std::size_t(row)][i] != 0.0f) lightRecords[std::size_t(row)][i] = level * factor;
            }
            if (!AdjustLight(false, progress, 1000 / F))
                return false;
            progress += 1000 / F;
            if (!CheckExposureRatios(0, 0.1, 0.1, 0.1, 0.7, 0.7, 0.7))
                return false;
            const double targets[3] = {0.281, 0.333, 0.26};
            AdjustChannelRatios(targets);
            ComputeBlackIntegrationTime();
        }
        // 15. Averaging.
        averagingDivisor = 3.0;
        // 16. Black reference.
        if (blackShotPreference != 0) {
            bool blackLoaded = false;
            if (sensorKind == 8 || sensorKind == 9) {
                UseReadoutLayout(&sensorGeometry);
                const std::string item = ReadWholeSection("Black.raw");
                if (const std::uint8_t* frame = storeitems::BlackFrameOf(
                        reinterpret_cast<const std::uint8_t*>(item.data()), item.size(), FrameSamples());
                    frame != nullptr) {
                    std::memcpy(darkFrame, frame, FrameSamples() * 2);
                    blackLoaded = true;
                }
            }
            if (!blackLoaded && blackShotCount > 0) {
                ComputeBlackIntegrationTime();
                const int shots = blackShotCount + extraBlackShotCount;
                const bool ok = TakeBlackShots(progress, (shots * 2000 + 1000) / F);
                progress += (shots * 2000 + 2000) / F;
                if (type != kBackLeica)
                    SaveCalibrationFrame("Black.raw", darkFrame, nullptr, 0);
                if (!ok && !continueOnError)
                    return false;
            }
            ReportBlemishStatus();
            // Written for writing, as after the blemish detection.
            WriteBlemishItem();
            ProcessBadPixelNeighbours(darkFrame);
        }
        // 17. Charge transfer and diffusion.
        if (curvesWanted && (type != kBackLater || sensorKind == 8 || sensorKind == 9)) {
            if (!CalibrateCteAndDiffusion(sensorKind, progress, 19000 / F) && !continueOnError)
                return false;
            progress += 19000 / F;
        }
    }
    // 18. Stored curves.
    if (curvesPreference != 0 && sensorKind <= 3) {
        const std::string item = ReadWholeSection("Curves");
        const std::int64_t length =
            storeitems::CurvesDataLength(reinterpret_cast<const std::uint8_t*>(item.data()), item.size());
        if (length >= 0) {
            curvesData.reset(new std::uint8_t[static_cast<std::size_t>(length) + 1]);
            std::memcpy(curvesHeader.data(), item.data(), storeitems::kCurvesHeaderSize);
            std::memcpy(curvesData.get(), item.data() + storeitems::kCurvesHeaderSize, static_cast<std::size_t>(length));
        }
    }
    // 19. Column compaction of the readout columns.
    if (sensorKind == 4 || sensorKind == 6) {
        if (badPixelMap)
            CompactBitmap(sensorGeometry, badPixelMap.get(), bitmapWords);
        int to = 0;
        for (int range = 0; range < 3; ++range)
            for (int c = sensorGeometry.columnBands[2 * range]; c < sensorGeometry.columnBands[2 * range + 1]; ++c) {
                if (c < 0 || c >= RowLength() || to >= RowLength())
                    continue;
                columnStates[to] = columnStates[c];
                columnBadCounts[to] = columnBadCounts[c];
                ++to;
            }
    }
    // 20. First calibration shots.
    if (blockMap.states) {
        const std::size_t blocks = static_cast<std::size_t>(std::max(0, blockMap.across)) * std::max(0, blockMap.down);
        std::fill(blockMap.states.get(), blockMap.states.get() + blocks, std::uint8_t{0});
    }
    shotNumber = 0;
    ComputeBlackIntegrationTime();
    if (!CalibrationShot(progress, 1000 - progress))
        return false;
    std::uint8_t flag = 0;
    if (IsExposureLevelOk(&flag))
        shotNumber = 1;
    LogAction(kLogActionEnd, nullptr);
    return true;
}

bool CCameraCalibration::ContinueCalibration() {
    int temperature = 0;
    if (backHW)
        backHW->GetTemperature(temperature);
    Log(" - - - - - - Continue calibration, temperature %d - - - - - - ", temperature);
    currentAction = kLogActionContinue;
    actionStartMs = Now();
    if (!CalibrationShot(0, 1000))
        return false;
    std::uint8_t flag = 0;
    if (IsExposureLevelOk(&flag))
        ++shotNumber;
    LogAction(kLogActionEnd, nullptr);
    return true;
}
