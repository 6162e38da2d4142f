#include "ui/previewwindow/CaptureChunk.h"

#include <algorithm>
#include <cstddef>

SCaptureChunkCut CutCaptureChunk(int firstLine, int lineCount, int width, int bufferWidth, int bufferLines) {
    SCaptureChunkCut cut;
    if (firstLine < 0 || lineCount <= 0 || width <= 0 || bufferWidth <= 0 || bufferLines <= 0 ||
        firstLine >= bufferLines)
        return cut;
    cut.rows = std::min(lineCount, bufferLines - firstLine);
    cut.columns = std::min(width, bufferWidth);
    return cut;
}

int CopyCaptureChunk(const std::uint16_t* lines, int firstLine, int lineCount, int width, std::uint16_t* buffer,
                     int bufferWidth, int bufferLines, std::uint16_t* lineBuffer, const CCaptureLineConverter& convert) {
    const SCaptureChunkCut cut = CutCaptureChunk(firstLine, lineCount, width, bufferWidth, bufferLines);
    if (!lines || !buffer || cut.rows == 0)
        return 0;
    const std::size_t lineSamples = static_cast<std::size_t>(cut.columns) * 3;
    for (int row = 0; row < cut.rows; ++row) {
        const std::uint16_t* source = lines + static_cast<std::size_t>(row) * width * 3;
        std::uint16_t* target = buffer + (static_cast<std::size_t>(firstLine) + row) * bufferWidth * 3;
        if (lineBuffer) {
            convert(source, lineBuffer, cut.columns);
            std::copy(lineBuffer, lineBuffer + lineSamples, target);
        } else {
            convert(source, target, cut.columns);
        }
    }
    return cut.rows;
}
