#include "imagefiles/RawCaptureInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Stream.h"
#include "imagefiles/ExposureCodes.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawTiffInfo.h"
#include "imagefiles/ShotParameters.h"
#include "settings/CameraPreferences.h"

namespace {

void ReadTable(CStream* stream, std::map<std::int32_t, std::int32_t>& table) {
    table.clear();
    const std::int16_t count = ReadShort(stream);
    for (int i = 0; i < count; ++i) {
        const std::int32_t key = ReadLong(stream);
        table[key] = ReadLong(stream);
    }
}

void WriteTable(CStream* stream, const std::map<std::int32_t, std::int32_t>& table) {
    const auto count = static_cast<std::int16_t>(std::min<std::size_t>(table.size(), 0x7FFF));
    WriteShort(stream, count);
    int written = 0;
    for (const auto& [key, value] : table) {
        if (written++ == count)
            break;
        WriteLong(stream, key);
        WriteLong(stream, value);
    }
}

int MapExposureProgram(int code) {
    switch (code) {
    case 0:
        return 1;
    case 1:
        return 3;
    case 2:
        return 4;
    case 3:
        return 2;
    case 4:
        return 9;
    default:
        return 0;
    }
}

// Length of the longer stored form of a body record.
constexpr std::size_t kBodyRecordStoredSize = 48;

} // namespace

int ShutterIndexFromSeconds(double seconds) {
    static constexpr double kBounds[15] = {0.0015, 0.003, 0.005, 0.01, 0.02, 0.04, 0.1, 0.2,
                                           0.4,    0.8,   1.5,   3.0,  6,    12,   25};
    for (int i = 0; i < 15; ++i)
        if (seconds <= kBounds[i])
            return 3 * i;
    return 45;
}

int ApertureIndexFromFNumber10(int n) {
    static constexpr int kBounds[11] = {24, 30, 50, 70, 100, 140, 200, 280, 400, 560, 800};
    for (int i = 0; i < 11; ++i)
        if (n < kBounds[i])
            return 3 * i;
    return 33;
}

CRawCaptureInfo::CRawCaptureInfo() {
    m_storedVersion = GetVersion();
}

CRawCaptureInfo::CRawCaptureInfo(const RawCaptureValues& values) : CRawCaptureInfo() {
    m_iso = static_cast<std::int16_t>(values.iso);
    if (values.exposureDenominator != 0)
        m_exposureTime = static_cast<std::uint32_t>(std::uint64_t(values.exposureNumerator) * 1000000u /
                                                    values.exposureDenominator);
    m_aperture = values.apertureTimes10;
    const std::uint32_t denominator = values.focalLength & 0xFFFF;
    m_focalLength = denominator != 0 ? (values.focalLength >> 16) / denominator : 0;
    m_bodyCode = static_cast<std::uint8_t>(values.bodyCode);
    m_rotation = static_cast<float>(values.orientationDegrees);
}

bool CRawCaptureInfo::ReadFromStream(CStream* stream) {
    if (!stream)
        return true;
    m_storedVersion = static_cast<std::int8_t>(ReadByte(stream));
    return ReadBody(stream, false);
}

void CRawCaptureInfo::WriteToStream(CStream* stream) {
    if (!stream)
        return;
    WriteByte(stream, static_cast<std::uint8_t>(GetVersion()));
    WriteBody(stream);
}

