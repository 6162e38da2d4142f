// The dark calibration of a back: dark shots combined per pixel by their median into the dark
// frame and the record's dark data, with the extreme black pixel count and the dark checks. The
// shots can be taken to "DarkCalib%d.raw" items first and calculated from them later.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "calibration/driver/CalibrationShotTask.h"
#include "calibration/driver/CalibrationStoreItems.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/records/DarkFrame.h"
#include "calibration/records/SensorCalibration3884.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/SamplePacking.h"
#include "camera/storage/CalibrationRecord.h"

namespace {

const char* DcModeName(int mode) { return mode == 1 ? "ToFile" : mode == 2 ? "FromFile" : "Normal"; }

int DcShotKind(int mode) { return mode == 1 ? -21 : mode == 2 ? -22 : -7; }

void DcMedianOfThree(std::uint16_t* a, const std::uint16_t* b, const std::uint16_t* c, std::size_t samples) {
    for (std::size_t i = 0; i < samples; ++i) {
        const std::uint16_t x = a[i], y = b[i], z = c[i];
        a[i] = std::max(std::min(x, y), std::min(std::max(x, y), z));
    }
}

} // namespace

bool CCameraCalibration::TooManyExtremeBlackPixels(std::size_t pixels, std::uint32_t first, std::uint32_t second) {
    return first > pixels / 500 || second > pixels / 100;
}

bool CCameraCalibration::DeriveRecordDarkData(std::uint16_t* const slots[3], bool zeroIntegration, bool initial,
                                              std::uint32_t* first, std::uint32_t* second) {
    *first = 0;
    *second = 0;
    CalibrationRecord* record = calibrationRecord;
    // The record reads its raw rows from the slots: they must hold that many.
    if (record->rawRowLength > RowLength() || record->rawRowCount > RowCount()) {
        Log("DarkCalibration(): frame %dx%d smaller than the record's %dx%d", RowLength(), RowCount(),
            record->rawRowLength, record->rawRowCount);
        if (!zeroIntegration)
            DcMedianOfThree(slots[0], slots[1], slots[2], FrameSamples());
        return false;
    }
    if (zeroIntegration) {
        // The initial shots only prepare the scratch; the dark row and offsets come with the
        // calculated run.
        MedianDarkFrame(slots, record, RowLength(), initial ? 3 : 0, false, nullptr);
        return true;
    }
    *first = MedianDarkFrame(slots, record, RowLength(), 0, true, second);
    return true;
}

void CCameraCalibration::StoreDarkInColourRecord(std::size_t samples, std::uint32_t integration, std::uint16_t mean) {
    CK40ColorCalibrationRecord& record = colourRecord->stored;
    // A back without a black box reports a negative identifier: the record names none.
    const auto blackBox = static_cast<std::int16_t>(GetBlackBoxId(false));
    const std::uint32_t serial = backHW != nullptr && !backHW->HasNoBackInfo() ? backHW->GetSerialNumber() : 0;
    SetColorCalibrationGeometry(record, static_cast<std::uint16_t>(std::max<std::int16_t>(blackBox, 0)),
                                static_cast<std::uint16_t>(sensorGeometry.refWidth),
                                static_cast<std::uint16_t>(sensorGeometry.refHeight), serial);
    // Sensors of kind 4 keep the frame in 14 bits. The packed copy is the record's own: the
    // dark frame stays whole for the shots that follow.
    const bool packed = CcdType() == 4;
    std::vector<std::uint16_t>& frame = colourRecord->darkSamples;
    frame.assign(darkFrame, darkFrame + samples);
    if (packed)
        PackSamplesTo14Bit(frame.data(), frame.size());
    SetColorCalibrationSamples(record, static_cast<std::uint16_t>(integration), mean, packed, frame.data(),
                               frame.size());
    record.version = 2;
    ColorCalibrationSize(record);
}

