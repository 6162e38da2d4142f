// Updates that grow the sections of a stored record: merged defects, a replaced bad-column
// list and the dark data, read back with the reader; damaged or cramped inputs refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "calibration/records/BlemishEntries.h"
#include "calibration/records/CalibrationWriter.h"
#include "calibration/records/StoredRecordUpdates.h"
#include "camera/storage/CalibrationRecord.h"
#include "core/StreamDirectMemory.h"

namespace {

constexpr int kRecordW = 64, kRecordH = 16;

CalibrationRecord Small(int version = 14) {
    CalibrationRecord r;
    InitCalibrationRecord(&r, 3);
    r.header.version = std::uint16_t(version);
    r.header.width = kRecordW;
    r.header.height = kRecordH;
    r.header.blackTopRowCount = 0;
    r.header.readoutChannels = version >= 20 ? 2 : 1;
    r.header.packedGainBase = 0;
    r.blackRows.assign(kRecordW * kRecordH, 3);
    for (int k = 0; k < kRecordW * kRecordH; ++k)
        r.gainRows.push_back(std::uint16_t(31000 + k));
    for (int x = 0; x < kRecordW; ++x)
        r.darkRow.push_back(std::int16_t(x * 3));
    r.linearityPoints = {0, 0, 65535, 65535};
    const std::uint16_t column[] = {7, 1, 0, 0};
    SetBadColumns(&r, column, 1);
    if (version >= 20) {
        r.luts[0].assign(65536, 11);
        r.luts[1].assign(65536, 12);
    }
    return r;
}

std::vector<std::uint8_t> Stored(CalibrationRecord& r, std::size_t extra = 4096) {
    std::vector<std::uint8_t> out(1 << 20);
    out.resize(WriteCalibrationRecord(&r, out.data(), out.size(), nullptr) + extra, 0);
    return out;
}

CalibrationRecord ReadStoredRecord(std::vector<std::uint8_t> bytes) {
    CStreamDirectMemory stream(bytes.data(), int(bytes.size()));
    stream.SetBigEndian(false);
    CalibrationRecord r;
    ReadCalibrationRecord(&stream, r, 0xFFFFFFFF, true, 0, 1u << 19, nullptr);
    return r;
}

std::vector<BlemishRowList> Lists(const CalibrationRecord& r) {
    std::vector<BlemishRowList> rows;
    LoadBlemishRowLists(&rows, r.header.height, r.blemishRows.data(), r.blemishRows.size());
    return rows;
}

TEST(StoredRecordUpdates, MergedDefectsGrowTheListsAndKeepTheTail) {
    CalibrationRecord r = Small();
    std::vector<std::uint8_t> bytes = Stored(r);
    const std::uint32_t oldDark = r.header.darkRowOffset;
    const std::uint16_t columns[] = {10, 7, 0, 0, 7, 3, 0, 0, 70, 0, 0, 0};  // the second is listed, the third ends
    const std::uint16_t pixels[] = {2, 20, 5, 10, 6};
    ASSERT_TRUE(MergeDefects(&r, bytes.data(), bytes.size(), columns, 3, pixels, 5, nullptr));
    EXPECT_GT(r.header.darkRowOffset, oldDark);
    EXPECT_EQ(r.header.storedChecksum, CalibrationChecksum(bytes.data(), r.header.totalLength));
    EXPECT_EQ(r.header.plainChecksum, r.header.storedChecksum);

    CalibrationRecord back = ReadStoredRecord(bytes);
    EXPECT_EQ(back.badColumns, (std::vector<std::uint16_t>{7, 1, 0, 0, 10, 7, 0, 0}));
    const std::vector<BlemishRowList> rows = Lists(back);
    ASSERT_EQ(rows.size(), std::size_t(kRecordH));
    for (int y = 0; y < kRecordH; ++y) {
        const bool column = y >= 3 && y < kRecordH - 3;
        const std::size_t expected = (column ? 1 : 0) + (y == 5 ? 1 : 0);
        EXPECT_EQ(rows[std::size_t(y)].entries.size(), expected) << y;
        EXPECT_EQ(rows[std::size_t(y)].mapDefectCount, expected) << y;
    }
    EXPECT_EQ(rows[5].entries[1] & 0xFFFF, 20u);  // placed behind the map defects
    EXPECT_EQ(back.gainRows, Small().gainRows);
    EXPECT_EQ(back.darkRow, Small().darkRow);

    // A pixel already among the map defects: false, nothing moved.
    std::vector<BlemishRowList> again = rows;
    EXPECT_FALSE(InsertBlemishPixel(back, again, 10, 6, true));
    EXPECT_EQ(again[6].entries, rows[6].entries);
}

TEST(StoredRecordUpdates, FilterRowsOfAVersion20RecordLeaveItsTables) {
    CalibrationRecord r = Small(20);
    std::vector<std::uint8_t> bytes = Stored(r);
    CalibrationRecord back = ReadStoredRecord(bytes);
    ASSERT_EQ(back.filterValuesPerRow, 10u);
    const std::vector<std::uint8_t> tables(bytes.begin() + back.header.lut0Offset,
                                           bytes.begin() + back.header.lut0Offset + 2 * 131072);
    const std::vector<std::int16_t> values(10 * kRecordH, -9);
    ASSERT_TRUE(MergeDefects(&back, bytes.data(), bytes.size(), nullptr, 0, nullptr, 0, values.data()));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + back.header.lut0Offset,
                                        bytes.begin() + back.header.lut0Offset + 2 * 131072),
              tables);
    CalibrationRecord merged = ReadStoredRecord(bytes);
    EXPECT_EQ(merged.filterRows, values);
    EXPECT_EQ(merged.luts[1], std::vector<std::uint16_t>(65536, 12));
}

