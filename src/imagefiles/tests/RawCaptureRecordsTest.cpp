// Capture, buffer and colour records: the current form read back whole, every older
// format with its defaults, damaged buffer records replaced by the sensor defaults, and
// the derived sizes and third-stop indices.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "core/Stream.h"
#include "imagefiles/ExposureCodes.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/ShotParameters.h"
#include "imagefiles/tests/TiffTestSupport.h"
#include "settings/CameraPreferences.h"

using tifftest::CVectorStream;

namespace {

// Installs camera preferences with their defaults for one test.
struct PreferencesScope {
    PreferencesScope() { SetCameraPreferences(new CCameraPreferences()); }
    ~PreferencesScope() {
        delete GetCameraPreferences();
        SetCameraPreferences(nullptr);
    }
};

CRawImageBufferInfo MakeBuffer(int format, int width, int height, int margin, int layout) {
    CRawImageBufferInfo buffer;
    buffer.m_format = format;
    buffer.m_width = width;
    buffer.m_height = height;
    buffer.m_leftMargin = buffer.m_rightMargin = buffer.m_topMargin = buffer.m_bottomMargin = margin;
    buffer.m_sampleLayout = static_cast<std::int16_t>(layout);
    buffer.m_whiteScale[1] = 2.2f;
    buffer.m_colorCorrection.m_format = 6;
    return buffer;
}

// Writes a capture record of an older format field by field, as such a writer stored it.
void WriteOldCapture(CStream* s, int format, CRawImageBufferInfo buffer, float rotation = 0, int modelCode = 0) {
    WriteByte(s, 1);
    WriteLong(s, format);
    for (std::uint8_t b : {7, 12, 9, 12})
        WriteByte(s, b);
    WriteShort(s, 256);  // flags
    WriteShort(s, 21);   // temperature
    WriteShort(s, 3);    // identity1
    WriteLong(s, 4);     // identity2
    WriteShort(s, 5);    // identity3
    WriteShort(s, 6);    // backInfoValue
    WriteLong(s, 4711);  // backSerial
    WriteShort(s, 8);    // backModelNumber
    WriteLong(s, 9);     // identityBits
    if (format >= 5) {
        WriteLong(s, 77); // shotValue
        WriteByte(s, 6);  // ccdType
    }
    if (format == 6)
        WriteFloat(s, rotation);
    WriteStreamableWithLength(s, &buffer);
    if (format >= 7)
        WriteFloat(s, rotation);
    if (format >= 8) {
        WriteByte(s, static_cast<std::uint8_t>(modelCode));
        WriteShort(s, 2);
        WriteShort(s, 100);
        WriteLong(s, 1234);
    }
}

CRawCaptureInfo FullRecord() {
    CRawCaptureInfo record;
    record.m_bodyCode = 128;
    record.m_shutterIndex = record.m_exposureIndex = 12;
    record.m_apertureIndex = 9;
    record.m_captureFlags = 0x900;
    record.m_temperature = -3;
    record.m_identity1 = 1;
    record.m_identity2 = 0x01020304;
    record.m_identity3 = 7;
    record.m_backInfoValue = 11;
    record.m_backSerial = 305419896;
    record.m_backModelNumber = 13;
    record.m_identityBits = 0xABC;
    record.m_shotValue = 99;
    record.m_ccdType = 8;
    record.m_bufferInfo = MakeBuffer(5, 6542, 4916, 8, 1);
    record.m_bufferInfo.m_microstepCodes[3] = 0x5A;
    record.m_bufferInfo.m_extendedFlagA = 1;
    record.m_bufferInfo.m_extendedValues[2] = 3.5f;
    record.m_bufferInfo.m_colorCorrection.SetDefaults();
    record.m_rotation = 270;
    record.m_modelCode = 13;
    record.m_revision = 3;
    record.m_iso = 400;
    record.m_captureSetting = 6500;
    const std::uint8_t block[46] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    record.SetCameraBlock(2, block);
    record.m_exposureTime = (1u << 16) | 60;
    record.m_aperture = (56u << 16) | 10;
    record.m_focalLength = (80u << 16) | 1;
    record.m_settingMask = 0x2000;
    record.m_capability = -2;
    record.m_settingValues = {{8192, 5}, {16, -1}};
    record.m_gainScale = 1.25f;
    record.m_extraKind = 4;
    record.m_extraValues = {{1, 2}};
    record.m_stitchParameters.kind = 2;
    record.m_stitchParameters.count = 1;
    record.m_stitchParameters.values[0] = 0.5;
    record.m_stitchParameters.values[1] = -0.25;
    record.m_modeWord = 3;
    return record;
}

} // namespace

