// Key names of the small core records (file specifications, dates, point curves,
// column corrections), of film frames and holders, and of the message catalogue.
//
// Key names are character arrays so that they pass straight to the key coder's
// std::string parameters; each ...KeyOrder table lists a record's keys in the order its
// encoder writes them.
#pragma once

#include <array>
#include <string_view>

// Written first by every record that carries a version.
inline constexpr char kStreamableVersionKey[] = "streamableVersion";

// CFileSpec; the decoder reads the same keys in the same order.
inline constexpr char kFileSpecVRefNumKey[] = "VRefNum";
inline constexpr char kFileSpecParIDKey[] = "ParID";
inline constexpr char kFileSpecNameKey[] = "Name";
inline constexpr char kFileSpecPathKey[] = "Path";
inline constexpr char kFileSpecReadOnlyKey[] = "ReadOnly";
inline constexpr char kFileSpecTypeKey[] = "Type";
inline constexpr char kFileSpecCreatorKey[] = "Creator";
inline constexpr std::array<std::string_view, 8> kFileSpecKeyOrder{
    kStreamableVersionKey, kFileSpecVRefNumKey,  kFileSpecParIDKey, kFileSpecNameKey,
    kFileSpecPathKey,      kFileSpecReadOnlyKey, kFileSpecTypeKey,  kFileSpecCreatorKey};

// CDateTime: no version key.
inline constexpr char kDateTimeYearKey[] = "Year";
inline constexpr char kDateTimeMonthKey[] = "Month";
inline constexpr char kDateTimeDayKey[] = "Day";
inline constexpr char kDateTimeHourKey[] = "Hour";
inline constexpr char kDateTimeMinuteKey[] = "Minute";
inline constexpr char kDateTimeSecondKey[] = "Second";
inline constexpr std::array<std::string_view, 6> kDateTimeKeyOrder{kDateTimeYearKey,   kDateTimeMonthKey,
                                                                   kDateTimeDayKey,    kDateTimeHourKey,
                                                                   kDateTimeMinuteKey, kDateTimeSecondKey};

// CPointCurve: no version key; the decoder reads at most kPointCurveMaxStoredPoints.
inline constexpr char kPointCurvePointsKey[] = "Points";
inline constexpr int kPointCurveMaxStoredPoints = 10;

// CColumnInfo and CColumnCorrection ("Column" is written only for a non-empty list).
inline constexpr char kColumnInfoColumnKey[] = "Column";
inline constexpr char kColumnInfoPixelKey[] = "Pixel";
inline constexpr char kColumnInfoCountKey[] = "count";
inline constexpr std::array<std::string_view, 4> kColumnInfoKeyOrder{
    kStreamableVersionKey, kColumnInfoColumnKey, kColumnInfoPixelKey, kColumnInfoCountKey};
inline constexpr char kColumnCorrectionColCountKey[] = "ColCount";
inline constexpr char kColumnCorrectionColumnKey[] = "Column";
inline constexpr std::array<std::string_view, 3> kColumnCorrectionKeyOrder{
    kStreamableVersionKey, kColumnCorrectionColCountKey, kColumnCorrectionColumnKey};

// CFrame: the decoder reads "Name" to "Height" in writing order, not the version.
inline constexpr char kFrameNameKey[] = "Name";
inline constexpr char kFrameFrameKey[] = "Frame";
inline constexpr char kFrameModelKey[] = "Model";
inline constexpr char kFrameModelMapKey[] = "ModelMap";
inline constexpr char kFrameMenuMapKey[] = "MenuMap";
inline constexpr char kFrameYOffsetKey[] = "YOffset";
inline constexpr char kFrameWidth6k0mKey[] = "Width6k0m";
inline constexpr char kFrameWidth6k1mKey[] = "Width6k1m";
inline constexpr char kFrameWidth8k0mKey[] = "Width8k0m";
inline constexpr char kFrameWidth8k1mKey[] = "Width8k1m";
inline constexpr char kFrameHeightKey[] = "Height";
inline constexpr std::array<std::string_view, 12> kFrameKeyOrder{
    kStreamableVersionKey, kFrameNameKey,      kFrameFrameKey,     kFrameModelKey,
    kFrameModelMapKey,     kFrameMenuMapKey,   kFrameYOffsetKey,   kFrameWidth6k0mKey,
    kFrameWidth6k1mKey,    kFrameWidth8k0mKey, kFrameWidth8k1mKey, kFrameHeightKey};

// CHolder: the decoder does not read the version and reads in kHolderKeyReadOrder.
inline constexpr char kHolderHolderIDKey[] = "HolderID";
inline constexpr char kHolderAliasKey[] = "Alias";
inline constexpr char kHolderModelMapKey[] = "ModelMap";
inline constexpr char kHolderCourtesyMapKey[] = "CourtesyMap";
inline constexpr char kHolderFrameKey[] = "Frame";
inline constexpr char kHolderApertureNoKey[] = "ApertureNo";
inline constexpr char kHolderApertureKey[] = "Aperture";
inline constexpr char kHolderApertureOffsetKey[] = "ApertureOffset";
inline constexpr char kHolderIsPhysicalApertureKey[] = "IsPhysicalAperture";
inline constexpr char kHolderPhysicalOffsetKey[] = "PhysicalOffset";
inline constexpr char kHolderPhysicalWidthKey[] = "PhysicalWidth";
inline constexpr char kHolderPhysicalHeightKey[] = "PhysicalHeight";
inline constexpr std::array<std::string_view, 13> kHolderKeyOrder{
    kStreamableVersionKey,        kHolderHolderIDKey,       kHolderAliasKey,
    kHolderModelMapKey,           kHolderCourtesyMapKey,    kHolderFrameKey,
    kHolderApertureNoKey,         kHolderApertureKey,       kHolderApertureOffsetKey,
    kHolderIsPhysicalApertureKey, kHolderPhysicalOffsetKey, kHolderPhysicalWidthKey,
    kHolderPhysicalHeightKey};
inline constexpr std::array<std::string_view, 12> kHolderKeyReadOrder{
    kHolderHolderIDKey,       kHolderAliasKey,          kHolderModelMapKey,      kHolderCourtesyMapKey,
    kHolderFrameKey,          kHolderApertureNoKey,     kHolderApertureKey,      kHolderIsPhysicalApertureKey,
    kHolderApertureOffsetKey, kHolderPhysicalOffsetKey, kHolderPhysicalWidthKey, kHolderPhysicalHeightKey};

// CFrameManager: version, then the frame list, then the holder list.
inline constexpr char kFrameManagerFramesKey[] = "Frames";
inline constexpr char kFrameManagerHoldersKey[] = "Holders";
inline constexpr std::array<std::string_view, 3> kFrameManagerKeyOrder{
    kStreamableVersionKey, kFrameManagerFramesKey, kFrameManagerHoldersKey};

// messages.xml: the whole catalogue is the message factory stored under this one key.
inline constexpr char kMessageCatalogueMessagesKey[] = "Messages";

// Placeholder names of the colour manager's three default output profiles (kinds 1 RGB,
// 2 CMYK, 3 grey).
inline constexpr char kDefaultRGBProfileName[] = ".dfR:";
inline constexpr char kDefaultCMYKProfileName[] = ".dfC:";
inline constexpr char kDefaultGrayProfileName[] = ".dfG:";
