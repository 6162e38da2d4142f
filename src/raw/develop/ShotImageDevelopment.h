// Pieces of the development of a captured shot image: the normalising of clipped pixels, the
// disk means of the halo repair around them, and the half-size preview of the developed image.
#pragma once

#include <cstdint>

class CRawShotImage;
class CTaskQueues;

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
