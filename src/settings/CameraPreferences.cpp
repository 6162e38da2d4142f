#include "settings/CameraPreferences.h"

#include <cmath>
#include <cstring>
#include <functional>

#include "core/FinalFile.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"

namespace {

CCameraPreferences* gCameraPreferences = nullptr;

constexpr float kDefaultCameraMatrices[CCameraPreferences::kMatrixCount][9] = {
    {1.6405f, -0.9672f, 0.3262f, -0.3644f, 1.8143f, -0.4504f, -0.0015f, -0.7549f, 1.7559f},
    {1.6829f, -1.0597f, 0.3768f, -0.0335f, 1.9389f, -0.9054f, -0.0198f, -0.9829f, 2.0026f},
    {1.8012f, -0.9515f, 0.1504f, -0.6453f, 2.0369f, -0.3915f, 0.2442f, -0.8241f, 1.5799f},
    {1.5130f, -0.5955f, 0.1021f, -0.2605f, 1.1933f, 0.0672f, -0.4944f, -0.0443f, 1.5387f},
    {1.5130f, -0.5955f, 0.1021f, -0.2605f, 1.1933f, 0.0672f, -0.4944f, -0.0443f, 1.5387f},
    {1.5882f, -0.8131f, 0.1249f, 0.0401f, 0.8326f, -0.1228f, -0.2506f, -0.0404f, 1.0409f},
    {1.5772f, -0.2097f, -0.3676f, -0.0962f, 1.1905f, -0.0943f, -0.2216f, -0.3618f, 1.5834f},
    {1.0252f, 0.0503f, -0.0754f, -0.1111f, 1.2391f, -0.1280f, 0.0037f, -0.9700f, 1.9663f},
    {2.0420f, -1.2196f, 0.1775f, -0.0962f, 1.1905f, -0.0943f, -0.9802f, 0.5369f, 1.4432f},
    {1.6822f, -0.4497f, -0.2326f, -0.2462f, 1.1005f, 0.1457f, -0.0216f, -0.5368f, 1.5584f},
};

constexpr float kDefaultExtraMatrices[3][9] = {
    {1.9445f, -1.3570f, 0.4123f, -0.2010f, 0.7713f, 0.4297f, -0.0257f, -0.4735f, 1.4992f},
    {0.7404f, -0.5110f, 0.7267f, -0.2014f, 1.6410f, -0.5262f, -0.2201f, -0.6346f, 1.7681f},
    {0.981965f, 0.190781f, -0.172747f, -0.064589f, 1.333641f, -0.269052f, 0.037844f, -0.470939f, 1.433095f},
};

constexpr float kDefaultOutputMatrix[9] = {0.5652f, 0.2839f,  0.1514f, 0.2822f, 0.5864f,
                                           0.1320f, -0.0150f, 0.0353f, 0.9804f};

void ReadFloats(CStream* stream, float* values, int count) {
    for (int i = 0; i < count; ++i)
        values[i] = ReadFloat(stream);
}

void WriteFloats(CStream* stream, const float* values, int count) {
    for (int i = 0; i < count; ++i)
        WriteFloat(stream, values[i]);
}

void ReadShorts(CStream* stream, std::int16_t* values, int count) {
    for (int i = 0; i < count; ++i)
        values[i] = ReadShort(stream);
}

void WriteShorts(CStream* stream, const std::int16_t* values, int count) {
    for (int i = 0; i < count; ++i)
        WriteShort(stream, values[i]);
}

std::uint8_t ReadFlag(CStream* stream) {
    return ReadByte(stream) != 0 ? 1 : 0;
}

bool HasUsableName(const CFileSpec& spec) {
    return spec.GetName().size() >= 2;
}

} // namespace

CCameraPreferences* GetCameraPreferences() {
    return gCameraPreferences;
}

void SetCameraPreferences(CCameraPreferences* preferences) {
    gCameraPreferences = preferences;
}

CCameraPreferences::CCameraPreferences() {
    m_storedVersion = GetVersion();
    ResetToDefaults();
}

CCameraPreferences::~CCameraPreferences() {
    // A stream still open at the end of the run was never closed whole.
    CloseRawImageStream(false);
}

