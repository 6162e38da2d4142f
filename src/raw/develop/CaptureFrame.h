// CRawShotImage: the working image of a tethered camera back, in which the shots of one
// capture are received, corrected and assembled: the full sensor frame with its margins, the
// calibration frames over the camera's three shot buffers (raw frame, dark frame, gain map),
// the defect bit map, the clipping mask, the developed 16-bit RGB image, the running series'
// shot counters and the colour objects of the back. The camera object builds it over its shot
// buffers and destroys it; the camera code knows it as CCaptureFrame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "raw/develop/RawCorrectionContext.h"

class CBitMap32Buffer;
class CColumnCorrection;
class CK40_ImageCaptureData;
class CLabConverter;
class CMultiShotComposite;
class CRawColorCorrection;
class CRawShotCorrection;
class CStream;
class CXRect;

// Where the preview rows of a shot, a hardware preview or a live-video frame go: the row
// callback (first row delivered, 0 for a whole picture; rows; columns; the first delivered
// 16-bit RGB row, or null at the end of a picture), the subsampling step, the region in
// sensor coordinates (bottom and right exclusive) and the picture with its size.
struct SPreviewSink {
    using Callback = void (*)(std::int32_t firstRow, std::int32_t rows, std::int32_t columns,
                              const std::uint16_t* pixels);
    Callback callback = nullptr;
    std::int32_t step = 4;
    std::int32_t top = 0;
    std::int32_t left = 0;
    std::int32_t bottom = 0;
    std::int32_t right = 0;
    std::unique_ptr<std::uint16_t[]> picture;
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    std::int32_t rowsDelivered = 0;
};

// The summary of the back's calibration loaded last: its kind, the dark record's 16-bit
// value and its thirteen coefficients.
struct SShotCalibrationSummary {
    std::uint16_t kind = 0;
    std::uint16_t darkValue = 0;
    std::array<double, 13> values{};
};

// What the image knows of the black frame in its second buffer (the dark frame): its level,
// the calibration mode it serves, two statistics values, the shot delay of its exposure and
// up to eight 10-byte entries kept for the calibration station.
struct SShotBlackDescriptor {
    static constexpr std::size_t kMaxEntries = 8;
    static constexpr std::size_t kEntrySize = 10;
    bool loaded = false;
    std::int32_t calibrationMode = 0;
    std::uint16_t level = 0;
    std::uint16_t shotDelay = 0;
    std::array<std::uint16_t, 2> statistics{};
    std::uint8_t entryCount = 0;
    std::array<std::array<std::uint8_t, kEntrySize>, kMaxEntries> entries{};
};

class CRawShotImage {
public:
    // The colour temperature of a new frame when there was none before.
    static constexpr std::int32_t kDefaultScale = 5700;
    // Buffer kinds of GetBuffer and GetBufferInfo.
    enum EBuffer : int {
        eRawFrame = 0,
        eDeveloped = 3,
        eDarkFrame = 4,
        eGainMap = 5,
        eDefectMap = 6,
        eInverseGainMap = 7
    };

    CRawShotImage(std::int32_t width, std::int32_t height);
    // Over the camera's three shot buffers (raw, dark, gain; any may be null, each of width x
    // height samples and 16 bytes of slack); they stay the camera's. Each pointer is taken at
    // its next 16-byte boundary; only when all three are given are they filled with 10, 0 and
    // 0x8000.
    CRawShotImage(std::int32_t width, std::int32_t height, const std::array<std::uint8_t*, 3>& shotBuffers);
    CRawShotImage(const CRawShotImage&) = delete;
    CRawShotImage& operator=(const CRawShotImage&) = delete;
    virtual ~CRawShotImage();

    std::int32_t GetWidth() const { return m_width; }
    std::int32_t GetHeight() const { return m_height; }
    std::uint8_t* GetShotBuffer(int index) const { return m_shotBuffers[static_cast<std::size_t>(index)]; }

