// CK40_ImageData::ReadFromTiff: a shot described from the TIFF structure of a DNG or TIFF
// card file. Every offset, count and text is checked against the stream's length before it
// is read, a directory is read at most once, and only the four known levels are followed.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "platform/StringConversions.h"
#include "imagefiles/CameraBodyCodeLookup.h"
#include "imagefiles/ExposureCodes.h"
#include "imagefiles/K40ImageData.h"
#include "platform/ByteOrder.h"

namespace {

enum ELevel { eFirst = 1, eRaw = 2, eExif = 3, eMakerNote = 4 };
// Directories of more entries than this are taken as damage.
constexpr std::uint32_t kMaxDirectoryEntries = 4096;

struct STiffEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    // The value's bytes lie in the entry (`inlineBytes`) or at `offset`.
    std::uint64_t size = 0;
    std::uint32_t offset = 0;
    std::uint8_t inlineBytes[4] = {};
    double real = 0.0;
};

std::uint32_t TypeSize(std::uint16_t type) {
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    // Type 13 (IFD) is how SubIFDs and the EXIF pointer are written; it is read as LONG.
    case 4: case 9: case 13: return 4;
    case 5: case 10: return 8;
    default: return 0;
    }
}

class CTiffWalker {
public:
    CTiffWalker(CStream* stream, CK40_ImageData& record)
        : m_stream(stream), m_record(record), m_length(static_cast<std::uint32_t>(std::max(0, stream->GetLength()))) {}

    bool Start() {
        std::uint8_t header[8];
        if (m_length < 9 || !ReadAt(0, header, 8))
            return false;
        if ((header[0] != 'M' && header[0] != 'I') || header[1] != header[0])
            return false;
        m_bigEndian = header[0] == 'M';
        if (byteorder::Load16(header + 2, m_bigEndian) < 42)
            return false;
        m_first = byteorder::Load32(header + 4, m_bigEndian);
        return std::uint64_t{m_first} + 6 <= m_length;
    }

    bool ReadTiffDirectory(std::uint32_t offset, int level);

    bool ReadAt(std::uint64_t offset, void* data, std::uint64_t size) {
        if (offset + size > m_length)
            return false;
        m_stream->Seek(static_cast<int>(offset));
        m_stream->Read(data, static_cast<int>(size));
        return true;
    }
    std::uint32_t Length() const { return m_length; }
    std::uint32_t First() const { return m_first; }

private:
    bool ReadTiffEntry(std::uint32_t at, STiffEntry& entry);
    // The entry's values as unsigned integers (BYTE, SHORT, LONG and their signed forms).
    bool Integers(const STiffEntry& entry, std::vector<std::uint32_t>& values, std::uint32_t most);
    bool Rationals(const STiffEntry& entry, std::vector<std::pair<std::uint32_t, std::uint32_t>>& values,
                   std::uint32_t most);
    bool Text(const STiffEntry& entry, std::string& text, std::uint32_t most);
    bool Bytes(const STiffEntry& entry, std::vector<std::uint8_t>& bytes, std::uint32_t most);
    bool Entry(const STiffEntry& entry, int level);

    CStream* m_stream;
    CK40_ImageData& m_record;
    std::uint32_t m_length;
    std::uint32_t m_first = 0;
    bool m_bigEndian = false;
    std::set<std::uint32_t> m_visited;
};

bool CTiffWalker::ReadTiffEntry(std::uint32_t at, STiffEntry& entry) {
    std::uint8_t raw[12];
    if (!ReadAt(at, raw, 12))
        return false;
    entry.tag = byteorder::Load16(raw, m_bigEndian);
    entry.type = byteorder::Load16(raw + 2, m_bigEndian);
    entry.count = byteorder::Load32(raw + 4, m_bigEndian);
    const std::uint32_t unit = TypeSize(entry.type);
    if (unit == 0) {
        entry.tag = 0;
        return true;
    }
    entry.size = std::uint64_t{entry.count} * unit;
    std::memcpy(entry.inlineBytes, raw + 8, 4);
    entry.offset = byteorder::Load32(raw + 8, m_bigEndian);
    if ((entry.type == 5 || entry.type == 10) && entry.count >= 1) {
        std::uint8_t pair[8];
        if (ReadAt(entry.offset, pair, 8)) {
            const std::uint32_t n = byteorder::Load32(pair, m_bigEndian);
            const std::uint32_t d = byteorder::Load32(pair + 4, m_bigEndian);
            if (d != 0)
                entry.real = entry.type == 10 ? static_cast<double>(static_cast<std::int32_t>(n)) /
                                                    static_cast<std::int32_t>(d)
                                              : static_cast<double>(n) / d;
        }
    }
    return true;
}