void CCameraPreferences::ResetToDefaults() {
    fISOFactors[0] = 1.2010540f;
    fISOFactors[1] = 1.1f;
    fISOFactors[2] = 1.4461223f;
    std::memcpy(fCameraMatrices, kDefaultCameraMatrices, sizeof(fCameraMatrices));
    fGammaLow = 0.76f;
    fGammaHigh = 4.1f;
    fGammaGamma = 48.0f;
    fSaturation = 100.0f;
    std::memcpy(fOutputMatrix, kDefaultOutputMatrix, sizeof(fOutputMatrix));
    fReferenceWhite[0] = 95.05f;
    fReferenceWhite[1] = 100.0f;
    fReferenceWhite[2] = 108.9f;
    fSubtractBlack = 1;
    fRawOptionA = 1;
    fBadColumnMethod = 5;
    fMultiShotColumnCorrection = 1;
    fMultiShotPixelCorrection = 1;
    fOfflineMode = 0;
    fColorCorrectionLimits[0] = 0.005;
    fColorCorrectionLimits[1] = 0.07;
    std::memset(fReservedTriples, 0, sizeof(fReservedTriples));
    fRawOptionB = 0;
    fDemosaicThreshold = 40;
    fFirmwareOption = 1;
    fColumnDetectLevel = 768;
    fCalibrationOption = 1;
    fUseBlackShot = 1;
    fSaveBlackShot = 0;
    fSaveRawImage = 0;
    fTailOption = 0;
    fIntegratedExposureScaling = 1;
    fRawOptionC = 0;
    fRawOptionD = 0;
    fMatricesLocked = 0;
    fNoiseParameters[0] = 0.15f;
    fNoiseParameters[1] = 0.3f;
    fRawOptionE = 1;
    fRawOptionF = 2;
    fLuminanceWeights[0] = 0.299f;
    fLuminanceWeights[1] = 0.587f;
    fLuminanceWeights[2] = 0.114f;
    fRawOptionG = 2;
    fRawOptionH = 1;
    fTwoLimits[0] = 250.0f;
    fTwoLimits[1] = 500.0f;
    fReserved = 0;
    fSettingsVersion = kSettingsVersion;
    fOptionI = 0;
    fCalibrationOption2 = 1;
    fCalibrationMode = 4;
    fFactor = 1.0f;
    fOptionJ = 0;
    const std::int16_t fourLevels[4] = {100, 250, 0, 900};
    std::memcpy(fFourLevels, fourLevels, sizeof(fFourLevels));
    fOptionK = 0;
    fOptionL = 0;
    fOptionM = 1;
    fOptionN = 1;
    const std::int16_t nineLevels[9] = {1023, 57, 150, 0, 0, 0, 0, 0, 0};
    std::memcpy(fNineLevels, nineLevels, sizeof(fNineLevels));
    fOptionO = 1;
    fOptionP = 1;
    fOptionQ = 1;
    fOptionR = 0;
    fBlackBox = 0;
    const float blackBoxTimes[6] = {2.0f, 28.0f, 90.0f, 50.0f, 50.0f, 0.0f};
    std::memcpy(fBlackBoxTimes, blackBoxTimes, sizeof(fBlackBoxTimes));
    fColorTemperature = 5700.0f;
    std::memset(fOptionsSToW, 1, sizeof(fOptionsSToW));
    fValue = 50.0f;
    // The count is cleared, then the three default matrices are appended.
    fExtraMatrixCount = 0;
    std::memset(fExtraMatrices, 0, sizeof(fExtraMatrices));
    for (const auto& matrix : kDefaultExtraMatrices)
        std::memcpy(fExtraMatrices[fExtraMatrixCount++], matrix, sizeof(Matrix));
    fValue2 = 0;
    fOptionX = 2;
    fOptionY = 0;
    fReuseUGain = 0;
    fOptionZ = 0;
    fRunTimeCount = 31;
    fOptionAA = 0;
    fOptionAB = 0;
    fMarkBadColumns = 0;
    fRunTimeLimit = 1200;
    fFullRaw = 0;
    fValue3 = 32;
    fChannelMask = -1;
    fOutputColors = 0;
    fColorMethod = 0;
    {
        constexpr double kCurveX[6] = {0, 0.125, 0.25, 0.5, 0.75, 1};
        constexpr double kCurveBY[6] = {0, 0.0859375, 0.21875, 0.5, 0.76171875, 1};
        constexpr double kCurveCY[6] = {0, 0.05859375, 0.1875, 0.5, 0.78125, 1};
        for (SControlCurve* curve : {&fCurveA, &fCurveB, &fCurveC})
            *curve = SControlCurve{};
        fCurveA.count = fCurveB.count = fCurveC.count = 6;
        for (int i = 0; i < 6; ++i) {
            fCurveA.x[i] = fCurveB.x[i] = fCurveC.x[i] = kCurveX[i];
            fCurveA.y[i] = kCurveX[i];
            fCurveB.y[i] = kCurveBY[i];
            fCurveC.y[i] = kCurveCY[i];
        }
    }
    fLensValues[0] = 0;
    fLensValues[1] = 59;
    fLensFlag = 0;
    std::memset(fLensTables, 0, sizeof(fLensTables));
    fLensTableValues[0] = fLensTableValues[1] = fLensTableValues[2] = 0.0f;

    // The table is allocated once and refilled by later resets.
    fSqrtTable.resize(2 * kSqrtTableSize);
    fSqrtTable[0] = 0;
    for (int i = 1; i < kSqrtTableSize; ++i) {
        fSqrtTable[2 * i] = static_cast<std::int32_t>(std::sqrt(static_cast<double>(i) * 32768.0));
        fSqrtTable[2 * (i - 1) + 1] = fSqrtTable[2 * i] - fSqrtTable[2 * (i - 1)];
    }
    fSqrtTable[2 * (kSqrtTableSize - 1) + 1] = 0;
}