    // The sensor set-up by sensor type: the margins of the frame, a new clipping mask, the
    // sensor correction's geometry, reference kind and bounds and fixed column list, and the
    // colour correction. Types 1 and 2 (with or without the wide margins), 3, 4, 6, 8 and 9
    // (their margins depend on whether the back is a type-7 back; `curve` is the colour
    // set-up's curve) and 7. Type 5 and unknown types cannot be set up: false, nothing changed.
    bool SetupSensor(int sensorType, int curve, bool wideMargins, bool onLaterBack);
    // Types 1 and 2 again with the same sensor: only the margins are applied again.
    void UpdateSmallSensorMargins(bool wideMargins);
    // Deletes and rebuilds the raw colour correction for (sensor type, curve, colour
    // temperature, contrast) and the colour matrix record from the default camera matrix
    // (or the preferences' replacement) times the preferences' camera matrix.
    void SetupColorCorrection(int sensorType, int curve, int contrast);
    // The arguments of the last colour set-up (0, 0, 50 before the first).
    void GetColorSetup(int& sensorType, int& curve, int& contrast) const;
    // Loads the colour matrix record (when there is one) with the product of the default
    // camera matrix and the preferences' camera matrix.
    void LoadColorMatrixRecord();

    std::int32_t GetSensorType() const { return m_sensorType; }
    std::int32_t GetCurve() const { return m_curve; }
    std::int32_t GetLeftMargin() const { return m_left; }
    std::int32_t GetRightMargin() const { return m_right; }
    std::int32_t GetTopMargin() const { return m_top; }
    std::int32_t GetBottomMargin() const { return m_bottom; }
    std::int32_t GetActiveWidth() const { return m_width - m_left - m_right; }
    std::int32_t GetActiveHeight() const { return m_height - m_top - m_bottom; }

    void GetActiveBounds(int& left, int& top, int& right, int& bottom) const;
    CXRect GetActiveRect() const;
    void ToActiveCoordinates(int& column, int& row) const { column -= m_left, row -= m_top; }
    void ToSensorCoordinates(int& column, int& row) const { column += m_left, row += m_top; }
    static int BayerPhase(int row, int column) { return 2 * (row & 1) + (column & 1); }
    // Samples of each Bayer phase (2 x row parity + column parity) in the w x h block at (x, y).
    static std::array<std::int32_t, 4> CountBayerPhases(int x, int y, int w, int h);
    // The same, and the two green phases' total.
    static std::array<std::int32_t, 4> CountBayerPhases(int x, int y, int w, int h, std::int32_t& greens);

    // Shots per picture (the shot mode): 1, 4 or 16.
    std::int32_t GetPlaneCount() const { return m_shotMode; }
    void SetPlaneCount(std::int32_t planes) { m_shotMode = planes; }
    std::int32_t GetShotMode() const { return m_shotMode; }
    void SetShotMode(std::int32_t mode) { m_shotMode = mode; }

    // The developed size: the active size, doubled in sixteen-shot mode, exchanged when the
    // turned size is asked for at 90 or 270. A shot mode of 0 is the image's own.
    std::int32_t GetDevelopedWidth(std::int32_t shotMode = 0, bool rotated = false) const;
    std::int32_t GetDevelopedHeight(std::int32_t shotMode = 0, bool rotated = false) const;

    // The turn of the developed picture: 0, 90, 180 or 270 degrees.
    void TurnTo(std::int32_t angle) { m_rotation = static_cast<std::int16_t>(angle); }
    std::int32_t GetRotation() const { return m_rotation; }
    // Any angle in degrees: brought into [-45, 315) by whole turns, then to the nearest quarter.
    void SetRotation(double angle);

