// Updates of a stored calibration record that change the size of its sections: new defect
// columns and pixels merged into the blemish data and the bad-column list, a replaced
// bad-column list, and the dark data (channel offset rows, the dark row and its centre).
// Each works on a copy of the stored bytes and writes the result back only when it fits.
#include "calibration/records/StoredRecordUpdates.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "calibration/records/BlemishEntries.h"
#include "calibration/records/CalibrationWriter.h"
#include "camera/storage/CalibrationRecord.h"

namespace {

std::uint16_t SuGet16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
void SuPut16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
std::uint32_t SuPad4(std::size_t n) { return std::uint32_t((n + 3) & ~std::size_t{3}); }

// The stored record's bytes, when its header's length and the section lie in the buffer.
bool SuSectionInside(const CalibrationRecord& r, std::uint32_t offset, std::size_t length) {
    const CalibrationHeader& h = r.header;
    return h.totalLength >= kCalibrationHeaderSize && h.totalLength <= length && offset >= kCalibrationHeaderSize &&
           offset < h.totalLength;
}

// Makes the section at `offset` (now `oldLength` bytes) `newLength` bytes long: the rest of
// the record moves and the offsets behind it follow.
void ResizeSection(std::vector<std::uint8_t>& bytes, CalibrationRecord* r, std::uint32_t offset,
                   std::uint32_t oldLength, std::uint32_t newLength) {
    if (newLength > oldLength) {
        bytes.insert(bytes.begin() + offset + oldLength, newLength - oldLength, 0);
        ShiftSectionOffsets(std::int32_t(newLength - oldLength), offset, r);
    }
}

// The stored bad-column list at the record's offset: false when its count runs past it.
bool LoadBadColumns(const std::vector<std::uint8_t>& bytes, const CalibrationRecord& r,
                    std::vector<std::uint16_t>* entries) {
    entries->clear();
    const std::uint32_t offset = r.header.badColumnOffset;
    if (offset == 0 || offset >= bytes.size())
        return true;
    const std::uint32_t section = SectionLength(offset, r);
    if (section < 2)
        return false;
    const std::uint16_t count = SuGet16(bytes.data() + offset);
    if ((section - 2) / 8 < count)
        return false;
    for (std::size_t i = 0; i < std::size_t(count) * 4; ++i)
        entries->push_back(SuGet16(bytes.data() + offset + 2 + 2 * i));
    return true;
}

void StoreBadColumns(std::vector<std::uint8_t>& bytes, CalibrationRecord* r, const std::vector<std::uint16_t>& list) {
    const std::uint32_t offset = r->header.badColumnOffset;
    const std::uint32_t needed = SuPad4(2 + 2 * list.size());
    ResizeSection(bytes, r, offset, SectionLength(offset, *r), needed);
    std::uint8_t* p = bytes.data() + offset;
    SuPut16(p, std::uint32_t(list.size() / 4));
    for (std::size_t i = 0; i < list.size(); ++i)
        SuPut16(p + 2 + 2 * i, list[i]);
    std::memset(p + 2 + 2 * list.size(), 0, SectionLength(offset, *r) - (2 + 2 * list.size()));
    r->badColumns = list;
    r->badColumnCount = std::uint16_t(list.size() / 4);
}

// Both checksums moved by the change of the words before the tail, header rewritten, and the
// work copied back when it fits.
bool FinishUpdate(const std::vector<std::uint8_t>& work, CalibrationRecord* r, const CalibrationHeader& old,
                  std::uint8_t* out, std::size_t capacity, bool recompute) {
    if (work.size() > capacity)
        return false;
    std::vector<std::uint8_t> result = work;
    WriteCalibrationHeader(*r, result.data(), false);
    if (recompute) {
        r->header.storedChecksum = CalibrationChecksum(result.data(), r->header.totalLength);
        r->header.plainChecksum = r->header.storedChecksum;
    } else {
        const std::uint32_t before = CalibrationChecksum(out, old.darkRowOffset);
        const std::uint32_t after = CalibrationChecksum(result.data(), r->header.darkRowOffset);
        r->header.storedChecksum = old.storedChecksum + (after - before);
        r->header.plainChecksum = old.plainChecksum + (after - before);
    }
    WriteCalibrationHeader(*r, result.data(), false);
    std::memcpy(out, result.data(), result.size());
    return true;
}

}  // namespace

void ShiftSectionOffsets(std::int32_t delta, std::uint32_t position, CalibrationRecord* record) {
    CalibrationHeader& h = record->header;
    for (std::uint32_t* o : {&h.blackTopOffset, &h.gainBlackOffset, &h.filterOffset, &h.blemishOffset,
                             &h.darkRowOffset, &h.badColumnOffset, &h.linearityOffset, &h.castGainOffset,
                             &h.lut0Offset, &h.lut1Offset, &h.channelOffsetRowsOffset})
        if (*o > position)
            *o = std::uint32_t(std::int64_t(*o) + delta);
    h.totalLength = std::uint32_t(std::int64_t(h.totalLength) + delta);
    h.tailOffset = h.darkRowOffset;
}

