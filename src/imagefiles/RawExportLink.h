// What the exports of a raw file ask of the raw development above the image files: before a
// single shot's mosaic is written into a DNG, the seam between the sensor halves and the
// lateral chromatic aberration are corrected; a capture's EXIF record goes into the exported
// image's directory. The capture folder implements it and the program installs it at start-up
// (InstallRawExportLink in camera/capture/RawExportDevelopment.h). Without it a DNG keeps the
// mosaic as it was read and no EXIF record is written.
#pragma once

#include <cstdint>

class CImageFileDirectory;
class CRawImageFile;
struct StitchState;

class IRawExportLink {
public:
    virtual ~IRawExportLink() = default;
    // The seam of a plain mosaic buffer (width x height, phase 0) corrected in place;
    // `seamColumn` is the first column of the right half, `gain` the factor the samples were
    // scaled by, `backType` the camera type.
    virtual void CorrectStitch(std::uint16_t* samples, StitchState* state, int width, int height, int seamColumn,
                               double gain, int backType) = 0;
    // The lateral chromatic aberration of a single shot of the camera type, corrected on its
    // mosaic (width x height) with the file's lens and current setting.
    virtual void CorrectAberration(CRawImageFile* raw, int cameraType, std::uint16_t* samples, int width,
                                   int height) = 0;
    // The EXIF entries of the file's capture, written into the directory.
    virtual void WriteExif(CRawImageFile* raw, CImageFileDirectory* target) = 0;
};

// The installed link (not owned), or null.
IRawExportLink* GetRawExportLink();
void SetRawExportLink(IRawExportLink* link);
