// Key names of the preferences record (Pref.xml) and of the small records nested in it:
// rectangles, window states and colours, with the orders in which the record writes
// and reads them, the keys only older files hold, and the default window placements.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "tables/CoreRecordKeys.h"

// CPreferences, in writing order.
inline constexpr char kPreferencesLinkToAppKey[] = "LinkToApp";
inline constexpr char kPreferencesUseLinkKey[] = "UseLink";
inline constexpr char kPreferencesWindowStatesKey[] = "WindowStates";
inline constexpr char kPreferencesCurrentSetupKey[] = "CurrentSetup";
inline constexpr char kPreferencesCurrentSetupIsUserDefinedKey[] = "CurrentSetupIsUserDefined";
inline constexpr char kPreferencesOpticPosKey[] = "OpticPos";
inline constexpr char kPreferencesCCDPosKey[] = "CCDPos";
inline constexpr char kPreferencesDrumPosKey[] = "DrumPos";
inline constexpr char kPreferencesImageCorrectionKey[] = "ImageCorrection";
inline constexpr char kPreferencesImageDescriptionKey[] = "ImageDescription";
inline constexpr char kPreferencesPowerOffKey[] = "PowerOff";
inline constexpr char kPreferencesLightOffKey[] = "LightOff";
inline constexpr char kPreferencesPreviewBatchKey[] = "PreviewBatch";
inline constexpr char kPreferencesPickerSizeKey[] = "PickerSize";
inline constexpr char kPreferencesAutoAutoKey[] = "AutoAuto";
inline constexpr char kPreferencesCameraTypeKey[] = "CameraType";
inline constexpr char kPreferencesFlashDelayKey[] = "FlashDelay";
inline constexpr char kPreferencesCameraGainRedKey[] = "CameraGainRed";
inline constexpr char kPreferencesCameraGainGreenKey[] = "CameraGainGreen";
inline constexpr char kPreferencesCameraGainBlueKey[] = "CameraGainBlue";
inline constexpr char kPreferencesIconSizeKey[] = "IconSize";
inline constexpr char kPreferencesIconOrderingKey[] = "IconOrdering";
inline constexpr char kPreferencesIconFileNameKey[] = "IconFileName";
inline constexpr char kPreferencesIconFolderKey[] = "IconFolder";
inline constexpr char kPreferencesGridLinesKey[] = "GridLines";
inline constexpr char kPreferencesGridColorKey[] = "GridColor";
inline constexpr char kPreferencesSelectedBusKey[] = "SelectedBus";
inline constexpr char kPreferencesSelectedUnitKey[] = "SelectedUnit";
inline constexpr char kPreferencesProcessWorkflowKey[] = "ProcessWorkflow";
inline constexpr char kPreferencesSortByApprovalKey[] = "SortByApproval";
inline constexpr char kPreferencesAutoFrameKey[] = "AutoFrame";
inline constexpr char kPreferencesColorTemperatureKey[] = "ColorTemperature";
inline constexpr char kPreferencesBylineKey[] = "Byline";
inline constexpr char kPreferencesCopyrightKey[] = "Copyright";
inline constexpr char kPreferencesLiveVideoApertureKey[] = "LiveVideoAperture";
inline constexpr char kPreferencesCropMaskColorKey[] = "CropMaskColor";
inline constexpr char kPreferencesUseMonitorFeedbackKey[] = "UseMonitorFeedback";
inline constexpr char kPreferencesMeasureUnitKey[] = "MeasureUnit";
inline constexpr char kPreferencesHWIconSizeKey[] = "HWIconSize";
inline constexpr char kPreferencesHWIconOrderingKey[] = "HWIconOrdering";
inline constexpr char kPreferencesHWSortByApprovalKey[] = "HWSortByApproval";
inline constexpr char kPreferencesControlCameraKey[] = "ControlCamera";
inline constexpr char kPreferencesDefaultOutProfilesKey[] = "DefaultOutProfiles";
inline constexpr char kPreferencesSaveProcessedDataKey[] = "SaveProcessedData";
inline constexpr char kPreferencesNeutralizationsKey[] = "Neutralizations";
inline constexpr char kPreferencesLastRecentKey[] = "LastRecent";
inline constexpr char kPreferencesLastRecentImportKey[] = "LastRecentImport";
inline constexpr char kPreferencesGradationLinesKey[] = "GradationLines";
inline constexpr char kPreferencesAutoFocusKey[] = "AutoFocus";
inline constexpr char kPreferencesShowAllOutputProfilesKey[] = "ShowAllOutputProfiles";
inline constexpr char kPreferencesJPEGQualityKey[] = "JPEGQuality";
inline constexpr char kPreferencesVorlaneCustomerIDKey[] = "VorlaneCustomerID";
inline constexpr char kPreferencesVorlaneJobIDKey[] = "VorlaneJobID";
inline constexpr char kPreferencesShowAsFStopsKey[] = "ShowAsFStops";
inline constexpr char kPreferencesDefaultApprovalLevelKey[] = "DefaultApprovalLevel";
inline constexpr char kPreferencesDetailViewLayoutKey[] = "DetailViewLayout";
inline constexpr char kPreferencesUseLensCorrectionKey[] = "UseLensCorrection";
// The CCD imprint correction switch (the binary record's scanner option byte).
inline constexpr char kPreferencesScannerOptionKey[] = "ScannerOption";
inline constexpr char kPreferencesCameraSetupMenuKey[] = "CameraSetupMenu";
inline constexpr char kPreferencesScannerSetupMenuKey[] = "ScannerSetupMenu";
inline constexpr char kPreferencesCaptureShutterKey[] = "CaptureShutter";
inline constexpr char kPreferencesCaptureApertureKey[] = "CaptureAperture";
inline constexpr char kPreferencesCaptureISOKey[] = "CaptureISO";
inline constexpr char kPreferencesHWIncludeTransferredKey[] = "HWIncludeTransferred";
inline constexpr char kPreferencesScanRuvoLivePreferencesKey[] = "ScanRuvoLivePreferences";
inline constexpr char kPreferencesScanRuvoAutoPreferencesKey[] = "ScanRuvoAutoPreferences";

