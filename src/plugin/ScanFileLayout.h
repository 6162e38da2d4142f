// What the plug-in reads of a raw scan file's first TIFF directory, and the check that the
// file is one whose pixel rows can be read and overwritten in place: big-endian,
// uncompressed, interleaved, in strips, 1, 3 or 4 samples of 8 or 16 bits, the rows
// contiguous from the first strip offset and inside the file.
#pragma once

#include <cstdint>

struct tiff;

struct ScanFileTags {
    std::uint32_t imageLength;
    std::uint32_t imageWidth;
    std::uint16_t samplesPerPixel;
    std::uint16_t bitsPerSample;
    std::uint32_t rowsPerStrip;
    std::uint16_t photometric;
    float xResolution;
    float yResolution;
    std::uint16_t planarConfig;
    // Where the pixel rows start: the first strip offset.
    std::uint64_t firstRowOffset;
};

// Reads the nine tags of the current directory into `tags` and checks the layout against
// a file of `fileSize` bytes. False when the plug-in cannot handle the file.
bool ReadScanFileTags(tiff* tif, std::uint64_t fileSize, ScanFileTags& tags);

// Host image mode and depth of such a file.
std::int16_t ScanFileImageMode(const ScanFileTags& tags);
std::int16_t ScanFileDepth(const ScanFileTags& tags);
std::int32_t ScanFileRowBytes(const ScanFileTags& tags);