bool CCameraPreferences::ShouldSaveBlackShot(int shotKind) const {
    return fSaveBlackShot != 0 && HasUsableName(fBlackShotFile) && shotKind >= 0 && shotKind <= 2;
}

bool CCameraPreferences::ShouldSaveRawImage(int shotKind) const {
    return fSaveRawImage != 0 && HasUsableName(fRawImageFile) && shotKind >= 0 && shotKind <= 2;
}

void CCameraPreferences::CloseRawImageStream(bool whole) {
    if (fRawImageStream != nullptr) {
        fRawImageStream->Flush();
        delete fRawImageStream;
        fRawImageStream = nullptr;
    }
    if (m_rawImageFile && whole)
        m_rawImageFile->Commit();
    m_rawImageFile.reset();
}

void CCameraPreferences::OpenRawImageStream() {
    CloseRawImageStream();
    if (gStreamFactory == nullptr)
        return;
    m_rawImageFile = std::make_unique<CFinalFile>(fRawImageFile);
    fRawImageStream = m_rawImageFile->OpenStream();
    if (fRawImageStream == nullptr)
        m_rawImageFile.reset();
}

void CCameraPreferences::WriteRawImageData(const void* data, int length) {
    if (fRawImageStream != nullptr && data != nullptr && length > 0)
        fRawImageStream->Write(data, length);
}

