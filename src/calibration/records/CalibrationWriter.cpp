#include "calibration/records/CalibrationWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "camera/storage/CalibrationRecord.h"
#include "calibration/records/FilterFit.h"
#include "camera/storage/DeltaCode.h"

namespace {

void WrPut16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void WrPut32(std::uint8_t* p, std::uint32_t v) {
    WrPut16(p, v & 0xFFFF);
    WrPut16(p + 2, v >> 16);
}
std::uint16_t WrGet16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

std::uint32_t Pad4(std::uint32_t n) { return (n + 3) & ~3u; }

// The first error text of a write is kept.
void SetError(CalibrationRecord* r, const char* format, ...) __attribute__((format(printf, 2, 3)));
void SetError(CalibrationRecord* r, const char* format, ...) {
    if (!r->lastError.empty())
        return;
    char text[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    r->lastError = text;
}

// The sum of the 16-bit little-endian words of [begin, end) of a stored record.
std::uint32_t WordSum(const std::uint8_t* bytes, std::size_t begin, std::size_t end) {
    std::uint32_t sum = 0;
    for (std::size_t i = begin; i + 1 < end; i += 2)
        sum += WrGet16(bytes + i);
    return sum;
}

bool Inside(std::size_t offset, std::size_t bytes, std::size_t length) {
    return offset <= length && length - offset >= bytes;
}

// Raw black level (around 2048) and Q15 gain of calibrated pixel (x, y).
int BlackAt(const CalibrationRecord& r, int x, int y) {
    const int w = r.header.width;
    if (r.blackFrame) {
        const std::int16_t* origin = GetBlackOrigin(const_cast<CalibrationRecord*>(&r));
        return origin ? origin[std::size_t(y) * std::size_t(r.blackRowStride) + std::size_t(x)] : 2048;
    }
    const std::size_t pixels = std::size_t(w) * r.header.height;
    if (r.blackRows.size() < pixels || pixels == 0)
        return 2048;
    const std::int16_t* frame = r.blackRows.data() + (r.blackRows.size() - pixels) + std::size_t(y) * w;
    if (r.header.version >= 20 && r.header.readoutChannels == 2)
        return 2048 + (x < w / 2 ? frame[2 * x] : frame[2 * (w - 1 - x) + 1]);
    return 2048 + frame[x];
}

int GainAt(const CalibrationRecord& r, int x, int y) {
    const int w = r.header.width;
    if (r.gainFrame) {
        const std::uint16_t* origin = GetGainOrigin(const_cast<CalibrationRecord*>(&r));
        return origin ? origin[std::size_t(y) * std::size_t(r.gainRowStride) + std::size_t(x)] : 32768;
    }
    const std::size_t pixels = std::size_t(w) * r.header.height;
    if (r.gainRows.size() < pixels || pixels == 0)
        return 32768;
    const std::uint16_t* row = r.gainRows.data() + std::size_t(y) * w;
    if (r.header.version >= 20 && r.header.readoutChannels == 2)
        return x < w / 2 ? row[2 * x] : row[2 * (w - 1 - x) + 1];
    return row[x];
}

std::int8_t PackedBlackByte(int b, bool eightfold) {
    const double d = std::abs(b - 2048) * (eightfold ? 8.0 : 1.0);
    const int v = int(std::floor(std::sqrt(d) + 0.5));
    return std::int8_t(std::min(v, 127) * (b < 2048 ? -1 : 1));
}

std::int8_t PackedGainByte(const CalibrationHeader& h, int g) {
    const int step = std::max<int>(h.packedGainStep, 1);
    return std::int8_t(std::clamp((g - int(h.packedGainBase)) / step, -128, 127));
}

bool Packed(const CalibrationHeader& h) { return h.version >= 20 && h.packedGainBase != 0; }

std::uint32_t GainBlackBytes(const CalibrationHeader& h) {
    return std::uint32_t(h.width) * h.height * (Packed(h) ? 2u : 4u);
}

// One calibrated row of the gain/black section; `gainOnly` rewrites the gain bytes of a
// packed two-channel row and leaves its black bytes.
void EncodeGainBlackRow(const CalibrationRecord& r, int y, std::uint8_t* p, bool gainOnly) {
    const CalibrationHeader& h = r.header;
    const int w = h.width;
    if (!Packed(h)) {
        for (int j = 0; j + 1 < w; j += 2, p += 8) {
            WrPut16(p, std::uint32_t(std::clamp(BlackAt(r, j, y), 0, 4095)));
            WrPut16(p + 2, std::uint32_t(std::clamp(BlackAt(r, j + 1, y), 0, 4095)));
            WrPut16(p + 4, std::uint32_t(GainAt(r, j, y)));
            WrPut16(p + 6, std::uint32_t(GainAt(r, j + 1, y)));
        }
        return;
    }
    const auto active = [&](int x) { return x >= r.activeRect.left && x < r.activeRect.right; };
    if (h.readoutChannels == 2) {
        for (int k = 0; k < w / 2; ++k, p += 4) {
            const int a = k, b = w - 1 - k;
            if (!gainOnly) {
                p[0] = std::uint8_t(active(a) ? PackedBlackByte(BlackAt(r, a, y), true) : 0);
                p[1] = std::uint8_t(active(b) ? PackedBlackByte(BlackAt(r, b, y), true) : 0);
            }
            p[2] = std::uint8_t(PackedGainByte(h, active(a) ? GainAt(r, a, y) : 32768));
            p[3] = std::uint8_t(PackedGainByte(h, active(b) ? GainAt(r, b, y) : 32768));
        }
        return;
    }
    for (int j = 0; j + 1 < w; j += 2, p += 4) {
        if (!gainOnly) {
            p[0] = std::uint8_t(PackedBlackByte(BlackAt(r, j, y), false));
            p[1] = std::uint8_t(PackedBlackByte(BlackAt(r, j + 1, y), false));
        }
        p[2] = std::uint8_t(PackedGainByte(h, GainAt(r, j, y)));
        p[3] = std::uint8_t(PackedGainByte(h, GainAt(r, j + 1, y)));
    }
}

std::uint32_t WriteLinearityPoints(const CalibrationRecord& r, std::uint8_t* dst) {
    for (std::size_t i = 0; i < r.linearityPoints.size(); ++i)
        WrPut16(dst + 2 * i, r.linearityPoints[i]);
    const std::uint32_t n = std::uint32_t(r.linearityPoints.size() * 2);
    std::memset(dst + n, 0, Pad4(n) - n);
    return Pad4(n);
}

// The most the bad-column list can take: every entry held, before the off-sensor ones are left out.
std::uint32_t BadColumnRoom(const CalibrationRecord& r) { return Pad4(2 + 8u * std::uint32_t(r.badColumns.size() / 4)); }

std::uint32_t WriteBadColumnList(const CalibrationRecord& r, std::uint8_t* dst) {
    const CalibrationHeader& h = r.header;
    const int left = int(h.sensorLeft) - int(h.frameLeft);
    std::uint32_t written = 0;
    for (std::size_t i = 0; i + 3 < r.badColumns.size(); i += 4) {
        const int x = r.badColumns[i];
        if (x < left || x >= left + int(h.width))
            continue;
        const int row = int(r.badColumns[i + 2]) - int(h.sensorTop) + int(h.frameTop);
        std::uint8_t* e = dst + 2 + 8 * written++;
        WrPut16(e, std::uint32_t(x - left));
        WrPut16(e + 2, r.badColumns[i + 1]);
        WrPut16(e + 4, std::uint32_t(std::max(row, 0)));
        WrPut16(e + 6, r.badColumns[i + 3]);
    }
    // The section holds the entries written, nothing more: the sections behind it follow at once.
    WrPut16(dst, written);
    const std::uint32_t n = 2 + 8 * written, total = Pad4(n);
    std::memset(dst + n, 0, total - n);
    return total;
}

std::uint32_t CastGainBytes(const CalibrationRecord& r) {
    if (r.castGain)
        return Pad4(32 + 8u * r.castGain->header.gridColumns * r.castGain->header.gridRows);
    return 32 + 32u * (r.header.width / 100) * (r.header.height / 100);
}

std::uint32_t WriteCastGainGridAt(const CalibrationRecord& r, std::uint8_t* dst) {
    const std::uint32_t total = CastGainBytes(r);
    std::memset(dst, 0, total);
    if (!r.castGain)
        return total;
    const CastGainGrid& g = *r.castGain;
    const std::uint16_t head[5] = {g.header.gridType, g.header.cellWidth, g.header.cellHeight, g.header.gridColumns,
                                   g.header.gridRows};
    for (int k = 0; k < 5; ++k)
        WrPut16(dst + 2 * k, head[k]);
    for (int k = 0; k < 4; ++k)
        WrPut16(dst + 10 + 2 * k, g.centreMean[std::size_t(k)]);
    for (std::size_t i = 0; i < g.cells.size(); ++i)
        WrPut16(dst + 32 + 2 * i, g.cells[i]);
    return total;
}

std::uint32_t WriteDarkRow(const CalibrationRecord& r, std::uint8_t* dst) {
    const int w = r.header.width;
    for (int x = 0; x < w; ++x) {
        const int v = std::size_t(x) < r.darkRow.size() ? r.darkRow[std::size_t(x)] + 2048 : 2048;
        WrPut16(dst + 2 * x, std::uint32_t(std::clamp(v, 0, 65535)));
    }
    const std::uint32_t n = 2u * w;
    std::memset(dst + n, 0, Pad4(n) - n);
    return Pad4(n);
}

// The height x readoutChannels signed bytes of the per-row channel offsets.
std::uint32_t WriteChannelOffsetRows(const CalibrationRecord& r, std::uint8_t* dst) {
    const std::uint32_t n = std::uint32_t(r.channelOffsetRows.size());
    std::memcpy(dst, r.channelOffsetRows.data(), n);
    std::memset(dst + n, 0, Pad4(n) - n);
    return Pad4(n);
}

// Every calibrated row of the gain/black section in the record's layout.
std::uint32_t WriteGainBlackRows(const CalibrationRecord& r, std::uint8_t* dst) {
    const std::uint32_t rows = GainBlackBytes(r.header);
    const std::uint32_t rowBytes = rows / r.header.height;
    for (int y = 0; y < r.header.height; ++y)
        EncodeGainBlackRow(r, y, dst + std::size_t(y) * rowBytes, false);
    return rows;
}

void WriteHeaderTo(const CalibrationHeader& h, std::uint8_t* out) {
    std::memset(out, 0, kCalibrationHeaderSize);
    std::uint8_t* p = out;
    const auto u16 = [&](std::uint32_t v) {
        WrPut16(p, v);
        p += 2;
    };
    const auto u32 = [&](std::uint32_t v) {
        WrPut32(p, v);
        p += 4;
    };
    u32(h.tag);
    u32(h.totalLength);
    for (const std::uint32_t v : h.reserved8)
        u32(v);
    u32(h.headerSize);
    u32(h.compression);
    u16(h.version);
    u16(h.year);
    for (const std::uint8_t v : {h.month, h.day, h.hour, h.minute, h.second, h.fixedShift})
        *p++ = v;
    for (const std::uint16_t v : {h.reserved42, h.width, h.height, h.frameLeft, h.frameTop, h.frameRight,
                                  h.frameBottom, h.blackTopRowCount, h.sensorLeft, h.sensorTop, h.blackTopFirstRow,
                                  h.reserved64, h.ccdType})
        u16(v);
    u32(h.storedChecksum);
    u32(h.plainChecksum);
    u16(h.typeLevel);
    u16(h.blackTolerance);
    u16(h.channelGainShift);
    for (const std::uint16_t v : h.channelGain)
        u16(v);
    for (const std::uint32_t v : {h.blackTopOffset, h.gainBlackOffset, h.filterOffset, h.blemishOffset,
                                  h.darkRowOffset, h.badColumnOffset, h.tailOffset})
        u32(v);
    for (const std::uint16_t v : h.reserved116)
        u16(v);
    u16(h.adcGainCode);
    u16(h.adcOffsetCode);
    u32(h.linearityOffset);
    u32(h.linearityPointCount);
    u32(h.castGainOffset);
    p += 12;  // 148..159 stay zero
    u16(h.readoutChannels);
    u16(h.packedGainBase);
    u16(h.packedGainStep);
    for (const std::int16_t v : h.transferFit)
        u16(std::uint16_t(v));
    u16(h.transferFitSpare);
    u32(h.lut0Offset);
    u32(h.lut1Offset);
    u16(h.reserved184);
    u16(h.statusFlags);
    u16(h.referenceLevel);
    p += 2;  // 190..191 stay zero
    u32(h.channelOffsetRowsOffset);
    u32(h.captureParameter);
    for (const std::int16_t v : h.diffusionDefaults)
        u16(std::uint16_t(v));
}

// Rewrites the header of a stored record with both checksums moved by `delta`.
// The header is written again from the record, so what else of it changed since the buffer
// was stored (an ADC gain value, a version) moves both checksums as well; the checksum words
// themselves (bytes 68..75) are not summed.
void MoveChecksums(CalibrationRecord* r, std::uint8_t* out, std::uint32_t before, std::uint32_t after) {
    const auto headerSum = [out] { return WordSum(out, 0, 68) + WordSum(out, 76, kCalibrationHeaderSize); };
    const std::uint32_t oldHeader = headerSum();
    WriteHeaderTo(r->header, out);
    const std::uint32_t change = after - before + headerSum() - oldHeader;
    r->header.storedChecksum += change;
    r->header.plainChecksum += change;
    WriteHeaderTo(r->header, out);
}

// A stored record's buffer holds its header and lies inside the given length.
bool StoredRecordFits(const CalibrationRecord& r, std::size_t length) {
    return r.header.totalLength >= kCalibrationHeaderSize && r.header.totalLength <= length;
}

int RowMeanOfMedians(const std::uint16_t* row, int first, int end) {
    std::int64_t sum = 0;
    int n = 0;
    for (int c = first; c + 2 < end; ++c, ++n)
        sum += std::max(std::min(row[c], row[c + 1]), std::min(std::max(row[c], row[c + 1]), row[c + 2]));
    return n > 0 ? int(sum / n) : 0;
}

}  // namespace

std::uint32_t WriteCalibrationHeader(const CalibrationRecord& record, std::uint8_t* out, bool pad) {
    WriteHeaderTo(record.header, out);
    if (!pad)
        return record.header.headerSize;
    std::memset(out + kCalibrationHeaderSize, 0, 512 - kCalibrationHeaderSize);
    return 512;
}

std::uint32_t WriteLut(const CalibrationRecord& record, int channel, std::uint8_t* dst, std::size_t room) {
    if (channel < 0 || channel > 1)
        return 0;
    const std::vector<std::uint16_t>& lut = record.luts[std::size_t(channel)];
    if (lut.size() < 65536 || room < 131072)
        return 0;
    for (std::size_t v = 0; v < 65536; ++v)
        WrPut16(dst + 2 * v, lut[v]);
    return 131072;
}

std::uint32_t WriteCastGainGrid(const CalibrationRecord& record, std::uint8_t* dst, std::size_t room) {
    return CastGainBytes(record) <= room ? WriteCastGainGridAt(record, dst) : 0;
}

bool IsDefectPixel(int column, const CalibrationRecord& record, int row, bool strict) {
    if (record.defectMap && record.bitmapWordsPerRow > 0) {
        const std::uint32_t word = record.defectMap[std::size_t(row) * std::size_t(record.bitmapWordsPerRow) +
                                                    std::size_t(column / 32)];
        if (word & (0x80000000u >> (column % 32)))
            return true;
    }
    return strict && std::abs(BlackAt(record, column, row) - 2048) >= record.header.blackTolerance;
}

int CalibratedBlackValue(const CalibrationRecord& record, int column, int row) {
    return BlackAt(record, column, row);
}

std::uint32_t ClassifyBlemishPixel(const CalibrationRecord& r, int x, int y, bool outOfTolerance, bool isProtected) {
    const int w = r.header.width, h = r.header.height;
    const auto defective = [&](int cx, int cy) { return IsDefectPixel(cx, r, cy, outOfTolerance); };
    const auto inside = [&](int cx, int cy) { return cx >= 0 && cx < w && cy >= 0 && cy < h; };
    std::uint32_t entry = std::uint32_t(x) | (isProtected ? 1u << 25 : 0u);
    if (outOfTolerance) {
        entry |= 1u << 27;
    } else if (y - 2 >= 0 && y + 2 < h && x - 3 >= 0 && x + 3 < w) {
        bool run = true;
        for (int d = -2; d <= 2; ++d)
            run = run && defective(x, y + d);
        for (const int d : {-3, -2, -1, 1, 2, 3})
            run = run && !defective(x + d, y);
        if (run) {
            entry |= 1u << 24;
            bool diagonals = y - 3 >= 0 && y + 3 < h;
            for (int k = 1; diagonals && k <= 3; ++k)
                diagonals = !defective(x - k, y - k) && !defective(x + k, y - k) && !defective(x - k, y + k) &&
                            !defective(x + k, y + k);
            if (diagonals)
                entry |= 1u << 28;
        }
    }
    static constexpr int kNeighbours[8][2] = {{-2, -2}, {0, -2}, {2, -2}, {-2, 0}, {2, 0}, {-2, 2}, {0, 2}, {2, 2}};
    for (int b = 0; b < 8; ++b) {
        const int cx = x + kNeighbours[b][0], cy = y + kNeighbours[b][1];
        if (inside(cx, cy) && !defective(cx, cy))
            entry |= 1u << (16 + b);
    }
    if (((entry >> 16) & 0xFF) == 0xFF) {
        bool sound = true;
        for (int dy = -2; sound && dy <= 2; ++dy)
            for (int dx = -2; sound && dx <= 2; ++dx) {
                if ((dx == 0 && dy == 0) || (std::abs(dx) == 1 && std::abs(dy) == 1))
                    continue;
                sound = !defective(x + dx, y + dy);
            }
        if (sound)
            entry |= 1u << 26;
    }
    return entry;
}

void SortBlemishEntries(std::uint32_t* entries, std::size_t count) {
    const auto rank = [](std::uint32_t e) {
        if (e & (1u << 24))
            return 3;
        if (e & (1u << 27))
            return 0;
        if (e & (1u << 25))
            return 1;
        return 2;
    };
    // Stable: neighbours swap only when strictly out of order.
    for (std::size_t pass = 0; pass + 1 < count; ++pass) {
        bool swapped = false;
        for (std::size_t i = 0; i + 1 < count - pass; ++i)
            if (rank(entries[i]) < rank(entries[i + 1])) {
                std::swap(entries[i], entries[i + 1]);
                swapped = true;
            }
        if (!swapped)
            break;
    }
}

std::uint32_t WriteBlemishData(CalibrationRecord* r, std::uint8_t* dst, std::size_t room,
                               std::uint32_t* outOfRangeCount) {
    const int w = r->header.width, h = r->header.height;
    std::vector<std::uint8_t> data;
    if (r->defectMap && r->bitmapWordsPerRow > 0) {
        std::vector<std::uint32_t> entries;
        for (int y = 0; y < h; ++y) {
            entries.clear();
            std::uint32_t mapped = 0;
            for (int x = 0; x < w; ++x) {
                if (IsDefectPixel(x, *r, y, false)) {
                    const bool isProtected =
                        r->protectedMap && (r->protectedMap[std::size_t(y) * std::size_t(r->bitmapWordsPerRow) +
                                                            std::size_t(x / 32)] &
                                            (0x80000000u >> (x % 32)));
                    entries.push_back(ClassifyBlemishPixel(*r, x, y, false, isProtected));
                    ++mapped;
                } else if (std::abs(BlackAt(*r, x, y) - 2048) > r->header.blackTolerance) {
                    entries.push_back(ClassifyBlemishPixel(*r, x, y, true, false));
                    if (outOfRangeCount)
                        ++*outOfRangeCount;
                    if (r->outOfRangeMap)
                        r->outOfRangeMap[std::size_t(y) * std::size_t(r->bitmapWordsPerRow) + std::size_t(x / 32)] |=
                            0x80000000u >> (x % 32);
                }
            }
            SortBlemishEntries(entries.data(), entries.size());
            const std::size_t at = data.size();
            data.resize(at + 4 + 4 * entries.size());
            WrPut16(data.data() + at, mapped);
            WrPut16(data.data() + at + 2, std::uint32_t(entries.size()));
            for (std::size_t k = 0; k < entries.size(); ++k)
                WrPut32(data.data() + at + 4 + 4 * k, entries[k]);
        }
    } else if (!r->blemishRows.empty()) {
        data = r->blemishRows;  // the stored lists of a record read back
    } else {
        data.assign(std::size_t(4) * h, 0);
    }
    if (data.size() > kMaxBlemishBytes) {
        SetError(r, "WriteBlemishData() %zu %u", data.size(), kMaxBlemishBytes);
        return 0;
    }
    const std::uint32_t total = Pad4(std::uint32_t(data.size()));
    if (total > room) {
        SetError(r, "Calibration record does not fit %zu", room);
        return 0;
    }
    std::memcpy(dst, data.data(), data.size());
    std::memset(dst + data.size(), 0, total - data.size());
    return total;
}

bool ComputeFilterRow(CalibrationRecord* r, std::int16_t dst[15], int row) {
    const int shift = std::min<int>(r->header.fixedShift, 14);
    const double one = std::ldexp(1.0, shift);
    const std::size_t per = r->filterValuesPerRow;
    if (per > 0 && r->filterRows.size() >= per * std::size_t(row + 1)) {
        const std::int16_t* v = r->filterRows.data() + per * std::size_t(row);
        if (per >= 15) {
            std::copy(v, v + 15, dst);
            return true;
        }
        // The 10-value form (d0, d4, d5, d9, d10, d11, d3, d8, 0, 0): centres from their planes.
        std::fill(dst, dst + 15, std::int16_t(0));
        dst[0] = v[0], dst[4] = v[1], dst[5] = v[2], dst[9] = v[3], dst[10] = v[4], dst[11] = v[5];
        dst[3] = v[6], dst[8] = v[7];
        dst[2] = std::int16_t(int(one) - dst[0] - dst[3] - dst[4]);
        dst[7] = std::int16_t(int(one) - dst[5] - dst[8] - dst[9]);
        return true;
    }
    // The model: per plane four side weights (entries 0..3 and 4..7), column slopes 8..11. A
    // type 8 or 9 sensor with a fit grid takes half the grid's fitted values at the row.
    const std::array<double, 16>& m = r->filterModel;
    const bool fromGrid = r->filterFit && (r->header.ccdType == 8 || r->header.ccdType == 9);
    double fitted[8] = {};
    if (fromGrid)
        for (int k = 0; k < 8; ++k)
            fitted[k] = EvaluateFilterFit(&*r->filterFit, row, r->header.height, k, 0) / 2;
    double centre[2];
    for (int p = 0; p < 2; ++p) {
        const double* s = (fromGrid ? fitted : m.data()) + 4 * p;
        static constexpr int kSlots[4] = {0, 1, 3, 4};
        for (int k = 0; k < 4; ++k)
            dst[5 * p + kSlots[k]] = std::int16_t(std::clamp(std::trunc(one * s[k]), -32768.0, 32767.0));
        centre[p] = one * (1.0 - s[0] - s[1] - s[2] - s[3]);
        dst[5 * p + 2] = std::int16_t(std::clamp(std::trunc(centre[p]), -32768.0, 32767.0));
    }
    for (int k = 0; k < 4; ++k)
        dst[10 + k] = std::int16_t(std::clamp(std::trunc(one * m[std::size_t(8 + k)]), -32768.0, 32767.0));
    dst[14] = std::int16_t(std::clamp(std::trunc(one * -65536.0 * m[2]), -32768.0, 32767.0));
    for (int p = 0; p < 2; ++p)
        if (centre[p] < 14000 || centre[p] > 20000) {
            SetError(r, "FV(%d) %.4f %.3f %.3f", row, m[0], m[1], m[2]);
            return false;
        }
    return true;
}

std::uint32_t WriteFilterData(CalibrationRecord* r, std::uint8_t* dst, std::size_t room) {
    const int h = r->header.height;
    const bool compact = r->header.version >= 20;
    const std::uint32_t perRow = compact ? 10 : 15;
    const std::uint32_t total = Pad4(2 * perRow * std::uint32_t(h));
    if (total > room) {
        SetError(r, "Calibration record does not fit %zu", room);
        return 0;
    }
    std::int16_t d[15];
    std::uint8_t* p = dst;
    for (int y = 0; y < h; ++y) {
        if (!ComputeFilterRow(r, d, y))
            return 0;
        if (compact) {
            const std::int16_t v[10] = {d[0], d[4], d[5], d[9], d[10], d[11], d[3], d[8], 0, 0};
            for (const std::int16_t x : v) {
                WrPut16(p, std::uint16_t(x));
                p += 2;
            }
        } else {
            for (const std::int16_t x : d) {
                WrPut16(p, std::uint16_t(x));
                p += 2;
            }
        }
    }
    std::memset(p, 0, std::size_t(dst + total - p));
    return total;
}

std::uint16_t BlackTopLevel(CalibrationRecord* r, int row, const std::uint16_t* frame, std::int32_t stride) {
    const CalibrationHeader& h = r->header;
    if (!frame) {
        frame = reinterpret_cast<const std::uint16_t*>(r->blackFrame);
        stride = r->blackRowStride;
    }
    if (!frame || stride < 4192)
        return 2000;
    const auto rowAt = [&](int y) { return frame + std::size_t(y) * std::size_t(stride); };
    const int first = h.blackTopFirstRow, last = h.blackTopFirstRow + h.blackTopRowCount;
    if (r->blackTopTrackRow != row - 1 || r->blackTopTrackRow < last - 1) {
        double bias = 0, level = 0;
        const int rows = std::max(last - first, 1);
        for (int y = first; y < last; ++y) {
            const int reference = RowMeanOfMedians(rowAt(y), 4144, 4192);
            bias += RowMeanOfMedians(rowAt(y), 500, stride - 500) - reference;
            level += reference;
        }
        r->blackTopBias = bias / rows;
        r->blackTopLevel = level / rows;
        r->blackTopStep = 150;  // hundredths
        r->blackTopTrackRow = last - 1;
    }
    for (int y = r->blackTopTrackRow + 1; y <= row; ++y) {
        const double m = RowMeanOfMedians(rowAt(y), 4144, 4192);
        const double step = r->blackTopStep / 100.0;
        if (m > r->blackTopLevel)
            r->blackTopLevel += step;
        else if (m < r->blackTopLevel)
            r->blackTopLevel -= step;
        if (r->blackTopStep > 20)
            r->blackTopStep -= 2;
        r->blackTopTrackRow = y;
    }
    return std::uint16_t(std::clamp(std::trunc(r->blackTopLevel + r->blackTopBias), 0.0, 65535.0));
}

std::uint32_t WriteBlackTop(CalibrationRecord* r, std::uint8_t* dst, std::size_t room) {
    const CalibrationHeader& h = r->header;
    const int w = h.width, rows = h.blackTopRowCount;
    const std::uint32_t total = std::uint32_t(w) * std::uint32_t(rows);
    if (total == 0)
        return 0;
    if (Pad4(2 * total) > room) {
        SetError(r, "Calibration record does not fit %zu", room);
        return 0;
    }
    const int level = (h.ccdType == 4 || h.ccdType == 6) ? BlackTopLevel(r, h.sensorTop, nullptr, 0) : 2000;
    const std::int16_t* installed = r->blackFrame ? GetBlackTopOrigin(r) : nullptr;
    const bool stored = !installed && r->blackRows.size() == total + std::size_t(w) * h.height;
    std::uint32_t bad = 0;
    double sum = 0, squares = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < w; ++x) {
            int value = level;
            if (installed)
                value = installed[std::size_t(y) * std::size_t(r->blackRowStride) + std::size_t(x)];
            else if (stored)
                value = r->blackRows[std::size_t(y) * w + std::size_t(x)] - 2048 + level;
            const int g = value - level;
            int out = g + 2048;
            if (g < -2048 || g >= 2048) {
                out = g < 0 ? 0 : 4095;
                ++bad;
            }
            WrPut16(dst + 2 * (std::size_t(y) * w + std::size_t(x)), std::uint32_t(out));
            sum += out;
            squares += double(out) * out;
        }
    if (bad > total / 20) {
        SetError(r, "WriteBlackTop %u/%u %d", bad, total, level);
        return 0;
    }
    if (total > 2) {
        const double variance = (squares - sum * sum / total) / (total - 1);
        if (variance < 100) {
            SetError(r, "WriteBlackTop Top Variance = %.1f (%.0f %.0f %u)", variance, sum, squares, total);
            return 0;
        }
    }
    std::memset(dst + 2 * total, 0, Pad4(2 * total) - 2 * total);
    return Pad4(2 * total);
}