// Keys that only files of older versions hold; the encoder never writes them and the
// decoder carries them over into the live scan-to-file record.
inline constexpr char kPreferencesRuvoDPIResizeKey[] = "RuvoDPIResize";
inline constexpr char kPreferencesRuvoMaxSizeKey[] = "RuvoMaxSize";
inline constexpr char kPreferencesCustomSetupsKey[] = "CustomSetups";
inline constexpr char kPreferencesCustomSetupIsUserDefinedKey[] = "CustomSetupIsUserDefined";
inline constexpr char kPreferencesCropOptionKey[] = "CropOption";
inline constexpr char kPreferencesFilmTypeOptionKey[] = "FilmTypeOption";
inline constexpr char kPreferencesFeederFromPositionKey[] = "FeederFromPosition";
inline constexpr char kPreferencesFeederToPositionKey[] = "FeederToPosition";
inline constexpr char kPreferencesFeederStickToCurrPosKey[] = "FeederStickToCurrPos";
inline constexpr char kPreferencesAutoLevelsKey[] = "AutoLevels";
inline constexpr char kPreferencesUseCurrentSetupForRuvoKey[] = "UseCurrentSetupForRuvo";
inline constexpr char kPreferencesRuvoUseJobFolderKey[] = "RuvoUseJobFolder";
inline constexpr char kPreferencesRuvoJobFolderKey[] = "RuvoJobFolder";
inline constexpr char kPreferencesRuvoJobNameKey[] = "RuvoJobName";
inline constexpr char kPreferencesRuvoFileNameKey[] = "RuvoFileName";
inline constexpr char kPreferencesRuvoSaveFinalKey[] = "RuvoSaveFinal";
inline constexpr char kPreferencesRuvoBleedKey[] = "RuvoBleed";
inline constexpr char kPreferencesRuvoUseFormatKey[] = "RuvoUseFormat";
inline constexpr char kPreferencesRuvoFormatHeightKey[] = "RuvoFormatHeight";
inline constexpr char kPreferencesRuvoFormatWidthKey[] = "RuvoFormatWidth";
inline constexpr char kPreferencesRuvoOutputPPIKey[] = "RuvoOutputPPI";