void CCameraPreferences::WriteToStream(CStream* stream) {
    // Head.
    WriteByte(stream, static_cast<std::uint8_t>(GetVersion()));
    WriteLong(stream, 1);
    WriteFloats(stream, fISOFactors, 3);
    WriteFloats(stream, fCameraMatrices[0], 9);
    WriteFloat(stream, fGammaLow);
    WriteFloats(stream, fOutputMatrix, 9);
    WriteFloats(stream, fReferenceWhite, 3);
    WriteByte(stream, fSubtractBlack);
    WriteByte(stream, fRawOptionA);
    WriteByte(stream, static_cast<std::uint8_t>(fBadColumnMethod));
    WriteByte(stream, fOfflineMode);
    WriteFloat(stream, static_cast<float>(fColorCorrectionLimits[0]));
    WriteFloat(stream, static_cast<float>(fColorCorrectionLimits[1]));
    for (const auto& triple : fReservedTriples)
        for (std::int32_t value : triple)
            WriteLong(stream, value);
    WriteByte(stream, fRawOptionB);
    WriteByte(stream, fDemosaicThreshold);
    WriteByte(stream, fRawOptionC);
    WriteByte(stream, fRawOptionD);
    WriteByte(stream, fMatricesLocked);

    // The chain of groups, each opened by the marker 1.
    const auto marker = [stream] { WriteByte(stream, 1); };
    marker();
    WriteFloats(stream, fNoiseParameters, 2);
    WriteByte(stream, fRawOptionE);
    WriteByte(stream, fRawOptionF);
    marker();
    WriteFloat(stream, fGammaHigh);
    WriteFloat(stream, fFilmCurveExtra);
    marker();
    WriteByte(stream, fFilmCurveFlag);
    WriteFloats(stream, fLuminanceWeights, 3);
    marker();
    WriteByte(stream, fFilmCurveFlag2);
    WriteFloat(stream, fGammaGamma);
    marker();
    WriteByte(stream, fRawOptionG);
    marker();
    WriteByte(stream, fRawOptionH);
    marker();
    WriteByte(stream, fFilmCurveRangeFlag);
    WriteFloats(stream, fFilmCurveRange, 3);
    marker();
    WriteFloat(stream, fTwoLimits[0]);
    marker();
    WriteFloat(stream, fTwoLimits[1]);
    marker();
    WriteByte(stream, fSettingsVersion);
    marker();
    WriteByte(stream, fOptionI);
    marker();
    WriteByte(stream, fCalibrationOption2);
    marker();
    WriteByte(stream, fCalibrationMode);
    marker();
    WriteFloat(stream, fFactor);
    marker();
    WriteByte(stream, fOptionJ);
    marker();
    WriteShorts(stream, fFourLevels, 4);
    WriteByte(stream, fOptionK);
    WriteByte(stream, fOptionL);
    marker();
    WriteByte(stream, fOptionM);
    marker();
    WriteByte(stream, fOptionN);
    WriteShorts(stream, fNineLevels, 9);
    marker();
    WriteByte(stream, fOptionO);
    marker();
    WriteByte(stream, fOptionP);
    WriteByte(stream, fOptionQ);
    marker();
    WriteByte(stream, fOptionR);
    marker();
    WriteByte(stream, fBlackBox);
    WriteFloats(stream, fBlackBoxTimes, 6);
    // The matrix group: its count is its marker.
    WriteByte(stream, kMatrixCount);
    for (const auto& matrix : fCameraMatrices)
        WriteFloats(stream, matrix, 9);
    marker();
    WriteFloat(stream, 5700.0f);
    WriteFloat(stream, fColorTemperature);
    marker();
    for (std::uint8_t option : fOptionsSToW)
        WriteByte(stream, option);
    marker();
    WriteFloat(stream, fValue);
    const int extraCount = fExtraMatrixCount < 0                   ? 0
                           : fExtraMatrixCount > kMaxExtraMatrices ? kMaxExtraMatrices
                                                                   : fExtraMatrixCount;
    WriteByte(stream, static_cast<std::uint8_t>(extraCount));
    for (int i = 0; i < extraCount; ++i)
        WriteFloats(stream, fExtraMatrices[i], 9);
    marker();
    WriteShort(stream, fValue2);
    marker();
    WriteByte(stream, fOptionX);
    marker();
    WriteByte(stream, fOptionY);
    marker();
    WriteByte(stream, fReuseUGain);
    WriteByte(stream, fOptionZ);
    marker();
    WriteByte(stream, fOptionAA);
    marker();
    WriteByte(stream, fOptionAB);
    WriteByte(stream, 0);

    // Tail.
    WriteLong(stream, fColumnDetectLevel);
    for (std::uint8_t value : {fCalibrationOption, fUseBlackShot, fSaveBlackShot, fSaveRawImage,
                               fIntegratedExposureScaling, fTailOption, fMarkBadColumns, fFullRaw})
        WriteByte(stream, value);
    WriteLong(stream, fValue3);
    WriteLong(stream, fChannelMask);
}

