// Key names of the support records of camera shots and of their history, in writing
// order.
#pragma once

#include <array>
#include <string_view>

#include "tables/CoreRecordKeys.h"

// CSupportInfo.
inline constexpr char kSupportInfoIdKey[] = "Info ID";
inline constexpr char kSupportImageNameKey[] = "ImageName";
inline constexpr char kSupportImageIDKey[] = "ImageID";
inline constexpr char kSupportBackSerialKey[] = "BackSerial";
inline constexpr char kSupportCaptureKey[] = "Capture";
inline constexpr char kSupportPreImageVarKey[] = "PreImageVar";
inline constexpr char kSupportPreImageThresholdKey[] = "PreImageThreshold";
inline constexpr char kSupportPreImageDetectCountKey[] = "PreImageDetectCount";
inline constexpr char kSupportPreImageStatusKey[] = "PreImageStatus";
inline constexpr char kSupportPreImageColCountKey[] = "PreImageColCount";
inline constexpr char kSupportPreImageColPointsKey[] = "PreImageColPoints";
inline constexpr char kSupportCCDColCountKey[] = "CCDColCount";
inline constexpr char kSupportCCDColPointsKey[] = "CCDColPoints";
inline constexpr std::array<std::string_view, 14> kSupportInfoKeyOrder{
    kStreamableVersionKey,          kSupportInfoIdKey,
    kSupportImageNameKey,           kSupportImageIDKey,
    kSupportBackSerialKey,          kSupportCaptureKey,
    kSupportPreImageVarKey,         kSupportPreImageThresholdKey,
    kSupportPreImageDetectCountKey, kSupportPreImageStatusKey,
    kSupportPreImageColCountKey,    kSupportPreImageColPointsKey,
    kSupportCCDColCountKey,         kSupportCCDColPointsKey};

// CSupportInfoHistory. The array key is spelled so in every stored history.
inline constexpr char kSupportHistoryCountKey[] = "HistoryCount";
inline constexpr char kSupportHistoryKey[] = "Histroy";
// Defined for the history's index; nothing writes it.
inline constexpr char kSupportHistoryIndexKey[] = "HistoryIndex";