bool InsertBlemishPixel(const CalibrationRecord& record, std::vector<BlemishRowList>& rows, int column, int row,
                        bool asMapDefect) {
    if (row < 0 || std::size_t(row) >= rows.size() || column < 0 || column >= record.header.width)
        return false;
    BlemishRowList& list = rows[std::size_t(row)];
    const std::size_t mapped = std::min<std::size_t>(list.mapDefectCount, list.entries.size());
    for (std::size_t k = 0; k < list.entries.size(); ++k) {
        if (int(list.entries[k] & 0xFFFF) != column)
            continue;
        if (k < mapped)
            return false;
        list.entries[k] &= ~(1u << 27);
        std::swap(list.entries[k], list.entries[mapped]);
        list.mapDefectCount = std::uint16_t(mapped + 1);
        return true;
    }
    if (list.entries.size() >= 0xFFFF)
        return false;
    list.entries.insert(list.entries.begin() + long(mapped), std::uint32_t(column));
    list.mapDefectCount = std::uint16_t(mapped + 1);
    list.entries[mapped] = BlemishNeighbourFlags(column, record.header.width, rows, row, asMapDefect);
    return true;
}

bool AddColumnToBlemishData(int column, const CalibrationRecord& record, std::vector<BlemishRowList>& rows,
                            int firstRow) {
    bool changed = false;
    if (column < 3)
        return false;
    for (int y = std::max(3, firstRow); column < record.header.width - 3 && y < record.header.height - 3; ++y)
        changed = InsertBlemishPixel(record, rows, column, y, true) || changed;
    return changed;
}

bool MergeDefects(CalibrationRecord* r, std::uint8_t* out, std::size_t capacity, const std::uint16_t* newColumns,
                  std::size_t newColumnCount, const std::uint16_t* newPixels, std::size_t newPixelWords,
                  const std::int16_t* filterValues) {
    const CalibrationHeader old = r->header;
    const CalibrationHeader& h = r->header;
    if (!SuSectionInside(*r, h.blemishOffset, capacity) || !SuSectionInside(*r, h.badColumnOffset, capacity) ||
        h.darkRowOffset > h.totalLength || h.width == 0 || h.height == 0)
        return false;
    std::vector<std::uint8_t> work(out, out + h.totalLength);
    std::vector<BlemishRowList> rows;
    std::vector<std::uint16_t> columns;
    const std::uint32_t blemishLength = SectionLength(h.blemishOffset, *r);
    if (!LoadBlemishRowLists(&rows, h.height, work.data() + h.blemishOffset, blemishLength) ||
        !LoadBadColumns(work, *r, &columns))
        return false;
    const int left = int(h.sensorLeft) - int(h.frameLeft), top = int(h.sensorTop) - int(h.frameTop);
    for (std::size_t k = 0; newColumns && k < newColumnCount; ++k) {
        const std::uint16_t* e = newColumns + 4 * k;
        const int x = int(e[0]) - left;
        if (e[0] >= h.width || x < 0)
            break;
        bool listed = false;
        for (std::size_t i = 0; i + 3 < columns.size(); i += 4)
            listed = listed || columns[i] == x;
        if (listed)
            continue;
        const int firstRow = std::max(0, int(e[2]) - top);
        columns.insert(columns.end(), {std::uint16_t(x), e[1], std::uint16_t(firstRow), e[3]});
        AddColumnToBlemishData(x, *r, rows, firstRow);
    }
    if (newPixels && newPixelWords > 0) {
        const std::size_t n = std::min<std::size_t>(newPixels[0], (newPixelWords - 1) / 2);
        for (std::size_t k = 0; k < n; ++k)
            InsertBlemishPixel(*r, rows, newPixels[1 + 2 * k], newPixels[2 + 2 * k], true);
    }
    if (filterValues) {
        // filterValuesPerRow values a row, so that what follows the filter data stays.
        const std::size_t bytes = std::size_t(r->filterValuesPerRow) * h.height * 2;
        if (!SuSectionInside(*r, h.filterOffset, capacity) || bytes == 0 || bytes > SectionLength(h.filterOffset, *r))
            return false;
    }
    const std::vector<std::uint8_t> lists = CopyBlemishRowLists(rows);
    const std::uint32_t blemishOffset = h.blemishOffset;
    ResizeSection(work, r, blemishOffset, blemishLength, SuPad4(lists.size()));
    // A damaged record whose next section starts inside the blemish lists leaves them no room.
    const std::uint32_t blemishSpace = SectionLength(blemishOffset, *r);
    if (blemishSpace < lists.size() || std::size_t(blemishOffset) + blemishSpace > work.size()) {
        r->header = old;
        return false;
    }
    std::memcpy(work.data() + blemishOffset, lists.data(), lists.size());
    std::memset(work.data() + blemishOffset + lists.size(), 0, blemishSpace - lists.size());
    if (h.badColumnOffset != 0)
        StoreBadColumns(work, r, columns);
    if (filterValues) {
        const std::size_t count = std::size_t(r->filterValuesPerRow) * h.height;
        for (std::size_t i = 0; i < count; ++i)
            SuPut16(work.data() + h.filterOffset + 2 * i, std::uint16_t(filterValues[i]));
    }
    if (r->linearityChanged && SuSectionInside(*r, h.linearityOffset, work.size()) &&
        std::size_t(h.linearityPointCount) * 4 <= SectionLength(h.linearityOffset, *r) &&
        r->linearityPoints.size() == 2 * std::size_t(h.linearityPointCount)) {
        for (std::size_t i = 0; i < r->linearityPoints.size(); ++i)
            SuPut16(work.data() + h.linearityOffset + 2 * i, r->linearityPoints[i]);
        r->linearityChanged = false;
    }
    if (!FinishUpdate(work, r, old, out, capacity, false)) {
        r->header = old;
        return false;
    }
    r->blemishRows = lists;
    return true;
}