std::uint32_t WriteCalibrationRecord(CalibrationRecord* r, std::uint8_t* out, std::size_t capacity,
                                     std::uint32_t* defectCount) {
    CalibrationHeader& h = r->header;
    r->lastError.clear();
    if (defectCount)
        *defectCount = 0;
    const auto fits = [&](std::size_t at, std::size_t bytes) {
        if (Inside(at, bytes, capacity))
            return true;
        SetError(r, "Calibration record does not fit %zu", capacity);
        return false;
    };
    if (!fits(0, 512) || h.width == 0 || h.height == 0)
        return 0;
    h.storedChecksum = h.plainChecksum = 0;
    h.headerSize = 512;
    h.blemishOffset = 512;
    std::uint32_t at = WriteCalibrationHeader(*r, out, true);

    const std::uint32_t blemish = WriteBlemishData(r, out + at, capacity - at, defectCount);
    if (blemish == 0) {
        h.blemishOffset = 0;
        return 0;
    }
    at += blemish;
    h.linearityOffset = at;
    h.linearityPointCount = std::uint32_t(r->linearityPoints.size() / 2);
    if (!fits(at, Pad4(std::uint32_t(r->linearityPoints.size()) * 2)))
        return 0;
    at += WriteLinearityPoints(*r, out + at);
    h.badColumnOffset = at;
    if (!fits(at, BadColumnRoom(*r)))
        return 0;
    at += WriteBadColumnList(*r, out + at);
    h.filterOffset = at;
    const std::uint32_t filter = WriteFilterData(r, out + at, capacity - at);
    if (filter == 0) {
        SetError(r, "WriteFilterData() failed");
        h.filterOffset = 0;
        return 0;
    }
    at += filter;
    for (int c = 0; c < 2; ++c) {
        std::uint32_t& offset = c == 0 ? h.lut0Offset : h.lut1Offset;
        const std::vector<std::uint16_t>& lut = r->luts[std::size_t(c)];
        offset = 0;
        if (lut.size() < 65536)
            continue;
        if (!fits(at, 131072))
            return 0;
        const std::uint32_t written = WriteLut(*r, c, out + at, capacity - at);
        offset = at;
        at += written;
    }
    h.castGainOffset = at;
    if (!fits(at, CastGainBytes(*r)))
        return 0;
    at += WriteCastGainGridAt(*r, out + at);
    h.channelOffsetRowsOffset = 0;
    if (!r->channelOffsetRows.empty()) {
        const std::uint32_t n = std::uint32_t(r->channelOffsetRows.size());
        if (!fits(at, Pad4(n)))
            return 0;
        h.channelOffsetRowsOffset = at;
        at += WriteChannelOffsetRows(*r, out + at);
    }
    h.darkRowOffset = h.tailOffset = at;
    if (!fits(at, Pad4(2u * h.width)))
        return 0;
    at += WriteDarkRow(*r, out + at);
    h.blackTopOffset = at;
    const std::uint32_t top = WriteBlackTop(r, out + at, capacity - at);
    if (top == 0 && h.blackTopRowCount > 0) {
        SetError(r, "WriteBlackTop() failed");
        return 0;
    }
    at += top;
    h.gainBlackOffset = at;
    if (at > kMaxGainBlackOffset) {
        SetError(r, "Gain/Black section too far away %u", at);
        return 0;
    }
    const std::uint32_t rows = GainBlackBytes(h);
    if (!fits(at, rows))
        return 0;
    at += WriteGainBlackRows(*r, out + at);
    h.totalLength = at;
    return FinishCalibrationRecord(out, capacity, r, at);
}

