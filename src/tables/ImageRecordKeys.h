// Key names of the image's treatment records: the correction record, the image
// description, the named image setting and the neutralisation.
//
// The correction record is stored in numbered parts 0 to 12 that can also be written and
// read one at a time; the part tables and their orders live here so that the whole
// record and its single parts are written from one list.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "tables/CoreRecordKeys.h"

// CImageCorrection, part 0 (sliders). "Gamma" is written by parts 0 and 2 with one
// field, so a whole record holds it twice; only part 2 reads it.
inline constexpr char kImageCorrectionContrastKey[] = "Contrast";
inline constexpr char kImageCorrectionBrightnessKey[] = "Brightness";
inline constexpr char kImageCorrectionGammaKey[] = "Gamma";
inline constexpr char kImageCorrectionLightnessKey[] = "Lightness";
inline constexpr char kImageCorrectionApplySlidersKey[] = "ApplySliders";
// Part 1 (curves).
inline constexpr char kImageCorrectionGradationsKey[] = "Gradations";
inline constexpr char kImageCorrectionThresholdKey[] = "Threshold";
inline constexpr char kImageCorrectionApplyCurvesKey[] = "ApplyCurves";
inline constexpr char kImageCorrectionFilmCurveKey[] = "FilmCurve";
// Part 2 (histogram).
inline constexpr char kImageCorrectionShadowKey[] = "Shadow";
inline constexpr char kImageCorrectionGrayKey[] = "Gray";
inline constexpr char kImageCorrectionHighlightKey[] = "Highlight";
inline constexpr char kImageCorrectionDotColorKey[] = "DotColor";
inline constexpr char kImageCorrectionEndPointsKey[] = "EndPoints";
inline constexpr char kImageCorrectionApplyHistogramKey[] = "ApplyHistogram";
// Part 3 (colour correction).
inline constexpr char kImageCorrectionColorCorrKey[] = "ColorCorr";
inline constexpr char kImageCorrectionSaturationKey[] = "Saturation";
inline constexpr char kImageCorrectionGradationSlidersKey[] = "GradationSliders";
inline constexpr char kImageCorrectionApplyCCKey[] = "ApplyCC";
inline constexpr char kImageCorrectionColorModelKey[] = "ColorModel";
// Part 4 (sharpening).
inline constexpr char kImageCorrectionUSMAmountKey[] = "USMAmount";
inline constexpr char kImageCorrectionUSMDarkLimitKey[] = "USMDarkLimit";
inline constexpr char kImageCorrectionUSMRadiusKey[] = "USMRadius";
inline constexpr char kImageCorrectionUSMNoiseLimitKey[] = "USMNoiseLimit";
inline constexpr char kImageCorrectionUSMColFactorKey[] = "USMColFactor";
inline constexpr char kImageCorrectionApplyUSMKey[] = "ApplyUSM";
// Part 5 (dust and noise).
inline constexpr char kImageCorrectionNoiseFilterBiasKey[] = "NoiseFilterBias";
inline constexpr char kImageCorrectionDustLevelKey[] = "DustLevel";
inline constexpr char kImageCorrectionApplyDustKey[] = "ApplyDust";
// Part 6 (colour noise).
inline constexpr char kImageCorrectionColorNoiseRadiusKey[] = "ColorNoiseRadius";
inline constexpr char kImageCorrectionApplyCNFilterKey[] = "ApplyCNFilter";
inline constexpr char kImageCorrectionEnhancedShadowKey[] = "EnhancedShadow";
// Part 7 (lens).
inline constexpr char kImageCorrectionLensCorrectionKey[] = "LensCorrection";
inline constexpr char kImageCorrectionVignetteAmountKey[] = "VignetteAmount";
// Part 8 (white balance).
inline constexpr char kImageCorrectionColorTemperatureKey[] = "ColorTemperature";
inline constexpr char kImageCorrectionTintKey[] = "Tint";
// Part 9 (exposure).
inline constexpr char kImageCorrectionEVKey[] = "EV";
// Part 10 (mode).
inline constexpr char kImageCorrectionModeKey[] = "Mode";
// Part 11 (colour profiles).
inline constexpr char kImageCorrectionConvertKey[] = "Convert";
inline constexpr char kImageCorrectionSoftProofKey[] = "SoftProof";
inline constexpr char kImageCorrectionEmbedProfileKey[] = "EmbedProfile";
inline constexpr char kImageCorrectionInputProfileKey[] = "InputProfile";
inline constexpr char kImageCorrectionRGBProfileKey[] = "RGBProfile";
inline constexpr char kImageCorrectionCMYKProfileKey[] = "CMYKProfile";
inline constexpr char kImageCorrectionGrayProfileKey[] = "GrayProfile";
// Part 12 (film type).
inline constexpr char kImageCorrectionFilmTypeKey[] = "FilmType";
// Written and read only with the whole record, after all parts.
inline constexpr char kImageCorrectionAutoShadowKey[] = "AutoShadow";
inline constexpr char kImageCorrectionAutoHighlightKey[] = "AutoHighlight";
inline constexpr char kImageCorrectionRemoveCastShadowKey[] = "RemoveCastShadow";
inline constexpr char kImageCorrectionRemoveCastHighlightKey[] = "RemoveCastHighlight";

