// CK40_CardFileHeader: the seven 32-bit values at the start of a card file of a folder copy
// (an exported shot). The file's data block starts dataOffset bytes after the 64-byte header.
#pragma once

#include <cstdint>

class CStream;

class CK40_CardFileHeader {
public:
    static constexpr int kSize = 28;
    static constexpr int kHeaderBlockSize = 64;

    // Reads the seven values from the stream's position, each in the stream's byte order.
    // False, with every value 0 and the stream where it was, when fewer than 28 bytes remain.
    bool Read(CStream* stream);

    std::uint32_t fileId = 0;
    std::uint32_t backId = 0;
    std::uint32_t smallLocation = 0;
    std::uint32_t largeLocation = 0;
    std::uint32_t dataOffset = 0;
    std::uint32_t dataLength = 0;
    // The serial of the back the shot was exported from (0 when unknown).
    std::uint32_t exportedSerial = 0;
};