TEST(RawCaptureRecords, CurrentFormatReadsBackWhole) {
    CRawCaptureInfo record = FullRecord();
    record.m_format = 9; // the writer writes format 15 whatever the record held
    CVectorStream stream;
    record.WriteToStream(&stream);
    ASSERT_GE(stream.bytes.size(), 5u);
    EXPECT_EQ(stream.bytes[0], 1);
    EXPECT_EQ(stream.U32(1), 15u);

    stream.position = 0;
    CRawCaptureInfo back;
    ASSERT_TRUE(back.ReadFromStream(&stream));
    EXPECT_EQ(stream.position, static_cast<long long>(stream.bytes.size()));
    const CRawCaptureInfo& w = record;
    EXPECT_EQ(back.m_format, 15);
    EXPECT_EQ(back.m_bodyCode, w.m_bodyCode);
    EXPECT_EQ(back.m_captureFlags, w.m_captureFlags);
    EXPECT_EQ(back.m_temperature, w.m_temperature);
    EXPECT_EQ(back.m_identity2, w.m_identity2);
    EXPECT_EQ(back.m_identity3, w.m_identity3);
    EXPECT_EQ(back.m_backSerial, w.m_backSerial);
    EXPECT_EQ(back.m_identityBits, w.m_identityBits);
    EXPECT_EQ(back.m_shotValue, w.m_shotValue);
    EXPECT_EQ(back.m_ccdType, w.m_ccdType);
    EXPECT_EQ(back.m_rotation, w.m_rotation);
    EXPECT_EQ(back.m_modelCode, w.m_modelCode);
    EXPECT_EQ(back.m_iso, w.m_iso);
    EXPECT_EQ(back.m_captureSetting, w.m_captureSetting);
    EXPECT_EQ(back.m_cameraBlockKind, 2);
    EXPECT_EQ(back.m_cameraBlockLength, 46);
    EXPECT_EQ(0, std::memcmp(back.m_cameraBlock, w.m_cameraBlock, 46));
    EXPECT_EQ(back.m_exposureTime, w.m_exposureTime);
    EXPECT_EQ(back.m_aperture, w.m_aperture);
    EXPECT_EQ(back.m_focalLength, w.m_focalLength);
    EXPECT_EQ(back.m_settingMask, w.m_settingMask);
    EXPECT_EQ(back.m_capability, -2);
    EXPECT_EQ(back.m_settingValues, w.m_settingValues);
    EXPECT_EQ(back.GetSettingValue(), 5);
    EXPECT_EQ(back.m_gainScale, 1.25f);
    EXPECT_EQ(back.m_extraKind, 4);
    EXPECT_EQ(back.m_extraValues, w.m_extraValues);
    EXPECT_EQ(back.m_stitchParameters.kind, 2);
    EXPECT_EQ(back.m_stitchParameters.count, 1);
    EXPECT_EQ(back.m_stitchParameters.values[1], -0.25);
    EXPECT_EQ(back.m_modeWord, 3);
    EXPECT_EQ(back.m_bufferInfo.m_width, 6542);
    EXPECT_EQ(back.m_bufferInfo.m_microstepCodes[3], 0x5A);
    EXPECT_EQ(0, std::memcmp(back.m_bufferInfo.m_colorCorrection.m_matrix, w.m_bufferInfo.m_colorCorrection.m_matrix,
                             sizeof(float) * 9));
    EXPECT_EQ(back.m_bufferInfo.m_colorCorrection.m_highFraction, double(0.1f));
    // The buffer record's trailing fields are written but never read.
    EXPECT_EQ(back.m_bufferInfo.m_extendedFlagA, 0);
    EXPECT_EQ(back.m_bufferInfo.m_extendedValues[2], 0.0f);
}

TEST(RawCaptureRecords, RotationSitsBeforeTheBufferInFormat6AndAfterItLater) {
    for (int format : {6, 7}) {
        CVectorStream stream;
        WriteOldCapture(&stream, format, MakeBuffer(5, 4096, 5456, 8, 1), 90.0f, 4);
        stream.position = 0;
        CRawCaptureInfo back;
        EXPECT_TRUE(back.ReadFromStream(&stream)) << format;
        EXPECT_EQ(back.m_rotation, 90.0f) << format;
        EXPECT_EQ(back.m_bufferInfo.m_height, 5456) << format;
        EXPECT_EQ(back.m_shotValue, 77) << format;
    }
}