std::uint32_t FinishCalibrationRecord(std::uint8_t* out, std::size_t capacity, CalibrationRecord* r,
                                      std::uint32_t plainLength) {
    CalibrationHeader& h = r->header;
    if (plainLength > capacity || plainLength < kCalibrationHeaderSize)
        return 0;
    // A coded tail holds at least the dark row's first word.
    if (h.compression == 1 && (h.tailOffset < kCalibrationHeaderSize || std::uint64_t(h.tailOffset) + 2 > plainLength)) {
        SetError(r, "Calibration record has no tail to code at %u (length %u)", h.tailOffset, plainLength);
        return 0;
    }
    h.storedChecksum = h.plainChecksum = 0;
    h.totalLength = plainLength;
    if (h.compression == 1) {
        const std::size_t words = (plainLength - h.tailOffset) / 2;
        std::vector<std::uint16_t> plain(words);
        for (std::size_t i = 0; i < words; ++i)
            plain[i] = WrGet16(out + h.tailOffset + 2 * i);
        std::vector<std::uint8_t> coded(EncodedDeltaBound(words));
        const std::size_t codedBytes = EncodeTail(plain.data(), words, coded.data());
        if (!Inside(h.tailOffset, codedBytes, capacity))
            return 0;
        h.totalLength = h.tailOffset + std::uint32_t(codedBytes);
        WriteHeaderTo(h, out);
        const std::uint32_t plainSum = CalibrationChecksum(out, plainLength);
        std::memcpy(out + h.tailOffset, coded.data(), codedBytes);
        h.storedChecksum = CalibrationChecksum(out, h.totalLength);
        h.plainChecksum = plainSum;
    } else {
        WriteHeaderTo(h, out);
        h.storedChecksum = h.plainChecksum = CalibrationChecksum(out, h.totalLength);
    }
    WriteHeaderTo(h, out);
    return h.totalLength;
}

