#include "core/Stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/FileSpec.h"
#include "core/StreamNull.h"
#include "core/Streamable.h"
#include "platform/ByteOrder.h"
#include "platform/FileMap.h"

namespace {

// Arrays move through the stream in chunks of this many bytes.
constexpr unsigned kArrayChunkBytes = 20480;

// Reads `count` bytes one byte per call, as the scalar readers do; bytes the stream
// does not deliver stay 0.
void ReadBytes(CStream* stream, std::uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        bytes[i] = 0;
        stream->Read(&bytes[i], 1);
    }
}

void WriteBytes(CStream* stream, const std::uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i)
        stream->Write(&bytes[i], 1);
}

std::uint32_t ReadWord(CStream* stream) {
    std::uint8_t b[4];
    ReadBytes(stream, b, 4);
    return byteorder::Load32(b, stream->IsBigEndian());
}

void WriteWord(CStream* stream, std::uint32_t value) {
    std::uint8_t b[4];
    byteorder::Store32(b, value, stream->IsBigEndian());
    WriteBytes(stream, b, 4);
}

template <typename T, typename Convert>
unsigned ReadArray(CStream* stream, T* values, unsigned count, Convert convert) {
    constexpr unsigned perChunk = kArrayChunkBytes / sizeof(T);
    std::uint8_t staging[kArrayChunkBytes];
    for (unsigned done = 0; done < count;) {
        const unsigned n = std::min(perChunk, count - done);
        std::memset(staging, 0, n * sizeof(T));
        stream->Read(staging, static_cast<int>(n * sizeof(T)));
        for (unsigned i = 0; i < n; ++i)
            values[done + i] = convert(staging + i * sizeof(T));
        done += n;
    }
    return count;
}

template <typename T, typename Convert>
unsigned WriteArray(CStream* stream, const T* values, unsigned count, Convert convert) {
    constexpr unsigned perChunk = kArrayChunkBytes / sizeof(T);
    std::uint8_t staging[kArrayChunkBytes];
    for (unsigned done = 0; done < count;) {
        const unsigned n = std::min(perChunk, count - done);
        for (unsigned i = 0; i < n; ++i)
            convert(staging + i * sizeof(T), values[done + i]);
        stream->Write(staging, static_cast<int>(n * sizeof(T)));
        done += n;
    }
    return count;
}

} // namespace

std::unique_ptr<CWritableFileMap> CStream::MapForWriting(std::uint64_t /*offset*/, std::uint64_t /*size*/) {
    return nullptr;
}

std::unique_ptr<CReadOnlyFileMap> CStream::MapForReading() {
    return nullptr;
}

CFileSpec& CStream::GetFileSpec(CFileSpec& spec) {
    spec = CFileSpec();
    return spec;
}

std::uint8_t ReadByte(CStream* stream) {
    std::uint8_t b = 0;
    stream->Read(&b, 1);
    return b;
}

void WriteByte(CStream* stream, std::uint8_t value) {
    stream->Write(&value, 1);
}

bool ReadBool(CStream* stream) {
    return ReadByte(stream) != 0;
}

void WriteBool(CStream* stream, bool value) {
    WriteByte(stream, value ? 1 : 0);
}

std::int16_t ReadShort(CStream* stream) {
    std::uint8_t b[2];
    ReadBytes(stream, b, 2);
    return static_cast<std::int16_t>(byteorder::Load16(b, stream->IsBigEndian()));
}

void WriteShort(CStream* stream, std::int16_t value) {
    std::uint8_t b[2];
    byteorder::Store16(b, static_cast<std::uint16_t>(value), stream->IsBigEndian());
    WriteBytes(stream, b, 2);
}

std::int32_t ReadLong(CStream* stream) {
    return static_cast<std::int32_t>(ReadWord(stream));
}

void WriteLong(CStream* stream, std::int32_t value) {
    WriteWord(stream, static_cast<std::uint32_t>(value));
}

float ReadFloat(CStream* stream) {
    return byteorder::BitsToFloat(ReadWord(stream));
}

void WriteFloat(CStream* stream, float value) {
    WriteWord(stream, byteorder::FloatBits(value));
}