// Writing order. "Neutralizations", the two setup menus and the two scan-to-file
// records are written only when they hold something.
inline constexpr std::array<std::string_view, 67> kPreferencesKeyOrder{
    kStreamableVersionKey,
    kPreferencesLinkToAppKey,
    kPreferencesUseLinkKey,
    kPreferencesWindowStatesKey,
    kPreferencesCurrentSetupKey,
    kPreferencesCurrentSetupIsUserDefinedKey,
    kPreferencesOpticPosKey,
    kPreferencesCCDPosKey,
    kPreferencesDrumPosKey,
    kPreferencesImageCorrectionKey,
    kPreferencesImageDescriptionKey,
    kPreferencesPowerOffKey,
    kPreferencesLightOffKey,
    kPreferencesPreviewBatchKey,
    kPreferencesPickerSizeKey,
    kPreferencesAutoAutoKey,
    kPreferencesCameraTypeKey,
    kPreferencesFlashDelayKey,
    kPreferencesCameraGainRedKey,
    kPreferencesCameraGainGreenKey,
    kPreferencesCameraGainBlueKey,
    kPreferencesIconSizeKey,
    kPreferencesIconOrderingKey,
    kPreferencesIconFileNameKey,
    kPreferencesIconFolderKey,
    kPreferencesGridLinesKey,
    kPreferencesGridColorKey,
    kPreferencesSelectedBusKey,
    kPreferencesSelectedUnitKey,
    kPreferencesProcessWorkflowKey,
    kPreferencesSortByApprovalKey,
    kPreferencesAutoFrameKey,
    kPreferencesColorTemperatureKey,
    kPreferencesBylineKey,
    kPreferencesCopyrightKey,
    kPreferencesLiveVideoApertureKey,
    kPreferencesCropMaskColorKey,
    kPreferencesUseMonitorFeedbackKey,
    kPreferencesMeasureUnitKey,
    kPreferencesHWIconSizeKey,
    kPreferencesHWIconOrderingKey,
    kPreferencesHWSortByApprovalKey,
    kPreferencesControlCameraKey,
    kPreferencesDefaultOutProfilesKey,
    kPreferencesSaveProcessedDataKey,
    kPreferencesNeutralizationsKey,
    kPreferencesLastRecentKey,
    kPreferencesLastRecentImportKey,
    kPreferencesGradationLinesKey,
    kPreferencesAutoFocusKey,
    kPreferencesShowAllOutputProfilesKey,
    kPreferencesJPEGQualityKey,
    kPreferencesVorlaneCustomerIDKey,
    kPreferencesVorlaneJobIDKey,
    kPreferencesShowAsFStopsKey,
    kPreferencesDefaultApprovalLevelKey,
    kPreferencesDetailViewLayoutKey,
    kPreferencesUseLensCorrectionKey,
    kPreferencesCameraSetupMenuKey,
    kPreferencesScannerSetupMenuKey,
    kPreferencesCaptureShutterKey,
    kPreferencesCaptureApertureKey,
    kPreferencesCaptureISOKey,
    kPreferencesHWIncludeTransferredKey,
    kPreferencesScannerOptionKey,
    kPreferencesScanRuvoLivePreferencesKey,
    kPreferencesScanRuvoAutoPreferencesKey,
};
// Reading order; the old-version keys are read in place of "ScanRuvoLivePreferences"
// when the file lacks it. "UseLensCorrection" is written but not read back.
inline constexpr std::array<std::string_view, 66> kPreferencesKeyReadOrder{
    kStreamableVersionKey,
    kPreferencesUseLinkKey,
    kPreferencesCurrentSetupKey,
    kPreferencesCurrentSetupIsUserDefinedKey,
    kPreferencesPickerSizeKey,
    kPreferencesLinkToAppKey,
    kPreferencesWindowStatesKey,
    kPreferencesOpticPosKey,
    kPreferencesCCDPosKey,
    kPreferencesDrumPosKey,
    kPreferencesImageCorrectionKey,
    kPreferencesImageDescriptionKey,
    kPreferencesPowerOffKey,
    kPreferencesLightOffKey,
    kPreferencesPreviewBatchKey,
    kPreferencesAutoAutoKey,
    kPreferencesCameraTypeKey,
    kPreferencesFlashDelayKey,
    kPreferencesCameraGainRedKey,
    kPreferencesCameraGainGreenKey,
    kPreferencesCameraGainBlueKey,
    kPreferencesIconSizeKey,
    kPreferencesIconOrderingKey,
    kPreferencesIconFileNameKey,
    kPreferencesIconFolderKey,
    kPreferencesGridLinesKey,
    kPreferencesGridColorKey,
    kPreferencesSelectedBusKey,
    kPreferencesSelectedUnitKey,
    kPreferencesProcessWorkflowKey,
    kPreferencesSortByApprovalKey,
    kPreferencesAutoFrameKey,
    kPreferencesColorTemperatureKey,
    kPreferencesBylineKey,
    kPreferencesCopyrightKey,
    kPreferencesLiveVideoApertureKey,
    kPreferencesCropMaskColorKey,
    kPreferencesUseMonitorFeedbackKey,
    kPreferencesMeasureUnitKey,
    kPreferencesHWIconSizeKey,
    kPreferencesHWIconOrderingKey,
    kPreferencesHWSortByApprovalKey,
    kPreferencesControlCameraKey,
    kPreferencesHWIncludeTransferredKey,
    kPreferencesDefaultOutProfilesKey,
    kPreferencesSaveProcessedDataKey,
    kPreferencesNeutralizationsKey,
    kPreferencesLastRecentKey,
    kPreferencesLastRecentImportKey,
    kPreferencesGradationLinesKey,
    kPreferencesAutoFocusKey,
    kPreferencesShowAllOutputProfilesKey,
    kPreferencesJPEGQualityKey,
    kPreferencesVorlaneCustomerIDKey,
    kPreferencesVorlaneJobIDKey,
    kPreferencesShowAsFStopsKey,
    kPreferencesDefaultApprovalLevelKey,
    kPreferencesDetailViewLayoutKey,
    kPreferencesCameraSetupMenuKey,
    kPreferencesScannerSetupMenuKey,
    kPreferencesCaptureShutterKey,
    kPreferencesCaptureApertureKey,
    kPreferencesCaptureISOKey,
    kPreferencesScannerOptionKey,
    kPreferencesScanRuvoLivePreferencesKey,
    kPreferencesScanRuvoAutoPreferencesKey,
};
// Read only when present, otherwise the default stays; every other key is read
// without a test, so an absent one gives 0, false or an empty text.
inline constexpr std::array<std::string_view, 8> kPreferencesPresenceTestedKeys{
    kPreferencesSaveProcessedDataKey,
    kPreferencesAutoFocusKey,
    kPreferencesShowAllOutputProfilesKey,
    kPreferencesJPEGQualityKey,
    kPreferencesCaptureISOKey,
    kPreferencesScannerOptionKey,
    kPreferencesScanRuvoLivePreferencesKey,
    kPreferencesScanRuvoAutoPreferencesKey,
};
// The old-version keys, in the order they are listed.
inline constexpr std::array<std::string_view, 21> kPreferencesLegacyKeys{
    kPreferencesRuvoDPIResizeKey,
    kPreferencesRuvoMaxSizeKey,
    kPreferencesCustomSetupsKey,
    kPreferencesCustomSetupIsUserDefinedKey,
    kPreferencesCropOptionKey,
    kPreferencesFilmTypeOptionKey,
    kPreferencesFeederFromPositionKey,
    kPreferencesFeederToPositionKey,
    kPreferencesFeederStickToCurrPosKey,
    kPreferencesAutoLevelsKey,
    kPreferencesUseCurrentSetupForRuvoKey,
    kPreferencesRuvoUseJobFolderKey,
    kPreferencesRuvoJobFolderKey,
    kPreferencesRuvoJobNameKey,
    kPreferencesRuvoFileNameKey,
    kPreferencesRuvoSaveFinalKey,
    kPreferencesRuvoBleedKey,
    kPreferencesRuvoUseFormatKey,
    kPreferencesRuvoFormatHeightKey,
    kPreferencesRuvoFormatWidthKey,
    kPreferencesRuvoOutputPPIKey,
};

