#include "tiff/Tag.h"

#include <cstring>

#include "core/Stream.h"
#include "platform/ByteOrder.h"

unsigned GetTiffTypeSize(std::uint16_t type) {
    switch (type) {
    case eTiffByte:
    case eTiffAscii:
    case eTiffSByte:
    case eTiffUndefined:
        return 1;
    case eTiffShort:
    case eTiffSShort:
        return 2;
    case eTiffLong:
    case eTiffSLong:
    case eTiffFloat:
        return 4;
    case eTiffRational:
    case eTiffSRational:
    case eTiffDouble:
        return 8;
    default:
        return 0;
    }
}

namespace {

bool IsByteType(std::uint16_t type) {
    return type == eTiffByte || type == eTiffAscii || type == eTiffSByte || type == eTiffUndefined;
}

bool IsShortType(std::uint16_t type) {
    return type == eTiffShort || type == eTiffSShort;
}

} // namespace

CTag::CTag(std::uint16_t number, std::uint16_t type, std::uint32_t count, std::uint32_t value)
    : m_number(number), m_type(type), m_count(count) {
    m_value.word = value;
}

void CTag::DecodeEntry(const std::uint8_t* b, bool bigEndian) {
    m_number = byteorder::Load16(b, bigEndian);
    m_type = byteorder::Load16(b + 2, bigEndian);
    m_count = byteorder::Load32(b + 4, bigEndian);
    if (IsOutOfLine() || (!IsByteType(m_type) && !IsShortType(m_type))) {
        m_value.word = byteorder::Load32(b + 8, bigEndian);
    } else if (IsByteType(m_type)) {
        std::memcpy(m_value.bytes, b + 8, 4);
    } else {
        m_value.shorts[0] = byteorder::Load16(b + 8, bigEndian);
        m_value.shorts[1] = byteorder::Load16(b + 10, bigEndian);
    }
}

void CTag::EncodeEntry(std::uint8_t* b, bool bigEndian) const {
    byteorder::Store16(b, m_number, bigEndian);
    byteorder::Store16(b + 2, m_type, bigEndian);
    byteorder::Store32(b + 4, m_count, bigEndian);
    if (IsOutOfLine() || (!IsByteType(m_type) && !IsShortType(m_type))) {
        byteorder::Store32(b + 8, m_value.word, bigEndian);
    } else if (IsByteType(m_type)) {
        std::memcpy(b + 8, m_value.bytes, 4);
    } else {
        byteorder::Store16(b + 8, m_value.shorts[0], bigEndian);
        byteorder::Store16(b + 10, m_value.shorts[1], bigEndian);
    }
}

void CTag::ReadEntry(CStream* stream, int position) {
    std::uint8_t bytes[kEntrySize] = {};
    stream->Seek(position);
    stream->Read(bytes, kEntrySize);
    DecodeEntry(bytes, stream->IsBigEndian());
    m_filePosition = static_cast<std::uint32_t>(position);
}

void CTag::WriteEntry(CStream* stream) const {
    std::uint8_t bytes[kEntrySize];
    EncodeEntry(bytes, stream->IsBigEndian());
    stream->Write(bytes, kEntrySize);
}

std::uint32_t CTag::GetValue() const {
    if (IsOutOfLine())
        return m_value.word;
    if (IsByteType(m_type))
        return m_value.bytes[0];
    if (m_type == eTiffShort)
        return m_value.shorts[0];
    if (m_type == eTiffLong)
        return m_value.word;
    return 0;
}

void CTag::SetInlineValue(std::uint32_t value) {
    if (IsByteType(m_type)) {
        for (int i = 0; i < 4; ++i)
            m_value.bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    } else if (IsShortType(m_type)) {
        m_value.shorts[0] = static_cast<std::uint16_t>(value);
        m_value.shorts[1] = static_cast<std::uint16_t>(value >> 16);
    } else {
        m_value.word = value;
    }
}

void CTag::SetInlineBytes(const std::uint8_t* bytes, int count) {
    m_value.word = 0;
    std::memcpy(m_value.bytes, bytes, static_cast<size_t>(count < 4 ? count : 4));
}

void CTag::SetInlineShorts(const std::uint16_t* values, int count) {
    m_value.word = 0;
    for (int i = 0; i < count && i < 2; ++i)
        m_value.shorts[i] = values[i];
}
