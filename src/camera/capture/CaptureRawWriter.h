// The writer that stores a developed tethered capture in the program's raw file: thumbnail,
// source information with the capture record, raw samples, burnout map and the developed
// 16-bit RGB image (big-endian in the file). Progress runs through the camera's progress
// range: advancing by a fifth moves `from` a fifth of the way to `to`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "camera/capture/Camera.h"
#include "camera/storage/CaptureFileWrites.h"

class CProgress;
class CRawImageFile;

// Advances the range's start by a fifth of what is left and reports the new position.
void AdvanceProgressFifth(CCamera::SProgressRange& range);

// What the writer takes of the capture beyond the camera.
struct SCaptureWrite {
    const std::uint16_t* image = nullptr; // developed RGB16, width x height x 3
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool appendImage = true;
    bool writeBurnout = true;
    bool rawFromCamera = false;
    bool storeGains = true;
    bool forceFullWrite = false;
    // A single shot's raw data is one mosaic sample per pixel (the capture record's sample
    // layout 1).
    bool singleShot = false;
    std::uint32_t outSize = 0;
};

void WriteCaptureToRawFile(CCamera& camera, CRawImageFile* file, CCamera::SProgressRange& range,
                           SCaptureWrite& capture);
void SaveCaptureToRawFile(CRawImageFile* file, CCamera& camera, CCamera::SProgressRange& range,
                          SCaptureWrite& capture);
// The development of a capture, as the raw development pipeline gives it.
class ICaptureDevelopment {
public:
    virtual ~ICaptureDevelopment() = default;
    // The developed image's size.
    virtual void GetDevelopedSize(std::int32_t& width, std::int32_t& height) = 0;
    // The developed RGB16 image when there is one already; else null.
    virtual const std::uint16_t* GetDevelopedImage() = 0;
    // Develops into the caller's buffer of width x height x 3 samples; false on failure.
    virtual bool DevelopCaptureImage(std::uint16_t* image, CProgress* progress) = 0;
};

// A capture waiting for development and saving.
struct SCaptureJob {
    enum EStatus : int { kPending = 0, kDone = 2, kCancelled = 3 };
    CRawImageFile* file = nullptr;
    int status = kPending;
    ICaptureDevelopment* development = nullptr;
};

// Develops the capture (unless it is developed already) and saves it into the job's raw
// file with its gains; the job's status becomes 3 when cancelled, else 2. True when not
// cancelled.
bool DevelopAndSaveCapture(CCamera& camera, SCaptureJob& job, CCamera::SProgressRange& range);

// Stores the mode word in the file's capture record (read first when missing) and saves.
void SetCaptureModeWord(CRawImageFile* file, std::uint16_t word);
// Clears bit 0x400 of the capture record's mode word and stores the capture frame's three
// neutral gains as the record's channel gains.
void StoreCaptureGains(CRawImageFile* file, CCamera& camera);