bool CRawCaptureInfo::ReadBody(CStream* stream, bool headerless) {
    if (!stream)
        return true;
    m_format = ReadLong(stream);
    m_bodyCode = ReadByte(stream);
    m_shutterIndex = ReadByte(stream);
    m_apertureIndex = ReadByte(stream);
    m_exposureIndex = ReadByte(stream);
    m_captureFlags = ReadShort(stream);
    m_temperature = ReadShort(stream);
    m_identity1 = ReadShort(stream);
    if (headerless)
        ReadShort(stream);
    m_identity2 = ReadLong(stream);
    m_identity3 = ReadShort(stream);
    m_backInfoValue = ReadShort(stream);
    m_backSerial = ReadLong(stream);
    m_backModelNumber = ReadShort(stream);
    if (headerless)
        ReadShort(stream);
    m_identityBits = ReadLong(stream);
    if (m_format >= 5) {
        m_shotValue = ReadLong(stream);
        m_ccdType = ReadByte(stream);
    } else {
        m_shotValue = 0;
        m_ccdType = 2;
    }
    m_rotation = m_format == 6 ? ReadFloat(stream) : 0.0f;

    const bool bufferRead =
        headerless ? m_bufferInfo.ReadBody(stream, true) : ReadStreamableWithLength(stream, &m_bufferInfo);
    bool result = bufferRead;

    if (m_format >= 7)
        m_rotation = ReadFloat(stream);
    if (m_format >= 8) {
        m_modelCode = ReadByte(stream);
        m_revision = ReadShort(stream);
        m_iso = ReadShort(stream);
        m_captureSetting = ReadLong(stream);
    } else {
        if (m_ccdType == 4) {
            m_modelCode = 8;
            m_iso = 50;
        } else {
            m_modelCode = m_bufferInfo.m_width > 4000 ? 6 : 4;
            const CCameraPreferences* preferences = GetCameraPreferences();
            const float base = preferences ? preferences->fISOFactors[1] : 0.0f;
            m_iso = preferences && base != 0.0f
                        ? static_cast<std::int16_t>(m_bufferInfo.m_whiteScale[1] * 50.0 / base + 0.4)
                        : 0;
        }
        m_revision = 0;
        m_captureSetting = 5700;
    }
    if (!bufferRead)
        result = m_bufferInfo.SetDefaultsForSensor(m_ccdType, m_modelCode);

    std::memset(m_cameraBlock, 0, sizeof m_cameraBlock);
    m_bodyRecord.reset();
    if (m_format >= 9) {
        const std::uint8_t length = ReadByte(stream);
        m_cameraBlockKind = ReadByte(stream);
        m_cameraBlockLength = std::min<std::uint8_t>(length, kCameraBlockSize);
        stream->Read(m_cameraBlock, m_cameraBlockLength);
        // The 48-byte form of a kind-1 block is longer than the bytes the block keeps: its
        // record is decoded from everything stored.
        std::uint8_t stored[kBodyRecordStoredSize] = {};
        std::copy_n(m_cameraBlock, m_cameraBlockLength, stored);
        std::size_t taken = m_cameraBlockLength;
        if (m_cameraBlockKind == 1 && length > taken) {
            const std::size_t more = std::min<std::size_t>(length, sizeof stored) - taken;
            stream->Read(stored + taken, static_cast<int>(more));
            taken += more;
        }
        if (length > taken)
            stream->Seek(stream->GetPosition() + static_cast<std::int32_t>(length - taken));
        if (m_cameraBlockKind == 1) {
            CK40BodyExposureRecord record;
            if (ReadBodyExposureRecord(record, stored, taken) != 0)
                m_bodyRecord = record;
        }
        m_exposureTime = static_cast<std::uint32_t>(ReadLong(stream));
        m_aperture = static_cast<std::uint32_t>(ReadLong(stream));
        m_focalLength = static_cast<std::uint32_t>(ReadLong(stream));
    } else {
        m_cameraBlockLength = m_cameraBlockKind = 0;
        m_exposureTime = m_aperture = m_focalLength = 0;
    }
    if (m_format < 5)
        m_ccdType = m_bufferInfo.m_width > 4000 ? 3 : 2;

    if (m_format >= 10) {
        m_settingMask = ReadLong(stream);
        m_capability = ReadShort(stream);
    } else {
        m_settingMask = -1;
        m_capability = 0;
    }
    if (m_format >= 11)
        ReadTable(stream, m_settingValues);
    else
        m_settingValues.clear();
    m_gainScale = m_format >= 12 ? ReadFloat(stream) : 1.0f;
    if (m_format >= 13) {
        m_extraKind = ReadByte(stream);
        ReadTable(stream, m_extraValues);
    } else {
        m_extraKind = 0;
        m_extraValues.clear();
    }
    ReadStitchParams(m_stitchParameters, stream, m_format);
    if (m_format >= 15)
        m_modeWord = ReadByte(stream);
    else
        m_modeWord = m_modelCode == 13 ? 3 : 1;
    return result;
}

