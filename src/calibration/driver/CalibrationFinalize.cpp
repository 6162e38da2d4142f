// After the calibration file is written: the final shots through the new record with their
// new-blemish checks, the back neutral and the updated file ("Finalize"); the ADC gain
// re-adjustment of a back whose file was read from it; the update of the file and the back
// with a new gain frame; and the small shot and dark data steps of the same family.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "calibration/driver/CalibrationLog.h"
#include "calibration/driver/CalibrationStoreItems.h"
#include "calibration/driver/CameraBackParams.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/GainCalibration.h"
#include "calibration/records/CalibrationWriter.h"
#include "calibration/records/DarkFrame.h"
#include "calibration/records/FilterMeasure.h"
#include "calibration/records/StoredRecordUpdates.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/CalibrationRecord.h"
#include "settings/Progress.h"

namespace {

constexpr std::uint32_t kCzRebootMs = 30000;

// The calibration file of a record read whole: the header's length must lie inside the item
// and the buffer, or nothing is read.
bool CzReadFileImage(CCameraCalibration& cal, const char* name, std::uint32_t totalLength, std::size_t extra,
                     std::vector<std::uint8_t>& image) {
    if (!cal.OpenSection(name, 0, 0)) return false;
    const std::uint32_t size = cal.GetSectionSize(0);
    bool ok = totalLength != 0 && totalLength <= size;
    if (ok) {
        image.assign(std::size_t(totalLength) + extra, 0);
        ok = cal.ReadSection(image.data(), totalLength, 0);
    }
    cal.CloseSection(0);
    return ok;
}

bool CzWriteItem(CCameraCalibration& cal, const char* name, const std::uint8_t* data, std::uint32_t length) {
    if (!cal.OpenSection(name, 1, 0)) return false;
    cal.WriteSection(data, length, 0);
    cal.CloseSection(0);
    return true;
}

} // namespace

void CCameraCalibration::SetAdcCheckLevels() {
    static constexpr float kLevels[4][4] = {
        {80, 240, 160, 240}, {306, 739, 320, 0}, {195, 586, 390, 586}, {14, 45, 25, 25}};
    const int type = BackType();
    const int row = type == kBackLeica ? 0 : type == kBackLater ? (variantFlag != 0 ? 1 : 2) : 3;
    LightRecord& levels = lightRecords[kLightLevels];
    levels = {0, kLevels[row][0], kLevels[row][1], kLevels[row][2], kLevels[row][3], 0};
    ScaleLightRecord(levels.data(), 0.0);
    const float brightest = std::max({levels[1], levels[2], levels[3], levels[4]});
    integrationTime = static_cast<std::uint32_t>(brightest * (type == kBackLater ? 0.12 : 1.0) + 100.0);
}

LensProfile CCameraCalibration::BuildLensProfile() const {
    LensProfile profile;
    const SensorGeometry& g = sensorGeometry;
    if (g.width <= 0 || g.height <= 0) return profile;
    const double w = g.sizeMm[0] / g.width * g.compactWidth;
    const double h = g.sizeMm[1] / g.height * g.compactHeight;
    const int n = static_cast<int>(0.5 * std::sqrt(w * w + h * h));
    auto value = [](double illumination) {
        return static_cast<std::uint16_t>(illumination > 0 ? std::min(65535.0, 16384.0 / illumination) : 65535.0);
    };
    for (int j = 0; j < n; ++j) {
        std::uint16_t v = 0;
        if (j == 0) {
            v = value(RelativeIllumination(0, 0));
        } else {
            const double r = j * 0.001 * profile.step;
            double sum = 0;
            int count = 0;
            for (int k = 0; k < 10; ++k) {
                const double angle = k * 9.0 * 3.14159265358979323846 / 180.0;
                const double x = r * std::cos(angle), y = r * std::sin(angle);
                if (std::fabs(x) < w / 2 && std::fabs(y) < h / 2) sum += RelativeIllumination(float(x), float(y)), ++count;
            }
            v = count > 0 ? value(sum / count) : profile.points.empty() ? 16384 : profile.points.back()[0];
        }
        profile.points.push_back({v, v, v});
    }
    return profile;
}

