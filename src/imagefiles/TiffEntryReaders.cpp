#include "imagefiles/TiffEntryReaders.h"

#include "core/Stream.h"

namespace {

// Restores a stream's position when it goes out of scope.
class CKeepPosition {
public:
    explicit CKeepPosition(CStream* stream) : m_stream(stream), m_position(stream->GetPosition()) {}
    ~CKeepPosition() { m_stream->Seek(m_position); }
    CKeepPosition(const CKeepPosition&) = delete;
    CKeepPosition& operator=(const CKeepPosition&) = delete;

private:
    CStream* m_stream;
    int m_position;
};

bool FitsStream(CStream* stream, std::uint64_t offset, std::uint64_t length) {
    const int streamLength = stream->GetLength();
    return streamLength >= 0 && offset + length <= static_cast<std::uint64_t>(streamLength);
}

}  // namespace

bool ReadTiffEntry(CStream* stream, TiffEntryHeader* entry, std::uint32_t* firstValue, bool* atOffset) {
    entry->tag = static_cast<std::uint16_t>(ReadShort(stream));
    entry->type = static_cast<std::uint16_t>(ReadShort(stream));
    entry->count = static_cast<std::uint32_t>(ReadLong(stream));
    const std::uint64_t count = entry->count;
    std::uint64_t size = 0;
    switch (entry->type) {
    case 1: case 6: case 7: size = count; break;
    case 2: size = count + 1; break;
    case 3: case 8: size = 2 * count; break;
    case 4: case 9: size = 4 * count; break;
    case 5: case 10: size = 8 * count; break;
    default: return false;
    }
    *atOffset = size > 4;
    if (size < 4) {
        switch (entry->type) {
        case 1: case 2: case 6: case 7: {
            std::uint8_t bytes[4] = {};
            stream->Read(bytes, 4);
            *firstValue = bytes[0];
            entry->valueOrOffset = bytes[0];
            return true;
        }
        case 3: case 8: {
            const auto first = static_cast<std::uint16_t>(ReadShort(stream));
            ReadShort(stream);
            *firstValue = first;
            entry->valueOrOffset = first;
            return true;
        }
        default:
            return false;
        }
    }
    const auto value = static_cast<std::uint32_t>(ReadLong(stream));
    *firstValue = value;
    entry->valueOrOffset = value;
    return true;
}

double ReadRationalAt(CStream* stream, std::uint32_t offset) {
    if (!FitsStream(stream, offset, 8))
        return 0.0;
    CKeepPosition keep(stream);
    stream->Seek(static_cast<int>(offset));
    const auto numerator = static_cast<std::uint32_t>(ReadLong(stream));
    const auto denominator = static_cast<std::uint32_t>(ReadLong(stream));
    return denominator == 0 ? 0.0 : static_cast<double>(numerator) / denominator;
}

bool ReadTiffString(CStream* stream, std::uint32_t offset, std::uint32_t length, std::string* out) {
    out->clear();
    if (length > kMaxTiffStringLength || !FitsStream(stream, offset, length))
        return false;
    CKeepPosition keep(stream);
    stream->Seek(static_cast<int>(offset));
    out->resize(length);
    if (length > 0)
        stream->Read(out->data(), static_cast<int>(length));
    return true;
}

bool CanSeekStream(CStream* stream, int position) {
    try {
        stream->Seek(position);
        return true;
    } catch (...) {
        return false;
    }
}