void CRawCaptureInfo::WriteBody(CStream* stream) {
    if (!stream)
        return;
    WriteLong(stream, kCurrentFormat);
    WriteByte(stream, m_bodyCode);
    WriteByte(stream, m_shutterIndex);
    WriteByte(stream, m_apertureIndex);
    WriteByte(stream, m_exposureIndex);
    WriteShort(stream, m_captureFlags);
    WriteShort(stream, m_temperature);
    WriteShort(stream, m_identity1);
    WriteLong(stream, m_identity2);
    WriteShort(stream, m_identity3);
    WriteShort(stream, m_backInfoValue);
    WriteLong(stream, m_backSerial);
    WriteShort(stream, m_backModelNumber);
    WriteLong(stream, m_identityBits);
    WriteLong(stream, m_shotValue);
    WriteByte(stream, m_ccdType);
    WriteStreamableWithLength(stream, &m_bufferInfo);
    WriteFloat(stream, m_rotation);
    WriteByte(stream, m_modelCode);
    WriteShort(stream, m_revision);
    WriteShort(stream, m_iso);
    WriteLong(stream, m_captureSetting);
    if (m_cameraBlockKind == 1) {
        // Re-encoded from the decoded record; none stores no bytes.
        std::uint8_t stored[kBodyRecordStoredSize] = {};
        const std::size_t length =
            m_bodyRecord ? WriteBodyExposureRecord(stored, sizeof stored, *m_bodyRecord) : 0;
        WriteByte(stream, static_cast<std::uint8_t>(length));
        WriteByte(stream, m_cameraBlockKind);
        stream->Write(stored, static_cast<int>(length));
    } else {
        WriteByte(stream, m_cameraBlockLength);
        WriteByte(stream, m_cameraBlockKind);
        stream->Write(m_cameraBlock, m_cameraBlockLength);
    }
    WriteLong(stream, static_cast<std::int32_t>(m_exposureTime));
    WriteLong(stream, static_cast<std::int32_t>(m_aperture));
    WriteLong(stream, static_cast<std::int32_t>(m_focalLength));
    WriteLong(stream, m_settingMask);
    WriteShort(stream, m_capability);
    WriteTable(stream, m_settingValues);
    WriteFloat(stream, m_gainScale);
    WriteByte(stream, m_extraKind);
    WriteTable(stream, m_extraValues);
    WriteStitchParams(stream, m_stitchParameters);
    WriteByte(stream, m_modeWord);
}

void CRawCaptureInfo::SetFromRuvrHeader(const RawTiffInfo& header) {
    m_format = kCurrentFormat;
    m_bodyCode = header.modelCode == 13 ? 133 : header.bodyCode;
    const RawCaptureValues& shot = header.capture;
    const double seconds =
        shot.exposureDenominator ? double(shot.exposureNumerator) / shot.exposureDenominator : 0.0;
    m_shutterIndex = m_exposureIndex = static_cast<std::uint8_t>(ShutterIndexFromSeconds(seconds));
    m_exposureTime = (std::uint32_t(shot.exposureNumerator) << 16) | shot.exposureDenominator;
    m_apertureIndex = static_cast<std::uint8_t>(ApertureIndexFromFNumber10(shot.apertureTimes10));
    if (shot.fNumber & 0xFFFF)
        m_aperture = shot.fNumber;
    else if (shot.apertureTimes10 >= 1 && shot.apertureTimes10 <= 32766)
        m_aperture = (std::uint32_t(shot.apertureTimes10) << 16) | 10;
    else
        m_aperture = 0;
    m_focalLength = shot.focalLength;
    if (header.hasBodyData)
        SetCameraBlock(2, header.bodyData);
    m_captureFlags = 256;
    m_temperature = 25;
    m_identity1 = 1;
    m_identity2 = 1;
    m_identity3 = 0;
    m_backInfoValue = 1;
    m_backSerial = static_cast<std::int32_t>(header.backSerial);
    m_backModelNumber = header.modelNumber;
    m_shotValue = static_cast<std::int32_t>(header.shotValue);
    m_ccdType = header.ccdType;
    m_rotation = header.rotation;
    m_iso = static_cast<decltype(m_iso)>(shot.iso);
    m_captureSetting = header.settingValue;
    m_modelCode = header.modelCode;
    m_identityBits = 0;
    m_revision = header.modelCode == 13 ? 3 : 5;
    m_bufferInfo.SetFromRuvrHeader(header);
    m_gainScale = 1.0f;
    m_settingMask = header.settingMask;
    m_capability = 0;
    m_extraKind = 0;
}