bool CCameraCalibration::ReadjustAdcGain(CCameraBackParams& backParams, int blackBoxId, CProgress* progress) {
    double temperature = 0;
    if (backHW != nullptr) backHW->ReadTemperature(temperature);
    Log(" - - - - - - Re-adjust ADC gain of camera back %s, temperature %d, BBox %d - - - - - - ", backName.data(),
        int(temperature), blackBoxId);
    if (progressCallback) progressCallback(progressContext, 100, "Adjusting ADC Gain");
    backParams.GetCodes(&adcGainCode, &adcOffsetCode);
    Log("ADC Counts Gain=%d Ofs=%d", adcGainCode, adcOffsetCode);
    if (!AdcGainAdjustShot(backParams, 100, 200, false)) return false;
    SendAdcCodes();
    CalibrationRecord* record = calibrationRecord;
    if (record == nullptr || record->header.version < 6) return false;
    CalibrationHeader& h = record->header;
    if (h.version != 20 || (h.statusFlags & 3) != 0) return false;
    h.statusFlags |= 1;
    ApplyLinearityFactor(record, 1.0, adcGainCode, adcOffsetCode);
    if (!LinearityShots(200, 300, true)) return false;
    std::vector<std::uint16_t> points(300);
    int count = 150;
    if (!ReadLinearitySection(points.data(), adcGainCode, sensorGeometry.columnMarkA >= 0 ? 2 : 1, &count))
        return false;
    // Marked as changed, so that the merge below rewrites them into the stored file.
    SetLinearityPoints(record, points.data(), std::uint32_t(std::max(0, count)), true);
    std::vector<std::uint8_t> image;
    if (!CzReadFileImage(*this, "ReadBack.ccd", h.totalLength, 1000, image)) {
        LogText("ReadBack.ccd not found", 1);
        return false;
    }
    if (!MergeDefects(record, image.data(), image.size(), nullptr, 0, nullptr, 0, nullptr)) return false;
    if (!CzWriteItem(*this, "ReadBack.ccd", image.data(), h.totalLength)) return false;
    const std::uint32_t start = Now();
    backHW->RebootBack(0);
    while (Now() - start < kCzRebootMs) {
        if (progressCallback)
            progressCallback(progressContext, int(500 + (Now() - start) * 250 / kCzRebootMs), "Reboot");
        WaitMs(100);
    }
    if (progressCallback) progressCallback(progressContext, 750, "Write to back");
    if (progress != nullptr) progress->SetSubRange(0.75, 1.0);
    // The back's answer is the result: a file that did not arrive is no re-adjustment.
    const int written = backHW->WriteStoredCalibration(image.data(), h.totalLength, progress);
    if (written != 0) {
        Log("ReadjustAdcGain: writing to the back failed (%d)", written);
        return false;
    }
    return true;
}

bool CCameraCalibration::UpdateCalibrationInBack(CProgress* progress, CCameraBackParams& backParams) {
    std::vector<std::uint8_t> image;
    if (!OpenSection(calibrationFileName.data(), 0, 0)) return false;
    const std::uint32_t size = GetSectionSize(0);
    image.assign(std::size_t(size) + 1000, 0);
    bool ok = ReadSection(image.data(), size, 0);
    CloseSection(0);
    if (!ok) return false;
    CalibrationRecord* record = calibrationRecord;
    if (backHW != nullptr && backHW->GetCCDType() == 6) {
        if (record == nullptr || record->header.version != 13) return true;
        shotFlags = 1;
        SetAdcCheckLevels();
        if (!Shoot(-7, 100, 100, false, false, nullptr)) return true;
        std::uint16_t levels[4] = {};
        MeasureActiveAreaMeans(&sensorGeometry, levels, true);
        double gain = 0, offset = 0;
        backParams.GainOffsetFromCodes(&gain, &offset);
        const double mean = ((levels[0] - 1400.0) + (levels[1] - 1400.0) + (levels[2] - 1400.0) + (levels[3] - 1400.0)) / 4;
        if (mean <= 0) return false;
        backParams.CodesFromGainOffset(23315.0 / mean, offset, &adcGainCode, &adcOffsetCode);
        SendAdcCodes();
        CalibrationHeader& h = record->header;
        const std::int32_t change = std::int32_t(adcGainCode) - std::int32_t(h.adcGainCode);
        h.adcGainCode = adcGainCode;
        h.storedChecksum += std::uint32_t(change);
        h.plainChecksum += std::uint32_t(change);
        // The image with the new code and checksums goes back into the file, so that the file
        // and the back's ADC codes agree.
        if (image.size() < 512) return false;
        WriteCalibrationHeader(*record, image.data(), false);
        return CzWriteItem(*this, calibrationFileName.data(), image.data(), size);
    }
    if (record == nullptr) return ok;
    std::uint32_t length = 0;
    if (!ComputeGainFromWhiteShot(record, image.data(), image.size(), &length, workFrame, RowLength())) return ok;
    if (length == 0 || length > image.size()) return false;
    if (!CzWriteItem(*this, calibrationFileName.data(), image.data(), length)) return false;
    if (std::strncmp(calibrationFileName.data(), "ReadBack", 8) != 0) return ok;
    const std::uint32_t start = Now();
    if (progress != nullptr) progress->SetText("Reboot");
    backHW->RebootBack(0);
    while (Now() - start < kCzRebootMs) {
        if (progress != nullptr) {
            progress->SetFraction(0.5 + 0.25 * (Now() - start) / kCzRebootMs);
            progress->IsCancelled();
        }
        WaitMs(100);
    }
    if (progress != nullptr) {
        progress->SetText("Write to back");
        progress->SetSubRange(0.75, 1.0);
    }
    const int written = backHW->WriteStoredCalibration(image.data(), length, progress);
    if (written != 0) {
        Log("UpdateCalibrationInBack: writing to the back failed (%d)", written);
        return false;
    }
    return ok;
}