std::uint32_t CompressCalibrationTail(std::uint8_t* out, std::size_t capacity, CalibrationRecord* r) {
    CalibrationHeader& h = r->header;
    if (h.compression != 0 || !StoredRecordFits(*r, capacity) || h.darkRowOffset < kCalibrationHeaderSize ||
        h.darkRowOffset > h.totalLength)
        return 0;
    const std::uint32_t oldLength = h.totalLength;
    const CalibrationHeader saved = h;
    h.compression = 1;
    h.tailOffset = h.darkRowOffset;
    const std::uint32_t result = FinishCalibrationRecord(out, capacity, r, oldLength);
    if (result == 0)
        h = saved;
    return result;
}

std::uint32_t ExpandCalibrationTail(std::uint8_t* out, std::size_t capacity, CalibrationRecord* r,
                                    const std::uint8_t* source, std::size_t sourceLength) {
    CalibrationHeader& h = r->header;
    if (!out || !source || h.compression != 1 || h.tailOffset < kCalibrationHeaderSize || h.tailOffset > sourceLength ||
        h.gainBlackOffset < h.tailOffset)
        return 0;
    const std::uint64_t plain = std::uint64_t(h.gainBlackOffset) + 4ull * h.width * h.height;
    if (plain > capacity || plain > 0xFFFFFFFFull)
        return 0;
    const std::size_t words = std::size_t((plain - h.tailOffset) / 2);
    // Every coded word takes at least a byte.
    if (words > sourceLength - h.tailOffset)
        return 0;
    std::vector<std::uint16_t> tail(words);
    if (!DecodeDelta(tail.data(), source + h.tailOffset, sourceLength - h.tailOffset, words))
        return 0;
    std::memmove(out, source, h.tailOffset);
    h.compression = 0;
    h.totalLength = std::uint32_t(plain);
    h.storedChecksum = h.plainChecksum = 0;
    for (std::size_t i = 0; i < words; ++i)
        WrPut16(out + h.tailOffset + 2 * i, tail[i]);
    if ((plain - h.tailOffset) % 2)
        out[plain - 1] = 0;
    WriteHeaderTo(h, out);
    h.storedChecksum = h.plainChecksum = CalibrationChecksum(out, h.totalLength);
    WriteHeaderTo(h, out);
    return h.totalLength;
}

