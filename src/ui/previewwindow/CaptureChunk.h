// A chunk of progressive shot lines (16-bit RGB, 3 samples a pixel) copied into the preview
// buffer: the chunk is cut to the buffer, so that nothing is written outside it whatever
// the capture flow reports.
#pragma once

#include <cstdint>
#include <functional>

// Converts `width` pixels of one line into the target.
using CCaptureLineConverter = std::function<void(const std::uint16_t* source, std::uint16_t* target, int width)>;

struct SCaptureChunkCut {
    int rows = 0;
    int columns = 0;
};

// The rows and columns of a chunk (first line, line count, line width in pixels) that lie
// inside a buffer of bufferWidth x bufferLines pixels; zero rows when none do.
SCaptureChunkCut CutCaptureChunk(int firstLine, int lineCount, int width, int bufferWidth, int bufferLines);

// Copies the cut chunk into the buffer (rows of bufferWidth pixels), each line through the
// converter, straight or through `lineBuffer` (columns x 3 samples) when one is given.
// Answers the rows written.
int CopyCaptureChunk(const std::uint16_t* lines, int firstLine, int lineCount, int width, std::uint16_t* buffer,
                     int bufferWidth, int bufferLines, std::uint16_t* lineBuffer, const CCaptureLineConverter& convert);
