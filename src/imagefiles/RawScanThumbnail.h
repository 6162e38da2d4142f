// The small RGB thumbnail a raw scan file keeps in one of its private TIFF entries, read
// without decoding the scan. The record: version, width and height (16-bit, in the file's
// byte order), then width x height RGB pixels from offset 6 (version 3 and later) or 26.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CStream;

struct SRawScanThumbnail {
    std::uint32_t width = 0;  // a multiple of 4: extra columns of the record are dropped
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb; // rows from the top, width x 3 bytes each, R G B
};

// Reads the record of the TIFF tree in the stream (entry 46273, else 50458). False, and an
// empty thumbnail, when neither holds a record whose pixels lie inside the entry's data.
bool ReadRawScanThumbnail(CStream* stream, SRawScanThumbnail& thumbnail);
// The same from the file at the path, opened read-only.
bool ReadRawScanThumbnailFile(const std::u16string& path, SRawScanThumbnail& thumbnail);