void CRawCaptureInfo::SetCameraBlock(int kind, const std::uint8_t* bytes, int length) {
    m_cameraBlockLength = 0;
    m_cameraBlockKind = static_cast<std::uint8_t>(kind);
    m_bodyRecord.reset();
    if (kind == 1) {
        CK40BodyExposureRecord record;
        if (bytes != nullptr && length > 0 &&
            ReadBodyExposureRecord(record, bytes, static_cast<std::size_t>(length)) != 0)
            SetCameraBlock(record);
        return;
    }
    if (kind != 2 || !bytes)
        return;
    std::memset(m_cameraBlock, 0, sizeof m_cameraBlock);
    std::memcpy(m_cameraBlock, bytes, kCameraBlockSize);
    m_cameraBlockLength = kCameraBlockSize;
}

void CRawCaptureInfo::SetCameraBlock(const CK40BodyExposureRecord& record) {
    m_cameraBlockKind = 1;
    m_bodyRecord = record;
    std::uint8_t stored[kBodyRecordStoredSize] = {};
    const std::size_t length = WriteBodyExposureRecord(stored, sizeof stored, record);
    std::memset(m_cameraBlock, 0, sizeof m_cameraBlock);
    m_cameraBlockLength = static_cast<std::uint8_t>(std::min<std::size_t>(length, kCameraBlockSize));
    std::memcpy(m_cameraBlock, stored, m_cameraBlockLength);
}

std::uint32_t CRawCaptureInfo::GetExposureTime() const {
    if (m_exposureTime & 0xFFFF)
        return m_exposureTime;
    if (m_shutterIndex <= 45)
        return ShutterCodeToRational(ShutterIndexToCode(m_shutterIndex));
    return 0;
}

std::uint32_t CRawCaptureInfo::GetAperture() const {
    if (m_aperture & 0xFFFF)
        return m_aperture;
    if (m_apertureIndex <= 33)
        return ApertureCodeToRational(ApertureIndexToCode(m_apertureIndex));
    return 0;
}

std::uint32_t CRawCaptureInfo::GetOutputWidth() {
    int top, left, bottom, right;
    m_bufferInfo.GetActiveArea(&top, &left, &bottom, &right);
    const bool turned = m_rotation == 90.0f || m_rotation == 270.0f;
    std::uint32_t value = static_cast<std::uint32_t>(turned ? bottom - top : right - left);
    return m_bufferInfo.m_sampleLayout >= 5 ? value * 2 : value;
}

std::uint32_t CRawCaptureInfo::GetOutputHeight() {
    int top, left, bottom, right;
    m_bufferInfo.GetActiveArea(&top, &left, &bottom, &right);
    const bool turned = m_rotation == 90.0f || m_rotation == 270.0f;
    std::uint32_t value = static_cast<std::uint32_t>(turned ? right - left : bottom - top);
    return m_bufferInfo.m_sampleLayout >= 5 ? value * 2 : value;
}

void CRawCaptureInfo::MapRectToSensor(const int rect[4], const int border[4], int result[4]) {
    int r[4];
    m_bufferInfo.GetImageRect(m_rotation, r);
    const int a = rect[0], b = rect[1], c = rect[2], d = rect[3];
    const int e = border[0], f = border[1], g = border[2], h = border[3];
    const float rotation = m_rotation;
    if ((rotation >= -45 && rotation < 45) || m_bufferInfo.m_sampleLayout > 1) {
        result[0] = r[0] + a - e;
        result[1] = r[1] + b - f;
        result[2] = r[0] + c + g;
        result[3] = r[1] + d + h;
    } else if (rotation >= 45 && rotation < 135) {
        result[0] = r[0] + b - f;
        result[1] = r[3] - g - c;
        result[2] = r[0] + d + h;
        result[3] = r[3] + e - a;
    } else if (rotation >= 135 && rotation < 225) {
        result[0] = r[2] - g - c;
        result[1] = r[3] - h - d;
        result[2] = r[2] + e - a;
        result[3] = r[3] + f - b;
    } else if (rotation >= 225 && rotation < 315) {
        result[0] = r[2] - h - d;
        result[1] = r[1] + a - e;
        result[2] = r[2] + f - b;
        result[3] = r[1] + c + g;
    } else {
        result[0] = result[1] = result[2] = result[3] = 0;
    }
}

