// Taking one calibration shot through the back (MakeShot) and the single entry through which
// every procedure shoots (Shoot): light, exposure, the picture read in chunks and processed as
// it arrives, the checks and one log line describing the shot.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "calibration/driver/CalibrationShotTask.h"
#include "calibration/driver/CalibrationStation.h"
#include "calibration/driver/CameraCalibration.h"
#include "camera/commands/CameraHW.h"
#include "raw/corrections/BayerChannelMeans.h"

namespace {

// A back that never reports itself ready for the next picture is given up after this long.
constexpr std::uint32_t kReadyWaitLimitMs = 30000;
constexpr std::uint32_t kType7PollLimitMs = 12000;

}  // namespace

bool CCameraCalibration::UsePreShot(const float* light, std::uint32_t integration) {
    CCalibrationShooter* shooter = calibrationShooter.get();
    if (shooter == nullptr) return false;
    ShotSlot entry;
    // Waits while the entry is being taken; false when the progress callback cancels.
    auto settle = [&](int number) {
        for (;;) {
            shooter->PollReply();
            if (!shooter->GetShot(number, &entry)) return false;
            if (entry.result != 1) return true;
            if (progressCallback != nullptr && progressCallback(progressContext, -2, nullptr)) return false;
            WaitMs(25);
        }
    };
    for (int n = shooterShotCount; shooter->GetShot(n, &entry); --n) {
        const bool lit = entry.parameters.lit != 0;
        float difference = 0.0f;
        if (light != nullptr)
            for (int c = 1; c <= 5; ++c)
                difference = std::max(difference, std::fabs(light[c] - entry.parameters.blackBoxTimes[c - 1]));
        const bool matches = entry.parameters.shotDelay == integration &&
                             (light != nullptr ? lit && difference < 0.5f : !lit);
        if (!matches) continue;
        bool ok = settle(n);
        ok = ok && entry.result == 0 && workFrame != nullptr && entry.buffer != nullptr;
        // The slot is freed only once its picture is copied out of it.
        if (ok) std::copy(entry.buffer, entry.buffer + std::min(FrameSamples(), shooter->samplesPerShot), workFrame);
        shooter->ReleaseShot(n);
        return ok;
    }
    for (int n = shooterShotCount; shooter->GetShot(n, &entry); --n) {
        settle(n);
        shooter->ReleaseShot(n);
        const auto& t = entry.parameters.blackBoxTimes;
        Log("Removed PreShot %d: %ld (%.0f, %.0f, %.0f, %.0f, %.0f)", n, static_cast<long>(entry.parameters.shotDelay),
            t[0], t[1], t[2], t[3], t[4]);
    }
    return false;
}

bool CCameraCalibration::RequestPreShot(const ShotParameters& request) {
    if (!calibrationShooter) return false;
    ++shooterShotCount;
    return calibrationShooter->RequestShot(shooterShotCount, request);
}

