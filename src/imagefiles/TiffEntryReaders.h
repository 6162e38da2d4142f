// Small readers of TIFF directory data over a stream, for callers that walk raw entries by
// hand: one 12-byte entry, a rational at an offset, a string at an offset, and whether a
// stream can be positioned at a given byte.
#pragma once

#include <cstdint>
#include <string>

class CStream;

struct TiffEntryHeader {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    // The value itself when it fits the entry, else the file offset of the value.
    std::uint32_t valueOrOffset = 0;
};

// Strings read from a header are refused beyond this length.
constexpr std::uint32_t kMaxTiffStringLength = 64 * 1024;

// Reads tag, type, count and the value field in the stream's byte order. False for types
// outside 1..10 and for types 4, 5, 9, 10 whose value is shorter than 4 bytes. `firstValue`
// is the first element of a value held in the entry (or the offset); `atOffset` tells that the
// value lies elsewhere (size above 4 bytes).
bool ReadTiffEntry(CStream* stream, TiffEntryHeader* entry, std::uint32_t* firstValue, bool* atOffset);
// The two 32-bit values at `offset` as numerator / denominator; the stream position is kept.
// 0 when the rational lies beyond the stream or its denominator is 0.
double ReadRationalAt(CStream* stream, std::uint32_t offset);
// `length` bytes at `offset` (the stream position is kept); false, `out` empty, when the
// string is longer than kMaxTiffStringLength or does not lie wholly inside the stream.
bool ReadTiffString(CStream* stream, std::uint32_t offset, std::uint32_t length, std::string* out);
// True when the stream takes a Seek to `position` without throwing.
bool CanSeekStream(CStream* stream, int position);