TEST(RawCaptureRecords, Format4ReadsWithItsDefaults) {
    PreferencesScope preferences;
    struct Case {
        int width;
        int ccd;
        int model;
        int iso;
    };
    // iso = whiteScale[1] 2.2 x 50 / green ISO factor 1.1 + 0.4 = 100.4
    for (Case c : {Case{4080, 3, 6, 100}, Case{3000, 2, 4, 100}}) {
        CVectorStream stream;
        WriteOldCapture(&stream, 4, MakeBuffer(5, c.width, 4000, 8, 1));
        stream.position = 0;
        CRawCaptureInfo back;
        back.m_shotValue = 5;
        back.m_settingValues[1] = 1;
        EXPECT_TRUE(back.ReadFromStream(&stream));
        EXPECT_EQ(back.m_shotValue, 0);
        EXPECT_EQ(back.m_ccdType, c.ccd);
        EXPECT_EQ(back.m_modelCode, c.model);
        EXPECT_EQ(back.m_iso, c.iso);
        EXPECT_EQ(back.m_rotation, 0.0f);
        EXPECT_EQ(back.m_captureSetting, 5700);
        EXPECT_EQ(back.m_cameraBlockKind, 0);
        EXPECT_EQ(back.m_settingMask, -1);
        EXPECT_TRUE(back.m_settingValues.empty());
        EXPECT_EQ(back.m_gainScale, 1.0f);
        EXPECT_EQ(back.m_stitchParameters.kind, 25);
        EXPECT_EQ(back.m_modeWord, 1);
    }
    // Model code 13 (format 8) gives mode word 3.
    CVectorStream stream;
    WriteOldCapture(&stream, 8, MakeBuffer(5, 4096, 5456, 8, 1), 0, 13);
    stream.position = 0;
    CRawCaptureInfo back;
    back.ReadFromStream(&stream);
    EXPECT_EQ(back.m_modelCode, 13);
    EXPECT_EQ(back.m_modeWord, 3);
}

TEST(RawCaptureRecords, DamagedBufferRecordGivesTheSensorDefaults) {
    struct Case {
        int format;
        int margin;
    };
    for (Case c : {Case{116, 8}, Case{5, 20001}}) {
        CVectorStream stream;
        CRawImageBufferInfo buffer = MakeBuffer(c.format, 4096, 5456, c.margin, 1);
        WriteOldCapture(&stream, 8, buffer, 0, 11); // ccdType 6, model code 11
        stream.position = 0;
        CRawCaptureInfo back;
        EXPECT_TRUE(back.ReadFromStream(&stream));
        // The fields after the buffer record are still read from their place.
        EXPECT_EQ(back.m_iso, 100);
        EXPECT_EQ(back.m_captureSetting, 1234);
        const CRawImageBufferInfo& b = back.m_bufferInfo;
        EXPECT_EQ(b.m_format, 5);
        EXPECT_EQ(b.m_width, 4090);
        EXPECT_EQ(b.m_height, 5456);
        EXPECT_EQ(b.m_rightMargin, 14);
        EXPECT_EQ(b.m_leftMargin, 8);
        EXPECT_EQ(b.m_topMargin, 8);
        EXPECT_EQ(b.m_bottomMargin, 8);
        EXPECT_EQ(b.m_auxValueA, 20);
    }
    // A sensor without defaults makes the read fail.
    CRawImageBufferInfo buffer = MakeBuffer(116, 4096, 5456, 8, 1);
    EXPECT_FALSE(buffer.SetDefaultsForSensor(2, 4));
    EXPECT_EQ(buffer.m_width, 4096);
}

