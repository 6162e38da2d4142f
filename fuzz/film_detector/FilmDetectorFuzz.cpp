// Scan lines given to the film detector: a 16-byte head (options, line width, analysed
// stretch, resolutions, picture and gap length, range) and then whole lines of RGB samples
// (16-bit, little end first), each added and analysed, followed by every query.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "film/FilmDetector.h"

namespace {

std::uint16_t FilmWord(const std::uint8_t* data) {
    return static_cast<std::uint16_t>(data[0] | data[1] << 8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 16)
        return 0;
    const std::uint32_t options = data[0] & 31;
    const std::uint32_t width = FilmWord(data + 1) % 2049;
    const std::uint32_t start = FilmWord(data + 3);
    const std::uint32_t count = FilmWord(data + 5);
    const float horizontalDpi = FilmWord(data + 7) % 4001;
    const float verticalDpi = FilmWord(data + 9) % 4001;
    const float frameLength = data[11] / 10.0f;
    const float gapLength = data[12] / 10.0f;
    const bool wideRange = data[13] & 1;
    const std::uint8_t* body = data + 16;
    const std::size_t lineBytes = static_cast<std::size_t>(width) * 6;

    CFilmDetector detector(options, width, start, count, horizontalDpi, verticalDpi, wideRange);
    detector.fFrameLength = frameLength;
    detector.fGapLength = gapLength;
    detector.Reset();
    std::vector<std::uint16_t> line(static_cast<std::size_t>(width) * 3);
    std::array<std::int32_t, 3> means{};
    for (std::size_t offset = 0; lineBytes != 0 && offset + lineBytes <= size - 16; offset += lineBytes) {
        std::memcpy(line.data(), body + offset, lineBytes);
        detector.AddAndAnalyzeLine(line.data());
        detector.IsEdgeLine(means, (data[14] & 1) != 0);
    }
    detector.Evaluate();
    std::int32_t points[3] = {0, 0, 0};
    detector.GetPercentiles(points, data[15] * 4);
    detector.FindFocusLine();
    std::array<std::int32_t, 3> reference{0, 0, 0};
    detector.GetFirstFrameStart(reference);
    detector.GetFirstFrameStart(reference);
    detector.GetFrameStartFromDivisions();
    return 0;
}
