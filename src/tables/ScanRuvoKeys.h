// Key names of the scan-to-file preferences record, which the preferences hold twice
// (live and automatic mode), and the constants of setup files and setup menu lists.
#pragma once

#include <array>
#include <string_view>

// CScanRuvoPreferences, in writing order; the record writes no version key.
inline constexpr char kScanRuvoPreferencesUseJobFolderKey[] = "UseJobFolder";
inline constexpr char kScanRuvoPreferencesJobFolderKey[] = "JobFolder";
inline constexpr char kScanRuvoPreferencesJobNameKey[] = "JobName";
inline constexpr char kScanRuvoPreferencesFileNameKey[] = "FileName";
inline constexpr char kScanRuvoPreferencesCustomSetupKey[] = "CustomSetup";
inline constexpr char kScanRuvoPreferencesCustomSetupIsUserDefinedKey[] = "CustomSetupIsUserDefined";
inline constexpr char kScanRuvoPreferencesUseCurrentSetupKey[] = "UseCurrentSetup";
inline constexpr char kScanRuvoPreferencesSaveFinalKey[] = "SaveFinal";
inline constexpr char kScanRuvoPreferencesAutoLevelsKey[] = "AutoLevels";
inline constexpr char kScanRuvoPreferencesFrameRecognitionKey[] = "FrameRecognition";
inline constexpr char kScanRuvoPreferencesCropOptionKey[] = "CropOption";
inline constexpr char kScanRuvoPreferencesFilmTypeOptionKey[] = "FilmTypeOption";
inline constexpr char kScanRuvoPreferencesBleedKey[] = "Bleed";
inline constexpr char kScanRuvoPreferencesFeederStickToCurrentPositionKey[] = "FeederStickToCurrentPosition";
inline constexpr char kScanRuvoPreferencesFeederFromPositionKey[] = "FeederFromPosition";
inline constexpr char kScanRuvoPreferencesFeederToPositionKey[] = "FeederToPosition";
inline constexpr char kScanRuvoPreferencesOutputPPIKey[] = "OutputPPI";
inline constexpr char kScanRuvoPreferencesPPIResizeKey[] = "PPIResize";
inline constexpr char kScanRuvoPreferencesMaxSizeKey[] = "MaxSize";
inline constexpr char kScanRuvoPreferencesUseFormatKey[] = "UseFormat";
inline constexpr char kScanRuvoPreferencesFormatHeightKey[] = "FormatHeight";
inline constexpr char kScanRuvoPreferencesFormatWidthKey[] = "FormatWidth";

// Writing order.
inline constexpr std::array<std::string_view, 22> kScanRuvoPreferencesKeyOrder{
    kScanRuvoPreferencesUseJobFolderKey,
    kScanRuvoPreferencesJobFolderKey,
    kScanRuvoPreferencesJobNameKey,
    kScanRuvoPreferencesFileNameKey,
    kScanRuvoPreferencesCustomSetupKey,
    kScanRuvoPreferencesCustomSetupIsUserDefinedKey,
    kScanRuvoPreferencesUseCurrentSetupKey,
    kScanRuvoPreferencesSaveFinalKey,
    kScanRuvoPreferencesAutoLevelsKey,
    kScanRuvoPreferencesFrameRecognitionKey,
    kScanRuvoPreferencesCropOptionKey,
    kScanRuvoPreferencesFilmTypeOptionKey,
    kScanRuvoPreferencesBleedKey,
    kScanRuvoPreferencesFeederStickToCurrentPositionKey,
    kScanRuvoPreferencesFeederFromPositionKey,
    kScanRuvoPreferencesFeederToPositionKey,
    kScanRuvoPreferencesOutputPPIKey,
    kScanRuvoPreferencesPPIResizeKey,
    kScanRuvoPreferencesMaxSizeKey,
    kScanRuvoPreferencesUseFormatKey,
    kScanRuvoPreferencesFormatHeightKey,
    kScanRuvoPreferencesFormatWidthKey,
};

// Reading order: "MaxSize" is read before "PPIResize". Each flag list reads at most as
// many items as the list before it yielded.
inline constexpr std::array<std::string_view, 22> kScanRuvoPreferencesKeyReadOrder{
    kScanRuvoPreferencesUseJobFolderKey,
    kScanRuvoPreferencesJobFolderKey,
    kScanRuvoPreferencesJobNameKey,
    kScanRuvoPreferencesFileNameKey,
    kScanRuvoPreferencesCustomSetupKey,
    kScanRuvoPreferencesCustomSetupIsUserDefinedKey,
    kScanRuvoPreferencesUseCurrentSetupKey,
    kScanRuvoPreferencesSaveFinalKey,
    kScanRuvoPreferencesAutoLevelsKey,
    kScanRuvoPreferencesFrameRecognitionKey,
    kScanRuvoPreferencesCropOptionKey,
    kScanRuvoPreferencesFilmTypeOptionKey,
    kScanRuvoPreferencesBleedKey,
    kScanRuvoPreferencesFeederStickToCurrentPositionKey,
    kScanRuvoPreferencesFeederFromPositionKey,
    kScanRuvoPreferencesFeederToPositionKey,
    kScanRuvoPreferencesOutputPPIKey,
    kScanRuvoPreferencesMaxSizeKey,
    kScanRuvoPreferencesPPIResizeKey,
    kScanRuvoPreferencesUseFormatKey,
    kScanRuvoPreferencesFormatHeightKey,
    kScanRuvoPreferencesFormatWidthKey,
};

// Read only when present; the others are read without a test.
inline constexpr std::array<std::string_view, 8> kScanRuvoPreferencesPresenceTestedKeys{
    kScanRuvoPreferencesJobFolderKey,    kScanRuvoPreferencesJobNameKey,     kScanRuvoPreferencesFileNameKey,
    kScanRuvoPreferencesOutputPPIKey,    kScanRuvoPreferencesMaxSizeKey,     kScanRuvoPreferencesPPIResizeKey,
    kScanRuvoPreferencesFormatHeightKey, kScanRuvoPreferencesFormatWidthKey,
};

// Number of custom setup slots ("CustomSetup", "CustomSetupIsUserDefined", "UseCurrentSetup").
inline constexpr int kScanRuvoCustomSetupCount = 3;

// A setup file in keyed form holds its CImageSetting under this key.
inline constexpr char kSetupImageSettingKey[] = "ImageSetting";

// Markers of a stored setup menu list: the setups named after "incl::" are shown in the
// setup menu, those after "excl::" are left out.
inline constexpr char kSetupMenuIncludeMarker[] = "incl::";
inline constexpr char kSetupMenuExcludeMarker[] = "excl::";