TEST(RawCaptureRecords, HeaderlessRecordSkipsItsPadding) {
    CVectorStream stream;
    CRawImageBufferInfo buffer = MakeBuffer(5, 4096, 5456, 8, 1);
    buffer.m_colorCorrection.SetDefaults();
    buffer.m_colorCorrection.m_extraParameters[1] = 7.0f;
    WriteLong(&stream, 5); // format, no version byte
    for (std::uint8_t b : {1, 2, 3, 4})
        WriteByte(&stream, b);
    WriteShort(&stream, 0x0800);
    WriteShort(&stream, 20);
    WriteShort(&stream, 1);
    WriteShort(&stream, -1); // padding
    WriteLong(&stream, 2);
    WriteShort(&stream, 3);
    WriteShort(&stream, 4);
    WriteLong(&stream, 5);
    WriteShort(&stream, 6);
    WriteShort(&stream, -1); // padding
    WriteLong(&stream, 7);
    WriteLong(&stream, 8);
    WriteByte(&stream, 6);
    // Buffer body without version or count, one int16 of padding before the colour body.
    CVectorStream body;
    buffer.WriteBody(&body);
    const std::size_t colourAt = 4 * 7 + 2 * 2 + 12 + 8 + 14 + 2 + 12 + 12 + 2;
    stream.bytes.insert(stream.bytes.end(), body.bytes.begin(), body.bytes.begin() + colourAt);
    stream.position = static_cast<long long>(stream.bytes.size());
    WriteShort(&stream, -1);
    stream.position = static_cast<long long>(stream.bytes.size());
    CRawColorCorrectionInfo& colour = buffer.m_colorCorrection;
    WriteLong(&stream, colour.m_format);
    for (float v : colour.m_gains)
        WriteFloat(&stream, v);
    for (float v : colour.m_matrix)
        WriteFloat(&stream, v);
    for (float v : colour.m_parameters)
        WriteFloat(&stream, v);
    WriteDouble(&stream, colour.m_lowFraction);
    WriteDouble(&stream, colour.m_highFraction);
    WriteByte(&stream, 0);
    WriteByte(&stream, 0xEE);
    WriteShort(&stream, -1); // padding after the option flag
    for (float v : colour.m_extraParameters)
        WriteFloat(&stream, v);
    stream.position = 0;
    CRawCaptureInfo back;
    EXPECT_TRUE(back.ReadBody(&stream, true));
    EXPECT_EQ(back.m_identity2, 2);
    EXPECT_EQ(back.m_backModelNumber, 6);
    EXPECT_EQ(back.m_identityBits, 7);
    EXPECT_EQ(back.m_shotValue, 8);
    EXPECT_EQ(back.m_bufferInfo.m_height, 5456);
    EXPECT_EQ(back.m_bufferInfo.m_colorCorrection.m_extraParameters[1], 7.0f);
    EXPECT_EQ(stream.position, static_cast<long long>(stream.bytes.size()));
}

TEST(RawCaptureRecords, BufferSizesAndOutputSizes) {
    struct Case {
        int layout;
        std::uint32_t bytes;
        bool colour;
    };
    for (Case c : {Case{4, 4080u * 5440 * 6, true}, Case{16, 4080u * 5440 * 24, true}, Case{1, 5456u * 4096 * 2, false},
                   Case{3, 5456u * 4096 * 6, true}}) {
        CRawImageBufferInfo buffer = MakeBuffer(5, 5456, 4096, 8, c.layout);
        std::uint32_t size = 0;
        bool colour = !c.colour;
        ASSERT_TRUE(buffer.GetBufferSize(&size, &colour, nullptr, nullptr));
        EXPECT_EQ(size, c.bytes) << c.layout;
        EXPECT_EQ(colour, c.colour);
    }
    CRawImageBufferInfo old = MakeBuffer(2, 5456, 4096, 8, 1);
    EXPECT_FALSE(old.GetBufferSize(nullptr, nullptr, nullptr, nullptr));

    CRawCaptureInfo capture;
    capture.m_bufferInfo = MakeBuffer(5, 5456, 4096, 8, 16);
    capture.m_bufferInfo.m_leftMargin = 30000; // wild margins count as 0
    capture.m_rotation = 90;
    EXPECT_EQ(capture.GetOutputWidth(), 4080u * 2);
    EXPECT_EQ(capture.GetOutputHeight(), 5448u * 2);
    EXPECT_EQ(capture.m_bufferInfo.m_leftMargin, 0);
}