bool RewriteLinearityPoints(CalibrationRecord* r, std::uint8_t* out, std::size_t length) {
    const CalibrationHeader& h = r->header;
    const std::size_t bytes = std::size_t(h.linearityPointCount) * 4;
    if (!StoredRecordFits(*r, length) || h.linearityOffset < kCalibrationHeaderSize ||
        !Inside(h.linearityOffset, bytes, h.totalLength) || r->linearityPoints.size() != 2 * h.linearityPointCount)
        return false;
    const std::uint32_t before = WordSum(out, h.linearityOffset, h.linearityOffset + bytes);
    for (std::size_t i = 0; i < r->linearityPoints.size(); ++i)
        WrPut16(out + h.linearityOffset + 2 * i, r->linearityPoints[i]);
    MoveChecksums(r, out, before, WordSum(out, h.linearityOffset, h.linearityOffset + bytes));
    r->linearityChanged = false;
    return true;
}

bool StoreGainRows(CalibrationRecord* r, std::uint8_t* out, std::size_t length, std::uint16_t* gains,
                   std::int32_t stride) {
    const CalibrationHeader& h = r->header;
    const std::uint32_t bytes = GainBlackBytes(h);
    if (!gains || stride < h.width || h.compression != 0 || !StoredRecordFits(*r, length) ||
        h.gainBlackOffset < kCalibrationHeaderSize || !Inside(h.gainBlackOffset, bytes, h.totalLength) || h.height == 0)
        return false;
    const bool gainOnly = Packed(h) && h.readoutChannels == 2;
    if (!gainOnly)
        SetGainFrame(r, gains, stride);
    // The packed black bytes stay; only the gains are taken from the caller's frame.
    CalibrationRecord view;
    const CalibrationRecord* source = r;
    if (gainOnly) {
        view.header = h;
        view.activeRect = r->activeRect;
        view.gainFrame = gains;
        view.gainRowStride = stride;
        source = &view;
    }
    const std::uint32_t before = WordSum(out, h.gainBlackOffset, h.gainBlackOffset + bytes);
    const std::uint32_t rowBytes = bytes / h.height;
    for (int y = 0; y < h.height; ++y)
        EncodeGainBlackRow(*source, y, out + h.gainBlackOffset + std::size_t(y) * rowBytes, gainOnly);
    MoveChecksums(r, out, before, WordSum(out, h.gainBlackOffset, h.gainBlackOffset + bytes));
    return true;
}

