#include "camera/storage/CalibrationRecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "camera/storage/DeltaCode.h"
#include "core/Stream.h"
#include "settings/CorrectionSettings.h"
#include "settings/Progress.h"

namespace {

std::uint16_t U16(CStream* s) { return static_cast<std::uint16_t>(ReadShort(s)); }
std::uint32_t U32(CStream* s) { return static_cast<std::uint32_t>(ReadLong(s)); }

// Little-endian values of the stored bytes.
std::uint16_t Load16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Load32(const std::uint8_t* p) { return Load16(p) | (static_cast<std::uint32_t>(Load16(p + 2)) << 16); }

bool SectionExists(std::uint32_t offset, const CalibrationHeader& h) {
    return offset != 0 && offset < h.totalLength;
}

// s(b): the square of a packed black byte, keeping its sign.
int PackedBlack(std::int8_t b) { return b >= 0 ? b * b : -(b * b); }

// The header fields from offset 132 to the end, cleared by the version fix-up from `from`.
void ClearHeaderTail(CalibrationHeader* h, int from) {
    const std::uint32_t captureParameter = h->captureParameter;
    if (from <= 132) {
        h->adcGainCode = h->adcOffsetCode = 0;
        h->linearityOffset = h->linearityPointCount = 0;
    }
    h->castGainOffset = 0;
    h->readoutChannels = h->packedGainBase = h->packedGainStep = 0;
    h->transferFit = {};
    h->transferFitSpare = 0;
    h->lut0Offset = h->lut1Offset = 0;
    h->reserved184 = h->statusFlags = h->referenceLevel = 0;
    h->channelOffsetRowsOffset = 0;
    h->diffusionDefaults = {};
    h->captureParameter = captureParameter;
}

void Report(CProgress* progress, double fraction) {
    if (progress)
        progress->SetFraction(fraction);
}

bool IsPacked(const CalibrationHeader& h) { return h.version >= 20 && h.packedGainBase != 0; }

// Pair order of the frames: columns k and width - 1 - k side by side.
bool MirroredPairs(const CalibrationRecord& r) { return r.header.version >= 20 && r.header.readoutChannels == 2; }

std::uint32_t Corrections(std::uint32_t settingsWord, std::uint32_t disableBits) {
    return (settingsWord & kAllCorrectionsBit) ? (~disableBits & 0xFDFEu) : (settingsWord & ~disableBits);
}

// The bytes of a stored record in memory, with bounds-checked section views.
struct StoredBytes {
    std::vector<std::uint8_t> bytes;
    // The section at `offset` as far as it holds `length` bytes inside the stored bytes.
    const std::uint8_t* At(std::uint32_t offset, std::size_t length) const {
        if (offset > bytes.size() || bytes.size() - offset < length)
            return nullptr;
        return bytes.data() + offset;
    }
};

void ReadBlemish(CalibrationRecord& r, const StoredBytes& b) {
    const CalibrationHeader& h = r.header;
    const std::uint32_t length = SectionLength(h.blemishOffset, r) & ~1u;
    const std::uint8_t* p = b.At(h.blemishOffset, length);
    // Every row's counts must fit the section before anything is kept.
    std::size_t at = 0;
    for (int y = 0; p && y < h.height; ++y) {
        if (length - at < 4) {
            p = nullptr;
            break;
        }
        const std::size_t entries = Load16(p + at + 2);
        at += 4;
        if ((length - at) / 4 < entries) {
            p = nullptr;
            break;
        }
        at += entries * 4;
    }
    if (!p) {
        r.blemishRows.clear();
        r.correctionFlags &= ~kCorrBlemish;
        return;
    }
    r.blemishRows.assign(p, p + at);
}

void ReadLinearity(CalibrationRecord& r, const StoredBytes& b, std::uint32_t skipFlags) {
    const CalibrationHeader& h = r.header;
    if (skipFlags & kCorrLinearity)
        return;
    if (SectionExists(h.linearityOffset, h) && h.linearityPointCount > 0) {
        const std::size_t section = SectionLength(h.linearityOffset, r);
        const std::uint8_t* p =
            h.linearityPointCount <= section / 4 ? b.At(h.linearityOffset, h.linearityPointCount * 4u) : nullptr;
        if (p) {
            r.linearityPoints.resize(h.linearityPointCount * 2u);
            for (std::size_t i = 0; i < r.linearityPoints.size(); ++i)
                r.linearityPoints[i] = Load16(p + 2 * i);
        }
    }
    if (h.version < 20 || h.readoutChannels > 2)
        return;
    for (int c = 0; c < h.readoutChannels; ++c) {
        std::vector<std::uint16_t>& lut = r.luts[static_cast<std::size_t>(c)];
        if (!lut.empty())
            continue;
        lut.resize(65536);
        r.correctionFlags |= kCorrLinearity;
        const std::uint32_t offset = c == 0 ? h.lut0Offset : h.lut1Offset;
        const std::uint8_t* p = SectionExists(offset, h) && SectionLength(offset, r) >= 131072 ? b.At(offset, 131072) : nullptr;
        const std::size_t points = r.linearityPoints.size() / 2;
        if (p) {
            for (std::size_t v = 0; v < 65536; ++v)
                lut[v] = Load16(p + 2 * v);
        } else if (points > 2 && static_cast<std::size_t>(c) < points) {
            BuildLinearityLut(h.readoutChannels, lut.data(), r.linearityPoints.data() + 2 * c, points - c);
        } else {
            for (std::size_t v = 0; v < 65536; ++v)
                lut[v] = static_cast<std::uint16_t>(v);
        }
    }
}

void ReadBadColumns(CalibrationRecord& r, const StoredBytes& b) {
    const CalibrationHeader& h = r.header;
    if (!SectionExists(h.badColumnOffset, h))
        return;
    const std::size_t section = SectionLength(h.badColumnOffset, r);
    const std::uint8_t* p = b.At(h.badColumnOffset, std::min<std::size_t>(section, 2));
    if (!p || section < 2)
        return;
    const std::uint16_t count = Load16(p);
    if ((section - 2) / 8 < count || !b.At(h.badColumnOffset, 2 + count * 8u))
        return;
    r.badColumnCount = count;
    r.badColumns.resize(count * 4u);
    for (std::size_t i = 0; i < r.badColumns.size(); ++i)
        r.badColumns[i] = Load16(p + 2 + 2 * i);
}

void ReadFilter(CalibrationRecord& r, const StoredBytes& b) {
    const CalibrationHeader& h = r.header;
    const std::size_t section = SectionLength(h.filterOffset, r);
    const std::size_t perRowStored = section / 2 / h.height;
    const std::uint8_t* p = b.At(h.filterOffset, perRowStored * 2 * h.height);
    if (!p || perRowStored == 0) {
        r.filterRows.clear();
        r.filterValuesPerRow = 0;
        r.correctionFlags &= ~kCorrFilter;
        return;
    }
    const std::size_t rows = h.height;
    const auto stored = [&](std::size_t y, std::size_t k) {
        return static_cast<std::int16_t>(Load16(p + 2 * (y * perRowStored + k)));
    };
    if (UsesNewFilterLayout(r)) {
        const std::size_t per = r.filterValuesPerRow;
        for (std::size_t y = 0; y < rows; ++y)
            for (std::size_t k = 0; k < per; ++k)
                r.filterRows[y * std::max<std::size_t>(per, h.version >= 20 ? 10 : per) + k] =
                    k < perRowStored ? stored(y, k) : 0;
        if (h.version >= 20 && per < 10) {
            // Stored with fewer than 10 values a row: widened to 10, the rest zero.
            for (std::size_t y = 0; y < rows; ++y)
                for (std::size_t k = per; k < 10; ++k)
                    r.filterRows[y * 10 + k] = 0;
            r.filterValuesPerRow = 10;
        }
    } else {
        // The older order (c0, c5, c2, c6, c3, c7, c4, c9, c1, c8), then c10..c14.
        static constexpr int kOldOrder[10] = {0, 5, 2, 6, 3, 7, 4, 9, 1, 8};
        r.filterValuesPerRow = 15;
        r.filterRows.assign(rows * 15, 0);
        for (std::size_t y = 0; y < rows; ++y) {
            for (std::size_t k = 0; k < 10 && k < perRowStored; ++k)
                r.filterRows[y * 15 + static_cast<std::size_t>(kOldOrder[k])] = stored(y, k);
            if (perRowStored >= 15)
                for (std::size_t k = 10; k < 15; ++k)
                    r.filterRows[y * 15 + k] = stored(y, k);
        }
    }
    // The centre row's coefficients, negated and less half the transfer weight.
    const std::size_t per = r.filterValuesPerRow;
    const std::size_t R = 2 * (rows / 4);
    if (per >= 8 && R >= 1 && R + 1 < rows) {
        const auto v = [&](std::size_t y, std::size_t k) { return r.filterRows[y * per + k]; };
        std::int32_t centre[6] = {-v(R, 7), -v(R, 6), -v(R + 1, 6), -v(R - 1, 1), -v(R, 1), -v(R, 3)};
        const bool two = h.readoutChannels == 2;
        const std::int32_t n = two ? h.width / 4 : h.width / 2;
        std::int32_t d = h.transferFit[0] + ((h.transferFit[2] * n) >> 16);
        if (two)
            d = (d + h.transferFit[1] + ((h.transferFit[3] * n) >> 16)) / 2;
        for (int k = 0; k < 3; ++k)
            centre[k] -= d / 2;
        for (int k = 0; k < 6; ++k)
            r.filterCentre[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(centre[k]);
    }
}

// The grid's header and cells, when the section holds as many cells as the header says.
void ReadCastGain(CalibrationRecord& r, const StoredBytes& b) {
    const CalibrationHeader& h = r.header;
    const std::size_t section = SectionLength(h.castGainOffset, r);
    const std::uint8_t* p = section >= kCastGainHeaderBytes ? b.At(h.castGainOffset, kCastGainHeaderBytes) : nullptr;
    if (!p)
        return;
    CastGainGridHeader grid;
    grid.gridType = Load16(p);
    grid.cellWidth = Load16(p + 2);
    grid.cellHeight = Load16(p + 4);
    grid.gridColumns = Load16(p + 6);
    grid.gridRows = Load16(p + 8);
    const std::size_t values = std::size_t{grid.gridColumns} * grid.gridRows * 4;
    const std::uint8_t* cells =
        (section - kCastGainHeaderBytes) / 2 >= values ? b.At(h.castGainOffset + kCastGainHeaderBytes, values * 2)
                                                       : nullptr;
    if (!cells || !AllocCastGainGrid(grid, &r))
        return;
    for (std::size_t i = 0; i < values; ++i)
        r.castGain->cells[i] = Load16(cells + 2 * i);
    ComputeCastGainCentre(&r);
}

// The dark row, black top rows and gain/black rows from the plain or decoded tail.
void ReadTail(CalibrationRecord& r, const StoredBytes& b, bool unpackBytes, std::uint32_t skipFlags,
              CProgress* progress) {
    const CalibrationHeader& h = r.header;
    const std::size_t width = h.width;
    const std::size_t height = h.height;
    const bool packed = IsPacked(h);
    const bool haveDark = !r.darkRow.empty();
    const bool haveFrames = !r.gainRows.empty() && !r.blackRows.empty();
    if (!haveDark && r.gainRows.empty() && r.blackRows.empty())
        return;
    const std::uint32_t start = haveDark ? h.darkRowOffset : h.blackTopOffset;
    const std::size_t rowBytes = packed ? 2 * width : 4 * width;

    // The tail as bytes at their plain offsets, decoded first when coded.
    std::vector<std::uint8_t> decoded;
    const std::uint8_t* tail = nullptr;
    std::size_t tailLength = 0;
    std::uint32_t base = 0;
    if (h.compression == 1 && SectionExists(start, h) && h.gainBlackOffset >= start) {
        const std::size_t words = (h.gainBlackOffset - start) / 2 + height * rowBytes / 2;
        std::vector<std::uint16_t> scratch;
        // Each coded word takes at least a byte: a tail too short for its words is refused
        // before the scratch is allocated.
        const bool fits = words <= b.bytes.size() - start;
        if (fits)
            scratch.resize(words);
        if (!fits || !DecodeDelta(scratch.data(), b.bytes.data() + start, b.bytes.size() - start, words)) {
            // A truncated tail: no tail section is trusted.
            r.darkRow.clear();
            r.blackRows.clear();
            r.gainRows.clear();
            r.correctionFlags &= ~(kCorrDarkRow | kCorrBlackFrame | kCorrGainFrame | kCorrBlackTop);
            return;
        }
        decoded.resize(words * 2);
        for (std::size_t i = 0; i < words; ++i) {
            decoded[2 * i] = static_cast<std::uint8_t>(scratch[i]);
            decoded[2 * i + 1] = static_cast<std::uint8_t>(scratch[i] >> 8);
        }
        tail = decoded.data();
        tailLength = decoded.size();
        base = start;
        Report(progress, 0.8);
    } else {
        tail = b.bytes.data();
        tailLength = b.bytes.size();
    }
    const auto at = [&](std::uint32_t offset, std::size_t length) -> const std::uint8_t* {
        if (offset < base || offset - base > tailLength || tailLength - (offset - base) < length)
            return nullptr;
        return tail + (offset - base);
    };

    if (haveDark) {
        const std::uint8_t* p = at(h.darkRowOffset, width * 2);
        for (std::size_t x = 0; x < width; ++x)
            r.darkRow[x] = p ? static_cast<std::int16_t>(Load16(p + 2 * x) - 2048) : 0;
    }
    const std::size_t topValues = static_cast<std::size_t>(h.blackTopRowCount) * width;
    const bool haveTop = SectionExists(h.blackTopOffset, h) && !(skipFlags & kCorrBlackTop) &&
                         r.blackRows.size() == topValues + width * height;
    if (haveTop) {
        if (const std::uint8_t* p = at(h.blackTopOffset, topValues * 2)) {
            for (std::size_t i = 0; i < topValues; ++i)
                r.blackRows[i] = static_cast<std::int16_t>(Load16(p + 2 * i));
            r.correctionFlags |= kCorrBlackTop;
        }
        if (decoded.empty())
            Report(progress, 0.26);
    }
    if (!haveFrames)
        return;
    const std::uint8_t* rows = at(h.gainBlackOffset, rowBytes * height);
    if (!rows) {
        r.gainRows.clear();
        r.blackRows.clear();
        r.correctionFlags &= ~(kCorrBlackFrame | kCorrGainFrame | kCorrBlackTop);
        return;
    }
    const std::size_t frameStart = r.blackRows.size() - width * height;
    std::int16_t* black = r.blackRows.data() + frameStart;
    std::uint16_t* gain = r.gainRows.data();
    const std::size_t pairs = width / 2;
    for (std::size_t y = 0; y < height; ++y) {
        if (progress && y % 64 == 0)
            Report(progress, decoded.empty() ? 0.24 + 0.76 * static_cast<double>(y) / static_cast<double>(height)
                                             : 0.8 + 0.2 * static_cast<double>(y) / static_cast<double>(height));
        const std::uint8_t* s = rows + y * rowBytes;
        std::int16_t* bl = black + y * width;
        std::uint16_t* gn = gain + y * width;
        if (!packed) {
            for (std::size_t j = 0; j < pairs; ++j, s += 8) {
                bl[2 * j] = static_cast<std::int16_t>(Load16(s) - 2048);
                bl[2 * j + 1] = static_cast<std::int16_t>(Load16(s + 2) - 2048);
                gn[2 * j] = Load16(s + 4);
                gn[2 * j + 1] = Load16(s + 6);
            }
            continue;
        }
        for (std::size_t k = 0; k < pairs; ++k, s += 4) {
            const auto b0 = static_cast<std::int8_t>(s[0]);
            const auto b1 = static_cast<std::int8_t>(s[1]);
            const auto g0 = static_cast<std::int8_t>(s[2]);
            const auto g1 = static_cast<std::int8_t>(s[3]);
            if (unpackBytes) {
                bl[2 * k] = static_cast<std::int16_t>(PackedBlack(b0));
                bl[2 * k + 1] = static_cast<std::int16_t>(PackedBlack(b1));
                gn[2 * k] = static_cast<std::uint16_t>(g0 * h.packedGainStep + h.packedGainBase);
                gn[2 * k + 1] = static_cast<std::uint16_t>(g1 * h.packedGainStep + h.packedGainBase);
            } else {
                r.packedBlack[y * width + 2 * k] = b0;
                r.packedBlack[y * width + 2 * k + 1] = b1;
                r.packedGain[y * width + 2 * k] = g0;
                r.packedGain[y * width + 2 * k + 1] = g1;
            }
        }
    }
}

}  // namespace

bool ReadCalibrationHeader(CStream* stream, CalibrationHeader* h) {
    *h = CalibrationHeader{};
    if (stream->GetLength() - stream->GetPosition() < static_cast<int>(kCalibrationHeaderSize))
        return false;
    std::uint8_t tag[4];
    stream->Read(tag, 4);
    h->tag = Load32(tag);
    h->totalLength = U32(stream);
    for (auto& v : h->reserved8)
        v = U32(stream);
    h->headerSize = U32(stream);
    h->compression = U32(stream);
    h->version = U16(stream);
    h->year = U16(stream);
    for (std::uint8_t* v : {&h->month, &h->day, &h->hour, &h->minute, &h->second, &h->fixedShift})
        *v = ReadByte(stream);
    for (std::uint16_t* v : {&h->reserved42, &h->width, &h->height, &h->frameLeft, &h->frameTop, &h->frameRight,
                             &h->frameBottom, &h->blackTopRowCount, &h->sensorLeft, &h->sensorTop,
                             &h->blackTopFirstRow, &h->reserved64, &h->ccdType})
        *v = U16(stream);
    h->storedChecksum = U32(stream);
    h->plainChecksum = U32(stream);
    h->typeLevel = U16(stream);
    h->blackTolerance = U16(stream);
    h->channelGainShift = U16(stream);
    for (auto& v : h->channelGain)
        v = U16(stream);
    for (std::uint32_t* v : {&h->blackTopOffset, &h->gainBlackOffset, &h->filterOffset, &h->blemishOffset,
                             &h->darkRowOffset, &h->badColumnOffset, &h->tailOffset})
        *v = U32(stream);
    for (auto& v : h->reserved116)
        v = U16(stream);
    h->adcGainCode = U16(stream);
    h->adcOffsetCode = U16(stream);
    h->linearityOffset = U32(stream);
    h->linearityPointCount = U32(stream);
    h->castGainOffset = U32(stream);
    std::uint8_t dropped[12];
    stream->Read(dropped, 12);
    h->readoutChannels = U16(stream);
    h->packedGainBase = U16(stream);
    h->packedGainStep = U16(stream);
    for (auto& v : h->transferFit)
        v = ReadShort(stream);
    h->transferFitSpare = U16(stream);
    h->lut0Offset = U32(stream);
    h->lut1Offset = U32(stream);
    h->reserved184 = U16(stream);
    h->statusFlags = U16(stream);
    h->referenceLevel = U16(stream);
    U16(stream);
    h->channelOffsetRowsOffset = U32(stream);
    h->captureParameter = U32(stream);
    for (auto& v : h->diffusionDefaults)
        v = ReadShort(stream);
    const bool dated = h->year > 2007 || (h->year == 2007 && (h->month == 12 || (h->month == 11 && h->day >= 8)));
    const bool bit5 = h->version == 13 && (h->ccdType == 4 || h->ccdType == 6) && dated;
    h->statusFlags = static_cast<std::uint16_t>((h->statusFlags & ~0x20u) | (bit5 ? 0x20u : 0u));
    return h->tag == kCalibrationTag && h->version >= 6;
}

CalibrationRecord& ReadCalibrationRecord(CStream* stream, CalibrationRecord& record, std::uint32_t maxLength,
                                         bool unpackBytes, std::uint32_t skipFlags, CProgress* progress) {
    return ReadCalibrationRecord(stream, record, maxLength, unpackBytes, skipFlags, GetCorrectionSettingsWord(),
                                 progress);
}

CalibrationRecord& ReadCalibrationRecord(CStream* stream, CalibrationRecord& record, std::uint32_t maxLength,
                                         bool unpackBytes, std::uint32_t skipFlags, std::uint32_t settingsWord,
                                         CProgress* progress) {
    record.activeRect = {};
    ClearCalibrationRecord(&record);
    record.ownsSections = true;
    const int start = stream->GetPosition();
    if (!ReadCalibrationHeader(stream, &record.header)) {
        Report(progress, 1.0);
        return record;
    }
    CalibrationHeader& h = record.header;
    // Sections beyond the stored bytes that are really there count as absent.
    const auto available = static_cast<std::uint32_t>(std::max(0, stream->GetLength() - start));
    h.totalLength = std::min({h.totalLength, maxLength, available});
    ApplySensorGeometry(&record, true);
    if (h.version < 14 && !(h.statusFlags & 0x20))
        ClearHeaderTail(&h, h.version < 13 ? 132 : 144);
    if (!(skipFlags & 1))
        record.correctionFlags = Corrections(settingsWord, skipFlags);

    const std::size_t width = h.width;
    const std::size_t height = h.height;
    const std::size_t pixels = width * height;
    const bool packed = IsPacked(h);
    const auto exists = [&h](std::uint32_t offset) { return SectionExists(offset, h); };
    // Frames are allocated only when the stored rows can hold them.
    const std::size_t rowBytes = packed ? 2 * width : 4 * width;
    // A coded word takes at least one byte, so a coded tail bounds what it can hold as well.
    const std::uint32_t tailStart = exists(h.darkRowOffset) ? h.darkRowOffset : h.blackTopOffset;
    const bool codedFits = h.compression == 1 && exists(tailStart) && h.gainBlackOffset >= tailStart &&
                           (h.gainBlackOffset - tailStart) / 2 + pixels * (packed ? 2 : 4) / 2 <=
                               h.totalLength - tailStart;
    const bool framesFit = exists(h.gainBlackOffset) && width % 2 == 0 && pixels > 0 &&
                           (h.compression == 1 ? codedFits
                                               : SectionLength(h.gainBlackOffset, record) / rowBytes >= height);
    if (framesFit) {
        if (!(skipFlags & kCorrGainFrame)) {
            if (packed && !unpackBytes)
                record.packedGain.assign(pixels, 0);
            record.gainRows.assign(pixels, 0);
            record.correctionFlags |= kCorrGainFrame;
        }
        if (!(skipFlags & kCorrBlackFrame)) {
            std::size_t top = exists(h.blackTopOffset) ? h.blackTopRowCount * width : 0;
            if (h.compression != 1 && SectionLength(h.blackTopOffset, record) / 2 < top)
                top = 0;
            if (packed && !unpackBytes)
                record.packedBlack.assign(pixels, 0);
            record.blackRows.assign(top + pixels, 0);
            record.correctionFlags |= kCorrBlackFrame;
        }
    }
    if (exists(h.darkRowOffset) && !(skipFlags & kCorrDarkRow) && width > 0) {
        record.darkRow.assign(width, 0);
        record.correctionFlags |= kCorrDarkRow;
    }
    if (exists(h.filterOffset) && !(skipFlags & kCorrFilter) && height > 0) {
        std::uint32_t per = SectionLength(h.filterOffset, record) / 2 / h.height;
        if (h.version < 20)
            per = std::min(per, 15u);
        record.filterValuesPerRow = per;
        record.filterRows.assign(std::max<std::size_t>(per, h.version >= 20 ? 10 : per) * height, 0);
        record.correctionFlags |= kCorrFilter;
    }
    if (exists(h.blemishOffset) && !(skipFlags & kCorrBlemish))
        record.correctionFlags |= kCorrBlemish;
    record.gainRowStride = record.blackRowStride = h.width;
    Report(progress, 0.1);

    StoredBytes b;
    b.bytes.resize(h.totalLength);
    stream->Seek(start);
    if (h.totalLength > 0)
        stream->Read(b.bytes.data(), static_cast<int>(h.totalLength));
    Report(progress, 0.2);

    if (record.correctionFlags & kCorrBlemish)
        ReadBlemish(record, b);
    Report(progress, 0.22);
    ReadLinearity(record, b, skipFlags);
    ReadBadColumns(record, b);
    if (!record.filterRows.empty())
        ReadFilter(record, b);
    if (exists(h.castGainOffset) && !(skipFlags & kCorrCastGain))
        ReadCastGain(record, b);
    // Cast gain is applied only with a grid.
    if (!record.castGain)
        record.correctionFlags &= ~kCorrCastGain;
    Report(progress, 0.24);
    ReadTail(record, b, unpackBytes, skipFlags, progress);
    if (!record.packedGain.empty() || !record.packedBlack.empty()) {
        // Kept packed: the frames hold nothing until the row accessors expand the bytes.
        record.gainRows.clear();
        record.blackRows.resize(record.blackRows.size() - std::min(record.blackRows.size(), pixels));
    }
    Report(progress, 1.0);
    return record;
}

void ClearCalibrationRecord(CalibrationRecord* record) {
    // The header, the active rectangle and the crosstalk model's first twelve coefficients
    // survive; everything the record holds is dropped.
    CalibrationRecord cleared;
    cleared.header = record->header;
    cleared.activeRect = record->activeRect;
    std::copy(record->filterModel.begin(), record->filterModel.begin() + 12, cleared.filterModel.begin());
    cleared.filterModelOffset = record->filterModelOffset;
    cleared.blackTopTrackRow = record->blackTopTrackRow;
    *record = std::move(cleared);
    record->splitColumn = -1;
    record->samplesReceived = -1;
    SetLensDiffusionLevelsFromLens(nullptr, record);
}

void FreeCalibrationRecord(CalibrationRecord* record) { ClearCalibrationRecord(record); }

void InitCalibrationRecord(CalibrationRecord* record, int ccdType) {
    record->activeRect = {};
    ClearCalibrationRecord(record);
    CalibrationHeader& h = record->header;
    h = CalibrationHeader{};
    h.tag = kCalibrationTag;
    h.version = 13;
    h.ccdType = static_cast<std::uint16_t>(ccdType);
    h.fixedShift = 14;
    h.blackTolerance = 1000;
    h.channelGainShift = 14;
    h.typeLevel = (ccdType == 7 || ccdType == 8) ? 800 : 400;
    h.captureParameter = 1;
    h.channelGain = {16384, 16384, 16384};
    h.referenceLevel = 16384;
    h.readoutChannels = 1;
    ApplySensorGeometry(record, false);
    std::fill(record->filterModel.begin(), record->filterModel.begin() + 12, 0.0);
    record->filterModelOffset = 0;
    record->blackTopTrackRow = -1;
}

void ApplySensorGeometry(CalibrationRecord* r, bool keepStored) {
    CalibrationHeader& h = r->header;
    const int type = h.ccdType;
    int K = 0;
    r->blackLevelRowCount = 7;
    bool rectGiven = false;
    if (type == 4 || type == 6) {
        if (!keepStored) {
            h.width = 4096;
            h.height = type == 4 ? 4096 : 5456;
            h.blackTopRowCount = 18;
            h.sensorLeft = 43;
            h.sensorTop = 30;
            h.blackTopFirstRow = 2;
            h.sensorLeft = static_cast<std::uint16_t>((h.sensorLeft + 1) & ~1);
            h.sensorTop = static_cast<std::uint16_t>((h.sensorTop + 1) & ~1);
            h.frameLeft = 8;
            h.frameTop = 8;
            h.frameRight = static_cast<std::uint16_t>(h.width - 8);
            h.frameBottom = static_cast<std::uint16_t>(h.height - 8);
        }
        r->rawRowLength = 4192;
        r->rawRowCount = type == 4 ? 4160 : 5520;
        r->overscanStart = 14;
        r->overscanEnd = 4141;
        K = type == 4 ? 4091 : 5451;
    } else if (type == 8 || type == 9) {
        if (!keepStored) {
            h.version = 20;
            h.readoutChannels = 2;
            h.packedGainBase = 33423;
            h.packedGainStep = 18;
            h.width = type == 8 ? 6542 : 7262;
            h.height = type == 8 ? 4916 : 5456;
            h.blackTopRowCount = 16;
            h.sensorTop = 38;
            h.sensorLeft = 66;
            h.lut0Offset = h.lut1Offset = 0;
            h.blackTopFirstRow = 1;
            h.frameRight = static_cast<std::uint16_t>(h.width - 22);
            h.frameLeft = 24;
            h.frameTop = 20;
            h.frameBottom = static_cast<std::uint16_t>(h.height - 24);
        }
        r->rawRowLength = type == 8 ? 6960 : 7680;
        r->rawRowCount = type == 8 ? 4964 : 5504;
        r->splitColumn = h.width / 2;
        r->darkRefColumn = type == 8 ? 6626 : 7346;
        r->overscanStart = 21;
        r->overscanEnd = type == 8 ? 6605 : 7325;
        const int shift = h.frameLeft - h.sensorLeft;
        r->activeRect = {shift + 46, 0, shift + (type == 8 ? 6580 : 7300), h.height};
        rectGiven = true;
        r->blackLevelRowCount = 21;
        K = type == 8 ? 4894 : 5434;
    } else {
        return;
    }
    if (!rectGiven)
        r->activeRect = {0, 0, h.width, h.height};
    r->blackLevelRow = h.sensorTop + K;
}

std::uint32_t SectionLength(std::uint32_t offset, const CalibrationRecord& record) {
    const CalibrationHeader& h = record.header;
    if (offset >= h.totalLength)
        return 0;
    std::uint32_t next = h.totalLength;
    for (const std::uint32_t o : {h.blackTopOffset, h.gainBlackOffset, h.filterOffset, h.blemishOffset, h.darkRowOffset,
                                  h.channelOffsetRowsOffset, h.badColumnOffset, h.linearityOffset, h.lut0Offset,
                                  h.lut1Offset, h.castGainOffset})
        if (o > offset && o < next)
            next = o;
    return next - offset;
}

const CalibrationHeader* GetCalibrationGainSection(const CalibrationRecord& record) {
    const CalibrationHeader& h = record.header;
    return h.tag == kCalibrationTag && h.version > 5 ? &h : nullptr;
}

double GetReferenceLevel(const CalibrationRecord& record) {
    const CalibrationHeader* h = GetCalibrationGainSection(record);
    if (!h || h->referenceLevel == 0)
        return 1.0;
    return h->referenceLevel / std::ldexp(1.0, h->fixedShift);
}

bool UsesNewFilterLayout(const CalibrationRecord& record) {
    const CalibrationHeader& h = record.header;
    return h.version > 10 || h.month > 7 || (h.month == 7 && h.day > 28);
}

bool SelectCalibrationCorrections(std::uint32_t disableBits, CalibrationRecord* record) {
    return SelectCalibrationCorrections(disableBits, record, GetCorrectionSettingsWord());
}

bool SelectCalibrationCorrections(std::uint32_t disableBits, CalibrationRecord* record, std::uint32_t settingsWord) {
    if (!GetCalibrationGainSection(*record))
        return false;
    if (disableBits & 1) {
        record->correctionFlags = 0;
        return true;
    }
    std::uint32_t flags = Corrections(settingsWord, disableBits);
    const std::uint32_t added = flags & ~record->correctionFlags;
    if ((added & kCorrBlemish) && record->blemishRows.empty())
        return false;
    if ((added & kCorrFilter) && record->filterRows.empty())
        return false;
    if (!record->castGain)
        flags &= ~kCorrCastGain;
    if ((added & kCorrBadColumns) && record->badColumns.empty())
        return false;
    record->correctionFlags = flags;
    return true;
}

void GetBlackRow(const CalibrationRecord& r, int row, std::uint16_t* dst) {
    const std::size_t width = r.header.width;
    if (row < 0 || row >= r.header.height)
        return;
    const bool mirrored = MirroredPairs(r);
    if (!r.packedBlack.empty()) {
        if (!mirrored)
            return;
        const std::int8_t* s = r.packedBlack.data() + static_cast<std::size_t>(row) * width;
        for (std::size_t j = 0; j < width / 2; ++j) {
            dst[j] = static_cast<std::uint16_t>(PackedBlack(s[2 * j]) + 2048);
            dst[width - 1 - j] = static_cast<std::uint16_t>(PackedBlack(s[2 * j + 1]) + 2048);
        }
        return;
    }
    const std::size_t pixels = width * r.header.height;
    if (r.blackRows.size() < pixels)
        return;
    const std::int16_t* v = r.blackRows.data() + (r.blackRows.size() - pixels) + static_cast<std::size_t>(row) * width;
    if (mirrored) {
        for (std::size_t j = 0; j < width / 2; ++j) {
            dst[j] = static_cast<std::uint16_t>(v[2 * j] + 2048);
            dst[width - 1 - j] = static_cast<std::uint16_t>(v[2 * j + 1] + 2048);
        }
        return;
    }
    for (std::size_t x = 0; x < width; ++x)
        dst[x] = static_cast<std::uint16_t>(v[x]);
}

void GetGainRow(const CalibrationRecord& r, int row, std::uint16_t* dst) {
    const std::size_t width = r.header.width;
    if (row < 0 || row >= r.header.height)
        return;
    const bool mirrored = MirroredPairs(r);
    if (!r.packedGain.empty()) {
        if (!mirrored)
            return;
        const std::int8_t* s = r.packedGain.data() + static_cast<std::size_t>(row) * width;
        for (std::size_t j = 0; j < width / 2; ++j) {
            dst[j] = static_cast<std::uint16_t>(s[2 * j] * r.header.packedGainStep + r.header.packedGainBase);
            dst[width - 1 - j] =
                static_cast<std::uint16_t>(s[2 * j + 1] * r.header.packedGainStep + r.header.packedGainBase);
        }
        return;
    }
    if (r.gainRows.size() < width * r.header.height)
        return;
    const std::uint16_t* v = r.gainRows.data() + static_cast<std::size_t>(row) * width;
    if (mirrored) {
        for (std::size_t j = 0; j < width / 2; ++j) {
            dst[j] = v[2 * j];
            dst[width - 1 - j] = v[2 * j + 1];
        }
        return;
    }
    std::copy(v, v + width, dst);
}

namespace {

// Readout position of calibrated (0, 0), or false when it would lie left of or above the
// readout.
bool FrameOrigin(const CalibrationHeader& h, std::size_t* column, std::size_t* row) {
    if (h.sensorLeft < h.frameLeft || h.sensorTop < h.frameTop)
        return false;
    *column = static_cast<std::size_t>(h.sensorLeft - h.frameLeft);
    *row = static_cast<std::size_t>(h.sensorTop - h.frameTop);
    return true;
}

}  // namespace

void CopyBlackFrame(const CalibrationRecord& r, std::uint16_t* dst, std::size_t stride) {
    const CalibrationHeader& h = r.header;
    std::size_t column = 0, row = 0;
    if (!FrameOrigin(h, &column, &row))
        return;
    const std::size_t width = h.width;
    const std::size_t topValues = static_cast<std::size_t>(h.blackTopRowCount) * width;
    const std::size_t pixels = width * h.height;
    if (r.blackRows.size() >= topValues + pixels && topValues > 0 && r.packedBlack.empty()) {
        for (std::size_t y = 0; y < h.blackTopRowCount; ++y)
            for (std::size_t x = 0; x < width; ++x)
                dst[(h.blackTopFirstRow + y) * stride + column + x] =
                    static_cast<std::uint16_t>(r.blackRows[y * width + x]);
    }
    for (int y = 0; y < h.height; ++y)
        GetBlackRow(r, y, dst + (row + static_cast<std::size_t>(y)) * stride + column);
}

void CopyGainFrame(const CalibrationRecord& r, std::uint16_t* dst, std::size_t stride) {
    std::size_t column = 0, row = 0;
    if (!FrameOrigin(r.header, &column, &row))
        return;
    for (int y = 0; y < r.header.height; ++y)
        GetGainRow(r, y, dst + (row + static_cast<std::size_t>(y)) * stride + column);
}

bool EnsureDarkRow(CalibrationRecord* record) {
    if (record->darkRow.empty())
        record->darkRow.assign(record->header.width, 0);
    return !record->darkRow.empty();
}

std::uint16_t* GetRawCopy(CalibrationRecord* record) {
    const std::size_t pixels = static_cast<std::size_t>(record->header.width) * record->header.height;
    return record->rawCopyCount == pixels && record->rawCopy.size() == pixels && pixels > 0 ? record->rawCopy.data()
                                                                                           : nullptr;
}

void SetRawCopyEnabled(bool enable, CalibrationRecord* record) {
    if (!enable) {
        record->rawCopy.clear();
        record->rawCopy.shrink_to_fit();
        return;
    }
    if (record->rawCopy.empty())
        record->rawCopy.assign(static_cast<std::size_t>(record->header.width) * record->header.height, 0);
}

bool IsBadColumn(const CalibrationRecord& record, int column) {
    for (std::size_t i = 0; i + 3 < record.badColumns.size(); i += 4)
        if (record.badColumns[i] == column)
            return true;
    return false;
}

void BuildLinearityLut(int channels, std::uint16_t* lut, const std::uint16_t* points, std::size_t count) {
    const std::size_t stride = static_cast<std::size_t>(std::max(channels, 1));
    const std::size_t step = stride * 2;
    const auto level = [](std::uint16_t v) { return v == 65535 ? 65536.0f : static_cast<float>(v); };
    // `count` stored points from `points` on; this channel's are `stride` apart.
    for (std::size_t i = 1; i * stride < count; ++i) {
        const float x0 = level(points[(i - 1) * step]);
        const float y0 = level(points[(i - 1) * step + 1]);
        const float x1 = level(points[i * step]);
        const float y1 = level(points[i * step + 1]);
        int j = static_cast<int>(std::floor(x0));
        for (; j < x1 && j < 65536; ++j) {
            const float v = y0 + (y1 - y0) * (static_cast<float>(j) - x0) / (x1 - x0);
            lut[j] = static_cast<std::uint16_t>(std::clamp(static_cast<int>(v), 0, 65535));
        }
        if (y1 == 65536.0f) {
            for (; j < 65536; ++j)
                lut[j] = 65535;
            return;
        }
    }
}