bool CCameraCalibration::ReadSensitivityCodes(CCameraBackParams& backParams) {
    const std::string item = ReadWholeSection("Sensitivity.bin");
    storeitems::Sensitivity value;
    if (!storeitems::ReadSensitivityItem(reinterpret_cast<const std::uint8_t*>(item.data()), item.size(), value))
        return false;
    backParams.GetCodes(&adcGainCode, &adcOffsetCode);
    const std::uint16_t gain = std::uint16_t(value.gainCode), offset = std::uint16_t(value.offsetCode);
    if (gain != adcGainCode || offset != adcOffsetCode) {
        Log("ADC counts set back to Gain=%d(from %d) Ofs=%d(from %d)", gain, adcGainCode, offset, adcOffsetCode);
        adcGainCode = gain;
        adcOffsetCode = offset;
        SendAdcCodes();
        backParams.SetCodes(gain, offset);
    }
    return true;
}

bool CCameraCalibration::FinalizeCalibration(CCameraBackParams& backParams, int calibrationNumber, bool diffusion,
                                             bool continueOnCheckFailure) {
    if (!BeginCalibrationStep(kLogActionFinalize, diffusion ? "Finalize(diffusion)" : "Finalize", backName.data()))
        return false;
    auto report = [this](int position, const char* text) {
        if (progressCallback) progressCallback(progressContext, position, text);
    };
    char text[96];
    ReadSensitivityCodes(backParams);
    SetAdcGainValue(0);
    CalibrationRecord* record = calibrationRecord;
    bool ok = true;
    if (!diffusion) {
        report(100, "Adjusting ADC Gain");
        backParams.GetCodes(&adcGainCode, &adcOffsetCode);
        Log("ADC Counts Gain=%d Ofs=%d", adcGainCode, adcOffsetCode);
        const double g0 = backParams.GainFromCode(adcGainCode);
        ok = AdcGainAdjustShot(backParams, 100, 200, false);
        if (ok) {
            SendAdcCodes();
            auto clipped = [this] { return (levelBitsHigh & 0xC000) != 0xC000 && (levelBitsLow & 0xC000) == 0xC000; };
            if (clipped()) {
                report(300, "Check ADC Shot");
                SetAdcCheckLevels();
                for (int k = 1; k <= 4; ++k)
                    lightRecords[kLightLevels][std::size_t(k)] *= 3.0f;
                ok = Shoot(-7, 300, 0, false, false, nullptr) && !clipped();
            }
            if (ok && record != nullptr) {
                CalibrationHeader& h = record->header;
                if (h.version == 20) h.statusFlags |= 2;
                const double factor = IsCcdType8or9() || g0 <= 0 ? 1.0 : backParams.GainFromCode(adcGainCode) / g0;
                ApplyLinearityFactor(record, factor, adcGainCode, adcOffsetCode);
                if (CcdType() == 9 && variantFlag != 0) h.statusFlags |= 16;
            }
        }
    }
    shotFlags = 1;
    const LensProfile profile = BuildLensProfile();
    std::vector<std::uint16_t> pixels, columns;
    // The filter rows measured from the diffusion shot: room for what the measurement writes
    // (its values a row, every row of the record), not 15 values for every pixel of the frame.
    std::vector<std::int16_t> greenDiffusion;
    for (int i = 0; i < 3 && ok; ++i) {
        std::snprintf(text, sizeof text, "Final Shot %d", i + 1);
        report(i * 200 + 300, text);
        SetLightPreset(i + 11, &integrationTime);
        if (i == 0 && !diffusion) {
            integrationTime = 0;
            for (int k = 1; k <= 4; ++k)
                lightRecords[kLightLevels][std::size_t(k)] = 0;
        }
        std::unique_ptr<std::uint16_t[]> kept = std::move(linearityLut);
        ok = Shoot(-15, i * 200 + 300, 100, true, true, nullptr);
        linearityLut = std::move(kept);
        if (!ok || record == nullptr || (i == 0 && !diffusion)) continue;
        if (i == 2) SaveCalibrationFrame("FinalShotB3.tif", workFrame, nullptr, 0);
        std::snprintf(text, sizeof text, "Processing Final Shot %d", i + 1);
        report((i + 2) * 200, text);
        ApplyCalibrationToFrame(record, workFrame, RowLength(), &profile, nullptr);
        if (i == 0) {
            report(450, "Green diffusion");
            greenDiffusion.assign(FilterValuesPerStoredRow(*record) * record->header.height, 0);
            FilterModelMeasurement measured;
            // A shot the filter rows cannot be measured in changes nothing.
            if (!MeasureFilterModel(&measured, record, workFrame, RowLength(), greenDiffusion.data())) {
                LogText("Green diffusion measurement failed", 1);
                ok = false;
            }
            break;
        }
        if (i == 2) SaveCalibrationFrame("FinalShot3.tif", workFrame, nullptr, 0);
        std::snprintf(text, sizeof text, "Check Final Shot %d", i + 1);
        report(i * 200 + 450, text);
        if (!CheckNewBlemishes(pixels, columns, workFrame, RowLength(), i == 1, backParams, i * 200 + 450)) {
            if (i == 1) pixels.clear();
            else if (!continueOnCheckFailure) ok = false;
        }
    }
    std::uint16_t levels[4] = {};
    if (ok && !diffusion) {
        report(910, "Back Neutralization");
        MeasureChannelMeans(sensorGeometry, workFrame, levels);
        Log("RGGB Area [%d  %d  %d  %d]", sensorGeometry.top, sensorGeometry.left,
            RowCount() - sensorGeometry.bottom, RowLength() - sensorGeometry.right);
        exposureRatios[0] = {levels[0] / 65535.0, (double(levels[1]) + levels[2]) / 131070.0, levels[3] / 65535.0};
        report(915, nullptr);
        UpdateBlockStatistics(-1, true);
        report(930, nullptr);
    }
    std::string checksumText;
    if (ok && record != nullptr) {
        CalibrationHeader& h = record->header;
        if (!diffusion) {
            Log("RGGB Level %d / %d / %d / %d", levels[0], levels[1], levels[2], levels[3]);
            report(935, nullptr);
            double neutral[3] = {};
            ok = CalculateBackNeutral(neutral, exposureRatios[0].data());
            if (ok) {
                SetChannelGains(record, int(32767 * neutral[0]), int(32767 * neutral[1]), int(32767 * neutral[2]));
                report(940, "Updating Calibration File");
            }
        }
        std::vector<std::uint8_t> image;
        const std::size_t pixelCount = pixels.size() >= 2 ? pixels[1] : 0;
        if (ok && CzReadFileImage(*this, calibrationFileName.data(), h.totalLength, 4 * pixelCount + 40, image)) {
            if (IsCcdType8or9()) {
                if (OpenSection("Backup.ccd", 0, 0))
                    CloseSection(0);
                else
                    CzWriteItem(*this, "Backup.ccd", image.data(), h.totalLength);
            }
            if (diffusion) {
                ok = RewriteFilterData(record, image.data(), image.size(), greenDiffusion.data());
                if (!ok) LogText("Green diffusion: the calibration file holds no filter data", 1);
            } else {
                h.reserved42 = std::uint16_t(calibrationNumber);
                std::int32_t serial = 0;
                std::uint16_t secondId = 0, firstId = 0, a = 0, b = 0, c = 0;
                char name[5] = {};
                backParams.GetBackInfo(&serial, &secondId, name, &firstId, &a, &b, &c);
                h.reserved8[1] = std::uint32_t(serial);
                h.reserved8[3] = secondId;
                const std::uint16_t* newPixels = pixelCount > 0 ? pixels.data() + 1 : nullptr;
                ok = MergeDefects(record, image.data(), image.size(), columns.empty() ? nullptr : columns.data(),
                                  columns.size() / 4, newPixels, newPixels ? 1 + 2 * pixelCount : 0, nullptr);
            }
            ok = ok && CzWriteItem(*this, calibrationFileName.data(), image.data(), h.totalLength);
            std::snprintf(text, sizeof text, "checksum=%d", int(h.storedChecksum));
            checksumText = text;
        } else if (ok) {
            ok = false;
        }
    }
    std::uint16_t eepromGain = 0, eepromOffset = 0;
    if (ok && backHW != nullptr && backHW->ReadADCSettings(eepromGain, eepromOffset)) {
        std::snprintf(text, sizeof text, " ADCG=%d ADCO=%d", eepromGain, eepromOffset);
        checksumText += text;
    }
    if (ok) LogAction(kLogActionEnd, checksumText.c_str());
    return ok;
}