TEST(StoredRecordUpdates, DamagedOrCrampedRecordsAreRefusedUntouched) {
    CalibrationRecord r = Small();
    const std::uint16_t columns[] = {10, 7, 0, 0};
    const std::uint16_t pixels[] = {1, 20, 5};
    {
        // No room for the grown lists.
        std::vector<std::uint8_t> bytes = Stored(r, 0);
        const std::vector<std::uint8_t> kept = bytes;
        CalibrationRecord q = r;
        EXPECT_FALSE(MergeDefects(&q, bytes.data(), bytes.size(), columns, 1, pixels, 3, nullptr));
        EXPECT_EQ(bytes, kept);
        EXPECT_EQ(q.header.totalLength, r.header.totalLength);
        EXPECT_EQ(ReplaceBadColumnList(bytes.data(), bytes.size(), &q, std::vector<std::uint16_t>(40, 1).data(), 10), 0u);
        EXPECT_EQ(bytes, kept);
    }
    {
        // A row count running past the blemish section, a header longer than the buffer.
        CalibrationRecord q = r;
        std::vector<std::uint8_t> bytes = Stored(q);
        bytes[q.header.blemishOffset + 2] = 0xFF;
        const std::vector<std::uint8_t> kept = bytes;
        EXPECT_FALSE(MergeDefects(&q, bytes.data(), bytes.size(), columns, 1, pixels, 3, nullptr));
        EXPECT_EQ(bytes, kept);
        CalibrationRecord longer = q;
        longer.header.totalLength = std::uint32_t(bytes.size() + 1);
        EXPECT_FALSE(UpdateDarkData(&longer, bytes.data(), bytes.size(), 1));
        EXPECT_EQ(bytes, kept);
    }
    {
        // A section offset far beyond the record that the growth of the lists carries round
        // past 2^32 to a place inside the grown lists: they would have less room than they fill.
        std::vector<std::uint16_t> every = {kRecordW * kRecordH};
        for (int y = 0; y < kRecordH; ++y)
            for (int x = 0; x < kRecordW; ++x)
                every.insert(every.end(), {std::uint16_t(x), std::uint16_t(y)});
        CalibrationRecord q = r;
        std::vector<std::uint8_t> bytes = Stored(q, 1 << 16);
        CalibrationRecord grown = q;
        std::vector<std::uint8_t> copy = bytes;
        ASSERT_TRUE(MergeDefects(&grown, copy.data(), copy.size(), nullptr, 0, every.data(), every.size(), nullptr));
        const std::uint32_t growth = grown.header.totalLength - q.header.totalLength;
        ASSERT_GT(growth, q.header.blemishOffset + 8);

        q.header.castGainOffset = q.header.blemishOffset + 4 - growth;
        const CalibrationHeader before = q.header;
        const std::vector<std::uint8_t> kept = bytes, lists = q.blemishRows;
        EXPECT_FALSE(MergeDefects(&q, bytes.data(), bytes.size(), nullptr, 0, every.data(), every.size(), nullptr));
        EXPECT_EQ(bytes, kept);
        EXPECT_EQ(q.header.totalLength, before.totalLength);
        EXPECT_EQ(q.header.castGainOffset, before.castGainOffset);
        EXPECT_EQ(q.header.darkRowOffset, before.darkRowOffset);
        EXPECT_EQ(q.blemishRows, lists);
    }
}