    // The colour temperature the frame develops with (kelvin).
    std::int32_t GetScale() const { return m_scale; }
    void SetScale(std::int32_t scale) { m_scale = static_cast<std::uint16_t>(scale); }
    std::uint16_t GetColorTemperature() const { return m_scale; }
    void SetColorTemperature(std::int32_t kelvin) { SetScale(kelvin); }

    // The frames: the row's first sample of the raw frame, dark frame or gain map, the row's
    // first defect word, or the developed image's pixel row; null for another kind or a
    // missing buffer.
    std::uint16_t* GetBuffer(int kind, std::int32_t row) const;
    // The buffer at row 0 and its row length (samples, words, or 3 x developed width).
    std::uint16_t* GetBufferInfo(int kind, std::int32_t& rowLength) const;
    // The inverse of the gain map (2^30 / gain a sample, owned by the image): made on first
    // use, width x height samples of 0x8000.
    std::uint16_t* ProvideInverseGainMap();
    // Records a new developed image (and its size in bytes) and attaches it.
    void AttachDevelopedImage(std::uint16_t* image);
    CBitMap32Buffer* GetClippingMask() const { return m_clippingMask.get(); }
    CLabConverter* GetColorMatrixRecord() const { return m_colorMatrix.get(); }
    RawCorrectionContext& GetSensorCorrection() { return m_sensorCorrection; }
    const RawCorrectionContext& GetSensorCorrection() const { return m_sensorCorrection; }
    // The sensor correction's mode of the last set-up: 1 for types 1 and 2, else 2.
    std::int32_t GetSensorCorrectionMode() const { return m_sensorMode; }

    // ---- The running series ----
    // Starts receiving shot `index` of a series for `purpose`.
    void BeginShot(std::int32_t index, std::int32_t purpose);
    std::int32_t GetShotIndex() const { return m_shotIndex; }
    std::int32_t GetSeriesPurpose() const { return m_seriesPurpose; }
    std::int32_t GetBytesCorrected() const { return m_bytesCorrected; }
    void SetBytesCorrected(std::int32_t bytes) { m_bytesCorrected = bytes; }
    std::int32_t GetRowsAssembled() const { return m_rowsAssembled; }
    // Red, green and blue level of shot `index`; null above 15.
    std::int32_t* GetShotSums(std::int32_t index);
    // The (column, row) offset of a shot in the developed image, from the stored table or
    // the fixed pattern of the shot mode; (0, 0) in single-shot mode.
    void GetShotOffset(std::int32_t index, std::int32_t& column, std::int32_t& row) const;
    // The developed pixel at which a shot's samples start.
    std::int32_t GetShotOrigin(std::int32_t index) const;
    // Kind 1: the four-shot pairs, kind 2: the sixteen-shot pairs; other kinds change nothing.
    void SetShotOffsetTable(int kind, const std::int8_t* columns, const std::int8_t* rows);
    bool IsLightConstant(std::int32_t index) const;
    bool IsMovementAcceptable() const;
    // The defect bit of a sample; false outside the frame.
    bool IsDefective(std::int32_t row, std::int32_t column) const;
    void MarkDefective(std::int32_t row, std::int32_t column);
    // Marks a clipped sensor sample in the clipping mask at the developed point that the shot
    // mode and index give it; nothing for a defective sample or without a mask. 65535.
    std::uint16_t MarkClippedSample(std::int32_t row, std::int32_t column);
    // Noise series: sum of squared differences and sum of differences.
    double* GetNoiseSums() { return m_noiseSums; }
    // When set, received data goes to this handler (samples received, user value) instead.
    using ShotHandler = void (*)(std::int32_t count, std::int32_t userValue);
    void SetExternalShotHandler(ShotHandler handler, std::int32_t userValue) {
        m_shotHandler = handler;
        m_shotHandlerValue = userValue;
    }
    ShotHandler GetExternalShotHandler() const { return m_shotHandler; }
    std::int32_t GetExternalShotHandlerValue() const { return m_shotHandlerValue; }
    std::int32_t GetMovementCount() const { return m_movementCount; }
    void SetMovementCount(std::int32_t count) { m_movementCount = count; }
    void SetMovementThreshold(std::uint16_t percent) { m_movementThreshold = percent; }
    void SetLightTolerance(std::uint16_t percent) { m_lightTolerance = percent; }
    CRawShotCorrection* GetRawShotCorrection() const { return m_correction; }
    void SetRawShotCorrection(CRawShotCorrection* correction) { m_correction = correction; }

