// The processing shot: one shot run through the back's calibration (row and lens diffusion
// corrections, the diffusion tiles with their gain table), its channel levels measured, repeated
// light shots averaged, a "Dut.txt" report and a line of "TestShot.txt".
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "calibration/driver/CalibrationStation.h"
#include "calibration/driver/CameraBackParams.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/GainCalibration.h"
#include "calibration/driver/StationCalculators.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/RawSensorCorrection.h"
#include "raw/corrections/BayerChannelMeans.h"
#include "raw/corrections/DiffusionTileCalibration.h"
#include "raw/corrections/SensorStatsReport.h"
#include "settings/Progress.h"

namespace {

// Light-box levels are 16-bit times: a green time beyond them is given over a longer exposure.
constexpr float kLongestLevel = 65534.5f;

// The progress object of a calibration callback: positions of its thousand steps go to the
// callback.
class CallbackProgress : public CProgress {
public:
    CallbackProgress(CCameraCalibration& calibration, int from) : m_calibration(calibration) {
        SetSubRange(from / 1000.0, 1.0);
    }
    void SetPosition(std::uint32_t position) override {
        if (m_calibration.progressCallback)
            m_calibration.progressCallback(m_calibration.progressContext, int(position), nullptr);
    }

private:
    CCameraCalibration& m_calibration;
};

} // namespace

bool CCameraCalibration::ProcessingShot(bool applyLinearity, bool fastReadout, CCameraBackParams& backParams,
                                        bool keepAdc, bool rawShot, bool light, bool rowCorrection,
                                        bool dutReport) {
    if (rawShot)
        applyLinearity = fastReadout = light = rowCorrection = false;
    const int kind = rawShot ? -15 : light ? -16 : -7;
    if (!light)
        processingShotCount = 0;
    const int type = BackType();
    shotFlags = type == kBackCalvex ? 0x101u : (type == kBackLater && fastReadout) ? 0x1001u : 1u;
    // The linearity table of this shot; the previous one comes back at the end.
    std::unique_ptr<std::uint16_t[]> savedLut;
    if (applyLinearity) {
        if (!linearityLut)
            ReadLinearitySection(nullptr, 0, IsTwoHalf() ? 2 : 1, nullptr);
    } else {
        savedLut = std::move(linearityLut);
    }
    const bool lensDiffusion = applyLinearity && linearityLut && calibrationRecord;
    const int span = (rawShot || rowCorrection) && calibrationRecord ? 500 : 1000;
    const std::uint16_t savedGain = adcGainCode, savedOffset = adcOffsetCode;
    const bool variantAdc = (type == kBackLeica || type == kBackLater) && !keepAdc;
    if (variantAdc) {
        double gain = 1.0, offset = 0.0;
        switch (backParams.modeValues[0]) {
        case 2: gain = 1.56, offset = 30; break;
        case 3: gain = 2.8, offset = 30; break;
        case 4: gain = 2.25, offset = 240; break;
        default: break;
        }
        CCameraBackParams shotParams = backParams;
        shotParams.SetGainOffset(gain, offset);
        shotParams.GetCodes(&adcGainCode, &adcOffsetCode);
        SendAdcCodes();
    }
    const bool ok = LongExposureShoot(kind, span);
    if (variantAdc) {
        adcGainCode = savedGain;
        adcOffsetCode = savedOffset;
        SendAdcCodes();
    }
    if (!applyLinearity)
        linearityLut = std::move(savedLut);
    if (!ok)
        return false;
    if (light && dutReport)
        WriteDutReport();
    if (!rawShot && calibrationRecord) {
        if (progressCallback)
            progressCallback(progressContext, span, "Processing Shot");
        CallbackProgress progress(*this, span);
        ApplyCalibrationToFrame(calibrationRecord, workFrame, RowLength(), nullptr, &progress);
    }
    if (rowCorrection && calibrationRecord)
        CorrectFrameLensDiffusion(calibrationRecord, workFrame, RowLength(), RowCount(), [&](int rows) {
            if (progressCallback && calibrationRecord->header.height > 0)
                progressCallback(progressContext, span + (1000 - span) * rows / calibrationRecord->header.height,
                                 nullptr);
        });
    if (lensDiffusion)
        ApplyDiffusionTiles();
    std::uint16_t means[4] = {};
    auto measure = [&] {
        MeasureChannelMeans(sensorGeometry, workFrame, means);
        exposureRatios[0][0] = means[0] / 65535.0;
        exposureRatios[0][1] = (means[1] + means[2]) / 131070.0;
        exposureRatios[0][2] = means[3] / 65535.0;
    };
    measure();
    if (light) {
        const std::size_t n = FrameSamples();
        if (processingShotCount == 0 || processingSum.size() != n)
            processingSum.assign(n, 0);
        for (std::size_t i = 0; i < n; ++i)
            processingSum[i] += workFrame[i];
        ++processingShotCount;
        for (std::size_t i = 0; i < n; ++i)
            workFrame[i] = static_cast<std::uint16_t>(processingSum[i] / processingShotCount);
        measure();
    }
    if (std::FILE* file = OpenCalibrationTextFile(appendTestShot != 0 ? 'a' : 'w', "TestShot.txt")) {
        const LightRecord& levels = lightRecords[kLightLevels];
        std::fprintf(file, "%.0f\t%.0f\t%.0f\t%.0f\t\t%d\t%d\t%d\t%d", levels[1], levels[2], levels[3], levels[4],
                     means[0], means[1], means[2], means[3]);
        for (const QuarterArea& area : QuarterAreaMeans())
            std::fprintf(file, "\t\t%d\t%d\t%d\t%d", area.means[0], area.means[1], area.means[2], area.means[3]);
        std::fputc('\n', file);
        std::fclose(file);
    }
    return true;
}