std::int32_t CRawCaptureInfo::GetSettingValue() const {
    const auto found = m_settingValues.find(8192);
    return found == m_settingValues.end() ? 0 : found->second;
}

bool CRawCaptureInfo::GetFocusMode(int* mode) const {
    if (m_cameraBlockKind == 1 && m_bodyRecord) {
        *mode = m_bodyRecord->GetStatusHigh();
        return true;
    }
    if (m_cameraBlockKind != 2)
        return false;
    *mode = (m_cameraBlock[1] >> 6) & 3;
    return true;
}

bool CRawCaptureInfo::GetExposureProgram(int* program) const {
    if (m_cameraBlockKind == 1 && m_bodyRecord) {
        *program = MapExposureProgram(m_bodyRecord->GetFlagsMiddle());
        return true;
    }
    if (m_cameraBlockKind != 2)
        return false;
    *program = MapExposureProgram((m_cameraBlock[9] >> 3) & 7);
    return true;
}

bool CRawCaptureInfo::GetMeteringMode(int* mode) const {
    if (m_cameraBlockKind == 1 && m_bodyRecord) {
        *mode = m_bodyRecord->GetFlagsLow();
        return true;
    }
    if (m_cameraBlockKind != 2)
        return false;
    const int value = m_cameraBlock[9] & 7;
    *mode = value == 6 ? 254 : value;
    return true;
}

bool CRawCaptureInfo::GetFlashFired(bool* fired) const {
    if (m_cameraBlockKind == 1 && m_bodyRecord) {
        *fired = m_bodyRecord->GetFlag7();
        return true;
    }
    if (m_cameraBlockKind != 2)
        return false;
    *fired = (m_cameraBlock[9] & 0x80) != 0;
    return true;
}

bool CRawCaptureInfo::GetExposureValue(float* value) const {
    int stored = 0;
    if (m_cameraBlockKind == 1 && m_bodyRecord)
        stored = m_bodyRecord->GetValue();
    else if (m_cameraBlockKind == 2)
        stored = m_cameraBlock[15] | (m_cameraBlock[16] << 8);
    else
        return false;
    if (stored == 511)
        return false;
    *value = static_cast<float>(stored / 12.0);
    return true;
}

bool CRawCaptureInfo::GetExposureCompensation(bool flash, float* value) const {
    std::int8_t stored = 0;
    if (m_cameraBlockKind == 1 && m_bodyRecord)
        stored = static_cast<std::int8_t>(m_bodyRecord->GetSelectable(flash));
    else if (m_cameraBlockKind == 2)
        stored = static_cast<std::int8_t>(m_cameraBlock[flash ? 13 : 12]);
    else
        return false;
    if (stored == 127)
        return false;
    *value = static_cast<float>(stored / 12.0);
    return true;
}

std::int32_t CRawCaptureInfo::GetFilmCurveKind() const {
    const auto found = m_extraValues.find(kFilmCurveKindKey);
    return found == m_extraValues.end() ? 2 : found->second;
}

void CRawCaptureInfo::SetFilmCurveKind(std::int32_t kind) {
    m_extraValues[kFilmCurveKindKey] = kind;
}

// Only the second form of the camera block carries the lens: the dynamic lens record,
// then the lens identification record, as the back stored them.
bool CRawCaptureInfo::GetLensRecords(std::uint8_t records[32]) const {
    if (m_cameraBlockKind != 2)
        return false;
    std::memcpy(records, m_cameraBlock + 1, 16);
    std::memcpy(records + 16, m_cameraBlock + 18, 16);
    return true;
}

bool CRawCaptureInfo::GetLensData(std::uint32_t words[8]) const {
    std::uint8_t bytes[32];
    if (!GetLensRecords(bytes))
        return false;
    for (int i = 0; i < 8; ++i)
        words[i] = std::uint32_t(bytes[4 * i]) << 24 | std::uint32_t(bytes[4 * i + 1]) << 16 |
                   std::uint32_t(bytes[4 * i + 2]) << 8 | bytes[4 * i + 3];
    return true;
}

