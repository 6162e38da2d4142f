// Copies a chunk of shot lines whose first line, line count and width come from the input
// into a preview buffer of a size from the input: nothing may land outside the buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ui/previewwindow/CaptureChunk.h"

namespace {

int TakeInt(const std::uint8_t*& data, std::size_t& size) {
    std::int16_t value = 0;
    if (size >= sizeof value) {
        std::memcpy(&value, data, sizeof value);
        data += sizeof value;
        size -= sizeof value;
    }
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int firstLine = TakeInt(data, size);
    const int lineCount = TakeInt(data, size);
    const int width = TakeInt(data, size);
    const int bufferWidth = TakeInt(data, size) & 0xFF;
    const int bufferLines = TakeInt(data, size) & 0xFF;
    const bool throughLineBuffer = (TakeInt(data, size) & 1) != 0;
    // The chunk holds what the flow delivered: lineCount lines of width pixels, when both
    // are positive and small enough to build here.
    if (lineCount <= 0 || width <= 0 || static_cast<long>(lineCount) * width > 65536)
        return 0;
    std::vector<std::uint16_t> lines(static_cast<std::size_t>(lineCount) * width * 3, 0x1234);
    std::vector<std::uint16_t> buffer(static_cast<std::size_t>(bufferWidth) * bufferLines * 3);
    std::vector<std::uint16_t> lineBuffer(static_cast<std::size_t>(bufferWidth) * 3 + 1);
    CopyCaptureChunk(lines.data(), firstLine, lineCount, width, buffer.empty() ? nullptr : buffer.data(), bufferWidth,
                     bufferLines, throughLineBuffer ? lineBuffer.data() : nullptr,
                     [](const std::uint16_t* source, std::uint16_t* target, int columns) {
                         std::memcpy(target, source, static_cast<std::size_t>(columns) * 3 * sizeof *source);
                     });
    return 0;
}