bool CTiffWalker::Bytes(const STiffEntry& entry, std::vector<std::uint8_t>& bytes, std::uint32_t most) {
    const std::uint64_t size = std::min<std::uint64_t>(entry.size, most);
    bytes.assign(size, 0);
    if (entry.size <= 4) {
        std::copy_n(entry.inlineBytes, std::min<std::uint64_t>(size, 4), bytes.begin());
        return true;
    }
    return ReadAt(entry.offset, bytes.data(), size);
}

bool CTiffWalker::Integers(const STiffEntry& entry, std::vector<std::uint32_t>& values, std::uint32_t most) {
    const std::uint32_t unit = TypeSize(entry.type);
    if (entry.type == 2 || entry.type == 5 || entry.type == 10 || unit == 0)
        return false;
    const std::uint32_t count = std::min(entry.count, most);
    std::vector<std::uint8_t> bytes;
    STiffEntry limited = entry;
    if (!Bytes(limited, bytes, count * unit))
        return false;
    values.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* p = bytes.data() + std::size_t{i} * unit;
        values.push_back(unit == 1 ? p[0] : unit == 2 ? byteorder::Load16(p, m_bigEndian) : byteorder::Load32(p, m_bigEndian));
    }
    return !values.empty();
}

bool CTiffWalker::Rationals(const STiffEntry& entry, std::vector<std::pair<std::uint32_t, std::uint32_t>>& values,
                            std::uint32_t most) {
    if (entry.type != 5 && entry.type != 10)
        return false;
    const std::uint32_t count = std::min(entry.count, most);
    std::vector<std::uint8_t> bytes;
    if (!Bytes(entry, bytes, count * 8))
        return false;
    values.clear();
    for (std::uint32_t i = 0; i < count; ++i)
        values.emplace_back(byteorder::Load32(bytes.data() + 8 * i, m_bigEndian),
                            byteorder::Load32(bytes.data() + 8 * i + 4, m_bigEndian));
    return !values.empty();
}

bool CTiffWalker::Text(const STiffEntry& entry, std::string& text, std::uint32_t most) {
    if (entry.type != 2 && entry.type != 1 && entry.type != 7)
        return false;
    std::vector<std::uint8_t> bytes;
    if (!Bytes(entry, bytes, most))
        return false;
    text.assign(bytes.begin(), std::find(bytes.begin(), bytes.end(), std::uint8_t{0}));
    return true;
}

bool CTiffWalker::ReadTiffDirectory(std::uint32_t offset, int level) {
    if (level < eFirst || level > eMakerNote || !m_visited.insert(offset).second)
        return false;
    std::uint8_t countBytes[2];
    if (!ReadAt(offset, countBytes, 2))
        return false;
    const std::uint32_t count = byteorder::Load16(countBytes, m_bigEndian);
    if (count > kMaxDirectoryEntries || std::uint64_t{offset} + 2 + 12ull * count > m_length)
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        STiffEntry entry;
        if (!ReadTiffEntry(offset + 2 + 12 * i, entry))
            return false;
        if (entry.tag != 0 && !Entry(entry, level))
            return false;
    }
    return true;
}

std::uint32_t RationalOf(std::uint32_t n, std::uint32_t d) {
    return n < 65536 && d < 65536 ? (n << 16) | d : DoubleToRational(d != 0 ? static_cast<double>(n) / d : 0.0);
}