void CRawCaptureInfo::SetFromCamera(int bodyCode, const CShotParameters* shot, double temperature,
                                    const SCaptureBackValues& back, int flags) {
    m_bodyCode = static_cast<std::uint8_t>(bodyCode);
    m_shutterIndex = m_apertureIndex = m_exposureIndex = 0;
    m_captureFlags = static_cast<std::int16_t>(flags);
    m_temperature = std::isfinite(temperature) ? static_cast<std::int16_t>(std::clamp(std::trunc(temperature), -32768.0, 32767.0))
                                               : std::int16_t{0};
    m_identity1 = back.connected ? back.identityA : std::int16_t{0};
    m_identity2 = back.connected ? back.identityValue : 0;
    m_identity3 = back.connected ? back.identityB : std::int16_t{0};
    m_identityBits = back.connected ? static_cast<std::int32_t>(back.identityWord >> 20) : 0;
    m_backInfoValue = back.infoValue;
    m_backSerial = back.serial;
    m_backModelNumber = back.modelNumber;
    m_shotValue = shot != nullptr ? shot->shotValue : 0;
    m_ccdType = back.ccdType;
    m_rotation = shot != nullptr ? static_cast<float>(shot->rotation) : 0.0f;
    m_iso = std::isfinite(back.iso) ? static_cast<std::int16_t>(std::clamp(back.iso, -32768.0, 32767.0)) : std::int16_t{0};
    m_captureSetting = 0;
    m_modelCode = back.modelCode;
    m_revision = back.revision;
    if (shot != nullptr)
        m_bufferInfo.SetFromShotParameters(*shot);
    const SCalibrationGainRecord* gain = back.calibration;
    m_gainScale = gain != nullptr && gain->tag == SCalibrationGainRecord::kGainTag && gain->version > 5 && gain->gainValue != 0
                      ? static_cast<float>(std::ldexp(static_cast<double>(gain->gainValue), -(gain->shift & 31)))
                      : 1.0f;
}

bool CRawCaptureInfo::ExportToShotParameters(CShotParameters& target, int* bodyCode, int* shutterIndex,
                                             int* apertureIndex, int* exposureIndex, int* flags) const {
    if (m_format < 3)
        return false;
    *bodyCode = m_bodyCode;
    *shutterIndex = m_shutterIndex;
    *apertureIndex = m_apertureIndex;
    *exposureIndex = m_exposureIndex;
    *flags = m_captureFlags;
    m_bufferInfo.ExportToShotParameters(target);
    return true;
}

void CRawCaptureInfo::SetFromCaptureState(const CK40_ImageData& record) {
    m_format = kCurrentFormat;
    m_bodyCode = static_cast<std::uint8_t>(record.m_bodyType);
    m_shutterIndex = m_exposureIndex = static_cast<std::uint8_t>(ShutterCodeToIndex(record.m_shutterCode));
    m_apertureIndex = static_cast<std::uint8_t>(ApertureCodeToIndex(record.m_apertureCode));
    m_exposureTime = record.m_shutterRational;
    m_aperture = record.m_apertureRational;
    m_focalLength = record.m_focalLengthRational;
    m_captureFlags = 256;
    m_temperature = static_cast<std::int16_t>(record.m_t0);
    m_identity1 = m_identity3 = m_backInfoValue = m_backModelNumber = 0;
    m_identityBits = 0;
    m_identity2 = static_cast<std::int32_t>(record.m_imageID);
    m_backSerial = static_cast<std::int32_t>(record.m_backSN);
    m_shotValue = static_cast<std::int32_t>(record.m_imageID);
    m_ccdType = static_cast<std::uint8_t>(record.m_ccd);
    m_rotation = record.m_orientation;
    m_iso = static_cast<std::int16_t>(record.m_iso);
    m_captureSetting = record.m_whiteBalance;
    m_modelCode = 0;
    m_revision = 0;
    m_cameraBlockLength = 0;
    m_cameraBlockKind = 0;
    m_bodyRecord.reset();
    if (record.m_body.m_kind == 1)
        SetCameraBlock(record.m_body);
    m_bufferInfo.SetFromCaptureState(record);
    m_settingMask = -1;
    m_capability = 0;
    m_gainScale = 1.0f;
    m_stitchParameters = StitchParams{};
    m_modeWord = m_modelCode == 13 ? 3 : 1;
}