inline constexpr int kImageCorrectionPartCount = 13;

// Each part's keys in writing order.
inline constexpr std::array<std::string_view, 5> kImageCorrectionPart0Keys{
    kImageCorrectionContrastKey, kImageCorrectionBrightnessKey, kImageCorrectionGammaKey,
    kImageCorrectionLightnessKey, kImageCorrectionApplySlidersKey};
inline constexpr std::array<std::string_view, 4> kImageCorrectionPart1Keys{
    kImageCorrectionGradationsKey, kImageCorrectionThresholdKey, kImageCorrectionApplyCurvesKey,
    kImageCorrectionFilmCurveKey};
inline constexpr std::array<std::string_view, 7> kImageCorrectionPart2Keys{
    kImageCorrectionShadowKey,   kImageCorrectionGrayKey,      kImageCorrectionHighlightKey,
    kImageCorrectionDotColorKey, kImageCorrectionEndPointsKey, kImageCorrectionApplyHistogramKey,
    kImageCorrectionGammaKey};
inline constexpr std::array<std::string_view, 5> kImageCorrectionPart3Keys{
    kImageCorrectionColorCorrKey, kImageCorrectionSaturationKey, kImageCorrectionGradationSlidersKey,
    kImageCorrectionApplyCCKey, kImageCorrectionColorModelKey};
inline constexpr std::array<std::string_view, 6> kImageCorrectionPart4Keys{
    kImageCorrectionUSMAmountKey,     kImageCorrectionUSMDarkLimitKey, kImageCorrectionUSMRadiusKey,
    kImageCorrectionUSMNoiseLimitKey, kImageCorrectionUSMColFactorKey, kImageCorrectionApplyUSMKey};
inline constexpr std::array<std::string_view, 3> kImageCorrectionPart5Keys{
    kImageCorrectionNoiseFilterBiasKey, kImageCorrectionDustLevelKey, kImageCorrectionApplyDustKey};
inline constexpr std::array<std::string_view, 3> kImageCorrectionPart6Keys{
    kImageCorrectionColorNoiseRadiusKey, kImageCorrectionApplyCNFilterKey, kImageCorrectionEnhancedShadowKey};
inline constexpr std::array<std::string_view, 2> kImageCorrectionPart7Keys{kImageCorrectionLensCorrectionKey,
                                                                           kImageCorrectionVignetteAmountKey};
inline constexpr std::array<std::string_view, 2> kImageCorrectionPart8Keys{
    kImageCorrectionColorTemperatureKey, kImageCorrectionTintKey};
inline constexpr std::array<std::string_view, 1> kImageCorrectionPart9Keys{kImageCorrectionEVKey};
inline constexpr std::array<std::string_view, 1> kImageCorrectionPart10Keys{kImageCorrectionModeKey};
inline constexpr std::array<std::string_view, 7> kImageCorrectionPart11Keys{
    kImageCorrectionConvertKey,      kImageCorrectionSoftProofKey,  kImageCorrectionEmbedProfileKey,
    kImageCorrectionInputProfileKey, kImageCorrectionRGBProfileKey, kImageCorrectionCMYKProfileKey,
    kImageCorrectionGrayProfileKey};