bool CTiffWalker::Entry(const STiffEntry& entry, int level) {
    CK40_ImageData& r = m_record;
    std::vector<std::uint32_t> v;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> q;
    std::string text;
    auto one = [&](std::uint32_t& value) {
        if (!Integers(entry, v, 1))
            return false;
        value = v[0];
        return true;
    };
    auto word = [&](std::uint16_t& field) {
        std::uint32_t value = 0;
        if (!one(value) || value > 0xFFFF)
            return false;
        field = static_cast<std::uint16_t>(value);
        return true;
    };
    std::uint32_t value = 0;

    if (level == eMakerNote) {
        switch (entry.tag) {
        case 12:
            if (!one(value)) return false;
            r.m_bodyType = static_cast<std::int32_t>(value);
            if (r.m_depth == 0 && (value == 132 || value == 133 || value == 136))
                r.m_depth = 13;
            return true;
        case 15: {
            if (!Integers(entry, v, 5)) return false;
            std::uint32_t* targets[] = {nullptr, &r.m_flushTime, &r.m_flushRate, &r.m_readRate, &r.m_preFlushRate};
            r.m_integrationTime = static_cast<std::uint16_t>(std::min<std::uint32_t>(v[0], 0xFFFF));
            for (std::size_t i = 1; i < v.size(); ++i)
                *targets[i] = v[i];
            return true;
        }
        case 17: if (!one(value)) return false; r.m_ccd = static_cast<std::int32_t>(value); return true;
        case 18: if (!one(value)) return false; r.m_depth = static_cast<std::int32_t>(value); return true;
        case 19: if (!one(value)) return false; r.m_corrections = value & 0xFFFF; return true;
        case 20: if (!one(value)) return false; r.m_makerValue = static_cast<std::int16_t>(value - 1); return true;
        case 22: if (!one(value)) return false; r.m_sourceKind = static_cast<std::int32_t>(value); return true;
        case 23:
        case 24: {
            std::vector<std::uint8_t> bytes;
            const std::uint32_t room = static_cast<std::uint32_t>(r.m_bodyReport.size()) - r.m_bodyReportLength;
            if (!Bytes(entry, bytes, room)) return false;
            std::copy(bytes.begin(), bytes.end(), r.m_bodyReport.begin() + r.m_bodyReportLength);
            r.m_bodyReportLength += static_cast<std::uint32_t>(bytes.size());
            if (entry.tag == 24 && bytes.size() > 1 &&
                std::any_of(bytes.begin() + 1, bytes.end(), [](std::uint8_t b) { return b != 0; }))
                r.m_bodyReportFlag = 2;
            return true;
        }
        case 25:
            if (!Integers(entry, v, 2) || v.size() < 2) return false;
            r.m_calibrationOffset = v[0];
            r.m_calibrationLength = v[1];
            return true;
        case 26: if (!one(value)) return false; r.m_dataLength += value; return true;
        case 27:
            if (!one(value)) return false;
            r.m_referenceWidth = static_cast<std::uint16_t>(value >> 16);
            r.m_referenceHeight = static_cast<std::uint16_t>(value);
            return true;
        default:
            return true;
        }
    }

    switch (entry.tag) {
    case 254:
        if (level != eFirst && level != eRaw) return true;
        if (!one(value)) return false;
        return level == eFirst ? (value & 1) != 0 : (value & 1) == 0;
    case 256:
    case 257:
        if (level == eFirst) return word(entry.tag == 256 ? r.m_previewWidth : r.m_previewHeight);
        if (level == eRaw) return word(entry.tag == 256 ? r.m_width : r.m_height);
        return true;
    case 258:
        if (level == eFirst) return Integers(entry, v, 3) && v.size() == 3 && v[0] == 8;
        if (level == eRaw) return entry.count == 1 && one(value);
        return true;
    case 259:
        if (level == eFirst) return one(value) && value == 1;
        if (level == eRaw) {
            if (!one(value) || (value != 1 && value != 7)) return false;
            r.m_compressed = value == 7;
        }
        return true;
    case 262:
        if (level == eFirst) return one(value) && value == 2;
        if (level == eRaw) return one(value) && value == 32803;
        return true;
    case 271: {
        if (level != eFirst) return true;
        if (!Text(entry, text, 20)) return false;
        std::transform(text.begin(), text.end(), text.begin(), [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
        return text.starts_with("LEICA") || text.starts_with("QUORAX") || text.starts_with("TORVENMARK");
    }
    case 272:
    case 50708:
        if (r.m_bodyType != 99) return true;
        if (!Text(entry, text, 99)) return false;
        r.m_bodyType = GetCameraBodyCode(text.c_str());
        return true;
    case 273:
        if (level == eFirst) return entry.count == 1 && one(r.m_previewStripOffset);
        if (level == eRaw) return one(r.m_dataStart);
        return true;
    case 274:
        if (level != eFirst) return true;
        if (!one(value)) return false;
        switch (value) {
        case 1: r.SetOrientation(0.0f); return true;
        case 3: r.SetOrientation(180.0f); return true;
        case 6: r.SetOrientation(90.0f); return true;
        case 8: r.SetOrientation(270.0f); return true;
        default: return false;
        }
    case 277:
        if (level == eFirst) return one(value) && value == 3;
        if (level == eRaw) return one(value) && value == 1;
        return true;
    case 279:
        if (level == eRaw && r.m_compressed) return one(r.m_dataLength);
        return true;
    case 305:
        if (level != eFirst) return true;
        if (!Text(entry, text, 63)) return false;
        std::memset(r.m_software, 0, sizeof r.m_software);
        std::copy(text.begin(), text.end(), r.m_software);
        return true;
    case 306:
        if (level != eFirst) return true;
        if (!Text(entry, text, 20)) return false;
        r.m_date.ParseText(text);
        return true;
    case 330:
        if (level != eFirst) return true;
        return one(value) && ReadTiffDirectory(value, eRaw);
    case 34665:
        if (level != eFirst) return true;
        return one(value) && ReadTiffDirectory(value, eExif);
    case 33434:
    case 33437:
        if (level != eExif) return true;
        if (!Rationals(entry, q, 1) || q[0].second == 0) return false;
        if (entry.tag == 33434) {
            r.m_shutterCode = SecondsToShutterCode(static_cast<double>(q[0].first) / q[0].second);
            if (q[0].first < 65536 && q[0].second < 65536) r.m_shutterRational = (q[0].first << 16) | q[0].second;
        } else {
            r.m_apertureCode = FNumberToApertureCode(static_cast<double>(q[0].first) / q[0].second);
            if (q[0].first < 65536 && q[0].second < 65536) r.m_apertureRational = (q[0].first << 16) | q[0].second;
        }
        return true;
    case 34855:
        if (level != eExif) return true;
        return word(r.m_iso);
    case 37386:
        if (level != eExif) return true;
        if (!Rationals(entry, q, 1)) return false;
        r.m_focalLengthRational = RationalOf(q[0].first, q[0].second);
        return true;
    case 37500:
        if (level != eExif) return true;
        return entry.size > 4 && ReadTiffDirectory(entry.offset, eMakerNote);
    case 42016: {
        if (level != eExif) return true;
        if (!Text(entry, text, 33) || text.size() < 32) return false;
        std::uint64_t serial = 0;
        std::uint64_t image = 0;
        for (std::size_t i = 0; i < 32; ++i) {
            const int digit = HexDigitValue(text[i]);
            if (digit < 0) return false;
            if (i >= 13 && i <= 23) serial = serial * 16 + static_cast<std::uint64_t>(digit);
            if (i >= 24) image = image * 16 + static_cast<std::uint64_t>(digit);
        }
        // Eleven digits can pass 32 bits: such a serial is no serial of a back.
        if (serial > 0xFFFFFFFFull) return false;
        r.m_backSN = static_cast<std::uint32_t>(serial);
        r.m_imageID = static_cast<std::uint32_t>(image);
        return true;
    }
    case 50717:
        if (level != eRaw) return true;
        if (!one(value)) return false;
        r.m_whiteLevel = static_cast<std::int16_t>(std::min<std::uint32_t>(value, 0x7FFF));
        return true;
    case 50719:
    case 50720: {
        if (level != eRaw) return true;
        std::vector<std::uint32_t> pair;
        if (entry.type == 5) {
            if (!Rationals(entry, q, 2) || q.size() < 2 || q[0].second == 0 || q[1].second == 0) return false;
            pair = {q[0].first / q[0].second, q[1].first / q[1].second};
        } else if (!Integers(entry, pair, 2) || pair.size() < 2) {
            return false;
        }
        if (pair[0] > 0xFFFF || pair[1] > 0xFFFF) return false;
        if (entry.tag == 50719) {
            r.m_cropLeft = static_cast<std::uint16_t>(pair[0]);
            r.m_cropTop = static_cast<std::uint16_t>(pair[1]);
        } else {
            r.m_cropRight = static_cast<std::uint16_t>(std::min<std::uint32_t>(r.m_cropLeft + pair[0], 0xFFFF));
            r.m_cropBottom = static_cast<std::uint16_t>(std::min<std::uint32_t>(r.m_cropTop + pair[1], 0xFFFF));
        }
        return true;
    }
    case 50728: {
        if (!Rationals(entry, q, 3) || q.size() < 3) return false;
        double neutral[3];
        for (int i = 0; i < 3; ++i) {
            if (q[i].first == 0 || q[i].second == 0) return false;
            neutral[i] = static_cast<double>(q[i].first) / q[i].second;
        }
        const double largest = std::max({neutral[0], neutral[1], neutral[2]});
        for (int i = 0; i < 3; ++i)
            r.m_gains[i] = static_cast<float>(largest / neutral[i]);
        return true;
    }
    default:
        return true;
    }
}

} // namespace

bool CK40_ImageData::ReadFromTiff(CStream* stream, const char* name) {
    if (stream == nullptr)
        return false;
    CTiffWalker walker(stream, *this);
    if (!walker.Start())
        return false;

    SetImageName(name != nullptr ? name : "");
    m_version = 0;
    m_sequence = 1;
    m_dirID = m_imageID = m_dataLoc = 0;
    m_shotIndex = 0;
    m_ctrlSN = m_backSN = m_ccdSN = 0;
    m_values = {};
    m_value90 = 0;
    m_leadingWords = {};
    m_bodyType = 99;
    m_ccd = 0;
    m_sourceKind = 0;
    m_apertureCode = m_shutterCode = 255;
    m_exposureTime = m_integrationTime = 0;
    m_orientation = 0.0f;
    m_corrections = 0;
    m_errorCode = 0;
    m_width = m_height = m_cropLeft = m_cropTop = m_cropRight = m_cropBottom = 0;
    m_previewType = m_previewScale = 0;
    m_previewWidth = m_previewHeight = m_extraPreviewRows = 0;
    m_thumbnailConverted = false;
    m_previewStripOffset = 0;
    m_whiteBalance = 0;
    m_gains = {1.0f, 1.0f, 1.0f};
    m_matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    m_flushTime = m_flushRate = m_readRate = m_preFlushRate = 0;
    m_depth = 0;
    m_depthNext = 255;
    m_whiteLevel = -1;
    m_shutterRational = m_apertureRational = m_focalLengthRational = 0;
    m_dataStart = m_dataLength = 0;
    m_compressed = false;
    m_bodyReport = {};
    m_bodyReportLength = 0;
    m_bodyReportFlag = 0;
    m_preview.clear();

    bool result = walker.ReadTiffDirectory(walker.First(), eFirst);
    if (m_cropRight == 0)
        m_cropRight = m_width;
    if (m_cropBottom == 0)
        m_cropBottom = m_height;
    m_previewType = 99;
    if (m_previewWidth == 0) {
        result = false;
    } else {
        m_previewScale = static_cast<std::uint8_t>(std::min(m_width / m_previewWidth, 255));
    }
    if (result && m_previewStripOffset != 0) {
        // The size comes from the file: it is checked against the stream before anything
        // is allocated.
        const std::uint64_t bytes = 3ull * m_previewWidth * m_previewHeight;
        if (std::uint64_t{m_previewStripOffset} + bytes <= walker.Length()) {
            std::vector<std::uint8_t> preview(bytes);
            if (walker.ReadAt(m_previewStripOffset, preview.data(), bytes))
                m_preview = std::move(preview);
        }
    }
    return result;
}
