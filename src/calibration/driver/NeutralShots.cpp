// The neutral (white balance) gains of a type-5 back from one dark and one light shot: stored
// in its calibration record, the back's calibration file rewritten with a new checksum and its
// start written into the back's flash.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "calibration/driver/CameraBackParams.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/records/SensorCalibration3884.h"
#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"

namespace {

constexpr std::uint32_t kNsFlashBytes = 32768;

void NsAdcForVariant(int variant, double* gain, double* offset) {
    switch (variant) {
    case 2: *gain = 1.56, *offset = 30; break;
    case 3: *gain = 2.8, *offset = 30; break;
    case 4: *gain = 2.25, *offset = 100; break;
    default: *gain = 1.0, *offset = 0; break;
    }
}

} // namespace

bool CCameraCalibration::NeutralShots(CCameraBackParams& backParams, int value) {
    backParams.GetCodes(&adcGainCode, &adcOffsetCode);
    SensorCalibration3884* record = backRecord528;
    if (record == nullptr || record->header.version != 5) {
        SendAdcCodes();
        return false;
    }
    if (progressCallback)
        progressCallback(progressContext, 100, "Neutral shots");
    integrationTime = 350;
    LightRecord& levels = lightRecords[kLightLevels];
    levels.fill(0.0f);
    ScaleLightRecord(levels.data(), 0.0);
    shotFlags = 1;
    // The shots' ADC codes follow the variant; the calibration's own codes stay.
    double gain = 1.0, offset = 0.0;
    NsAdcForVariant(backParams.modeValues[0], &gain, &offset);
    CCameraBackParams shotParams = backParams;
    shotParams.SetGainOffset(gain, offset);
    const std::uint16_t savedGain = adcGainCode, savedOffset = adcOffsetCode;
    shotParams.GetCodes(&adcGainCode, &adcOffsetCode);
    SendAdcCodes();
    std::uint16_t dark[4] = {}, light[4] = {};
    bool ok = Shoot(-7, 100, 350, false, false, nullptr);
    if (ok)
        MeasureChannelMeans(sensorGeometry, workFrame, dark);
    levels = {0, 120, 350, 240, 300, 0};
    if (ok)
        ok = Shoot(-7, 450, 350, false, false, nullptr);
    if (ok)
        MeasureChannelMeans(sensorGeometry, workFrame, light);
    adcGainCode = savedGain;
    adcOffsetCode = savedOffset;
    SendAdcCodes();
    if (!ok)
        return false;
    const double dr = double(light[0]) - dark[0], db = double(light[3]) - dark[3];
    const double dg = ((double(light[1]) - dark[1]) + (double(light[2]) - dark[2])) / 2.0;
    if (dr <= 0 || dg <= 0 || db <= 0) {
        Log("Neutral shots: no light");
        return false;
    }
    double gains[3] = {38933.0 / dr, 41193.0 / dg, 47033.0 / db};
    const double smallest = std::min({gains[0], gains[1], gains[2]});
    for (double& g : gains)
        g /= smallest;
    SensorCalibration3884Header& h = record->header;
    h.reserved90 = static_cast<std::uint16_t>(value);
    if (camera) {
        std::int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        camera->GetDateTime(year, month, day, hour, minute, second);
        h.year = static_cast<std::uint16_t>(year);
        h.month = static_cast<std::uint8_t>(month), h.day = static_cast<std::uint8_t>(day);
        h.hour = static_cast<std::uint8_t>(hour), h.minute = static_cast<std::uint8_t>(minute);
        h.second = static_cast<std::uint8_t>(second);
    }
    Log("Neutral gain changed from %d %d %d", h.gainMatrix[0], h.gainMatrix[1], h.gainMatrix[2]);
    for (int c = 0; c < 3; ++c)
        h.gainMatrix[c] = static_cast<std::uint16_t>(std::min(65535.0, gains[c] * double(1u << h.gainShift)));
    Log("to %d %d %d", h.gainMatrix[0], h.gainMatrix[1], h.gainMatrix[2]);
    for (int t = 1; t < 3; ++t)
        std::copy_n(h.gainMatrix, 3, h.gainMatrix + 3 * t);
    // The back's calibration file with the new record and checksum.
    const char* name = calibrationFileName.data();
    const std::string stored = ReadWholeSection(name);
    if (stored.empty() || stored.size() < kSensor3884HeaderArea)
        return false;
    if (progressCallback)
        progressCallback(progressContext, 850, "Updating file");
    std::vector<std::uint8_t> image(stored.begin(), stored.end());
    std::vector<std::uint8_t> header;
    WriteSensorCalibrationHeader(record, header);
    std::copy_n(header.begin(), std::min(header.size(), image.size()), image.begin());
    image[66] = image[67] = 0;
    std::uint16_t sum = 0;
    for (std::uint8_t b : image)
        sum = static_cast<std::uint16_t>(sum + b);
    image[66] = static_cast<std::uint8_t>(sum);
    image[67] = static_cast<std::uint8_t>(sum >> 8);
    if (!OpenSection(name, 1, 0))
        return false;
    WriteSection(image.data(), static_cast<std::uint32_t>(image.size()), 0);
    CloseSection(0);
    if (progressCallback)
        progressCallback(progressContext, 900, "Updating back");
    // The flash takes 32768 bytes: a shorter file is padded with zeros.
    image.resize(std::max<std::size_t>(image.size(), kNsFlashBytes), 0);
    const std::uint8_t buffer = BackType() == kBackCalvex ? 10 : 138;
    if (backHW == nullptr || backHW->WriteBufferAndWait(image.data(), 0, buffer, kNsFlashBytes) != kCamOK)
        return false;
    Log("NAND Flash updated");
    return true;
}
