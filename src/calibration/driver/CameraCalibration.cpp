#include "calibration/driver/CameraCalibration.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "calibration/driver/Blemish.h"
#include "calibration/driver/CalibrationShotTask.h"
#include "calibration/driver/CalibrationTextParsers.h"
#include "calibration/driver/CameraBackParams.h"
#include "calibration/driver/SensorGeometryCamera.h"
#include "calibration/records/SensorCalibration3884.h"
#include "camera/capture/Camera.h"
#include "camera/commands/CalibrationKeyFile.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/CalibrationRecord.h"
#include "core/StreamDirectMemory.h"
#include "raw/corrections/ImageStatistics.h"
#include "raw/develop/CaptureFrame.h"
#include "tasks/TaskManager.h"

namespace {

// The value text of a key line of the calibration key file (the text after the key).
bool LookupKeyValue(const char* key, std::string& value) {
    std::string line;
    if (!LookupCalibrationKey(key, &line)) return false;
    value = line.size() > std::strlen(key) ? line.substr(std::strlen(key)) : std::string();
    return true;
}

void PutLE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace

void UpdateColourRecordCorrections(ColourCalibrationRecord& record) {
    record.smearPerRow = record.stored.coefficients[1];
    for (std::size_t i = 0; i < record.crosstalk.size(); ++i) record.crosstalk[i] = record.stored.coefficients[4 + i];
}

void InitBlemishState(BlemishState* state, int sensorKind, CCameraCalibration* owner) {
    state->counters.fill(0);
    state->badRows = 0;
    state->badSpots = 0;
    state->tooClose = 0;
    state->failureText.fill(0);
    state->verdict = 1;
    state->sensorKind = sensorKind == 1 ? 2 : sensorKind;
    state->detector.reset();
    if (sensorKind == 8 || sensorKind == 9) {
        state->detector = std::make_unique<CBlemish>(owner);
    }
}

BlemishState::BlemishState() = default;
BlemishState::~BlemishState() = default;

CCameraCalibration::CCameraCalibration(CCamera* cameraIn) {
    InitBlemishState(&blemishState, 2, nullptr);
    backHW = cameraIn->GetHW();
    InitBackCalibrationState(cameraIn);
    cameraIn->SetCalibration(this);
    noBlackBox = LookupCalibrationKey("NOBLACKBOX") ? 1 : 0;
    wizardNumber = 0;
    if (std::string value; LookupKeyValue("WIZARD", value))
        wizardNumber = static_cast<std::int16_t>(AccumulateDecimalDigits(value, true, 0x7FFF));
    procedureTimers = {};
    // The calibration shooter takes pre-shots on a task of its own when the key file asks for
    // it and the task manager has more than one processor.
    if (CTaskManager* manager = cameraIn->GetTaskManager();
        manager != nullptr && manager->GetWorkerCount() > 1 && LookupCalibrationKey("USECALIBRATIONSHOOTER")) {
        auto shooter = std::make_unique<CCalibrationShooter>();
        shooter->calibration = this;
        if (CreateCalibrationShooter(shooter.get(), cameraIn, manager, FrameSamples())) calibrationShooter = std::move(shooter);
    }
}

CCameraCalibration::~CCameraCalibration() {
    calibrationShooter.reset();
    if (backHW != nullptr && BackType() == kBackCalvex) backHW->SetTrace(false);
    if (calibrationRecord != nullptr) {
        FreeCalibrationRecord(calibrationRecord);
        delete calibrationRecord;
    }
    if (backRecord528 != nullptr) DeleteSensorCalibration3884(backRecord528);
    if (camera != nullptr && camera->GetCalibration() == this) camera->SetCalibration(nullptr);
}

std::uint32_t CCameraCalibration::Now() const { return camera != nullptr ? camera->GetTickCount() : 0; }

int CCameraCalibration::BackType() const { return backHW != nullptr ? backHW->GetBackType() : 0; }

int CCameraCalibration::CcdType() const { return backHW != nullptr ? backHW->GetCCDType() : 2; }

void CCameraCalibration::Log(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    LogText(text, 1);
}

bool CCameraCalibration::QueryThree(int, int, int) { return false; }
bool CCameraCalibration::QueryOne(int) { return false; }

void CCameraCalibration::AllocateOwnedFrames(bool all) {
    const std::size_t n = FrameSamples();
    m_ownedWork.reset(new (std::nothrow) std::uint16_t[n + 16]());
    workFrame = m_ownedWork.get();
    if (all) {
        m_ownedGain.reset(new (std::nothrow) std::uint16_t[n + 16]());
        m_ownedDark.reset(new (std::nothrow) std::uint16_t[n + 16]());
        gainFrame = m_ownedGain.get();
        darkFrame = m_ownedDark.get();
    }
    ownsFrames = 1;
}

void CCameraCalibration::InitBackCalibrationState(CCamera* cameraIn) {
    camera = cameraIn;
    blackLevel = 1100;
    statusWatchValid = 0;
    const int type = BackType();
    CRawShotImage* frameObject = camera->GetCaptureFrame();
    if ((type == kBackLegacy || type == kBackCalvex || type == 6) && frameObject != nullptr) {
        gainFrame = frameObject->GetBuffer(CRawShotImage::eGainMap, 0);
        darkFrame = frameObject->GetBuffer(CRawShotImage::eDarkFrame, 0);
        workFrame = frameObject->GetBuffer(CRawShotImage::eRawFrame, 0);
    }
    ResetSensorGeometry(&sensorGeometry);
    BuildSensorGeometry(&sensorGeometry, *camera);
    SetCalibrationDefaults();
    m_readoutSamples = FrameSamples();
    ownsFrames = 0;
    if (type == kBackLeica || type == kBackLater) {
        AllocateOwnedFrames(true);
    } else {
        const bool fits = frameObject != nullptr &&
                          static_cast<std::size_t>(frameObject->GetWidth()) * frameObject->GetHeight() >= FrameSamples();
        if (!fits || workFrame == nullptr) AllocateOwnedFrames(gainFrame == nullptr || darkFrame == nullptr);
    }
    useLightRecords = 1;
    blockSize = 16;
    unusedDouble32 = 32.0;
    int top = 0, left = 0, bottom = 0, right = 0;
    GetActiveArea(&top, &left, &bottom, &right);
    blockMap.across = (right - left + 15) / 16;
    blockMap.down = (bottom - top + 15) / 16;
    const std::size_t blocks = static_cast<std::size_t>(std::max(0, blockMap.across)) * std::max(0, blockMap.down);
    blockMap.states.reset(new std::uint8_t[blocks + 1]());
    blockMap.bits.reset(new std::uint8_t[blocks + 1]());
    blockMap.dilated.reset(new std::uint8_t[blocks + 1]());
    bitmapWords = (RowLength() + 31) / 32;
    badPixelMap.reset(new (std::nothrow) std::uint32_t[static_cast<std::size_t>(RowCount()) * bitmapWords]());
    columnBadCounts.reset(new std::uint16_t[RowLength()]());
    columnStates.reset(new std::uint8_t[RowLength()]());
    columnBuffer.reset(new std::uint32_t[static_cast<std::size_t>(RowLength() + 4)]());
    watchdogState = 0;
    restartPending = 0;
    blackBoxReady = 0;
    if (type == kBackCalvex) {
        backHW->SetTrace(true);
        colourRecord = std::make_unique<ColourCalibrationRecord>();
    } else {
        colourRecord.reset();
    }
    if (type == kBackLeica) {
        if (backRecord528 == nullptr) backRecord528 = CreateSensorCalibration3884();
    } else if (backRecord528 != nullptr) {
        DeleteSensorCalibration3884(backRecord528);
        backRecord528 = nullptr;
    }
    if (type == kBackLater) {
        if (calibrationRecord == nullptr) {
            calibrationRecord = new CalibrationRecord;
            InitCalibrationRecord(calibrationRecord, CcdType());
        }
    } else if (calibrationRecord != nullptr) {
        FreeCalibrationRecord(calibrationRecord);
        delete calibrationRecord;
        calibrationRecord = nullptr;
    }
    ClearLevelBits();
    watchdogHalt = 0;
}

void CCameraCalibration::SetCalibrationDefaults() {
    blackShotCount = 10;
    extraBlackShotCount = 2;
    minCleanShots = 3;
    adjustLight = 0;
    adjustAdc = 1;
    doubleShotCheck = 0;
    calculateCurves = 1;
    SetTileGrid();
    maxWhiteDeviation.fill(0.12f);
    deviationLimits.fill(0.18f);
    maxBlackDeviation = 0.85f;
    lightParameters.fill(0.0f);
    lightParameters[0] = lightParameters[1] = 36.0f;
    lightParameters[7] = 125.0f;
    for (int i = 8; i <= 12; ++i) lightParameters[i] = 1.0f;
    SetDefaultLightRecords();
    ComputeBlackIntegrationTime();
}

void CCameraCalibration::GetActiveArea(int* top, int* left, int* bottom, int* right) const {
    const SensorGeometry& g = sensorGeometry;
    if ((g.areaFlags & 0x2000) != 0) {
        GetSensorAreaRect(g, 13, top, left, bottom, right, true);
        return;
    }
    *top = g.top;
    *left = g.left;
    *bottom = g.height - g.bottom;
    *right = g.width - g.right;
}

void CCameraCalibration::SetTileGrid() {
    tileWidth = tileHeight = 64;
    const SensorGeometry& g = sensorGeometry;
    tilesAcross = (g.width - g.right - g.left + 63) / 64;
    tilesDown = (g.height - g.bottom - g.top + 63) / 64;
}

void CCameraCalibration::SetDefaultLightRecords() {
    const int type = BackType();
    baseLightRecord = type == kBackLegacy ? LightRecord{0, 23, 127, 78, 78, 0} : LightRecord{0, 50, 150, 140, 120, 0};
    LightRecord& white = lightRecords[kLightWhite];
    LightRecord& strong = lightRecords[kLightWhiteStrong];
    LightRecord& variant = lightRecords[kLightWhiteVariant];
    white = {0, 28, 90, 50, 50, 0};
    variant = {0, 0, 0, 0, 1800, 0};
    lightRecords[kLightRed] = {0, 120, 0, 0, 0, 0};
    lightRecords[kLightGreen] = {0, 0, 200, 0, 0, 0};
    lightRecords[kLightBlue] = {0, 0, 0, 135, 0, 0};
    lightRecords[kLightArea] = {0, 223, 287, 184, 0, 0};
    cteBaseIntegration = 100.0f;
    if (type == kBackLater) {
        lightRecords[kLightRed][1] = 120;
        lightRecords[kLightGreen][2] = 525;
        lightRecords[kLightBlue][3] = 400;
    }
    bool strongSet = false;
    if (camera != nullptr && backHW != nullptr) {
        const int ccd = CcdType();
        if (ccd == 7) {
            white = {0, 52, 140, 84, 75, 0};
            lightRecords[kLightRed][1] = 80;
            variant[4] = 1000;
        } else if (ccd == 3 || ccd == 4 || ccd == 6 || ccd == 8 || ccd == 9) {
            white = type == kBackLater ? LightRecord{0, 74, 282, 208, 350, 0} : LightRecord{0, 56, 180, 100, 100, 0};
            strong = {white[0], 4 * white[1], 1.2f * white[2], 1.2f * white[3], 1.5f * white[4], white[5]};
            strongSet = true;
        }
    }
    if (!strongSet) strong = white;
    if (variantFlag == 0) variant = white;
}

void CCameraCalibration::ComputeBlackIntegrationTime() {
    const int type = BackType();
    const double factor = type == kBackLeica || type == kBackLater ? 0.12 : 1.0;
    const LightRecord& white = lightRecords[kLightWhite];
    double longest = 0.0;
    for (int i = 1; i <= 5; ++i) longest = std::max(longest, factor * (white[0] + white[i]));
    integrationTime = static_cast<std::uint32_t>(std::max(125.0, longest));
}

void CCameraCalibration::SetLightParameters(int id, const float parameters[24], bool variant) {
    std::copy(parameters, parameters + 24, lightParameters.begin());
    lightParameterId = static_cast<std::int16_t>(id);
    variantFlag = variant ? 1 : 0;
    SetDefaultLightRecords();
    const bool later = BackType() == kBackLater;
    exposureScale = later ? static_cast<float>(backHW->GetBaseISO() / 50.0) : 1.0f;
    static constexpr int kScaled[] = {kLightWhite, kLightWhiteStrong, kLightRed, kLightGreen, kLightBlue, kLightArea};
    for (int c = 0; c <= 4; ++c) {
        if (variant && c == 4) {
            for (int r : kScaled) lightRecords[r][4] = 0.0f;
            lightRecords[kLightWhiteVariant][4] /= parameters[12] * exposureScale;
        } else {
            lightRecords[kLightWhiteVariant][c] = 0.0f;
            for (int r : kScaled) lightRecords[r][c] /= exposureScale * parameters[8 + c];
        }
    }
    double d = parameters[7];
    if (later) {
        const int body = backHW->GetBodyCode();
        if (body == 16 || body == 18 || body == 21) d += 14.0;
    }
    const double ratio = d / parameters[7];
    lightRatioSquared = static_cast<float>(ratio * ratio);
}

void CCameraCalibration::GetLightParameters(float out[24]) const {
    std::copy(lightParameters.begin(), lightParameters.end(), out);
}

void CCameraCalibration::GetLightRecords(float* out[8]) {
    for (int i = 0; i < 8; ++i) out[i] = lightRecords[static_cast<std::size_t>(i)].data();
}

void CCameraCalibration::SetLightLevels(const float levels[6]) {
    std::copy(levels, levels + 6, lightRecords[kLightLevels].begin());
}

void CCameraCalibration::SetAdcGainValue(std::uint16_t value) {
    adcGainValue = value;
    sensitivity = 1.0;
    if (calibrationRecord != nullptr && GetCalibrationGainSection(*calibrationRecord) != nullptr)
        calibrationRecord->header.reserved184 = value;
}

void CCameraCalibration::SetSensitivity(double value) {
    sensitivity = value;
    if (calibrationRecord != nullptr && GetCalibrationGainSection(*calibrationRecord) != nullptr) {
        const int shift = calibrationRecord->header.fixedShift & 0x1F;
        calibrationRecord->header.referenceLevel = static_cast<std::uint16_t>(std::trunc(value * std::ldexp(1.0, shift)));
    }
    std::uint8_t bytes[16];
    PutLE32(bytes, 1);
    PutLE32(bytes + 4, adcGainCode);
    PutLE32(bytes + 8, adcOffsetCode);
    PutLE32(bytes + 12, static_cast<std::uint32_t>(static_cast<std::int64_t>(std::trunc(value * 1000000.0))));
    if (OpenSection("Sensitivity.bin", 1, 0)) {
        WriteSection(bytes, sizeof bytes, 0);
        CloseSection(0);
    }
}

double CCameraCalibration::ExpectedNoise(double level) const {
    CCameraBackParams params;
    params.backType = backHW != nullptr ? backHW->GetCalibrationGeneration() : 1;
    const double g = params.GainFromCode(adcGainCode);
    if (adcGainValue <= 100 || !(g > 0.01 && g < 1000.0)) return -1.0;
    double fullWell = 30000, readNoise = 25;
    switch (CcdType()) {
    case 4:
    case 6: fullWell = 94000, readNoise = 23; break;
    case 7: fullWell = 40000, readNoise = 20; break;
    case 8: fullWell = 60000, readNoise = 19; break;
    case 9: fullWell = 60000, readNoise = 18; break;
    case 10: fullWell = 100000, readNoise = 20; break;
    default: break;
    }
    const double e = fullWell * (65535.0 / adcGainValue) / g;
    const double s = std::sqrt(e * level / 65535.0);
    return std::sqrt(s * s + readNoise * readNoise) * 65535.0 / e;
}

std::string CCameraCalibration::ReadWholeSection(const char* name) {
    std::string text;
    if (!OpenSection(name, 0, 0)) return text;
    const std::uint32_t size = GetSectionSize(0);
    text.resize(size);
    if (size > 0 && !ReadSection(text.data(), size, 0)) text.clear();
    CloseSection(0);
    return text;
}

const CalibrationHeader* CCameraCalibration::GetStoredHeader(CalibrationHeader* out, bool fromFile) {
    if (!fromFile) {
        if (calibrationRecord == nullptr) return nullptr;
        return GetCalibrationGainSection(*calibrationRecord);
    }
    // The calibration file read back from the back.
    char name[64] = {};
    if (FindCalibrationFile(name, true) < 512 || !OpenSection(name, 0, 0)) return nullptr;
    bool ok = false;
    std::uint8_t bytes[512];
    if (ReadSection(bytes, sizeof bytes, 0)) {
        CStreamDirectMemory stream(bytes, sizeof bytes);
        stream.SetBigEndian(false);
        ok = ReadCalibrationHeader(&stream, out);
    }
    CloseSection(0);
    return ok ? out : nullptr;
}

bool CCameraCalibration::IsStoredCalibrationCurrent(bool fromFile) {
    if (backHW == nullptr) return true;
    CalibrationHeader storage;
    const CalibrationHeader* header = GetStoredHeader(&storage, fromFile);
    if (header == nullptr || header->version <= 12) return true;
    // The codes stored in the back's EEPROM page, read from the back itself.
    std::uint16_t eepromGain = 0, eepromOffset = 0;
    if (!backHW->ReadADCSettings(eepromGain, eepromOffset)) return true;
    return header->adcGainCode == eepromGain && header->adcOffsetCode == eepromOffset;
}

bool CCameraCalibration::IsStoredCalibrationFlagged(bool fromFile) {
    CalibrationHeader storage;
    const CalibrationHeader* header = GetStoredHeader(&storage, fromFile);
    return header == nullptr || (header->reserved184 & 0xFF) != 0;
}

std::uint32_t CCameraCalibration::Restart() {
    statusWatchValid = 0;
    OnRestart();
    InitBlemishState(&blemishState, CcdType(), this);
    shotNumber = -1;
    linearityLut.reset();
    if (calibrationRecord != nullptr) {
        FreeCalibrationRecord(calibrationRecord);
        *calibrationRecord = CalibrationRecord{};
        InitCalibrationRecord(calibrationRecord, CcdType());
    }
    ClearLevelBits();
    procedureTimers = {};
    procedureTimers[0].start = Now();
    return procedureTimers[0].start;
}

void CCameraCalibration::ClearLevelBits() {
    levelBitsLow = levelBitsHigh = levelBitsWarning = 0;
}

bool CCameraCalibration::IsCcdType8or9() const {
    const int ccd = CcdType();
    return ccd == 9 || ccd == 8;
}

void CCameraCalibration::ClearCameraDarkFrame() {
    if (ownsFrames != 0 || darkFrame == nullptr) return;
    std::fill(darkFrame, darkFrame + FrameSamples(), std::uint16_t{0});
}

void CCameraCalibration::DeleteDarkCalibFiles() {
    for (int i = 0; i <= 9; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "DarkCalib%d.raw", i);
        if (OpenSection(name, 0, 0)) DeleteSection(0);
    }
}

void CCameraCalibration::ReleaseDarkFrames() {
    DeleteDarkCalibFiles();
    for (int i = 0; i < shotNumber; ++i) ReleaseDarkFrame(0, i);
}

bool CCameraCalibration::Solve2x2Columns(double a, double b, double c, double d, double e, double f, double* x1,
                                         double* x2) const {
    return Solve2x2(a, c, e, b, d, f, x1, x2);
}
