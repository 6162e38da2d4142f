// Key names of the K40 camera card records and of the point record CXPoint.
// Every key here is read without a presence test.
#pragma once

#include <array>
#include <string_view>

#include "tables/CoreRecordKeys.h"

// CK40_Date: all integers. Minute and second are "min" and "sec", unlike CDateTime.
inline constexpr char kK40DateYearKey[] = "Year";
inline constexpr char kK40DateMonthKey[] = "Month";
inline constexpr char kK40DateDayKey[] = "Day";
inline constexpr char kK40DateHourKey[] = "Hour";
inline constexpr char kK40DateMinuteKey[] = "min";
inline constexpr char kK40DateSecondKey[] = "sec";
inline constexpr std::array<std::string_view, 7> kK40DateKeyOrder{
    kStreamableVersionKey, kK40DateYearKey,   kK40DateMonthKey, kK40DateDayKey,
    kK40DateHourKey,       kK40DateMinuteKey, kK40DateSecondKey};

// CK40_FileData, the base of the card file records.
inline constexpr char kK40FileDataVersionKey[] = "Version";
inline constexpr char kK40FileDataSequenceKey[] = "Sequence";
inline constexpr char kK40FileDataDirIDKey[] = "DirID";
inline constexpr char kK40FileDataImageIDKey[] = "ImageID";
inline constexpr char kK40FileDataDataLocKey[] = "DataLoc";
inline constexpr char kK40FileDataShotIndexKey[] = "ShotIndex";
inline constexpr char kK40FileDataDateKey[] = "Date";
inline constexpr char kK40FileDataImageNameKey[] = "ImageName";
inline constexpr char kK40FileDataCtrlSNKey[] = "CtrlSN";
inline constexpr char kK40FileDataBackSNKey[] = "BackSN";
inline constexpr char kK40FileDataCCDSNKey[] = "CCDSN";
// "ImageName" is a field of this many bytes, not necessarily zero-terminated.
inline constexpr int kK40ImageNameFieldSize = 32;
inline constexpr std::array<std::string_view, 12> kK40FileDataKeyOrder{
    kStreamableVersionKey,    kK40FileDataVersionKey, kK40FileDataSequenceKey,  kK40FileDataDirIDKey,
    kK40FileDataImageIDKey,   kK40FileDataDataLocKey, kK40FileDataShotIndexKey, kK40FileDataDateKey,
    kK40FileDataImageNameKey, kK40FileDataCtrlSNKey,  kK40FileDataBackSNKey,    kK40FileDataCCDSNKey};

// CK40_ImageCaptureData: written after all keys of CK40_FileData. The image height's key
// is spelled with a lower-case h.
inline constexpr char kK40CaptureCCDKey[] = "CCD";
inline constexpr char kK40CaptureT0Key[] = "t0";
inline constexpr char kK40CaptureT1Key[] = "t1";
inline constexpr char kK40CaptureApertureKey[] = "Aperture";
inline constexpr char kK40CaptureShutterKey[] = "Shutter";
inline constexpr char kK40CaptureExposureTimeKey[] = "ExposureTime";
inline constexpr char kK40CaptureIntegrationTimeKey[] = "IntegrationTime";
inline constexpr char kK40CaptureOrientationKey[] = "Orientation";
inline constexpr char kK40CaptureCorrectionsKey[] = "Corrections";
inline constexpr char kK40CaptureErrorCodeKey[] = "ErrorCode";
inline constexpr char kK40CaptureWidthKey[] = "Width";
inline constexpr char kK40CaptureHeightKey[] = "height";
inline constexpr char kK40CaptureCropLeftKey[] = "CropLeft";
inline constexpr char kK40CaptureCropTopKey[] = "CropTop";
inline constexpr char kK40CaptureCropRightKey[] = "CropRight";
inline constexpr char kK40CaptureCropBottomKey[] = "CropBottom";
inline constexpr char kK40CapturePiezo0Key[] = "Piezo0";
inline constexpr char kK40CapturePiezo1Key[] = "Piezo1";
inline constexpr char kK40CapturePreviewTypeKey[] = "PreviewType";
inline constexpr char kK40CapturePreviewScaleKey[] = "PreviewScale";
inline constexpr char kK40CapturePreviewWidthKey[] = "PreviewWidth";
inline constexpr char kK40CapturePreviewHeightKey[] = "PreviewHeight";
inline constexpr char kK40CaptureFTimeKey[] = "FTime";
inline constexpr char kK40CaptureFRateKey[] = "FRate";
inline constexpr char kK40CaptureRRateKey[] = "RRate";
inline constexpr char kK40CapturePFRateKey[] = "PFRate";
inline constexpr std::array<std::string_view, 26> kK40ImageCaptureDataKeyOrder{kK40CaptureCCDKey,
                                                                               kK40CaptureT0Key,
                                                                               kK40CaptureT1Key,
                                                                               kK40CaptureApertureKey,
                                                                               kK40CaptureShutterKey,
                                                                               kK40CaptureExposureTimeKey,
                                                                               kK40CaptureIntegrationTimeKey,
                                                                               kK40CaptureOrientationKey,
                                                                               kK40CaptureCorrectionsKey,
                                                                               kK40CaptureErrorCodeKey,
                                                                               kK40CaptureWidthKey,
                                                                               kK40CaptureHeightKey,
                                                                               kK40CaptureCropLeftKey,
                                                                               kK40CaptureCropTopKey,
                                                                               kK40CaptureCropRightKey,
                                                                               kK40CaptureCropBottomKey,
                                                                               kK40CapturePiezo0Key,
                                                                               kK40CapturePiezo1Key,
                                                                               kK40CapturePreviewTypeKey,
                                                                               kK40CapturePreviewScaleKey,
                                                                               kK40CapturePreviewWidthKey,
                                                                               kK40CapturePreviewHeightKey,
                                                                               kK40CaptureFTimeKey,
                                                                               kK40CaptureFRateKey,
                                                                               kK40CaptureRRateKey,
                                                                               kK40CapturePFRateKey};

// CXPoint: two 32-bit coordinates.
inline constexpr char kXPointXKey[] = "PointX";
inline constexpr char kXPointYKey[] = "PointY";
inline constexpr std::array<std::string_view, 3> kXPointKeyOrder{kStreamableVersionKey, kXPointXKey,
                                                                 kXPointYKey};
