// Shot files that become raw files of the program with the contents of a transfer from the
// back: DNG and raw files a type-7 back wrote to its card (read through a card reader or
// fetched whole from the back), and the exported shot files of a card export ("ibi": a
// 64-byte header, the shot's small record and the back's raw words).
#pragma once

#include <cstdint>

#include "camera/storage/K40CardFileHeader.h"
#include "core/FileSpec.h"

class CK40_ImageCaptureData;
class CK40_ImageData;
class CProgress;
class CRawImageFile;
class CRawShotCorrection;
class CStream;
class K40Transfer;

// A capture folder entry that holds a shot file.
struct SK40ShotSource {
    enum EKind : int { kShotFile = 1, kCardFile = 2, kExportedShot = 3 };
    CK40_ImageData* record = nullptr;
    int kind = kShotFile;
    CFileSpec spec;
    // Exported shots: the export header (its last value the serial of the back that was
    // exported) and that serial.
    CK40_CardFileHeader header;
    std::uint32_t backSerial = 0;
};

// 0, -1 refused (camera busy state, record error flags), -2 cancelled, -14 no calibration.
int DevelopShotFile(K40Transfer& transfer, SK40ShotSource& source, CRawImageFile* destination, CProgress* progress);
// 0, or -1 when the record's error flags are set (the file is still written).
int DevelopExportedShot(CProgress* progress, SK40ShotSource& source, K40Transfer& transfer,
                        CRawImageFile* destination);
// The shot's raw words of an exported file into the raw-data stream: 0, -1 when the file
// cannot be opened or holds fewer words than the record's image.
// With a correction, the words go through it and the raw-data stream receives the corrected
// shot it leaves in `corrected`'s image buffer.
int ReadExportedShot(const CFileSpec& spec, const CK40_ImageData& record, CStream* rawData,
                     CRawShotCorrection* correction = nullptr, const CK40_ImageCaptureData* corrected = nullptr);
// The calibration folder of an exported shot's back serial; serial 0 reports "Unable to
// locate calibration file. Using default." and names the default folder.
CFileSpec ExportedShotCalibrationFolder(std::uint32_t serial);
// 2 for a firmware new enough for the second data generation, else 0.
int GetFirmwareGeneration(const char* version, int modelCode);