bool CCameraCalibration::TakeNeutralShot() {
    auto report = [this](int position) {
        if (progressCallback) progressCallback(progressContext, position, nullptr);
    };
    lightRecords[kLightLevels] = lightRecords[kLightWhite];
    shotFlags = BackType() == kBackCalvex ? 0x101 : 1;
    const bool ok = Shoot(-7, 0, 700, true, false, nullptr);
    if (ok && calibrationRecord != nullptr) {
        ApplyCalibrationToFrame(calibrationRecord, workFrame, RowLength(), nullptr, nullptr);
        report(900);
    }
    report(950);
    std::uint16_t levels[4] = {};
    MeasureChannelMeans(sensorGeometry, workFrame, levels);
    exposureRatios[0] = {levels[0] / 65535.0, (double(levels[1]) + levels[2]) / 131070.0, levels[3] / 65535.0};
    report(1000);
    UpdateBlockStatistics(-1, true);
    return ok;
}

namespace {

// The calibration file's image with room for the dark data to grow, read whole; false when the
// file does not open or is shorter than its record says.
bool CzReadForDarkData(CCameraCalibration& cal, const CalibrationRecord& record, std::vector<std::uint8_t>& image) {
    const CalibrationHeader& h = record.header;
    const std::size_t room = std::size_t(h.gainBlackOffset) + std::size_t(h.width) * h.height * 4 + 250000;
    return CzReadFileImage(cal, cal.calibrationFileName.data(), h.totalLength,
                           room > h.totalLength ? room - h.totalLength : 0, image);
}

}  // namespace

bool CCameraCalibration::RedoDarkCalibration() {
    if (progressCallback) progressCallback(progressContext, -2, "Dark calibration");
    if (!DarkCalibration(3)) {
        std::snprintf(errorText.data(), errorText.size(), "%s", "DarkCalibration() failed !");
        LogText(errorText.data(), 1);
        return false;
    }
    CalibrationRecord* record = calibrationRecord;
    std::vector<std::uint8_t> image;
    // The file's dark data follow the new calibration; a file that cannot be read or updated
    // stays as it was.
    if (record != nullptr && CzReadForDarkData(*this, *record, image) &&
        UpdateDarkData(record, image.data(), image.size(), 7))
        CzWriteItem(*this, calibrationFileName.data(), image.data(), record->header.totalLength);
    return true;
}

bool CCameraCalibration::RefreshStoredDarkData() {
    CalibrationRecord* record = calibrationRecord;
    if (record == nullptr) return true;
    SubtractBlackScratch(record);
    std::vector<std::uint8_t> image;
    if (CzReadForDarkData(*this, *record, image) && UpdateDarkData(record, image.data(), image.size(), 1))
        CzWriteItem(*this, calibrationFileName.data(), image.data(), record->header.totalLength);
    return true;
}
