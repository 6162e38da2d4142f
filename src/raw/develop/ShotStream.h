// The temporary shot stream of a sixteen-shot series too large for memory: every raw shot is
// written, reoriented and annotated, in 2 MiB blocks to the composite's temporary stream, and
// the composite is later composed from it band by band and written out row by row. Also the
// Bayer mosaic taken back out of a composite.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

class CCamera;
class CMultiShotComposite;
class CProgress;
class CRawShotImage;
class CStream;
struct CalibrationRecord;

inline constexpr std::uint32_t kShotStreamBlock = 2097152;
inline constexpr int kShotStreamHeader = 128;

// Appends the shot to the composite's temporary stream (created at the first shot). False
// when there is no stream or when cancelled.
bool WriteShotToStream(CMultiShotComposite& composite, CRawShotImage& shot, CProgress* progress, int mode);

// Samples the buffers of ComposeFromStream must hold for the stream's shots: the band buffer
// (a band plus the overlap rows) and the line buffer (the lines of a band of every shot plus
// a saved line per shot). False when the stream holds no usable first shot.
bool GetComposeBufferSizes(CStream* stream, std::size_t& bandSamples, std::size_t& lineSamples);
// Reads the sixteen shots back and writes the composite's rows (6 x line length samples each,
// big-endian when `swap`) to `output`. False when cancelled, when the stream holds fewer than
// sixteen shots or when a buffer is smaller than GetComposeBufferSizes asks.
bool ComposeFromStream(CCamera* camera, std::uint16_t* bandBuffer, std::size_t bandSamples, CStream* output,
                       CStream* stream, std::uint16_t* lineBuffer, std::size_t lineSamples, bool swap,
                       CProgress* progress);
// The same with the calibration record of the pixel pass given (null: none).
bool ComposeFromStreamWith(const CalibrationRecord* record, std::uint16_t* bandBuffer, std::size_t bandSamples,
                           CStream* output, CStream* stream, std::uint16_t* lineBuffer, std::size_t lineSamples,
                           bool swap, CProgress* progress);

// A shot's level matching divides each sample's scaled level by the shot's current level: the
// quotient truncated toward zero, saturated at +-2^21 (far past every 16-bit result it feeds).
// A dividend clamped to 2^21 x |divisor| fits a double's 52 bits, and the rounded quotient of
// two exact doubles below 2^21 never crosses an integer (its distance from one is at least
// 1/|divisor| >= 2^-31, the rounding at most 2^-33): the same result as the integer division,
// at the cost of a floating division.
class CStreamLevelScale {
public:
    explicit CStreamLevelScale(std::int32_t divisor)
        : m_limit((divisor < 0 ? -static_cast<std::int64_t>(divisor) : divisor) << 21),
          m_divisor(divisor == 0 ? 1.0 : static_cast<double>(divisor)) {}
    std::int64_t Of(std::int64_t dividend) const {
        return static_cast<std::int64_t>(static_cast<double>(std::clamp(dividend, -m_limit, m_limit)) / m_divisor);
    }

private:
    std::int64_t m_limit;
    double m_divisor;
};

// Fills the active area of the mosaic's raw frame from the composite.
void ExtractMosaic(const CMultiShotComposite& composite, CRawShotImage& mosaic);