inline constexpr std::array<std::string_view, 1> kImageCorrectionPart12Keys{kImageCorrectionFilmTypeKey};
inline constexpr std::array<std::string_view, 4> kImageCorrectionWholeRecordKeys{
    kImageCorrectionAutoShadowKey, kImageCorrectionAutoHighlightKey, kImageCorrectionRemoveCastShadowKey,
    kImageCorrectionRemoveCastHighlightKey};

// Reading differs from writing in two parts: part 0 does not read "Gamma", and part 2
// reads it right after the three level lists.
inline constexpr std::array<std::string_view, 4> kImageCorrectionPart0ReadKeys{
    kImageCorrectionContrastKey, kImageCorrectionBrightnessKey, kImageCorrectionLightnessKey,
    kImageCorrectionApplySlidersKey};
inline constexpr std::array<std::string_view, 7> kImageCorrectionPart2ReadKeys{
    kImageCorrectionShadowKey,        kImageCorrectionGrayKey,     kImageCorrectionHighlightKey,
    kImageCorrectionGammaKey,         kImageCorrectionDotColorKey, kImageCorrectionEndPointsKey,
    kImageCorrectionApplyHistogramKey};

// Order of the parts in a whole record, after "streamableVersion" and before the
// whole-record keys.
inline constexpr std::array<int, 13> kImageCorrectionPartWriteOrder{0, 1, 2, 3, 4, 5, 6, 8, 9, 11, 10, 12, 7};
inline constexpr std::array<int, 13> kImageCorrectionPartReadOrder{1, 0, 2, 3, 4, 5, 6, 8, 9, 11, 10, 12, 7};

// Keys that the decoder reads only when present; every other key is read without a test.
inline constexpr std::array<std::string_view, 12> kImageCorrectionPresenceTestedKeys{
    kImageCorrectionApplySlidersKey,   kImageCorrectionApplyCurvesKey,
    kImageCorrectionFilmCurveKey,      kImageCorrectionEndPointsKey,
    kImageCorrectionApplyHistogramKey, kImageCorrectionApplyCCKey,
    kImageCorrectionApplyUSMKey,       kImageCorrectionApplyDustKey,
    kImageCorrectionApplyCNFilterKey,  kImageCorrectionLensCorrectionKey,
    kImageCorrectionVignetteAmountKey, kImageCorrectionColorTemperatureKey};

// The keys that writing one part writes: parts 0 to 12 their own, 16 and 17 those of
// part 5, any other number none.
constexpr std::span<const std::string_view> GetImageCorrectionPartWriteKeys(int part) {
    switch (part) {
    case 0:
        return kImageCorrectionPart0Keys;
    case 1:
        return kImageCorrectionPart1Keys;
    case 2:
        return kImageCorrectionPart2Keys;
    case 3:
        return kImageCorrectionPart3Keys;
    case 4:
        return kImageCorrectionPart4Keys;
    case 5:
        return kImageCorrectionPart5Keys;
    case 6:
        return kImageCorrectionPart6Keys;
    case 7:
        return kImageCorrectionPart7Keys;
    case 8:
        return kImageCorrectionPart8Keys;
    case 9:
        return kImageCorrectionPart9Keys;
    case 10:
        return kImageCorrectionPart10Keys;
    case 11:
        return kImageCorrectionPart11Keys;
    case 12:
        return kImageCorrectionPart12Keys;
    case 16:
    case 17:
        return kImageCorrectionPart5Keys;
    default:
        return {};
    }
}

// The keys that reading one part reads, in reading order: parts 0 to 12 their own,
// 13 to 15 none, and any number outside 0 to 15 those of part 5.
constexpr std::span<const std::string_view> GetImageCorrectionPartReadKeys(int part) {
    switch (part) {
    case 0:
        return kImageCorrectionPart0ReadKeys;
    case 2:
        return kImageCorrectionPart2ReadKeys;
    case 13:
    case 14:
    case 15:
        return {};
    default:
        break;
    }
    if (part < 0 || part > 15) {
        return kImageCorrectionPart5Keys;
    }
    return GetImageCorrectionPartWriteKeys(part);
}