    // The RGB buffer the frame develops into (the camera's developed image); null for none.
    std::uint8_t* GetOutput() const { return m_output; }
    void SetOutput(std::uint8_t* output) { m_output = output; }

    // ---- Capture settings of the frame ----
    // Gains of the three channels (red, green, blue) for the ISO of the shot.
    const std::array<double, 3>& GetISOGains() const { return m_isoGains; }
    void SetISOGains(const std::array<double, 3>& gains) { m_isoGains = gains; }
    // Gains of the second triple are the ISO gains above; the white-balance gains of the
    // frame (red, green, blue) are the ones the shot correction applies.
    const std::array<double, 3>& GetNeutralGains() const { return m_neutralGains; }
    void SetNeutralGains(const std::array<double, 3>& gains) { m_neutralGains = gains; }
    // The raw colour correction whose tone curve and colour temperature the frame's shots
    // use; owned, none until one is given.
    CRawColorCorrection* GetRawColorCorrection() const { return m_rawColorCorrection.get(); }
    void SetRawColorCorrection(std::unique_ptr<CRawColorCorrection> correction);
    // The raw frame (width x height, colour filter pattern red, green / green, blue from the
    // top left); not owned, the first shot buffer unless another is given.
    void SetRawPlane(std::uint16_t* samples);
    const std::uint16_t* GetRawPlane() const { return m_rawFrame; }
    // White-balance gains from the 6 x 6 block around (x, y): its corner is the point less 3,
    // rounded down to even coordinates and kept inside the frame; the samples are averaged per
    // colour of the filter pattern and the gains are inversely proportional to the means,
    // scaled so that the smallest is 1. False, `gains` unchanged, without raw samples or when
    // a colour of the block is black.
    bool ComputeNeutralAt(int x, int y, std::array<double, 3>& gains) const;
    // The sensor column and row of a point given as fractions (0..1) of the displayed, turned
    // active area; a rotation other than 90, 180 or 270 maps as 0.
    void MapPreviewPoint(double fx, double fy, int& column, int& row) const;
    // The white-balance gains that make the clicked preview point neutral (the block rule
    // of ComputeNeutralAt at the mapped point).
    bool MeasureNeutral(double fx, double fy, std::array<double, 3>& gains) const;
    // A value (0..1) through the raw colour correction's tone curve, and back: the linear
    // value of a toned one, 0 at or below 0 and 1 at or above 1. Without a correction both
    // give the value itself.
    double GetToneValue(double value) const;
    double GetLinearValue(double value) const;

    // ---- Multi-shot series ----
    // The composite that gathers the shots of a multi-shot series (owned; created at shot 0).
    CMultiShotComposite* GetMultiShotComposite() const { return m_composite.get(); }
    void SetMultiShotComposite(std::unique_ptr<CMultiShotComposite> composite);
    // The noise statistics of the dark frame (mean and standard deviation).
    std::int16_t GetNoiseMean() const { return m_noiseMean; }
    std::uint16_t GetNoiseLevel() const { return m_noiseLevel; }
    void SetNoiseStatistics(std::int16_t mean, std::uint16_t level) {
        m_noiseMean = mean;
        m_noiseLevel = level;
    }
    // A stored offset table for the shot mode (4 or 16) is present.
    bool HasShotOffsetTable(std::int32_t shotMode) const {
        return shotMode == 4 ? m_fourShotOffsets != nullptr : shotMode == 16 && m_sixteenShotOffsets != nullptr;
    }
    std::uint16_t GetMovementThreshold() const { return m_movementThreshold; }
    std::uint16_t GetLightTolerance() const { return m_lightTolerance; }
    void SetRowsAssembled(std::int32_t rows) { m_rowsAssembled = rows; }
    // The capture level of the shot that the multi-shot defective-pixel test uses.
    std::int32_t GetCaptureLevel() const { return m_captureLevel; }
    void SetCaptureLevel(std::int32_t level) { m_captureLevel = level; }