// Fixed list lengths of the record.
inline constexpr int kPreferencesWindowStateCount = 23;
inline constexpr int kPreferencesPositionCount = 20; // "OpticPos", "CCDPos", "DrumPos"
inline constexpr int kPreferencesDefaultOutProfileCount = 3;
// The text fields "IconFileName", "Byline" and "Copyright" hold at most this many bytes.
inline constexpr int kPreferencesTextFieldMaxBytes = 255;
// Written as "streamableVersion".
inline constexpr int kPreferencesVersion = 37;

// CXRect: the four sides, written left, right, top, bottom.
inline constexpr char kXRectLeftKey[] = "Left";
inline constexpr char kXRectRightKey[] = "Right";
inline constexpr char kXRectTopKey[] = "Top";
inline constexpr char kXRectBottomKey[] = "Bottom";
inline constexpr std::array<std::string_view, 5> kXRectKeyOrder{
    kStreamableVersionKey, kXRectLeftKey, kXRectRightKey, kXRectTopKey, kXRectBottomKey};

// CWindowState: the rectangle's keys, then whether the window is open.
inline constexpr char kWindowStateOpenKey[] = "Open";
inline constexpr std::array<std::string_view, 6> kWindowStateKeyOrder{
    kStreamableVersionKey, kXRectLeftKey, kXRectRightKey, kXRectTopKey, kXRectBottomKey, kWindowStateOpenKey};

