// A small RGB preview made straight from streamed 16-bit Bayer samples: each colour is summed
// over square bins, the brightest sample of each colour per bin is optionally dropped, three
// fixed-point gains (4.12) are applied and one RGB pixel per bin lands in the preview,
// turned by 0, 90, 180 or 270 degrees. The samples may arrive in chunks of any size.
#pragma once

#include <cstdint>
#include <vector>

// Post-processing of finished preview pixels, in place (source and destination may match).
class CPreviewPixelProcessor {
public:
    virtual ~CPreviewPixelProcessor() = default;
    virtual void ProcessPixels(const std::uint16_t* source, std::uint16_t* destination, int pixelCount) = 0;
};

struct BayerPreviewBinner {
    std::int32_t inputWidth = 0;
    std::int32_t inputHeight = 0;
    std::int32_t outputWidth = 0;
    std::int32_t outputHeight = 0;
    // Always even.
    std::int32_t binSize = 0;
    std::int32_t originX = 0;
    std::int32_t originY = 0;
    // In 16-bit units, set by the rotation.
    std::int32_t pixelStep = 0;
    std::int32_t lineStep = 0;
    std::int32_t pixelsPerLine = 0;
    std::int32_t lineCount = 0;
    // Samples consumed since the start of the image.
    std::int32_t position = 0;
    // 4.12 fixed point with the per-bin sample count folded in.
    std::int32_t gainRed = 0;
    std::int32_t gainGreen = 0;
    std::int32_t gainBlue = 0;
    CPreviewPixelProcessor* pixelProcessor = nullptr;
    // outputWidth x outputHeight RGB triples, owned by the caller.
    std::uint16_t* output = nullptr;
    std::uint16_t* lineStart = nullptr;
    // Red, green, blue per bin of an input row.
    std::vector<std::int32_t> sums;
    // Red, first green, second green, blue per bin; empty without max rejection.
    std::vector<std::uint16_t> maxima;
    std::uint8_t maxRejection = 0;
};

// Sets up the binner with gains 1.0; max rejection is on unless the debug key
// "maxminpreviewfilter" is set. Refuses (false, nothing usable) sizes that are not positive,
// a rotation other than 0, 90, 180 or 270, and more pixels per line than bins per row.
bool InitBayerPreviewBinner(BayerPreviewBinner& binner, int width, int height, int outputWidth, int outputHeight,
                            int binSize, int originX, int originY, std::uint16_t* output, int rotation);
// The origin is (4, 4) for sensor modes 0 and 1, (0, 0) otherwise.
bool InitBayerPreviewBinnerForMode(BayerPreviewBinner& binner, int sensorMode, int width, int height,
                                   int outputWidth, int outputHeight, int binSize, std::uint16_t* output,
                                   int rotation);
void SetPreviewBinnerOrigin(BayerPreviewBinner& binner, int originX, int originY);
void SetPreviewGains(BayerPreviewBinner& binner, double red, double green, double blue);
// Multiplies the gains by the power of two (1 to 128) that matches an exposure factor.
void ScalePreviewGains(BayerPreviewBinner& binner, double factor);
void SetPreviewPixelProcessor(BayerPreviewBinner& binner, CPreviewPixelProcessor* processor);
// Consumes the next `count` samples of the image in raster order; samples past the image's
// end are ignored.
void BinBayerPreviewPixels(BayerPreviewBinner& binner, int count, const std::uint16_t* samples);
void FreeBayerPreviewBinner(BayerPreviewBinner& binner);