bool CCameraCalibration::DarkCalibration(int mode) {
    const int type = BackType();
    const std::uint32_t base = (type == kBackLeica || type == kBackLater) ? 12000 : 15000;
    integrationTime = base - 120;
    lightRecords[kLightLevels].fill(0.0f);
    shotFlags = 1;
    bool result = true;
    auto fail = [&]() {
        if (!result && shotErrorStatus == 0)
            shotErrorStatus = 3;
        return result;
    };
    if (type == kBackCalvex) {
        shotFlags = 0x101;
        levelSum = 0;
        levelCount = 0;
        result = Shoot(-7, 0, 1000, false, false, nullptr);
        const std::size_t readout = m_readoutSamples ? m_readoutSamples : FrameSamples();
        if (darkFrame && workFrame)
            std::copy_n(workFrame, readout, darkFrame);
        // A shot that counted no pixels has no mean level.
        const std::uint16_t mean = levelCount != 0 ? static_cast<std::uint16_t>(levelSum / levelCount) : 0;
        Log("Dark level %u", static_cast<unsigned>(mean));
        if (colourRecord && darkFrame)
            StoreDarkInColourRecord(readout, base, mean);
        return fail();
    }
    if (type != kBackLeica && type != kBackLater)
        return true;
    const std::size_t samples = FrameSamples();
    if (calibrationRecord != nullptr && mode != 1) {
        const std::size_t words = static_cast<std::size_t>(RowCount()) * bitmapWords;
        darkBitmapA.reset(new std::uint32_t[words]());
        darkBitmapB.reset(new std::uint32_t[words]());
        calibrationRecord->defectMap = darkBitmapA.get();
        calibrationRecord->bitmapWordsPerRow = static_cast<std::int32_t>(bitmapWords);
        SetExtraMaps(calibrationRecord, darkBitmapB.get(), calibrationRecord->outOfRangeMap);
    }
    if (!minMaxFrames) {
        result = Shoot(-7, 0, 1000, false, false, nullptr);
        if (result && workFrame && darkFrame)
            std::copy_n(workFrame, samples, darkFrame);
        if (backRecord528 != nullptr && darkFrame)
            SetBlackFrame3884(backRecord528, darkFrame, RowLength(), RowCount());
    } else {
        std::uint16_t* const slots[3] = {darkFrame, minMaxFrames.get(), minMaxFrames.get() + samples};
        const int shots = type == kBackLater ? 6 : 3;
        const std::uint32_t saved = integrationTime;
        int temperature = 0;
        if (backHW)
            backHW->GetTemperature(temperature);
        Log("DarkCalibration(%s) temperature %d", DcModeName(mode), temperature);
        bool initialTaken = mode != 3;
        for (int i = 0; i < shots && result; ++i) {
            char text[64];
            char itemName[32];
            std::snprintf(itemName, sizeof itemName, "DarkCalib%d.raw", i);
            if (mode == 3 && !initialTaken)
                std::snprintf(text, sizeof text, "Dark calibration init shot");
            else if (mode == 2)
                std::snprintf(text, sizeof text, "Dark calibration calc %d", i + 1);
            else
                std::snprintf(text, sizeof text, "Dark calibration shot %d", i + 1);
            if (mode == 2) {
                const std::string item = ReadWholeSection(itemName);
                if (!storeitems::IsFrameItem(item.size(), samples)) {
                    Log("DarkCalibration(): open %s failed", itemName);
                    result = false;
                } else {
                    std::memcpy(workFrame, item.data(), samples * 2);
                }
            }
            if (progressCallback && progressCallback(progressContext, -2, text))
                result = false;
            ShotParameters next{};
            const ShotParameters* request = nullptr;
            if (type == kBackLater) {
                integrationTime = i < 3 ? 0 : saved;
                if (i < 5 && mode != 2) {
                    next = MakeShotParameters(lightRecords[kLightLevels].data(), i < 2 ? 0 : saved, noBlackBox == 0);
                    request = &next;
                }
            }
            if (result)
                result = Shoot(DcShotKind(mode), 0, 1000, false, false, request);
            if (!result) {
                Log("DarkCalibration(): Shoot() failed");
                break;
            }
            if (mode == 1) {
                if (!OpenSection(itemName, 1, 0)) {
                    Log("DarkCalibration(): open %s failed", itemName);
                    result = false;
                    break;
                }
                WriteSection(workFrame, static_cast<std::uint32_t>(samples * 2), 0);
                CloseSection(0);
                continue;
            }
            std::copy_n(workFrame, samples, slots[i % 3]);
            if (type == kBackLater && i == 2 && calibrationRecord != nullptr) {
                std::uint32_t first = 0, second = 0;
                DeriveRecordDarkData(slots, true, mode == 3, &first, &second);
            }
            if (mode == 3) {
                if (!initialTaken) {
                    if (!CheckDarkShot()) {
                        result = false;
                        break;
                    }
                    initialTaken = true;
                    i = -1;
                    continue;
                }
                if (i == 2)
                    break;
            }
        }
        integrationTime = saved;
        if (result && (mode == 0 || mode == 2)) {
            if (progressCallback)
                progressCallback(progressContext, -2, "Dark calibration calculation");
            if (backRecord528 != nullptr) {
                if (RowCount() == kSensor3884ReadoutRows)
                    MedianOfThreeDarkFrames(RowLength(), slots[0], slots[1], slots[2], backRecord528);
                else
                    DcMedianOfThree(slots[0], slots[1], slots[2], samples);
            }
            if (calibrationRecord != nullptr) {
                std::uint32_t first = 0, second = 0;
                DeriveRecordDarkData(slots, false, false, &first, &second);
                const bool tooMany = TooManyExtremeBlackPixels(samples, first, second);
                Log("%d %d Extreme black pixels%s", static_cast<int>(first), static_cast<int>(second),
                    tooMany ? "!!" : "");
                if (tooMany)
                    result = false;
            }
            if (!DarkCalibrationHistogramCheck(slots[0], false)) {
                Log("Failed on DarkCalibrationHistogramCheck()");
                result = false;
            } else if (result && !HorizontalProfileCheck()) {
                Log("Failed on HorizontalProfileCheck()");
                result = false;
            }
        }
    }
    if ((mode == 0 || mode == 2) && !CheckDarkShot())
        result = false;
    return fail();
}
