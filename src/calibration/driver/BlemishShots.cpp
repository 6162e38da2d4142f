// The blemish detection shots: a series of dark and lit shots, each handed to the defect
// detector with the detection mode of its light, repeated once when a defect turned into a bad
// column during the series; and the dark-field bright point count of the older sensors.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "calibration/driver/CalibrationShotTask.h"
#include "calibration/driver/CameraCalibration.h"
#include "camera/commands/CameraHW.h"

namespace {

// What the series needs of one pass besides its lights.
struct BsPass {
    const char* title;
    int mode;
    bool candidates;
    bool mark;
};

} // namespace

bool CCameraCalibration::BlemishDetection(int progressSpan) {
    const int type = BackType();
    const bool later = type == kBackLater;
    const bool keepsCandidates = type == kBackCalvex || later;
    const int width = RowLength();
    const int step = progressSpan / (type == kBackCalvex ? 17 : 10);
    int progress = 0;
    std::unique_ptr<std::uint16_t[]> candidates;
    if (keepsCandidates) {
        candidates.reset(new std::uint16_t[static_cast<std::size_t>(width)]());
        dynamicColumnSteps.reset(new std::int16_t[static_cast<std::size_t>(width)]());
        cteColumns.reset();
        cteColumnCount = 0;
    }
    blemishState.columnChanged = 0;
    LightRecord& levels = lightRecords[kLightLevels];
    const double lightFactor = later ? 0.12 : 1.0;
    auto lightsOff = [&] {
        levels.fill(0.0f);
        ScaleLightRecord(levels.data(), exposureScale);
    };
    auto largestChannel = [](const LightRecord& record) {
        return *std::max_element(record.begin() + 1, record.begin() + 5);
    };
    // A request for the shooter to take the next shot ahead: the given record and integration.
    auto makeRequest = [&](const LightRecord& light, std::uint32_t integration) {
        return MakeShotParameters(light.data(), integration, noBlackBox == 0);
    };
    // Shoots with the current lights, reports the title and runs the detector: the number of
    // pixels marked, -1 when the shot failed or the operator cancelled.
    auto shootAndDetect = [&](const BsPass& pass, const ShotParameters* request) -> long {
        if (!Shoot(-7, progress, step, false, false, request))
            return -1;
        progress += step;
        if (progressCallback != nullptr && progressCallback(progressContext, progress, pass.title))
            return -1;
        return DetectDefects(workFrame, pass.mode, pass.candidates ? candidates.get() : nullptr, pass.mark);
    };
    auto clearCandidates = [&] {
        if (candidates)
            std::fill(candidates.get(), candidates.get() + width, std::uint16_t{0});
        if (dynamicColumnSteps)
            std::fill(dynamicColumnSteps.get(), dynamicColumnSteps.get() + width, std::int16_t{0});
    };
    auto listCandidates = [&](const char* heading, bool withLevel) {
        long n = 0;
        for (int c = 0; candidates && c < width; ++c) {
            if (candidates[c] == 0)
                continue;
            if (n++ == 0)
                Log("%s", heading);
            if (withLevel)
                Log("col=%ld level=%d", static_cast<long>(c), static_cast<int>(candidates[c]));
            else
                Log("col=%ld", static_cast<long>(c));
        }
        return n;
    };

    for (int round = 0; round < 2; ++round) {
        Log("Blemish shots");
        clearCandidates();
        if (blemishState.columnChanged) {
            Log("RETRY");
            InitBlemishState(&blemishState, CcdType(), this);
            blemishState.columnChanged = 0;
            std::fill(badPixelMap.get(), badPixelMap.get() + static_cast<std::size_t>(RowCount()) * bitmapWords, 0u);
            std::fill(columnBadCounts.get(), columnBadCounts.get() + width, std::uint16_t{0});
            for (int c = 0; c < width; ++c) {
                if (columnStates[c] == 0)
                    continue;
                Log("Bad retry-column %d", c);
                if (SetBadColumn(c, columnStates[c], 0) > 0)
                    ++blemishState.counters[12];
            }
        }
        shotFlags = 1;
        long found = 0;
        // Zero shot of the type-3 backs.
        if (type == kBackCalvex) {
            lightsOff();
            integrationTime = 230;
            if ((found = shootAndDetect({"Blemish Detection - zero", -17, true, true}, nullptr)) < 0)
                return false;
            Log("%ld blemishes found in dark", found);
            integrationTime -= 20;
        }
        // Dark shot; sensors of CCD type 8 or 9 have the shooter take the lit one ahead.
        ShotParameters request{};
        const ShotParameters* darkRequest = nullptr;
        if (IsCcdType8or9()) {
            LightRecord ahead{};
            ahead[2] = later ? 1600.0f : 1200.0f;
            ScaleLightRecord(ahead.data(), exposureScale);
            request = makeRequest(ahead, static_cast<std::uint32_t>(largestChannel(ahead) * lightFactor + 100.0));
            darkRequest = &request;
        }
        lightsOff();
        integrationTime = 250;
        if ((found = shootAndDetect({"Blemish Detection - dark", -1, true, true}, darkRequest)) < 0)
            return false;
        Log("%ld blemishes found in dark", found);
        const long candidateCount = listCandidates("Dynamic column candidates:", true);
        Log("%ld dynamic column candidates", candidateCount);
        // Confirmation of the dynamic columns: a dark shot with the lit one requested ahead.
        if (candidateCount > 0) {
            LightRecord ahead{};
            ahead[2] = later ? 1600.0f : 1200.0f;
            ScaleLightRecord(ahead.data(), exposureScale);
            std::uint32_t aheadIntegration = static_cast<std::uint32_t>(largestChannel(ahead) * lightFactor + 100.0);
            if (!blemishState.detector) {
                const std::uint32_t saved = integrationTime;
                SetLightPreset(1, nullptr);
                if (type == kBackLeica)
                    aheadIntegration = integrationTime;
                integrationTime = saved;
                ahead = levels;
            }
            request = makeRequest(ahead, aheadIntegration);
            lightsOff();
            integrationTime = 0;
            if (shootAndDetect({"Blemish Detection - dynamic columns", -18, true, true}, &request) < 0)
                return false;
            const long remaining = listCandidates("False dynamic columns:", false);
            Log("%ld dynamic column candidates not dynamic", remaining);
        }
        // Long dark shot of the type-3 backs.
        if (type == kBackCalvex) {
            lightsOff();
            integrationTime = 230;
            if ((found = shootAndDetect({"Blemish Detection - long dark", -14, false, true}, nullptr)) < 0)
                return false;
            Log("%ld blemishes found in long dark", found);
        }
        // Green shot of the station detector.
        if (blemishState.detector) {
            if (!GreenShotLevelCheck(progress, step))
                return false;
            progress += step;
            if (progressCallback != nullptr && progressCallback(progressContext, progress, "Blemish Detection - green"))
                return false;
            found = DetectDefects(workFrame, 0, nullptr, true);
            Log("%ld blemishes found in green light", found);
        }
        // Bright shot; the red one is requested ahead when the station detector follows.
        {
            const std::uint32_t saved = integrationTime;
            LightRecord ahead{};
            ahead[1] = type == kBackCalvex ? 10.0f : 7.0f;
            ScaleLightRecord(ahead.data(), exposureScale);
            request = makeRequest(ahead, 250);
            integrationTime = saved;
            SetLightPreset(1, nullptr);
            if (type != kBackLeica)
                integrationTime = saved;
            if ((found = shootAndDetect({"Blemish Detection - bright", 0, false, true},
                                        blemishState.detector ? &request : nullptr)) < 0)
                return false;
            Log("%ld blemishes found in high light", found);
        }
        if (blemishState.detector) {
            levels.fill(0.0f);
            levels[1] = type == kBackCalvex ? 10.0f : 7.0f;
            ScaleLightRecord(levels.data(), exposureScale);
            integrationTime = static_cast<std::uint32_t>(largestChannel(levels) * lightFactor + 100.0);
            if ((found = shootAndDetect({"Blemish Detection - red", 1, false, false}, nullptr)) < 0)
                return false;
            Log("%ld blemishes found in red light", found);
        }
        if (CcdType() < 8) {
            const std::uint32_t saved = integrationTime;
            SetLightPreset(2, nullptr);
            if (type != kBackLeica)
                integrationTime = saved;
            if ((found = shootAndDetect({"Blemish Detection - low lite", -12, false, true}, nullptr)) < 0)
                return false;
            Log("%ld blemishes found in low light", found);
        }
        if (type == kBackCalvex) {
            const struct {
                int channel;
                float level;
                BsPass pass;
                const char* line;
            } coloured[] = {
                {1, 50.0f, {"Blemish Detection - red light", 1, false, true}, "%ld blemishes found in red"},
                {3, 50.0f, {"Blemish Detection - blue light", 3, false, true}, "%ld blemishes found in blue"},
                {1, 10.0f, {"Blemish Detection - low red light", -13, false, true}, "%ld blemishes found in low red"},
            };
            for (const auto& c : coloured) {
                levels.fill(0.0f);
                levels[static_cast<std::size_t>(c.channel)] = c.level;
                ScaleLightRecord(levels.data(), exposureScale);
                integrationTime = 250;
                if ((found = shootAndDetect(c.pass, nullptr)) < 0)
                    return false;
                Log(c.line, found);
            }
            SetLightPreset(7, nullptr);
            if ((found = shootAndDetect({"Blemish Detection - low blue light", -11, false, true}, nullptr)) < 0)
                return false;
            Log("%ld blemishes found in low blue", found);
            // Columns whose bad pixels run down from a bad pixel become bad columns.
            long changed = 0;
            const int rows = RowCount();
            for (int c = 0; c < width && changed < 20; ++c)
                for (int r = 1; r < rows && columnStates[c] == 0; ++r) {
                    if (!IsBadPixel(c, r - 1))
                        continue;
                    int count = 1;
                    for (int y = r; y <= r + 48 && y < rows; ++y)
                        count += IsBadPixel(c, y) ? 1 : 0;
                    if (count < 20)
                        continue;
                    blemishState.columnChanged = 1;
                    if (++changed >= 20)
                        break;
                    Log(" Column     %ld changed to bad column  - RETRY", static_cast<long>(c));
                    columnStates[c] = 1;
                }
            if (changed >= 20)
                break;
        }
        for (int c = 0; candidates && c < width; ++c) {
            if (candidates[c] == 0)
                continue;
            Log("Bright Col1(%d) %d", c, static_cast<int>(candidates[c]));
            if (SetBadColumn(c, 2, 0) > 0)
                ++blemishState.counters[0];
        }
        if (!blemishState.columnChanged)
            break;
    }
    candidates.reset();
    return !(progressContext != nullptr && progressCallback != nullptr &&
             progressCallback(progressContext, -2, "Blemish Detection"));
}

bool CCameraCalibration::DarkBrightPointDetection(int progressBase, int progressSpan) {
    shotFlags = 1;
    LightRecord& levels = lightRecords[kLightLevels];
    levels.fill(0.0f);
    ScaleLightRecord(levels.data(), exposureScale);
    integrationTime = BackType() == kBackCalvex ? 230 : 250;
    if (!Shoot(-7, progressBase, progressSpan, false, false, nullptr))
        return false;
    if (progressContext != nullptr && progressCallback != nullptr &&
        progressCallback(progressContext, -2, "Blemish Detection - dark"))
        return false;
    Log("fBPnt250_7 = %d", blemishState.counters[2]);
    Log("Testing Dark Field Bright Point");
    blemishState.counters[2] = CopyBadPixelRows();
    Log("%d points found", blemishState.counters[2]);
    return true;
}