TEST(RawCaptureRecords, MapRectToSensorByRotation) {
    CRawCaptureInfo capture;
    capture.m_bufferInfo = MakeBuffer(5, 100, 80, 0, 1);
    capture.m_bufferInfo.m_leftMargin = 4;
    capture.m_bufferInfo.m_topMargin = 2;
    const int rect[4] = {10, 20, 30, 40};
    const int border[4] = {1, 2, 3, 4};
    struct Case {
        float rotation;
        int expected[4];
    };
    // R = (4, 2, 100, 80)
    for (const Case& c : {Case{0, {13, 20, 37, 46}}, Case{90, {22, 47, 48, 71}}, Case{180, {67, 36, 91, 62}},
                          Case{270, {56, 11, 82, 35}}, Case{400, {0, 0, 0, 0}}}) {
        capture.m_rotation = c.rotation;
        int result[4];
        capture.MapRectToSensor(rect, border, result);
        EXPECT_EQ(std::vector<int>(result, result + 4), std::vector<int>(c.expected, c.expected + 4)) << c.rotation;
    }
}

TEST(RawCaptureRecords, ThirdStopIndices) {
    EXPECT_EQ(ShutterIndexFromSeconds(1.0 / 60), 12);
    EXPECT_EQ(ShutterIndexFromSeconds(30), 45);
    EXPECT_EQ(ApertureIndexFromFNumber10(56), 9);
    EXPECT_EQ(ApertureIndexFromFNumber10(23), 0);
    EXPECT_EQ(ShutterCodeToIndex(65), 10);
    EXPECT_EQ(ShutterCodeToIndex(180), 45);
    EXPECT_EQ(ShutterCodeToIndex(30), 0);
    EXPECT_EQ(ApertureCodeToIndex(27), 2);

    // Without stored rationals the indices give them through the codes.
    CRawCaptureInfo capture;
    capture.m_shutterIndex = 12; // code 70: 1/60 s
    capture.m_apertureIndex = 9; // code 50: f/5.6
    EXPECT_EQ(capture.GetExposureTime(), ShutterCodeToRational(70));
    EXPECT_EQ(ShutterCodeToRational(70), (273u << 16) | 16384); // 16667 us, one common factor taken out
    EXPECT_EQ(capture.GetAperture(), ApertureCodeToRational(50));
    capture.m_shutterIndex = 46;
    EXPECT_EQ(capture.GetExposureTime(), 0u);
}

TEST(RawCaptureRecords, KnownFaultyMatrixReadsAsThePreferencesDefault) {
    PreferencesScope preferences;
    CRawColorCorrectionInfo colour;
    colour.SetIdentity();
    const float faulty[3] = {-0.2010f, 0.7713f, 0.4297f};
    std::memcpy(colour.m_matrix + 3, faulty, sizeof faulty);
    CVectorStream stream;
    colour.WriteToStream(&stream);
    stream.position = 0;
    CRawColorCorrectionInfo back;
    back.ReadFromStream(&stream);
    EXPECT_EQ(0, std::memcmp(back.m_matrix, GetCameraPreferences()->fCameraMatrices[3], sizeof back.m_matrix));
    EXPECT_NEAR(back.m_matrix[0], 1.513f, 1e-6);
}

TEST(RawCaptureRecords, DoublesTravelLowWordFirstInBigEndianStreams) {
    CRawColorCorrectionInfo colour;
    colour.m_format = 6;
    colour.m_lowFraction = 0.01;
    std::uint64_t bits;
    std::memcpy(&bits, &colour.m_lowFraction, 8);
    for (bool big : {true, false}) {
        CVectorStream stream(big);
        colour.WriteToStream(&stream);
        const std::size_t at = 1 + 4 + 12 + 36 + 12;
        const std::uint32_t first = stream.U32(at);
        const std::uint32_t second = stream.U32(at + 4);
        EXPECT_EQ(first, big ? std::uint32_t(bits) : std::uint32_t(bits >> 32)) << big;
        EXPECT_EQ(second, big ? std::uint32_t(bits >> 32) : std::uint32_t(bits)) << big;
    }
}

