// CRawCaptureInfo: one camera capture as a whole (body, exposure, back identity, rotation,
// model, ISO, the camera body's data block, stitch parameters, setting tables) with the
// layout of its raw buffer. The writer always writes format 15; the reader takes every
// older format and fills what it lacks with its defaults.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "core/Streamable.h"
#include "imagefiles/K40ImageCaptureData.h"
#include "imagefiles/RawImageBufferInfo.h"
#include "imagefiles/StitchParams.h"

struct RawTiffInfo;
struct CShotParameters;
struct SCaptureBackValues;
class CK40_ImageData;
struct RawCaptureValues;

class CRawCaptureInfo : public CStreamable {
public:
    static constexpr std::int32_t kCurrentFormat = 15;
    static constexpr int kCameraBlockSize = 46;

    // gainScale 1.0, settingMask -1, stitch kind 25, everything else zero.
    CRawCaptureInfo();
    // The capture values of a camera raw file's header: ISO, exposure time in microseconds,
    // aperture (f-number x 10), focal length in mm, the body code and the raw geometry.
    explicit CRawCaptureInfo(const RawCaptureValues& values);

    // A missing stream is no error (true). The result is the buffer record's, or that of
    // the sensor defaults that replace a damaged buffer record.
    bool ReadFromStream(CStream* stream) override;
    void WriteToStream(CStream* stream) override;
    bool ReadBody(CStream* stream, bool headerless);
    void WriteBody(CStream* stream);

    void SetFromRuvrHeader(const RawTiffInfo& header);
    // From a camera card record (no connected back: its identity values stay 0).
    void SetFromCaptureState(const CK40_ImageData& record);
    // From the camera: its body code, the shot's parameter record (none: no shot values),
    // the sensor temperature, the connected back's values and the capture flags word.
    void SetFromCamera(int bodyCode, const CShotParameters* shot, double temperature, const SCaptureBackValues& back,
                       int flags);
    // Body code, the three indices and the flags word, with the buffer layout into the shot
    // record; false for formats before 3 (nothing is exported).
    bool ExportToShotParameters(CShotParameters& target, int* bodyCode, int* shutterIndex, int* apertureIndex,
                                int* exposureIndex, int* flags) const;
    // Kind 2 takes 46 bytes; kind 1 decodes the body data from its stored form (18 or 48
    // bytes, `length` of them given); any other kind only the kind.
    void SetCameraBlock(int kind, const std::uint8_t* bytes, int length = kCameraBlockSize);
    // Kind 1: a copy of the camera body's exposure record, stored in its raw-file form.
    void SetCameraBlock(const CK40BodyExposureRecord& record);
    const std::optional<CK40BodyExposureRecord>& GetBodyRecord() const { return m_bodyRecord; }

    // The stored rational, else from the third-stop index, else 0.
    std::uint32_t GetExposureTime() const;
    std::uint32_t GetAperture() const;
    std::uint32_t GetOutputWidth();
    std::uint32_t GetOutputHeight();
    // Left, top, right, bottom on the sensor of a rectangle of the rotated output image
    // widened by a border.
    void MapRectToSensor(const int rect[4], const int border[4], int result[4]);
    std::int32_t GetSettingValue() const;

    // Camera block accessors: false unless the block is of kind 2, or of kind 1 with its
    // decoded body record.
    bool GetFocusMode(int* mode) const;
    bool GetExposureProgram(int* program) const;
    bool GetMeteringMode(int* mode) const;
    bool GetFlashFired(bool* fired) const;
    bool GetExposureValue(float* value) const;
    bool GetExposureCompensation(bool flash, float* value) const;
    bool GetLensRecords(std::uint8_t records[32]) const;
    bool GetLensData(std::uint32_t words[8]) const;

    // The film-curve kind the shot was developed with is kept in the extra table under its
    // own key, so the stored layout stays that of format 15; 2 (the default kind) when the
    // record holds none.
    static constexpr std::int32_t kFilmCurveKindKey = 0x4643;
    std::int32_t GetFilmCurveKind() const;
    void SetFilmCurveKind(std::int32_t kind);

    std::int32_t m_format = 0;
    std::uint8_t m_bodyCode = 0;
    std::uint8_t m_shutterIndex = 0;
    std::uint8_t m_apertureIndex = 0;
    std::uint8_t m_exposureIndex = 0;
    std::int16_t m_captureFlags = 0;
    std::int16_t m_temperature = 0;
    std::int16_t m_identity1 = 0;
    std::int32_t m_identity2 = 0;
    std::int16_t m_identity3 = 0;
    std::int16_t m_backInfoValue = 0;
    std::int32_t m_backSerial = 0;
    std::int16_t m_backModelNumber = 0;
    std::int32_t m_identityBits = 0;
    std::int32_t m_shotValue = 0;
    std::uint8_t m_ccdType = 0;
    CRawImageBufferInfo m_bufferInfo;
    float m_rotation = 0;
    std::uint8_t m_modelCode = 0;
    std::int16_t m_revision = 0;
    std::int16_t m_iso = 0;
    std::int32_t m_captureSetting = 0;
    std::uint8_t m_cameraBlockLength = 0;
    std::uint8_t m_cameraBlockKind = 0;
    std::uint8_t m_cameraBlock[kCameraBlockSize] = {};
    std::uint32_t m_exposureTime = 0;
    std::uint32_t m_aperture = 0;
    std::uint32_t m_focalLength = 0;
    std::int32_t m_settingMask = -1;
    std::int16_t m_capability = 0;
    std::map<std::int32_t, std::int32_t> m_settingValues;
    float m_gainScale = 1.0f;
    std::uint8_t m_extraKind = 0;
    std::map<std::int32_t, std::int32_t> m_extraValues;
    StitchParams m_stitchParameters;
    std::uint8_t m_modeWord = 0;

private:
    // The decoded body record of a kind-1 block.
    std::optional<CK40BodyExposureRecord> m_bodyRecord;
};

// Third-stop indices from a header's exposure time and f-number x 10.
int ShutterIndexFromSeconds(double seconds);
int ApertureIndexFromFNumber10(int fNumber10);