bool RewriteGainRows(CalibrationRecord* r, std::uint8_t* out, std::size_t length, const std::uint16_t* gains,
                     std::int32_t stride) {
    CalibrationHeader& h = r->header;
    const std::uint32_t bytes = GainBlackBytes(h);
    if (!gains || stride < h.width || Packed(h) || h.compression != 0 || !StoredRecordFits(*r, length) ||
        h.gainBlackOffset < kCalibrationHeaderSize || !Inside(h.gainBlackOffset, bytes, h.totalLength) ||
        h.sensorLeft < h.frameLeft || h.sensorTop < h.frameTop)
        return false;
    const std::size_t left = std::size_t(h.sensorLeft - h.frameLeft), top = std::size_t(h.sensorTop - h.frameTop);
    for (int y = 0; y < h.height; ++y) {
        const std::uint16_t* g = gains + (top + std::size_t(y)) * std::size_t(stride) + left;
        std::uint8_t* p = out + h.gainBlackOffset + std::size_t(y) * 4 * h.width;
        for (int j = 0; j + 1 < h.width; j += 2, p += 8) {
            WrPut16(p + 4, g[j]);
            WrPut16(p + 6, g[j + 1]);
        }
    }
    h.storedChecksum = h.plainChecksum = 0;
    WriteHeaderTo(h, out);
    h.storedChecksum = h.plainChecksum = CalibrationChecksum(out, h.totalLength);
    WriteHeaderTo(h, out);
    return true;
}

