#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/TempNames.h"
#include "tables/CoreNames.h"
#include "tables/CoreRecordKeys.h"
#include "tables/ImageRecordKeys.h"
#include "tables/K40RecordKeys.h"
#include "tables/PreferenceKeys.h"
#include "tables/ScanRuvoKeys.h"

namespace {

std::string Join(std::span<const std::string_view> keys) {
    std::string text;
    for (std::string_view key : keys) {
        text += key;
        text += ' ';
    }
    if (!text.empty()) {
        text.pop_back();
    }
    return text;
}

struct OrderCase {
    const char* record;
    std::span<const std::string_view> keys;
    std::string_view expected;
};

// The orders in which stored records are written; a stored file depends on every byte
// of each key and on its position.
TEST(RecordKeys, WritingOrdersOfEveryRecord) {
    const OrderCase cases[] = {
        {"CFileSpec", kFileSpecKeyOrder, "streamableVersion VRefNum ParID Name Path ReadOnly Type Creator"},
        {"CDateTime", kDateTimeKeyOrder, "Year Month Day Hour Minute Second"},
        {"CColumnInfo", kColumnInfoKeyOrder, "streamableVersion Column Pixel count"},
        {"CColumnCorrection", kColumnCorrectionKeyOrder, "streamableVersion ColCount Column"},
        {"CFrame", kFrameKeyOrder,
         "streamableVersion Name Frame Model ModelMap MenuMap YOffset Width6k0m Width6k1m Width8k0m "
         "Width8k1m "
         "Height"},
        {"CHolder", kHolderKeyOrder,
         "streamableVersion HolderID Alias ModelMap CourtesyMap Frame ApertureNo Aperture ApertureOffset "
         "IsPhysicalAperture PhysicalOffset PhysicalWidth PhysicalHeight"},
        {"CHolder read", kHolderKeyReadOrder,
         "HolderID Alias ModelMap CourtesyMap Frame ApertureNo Aperture IsPhysicalAperture ApertureOffset "
         "PhysicalOffset PhysicalWidth PhysicalHeight"},
        {"CFrameManager", kFrameManagerKeyOrder, "streamableVersion Frames Holders"},
        {"CImageDescription", kImageDescriptionKeyOrder,
         "streamableVersion Frame Mirror Resolution Descreen AdaptiveLight Zoom CropLeft CropTop CropRight "
         "CropBottom Rotation CaptureType Exposure Aperture ResizeLevel ISO AutoFocus FeederPosition"},
        {"CImageSetting", kImageSettingKeyOrder,
         "Name Info Flags Created Modified ImageCorrection ImageDescription"},
        {"CNeutralization", kNeutralizationKeyOrder, "Name Gain Normalized Temperature Tint"},
        {"CXRect", kXRectKeyOrder, "streamableVersion Left Right Top Bottom"},
        {"CWindowState", kWindowStateKeyOrder, "streamableVersion Left Right Top Bottom Open"},
        {"CRGBPixel", kRGBPixelKeyOrder, "R G B"},
        {"CXPoint", kXPointKeyOrder, "streamableVersion PointX PointY"},
        {"CK40_Date", kK40DateKeyOrder, "streamableVersion Year Month Day Hour min sec"},
        {"CK40_FileData", kK40FileDataKeyOrder,
         "streamableVersion Version Sequence DirID ImageID DataLoc ShotIndex Date ImageName CtrlSN BackSN "
         "CCDSN"},
        {"CK40_ImageCaptureData", kK40ImageCaptureDataKeyOrder,
         "CCD t0 t1 Aperture Shutter ExposureTime IntegrationTime Orientation Corrections ErrorCode Width "
         "height CropLeft CropTop CropRight CropBottom Piezo0 Piezo1 PreviewType PreviewScale PreviewWidth "
         "PreviewHeight FTime FRate RRate PFRate"},
        {"CScanRuvoPreferences", kScanRuvoPreferencesKeyOrder,
         "UseJobFolder JobFolder JobName FileName CustomSetup CustomSetupIsUserDefined UseCurrentSetup "
         "SaveFinal "
         "AutoLevels FrameRecognition CropOption FilmTypeOption Bleed FeederStickToCurrentPosition "
         "FeederFromPosition FeederToPosition OutputPPI PPIResize MaxSize UseFormat FormatHeight "
         "FormatWidth"},
        {"CScanRuvoPreferences read", kScanRuvoPreferencesKeyReadOrder,
         "UseJobFolder JobFolder JobName FileName CustomSetup CustomSetupIsUserDefined UseCurrentSetup "
         "SaveFinal "
         "AutoLevels FrameRecognition CropOption FilmTypeOption Bleed FeederStickToCurrentPosition "
         "FeederFromPosition FeederToPosition OutputPPI MaxSize PPIResize UseFormat FormatHeight "
         "FormatWidth"},
        {"CScanRuvoPreferences presence", kScanRuvoPreferencesPresenceTestedKeys,
         "JobFolder JobName FileName OutputPPI MaxSize PPIResize FormatHeight FormatWidth"},
    };
    for (const OrderCase& c : cases) {
        EXPECT_EQ(Join(c.keys), c.expected) << c.record;
    }
}

TEST(RecordKeys, PreferencesWriteAndReadOrders) {
    EXPECT_EQ(
        Join(kPreferencesKeyOrder),
        "streamableVersion LinkToApp UseLink WindowStates CurrentSetup CurrentSetupIsUserDefined OpticPos "
        "CCDPos DrumPos ImageCorrection ImageDescription PowerOff LightOff PreviewBatch PickerSize AutoAuto "
        "CameraType FlashDelay CameraGainRed CameraGainGreen CameraGainBlue IconSize IconOrdering "
        "IconFileName IconFolder GridLines GridColor SelectedBus SelectedUnit ProcessWorkflow SortByApproval "
        "AutoFrame ColorTemperature Byline Copyright LiveVideoAperture CropMaskColor UseMonitorFeedback "
        "MeasureUnit HWIconSize HWIconOrdering HWSortByApproval ControlCamera DefaultOutProfiles "
        "SaveProcessedData Neutralizations LastRecent LastRecentImport GradationLines AutoFocus "
        "ShowAllOutputProfiles JPEGQuality VorlaneCustomerID VorlaneJobID ShowAsFStops DefaultApprovalLevel "
        "DetailViewLayout UseLensCorrection CameraSetupMenu ScannerSetupMenu CaptureShutter CaptureAperture "
        "CaptureISO HWIncludeTransferred ScannerOption ScanRuvoLivePreferences ScanRuvoAutoPreferences");
    EXPECT_EQ(
        Join(kPreferencesKeyReadOrder),
        "streamableVersion UseLink CurrentSetup CurrentSetupIsUserDefined PickerSize LinkToApp WindowStates "
        "OpticPos CCDPos DrumPos ImageCorrection ImageDescription PowerOff LightOff PreviewBatch AutoAuto "
        "CameraType FlashDelay CameraGainRed CameraGainGreen CameraGainBlue IconSize IconOrdering "
        "IconFileName IconFolder GridLines GridColor SelectedBus SelectedUnit ProcessWorkflow SortByApproval "
        "AutoFrame ColorTemperature Byline Copyright LiveVideoAperture CropMaskColor UseMonitorFeedback "
        "MeasureUnit HWIconSize HWIconOrdering HWSortByApproval ControlCamera HWIncludeTransferred "
        "DefaultOutProfiles SaveProcessedData Neutralizations LastRecent LastRecentImport GradationLines "
        "AutoFocus ShowAllOutputProfiles JPEGQuality VorlaneCustomerID VorlaneJobID ShowAsFStops "
        "DefaultApprovalLevel DetailViewLayout CameraSetupMenu ScannerSetupMenu CaptureShutter "
        "CaptureAperture CaptureISO ScannerOption ScanRuvoLivePreferences ScanRuvoAutoPreferences");
    EXPECT_EQ(
        Join(kPreferencesPresenceTestedKeys),
        "SaveProcessedData AutoFocus ShowAllOutputProfiles JPEGQuality CaptureISO ScannerOption ScanRuvoLivePreferences "
        "ScanRuvoAutoPreferences");
    EXPECT_EQ(Join(kPreferencesLegacyKeys),
              "RuvoDPIResize RuvoMaxSize CustomSetups CustomSetupIsUserDefined CropOption FilmTypeOption "
              "FeederFromPosition FeederToPosition FeederStickToCurrPos AutoLevels UseCurrentSetupForRuvo "
              "RuvoUseJobFolder RuvoJobFolder RuvoJobName RuvoFileName RuvoSaveFinal RuvoBleed RuvoUseFormat "
              "RuvoFormatHeight RuvoFormatWidth RuvoOutputPPI");
}

TEST(RecordKeys, DefaultWindowStatesByIndex) {
    ASSERT_EQ(kDefaultWindowStates.size(), static_cast<std::size_t>(kPreferencesWindowStateCount));
    const WindowStateDefault& main = kDefaultWindowStates[0];
    EXPECT_EQ(std::tie(main.left, main.top, main.right, main.bottom, main.open),
              std::make_tuple(1, 44, 805, 720, true));
    const WindowStateDefault& last = kDefaultWindowStates[22];
    EXPECT_EQ(std::tie(last.left, last.top, last.right, last.bottom, last.open),
              std::make_tuple(50, 50, 390, 285, false));
    // Only index 0 is open; indexes not listed are all zero.
    for (std::size_t i = 0; i < kDefaultWindowStates.size(); ++i) {
        EXPECT_EQ(kDefaultWindowStates[i].open, i == 0) << i;
    }
    for (std::size_t i : {6u, 10u, 15u, 19u}) {
        EXPECT_EQ(kDefaultWindowStates[i].right, 0) << i;
        EXPECT_EQ(kDefaultWindowStates[i].bottom, 0) << i;
    }
}

TEST(RecordKeys, WholeCorrectionRecordHoldsGammaTwiceFirstBetweenBrightnessAndLightness) {
    std::vector<std::string_view> written{kStreamableVersionKey};
    for (int part : kImageCorrectionPartWriteOrder) {
        for (std::string_view key : GetImageCorrectionPartWriteKeys(part)) {
            written.push_back(key);
        }
    }
    written.insert(written.end(), kImageCorrectionWholeRecordKeys.begin(),
                   kImageCorrectionWholeRecordKeys.end());
    EXPECT_EQ(
        Join(written),
        "streamableVersion Contrast Brightness Gamma Lightness ApplySliders Gradations Threshold ApplyCurves "
        "FilmCurve Shadow Gray Highlight DotColor EndPoints ApplyHistogram Gamma ColorCorr Saturation "
        "GradationSliders ApplyCC ColorModel USMAmount USMDarkLimit USMRadius USMNoiseLimit USMColFactor "
        "ApplyUSM NoiseFilterBias DustLevel ApplyDust ColorNoiseRadius ApplyCNFilter EnhancedShadow "
        "ColorTemperature Tint EV Convert SoftProof EmbedProfile InputProfile RGBProfile CMYKProfile "
        "GrayProfile Mode FilmType LensCorrection VignetteAmount AutoShadow AutoHighlight RemoveCastShadow "
        "RemoveCastHighlight");
    EXPECT_EQ(Join(kImageCorrectionPartReadOrder.size() == 13 ? GetImageCorrectionPartReadKeys(2)
                                                              : std::span<const std::string_view>{}),
              "Shadow Gray Highlight Gamma DotColor EndPoints ApplyHistogram");
    EXPECT_EQ(Join(GetImageCorrectionPartReadKeys(0)), "Contrast Brightness Lightness ApplySliders");
    EXPECT_EQ(kImageCorrectionPartReadOrder[0], 1);
    EXPECT_EQ(kImageCorrectionPartReadOrder[1], 0);
}

TEST(RecordKeys, SinglePartNumbersOutsideTheRecord) {
    const std::string part5 = "NoiseFilterBias DustLevel ApplyDust";
    const std::pair<int, std::string> writes[] = {{16, part5}, {17, part5}, {13, ""},
                                                  {15, ""},    {-1, ""},    {18, ""}};
    for (const auto& [part, keys] : writes) {
        EXPECT_EQ(Join(GetImageCorrectionPartWriteKeys(part)), keys) << "write " << part;
    }
    const std::pair<int, std::string> reads[] = {{13, ""},    {14, ""},    {15, ""},     {16, part5},
                                                 {17, part5}, {-1, part5}, {100, part5}, {12, "FilmType"}};
    for (const auto& [part, keys] : reads) {
        EXPECT_EQ(Join(GetImageCorrectionPartReadKeys(part)), keys) << "read " << part;
    }
}

TEST(RecordKeys, SingleTextsOfTheCoreAndSetups) {
    const std::pair<std::string_view, std::string_view> texts[] = {
        {kRawImageSettingsKey, "ImageSettings"},
        {kRawCurrentIxKey, "CurrentIx"},
        {kDebugSettingsFileName, "QV.ini"},
        {kStreamPCLockName, "CStreamPCLock"},
        {kHandleStreamPCLockName, "CHandleStreamPCLock"},
        {kOSUnknownName, "OSUnknown"},
        {kTempNamePrefixUtf8, "QVTemp"},
        {kTempFileMarker, "*temp*"},
        {kNumberedTempFileMarker, "*tempinc*"},
        {kSetupImageSettingKey, "ImageSetting"},
        {kSetupMenuIncludeMarker, "incl::"},
        {kSetupMenuExcludeMarker, "excl::"},
        {kMessageCatalogueMessagesKey, "Messages"},
        {kPointCurvePointsKey, "Points"},
        {kDefaultRGBProfileName, ".dfR:"},
        {kDefaultCMYKProfileName, ".dfC:"},
        {kDefaultGrayProfileName, ".dfG:"},
    };
    for (const auto& [value, expected] : texts) {
        EXPECT_EQ(value, expected);
    }
    EXPECT_EQ(kRemoteServerIniName, u"TQRPServer.ini");
    EXPECT_EQ(kTempNamePrefix, u"QVTemp");
    EXPECT_EQ(kNoFileNameFieldSentinel, u"NPUZKBGXCXWSTCL_89073671458_FFFEHBQY");
}

} // namespace