    // ---- Preview sink, capture record and calibration state ----
    SPreviewSink& GetPreviewSink() { return m_previewSink; }
    const SPreviewSink& GetPreviewSink() const { return m_previewSink; }
    SPreviewSink::Callback GetPreviewCallback() const { return m_previewSink.callback; }
    void SetPreviewCallback(SPreviewSink::Callback callback) { m_previewSink.callback = callback; }
    // Clears the callback together with the rows delivered.
    void ClearPreviewCallback() {
        m_previewSink.callback = nullptr;
        m_previewSink.rowsDelivered = 0;
    }
    // With a callback: the whole picture (0, rows, columns, pixels), then its end (0, rows,
    // columns, null); rows becomes the rows delivered.
    void FlushPreview(std::int32_t rows, std::int32_t columns, const std::uint16_t* pixels);
    // The settings and metadata of the current shot (owned, cleared at construction).
    CK40_ImageCaptureData& GetCaptureRecord() { return *m_captureRecord; }
    const CK40_ImageCaptureData& GetCaptureRecord() const { return *m_captureRecord; }
    void AssignCaptureRecord(const CK40_ImageCaptureData& record);
    // The column correction of the back (line length = width).
    CColumnCorrection& GetColumnCorrection() { return *m_columnCorrection; }
    // Stage flags of the calibration set-up (the gain and dark records' versions, -1 when
    // missing).
    std::int16_t GetProcessingFlag(int index) const { return m_processingFlags[index & 1]; }
    void SetProcessingFlag(int index, std::int16_t value) { m_processingFlags[index & 1] = value; }
    SShotCalibrationSummary& GetCalibrationSummary() { return m_calibrationSummary; }
    // The calibration set-up's work buffer, freed with the image.
    std::uint8_t* GetDevelopmentWorkBuffer() const { return m_workBuffer.get(); }
    void SetDevelopmentWorkBuffer(std::unique_ptr<std::uint8_t[]> buffer) { m_workBuffer = std::move(buffer); }

    // ---- Calibration station ----
    SShotBlackDescriptor& GetBlackDescriptor() { return m_blackDescriptor; }
    const SShotBlackDescriptor& GetBlackDescriptor() const { return m_blackDescriptor; }
    // Reads a station black file (its 256-byte header, then width x height little-endian
    // samples): the frame into the dark frame, the header's level, statistics, shot delay and
    // entries into the black descriptor. False, nothing changed, without a dark frame or for a
    // file that is not a station black of this image's size (margins inside it) or is shorter
    // than its frame.
    bool LoadStationBlack(CStream* stream);
    // Takes a station calibration file (32-byte header, version 6 or above, bit 0 of byte 24)
    // as the image's station data: the data its header announces, checked against the
    // header's checksum. False, the station data as it was, for any other file or one that is
    // short or whose data do not match the checksum.
    bool LoadStationCalibration(CStream* stream);
    const std::vector<std::uint8_t>& GetStationData() const { return m_stationData; }
    // Finishes the station data of calibration mode 4: complete once the image holds both the
    // station calibration and a station black; the black descriptor then serves mode 4.
    bool FinishStationData();
    bool IsStationDataFinished() const { return m_stationFinished; }
    // The evaluation of the station's long black exposure, held in the raw frame: it becomes
    // the dark frame, and the black descriptor takes the calibration mode, the shot delay and
    // the exposure's black level (ComputeBlackLevel). False without both frames.
    bool EvaluateStationBlack(std::int32_t calibrationMode, std::uint16_t shotDelay);
    // The evaluation of the short black exposure (in the raw frame) taken after the long one:
    // the descriptor's statistics become its black level and how far the long exposure's
    // level lies above it (the dark signal gathered over the long exposure; 0 when it lies
    // below). False without a raw frame.
    bool EvaluateStationBlackPair();

private:
    void SetMargins(std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom) {
        m_left = left;
        m_right = right;
        m_top = top;
        m_bottom = bottom;
    }

