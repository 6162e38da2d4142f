// Finishing of a multi-shot image assembled in a raw shot image's developed image: the two
// filters of the composite finishing rewritten for the shot image, and the dark-frame noise
// statistics whose result sets the dark-chroma thresholds.
#pragma once

#include <cstddef>
#include <cstdint>

class CRawShotImage;
class CTaskQueues;

// `work` holds at least max(138 x frame width, 685500) bytes. True when done, false when
// cancelled.
bool FinishShotImage(CRawShotImage& image, std::uint16_t* developed, std::uint8_t* work, std::size_t workBytes,
                     CTaskQueues* progress);
bool FinishShotImageSmooth(CRawShotImage& image, std::uint16_t* developed, std::uint8_t* work,
                           std::size_t workBytes, CTaskQueues* progress);
// The work buffer the finishing asks for: max(138 x frame width, 685500) bytes.
std::size_t ShotImageFinishingWorkBytes(const CRawShotImage& image);
// Sets the image's noise mean and level from the active area of its dark frame.
void MeasureDarkNoise(CRawShotImage& image, bool wholeArea);
// t = 3 sqrt(min(noise level, 100)) + 20: low t, high 4t; false without a noise level or
// with the dark-chroma switch off.
bool GetDarkChromaThresholds(const CRawShotImage& image, std::uint16_t& low, std::uint16_t& high);
