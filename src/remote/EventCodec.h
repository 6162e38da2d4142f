// Bounded readers and writers of event byte images: numbers are big-endian except the
// header's first fields, strings are a 16-bit big-endian length and the bytes. The reader
// never looks past the bytes it was given; the writer refuses a string it cannot encode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ByteOrder.h"

class CEventReader {
public:
    CEventReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    void Seek(std::size_t offset) { m_pos = offset; }
    std::size_t Tell() const { return m_pos; }
    bool Ok() const { return m_ok; }

    bool Byte(std::uint8_t& out) {
        if (!Have(1))
            return false;
        out = m_data[m_pos++];
        return true;
    }
    bool UInt32BE(std::uint32_t& out) {
        if (!Have(4))
            return false;
        out = byteorder::LoadBE32(m_data + m_pos);
        m_pos += 4;
        return true;
    }
    bool Int32BE(std::int32_t& out) {
        std::uint32_t value = 0;
        if (!UInt32BE(value))
            return false;
        out = static_cast<std::int32_t>(value);
        return true;
    }
    bool UInt32LE(std::uint32_t& out) {
        if (!Have(4))
            return false;
        out = byteorder::LoadLE32(m_data + m_pos);
        m_pos += 4;
        return true;
    }
    bool String(std::string& out) {
        if (!Have(2))
            return false;
        const std::size_t length = byteorder::LoadBE16(m_data + m_pos);
        if (!Have(2 + length))
            return false;
        out.assign(reinterpret_cast<const char*>(m_data + m_pos + 2), length);
        m_pos += 2 + length;
        return true;
    }

private:
    bool Have(std::size_t bytes) {
        if (m_ok && m_pos <= m_size && m_size - m_pos >= bytes)
            return true;
        m_ok = false;
        return false;
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

class CEventWriter {
public:
    CEventWriter(std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool Ok() const { return m_ok; }
    std::size_t Tell() const { return m_pos; }

    void Byte(std::uint8_t value) {
        if (Room(1))
            m_data[m_pos++] = value;
    }
    void UInt32BE(std::uint32_t value) {
        if (Room(4)) {
            byteorder::StoreBE32(m_data + m_pos, value);
            m_pos += 4;
        }
    }
    void Int32BE(std::int32_t value) { UInt32BE(static_cast<std::uint32_t>(value)); }
    void UInt32LE(std::uint32_t value) {
        if (Room(4)) {
            byteorder::StoreLE32(m_data + m_pos, value);
            m_pos += 4;
        }
    }
    // A string longer than 65535 bytes cannot be written: its length would wrap.
    void String(const std::string& text) {
        if (text.size() > 0xFFFF) {
            m_ok = false;
            return;
        }
        if (Room(2 + text.size())) {
            byteorder::StoreBE16(m_data + m_pos, static_cast<std::uint16_t>(text.size()));
            text.copy(reinterpret_cast<char*>(m_data + m_pos + 2), text.size());
            m_pos += 2 + text.size();
        }
    }

private:
    bool Room(std::size_t bytes) {
        if (m_ok && m_size - m_pos >= bytes)
            return true;
        m_ok = false;
        return false;
    }

    std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

// The on-wire size of a string field.
inline std::int32_t StringFieldSize(const std::string& text) {
    return 2 + static_cast<std::int32_t>(text.size());
}

// One line of an event's description: its label, the value and a CR LF.
inline std::string DescriptionLine(const char* label, const std::string& value) {
    return std::string(label) + value + "\r\n";
}

// A 32-bit field shown as the unsigned number it holds.
inline std::string UnsignedText(std::int64_t value) {
    return std::to_string(static_cast<std::uint32_t>(value));
}
