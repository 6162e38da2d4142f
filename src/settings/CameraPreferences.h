// CCameraPreferences: the one process-wide record of camera-processing settings (ISO
// factors, camera colour matrices, film-curve values, black-shot and raw-saving options,
// thresholds of the raw development and calibration), with its binary form: a fixed
// head, a chain of groups each opened by a marker byte, an end marker and a fixed tail.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/FileSpec.h"
#include "core/Streamable.h"

class CFinalFile;
class CStream;

class CCameraPreferences : public CStreamable {
public:
    static constexpr int kMatrixCount = 10;
    static constexpr int kMaxExtraMatrices = 6;
    static constexpr int kSqrtTableSize = 500;
    // Records read with a lower settings version are replaced by the defaults.
    static constexpr std::uint8_t kSettingsVersion = 18;

    using Matrix = float[9];

    // A control-point curve of the film curve builders: up to 32 points, x increasing.
    struct SControlCurve {
        static constexpr int kMaxPoints = 32;
        std::int32_t count = 0;
        double x[kMaxPoints] = {};
        double y[kMaxPoints] = {};
    };

    CCameraPreferences();
    CCameraPreferences(const CCameraPreferences&) = delete;
    CCameraPreferences& operator=(const CCameraPreferences&) = delete;
    ~CCameraPreferences() override;

    bool ReadFromStream(CStream* stream) override;
    void WriteToStream(CStream* stream) override;
    std::int8_t GetVersion() override { return 1; }
    int GetClassTag() override { return eClassTagCameraPreferences; }

    // The default setter: every field of the record, the three default extra matrices,
    // the lens values and the square-root table.
    void ResetToDefaults();

    // The save option is set, the file name has at least two characters and the shot
    // kind is 0, 1 or 2.
    bool ShouldSaveBlackShot(int shotKind) const;
    bool ShouldSaveRawImage(int shotKind) const;
    // Closes (flushes and destroys) an open raw image stream and opens a new stream on the
    // raw image file through the process's stream factory; none when that fails. The file is
    // written beside its name and takes it when the stream is closed whole.
    void OpenRawImageStream();
    // Flushes, destroys and clears an open raw image stream; its file takes its name when
    // `whole` (a shot cut off leaves nothing under the name).
    void CloseRawImageStream(bool whole = true);
    // Writes to the open raw image stream; nothing when none is open.
    void WriteRawImageData(const void* data, int length);

    // Every field of the binary form compares equal.
    bool EqualsStoredFields(const CCameraPreferences& other) const;