TEST(RawCaptureRecords, CameraBlockAccessors) {
    CRawCaptureInfo capture;
    int mode = 0;
    EXPECT_FALSE(capture.GetFocusMode(&mode));
    std::uint8_t block[46] = {};
    block[1] = 0x80;           // focus mode 2
    block[9] = 0x80 | 3 << 3 | 6; // flash, program 3, metering 6
    block[15] = 24;            // exposure value 2.0
    block[12] = 127;           // no compensation
    block[13] = static_cast<std::uint8_t>(-6);
    capture.SetCameraBlock(2, block);
    EXPECT_TRUE(capture.GetFocusMode(&mode));
    EXPECT_EQ(mode, 2);
    EXPECT_TRUE(capture.GetExposureProgram(&mode));
    EXPECT_EQ(mode, 2);
    EXPECT_TRUE(capture.GetMeteringMode(&mode));
    EXPECT_EQ(mode, 254);
    bool fired = false;
    EXPECT_TRUE(capture.GetFlashFired(&fired));
    EXPECT_TRUE(fired);
    float value = 0;
    EXPECT_TRUE(capture.GetExposureValue(&value));
    EXPECT_FLOAT_EQ(value, 2.0f);
    EXPECT_FALSE(capture.GetExposureCompensation(false, &value));
    EXPECT_TRUE(capture.GetExposureCompensation(true, &value));
    EXPECT_FLOAT_EQ(value, -0.5f);
    block[15] = 0xFF;
    block[16] = 0x01; // 511: none
    capture.SetCameraBlock(2, block);
    EXPECT_FALSE(capture.GetExposureValue(&value));
}

TEST(RawCaptureRecords, LongCameraBlockKeepsItsFirst46Bytes) {
    CVectorStream stream;
    WriteOldCapture(&stream, 9, MakeBuffer(5, 4096, 5456, 8, 1), 0, 4);
    WriteByte(&stream, 50); // length
    WriteByte(&stream, 2);  // kind
    for (int i = 0; i < 50; ++i)
        WriteByte(&stream, static_cast<std::uint8_t>(i));
    WriteLong(&stream, 0x0001003C);
    WriteLong(&stream, 0x0038000A);
    WriteLong(&stream, 0x00500001);
    stream.position = 0;
    CRawCaptureInfo back;
    EXPECT_TRUE(back.ReadFromStream(&stream));
    EXPECT_EQ(back.m_cameraBlockLength, 46);
    EXPECT_EQ(back.m_cameraBlock[45], 45);
    EXPECT_EQ(back.m_exposureTime, 0x0001003Cu);
    EXPECT_EQ(back.m_focalLength, 0x00500001u);
}

// A kind-1 block holds the body record in its stored form: 18 bytes for a record of
// version 1, 48 for another, which is longer than the 46 bytes the block keeps and still
// comes back whole; a record of another version reads as the neutral values.
TEST(RawCaptureRecords, BodyRecordBlockRoundTrips) {
    std::uint8_t other[48];
    for (int i = 0; i < 48; ++i)
        other[i] = static_cast<std::uint8_t>(i + 2); // version 2
    CRawCaptureInfo capture;
    capture.m_format = CRawCaptureInfo::kCurrentFormat;
    capture.SetCameraBlock(1, other, 48);
    ASSERT_TRUE(capture.GetBodyRecord().has_value());
    CVectorStream stream;
    capture.WriteToStream(&stream);
    stream.position = 0;
    CRawCaptureInfo back;
    ASSERT_TRUE(back.ReadFromStream(&stream));
    ASSERT_TRUE(back.GetBodyRecord().has_value());
    EXPECT_EQ(back.GetBodyRecord()->m_kind, 2);
    EXPECT_EQ(back.GetBodyRecord()->m_otherByte, 49);
    EXPECT_EQ(back.GetBodyRecord()->m_otherValue, 47 | 48 << 8);
    std::uint8_t again[48] = {};
    EXPECT_EQ(WriteBodyExposureRecord(again, sizeof again, *back.GetBodyRecord()), 48u);
    EXPECT_EQ(std::memcmp(again, other, 48), 0);
    // The fields after the block are where the writer put them.
    EXPECT_EQ(back.m_modeWord, capture.m_modeWord);
    EXPECT_EQ(back.m_gainScale, capture.m_gainScale);
    int mode = 0;
    EXPECT_TRUE(back.GetFocusMode(&mode));
    EXPECT_EQ(mode, 255);
    EXPECT_TRUE(back.GetExposureProgram(&mode));
    EXPECT_EQ(mode, 1); // code 0 before mapping

    // Kind 1 without a record stores no bytes and answers nothing.
    CRawCaptureInfo empty;
    empty.SetCameraBlock(1, nullptr, 0);
    CVectorStream emptyStream;
    empty.WriteToStream(&emptyStream);
    emptyStream.position = 0;
    CRawCaptureInfo emptyBack;
    ASSERT_TRUE(emptyBack.ReadFromStream(&emptyStream));
    EXPECT_EQ(emptyBack.m_cameraBlockLength, 0);
    EXPECT_FALSE(emptyBack.GetFocusMode(&mode));
}

