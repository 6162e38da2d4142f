// Light shots for special calibration tasks: the black-box intensities, the linearity ramp,
// the dark level, a plain light shot and the work frame.
#include <algorithm>
#include <cstdio>
#include <string>

#include "calibration/driver/BlackBoxSequence.h"
#include "calibration/driver/CalibrationStation.h"
#include "calibration/driver/CameraBackParams.h"
#include "calibration/driver/CameraCalibration.h"
#include "camera/commands/CameraHW.h"
#include "raw/corrections/BayerChannelMeans.h"

namespace {

const char* BbStateName(int state, bool led) {
    static const char* const kNames[] = {"Dark", "Red Light", "Green Light", "Blue Light"};
    if (state < 4)
        return kNames[state];
    return led ? "High Intensity White Light" : "Yellow Light";
}

} // namespace

std::array<double, 5> BlackBoxSequence::Targets(int row, bool led) {
    switch (row) {
    case 1: return {0, 41544, 42284, 37894, led ? 26755.0 : 31790.0};
    case 2: return {0, 6500, 31935, 28311, led ? 17956.0 : 31790.0};
    default: return {0, 42449, 46200, 46648, led ? 26755.0 : 31300.0};
    }
}

BlackBoxSequence::Outcome BlackBoxSequence::Judge(const std::uint16_t means[4], int row, bool led, float* factor,
                                                  std::array<float, 4>* highIntensity) {
    ++shots;
    ++retries;
    if (state == 0) {
        if (retries < 2)
            return kShootAgain;
        for (int c = 0; c < 4; ++c)
            dark[static_cast<std::size_t>(c)] = means[c];
        if (std::any_of(dark.begin(), dark.end(), [](double d) { return d > 3000.0; }))
            return kFailed;
        retries = 0;
        stable = 0;
        state = 1;
        return kNextState;
    }
    std::array<double, 4> d{};
    for (int c = 0; c < 4; ++c)
        d[static_cast<std::size_t>(c)] = means[c] - dark[static_cast<std::size_t>(c)];
    const double green = (d[1] + d[2]) / 2.0;
    double value = state == 1 ? d[0] : state == 2 ? green : state == 3 ? d[3] : 0.0;
    if (state == 4)
        value = led ? (d[0] + green + d[3]) / 3.0 : (d[0] + green) / 2.0;
    ratio = value / Targets(row, led)[static_cast<std::size_t>(state)];
    if (ratio > 0.996 && ratio < 1.004)
        ++stable;
    else
        stable = 0;
    const bool accepted = (ratio > 0.998 && ratio < 1.002) || stable >= 2;
    if (accepted) {
        if (state == 4 && highIntensity) {
            // The reference of every channel is 1.0.
            const double mean = (d[0] + (d[1] + d[2]) / 2.0 + d[3]) / 3.0;
            for (int c = 0; c < 4; ++c)
                (*highIntensity)[static_cast<std::size_t>(c)] =
                    led && mean != 0.0 ? static_cast<float>(d[static_cast<std::size_t>(c)] / mean) : 0.0f;
        }
        ++state;
        plannedSteps = shots + 2 * (5 - state);
        progress = std::max(progress, plannedSteps > 0 ? 1000 * shots / plannedSteps : 0);
        retries = 0;
        stable = 0;
        return state > 4 ? kDone : kNextState;
    }
    if (retries > 2)
        ++plannedSteps;
    if (factor)
        *factor = static_cast<float>(*factor * ratio);
    return retries > 4 ? kFailed : kShootAgain;
}

