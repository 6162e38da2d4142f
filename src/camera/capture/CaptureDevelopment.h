// Development of captured shots: a crop of a raw capture into 16-bit RGB (three samples a
// pixel, rows of the crop width), in one piece or in horizontal bands developed at once on
// several threads, each band widened by the noise reduction's margin so that the rows written
// are the same as those of a development in one piece; the reduced preview's factor and the
// preview region of the camera.
//
// The raw development (the preparation of a band's job and the development itself) is reached
// through CCropDevelopment (raw/develop/CropDevelopment.h); the bands run as CTaskProcessCrop
// tasks of its strip developer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "camera/capture/Camera.h"
#include "core/XRect.h"
#include "raw/develop/CropDevelopment.h"

class ICameraPreviewSink;

class CRawImageFile;
class CStream;
class CTaskQueues;

// The bands of `rows` rows from `top`: one band unless there are at least 2 threads, more
// than 250 rows and no "NoSmp"; then min(threads, rows / 250 + 1) bands of rows / n rows
// (the last to the bottom), widened by `margin` rows inside the crop.
std::vector<SCaptureBand> PlanCaptureBands(std::int32_t top, std::int32_t rows, int threads, std::int32_t margin,
                                           bool noSmp);
// The overlap of the bands: the Bayer noise reduction's margin for default settings.
std::int32_t GetCaptureBandMargin();
// 5, or with the setting on 16 for strength 0 and 16 + (strength + 4 within 14..44).
std::int32_t ComputeCaptureFilterLevel(bool settingOn, std::int32_t strength);
// The strength handed to every band: 0 with flag 0x1000, else the stored value, 20 for 0.
std::int32_t CaptureStrengthFromInfo(std::uint32_t flags, std::int32_t stored);
// The factor of a development request from a correction's EV, which holds the exposure as a
// linear factor (1.0: none): the EV itself, 1.0 for one that is not a positive number.
double ExposureFactorOf(double ev);

// Develops the crop (in bands where it pays) and writes it to `output` when given, in blocks
// of a twentieth of the first band rounded up to 32768 samples. False on a cancel, a failed
// preparation or development, a crop outside the image or memory that cannot be had.
bool DevelopCaptureCrop(CStream* output, CRawImageFile* rawImage, const SCropDevelopRequest& request,
                        CCropDevelopment& development);
// The same development in one piece into `destination` (crop width x height x 3 samples).
bool DevelopCaptureCropSingle(std::uint16_t* destination, CRawImageFile* rawImage,
                              const SCropDevelopRequest& request, CCropDevelopment& development);

// The reduction factor of a capture preview of an image of width x height, turned by
// `rotation`, of capture `kind`, for the requested size (0: none).
int ChooseCapturePreviewFactor(std::int32_t width, std::int32_t height, int rotation, int kind,
                               std::int32_t requestedWidth, std::int32_t requestedHeight);

// A reduced preview of the whole raw image: `width` and `height` in: the requested size (0:
// none), out: the preview's. None when the image cannot be prepared or memory is short.
std::unique_ptr<std::uint16_t[]> MakeCapturePreview(CCamera& camera, CRawImageFile* rawImage, std::int32_t& width,
                                                    std::int32_t& height, bool applyStitch, std::int32_t stitchValue,
                                                    CCropDevelopment& development);
// The same for a sensor of the given type (the camera's own in the form above): its seam at
// column 3271 for type 8, 3631 for type 9, found by detection for the others.
std::unique_ptr<std::uint16_t[]> MakeCapturePreview(int sensorType, CRawImageFile* rawImage, std::int32_t& width,
                                                    std::int32_t& height, bool applyStitch, std::int32_t stitchValue,
                                                    CCropDevelopment& development);

// ---- The capture the camera holds (CaptureDevelopmentState.cpp) ----
// Prepares the development of a new capture: 0, or -1 without a raw image, while the camera's
// image flags hold 0x8000, or when the raw image cannot be prepared (the second buffer is
// released then). Sets the camera's mode from the capture kind and the state to 5.
int StartCaptureDevelopment(CRawImageFile* rawImage, CCamera& camera, bool& started, CCropDevelopment& development);
// Develops the capture into the camera's image buffer; the camera's development state.
int DevelopCurrentCapture(CTaskQueues* queues, CCamera& camera, int option, CRawImageFile* rawImage,
                          CCropDevelopment* development);
// In development mode 2, makes the native-size copy of the developed picture (the buffer in use)
// in the camera's image buffer, each pixel the rounded mean of its 2 x 2 block (the shot
// development's half-size picture); false when there is nothing to copy or the copy does not fit.
bool MakeNativeSizeImage(CCamera& camera);
// The developed picture handed on: its size, samples and line length in bytes.
struct SCapturePictureInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    const std::uint16_t* image = nullptr;
    std::int32_t lineLength = 0;
};
// The developed picture's size: the raw geometry without margins, turned for 90 and 270
// degrees, doubled for sixteen-shot captures; false without geometry.
bool GetDevelopedPictureSize(const CCamera& camera, std::int32_t& width, std::int32_t& height);
// Hands the developed picture to a raw file whole, or piece by piece (`chunkBytes` a call,
// answering 12 while pieces remain, then 2), and describes it in `info`. Other answers: the
// development state when the picture is not developed.
int WriteCaptureToRawFile(CRawImageFile* rawFile, CCamera& camera, SCapturePictureInfo& info, bool whole,
                          std::uint32_t chunkBytes);

// The crop stored with a shot: the active area of the older capture record (entry 46274, used
// when its payload is shorter than 485 bytes) as left, top, right, bottom; else empty.
CXRect ReadCaptureCropRect(CRawImageFile* rawFile);
// True when the stored crop is not empty and covers no more pixels than the camera's sensor.
bool IsCropWithinSensor(const CCamera& camera, CRawImageFile* rawFile);

// The preview region of a raw image without its margins and its sub-sampling step.
struct SPreviewRegion {
    ICameraPreviewSink* sink = nullptr;
    CXRect region;
    std::int32_t step = 2;
    std::int32_t reducedWidth = 0;
    std::int32_t reducedHeight = 0;
};
// The capture flow hands the camera its preview with this: the sink that takes the binned
// rows, the region and the step rounded up to an even number (at least 2). The camera keeps
// all three (CCamera::SetPreviewParameters); the step is the one its exposures ask the back
// for and its shots are binned by.
SPreviewRegion SetPreviewRegion(CCamera& camera, ICameraPreviewSink* sink, std::int32_t step, const CXRect& region);
