// CTag: one 12-byte entry of a TIFF image file directory, with its value kept as the
// entry holds it: the data themselves when they take at most 4 bytes, otherwise the file
// offset of the data.
#pragma once

#include <cstdint>

class CImageFileDirectory;
class CStream;

// TIFF field types.
enum ETiffType : std::uint16_t {
    eTiffByte = 1,
    eTiffAscii = 2,
    eTiffShort = 3,
    eTiffLong = 4,
    eTiffRational = 5,
    eTiffSByte = 6,
    eTiffUndefined = 7,
    eTiffSShort = 8,
    eTiffSLong = 9,
    eTiffSRational = 10,
    eTiffFloat = 11,
    eTiffDouble = 12,
};

// Bytes per value of a type; 0 for a type this layer does not know.
unsigned GetTiffTypeSize(std::uint16_t type);

class CTag {
public:
    static constexpr int kEntrySize = 12;

    CTag() = default;
    CTag(std::uint16_t number, std::uint16_t type, std::uint32_t count, std::uint32_t value = 0);
    CTag(const CTag&) = default;
    CTag& operator=(const CTag&) = default;
    virtual ~CTag() = default;

    // Reads the entry at `position` in the stream's byte order; the position is remembered.
    void ReadEntry(CStream* stream, int position);
    // Writes the 12 bytes at the stream's position.
    void WriteEntry(CStream* stream) const;
    // The same two in memory: 12 bytes in the given byte order.
    void DecodeEntry(const std::uint8_t* bytes, bool bigEndian);
    void EncodeEntry(std::uint8_t* bytes, bool bigEndian) const;

    // The inline value: the first byte (types 1, 2, 6, 7), the first 16-bit value (type 3),
    // the 32-bit value (type 4), the data offset when the data lie out of line, else 0.
    std::uint32_t GetValue() const;
    // Element size x count, computed without overflow.
    std::uint64_t GetByteSize() const { return std::uint64_t(GetTiffTypeSize(m_type)) * m_count; }
    bool IsOutOfLine() const { return GetByteSize() > 4; }

    std::uint32_t GetOffset() const { return m_value.word; }
    void SetOffset(std::uint32_t offset) { m_value.word = offset; }
    // Sets the 4 value bytes from one 32-bit argument: bytes i = bits 8i.. for the byte
    // types, 16-bit values i = bits 16i.. for types 3 and 8, the whole value otherwise.
    void SetInlineValue(std::uint32_t value);
    std::uint8_t GetInlineByte(int i) const { return m_value.bytes[i]; }
    std::uint16_t GetInlineShort(int i) const { return m_value.shorts[i]; }
    void SetInlineBytes(const std::uint8_t* bytes, int count);
    void SetInlineShorts(const std::uint16_t* values, int count);

    std::uint16_t m_number = 0;
    std::uint16_t m_type = 0;
    std::uint32_t m_count = 0;
    union {
        std::uint8_t bytes[4];
        std::uint16_t shorts[2];
        std::uint32_t word;
    } m_value{};
    CImageFileDirectory* m_owner = nullptr;
    // Where the entry lies in the file (read from or last written to); 0 when unknown.
    // Entries are patched there, so directories stored unsorted by other writers stay right.
    std::uint32_t m_filePosition = 0;
};