// CRGBPixel: three 16-bit components, no version key.
inline constexpr char kRGBPixelRKey[] = "R";
inline constexpr char kRGBPixelGKey[] = "G";
inline constexpr char kRGBPixelBKey[] = "B";
inline constexpr std::array<std::string_view, 3> kRGBPixelKeyOrder{kRGBPixelRKey, kRGBPixelGKey,
                                                                   kRGBPixelBKey};

// A default window placement. A rectangle one wide and zero high holds a position only.
struct WindowStateDefault {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
    bool open;
};

// The preferences' default window placements by fixed index; which window owns an index
// is decided where the window is created.
inline constexpr std::array<WindowStateDefault, 23> kDefaultWindowStates{{
    {1, 44, 805, 720, true},     // 0
    {711, 290, 712, 290, false}, // 1
    {711, 38, 712, 38, false},   // 2
    {817, 290, 818, 290, false}, // 3
    {711, 503, 712, 503, false}, // 4
    {5, 543, 178, 721, false},   // 5
    {0, 0, 0, 0, false},         // 6
    {815, 528, 816, 528, false}, // 7
    {645, 44, 1021, 719, false}, // 8
    {815, 474, 816, 474, false}, // 9
    {0, 0, 0, 0, false},         // 10
    {0, 0, 0, 0, false},         // 11
    {0, 0, 0, 0, false},         // 12
    {0, 0, 0, 0, false},         // 13
    {0, 0, 0, 0, false},         // 14
    {0, 0, 0, 0, false},         // 15
    {0, 0, 0, 0, false},         // 16
    {0, 0, 0, 0, false},         // 17
    {0, 0, 0, 0, false},         // 18
    {0, 0, 0, 0, false},         // 19
    {50, 50, 51, 50, false},     // 20
    {50, 50, 51, 50, false},     // 21
    {50, 50, 390, 285, false},   // 22
}};