std::uint32_t ReplaceBadColumnList(std::uint8_t* out, std::size_t capacity, CalibrationRecord* r,
                                   const std::uint16_t* entries, std::uint16_t count) {
    const CalibrationHeader old = r->header;
    if (!SuSectionInside(*r, r->header.badColumnOffset, capacity) || (count > 0 && !entries))
        return 0;
    std::vector<std::uint8_t> work(out, out + r->header.totalLength);
    const std::vector<std::uint16_t> list(entries, entries + std::size_t(count) * 4);
    StoreBadColumns(work, r, list);
    if (!FinishUpdate(work, r, old, out, capacity, true)) {
        r->header = old;
        return 0;
    }
    return r->header.totalLength;
}

bool UpdateDarkData(CalibrationRecord* r, std::uint8_t* out, std::size_t capacity, unsigned what) {
    const CalibrationHeader old = r->header;
    CalibrationHeader& h = r->header;
    if (!SuSectionInside(*r, h.darkRowOffset, capacity) || h.width == 0)
        return false;
    std::vector<std::uint8_t> work(out, out + h.totalLength);
    if ((what & 2) && h.channelOffsetRowsOffset == 0 && !r->channelOffsetRows.empty()) {
        const std::uint32_t room = std::uint32_t((std::size_t(h.height) * h.readoutChannels + 3) & ~std::size_t{3});
        // The record grows by the room: refused when it would no longer fit the buffer.
        if (work.size() + room > capacity)
            return false;
        const std::uint32_t at = h.darkRowOffset;
        work.insert(work.begin() + at, room, 0);
        ShiftSectionOffsets(std::int32_t(room), at - 1, r);
        h.channelOffsetRowsOffset = at;
        std::memcpy(work.data() + at, r->channelOffsetRows.data(), std::min<std::size_t>(room, r->channelOffsetRows.size()));
    }
    if ((what & 4) && h.readoutChannels == 2 && r->darkRow.size() >= std::size_t(h.width)) {
        const int c = h.width / 2;
        if (c >= 20 && c + 20 <= h.width) {
            const auto mean = [&](int from) {
                int sum = 0;
                for (int k = 0; k < 5; ++k)
                    sum += r->darkRow[std::size_t(from + k)];
                return std::int16_t(std::lround(sum / 5.0));
            };
            const std::int16_t leftMean = mean(c - 20), rightMean = mean(c + 15);
            for (int k = 0; k < 15; ++k) {
                r->darkRow[std::size_t(c - 15 + k)] = leftMean;
                r->darkRow[std::size_t(c + k)] = rightMean;
            }
        }
    }
    if (what & 1) {
        // The dark row lies in the tail: only a plain tail can be rewritten in place.
        if (h.compression != 0 || !SuSectionInside(*r, h.darkRowOffset, work.size()) ||
            std::size_t(h.width) * 2 > work.size() - h.darkRowOffset) {
            h = old;
            return false;
        }
        for (int x = 0; x < h.width; ++x) {
            const int v = std::size_t(x) < r->darkRow.size() ? r->darkRow[std::size_t(x)] + 2048 : 2048;
            SuPut16(work.data() + h.darkRowOffset + 2 * std::size_t(x), std::uint32_t(std::clamp(v, 0, 65535)));
        }
    }
    if (!FinishUpdate(work, r, old, out, capacity, true)) {
        h = old;
        return false;
    }
    return true;
}