// CImageDescription; the decoder reads the same keys after the version, without it.
inline constexpr char kImageDescriptionFrameKey[] = "Frame";
inline constexpr char kImageDescriptionMirrorKey[] = "Mirror";
inline constexpr char kImageDescriptionResolutionKey[] = "Resolution";
inline constexpr char kImageDescriptionDescreenKey[] = "Descreen";
inline constexpr char kImageDescriptionAdaptiveLightKey[] = "AdaptiveLight";
inline constexpr char kImageDescriptionZoomKey[] = "Zoom";
inline constexpr char kImageDescriptionCropLeftKey[] = "CropLeft";
inline constexpr char kImageDescriptionCropTopKey[] = "CropTop";
inline constexpr char kImageDescriptionCropRightKey[] = "CropRight";
inline constexpr char kImageDescriptionCropBottomKey[] = "CropBottom";
inline constexpr char kImageDescriptionRotationKey[] = "Rotation";
inline constexpr char kImageDescriptionCaptureTypeKey[] = "CaptureType";
inline constexpr char kImageDescriptionExposureKey[] = "Exposure";
inline constexpr char kImageDescriptionApertureKey[] = "Aperture";
inline constexpr char kImageDescriptionResizeLevelKey[] = "ResizeLevel";
inline constexpr char kImageDescriptionISOKey[] = "ISO";
inline constexpr char kImageDescriptionAutoFocusKey[] = "AutoFocus";
inline constexpr char kImageDescriptionFeederPositionKey[] = "FeederPosition";
inline constexpr std::array<std::string_view, 19> kImageDescriptionKeyOrder{
    kStreamableVersionKey,
    kImageDescriptionFrameKey,
    kImageDescriptionMirrorKey,
    kImageDescriptionResolutionKey,
    kImageDescriptionDescreenKey,
    kImageDescriptionAdaptiveLightKey,
    kImageDescriptionZoomKey,
    kImageDescriptionCropLeftKey,
    kImageDescriptionCropTopKey,
    kImageDescriptionCropRightKey,
    kImageDescriptionCropBottomKey,
    kImageDescriptionRotationKey,
    kImageDescriptionCaptureTypeKey,
    kImageDescriptionExposureKey,
    kImageDescriptionApertureKey,
    kImageDescriptionResizeLevelKey,
    kImageDescriptionISOKey,
    kImageDescriptionAutoFocusKey,
    kImageDescriptionFeederPositionKey};

// CImageSetting: no version key; written and read in this order.
inline constexpr char kImageSettingNameKey[] = "Name";
inline constexpr char kImageSettingInfoKey[] = "Info";
inline constexpr char kImageSettingFlagsKey[] = "Flags";
inline constexpr char kImageSettingCreatedKey[] = "Created";
inline constexpr char kImageSettingModifiedKey[] = "Modified";
inline constexpr char kImageSettingImageCorrectionKey[] = "ImageCorrection";
inline constexpr char kImageSettingImageDescriptionKey[] = "ImageDescription";
inline constexpr std::array<std::string_view, 7> kImageSettingKeyOrder{kImageSettingNameKey,
                                                                       kImageSettingInfoKey,
                                                                       kImageSettingFlagsKey,
                                                                       kImageSettingCreatedKey,
                                                                       kImageSettingModifiedKey,
                                                                       kImageSettingImageCorrectionKey,
                                                                       kImageSettingImageDescriptionKey};

// CNeutralization: no version key; "Gain" is a list of three reals.
inline constexpr char kNeutralizationNameKey[] = "Name";
inline constexpr char kNeutralizationGainKey[] = "Gain";
inline constexpr char kNeutralizationNormalizedKey[] = "Normalized";
inline constexpr char kNeutralizationTemperatureKey[] = "Temperature";
inline constexpr char kNeutralizationTintKey[] = "Tint";
inline constexpr int kNeutralizationGainCount = 3;
inline constexpr std::array<std::string_view, 5> kNeutralizationKeyOrder{
    kNeutralizationNameKey, kNeutralizationGainKey, kNeutralizationNormalizedKey,
    kNeutralizationTemperatureKey, kNeutralizationTintKey};