    void RebuildClippingMask();

    std::int32_t m_width;
    std::int32_t m_height;
    std::array<std::uint8_t*, 3> m_shotBuffers{};
    std::int32_t m_left = 0;
    std::int32_t m_right = 0;
    std::int32_t m_top = 0;
    std::int32_t m_bottom = 0;
    std::int32_t m_sensorType = 0;
    std::int32_t m_curve = 0;
    std::int32_t m_colorSetupType = 0;
    std::int32_t m_colorSetupCurve = 0;
    std::int32_t m_colorSetupContrast = 50;
    std::int32_t m_shotMode = 1;
    std::int32_t m_shotIndex = 0;
    std::int16_t m_rotation = 0;
    std::int32_t m_seriesPurpose = 0;
    std::unique_ptr<std::int8_t[]> m_fourShotOffsets;
    std::unique_ptr<std::int8_t[]> m_sixteenShotOffsets;
    std::int32_t m_bytesCorrected = 0;
    ShotHandler m_shotHandler = nullptr;
    std::int32_t m_shotHandlerValue = 0;
    double m_noiseSums[2] = {};
    std::uint8_t* m_output = nullptr;
    std::uint32_t m_outputBytes = 0;
    std::int32_t m_rowsAssembled = 0;
    std::uint16_t* m_rawFrame = nullptr;
    std::uint16_t* m_darkFrame = nullptr;
    std::uint16_t* m_gainMap = nullptr;
    std::unique_ptr<std::uint16_t[]> m_inverseGainMap;
    std::unique_ptr<std::uint16_t[]> m_defectMap;
    std::unique_ptr<CBitMap32Buffer> m_clippingMask;
    std::int32_t m_shotSums[16][3] = {};
    std::int32_t m_movementCount = 0;
    std::uint16_t m_movementThreshold = 25;
    std::uint16_t m_lightTolerance = 15;
    std::unique_ptr<CRawColorCorrection> m_rawColorCorrection;
    std::unique_ptr<CLabConverter> m_colorMatrix;
    std::array<double, 3> m_neutralGains{1.0, 1.0, 1.0};
    std::array<double, 3> m_isoGains{1.0, 1.0, 1.0};
    CRawShotCorrection* m_correction = nullptr;
    RawCorrectionContext m_sensorCorrection;
    std::int32_t m_sensorMode = 1;
    std::uint16_t m_scale = kDefaultScale;
    std::unique_ptr<CMultiShotComposite> m_composite;
    std::int16_t m_noiseMean = 0;
    std::uint16_t m_noiseLevel = 0;
    std::int32_t m_captureLevel = 0;
    SPreviewSink m_previewSink;
    std::unique_ptr<CK40_ImageCaptureData> m_captureRecord;
    std::unique_ptr<CColumnCorrection> m_columnCorrection;
    std::int16_t m_processingFlags[2] = {-1, -1};
    SShotCalibrationSummary m_calibrationSummary;
    std::unique_ptr<std::uint8_t[]> m_workBuffer;
    SShotBlackDescriptor m_blackDescriptor;
    std::vector<std::uint8_t> m_stationData;
    bool m_stationFinished = false;
};

// The camera code's name of the image.
using CCaptureFrame = CRawShotImage;