bool RewriteFilterData(CalibrationRecord* r, std::uint8_t* out, std::size_t length, const std::int16_t* values) {
    CalibrationHeader& h = r->header;
    // A record made in memory holds no filter rows: its stored section has the writer's
    // values a row (10 from version 20, else 15).
    const std::size_t per = r->filterValuesPerRow > 0 ? r->filterValuesPerRow : (h.version >= 20 ? 10 : 15);
    const std::size_t bytes = per * h.height * 2;
    if (!values || per == 0 || !StoredRecordFits(*r, length) || h.filterOffset < kCalibrationHeaderSize ||
        bytes > SectionLength(h.filterOffset, *r) ||
        !Inside(h.filterOffset, bytes, h.totalLength))
        return false;
    const std::uint32_t before = WordSum(out, h.filterOffset, h.filterOffset + bytes);
    for (std::size_t i = 0; i < per * h.height; ++i)
        WrPut16(out + h.filterOffset + 2 * i, std::uint16_t(values[i]));
    const std::uint32_t after = WordSum(out, h.filterOffset, h.filterOffset + bytes);
    if (h.version == 11)
        h.version = 12;
    MoveChecksums(r, out, before, after);
    return true;
}

void SetChannelGains(CalibrationRecord* r, int red, int green, int blue) {
    const int values[3] = {red, green, blue};
    const std::int64_t m = std::int64_t(std::max({red, green, blue})) << std::min<int>(r->header.channelGainShift, 30);
    for (int k = 0; k < 3; ++k) {
        const std::int64_t g = values[k] > 0 ? m / values[k] : 65536;
        r->header.channelGain[std::size_t(k)] = std::uint16_t(g >= 65536 ? 65535 : g);
    }
}

void ApplyLinearityFactor(CalibrationRecord* r, double factor, std::uint16_t adcGainCode, std::uint16_t adcOffsetCode) {
    r->header.adcGainCode = adcGainCode;
    r->header.adcOffsetCode = adcOffsetCode;
    if (factor >= 0.999 && factor <= 1.001)
        return;
    for (std::size_t i = 0; i + 1 < r->linearityPoints.size(); i += 2) {
        const double v = std::trunc(r->linearityPoints[i] / factor);
        r->linearityPoints[i] = std::uint16_t(std::clamp(v, 0.0, 65535.0));
    }
    r->linearityChanged = true;
    for (std::size_t i = 0; i + 3 < r->badColumns.size(); i += 4)
        if (r->badColumns[i + 1] == 5)
            r->badColumns[i + 3] = std::uint16_t(std::clamp(std::trunc(r->badColumns[i + 3] * factor), 0.0, 65535.0));
}
