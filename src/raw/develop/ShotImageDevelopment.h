// The development of a captured shot image into the finished 16-bit RGB image: the choice of
// the one-shot method, the chroma spike passes, the compaction of frame-layout results, the
// four- and sixteen-shot roads, the halo repair around clipped pixels with the colour
// conversion of every row, and the half-size preview of the developed image.
#pragma once

#include <cstddef>
#include <cstdint>

class CCameraPreferences;
class CRawShotImage;
class CTaskQueues;

// Bits of the capture flow's flag word that the development reads.
constexpr std::uint32_t kCaptureSixteenShotSmooth = 0x1000;
constexpr std::uint32_t kCaptureNoCrosstalkEstimate = 0x2000;

// The one-shot method number for the preferences' method byte (7 without preferences): 7
// and 32 or more develop as 20, which is 21 when the quick flag is clear.
int SelectShotDevelopmentMethod(const CCameraPreferences* preferences, bool quick);

// Develops the shot image into `developed` (active width x active height RGB pixels, rotated;
// the one-shot methods 12, 15, 16 and those that only compact first write the whole frame
// there, so the buffer holds width x height pixels of the frame for them). `work` is scratch
// of at least max(138 x width, 685500) bytes. `captureFlags` is the capture flow's flag word;
// `composite` says that the multi-shot was assembled in a composite. False when cancelled
// (the image is then partly written and partly converted).
bool DevelopShotImage(CRawShotImage& image, std::uint8_t* work, std::size_t workBytes, std::uint16_t* developed,
                      CTaskQueues* progress, bool quick, std::uint32_t captureFlags, bool composite);
// The one-shot stage: false when cancelled; `done` is set when the colours were converted too.
bool DevelopOneShotFrame(CRawShotImage& image, std::uint16_t* developed, CTaskQueues* progress, bool quick,
                         std::uint32_t captureFlags, bool composite, std::uint8_t* work, std::size_t workBytes,
                         bool& done);

// One pixel of a chroma spike pass over (luminance, difference, difference) pixels: `along` is
// the sample step to the neighbour three pixels along the pass, `across` the step from that
// neighbour to the one beside it, `rowSamples` the row stride for the 7 x 7 mean. True when a
// difference changed.
bool SuppressChromaSpikes(std::uint16_t* pixel, std::ptrdiff_t along, std::ptrdiff_t across, std::ptrdiff_t rowSamples);
// The two passes over a frame of (luminance, difference) pixels, `width` pixels a row.
void RunChromaSpikePasses(std::uint16_t* pixels, int width, int height);

// The halo repair of radius `radius` around the clipped pixels of the shot image's clipping
// mask and the colour conversion of every row, over the active-size developed image. The
// radius is lowered until its rings fit into `work`. Progress from `base` to `end` (absolute
// positions; `offset` is the one the sink counts from). False when cancelled. The repair runs
// on `threads` threads side by side (0: by the frame's size and the cores), which take bands of
// rows from a common store, each band giving the bytes of the one-piece finish.
bool FinishShotDevelopment(CRawShotImage& image, std::uint16_t* developed, std::uint8_t* work, std::size_t workBytes,
                           int radius, CTaskQueues* progress, int offset, int base, int end, int threads = 0);
// The largest radius up to `radius` whose rings fit into `workBytes` for rows of `width` pixels.
int FitHaloRadius(int radius, int width, std::size_t workBytes);

// A pixel whose largest sample exceeds 1000 is scaled so that the largest becomes 65535.
void NormalizeClippedPixel(std::uint16_t* pixel);
// The mean over the disk of radius `radius` around `source` (rows `stride` samples apart):
// for m of 2 or more the 3 x 3 centre counts twice; for m of 0 or 1 every pixel once. The
// disk is limited to the `columnsLeft`..`columnsRight` and `rowsAbove`..`rowsBelow` pixels
// that exist around the source, so it never reads outside the image.
void AverageHaloDisk(const std::uint16_t* source, int m, std::uint16_t* destination, int stride, int radius,
                     int columnsLeft, int columnsRight, int rowsAbove, int rowsBelow);
// Half the developed width and height, each pixel the rounded mean of a 2 x 2 block; the
// cancel query is polled every 25 preview rows and ends the loop.
void MakeHalfSizePreview(const CRawShotImage& image, std::uint16_t* preview, const std::uint16_t* developed,
                         CTaskQueues* progress);
// The same over a developed picture of the given size (a capture developed from its raw file,
// whose size is the capture's rather than the shot image's); an odd last row or column is
// left out.
void MakeHalfSizePreview(std::int32_t width, std::int32_t height, std::uint16_t* preview,
                         const std::uint16_t* developed, CTaskQueues* progress);
