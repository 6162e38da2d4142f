// Access to the fields of a camera back's card record. The back sends its records as 16-bit
// words, most significant byte first; the record image is that byte string with the two
// bytes of every word swapped, and field offsets count in the record image, where 16- and
// 32-bit values are little-endian. A record in back form therefore holds the image byte k
// at k XOR 1. Both classes check every field against the buffer's length.
#pragma once

#include <cstddef>
#include <cstdint>

class CK40RecordReader {
public:
    CK40RecordReader(const std::uint8_t* bytes, std::size_t size, bool backForm)
        : m_bytes(bytes), m_size(bytes != nullptr ? size : 0), m_backForm(backForm) {}

    // The bytes offset .. offset + width lie inside the buffer (in back form, with the
    // whole word that holds the last of them).
    bool Fits(std::size_t offset, std::size_t width) const {
        std::size_t end = offset + width;
        if (end < offset)
            return false;
        if (m_backForm)
            end = (end + 1) & ~std::size_t{1};
        return end <= m_size;
    }
    bool IsBackForm() const { return m_backForm; }
    std::size_t GetSize() const { return m_size; }
    // Unchecked: the caller has called Fits for the field.
    std::uint8_t Byte(std::size_t k) const { return m_bytes[m_backForm ? (k ^ 1) : k]; }
    std::uint16_t Word(std::size_t k) const { return static_cast<std::uint16_t>(Byte(k) | (Byte(k + 1) << 8)); }
    std::uint32_t Long(std::size_t k) const { return Word(k) | (std::uint32_t{Word(k + 2)} << 16); }
    // An orientation word: signed degrees times 64, brought into [-45, 315).
    float Orientation(std::size_t k) const {
        float degrees = static_cast<float>(static_cast<std::int16_t>(Word(k))) / 64.0f;
        while (degrees >= 315.0f)
            degrees -= 360.0f;
        while (degrees < -45.0f)
            degrees += 360.0f;
        return degrees;
    }

private:
    const std::uint8_t* m_bytes;
    std::size_t m_size;
    bool m_backForm;
};

class CK40RecordWriter {
public:
    CK40RecordWriter(std::uint8_t* bytes, std::size_t size, bool backForm)
        : m_bytes(bytes), m_size(bytes != nullptr ? size : 0), m_backForm(backForm) {}

    bool Fits(std::size_t offset, std::size_t width) const {
        return CK40RecordReader(m_bytes, m_size, m_backForm).Fits(offset, width);
    }
    // Unchecked: the caller has called Fits for the field.
    void SetByte(std::size_t k, std::uint8_t value) { m_bytes[m_backForm ? (k ^ 1) : k] = value; }
    void SetWord(std::size_t k, std::uint16_t value) {
        SetByte(k, static_cast<std::uint8_t>(value));
        SetByte(k + 1, static_cast<std::uint8_t>(value >> 8));
    }
    void SetLong(std::size_t k, std::uint32_t value) {
        SetWord(k, static_cast<std::uint16_t>(value));
        SetWord(k + 2, static_cast<std::uint16_t>(value >> 16));
    }

private:
    std::uint8_t* m_bytes;
    std::size_t m_size;
    bool m_backForm;
};