// The camera's shot record and back values go into the capture record, and the shot record
// comes back out of it.
TEST(RawCaptureRecords, CameraShotRecordInAndOut) {
    CShotParameters shot;
    shot.width = 4096;
    shot.height = 5456;
    shot.leftMargin = 8;
    shot.rightMargin = 20001;  // damage reads as 0
    shot.topMargin = -12;
    shot.bottomMargin = -20001;
    shot.sampleLayout = 4;
    shot.presetIndex = 1;
    shot.presets = {{{1, 2, 3}}, {{40, 50, 60}}};
    shot.whiteScale = {1.5, 2.25, 3.0};
    shot.channelGains = {0.5, 1.0, 2.0};
    shot.auxValues = {111, 222};
    shot.hasMicrostepOffsets = true;
    shot.microstepOffsets = {0, 1, 2, 3, 4, 5, -1, -2};
    shot.shotValue = 99;
    shot.rotation = 90;
    const SCalibrationGainRecord gain{SCalibrationGainRecord::kGainTag, 6, 3000, 33};
    SCaptureBackValues back;
    back.connected = true;
    back.identityValue = 0x01020304;
    back.identityA = 7;
    back.identityB = 9;
    back.identityWord = 0xABC12345;
    back.infoValue = 11;
    back.modelNumber = 13;
    back.serial = 305419896;
    back.ccdType = 6;
    back.iso = 99.9;
    back.modelCode = 11;
    back.revision = 771;
    back.calibration = &gain;

    CRawCaptureInfo record;
    record.SetFromCamera(128, &shot, 21.8, back, 0x1100);
    EXPECT_EQ(record.m_bodyCode, 128);
    EXPECT_EQ(record.m_shutterIndex + record.m_apertureIndex + record.m_exposureIndex, 0);
    EXPECT_EQ(record.m_captureFlags, 0x1100);
    EXPECT_EQ(record.m_temperature, 21);
    EXPECT_EQ(record.m_identity1, 7);
    EXPECT_EQ(record.m_identity2, 0x01020304);
    EXPECT_EQ(record.m_identity3, 9);
    EXPECT_EQ(record.m_identityBits, 0xABC);
    EXPECT_EQ(record.m_backInfoValue, 11);
    EXPECT_EQ(record.m_backSerial, 305419896);
    EXPECT_EQ(record.m_backModelNumber, 13);
    EXPECT_EQ(record.m_shotValue, 99);
    EXPECT_EQ(record.m_ccdType, 6);
    EXPECT_EQ(record.m_rotation, 90.0f);
    EXPECT_EQ(record.m_iso, 99);
    EXPECT_EQ(record.m_captureSetting, 0);
    EXPECT_EQ(record.m_modelCode, 11);
    EXPECT_EQ(record.m_revision, 771);
    // 3000 / 2^(33 & 31)
    EXPECT_EQ(record.m_gainScale, 1500.0f);
    const CRawImageBufferInfo& buffer = record.m_bufferInfo;
    EXPECT_EQ(buffer.m_format, 5);
    EXPECT_EQ(buffer.m_width, 4096);
    EXPECT_EQ(buffer.m_height, 5456);
    EXPECT_EQ(buffer.m_leftMargin, 8);
    EXPECT_EQ(buffer.m_rightMargin, 0);
    EXPECT_EQ(buffer.m_topMargin, -12);
    EXPECT_EQ(buffer.m_bottomMargin, 0);
    EXPECT_EQ(buffer.m_sampleLayout, 4);
    EXPECT_EQ(buffer.m_presetIndex, 1);
    EXPECT_EQ(buffer.m_presetValues[2], 60);
    EXPECT_EQ(buffer.m_whiteScale[1], 2.25f);
    EXPECT_EQ(buffer.m_channelGains[2], 2.0f);
    EXPECT_EQ(buffer.m_auxValueB, 111);
    EXPECT_EQ(buffer.m_auxValueA, 222);
    // 0 1 2 3 | 0 1 3 2 | zeros
    const std::uint8_t codes[8] = {0x1B, 0x1E, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(buffer.m_microstepCodes, codes, 8), 0);

    // Stored and read back, then out again: a plain format-5 buffer record gives its two
    // 16-bit values back.
    CVectorStream stream;
    record.WriteToStream(&stream);
    stream.position = 0;
    ASSERT_TRUE(record.ReadFromStream(&stream));
    CShotParameters out;
    out.presets.resize(2);
    int bodyCode = 0, shutter = 0, aperture = 0, exposure = 0, flags = 0;
    ASSERT_TRUE(record.ExportToShotParameters(out, &bodyCode, &shutter, &aperture, &exposure, &flags));
    EXPECT_EQ(bodyCode, 128);
    EXPECT_EQ(flags, 0x1100);
    EXPECT_EQ(out.width, 4096);
    EXPECT_EQ(out.topMargin, -12);
    EXPECT_EQ(out.presets[1], (std::array<std::int32_t, 3>{40, 50, 60}));
    EXPECT_EQ(out.whiteScale[2], 3.0);
    EXPECT_EQ(out.auxValues, (std::array<std::int16_t, 2>{111, 222}));
    // Any later-layout content, or another format, exports 0.
    record.m_bufferInfo.m_extendedValues[1] = 1.0f;
    ASSERT_TRUE(record.ExportToShotParameters(out, &bodyCode, &shutter, &aperture, &exposure, &flags));
    EXPECT_EQ(out.auxValues, (std::array<std::int16_t, 2>{0, 0}));
    record.m_format = 2;
    EXPECT_FALSE(record.ExportToShotParameters(out, &bodyCode, &shutter, &aperture, &exposure, &flags));

    // A back that is not connected gives no identity; no shot, no shot values; a calibration
    // that is no gain record of a later version, or a zero gain, gives 1.0.
    const SCalibrationGainRecord older{SCalibrationGainRecord::kGainTag, 5, 3000, 1};
    const SCalibrationGainRecord zero{SCalibrationGainRecord::kGainTag, 6, 0, 1};
    const SCalibrationGainRecord other{0x4B4C4142, 6, 3000, 1};
    for (const SCalibrationGainRecord* calibration : {&older, &zero, &other,
                                                      static_cast<const SCalibrationGainRecord*>(nullptr)}) {
        back.connected = false;
        back.calibration = calibration;
        CRawCaptureInfo plain;
        plain.SetFromCamera(5, nullptr, -3.5, back, 0);
        EXPECT_EQ(plain.m_gainScale, 1.0f);
        EXPECT_EQ(plain.m_identity2, 0);
        EXPECT_EQ(plain.m_identityBits, 0);
        EXPECT_EQ(plain.m_backSerial, 305419896);
        EXPECT_EQ(plain.m_temperature, -3);
        EXPECT_EQ(plain.m_shotValue, 0);
        EXPECT_EQ(plain.m_rotation, 0.0f);
        EXPECT_EQ(plain.m_bufferInfo.m_format, 0);
    }
}

