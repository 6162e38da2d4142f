// The small pictures a camera back sends of its own, turned into 16-bit RGB pictures in the
// shot's orientation for the raw shot image's preview sink: the hardware preview attached to
// a shot and the frames of live video. Also the sink's set-up and the preparation of a shot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raw/develop/CaptureFrame.h"

class CK40_ImageCaptureData;

// What the preview window asks for: the callback, a step (1 or more) and the region in
// sensor coordinates (bottom and right exclusive).
struct SPreviewRequest {
    SPreviewSink::Callback callback = nullptr;
    std::int32_t step = 4;
    std::int32_t top = 0;
    std::int32_t left = 0;
    std::int32_t bottom = 0;
    std::int32_t right = 0;
};

// The parts of a live-video frame's header that the development reads.
struct SLiveVideoFrameHeader {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t rotation = 0; // degrees
    double exposure = 1.0;      // exposure factor
    std::int32_t kind = 0;      // 8 and 9: raw two-channel frames; others RGB
    std::uint16_t referenceWidth = 0;
    std::uint16_t referenceHeight = 0;
};

// The step used (even, 2 to 16), the sink's picture sized for the active area at that step
// (turned), the region, step and callback stored and the rows delivered cleared.
void SetPreviewSink(CRawShotImage& image, const SPreviewRequest& request);
// Prepares the image for a shot: the shot mode; with preferences and a raw colour correction
// the sensor kind's colour matrix (not for kind 7) with a rebuilt tone curve, the movement and
// light-change tolerances and the colour matrix record; bytes corrected, the sink (when a
// request is given), no external handler, no movement, and the shot's rotation.
void SetShotPreviewParameters(std::int32_t shotMode, CRawShotImage& image, const SPreviewRequest* request,
                              int sensorKind, double angle);
// The 8-bit preview code through the backs' piecewise linear companding curve.
std::uint16_t ExpandPreviewCode(std::uint8_t code);
// Decodes the hardware preview of `byteCount` bytes described by the capture record (kind,
// size, angle) and hands the picture to the callback; a preview whose size needs more bytes
// than delivered is dropped. `brighten` shifts every sample left (at most 16 bits); `crop`
// drops height / 8 rows at each end.
void DevelopHardwarePreview(CRawShotImage& image, const std::uint8_t* pixels, std::size_t byteCount,
                            const CK40_ImageCaptureData& record, int brighten, bool crop);
// Develops one live-video frame of `byteCount` bytes (3 x width 16-bit samples a row, the
// first row the black reference) and hands it to the callback; the reference block (null or
// 3 x its width samples a row, `referenceBytes` bytes) follows the black level of raw
// two-channel frames. `gains` are red, green and blue; `calibration` the two mixing values
// (null: 0); `referenceLevels` the two channel reference levels (null: 0x8000).
void DevelopLiveVideoFrame(const SLiveVideoFrameHeader& header, CRawShotImage& image, const std::uint8_t* pixels,
                           std::size_t byteCount, const double* gains, const std::uint8_t* reference,
                           std::size_t referenceBytes, const std::int16_t* calibration,
                           const std::uint16_t* referenceLevels);