TEST(StoredRecordUpdates, BadColumnListAndDarkData) {
    CalibrationRecord r = Small(20);
    r.header.packedGainBase = 0;
    std::vector<std::uint8_t> bytes = Stored(r);
    const std::vector<std::uint16_t> gains = ReadStoredRecord(bytes).gainRows;
    const std::vector<std::uint16_t> entries = {3, 1, 0, 0, 5, 7, 2, 0, 9, 9, 4, 0, 12, 1, 0, 0, 20, 5, 0, 77};
    ASSERT_EQ(ReplaceBadColumnList(bytes.data(), bytes.size(), &r, entries.data(), 5), r.header.totalLength);
    EXPECT_EQ(ReadStoredRecord(bytes).badColumns, entries);

    // A damaged header announcing 65535 readout channels: the offset rows would not fit the
    // buffer, so nothing is opened or written.
    {
        CalibrationRecord many = r;
        many.header.readoutChannels = 65535;
        many.channelOffsetRows.assign(kRecordH * 2, 5);
        std::vector<std::uint8_t> copy = bytes;
        EXPECT_FALSE(UpdateDarkData(&many, copy.data(), copy.size(), 2));
        EXPECT_EQ(copy, bytes);
        EXPECT_EQ(many.header.channelOffsetRowsOffset, 0u);
        EXPECT_EQ(many.header.totalLength, r.header.totalLength);
    }
    // Channel offset rows opened in front of the dark row; the dark row's centre evened.
    r.channelOffsetRows.assign(kRecordH * 2, 5);
    const std::uint32_t dark = r.header.darkRowOffset;
    ASSERT_TRUE(UpdateDarkData(&r, bytes.data(), bytes.size(), 1 | 2 | 4));
    EXPECT_EQ(r.header.channelOffsetRowsOffset, dark);
    EXPECT_EQ(r.header.darkRowOffset, dark + 32);
    EXPECT_EQ(r.header.storedChecksum, CalibrationChecksum(bytes.data(), r.header.totalLength));
    CalibrationRecord back = ReadStoredRecord(bytes);
    // Centre 32: columns 17..31 take the mean of columns 12..16, columns 32..46 that of 47..51.
    std::vector<std::int16_t> expected = Small(20).darkRow;
    for (int k = 0; k < 15; ++k) {
        expected[std::size_t(17 + k)] = 42;
        expected[std::size_t(32 + k)] = 147;
    }
    EXPECT_EQ(back.darkRow, expected);
    EXPECT_EQ(back.gainRows, gains);
}

}  // namespace