// A card record's 16 measured positions give the microstep codes, per axis between its
// extremes; an axis that does not move gives 0.
TEST(RawCaptureRecords, MicrostepCodesFromMeasuredPositions) {
    CK40_ImageData card;
    card.m_width = 100;
    card.m_height = 80;
    for (int shot = 0; shot < 16; ++shot) {
        card.m_piezo[static_cast<std::size_t>(2 * shot)] = static_cast<std::uint16_t>(1000 + 100 * (shot % 4));
        card.m_piezo[static_cast<std::size_t>(2 * shot + 1)] = 500;
    }
    card.m_piezo[2] = 1050;  // shot 1 x: (50 + 50) x 3 / 300 = 1
    card.m_piezo[4] = 1240;  // shot 2 x: (240 + 50) x 3 / 300 = 2
    CRawImageBufferInfo buffer;
    buffer.SetFromCaptureState(card);
    // Codes x0 y0 x1 y1 per byte: x 0, 1, 2, 3 for each four shots, y always 0.
    const std::uint8_t codes[8] = {0x04, 0x8C, 0x04, 0x8C, 0x04, 0x8C, 0x04, 0x8C};
    EXPECT_EQ(std::memcmp(buffer.m_microstepCodes, codes, 8), 0);
    // The colour record takes the card's matrix with the capture state's fractions.
    EXPECT_EQ(buffer.m_colorCorrection.m_format, 6);
    EXPECT_EQ(buffer.m_colorCorrection.m_highFraction, 0.09);
}