// A double travels as two 32-bit words whose order is the opposite of a plain 8-byte
// value in the stream's byte order: big-endian streams put the low word first.
double ReadDouble(CStream* stream) {
    const std::uint64_t first = ReadWord(stream);
    const std::uint64_t second = ReadWord(stream);
    const std::uint64_t bits = stream->IsBigEndian() ? (second << 32) | first : (first << 32) | second;
    return byteorder::BitsToDouble(bits);
}

void WriteDouble(CStream* stream, double value) {
    const std::uint64_t bits = byteorder::DoubleBits(value);
    const auto low = static_cast<std::uint32_t>(bits);
    const auto high = static_cast<std::uint32_t>(bits >> 32);
    WriteWord(stream, stream->IsBigEndian() ? low : high);
    WriteWord(stream, stream->IsBigEndian() ? high : low);
}

void ReadCString(CStream* stream, char* buffer, std::int16_t maxCount) {
    if (maxCount <= 0)
        return;
    for (int i = 0; i < maxCount; ++i) {
        const std::uint8_t c = ReadByte(stream);
        buffer[i] = static_cast<char>(c);
        if (c == 0)
            return;
    }
    // No terminator within the buffer: the bytes are consumed as stored, but the text
    // ends one byte short so that it is always terminated.
    buffer[maxCount - 1] = '\0';
}

void WriteCString(CStream* stream, const char* text) {
    stream->Write(text, static_cast<int>(std::strlen(text)) + 1);
}

std::string ReadStdString(CStream* stream) {
    std::string text;
    for (;;) {
        const int position = stream->GetPosition();
        std::uint8_t c = 0;
        stream->Read(&c, 1);
        // A stream that no longer moves has nothing more to give.
        if (c == 0 || stream->GetPosition() == position)
            break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

void WriteStdString(CStream* stream, const std::string& text) {
    stream->Write(text.c_str(), static_cast<int>(text.size()) + 1);
}

unsigned ReadShortArray(CStream* stream, std::int16_t* values, unsigned count) {
    const bool big = stream->IsBigEndian();
    return ReadArray(stream, values, count, [big](const std::uint8_t* p) {
        return static_cast<std::int16_t>(byteorder::Load16(p, big));
    });
}

unsigned WriteShortArray(CStream* stream, const std::int16_t* values, unsigned count) {
    const bool big = stream->IsBigEndian();
    return WriteArray(stream, values, count, [big](std::uint8_t* p, std::int16_t v) {
        byteorder::Store16(p, static_cast<std::uint16_t>(v), big);
    });
}

unsigned ReadLongArray(CStream* stream, std::int32_t* values, unsigned count) {
    const bool big = stream->IsBigEndian();
    return ReadArray(stream, values, count, [big](const std::uint8_t* p) {
        return static_cast<std::int32_t>(byteorder::Load32(p, big));
    });
}

unsigned WriteLongArray(CStream* stream, const std::int32_t* values, unsigned count) {
    const bool big = stream->IsBigEndian();
    return WriteArray(stream, values, count, [big](std::uint8_t* p, std::int32_t v) {
        byteorder::Store32(p, static_cast<std::uint32_t>(v), big);
    });
}

void WriteTaggedStreamable(CStream* stream, CStreamable* object) {
    WriteShort(stream, static_cast<std::int16_t>(object->GetClassTag()));
    object->WriteToStream(stream);
}

int GetStreamedSize(CStreamable* object, bool withLength) {
    CStreamNull counter;
    object->WriteToStream(&counter);
    return counter.GetLength() + (withLength ? 4 : 0);
}

void WriteStreamableWithLength(CStream* stream, CStreamable* object) {
    WriteLong(stream, GetStreamedSize(object, false));
    object->WriteToStream(stream);
}

bool ReadStreamableWithLength(CStream* stream, CStreamable* object) {
    const int length = ReadLong(stream);
    const int start = stream->GetPosition();
    const bool result = object->ReadFromStream(stream);
    // A damaged prefix must not move the reader backwards (a caller walking records
    // would never end) nor past the largest position a stream can hold.
    if (length < 0)
        return result;
    const long long end = static_cast<long long>(start) + length;
    stream->Seek(static_cast<int>(std::min<long long>(end, INT_MAX)));
    return result;
}