std::int16_t CCameraCalibration::MakeShot(const float* light, std::uint32_t integration, std::uint16_t* frame,
                                          std::uint32_t byteCount, bool firstChunkOnly, bool dump, bool raw) {
    shotStatus = 0;
    int code = -2;
    bool cancelled = false;
    auto report = [&](int value) {
        if (progressCallback != nullptr && progressCallback(progressContext, value, nullptr)) cancelled = true;
    };
    if (UsePreShot(light, integration)) return 2;
    if (light != nullptr && !SetLightSource(light)) return -1;
    const bool attached = backHW != nullptr && backHW->GetInterface() != nullptr;
    CCameraHW* hw = backHW;
    const int type = BackType();
    if (attached) {
        SetBackShotDelay(integration);
        hw->ResetCaptureSequence(1);
        const int exposureShare =
            static_cast<int>(static_cast<std::int64_t>(progressSpan) * integration / (integration + 5000));
        StartTimer(2);
        // The exposure attempt, repeated after a type-5 back was rebooted: each attempt waits
        // for the back to be ready for a picture and for the time of the next shot.
        bool rebooted = false;
        bool repeat = true;
        while (repeat) {
            repeat = false;
            const std::uint32_t readyStart = Now();
            while (!cancelled && !(hw->IsPictureReady(false) && static_cast<std::int32_t>(Now() - nextShotTime) >= 0)) {
                if (Now() - readyStart > kReadyWaitLimitMs) {
                    code = type == kBackLater ? -5 : -1;
                    break;
                }
                if ((shotFlags & 0x1) != 0 && progressContext != nullptr) report(-2);
                WaitMs(10);
            }
            if (cancelled || code != -2) break;
            const int mode = raw ? (hw->StoresCalibrationInBack() ? 6 : 1) : 2;
            const int started = hw->StartCapture(mode, 0, 0, 1, -1, false);
            if (started != 0 && started != 1) {
                code = started < 0 ? started : -1;
            } else {
                int pending = started == 1 ? 1 : 0;
                std::uint32_t nearlyDoneSince = 0;
                bool nearlyDoneSeen = false;
                for (;;) {
                    int percent = 0;
                    const std::uint32_t pollStart = Now();
                    const bool done = hw->CheckCaptureDone(percent, pending);
                    if (type == kBackLater && Now() - pollStart > kType7PollLimitMs) {
                        code = -5;
                        break;
                    }
                    if (done) {
                        code = pending < 0 ? pending : 0;
                        break;
                    }
                    if ((shotFlags & 0x1) != 0) report(progressBase + percent * exposureShare / 100);
                    if (cancelled) break;
                    if (type == kBackLeica && percent >= 99) {
                        // A type-5 back that stays at 99 % is rebooted once and the shot repeated.
                        if (!nearlyDoneSeen) nearlyDoneSince = Now(), nearlyDoneSeen = true;
                        if (Now() - nearlyDoneSince > 20000) {
                            if (rebooted) {
                                code = -5;
                            } else {
                                hw->RebootBack(0);
                                rebooted = true;
                                WaitMs(5000);
                                repeat = true;
                                code = -2;
                            }
                            break;
                        }
                    }
                    WaitMs(10);
                }
            }
            if (type == kBackLater) nextShotTime = Now() + 1800;
        }
        StopTimer(2);
        if (std::uint32_t flags = 0; hw->ReadTransferChecksumStatus(flags) == kCamOK) {
            if ((flags & 1u) != 0) {
                shotStatus = 3;
                Log("Check sum error (ccd 2 link)");
                code = -2;
            }
            if ((flags & 2u) != 0) {
                shotStatus = 4;
                Log("Check sum error (back 2 bank)");
                code = -2;
            }
        }
        progressBase += exposureShare;
        progressSpan -= exposureShare;
        report(progressBase);

        if (!cancelled && code == 0 && frame != nullptr) {
            StartTimer(3);
            int syncColumn = 0;
            std::uint16_t syncValue = 0;
            bool syncCheck = hw->GetSyncColumnCheck(syncColumn, syncValue);
            bool syncMismatch = false;
            const std::uint32_t chunkSize = std::max<std::uint32_t>(hw->GetMaxTransferSize(), 2048);
            std::uint32_t total = byteCount;
            std::uint32_t skipLeft = 0;
            std::FILE* dumpFile = nullptr;
            bool previewRead = false;
            if (type == kBackLater) {
                std::uint32_t layoutTotal = 0, imageOffset = 0, imageBytes = 0;
                if (hw->GetPictureLayout(layoutTotal, imageOffset, imageBytes, 0)) {
                    total = layoutTotal;
                    if (raw && hw->StoresCalibrationInBack()) {
                        const std::uint32_t skip =
                            2u * static_cast<std::uint32_t>(std::max(0, hw->GetRawWidth())) * hw->GetCcdHeaderLines();
                        if (std::uint64_t{total} > 2ull * imageBytes) {
                            total = total > skip ? total - skip : 0;
                            skipLeft = skip;
                        } else {
                            hw->SetPictureReadOffset(skip);
                        }
                    }
                }
                if (dump) {
                    const int number = NextCalibrationDumpNumber();
                    std::snprintf(dumpFileName.data(), dumpFileName.size(), "dump%d.tif", number);
                    dumpFile = OpenCalibrationTextFile('w', dumpFileName.data());
                    if (dumpFile != nullptr) {
                        std::uint8_t header[1024];
                        std::uint32_t size = 0;
                        BuildDumpTiffHeader(header, size, 1, static_cast<std::uint32_t>(RowLength()),
                                            static_cast<std::uint32_t>(RowCount()), std::min(total, byteCount));
                        std::fwrite(header, 1, size, dumpFile);
                    }
                }
            } else if (dump && type == kBackLeica) {
                const int number = NextCalibrationDumpNumber();
                std::snprintf(dumpFileName.data(), dumpFileName.size(), "dump%d.raw", number);
                dumpFile = OpenCalibrationTextFile('w', dumpFileName.data());
            }
            std::array<std::uint32_t, 7> captureValues{};
            if (type == kBackLeica && hw->GetCaptureValues(captureValues) && captureValues[2] != 0 &&
                captureValues[3] != 0) {
                // The preview comes first, as one chunk of whole 16 KiB units.
                const std::uint64_t previewBytes = std::uint64_t{captureValues[2]} * captureValues[3] * 3;
                const std::uint64_t rounded = (previewBytes + 16383) / 16384 * 16384;
                if (rounded > byteCount) {
                    Log("MakeShot() preview of %u x %u does not fit the frame of %u bytes", captureValues[2],
                        captureValues[3], byteCount);
                    code = -1;
                } else {
                    std::uint32_t length = static_cast<std::uint32_t>(rounded);
                    bool previewEnd = false;
                    const int result = hw->ReadImageChunk(previewEnd, frame, length, true, false, 0, false);
                    if (result < 0) code = result;
                    else if (dumpFile != nullptr)
                        std::fwrite(frame, 1, static_cast<std::size_t>(std::min<std::uint64_t>(previewBytes, length)), dumpFile);
                    previewRead = true;
                }
            }
            if (total > byteCount) {
                // The back announces more than the frame holds: nothing is read.
                Log("MakeShot() picture of %u bytes does not fit the frame of %u bytes", total, byteCount);
                code = -1;
            }
            std::uint32_t received = 0;
            std::uint32_t rowsChecked = 0;
            bool endFlag = false;
            std::vector<std::uint8_t> bounce;
            auto* bytes = reinterpret_cast<std::uint8_t*>(frame);
            const std::uint32_t rowBytes = static_cast<std::uint32_t>(RowLength()) * 2;
            bool first = !previewRead;
            while (code == 0 && !cancelled && total - received >= 2048) {
                std::uint32_t length = std::min(chunkSize, total - received);
                if (type == kBackLeica || type == kBackLater) length = (length + 511) & ~511u;
                std::uint8_t* target = bytes + received;
                const bool useBounce = std::uint64_t{received} + length > byteCount;
                if (useBounce) {
                    bounce.assign(length, 0);
                    target = bounce.data();
                }
                const std::uint32_t readStart = Now();
                const int result = hw->ReadImageChunk(endFlag, target, length, first, false, 0, false);
                first = false;
                if (type == kBackLater && Now() - readStart > kType7PollLimitMs) {
                    code = -5;
                    break;
                }
                if (result < 0) {
                    code = result;
                    break;
                }
                length = std::min(length, byteCount - received);
                if (useBounce) std::memcpy(bytes + received, bounce.data(), length);
                if (dumpFile != nullptr && length > 0) std::fwrite(bytes + received, 1, length, dumpFile);
                if (skipLeft > 0) {
                    const std::uint32_t drop = std::min(skipLeft, length);
                    std::memmove(bytes + received, bytes + received + drop, length - drop);
                    length -= drop;
                    skipLeft -= drop;
                }
                received += length;
                if (syncCheck && !syncMismatch) {
                    for (; (rowsChecked + 1) * std::uint64_t{rowBytes} <= received; ++rowsChecked) {
                        const std::uint16_t sample =
                            frame[static_cast<std::size_t>(rowsChecked) * RowLength() + syncColumn];
                        if (sample != syncValue) {
                            Log("Image (%d, %d) 0x%04x != 0x%04x", syncColumn, rowsChecked, sample, syncValue);
                            shotStatus = 2;
                            syncMismatch = true;
                            break;
                        }
                    }
                }
                if (result == 1) {
                    ProcessShotSamples(received / 2);
                    while (hw->PollStatus()) {
                        report(-2);
                        if (cancelled) break;
                        WaitMs(10);
                    }
                    code = 0;
                } else if (total >= 1024) {
                    report(progressBase + static_cast<int>(static_cast<std::int64_t>(received / 1024) * progressSpan /
                                                           (total / 1024)));
                }
                if (firstChunkOnly && length > 0) break;
                if (endFlag || length == 0) break;
            }
            if (dumpFile != nullptr) std::fclose(dumpFile);
            if (code == 0) {
                if (!endFlag) {
                    std::uint32_t none = 0;
                    hw->ReadImageChunk(endFlag, nullptr, none, false, false, 0, false);
                }
                if (syncMismatch) code = -2;
            }
            StopTimer(3);
        }
        if ((shotFlags & 0x4) != 0) progressBase += progressSpan;
    }
    // Also without an attached interface: the capture sequence mode ends.
    if (code != -5 && hw != nullptr) {
        hw->ResetCaptureSequence(0);
        if (type == kBackLeica) nextShotTime = Now() + 600;
        if (type == kBackCalvex) nextShotTime = Now() + 1800;
    }
    if (shotStatus == 0 && cancelled) shotStatus = 1;
    if (code == -5 && !cancelled) {
        restartPending = 1;
        if (progressCallback != nullptr && progressCallback(progressContext, -5, "Please restart the back"))
            cancelled = true;
        if (!cancelled) {
            const std::uint8_t halted = watchdogHalt;
            watchdogHalt = 0;
            while (!(StepBackWatchdog() && restartPending == 0)) {
                report(progressBase);
                if (cancelled) break;
                WaitMs(100);
            }
            watchdogHalt = halted;
            if (!cancelled) WaitMs(2000);
        }
    }
    WriteBackDebugLog();
    if (code == 0 && !cancelled) return 1;
    if (code == -5 && !cancelled) return 0;
    return -1;
}