void CCameraPreferences::ReadChain(CStream* stream) {
    // Matrices beyond what the record holds are read and dropped, so the chain stays
    // aligned whatever count a damaged file announces.
    const auto readMatrices = [stream](Matrix* target, int capacity, int count) {
        float dropped[9];
        for (int i = 0; i < count; ++i)
            ReadFloats(stream, i < capacity ? target[i] : dropped, 9);
    };
    const std::function<void()> groups[] = {
        [&] {
            ReadFloats(stream, fNoiseParameters, 2);
            fRawOptionE = ReadByte(stream);
            fRawOptionF = ReadByte(stream);
        },
        [&] {
            fGammaHigh = ReadFloat(stream);
            fFilmCurveExtra = ReadFloat(stream);
        },
        [&] {
            fFilmCurveFlag = ReadByte(stream);
            ReadFloats(stream, fLuminanceWeights, 3);
        },
        [&] {
            fFilmCurveFlag2 = ReadByte(stream);
            fGammaGamma = ReadFloat(stream);
        },
        [&] { fRawOptionG = ReadByte(stream); },
        [&] { fRawOptionH = ReadByte(stream); },
        [&] {
            fFilmCurveRangeFlag = ReadByte(stream);
            ReadFloats(stream, fFilmCurveRange, 3);
        },
        [&] { fTwoLimits[0] = ReadFloat(stream); },
        [&] { fTwoLimits[1] = ReadFloat(stream); },
        [&] { fSettingsVersion = ReadByte(stream); },
        [&] { fOptionI = ReadByte(stream); },
        [&] { fCalibrationOption2 = ReadByte(stream); },
        [&] { fCalibrationMode = ReadByte(stream); },
        [&] { fFactor = ReadFloat(stream); },
        [&] { fOptionJ = ReadByte(stream); },
        [&] {
            ReadShorts(stream, fFourLevels, 4);
            fOptionK = ReadByte(stream);
            fOptionL = ReadByte(stream);
        },
        [&] { fOptionM = ReadByte(stream); },
        [&] {
            fOptionN = ReadByte(stream);
            ReadShorts(stream, fNineLevels, 9);
        },
        [&] { fOptionO = ReadByte(stream); },
        [&] {
            fOptionP = ReadByte(stream);
            fOptionQ = ReadByte(stream);
        },
        [&] { fOptionR = ReadByte(stream); },
        [&] {
            fBlackBox = ReadByte(stream);
            ReadFloats(stream, fBlackBoxTimes, 6);
        },
    };
    constexpr int kGammaHighGroup = 1; // index of the group that holds gamma high
    constexpr int kVersionGroup = 9;   // index of the group that holds the settings version

    int reached = 0;
    for (const auto& group : groups) {
        if (reached == kVersionGroup)
            fSettingsVersion = 0;
        if (ReadByte(stream) == 0)
            break;
        group();
        ++reached;
    }
    if (reached <= kGammaHighGroup)
        fGammaHigh = fGammaLow;
    if (reached < kVersionGroup)
        fSettingsVersion = 0;
    if (reached < static_cast<int>(std::size(groups)))
        return;

    // The matrix group: a count of 0 ends the chain like a marker.
    const int matrixCount = ReadByte(stream);
    if (matrixCount == 0)
        return;
    readMatrices(fCameraMatrices, kMatrixCount, matrixCount);

    if (ReadByte(stream) == 0)
        return;
    ReadFloat(stream); // the placeholder 5700
    fColorTemperature = ReadFloat(stream);
    if (ReadByte(stream) == 0)
        return;
    for (std::uint8_t& option : fOptionsSToW)
        option = ReadByte(stream);
    if (ReadByte(stream) == 0)
        return;
    fValue = ReadFloat(stream);
    const int extraCount = ReadByte(stream);
    readMatrices(fExtraMatrices, kMaxExtraMatrices, extraCount);
    fExtraMatrixCount =
        static_cast<std::int16_t>(extraCount < kMaxExtraMatrices ? extraCount : kMaxExtraMatrices);

    const std::function<void()> lastGroups[] = {
        [&] { fValue2 = ReadShort(stream); },
        [&] { fOptionX = ReadByte(stream); },
        [&] { fOptionY = ReadByte(stream); },
        [&] {
            fReuseUGain = ReadByte(stream);
            fOptionZ = ReadByte(stream);
        },
        [&] { fOptionAA = ReadByte(stream); },
        [&] { fOptionAB = ReadByte(stream); },
    };
    for (const auto& group : lastGroups) {
        if (ReadByte(stream) == 0)
            return;
        group();
    }
    ReadByte(stream); // the end marker
}

bool CCameraPreferences::ReadFromStream(CStream* stream) {
    m_storedVersion = static_cast<std::int8_t>(ReadByte(stream));
    ResetToDefaults();
    ReadLong(stream); // always 1

    ReadFloats(stream, fISOFactors, 3);
    ReadFloats(stream, fCameraMatrices[0], 9);
    fGammaLow = ReadFloat(stream);
    ReadFloats(stream, fOutputMatrix, 9);
    ReadFloats(stream, fReferenceWhite, 3);
    fSubtractBlack = ReadFlag(stream);
    fRawOptionA = ReadFlag(stream);
    fBadColumnMethod = ReadByte(stream);
    fOfflineMode = ReadFlag(stream);
    fColorCorrectionLimits[0] = ReadFloat(stream);
    fColorCorrectionLimits[1] = ReadFloat(stream);
    for (auto& triple : fReservedTriples)
        for (std::int32_t& value : triple)
            value = ReadLong(stream);
    fRawOptionB = ReadFlag(stream);
    fDemosaicThreshold = ReadByte(stream);
    fRawOptionC = ReadFlag(stream);
    fRawOptionD = ReadFlag(stream);
    fMatricesLocked = ReadFlag(stream);

    ReadChain(stream);
    if (fSettingsVersion < kSettingsVersion)
        ResetToDefaults();

    fColumnDetectLevel = static_cast<std::int16_t>(ReadLong(stream));
    for (std::uint8_t* value : {&fCalibrationOption, &fUseBlackShot, &fSaveBlackShot, &fSaveRawImage,
                                &fIntegratedExposureScaling, &fTailOption, &fMarkBadColumns, &fFullRaw})
        *value = ReadByte(stream);
    fValue3 = ReadLong(stream);
    fChannelMask = ReadLong(stream);
    return true;
}

