// Embedding an ICC profile in a JPEG file: the profile is cut into chunks of at most 65,519
// bytes, each written as an APP2 marker holding "ICC_PROFILE", a zero byte, the chunk's
// sequence number (from 1) and the number of chunks, then the chunk.
#pragma once

#include <cstddef>
#include <cstdint>

struct jpeg_compress_struct;

constexpr std::size_t kIccJpegChunkSize = 65519;
constexpr std::size_t kIccJpegMaxChunks = 255;

// The number of APP2 markers a profile of that length needs.
std::size_t IccJpegChunkCount(std::size_t length);
// Writes the markers; to be called after jpeg_start_compress and before the first scan
// line. Nothing is written for length 0, and a profile needing more than 255 chunks is
// refused (false, nothing written).
bool WriteIccProfile(jpeg_compress_struct* compressor, const std::uint8_t* profile, std::size_t length);
