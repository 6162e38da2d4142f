// The shot correction with outside geometry and records: a calibration record read from the
// input, a capture record's geometry from the input, then the shot's words streamed through
// ReceiveShotData in chunks, and the rest of the input as a full frame through
// CorrectFullFrame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "camera/storage/RawShotCorrection.h"
#include "imagefiles/K40ImageCaptureData.h"

namespace {

std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    if (size < 24)
        return 0;
    // Header: record length, capture geometry (line width, height, crop left, crop top,
    // type, corrections), chunk size, mask.
    const std::size_t recordLength = std::min<std::size_t>(Word(data), size - 24);
    CK40_ImageCaptureData capture;
    capture.m_width = Word(data + 2);
    capture.m_height = Word(data + 4);
    capture.m_cropLeft = Word(data + 6);
    capture.m_cropTop = Word(data + 8);
    capture.m_ccd = data[10] % 8;
    capture.m_corrections = data[11];
    capture.m_fRate = Word(data + 12);
    capture.m_pfRate = Word(data + 14);
    const int chunk = std::max<int>(Word(data + 16), 1);
    const std::uint32_t mask = Word(data + 18) | (std::uint32_t(Word(data + 20)) << 16);
    const bool cropped = (data[22] & 1) != 0;
    const std::uint8_t* rest = data + 24;
    const std::size_t restSize = size - 24;

    CRawShotCorrection correction;
    correction.Init(nullptr, cropped);
    fuzz::CInputStream record(rest, recordLength);
    record.get()->SetBigEndian(false);
    correction.LoadCalibration(record.get(), (data[22] & 2) != 0);

    std::vector<std::uint16_t> words((restSize - recordLength) / 2);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = Word(rest + recordLength + 2 * i);

    // A buffer of the largest shot the preparation can make (5450 rows of 4090 pixels).
    static std::vector<std::uint16_t> pixels(std::size_t(4090) * 5450);
    capture.m_imageBuffer = pixels.data();
    if (correction.PrepareShot(&capture, pixels.size()))
        for (std::size_t at = 0; at < words.size(); at += std::size_t(chunk))
            correction.ReceiveShotData(words.data() + at,
                                       static_cast<int>(std::min<std::size_t>(chunk, words.size() - at)), true);

    const std::size_t frameWords = correction.FullFrameWords();
    if (frameWords > 0 && frameWords <= (std::size_t(1) << 22)) {
        std::vector<std::uint16_t> frame(frameWords, 0);
        for (std::size_t at = 0; at < words.size(); at += std::size_t(chunk))
            correction.CorrectFullFrame(words.data() + at, frame.data(),
                                        static_cast<int>(std::min<std::size_t>(chunk, words.size() - at)), mask);
    }
    correction.Free();
    return 0;
}