    // The fields in record order (the numbers are the positions in the record).
    float fISOFactors[3];                    // 1
    Matrix fCameraMatrices[kMatrixCount];    // 2
    float fGammaLow;                         // 3
    float fGammaHigh;                        // 4
    float fGammaGamma;                       // 5
    float fSaturation;                       // 6
    Matrix fOutputMatrix;                    // 7
    float fReferenceWhite[3];                // 8
    std::uint8_t fSubtractBlack;             // 9
    std::uint8_t fRawOptionA;                // 10
    int fBadColumnMethod;                    // 11: 0 "Don't fix" .. 5 "VNG"
    std::uint8_t fMultiShotColumnCorrection; // 12, not stored
    std::uint8_t fMultiShotPixelCorrection;  // 13, not stored
    std::uint8_t fOfflineMode;               // 14
    double fColorCorrectionLimits[2];        // 15, stored as floats
    std::int32_t fReservedTriples[2][3];     // 16
    std::uint8_t fRawOptionB;                // 17
    std::uint8_t fDemosaicThreshold;         // 18
    std::uint8_t fFirmwareOption;            // 19, not stored
    std::int16_t fColumnDetectLevel;         // 20
    std::uint8_t fCalibrationOption;         // 21
    std::uint8_t fUseBlackShot;              // 22
    std::uint8_t fSaveBlackShot;             // 23
    CFileSpec fBlackShotFile;                // 24
    std::uint8_t fSaveRawImage;              // 25
    CFileSpec fRawImageFile;                 // 26
    CStream* fRawImageStream = nullptr;      // 27, run-time; owned
    std::uint8_t fTailOption;                // 28
    std::uint8_t fIntegratedExposureScaling; // 29
    std::uint8_t fRawOptionC;                // 30
    std::uint8_t fRawOptionD;
    std::uint8_t fMatricesLocked; // 31
    float fNoiseParameters[2];    // 32
    std::uint8_t fRawOptionE;     // 33
    std::uint8_t fRawOptionF;
    float fFilmCurveExtra = 0;            // 34, no default
    std::uint8_t fFilmCurveFlag = 0;      // 35, no default
    float fLuminanceWeights[3];           // 36
    std::uint8_t fFilmCurveFlag2 = 0;     // 37, no default
    std::uint8_t fRawOptionG;             // 38
    std::uint8_t fRawOptionH;             // 39
    std::uint8_t fFilmCurveRangeFlag = 0; // 40, no default
    float fFilmCurveRange[3] = {0, 0, 0};
    float fTwoLimits[2];              // 41
    std::uint8_t fReserved;           // 42, run-time
    std::uint8_t fSettingsVersion;    // 43
    std::uint8_t fOptionI;            // 44
    std::uint8_t fCalibrationOption2; // 45
    std::uint8_t fCalibrationMode;    // 46
    float fFactor;                    // 47
    std::uint8_t fOptionJ;            // 48
    std::int16_t fFourLevels[4];      // 49
    std::uint8_t fOptionK;            // 50
    std::uint8_t fOptionL;
    std::uint8_t fOptionM;       // 51
    std::uint8_t fOptionN;       // 52
    std::int16_t fNineLevels[9]; // 53
    std::uint8_t fOptionO;       // 54
    std::uint8_t fOptionP;       // 55
    std::uint8_t fOptionQ;
    std::uint8_t fOptionR;          // 56
    std::uint8_t fBlackBox;         // 57
    float fBlackBoxTimes[6];        // 58
    float fColorTemperature;        // 59
    std::uint8_t fOptionsSToW[5];   // 60
    float fValue;                   // 61
    std::int16_t fExtraMatrixCount; // 62
    Matrix fExtraMatrices[kMaxExtraMatrices];
    std::int16_t fValue2;         // 63
    std::uint8_t fOptionX;        // 64
    std::uint8_t fOptionY;        // 65
    std::uint8_t fReuseUGain;     // 66
    std::uint8_t fOptionZ;        // 67
    std::uint8_t fRunTimeCount;   // 68, not stored
    std::uint8_t fOptionAA;       // 69
    std::uint8_t fOptionAB;       // 70
    std::uint8_t fMarkBadColumns; // 71
    std::int16_t fRunTimeLimit;   // 72, not stored
    std::uint8_t fFullRaw;        // 73
    std::int32_t fValue3;         // 74
    std::int32_t fChannelMask;    // 75
    std::int32_t fOutputColors;   // 76, not stored
    std::int32_t fColorMethod;    // 77, not stored
    std::int32_t fLensValues[2];  // 78, not stored
    std::uint8_t fLensFlag;
    std::uint8_t fLensTables[6][80]; // 79, not stored
    float fLensTableValues[3];
    // 80, not stored: per entry the integer root of i x 32768 and the difference to the
    // next entry's root.
    std::vector<std::int32_t> fSqrtTable;
    // Run-time, not stored: the control-point curves A, B and C of the film curve tables.
    SControlCurve fCurveA;
    SControlCurve fCurveB;
    SControlCurve fCurveC;
    // Run-time, not stored: the raw development runs its column-correction test.
    std::uint8_t fColumnCorrectionTest = 0;
    // Run-time, not stored: the row corrections of raw frames. The row black-level type (0 none,
    // 1 to 4; 4 also selects the full black-and-gain row), the charge-transfer correction with
    // one row held back while a frame is incomplete, skipping every raw correction, and the
    // level-dependent gain (the light adjustment turns it off for its own shot).
    std::uint8_t fRowCorrectionType = 4;
    bool fChargeTransferCorrection = true;
    bool fSkipRawCorrections = false;
    bool fLevelGainCorrection = true;
    // Run-time, not stored: the shot correction applies the gain map, and compresses highlights
    // above the knee level (in 1/255 of full scale) when the knee mode is 2.
    bool fUseGainMap = true;
    std::uint8_t fKneeMode = 2;
    float fKneeLevel = 250.0f;
    // Run-time, not stored: the streamed shot correction's zero black pattern, special
    // correction mask (bits 0 to 5), noise factor, dump of calibration rows and raw frames,
    // the noise multiplier of the full-frame noise filter and the mask of the newer road.
    std::uint8_t fZeroBlackPattern = 0;
    std::uint8_t fSpecialCorrectionMask = 0;
    std::int16_t fNoiseFactor = 0;
    std::uint8_t fDumpCalibrationRows = 0;
    std::int32_t fNoiseMultiplier = 0;
    std::uint32_t fNewerRoadMask = 0xFFFFFFFFu;

    // Run-time, not stored: the multi-shot development. Luminance sharpening, the Lab conversion
    // object, the sixteen-shot phase kernels, the dark-chroma fade of the chroma smoothing, the
    // sixteen-shot finishing method (1 the smooth one, 2 the smooth one when the composite asks
    // for it, others the common one), the shot-index stamp of the built-in assembly, and the
    // first and second colour matrix of the multi-shot development (row-major).
    bool fMultiShotSharpening = true;
    bool fMultiShotLab = true;
    bool fMultiShotPhaseKernels = true;
    bool fMultiShotDarkChroma = false;
    std::uint8_t fSixteenShotFinishing = 2;
    // The radius of the halo repair around clipped pixels of a developed shot (0: none).
    std::uint8_t fHaloRadius = 0;
    bool fStampShotIndex = false;
    // Run-time, not stored: the shot preview set-up. Colour matrices by sensor kind (general,
    // kind 3, kinds 4 and 6; row-major), the movement and light-change fractions, and the
    // hardware-preview dump counter (0: no dumps; advanced by each dump).
    Matrix fKindMatrices[3] = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    float fMovementFraction = 0.3f;
    float fLightFraction = 0.15f;
    std::uint8_t fPreviewDumpCounter = 0;
    Matrix fMultiShotMatrices[2] = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};

private:
    void ReadChain(CStream* stream);

    // The raw image file while its stream is open.
    std::unique_ptr<CFinalFile> m_rawImageFile;
};

// The process-wide record; null until the application creates it.
CCameraPreferences* GetCameraPreferences();
void SetCameraPreferences(CCameraPreferences* preferences);