bool CCameraPreferences::EqualsStoredFields(const CCameraPreferences& o) const {
    const auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; };
    return same(fISOFactors, o.fISOFactors) && same(fCameraMatrices, o.fCameraMatrices) &&
           fGammaLow == o.fGammaLow && fGammaHigh == o.fGammaHigh && fGammaGamma == o.fGammaGamma &&
           same(fOutputMatrix, o.fOutputMatrix) && same(fReferenceWhite, o.fReferenceWhite) &&
           fSubtractBlack == o.fSubtractBlack && fRawOptionA == o.fRawOptionA &&
           fBadColumnMethod == o.fBadColumnMethod && fOfflineMode == o.fOfflineMode &&
           static_cast<float>(fColorCorrectionLimits[0]) == static_cast<float>(o.fColorCorrectionLimits[0]) &&
           static_cast<float>(fColorCorrectionLimits[1]) == static_cast<float>(o.fColorCorrectionLimits[1]) &&
           same(fReservedTriples, o.fReservedTriples) && fRawOptionB == o.fRawOptionB &&
           fDemosaicThreshold == o.fDemosaicThreshold && fColumnDetectLevel == o.fColumnDetectLevel &&
           fCalibrationOption == o.fCalibrationOption && fUseBlackShot == o.fUseBlackShot &&
           fSaveBlackShot == o.fSaveBlackShot && fSaveRawImage == o.fSaveRawImage &&
           fTailOption == o.fTailOption && fIntegratedExposureScaling == o.fIntegratedExposureScaling &&
           fRawOptionC == o.fRawOptionC && fRawOptionD == o.fRawOptionD &&
           fMatricesLocked == o.fMatricesLocked && same(fNoiseParameters, o.fNoiseParameters) &&
           fRawOptionE == o.fRawOptionE && fRawOptionF == o.fRawOptionF &&
           fFilmCurveExtra == o.fFilmCurveExtra && fFilmCurveFlag == o.fFilmCurveFlag &&
           same(fLuminanceWeights, o.fLuminanceWeights) && fFilmCurveFlag2 == o.fFilmCurveFlag2 &&
           fRawOptionG == o.fRawOptionG && fRawOptionH == o.fRawOptionH &&
           fFilmCurveRangeFlag == o.fFilmCurveRangeFlag && same(fFilmCurveRange, o.fFilmCurveRange) &&
           same(fTwoLimits, o.fTwoLimits) && fSettingsVersion == o.fSettingsVersion &&
           fOptionI == o.fOptionI && fCalibrationOption2 == o.fCalibrationOption2 &&
           fCalibrationMode == o.fCalibrationMode && fFactor == o.fFactor && fOptionJ == o.fOptionJ &&
           same(fFourLevels, o.fFourLevels) && fOptionK == o.fOptionK && fOptionL == o.fOptionL &&
           fOptionM == o.fOptionM && fOptionN == o.fOptionN && same(fNineLevels, o.fNineLevels) &&
           fOptionO == o.fOptionO && fOptionP == o.fOptionP && fOptionQ == o.fOptionQ &&
           fOptionR == o.fOptionR && fBlackBox == o.fBlackBox && same(fBlackBoxTimes, o.fBlackBoxTimes) &&
           fColorTemperature == o.fColorTemperature && same(fOptionsSToW, o.fOptionsSToW) &&
           fValue == o.fValue && fExtraMatrixCount == o.fExtraMatrixCount &&
           std::memcmp(fExtraMatrices, o.fExtraMatrices, sizeof(Matrix) * fExtraMatrixCount) == 0 &&
           fValue2 == o.fValue2 && fOptionX == o.fOptionX && fOptionY == o.fOptionY &&
           fReuseUGain == o.fReuseUGain && fOptionZ == o.fOptionZ && fOptionAA == o.fOptionAA &&
           fOptionAB == o.fOptionAB && fMarkBadColumns == o.fMarkBadColumns && fFullRaw == o.fFullRaw &&
           fValue3 == o.fValue3 && fChannelMask == o.fChannelMask;
}