bool CCameraCalibration::BlackBoxCalibrationShots(CCameraBackParams& backParams) {
    const int type = BackType();
    const bool led = highIntensityLed != 0;
    const int serial = backParams.serial;
    const int row = serial != 0 && serial == blackBoxTargetSerials[0] ? 1
                    : serial != 0 && serial == blackBoxTargetSerials[1] ? 2
                                                                        : 0;
    int top = 0, left = 0, bottom = 0, right = 0;
    GetActiveArea(&top, &left, &bottom, &right);
    const int cy = (top + bottom) / 2, cx = (left + right) / 2;
    const int y0 = std::max(top, cy - 500), y1 = std::min(bottom, cy + 500);
    const int x0 = std::max(left, cx - 500), x1 = std::min(right, cx + 500);
    integrationTime = 350;
    if (row == 1) {
        adcGainCode = 182;
        adcOffsetCode = 117;
    } else {
        backParams.SetGainOffset(row == 2 ? 2.25 : 3.11, row == 2 ? 100 : 54);
        backParams.GetCodes(&adcGainCode, &adcOffsetCode);
    }
    SendAdcCodes();
    shotFlags = 1;
    std::FILE* file = OpenCalibrationTextFile('a', "Cal.txt");
    auto put = [&](const char* text) {
        if (file)
            std::fputs(text, file);
    };
    char line[256];
    std::snprintf(line, sizeof line,
                  "BlackBoxCalibrationShots() serNo=%d(%d) Intensity=[%.4f %.4f %.4f %.4f] HI=[%.4f %.4f %.4f %.4f]\n",
                  serial, row, lightParameters[9], lightParameters[10], lightParameters[11], lightParameters[12],
                  lightParameters[14], lightParameters[15], lightParameters[16], lightParameters[17]);
    put(line);
    static const float kTimesLater[5] = {0, 257, 1100, 650, 0};
    static const float kTimesOther[5] = {0, 180, 550, 330, 0};
    BlackBoxSequence run;
    bool accepted = false;
    for (;;) {
        LightRecord& levels = lightRecords[kLightLevels];
        levels.fill(0.0f);
        if (run.state >= 1) {
            float time = (type == kBackLater ? kTimesLater : kTimesOther)[run.state];
            if (run.state == 4)
                time = type == kBackLater ? (led ? 1800.0f : 2500.0f) : (led ? 900.0f : 1600.0f);
            levels[static_cast<std::size_t>(run.state)] = time;
        }
        ScaleLightRecord(levels.data(), 0.0);
        if (progressCallback && progressCallback(progressContext, run.progress, BbStateName(run.state, led))) {
            put("BlackBoxCalibrationShots() Cancelled\n");
            break;
        }
        if (!Shoot(-7, run.progress, 1000 / std::max(1, run.plannedSteps), false, false, nullptr)) {
            put("BlackBoxCalibrationShots() Cancelled\n");
            break;
        }
        std::uint16_t means[4] = {};
        MeasureBayerChannelMeans(means, y0, x0, y1, x1, nullptr, workFrame, RowLength());
        std::snprintf(line, sizeof line, "%d [%.0f %.0f %.0f %.0f %.0f] %d/%d/%d/%d\n", run.state, levels[1], levels[2],
                      levels[3], levels[4], levels[5], means[0], means[1], means[2], means[3]);
        put(line);
        const int state = run.state;
        std::array<float, 4> high{};
        const BlackBoxSequence::Outcome outcome =
            run.Judge(means, row, led, state >= 1 ? &lightParameters[static_cast<std::size_t>(8 + state)] : nullptr,
                      &high);
        if (state >= 1) {
            std::snprintf(line, sizeof line, "BlackBoxCalibrationShots() %.4f\n", run.ratio);
            put(line);
        }
        if (state == 4 && (outcome == BlackBoxSequence::kDone))
            std::copy(high.begin(), high.end(), lightParameters.begin() + 14);
        if (outcome == BlackBoxSequence::kDone) {
            accepted = true;
            break;
        }
        if (outcome == BlackBoxSequence::kFailed)
            break;
    }
    put("BlackBoxCalibrationShots() Done\n");
    if (file)
        std::fclose(file);
    return accepted;
}