bool CCameraCalibration::LongExposureShoot(int kind, int span) {
    LightRecord& levels = lightRecords[kLightLevels];
    if (!(levels[2] > kLongestLevel))
        return Shoot(kind, 0, span, false, false, nullptr);
    // The same light over a longer exposure: every time shortened and the integration lengthened
    // by the factor that brings the green time within range.
    const LightRecord saved = levels;
    const std::uint32_t savedIntegration = integrationTime;
    const double factor = std::ceil(levels[2] / kLongestLevel);
    for (std::size_t k = 1; k < levels.size(); ++k)
        levels[k] = static_cast<float>(levels[k] / factor);
    integrationTime = static_cast<std::uint32_t>(std::min(double(savedIntegration) * factor, 4294967295.0));
    Log("Long exposure: light / %.0f, integration time = %lu", factor, static_cast<unsigned long>(integrationTime));
    const bool ok = Shoot(kind, 0, span, false, false, nullptr);
    levels = saved;
    integrationTime = savedIntegration;
    return ok;
}

void CCameraCalibration::WriteDutReport() {
    SensorStatsRegion region;
    InitStatsRegion(sensorGeometry, &region);
    // Positions are given inside the record's frame when its GAIN section says where that lies.
    if (calibrationRecord) {
        const CalibrationHeader* gain = GetCalibrationGainSection(*calibrationRecord);
        if (gain && gain->version >= 6) {
            region.originX = int(gain->sensorLeft) - int(gain->frameLeft);
            region.originY = int(gain->sensorTop) - int(gain->frameTop);
        }
    }
    std::vector<char> text(kSensorReportBufferSize, '\0');
    WriteNoiseReport(&region, workFrame, text.data());
    WriteColumnDeviationReport(&region, workFrame, text.data());
    if (std::FILE* file = OpenCalibrationTextFile('w', "Dut.txt")) {
        std::fputs(text.data(), file);
        std::fclose(file);
    }
}

void CCameraCalibration::ApplyDiffusionTiles() {
    const std::string tiles = ReadWholeSection("Diffusion.bin");
    if (tiles.empty())
        return;
    DiffusionCalculator calculator;
    CreateDiffusionCalculator(&calculator, calibrationRecord, false);
    if (!calculator.measure.Read(reinterpret_cast<const std::uint8_t*>(tiles.data()), tiles.size())) {
        DestroyDiffusionCalculator(&calculator);
        return;
    }
    const std::string gains = ReadWholeSection("Gain.bin");
    if (gains.size() >= FrameSamples() * 2) {
        std::vector<std::uint16_t> table(FrameSamples());
        std::copy_n(gains.data(), table.size() * 2, reinterpret_cast<char*>(table.data()));
        ApplyDiffusionCorrection(calculator.measure, workFrame, RowLength(), table.data());
    }
    DestroyDiffusionCalculator(&calculator);
}

std::vector<CCameraCalibration::QuarterArea> CCameraCalibration::QuarterAreaMeans() const {
    std::vector<QuarterArea> areas;
    const SensorGeometry& g = sensorGeometry;
    const int top = g.top, left = g.left, bottom = g.height - g.bottom, right = g.width - g.right;
    const int rows[2] = {top + (bottom - top) / 4, bottom - (bottom - top) / 4};
    const int columns[2] = {left + (right - left) / 4, right - (right - left) / 4};
    for (const int r : rows)
        for (const int c : columns) {
            QuarterArea area;
            area.column = c;
            area.row = r;
            MeasureBayerChannelMeans(area.means.data(), std::max(0, r - 100), std::max(0, c - 100),
                                     std::min(RowCount(), r + 100), std::min(RowLength(), c + 100), nullptr, workFrame,
                                     RowLength());
            areas.push_back(area);
        }
    return areas;
}