std::uint32_t CCameraCalibration::SampleOrderFlag() const {
    const int type = BackType();
    return type == kBackCalvex || type == kBackCalvexOld || type == 6 ? 0x400 : 0;
}

void CCameraCalibration::AppendQuadrantMeans(std::string& text) {
    bool firstWindow = true;
    for (const QuarterArea& area : QuarterAreaMeans()) {
        char part[96];
        std::snprintf(part, sizeof part, "%s{%d,%d: %d/%d/%d/%d}", firstWindow ? "" : " ", area.column, area.row,
                      area.means[0], area.means[1], area.means[2], area.means[3]);
        text += part;
        firstWindow = false;
    }
}

bool CCameraCalibration::Shoot(int kind, int base, int span, bool dump, bool keepLinear,
                               const ShotParameters* preShotRequest) {
    if (dumpShots != 0) dump = true;
    static const LightRecord kLightsOff{};
    // Sizes are those of the full readout, whatever layout the previous shot left.
    UseReadoutLayout(&sensorGeometry);
    LightRecord& levels = lightRecords[kLightLevels];
    const bool lightCheck = levels[5] >= 1.0f;
    const std::size_t samples = FrameSamples();
    if (doubleShotCheck != 0 && !secondShotFrame) secondShotFrame.reset(new std::uint16_t[samples + 256]());
    const int passes = doubleShotCheck != 0 ? 2 : 1;
    const int type = BackType();
    const std::uint32_t order = SampleOrderFlag();
    const std::uint32_t fullBytes = static_cast<std::uint32_t>(std::min<std::size_t>(samples * 2, 0xFFFFFFFFu));
    std::string line;
    int shotResult = 1;
    bool failed = false;
    bool statusError = false;
    auto elapsed = [&]() -> std::string {
        if (procedureTimers[0].start == 0) return {};
        char text[32];
        std::snprintf(text, sizeof text, "%ld: ", static_cast<long>(Now() - procedureTimers[0].start));
        return text;
    };
    auto format = [&](const char* fmt, auto... args) {
        char text[256];
        std::snprintf(text, sizeof text, fmt, args...);
        line += text;
    };
    for (int pass = 0; pass < passes && !statusError; ++pass) {
        dumpFileName[0] = 0;
        progressBase = base + (pass == 1 ? span / 2 : 0);
        progressSpan = doubleShotCheck != 0 ? span / 2 : span;
        receivedSamples = 0;
        tilesExtracted = 0;
        shotFlags &= ~0x100u;
        compactLayout = 0;
        UseReadoutLayout(&sensorGeometry);
        bool shot = true;
        switch (kind) {
        case -1:
            line += elapsed();
            format("Shoot black calibration #%s integration time = %ld", std::to_string(shotNumber).c_str(),
                   static_cast<long>(integrationTime));
            shotFlags = order | 3u;
            if (type == kBackCalvex || type == kBackLeica) shotFlags |= 0x100;
            if (type == kBackLater) shotFlags |= 0x300;
            shotResult = MakeShot(kLightsOff.data(), integrationTime, workFrame, fullBytes, false, dump, false);
            break;
        case -5:
            LogText("Shoot fast black calibration #", 0);
            LogText(std::to_string(shotNumber).c_str(), 1);
            shotFlags = order | 0x43u | (type == kBackLater ? 0x200u : 0u);
            shotResult = MakeShot(kLightsOff.data(), 0, workFrame, fullBytes, true, dump, false);
            break;
        case -8:
        case -9:
        case -10: {
            Log(kind == -8 ? "Shoot VOCLK area" : kind == -9 ? "Shoot HOCLK area" : "Shoot CTE area");
            std::uint32_t bytes = fullBytes;
            if ((sensorGeometry.areaFlags & (1u << 10)) != 0) {
                const SensorAreaMargins& a = sensorGeometry.areas[10];
                bytes = static_cast<std::uint32_t>(std::max(0, RowLength() - a.left - a.right) *
                                                   std::max(0, RowCount() - a.top - a.bottom) * 2);
            }
            shotResult = MakeShot(levels.data(), integrationTime, workFrame, bytes, false, dump, false);
            break;
        }
        case -2:
            Log("Shoot timing shot");
            shotFlags = 0x20;
            {
                static const LightRecord kTiming{200, 0, 100, 0, 0, 0};
                shotResult = MakeShot(useLightRecords != 0 ? kTiming.data() : nullptr, 0, workFrame, fullBytes, false,
                                      false, false);
            }
            break;
        case -6:
        case -4:
            shotFlags |= order;
            if (type == kBackLater) shotFlags |= kind == -6 ? 0x80000u : 0x200u;
            format(kind == -6 ? "Shoot RAW linearity 0x%x [%.0f %.0f %.0f %.0f %.0f]"
                              : "Shoot linearity 0x%x [%.0f %.0f %.0f %.0f %.0f]",
                   shotFlags, levels[1], levels[2], levels[3], levels[4], levels[5]);
            shotResult = MakeShot(levels.data(), 0, workFrame, fullBytes, false, dump, kind == -6);
            break;
        case -16:
            line += elapsed();
            if (levels[1] == 0 && levels[2] == 0 && levels[3] == 0 && levels[4] == 0)
                format("Shoot dark integration time = %ld", static_cast<long>(integrationTime));
            else
                format("Shoot light = [%.0f %.0f %.0f %.0f] integration time = %ld", levels[1], levels[2], levels[3],
                       levels[4], static_cast<long>(integrationTime));
            shotFlags |= order;
            if (type == kBackLeica || type == kBackLater) shotFlags |= 0x80000;
            shotResult = MakeShot(levels.data(), integrationTime, workFrame,
                                  static_cast<std::uint32_t>(std::max(0, sensorGeometry.compactWidth) *
                                                             std::max(0, sensorGeometry.compactHeight) * 2),
                                  false, dump, true);
            break;
        case -21:
        case -22:
        case -7:
        case -15: {
            line += elapsed();
            const char* where = kind == -21 ? "(ToFile)" : kind == -22 ? "(FromFile)" : "";
            shotFlags |= order;
            if (type == kBackLater && kind != -15) shotFlags |= 0x200;
            bool dark = true;
            for (int c = 1; c <= 5; ++c) dark = dark && levels[static_cast<std::size_t>(c)] == 0;
            if (dark)
                format("Shoot%s dark", where);
            else
                format("Shoot%s light 0x%x [%.0f %.0f %.0f %.0f %.0f]", where, shotFlags, levels[1], levels[2],
                       levels[3], levels[4], levels[5]);
            format(" integration time = %ld", static_cast<long>(integrationTime));
            if (kind == -22)
                shotResult = 1;
            else
                shotResult = MakeShot(levels.data(), integrationTime, workFrame, fullBytes, false, dump, false);
            break;
        }
        case -19:
        case 0:
        case 1:
        case 2:
        case 3: {
            const std::uint32_t previous = shotFlags;
            shotFlags = order | 0x11u;
            if (type == kBackCalvex) shotFlags |= 0x100;
            else if (type == kBackLeica) shotFlags |= 0x900;
            else if (type == kBackLater) {
                shotFlags |= kind <= 0 ? 0x100B00u : 0xB00u;
                if (kind <= 0 && (blemishState.sensorKind == 8 || blemishState.sensorKind == 9) && cteDiffusionOk != 0)
                    shotFlags |= 0x20000;
            } else
                shotFlags |= 0x8;
            if (kind == -19) shotFlags &= ~0x910u;
            const int record = kind == 1 ? kLightRed : kind == 2 ? kLightGreen : kind == 3 ? kLightBlue
                               : (kind == 0 && variantFlag != 0) ? kLightWhiteVariant : kLightWhite;
            const LightRecord& light = lightRecords[static_cast<std::size_t>(record)];
            const char* name = kind == 1 ? "red" : kind == 2 ? "green" : kind == 3 ? "blue" : "white";
            format("Shoot %s shot #%d 0x%x [%.0f %.0f %.0f %.0f] integration time = %ld", name, shotNumber, previous,
                   light[1], light[2], light[3], light[4], static_cast<long>(integrationTime));
            shotResult = MakeShot(useLightRecords != 0 ? light.data() : nullptr, integrationTime, workFrame, fullBytes,
                                  false, dump, false);
            break;
        }
        default:
            shot = false;  // no shot for this kind: the current frame is processed
            shotResult = 1;
            break;
        }
        if (shot && dump && dumpFileName[0] != 0) format(" DumpFile=%s", dumpFileName.data());
        if (IsTwoHalf() && !keepLinear && kind != -21) shotFlags |= 0x10000;
        if (shotResult >= 0 && kind != -22 && backHW != nullptr) {
            // A fresh status read outside any running shot (the command layer's two read options
            // are set for it and put back afterwards).
            std::uint32_t flags = 0;
            if (backHW->ReadStatusBits(flags) == kCamOK && (flags & 0x80) != 0) {
                statusError = true;
                break;
            }
        }
        if (pass == 0 && passes == 2 && workFrame != nullptr)
            std::copy(workFrame, workFrame + samples, secondShotFrame.get());
        if (shotResult < 0) {
            Log("Shoot(): makeShotResult<0");
            failed = true;
        }
    }
    bool accepted = !failed && shotResult > 0;
    if (statusError) {
        Log("Shoot(): eErrorDetected");
        if (type == kBackLegacy) backHW->ClearConnected();
        accepted = false;
    } else if (passes == 2 && accepted && !CheckDoubleShot(secondShotFrame.get(), workFrame, samples)) {
        Log("Shoot(): CheckDoubleShot() failed");
        accepted = false;
    }
    if (shotResult == 2) format(" PreShShotId(%d)", shooterShotCount);
    if (kind != -21 && workFrame != nullptr) {
        StartTimer(4);
        const std::int64_t rowsToProcess = IsCcdType8or9() ? RowCount() - 1 : RowCount();
        const std::int64_t count = rowsToProcess * RowLength();
        const bool processed = ProcessShotSamples(count);
        if (IsCcdType8or9()) {
            receivedSamples = count;
            if (processed && !lightCheck && kind != -4 && kind != -6 && accepted) accepted = CheckShot(kind == -1);
        }
        format(" Bits(0x%04x)", static_cast<unsigned>(levelBitsLow & levelBitsHigh));
        levelBitsWarning = 0;
        if ((levelBitsHigh & 0x8000) == 0) {
            SensorGeometry window = sensorGeometry;
            const int cr = (sensorGeometry.top + RowCount() - sensorGeometry.bottom) / 2;
            const int cc = (sensorGeometry.left + RowLength() - sensorGeometry.right) / 2;
            window.top = std::max(0, cr - 100);
            window.bottom = std::max(0, RowCount() - (cr + 100));
            window.left = std::max(0, cc - 100);
            window.right = std::max(0, RowLength() - (cc + 100));
            std::uint16_t m[4] = {};
            MeasureChannelMeans(window, workFrame, m);
            const int M = *std::max_element(m, m + 4);
            const std::uint16_t high = levelBitsHigh;
            if (M < 30000) levelBitsWarning |= 0x8000;
            if (M < 15000 && (high & 0xC000) == 0) levelBitsWarning |= 0x4000;
            if (M < 7500 && (high & 0xE000) == 0) levelBitsWarning |= 0x2000;
            if (M < 3750 && (high & 0xF000) == 0) levelBitsWarning |= 0x1000;
        }
        StopTimer(4);
    }
    if (accepted && !statusError) {
        line += "\n     ";
        AppendQuadrantMeans(line);
    } else {
        std::string name;
        if (!GetShotStatusText(&name)) name = "fShotErrorOK";
        format(" Shoot(%s %d 0x%x %s)!", accepted ? "true" : "false", shotResult, static_cast<unsigned>(shotStatus & 0xFF),
               name.c_str());
    }
    LogText(line.c_str(), 1);
    // The next shot is taken ahead while this one is worked on.
    if (kind != -22 && preShotRequest != nullptr && !statusError && shotResult > 0 && calibrationShooter)
        RequestPreShot(*preShotRequest);
    return accepted && !statusError;
}