bool CCameraCalibration::LinearityRampShots(int channelSelect, CCameraBackParams& backParams) {
    shotFlags = BackType() == kBackCalvex ? 0x101 : 1;
    integrationTime = 1100;
    static const float kFactors[4] = {1, 3, 2, 3};
    std::array<float, 4> factors{};
    for (int c = 0; c < 4; ++c)
        factors[static_cast<std::size_t>(c)] = channelSelect < 0 || channelSelect == c ? kFactors[c] : 0.0f;
    backParams.GetCodes(&adcGainCode, &adcOffsetCode);
    adcOffsetCode = static_cast<std::uint16_t>(adcOffsetCode + 85);
    SendAdcCodes();
    rampSteps.clear();
    bool stop = false;
    int step = 0, index = 0;
    std::vector<std::uint16_t> dark(FrameSamples());
    int top = 0, left = 0, bottom = 0, right = 0;
    GetActiveArea(&top, &left, &bottom, &right);
    for (int e = 1000; e < 71000 && !stop; e += 2000, ++index) {
        LightRecord& levels = lightRecords[kLightLevels];
        levels.fill(0.0f);
        if (!Shoot(-7, (e - 1000) / 70, e / 70, false, false, nullptr))
            return false;
        char name[32];
        std::snprintf(name, sizeof name, "black%d", index);
        SaveCalibrationFrame(name, workFrame, nullptr, 0);
        std::copy_n(workFrame, FrameSamples(), darkFrame);
        std::copy_n(workFrame, FrameSamples(), dark.data());
        step = NextRampStep(step);
        rampSteps.push_back(step);
        for (int c = 0; c < 4; ++c) {
            levels[static_cast<std::size_t>(c + 1)] = static_cast<float>(step) * factors[static_cast<std::size_t>(c)];
            if (levels[static_cast<std::size_t>(c + 1)] >= 1000.0f)
                stop = true;
        }
        if (!Shoot(-7, e / 35, (e + 1000) / 35, false, false, nullptr))
            return false;
        std::snprintf(name, sizeof name, "light%d", index);
        SaveCalibrationFrame(name, workFrame, nullptr, 0);
        std::uint16_t means[4] = {};
        MeasureBayerChannelMeans(means, top, left, bottom, right, dark.data(), workFrame, RowLength());
        if (std::any_of(means, means + 4, [](std::uint16_t m) { return m > 55000; }))
            stop = true;
    }
    return !(progressCallback && progressCallback(progressContext, 1000, nullptr));
}

int CCameraCalibration::NextRampStep(int step) { return std::max(step * 5 / 4, step + 1); }

int CCameraCalibration::RampPairLimit() {
    int pairs = 0;
    for (int e = 1000; e < 71000; e += 2000)
        ++pairs;
    return pairs;
}

bool CCameraCalibration::MeasureDarkLevel(std::uint16_t* level) {
    lightRecords[kLightLevels].fill(0.0f);
    integrationTime = 200;
    shotFlags = 1;
    ClearDefects();
    if (!Shoot(-7, 0, 1000, false, false, nullptr))
        return false;
    std::uint64_t sum = 0;
    const std::size_t n = FrameSamples();
    for (std::size_t i = 0; i < n; ++i)
        sum += workFrame[i];
    if (level)
        *level = n ? static_cast<std::uint16_t>(sum / n) : 0;
    return true;
}

bool CCameraCalibration::TakeLightShot(bool special) {
    LightRecord& levels = lightRecords[kLightLevels];
    levels.fill(0.0f);
    levels[5] = 150.0f;
    ScaleLightRecord(levels.data(), 0.0);
    float largest = 0.0f;
    for (int c = 1; c <= 4; ++c)
        largest = std::max(largest, levels[static_cast<std::size_t>(c)]);
    const double scale = BackType() == kBackLater ? 0.12 : 1.0;
    integrationTime = static_cast<std::uint32_t>(largest * scale + 100.0);
    return Shoot(special ? -16 : -7, 0, 1000, false, false, nullptr);
}

double CCameraCalibration::MeasureChargeTransferEfficiency(double factor) {
    Log("Measure ChargeTransferEfficiency:");
    const std::uint32_t saved = integrationTime;
    shotFlags = 1;
    const std::array<float, 5>& table = CcdType() == 3 ? cteLightTableKind3 : cteLightTable;
    LightRecord& levels = lightRecords[kLightLevels];
    std::uint32_t time = static_cast<std::uint32_t>(cteBaseIntegration);
    for (std::size_t c = 0; c < table.size(); ++c) {
        levels[c + 1] = static_cast<float>(table[c] * factor);
        time += static_cast<std::uint32_t>(levels[c + 1]);
    }
    integrationTime = time;
    const bool shot = Shoot(-7, 0, 1000, false, false, nullptr);
    integrationTime = saved;
    const double cte = shot ? ChargeTransferEfficiency(workFrame) : 0.0;
    Log("%.6f", cte);
    return cte;
}

std::uint16_t* CCameraCalibration::GetWorkFrame(int* rowLength, int* rowCount) {
    if (rowLength)
        *rowLength = RowLength();
    if (rowCount)
        *rowCount = RowCount();
    return workFrame;
}
