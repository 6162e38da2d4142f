// Writing calibration records: layout and read-back, limits, coded tails and their checksums,
// in-place updates, and the dark, blemish and filter data the writer checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "calibration/records/CalibrationWriter.h"
#include "calibration/records/StoredRecordUpdates.h"
#include "camera/storage/CalibrationRecord.h"
#include "core/StreamDirectMemory.h"

namespace {

std::uint16_t Get16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint16_t(b[at] | (b[at + 1] << 8));
}

// A record as a calibration builds it: 16 x 8, two black top rows, every section.
CalibrationRecord Built() {
    const int w = 16, h = 8;
    CalibrationRecord r;
    InitCalibrationRecord(&r, 3);
    CalibrationHeader& hd = r.header;
    hd.version = 14;
    hd.width = w;
    hd.height = h;
    hd.blackTopRowCount = 2;
    hd.frameLeft = hd.sensorLeft = 4;
    hd.frameTop = hd.sensorTop = 3;
    hd.blackTolerance = 1000;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < w; ++x)
            r.blackRows.push_back(std::int16_t(2048 + (x * 7 + y * 13) % 60 - 30));
    for (int k = 0; k < w * h; ++k)
        r.blackRows.push_back(std::int16_t(k % 50 - 25));
    for (int k = 0; k < w * h; ++k)
        r.gainRows.push_back(std::uint16_t(30000 + 17 * k));
    for (int x = 0; x < w; ++x)
        r.darkRow.push_back(std::int16_t(x - 5));
    r.linearityPoints = {0, 0, 30000, 31000, 65535, 65535};
    const std::uint16_t columns[] = {5, 1, 0, 0, 9, 5, 4, 300};
    SetBadColumns(&r, columns, 2);
    r.filterValuesPerRow = 15;
    for (int y = 0; y < h; ++y)
        for (int k = 0; k < 15; ++k)
            r.filterRows.push_back(std::int16_t(k == 2 || k == 7 ? 16000 + y : y * 15 + k - 40));
    CastGainGridHeader grid{1, 4, 2, 2, 2};
    AllocCastGainGrid(grid, &r);
    for (std::size_t i = 0; i < r.castGain->cells.size(); ++i)
        r.castGain->cells[i] = std::uint16_t(100 + i);
    ComputeCastGainCentre(&r);
    std::vector<std::uint8_t> blemish;
    for (int y = 0; y < h; ++y) {
        const std::uint32_t e = 0x00FF0000u | std::uint32_t(y + 2);
        const std::uint16_t counts[2] = {1, 1};
        blemish.insert(blemish.end(), reinterpret_cast<const std::uint8_t*>(counts),
                       reinterpret_cast<const std::uint8_t*>(counts) + 4);
        blemish.insert(blemish.end(), reinterpret_cast<const std::uint8_t*>(&e),
                       reinterpret_cast<const std::uint8_t*>(&e) + 4);
    }
    r.blemishRows = blemish;
    return r;
}

std::vector<std::uint8_t> Write(CalibrationRecord& r, std::size_t capacity = 1 << 20) {
    std::vector<std::uint8_t> out(capacity, 0xEE);
    const std::uint32_t n = WriteCalibrationRecord(&r, out.data(), out.size(), nullptr);
    out.resize(n);
    return out;
}

CalibrationRecord ReadBack(std::vector<std::uint8_t>& bytes) {
    CStreamDirectMemory stream(bytes.data(), int(bytes.size()));
    stream.SetBigEndian(false);
    CalibrationRecord r;
    ReadCalibrationRecord(&stream, r, 0xFFFFFFFF, true, 0, 1u << 19, nullptr);
    return r;
}

// The sum of a stored record's words computed by python3, both checksum fields as zero.
long PythonSum(const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path file = std::filesystem::path(testing::TempDir()) / "calibration_sum.bin";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string command = "python3 -c \"import struct,sys; b=bytearray(open(sys.argv[1],'rb').read()); "
                                "b[68:76]=bytes(8); b+=bytes(len(b)%2); "
                                "print(sum(struct.unpack('<%dH'%(len(b)//2),b))%(1<<32))\" '" +
                                file.string() + "' > '" + file.string() + ".txt'";
    if (std::system(command.c_str()) != 0)
        return -1;
    long sum = -1;
    std::ifstream(file.string() + ".txt") >> sum;
    return sum;
}

TEST(CalibrationWriter, SectionsFollowInOrderAndReadBack) {
    for (const std::uint32_t compression : {0u, 1u}) {
        SCOPED_TRACE(compression);
        CalibrationRecord r = Built();
        r.header.compression = compression;
        std::vector<std::uint8_t> bytes = Write(r);
        ASSERT_FALSE(bytes.empty()) << r.lastError;
        const CalibrationHeader& h = r.header;
        const std::uint32_t order[] = {512,          h.blemishOffset,  h.linearityOffset, h.badColumnOffset,
                                       h.filterOffset, h.castGainOffset, h.darkRowOffset,   h.blackTopOffset,
                                       h.gainBlackOffset};
        for (std::size_t k = 1; k < std::size(order); ++k) {
            EXPECT_LE(order[k - 1], order[k]) << k;
            EXPECT_EQ(order[k] % 4, 0u) << k;
        }
        EXPECT_EQ(h.blemishOffset, 512u);
        EXPECT_EQ(h.tailOffset, h.darkRowOffset);
        EXPECT_EQ(h.totalLength, bytes.size());
        if (compression == 0) {
            EXPECT_EQ(h.storedChecksum, h.plainChecksum);
            EXPECT_EQ(h.gainBlackOffset + 4u * 16 * 8, bytes.size());
        }
        const long python = PythonSum(bytes);
        if (python >= 0) {
            EXPECT_EQ(std::uint32_t(python), h.storedChecksum);
        }

        CalibrationRecord back = ReadBack(bytes);
        ASSERT_NE(GetCalibrationGainSection(back), nullptr);
        const CalibrationRecord original = Built();
        EXPECT_EQ(back.blemishRows, original.blemishRows);
        EXPECT_EQ(back.linearityPoints, original.linearityPoints);
        EXPECT_EQ(back.badColumns, original.badColumns);
        EXPECT_EQ(back.filterRows, original.filterRows);
        ASSERT_TRUE(back.castGain.has_value());
        EXPECT_EQ(back.castGain->cells, original.castGain->cells);
        EXPECT_EQ(back.darkRow, original.darkRow);
        EXPECT_EQ(back.blackRows, original.blackRows);
        EXPECT_EQ(back.gainRows, original.gainRows);
    }
}

// Every header field at the offset and in the width of the stored layout, with the reserved
// bytes 148..159 and 190..191 left zero; the reader takes each back from the same place and
// carries the reserved fields unchanged.
TEST(CalibrationWriter, HeaderFieldsLieAtTheirStoredOffsets) {
    CalibrationRecord r;
    CalibrationHeader& h = r.header;
    struct Field {
        std::size_t offset, size;
        std::uint32_t value;
    };
    // Distinct values, none a byte-swap of another, so that a field moved or narrowed shows.
    const std::vector<Field> fields = {
        {0, 4, 0x4E494147},  {4, 4, 0x00012345}, {8, 4, 0x11121314},  {12, 4, 0x21222324}, {16, 4, 0x31323334},
        {20, 4, 0x41424344}, {24, 4, 512},       {28, 4, 1},           {32, 2, 21},         {34, 2, 2026},
        {36, 1, 12},         {37, 1, 30},        {38, 1, 17},          {39, 1, 5},          {40, 1, 59},
        {41, 1, 14},         {42, 2, 0x4243},    {44, 2, 6542},        {46, 2, 4916},       {48, 2, 24},
        {50, 2, 20},         {52, 2, 6520},      {54, 2, 4892},        {56, 2, 16},         {58, 2, 66},
        {60, 2, 38},         {62, 2, 1},         {64, 2, 0x6465},      {66, 2, 8},          {68, 4, 0x68686868},
        {72, 4, 0x72727272}, {76, 2, 800},       {78, 2, 1000},        {80, 2, 14},         {82, 2, 16001},
        {84, 2, 16002},      {86, 2, 16003},     {88, 4, 0x8801},      {92, 4, 0x9202},     {96, 4, 0x9603},
        {100, 4, 512},       {104, 4, 0x10405},  {108, 4, 0x10806},    {112, 4, 0x10405},   {116, 2, 0x1161},
        {118, 2, 0x1162},    {120, 2, 0x1163},   {122, 2, 0x1164},     {124, 2, 0x1165},    {126, 2, 0x1166},
        {128, 2, 0x1167},    {130, 2, 0x1168},   {132, 2, 0x132},      {134, 2, 0x134},     {136, 4, 0x13607},
        {140, 4, 33},        {144, 4, 0x14408},  {160, 2, 2},          {162, 2, 33423},     {164, 2, 18},
        {166, 2, 0xFF9C},    {168, 2, 0x0065},   {170, 2, 0xFFFE},     {172, 2, 0x0003},    {174, 2, 0x0174},
        {176, 4, 0x17609},   {180, 4, 0x1800A},  {184, 2, 0x0184},     {186, 2, 0x0013},    {188, 2, 16384},
        {192, 4, 0x1920B},   {196, 4, 1},        {200, 2, 0x0200},     {202, 2, 0xFDFE},    {204, 2, 0x0204},
        {206, 2, 0x0206},
    };
    std::vector<std::uint8_t> expected(512, 0);
    for (const Field& f : fields)
        for (std::size_t k = 0; k < f.size; ++k)
            expected[f.offset + k] = std::uint8_t(f.value >> (8 * k));
    // The header as its in-memory fields, read from the expected bytes.
    std::vector<std::uint8_t> source = expected;
    CStreamDirectMemory in(source.data(), int(source.size()));
    in.SetBigEndian(false);
    ASSERT_TRUE(ReadCalibrationHeader(&in, &h));
    EXPECT_EQ(h.version, 21);
    EXPECT_EQ(h.width, 6542);
    EXPECT_EQ(h.reserved8[3], 0x41424344u);
    EXPECT_EQ(h.reserved116[7], 0x1168);
    EXPECT_EQ(h.transferFit[0], -100);
    EXPECT_EQ(h.diffusionDefaults[1], -514);
    EXPECT_EQ(h.captureParameter, 1u);

    std::vector<std::uint8_t> out(512, 0xEE);
    EXPECT_EQ(WriteCalibrationHeader(r, out.data(), true), 512u);
    for (const Field& f : fields)
        for (std::size_t k = 0; k < f.size; ++k)
            EXPECT_EQ(out[f.offset + k], expected[f.offset + k]) << "field at " << f.offset;
    // The reserved stretches are written as zero whatever the header holds, and the pad too.
    std::vector<std::uint8_t> reserved = expected;
    std::fill(reserved.begin() + 148, reserved.begin() + 160, 0x5A);
    std::fill(reserved.begin() + 190, reserved.begin() + 192, 0x5A);
    CStreamDirectMemory again(reserved.data(), int(reserved.size()));
    again.SetBigEndian(false);
    CalibrationRecord r2;
    ASSERT_TRUE(ReadCalibrationHeader(&again, &r2.header));
    std::vector<std::uint8_t> out2(512, 0xEE);
    EXPECT_EQ(WriteCalibrationHeader(r2, out2.data(), false), 512u);
    EXPECT_TRUE(std::equal(out2.begin(), out2.begin() + 208, expected.begin()));
    EXPECT_EQ(out2[208], 0xEE);
    EXPECT_EQ(out, expected);
}

// Only the entries that lie on the sensor are written, and the section holds just those: a
// record holding one more entry off the sensor is stored byte for byte like one without it.
// A record stored by earlier versions, with room left for every entry held, still reads.
TEST(CalibrationWriter, BadColumnSectionHoldsOnlyTheEntriesWritten) {
    CalibrationRecord r = Built();
    const std::uint16_t columns[] = {5, 1, 0, 0, 9, 5, 4, 300, 40, 3, 0, 0};
    SetBadColumns(&r, columns, 3);
    std::vector<std::uint8_t> bytes = Write(r);
    ASSERT_FALSE(bytes.empty()) << r.lastError;
    const CalibrationHeader& h = r.header;
    ASSERT_EQ(h.filterOffset - h.badColumnOffset, 20u);
    const std::vector<std::uint8_t> section(bytes.begin() + h.badColumnOffset, bytes.begin() + h.filterOffset);
    EXPECT_EQ(section, (std::vector<std::uint8_t>{2, 0, 5, 0, 1, 0, 0, 0, 0, 0, 9, 0, 5, 0, 4, 0, 0x2C, 1, 0, 0}));
    CalibrationRecord two = Built();
    EXPECT_EQ(bytes, Write(two));

    std::vector<std::uint8_t> old = bytes;
    old.insert(old.begin() + h.badColumnOffset + 20, 8, 0);
    CalibrationRecord oldForm = r;
    ShiftSectionOffsets(8, h.badColumnOffset, &oldForm);
    ASSERT_EQ(oldForm.header.totalLength, old.size());
    oldForm.header.storedChecksum = oldForm.header.plainChecksum = 0;
    WriteCalibrationHeader(oldForm, old.data(), true);
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k + 1 < old.size(); k += 2)
        sum += Get16(old, k);
    oldForm.header.storedChecksum = oldForm.header.plainChecksum = sum;
    WriteCalibrationHeader(oldForm, old.data(), true);
    const CalibrationRecord back = ReadBack(old);
    const CalibrationRecord original = Built();
    EXPECT_EQ(back.badColumns, original.badColumns);
    EXPECT_EQ(back.filterRows, original.filterRows);
    ASSERT_TRUE(back.castGain.has_value());
    EXPECT_EQ(back.castGain->cells, original.castGain->cells);
    EXPECT_EQ(back.darkRow, original.darkRow);
    EXPECT_EQ(back.gainRows, original.gainRows);
}

TEST(CalibrationWriter, CodedTailExpandsToThePlainRecord) {
    CalibrationRecord plainRecord = Built();
    const std::vector<std::uint8_t> plain = Write(plainRecord);
    CalibrationRecord coded = Built();
    coded.header.compression = 1;
    std::vector<std::uint8_t> codedBytes = Write(coded);
    ASSERT_LT(codedBytes.size(), plain.size());
    EXPECT_NE(coded.header.storedChecksum, coded.header.plainChecksum);

    std::vector<std::uint8_t> out(plain.size(), 0xEE);
    CalibrationRecord r = coded;
    ASSERT_EQ(ExpandCalibrationTail(out.data(), out.size(), &r, codedBytes.data(), codedBytes.size()), plain.size());
    EXPECT_EQ(out, plain);

    // Compressing the plain record in place gives the coded one.
    std::vector<std::uint8_t> again = plain;
    again.resize(plain.size() + 64);
    CalibrationRecord p = plainRecord;
    ASSERT_EQ(CompressCalibrationTail(again.data(), again.size(), &p), codedBytes.size());
    again.resize(codedBytes.size());
    EXPECT_EQ(again, codedBytes);

    // A short source, a small buffer or a plain record: refused, the buffer untouched.
    struct Case {
        std::size_t sourceLength, capacity;
        std::uint32_t compression;
    } cases[] = {{codedBytes.size() - 9, plain.size(), 1},
                 {codedBytes.size(), plain.size() - 1, 1},
                 {codedBytes.size(), plain.size(), 0},
                 {100, plain.size(), 1}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> untouched(plain.size(), 0x5A);
        CalibrationRecord q = coded;
        q.header.compression = c.compression;
        EXPECT_EQ(ExpandCalibrationTail(untouched.data(), c.capacity, &q, codedBytes.data(), c.sourceLength), 0u);
        EXPECT_EQ(untouched, std::vector<std::uint8_t>(plain.size(), 0x5A));
    }
}

// A damaged stored record whose tail (from its dark row to its end) is empty, or a word short,
// has nothing to code: compressing it is refused with an error, buffer and header unchanged.
TEST(CalibrationWriter, CompressingARecordWithoutATailIsRefused) {
    CalibrationRecord built = Built();
    const std::vector<std::uint8_t> plain = Write(built);
    for (const std::uint32_t tail : {0u, 1u}) {
        std::vector<std::uint8_t> bytes = plain;
        CalibrationRecord r = built;
        r.header.darkRowOffset = r.header.totalLength - tail;
        const CalibrationHeader before = r.header;
        EXPECT_EQ(CompressCalibrationTail(bytes.data(), bytes.size(), &r), 0u) << tail;
        EXPECT_EQ(r.lastError, "Calibration record has no tail to code at " +
                                   std::to_string(before.darkRowOffset) + " (length " +
                                   std::to_string(before.totalLength) + ")");
        EXPECT_EQ(bytes, plain);
        EXPECT_EQ(r.header.compression, 0u);
        EXPECT_EQ(r.header.tailOffset, before.tailOffset);
        EXPECT_EQ(r.header.totalLength, before.totalLength);
        EXPECT_EQ(r.header.storedChecksum, before.storedChecksum);
        EXPECT_EQ(r.header.plainChecksum, before.plainChecksum);
    }
}

TEST(CalibrationWriter, SizeLimitsOfBlemishDataAndGainRows) {
    {
        CalibrationRecord r = Built();
        r.blemishRows.assign(3500001, 0);
        EXPECT_TRUE(Write(r, 8 << 20).empty());
        EXPECT_EQ(r.lastError, "WriteBlemishData() 3500001 3500000");
        EXPECT_EQ(r.header.blemishOffset, 0u);
    }
    CalibrationRecord probe = Built();
    ASSERT_FALSE(Write(probe).empty());
    const std::size_t base = Built().blemishRows.size();
    const std::uint32_t room = 0x300000 - probe.header.gainBlackOffset;
    for (const std::uint32_t extra : {room, room + 4}) {
        CalibrationRecord r = Built();
        r.blemishRows.resize(base + extra, 0);
        const bool written = !Write(r, 4 << 20).empty();
        EXPECT_EQ(written, extra == room);
        if (written) {
            EXPECT_EQ(r.header.gainBlackOffset, 0x300000u);
        } else {
            EXPECT_EQ(r.lastError, "Gain/Black section too far away 3145732");
        }
    }
    CalibrationRecord small = Built();
    EXPECT_TRUE(Write(small, 1000).empty());
    EXPECT_FALSE(small.lastError.empty());
}

TEST(CalibrationWriter, InPlaceUpdatesMoveTheChecksumsBySectionOnly) {
    CalibrationRecord r = Built();
    std::vector<std::uint8_t> bytes = Write(r);
    const std::vector<std::uint8_t> before = bytes;
    r.linearityPoints = {0, 0, 20000, 25000, 65535, 65535};
    ASSERT_TRUE(RewriteLinearityPoints(&r, bytes.data(), bytes.size()));
    EXPECT_EQ(r.header.storedChecksum, CalibrationChecksum(bytes.data(), bytes.size()));
    EXPECT_EQ(r.header.plainChecksum, r.header.storedChecksum);
    EXPECT_EQ(Get16(bytes, r.header.linearityOffset + 4), 20000);
    for (std::size_t i = 208; i < bytes.size(); ++i) {
        if (i < r.header.linearityOffset || i >= r.header.linearityOffset + 12) {
            ASSERT_EQ(bytes[i], before[i]) << i;
        }
    }

    // Gains from a readout-sized frame.
    const int stride = 24;
    std::vector<std::uint16_t> frame(std::size_t(stride) * 12, 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            frame[std::size_t(y + 0) * stride + x] = std::uint16_t(40000 + 100 * y + x);
    // The header's origin: row sensorTop - frameTop = 0, column sensorLeft - frameLeft = 0.
    ASSERT_TRUE(StoreGainRows(&r, bytes.data(), bytes.size(), frame.data(), stride));
    EXPECT_EQ(r.header.storedChecksum, CalibrationChecksum(bytes.data(), bytes.size()));
    EXPECT_EQ(Get16(bytes, r.header.gainBlackOffset + 4), 40000);
    EXPECT_EQ(Get16(bytes, r.header.gainBlackOffset + 64 + 6), 40101);
    EXPECT_EQ(Get16(bytes, r.header.gainBlackOffset), std::uint16_t(2048 - 25));
    frame[1] = 12345;
    ASSERT_TRUE(RewriteGainRows(&r, bytes.data(), bytes.size(), frame.data(), stride));
    EXPECT_EQ(Get16(bytes, r.header.gainBlackOffset + 6), 12345);
    EXPECT_EQ(r.header.storedChecksum, CalibrationChecksum(bytes.data(), bytes.size()));

    // A version-20 record keeps its look-up tables when its filter rows are rewritten.
    CalibrationRecord v20 = Built();
    v20.header.version = 20;
    v20.header.readoutChannels = 2;
    v20.header.packedGainBase = 0;
    v20.luts[0].assign(65536, 7);
    v20.luts[1].assign(65536, 9);
    std::vector<std::uint8_t> stored = Write(v20);
    ASSERT_FALSE(stored.empty()) << v20.lastError;
    CalibrationRecord readBack = ReadBack(stored);
    ASSERT_EQ(readBack.filterValuesPerRow, 10u);
    std::vector<std::int16_t> values(10 * 8, 3);
    const std::vector<std::uint8_t> luts(stored.begin() + readBack.header.lut0Offset,
                                         stored.begin() + readBack.header.castGainOffset);
    ASSERT_TRUE(RewriteFilterData(&readBack, stored.data(), stored.size(), values.data()));
    EXPECT_EQ(std::vector<std::uint8_t>(stored.begin() + readBack.header.lut0Offset,
                                        stored.begin() + readBack.header.castGainOffset),
              luts);
    EXPECT_EQ(readBack.header.storedChecksum, CalibrationChecksum(stored.data(), stored.size()));

    // A record made in memory holds no filter rows: the stored 15 values a row are rewritten,
    // and the header written with them carries what else of it changed since (an ADC gain
    // value), so the checksum still sums the whole record.
    CalibrationRecord fresh = Built();
    std::vector<std::uint8_t> image = Write(fresh);
    ASSERT_FALSE(image.empty()) << fresh.lastError;
    fresh.filterRows.clear();
    fresh.filterValuesPerRow = 0;
    fresh.header.reserved184 = 0x4012;
    const std::vector<std::int16_t> fifteen(15 * 8, -5);
    ASSERT_TRUE(RewriteFilterData(&fresh, image.data(), image.size(), fifteen.data()));
    EXPECT_EQ(Get16(image, fresh.header.filterOffset + 2 * (15 * 8 - 1)), 0xFFFB);
    EXPECT_EQ(Get16(image, 184), 0x4012);
    EXPECT_EQ(fresh.header.storedChecksum, CalibrationChecksum(image.data(), image.size()));

    // Sections outside the buffer are refused untouched.
    CalibrationRecord bad = r;
    bad.header.linearityOffset = std::uint32_t(bytes.size() - 4);
    const std::vector<std::uint8_t> kept = bytes;
    EXPECT_FALSE(RewriteLinearityPoints(&bad, bytes.data(), bytes.size()));
    EXPECT_FALSE(StoreGainRows(&bad, bytes.data(), bytes.size() - 1, frame.data(), stride));
    EXPECT_EQ(bytes, kept);
}

TEST(CalibrationWriter, FilterRowsFromTheModelAndTheCompactForm) {
    CalibrationRecord r = Built();
    r.filterRows.clear();
    r.filterValuesPerRow = 0;
    std::int16_t row[15];
    ASSERT_TRUE(ComputeFilterRow(&r, row, 3));
    for (int k = 0; k < 15; ++k)
        EXPECT_EQ(row[k], k == 2 || k == 7 ? 16384 : 0) << k;
    ASSERT_FALSE(Write(r).empty());

    r.filterModel[0] = 0.1;
    r.filterModel[1] = 0.1;
    EXPECT_TRUE(Write(r).empty());
    EXPECT_EQ(r.lastError, "FV(0) 0.1000 0.100 0.000");
    EXPECT_EQ(r.header.filterOffset, 0u);

    // From version 20 a row is stored as (d0, d4, d5, d9, d10, d11, d3, d8, 0, 0).
    CalibrationRecord v20 = Built();
    v20.header.version = 20;
    std::vector<std::uint8_t> bytes = Write(v20);
    ASSERT_FALSE(bytes.empty());
    const int map[10] = {0, 4, 5, 9, 10, 11, 3, 8, -1, -1};
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(std::int16_t(Get16(bytes, v20.header.filterOffset + 20 + 2 * k)),
                  map[k] < 0 ? 0 : Built().filterRows[15 + std::size_t(map[k])])
            << k;
}

TEST(CalibrationWriter, BlackTopChecksAndTracker) {
    const auto topRecord = [](std::vector<std::int16_t> top) {
        CalibrationRecord r;
        InitCalibrationRecord(&r, 3);
        r.header.width = 50;
        r.header.height = 1;
        r.header.blackTopRowCount = 2;
        r.blackRows = top;
        r.blackRows.resize(150, 0);
        return r;
    };
    std::vector<std::int16_t> top(100);
    for (int k = 0; k < 100; ++k)
        top[std::size_t(k)] = std::int16_t(2000 + (k * 37) % 100);
    std::vector<std::uint8_t> buffer(400);
    for (const int clamped : {5, 6}) {
        std::vector<std::int16_t> t = top;
        for (int k = 0; k < clamped; ++k)
            t[std::size_t(k * 10)] = k % 2 ? -1 : 5000;
        CalibrationRecord r = topRecord(t);
        const std::uint32_t n = WriteBlackTop(&r, buffer.data(), buffer.size());
        EXPECT_EQ(n, clamped == 5 ? 200u : 0u);
        EXPECT_EQ(r.lastError, clamped == 5 ? "" : "WriteBlackTop 6/100 2000");
    }
    CalibrationRecord flat = topRecord(std::vector<std::int16_t>(100, 2048));
    EXPECT_EQ(WriteBlackTop(&flat, buffer.data(), buffer.size()), 0u);
    EXPECT_EQ(flat.lastError, "WriteBlackTop Top Variance = 0.0 (204800 419430400 100)");

    // The tracker moves by 1.5, 1.48, ... toward a brighter reference, never below 0.2.
    CalibrationRecord r;
    InitCalibrationRecord(&r, 4);
    const int stride = 4192, rows = 120;
    std::vector<std::int16_t> frame(std::size_t(stride) * rows, 2000);
    for (int y = r.header.blackTopFirstRow + r.header.blackTopRowCount; y < rows; ++y)
        for (int x = 4144; x < 4192; ++x)
            frame[std::size_t(y) * stride + std::size_t(x)] = 2400;
    SetBlackFrame(&r, frame.data(), stride);
    const int first = r.header.blackTopFirstRow + r.header.blackTopRowCount;
    BlackTopLevel(&r, first - 1, nullptr, 0);
    double level = r.blackTopLevel;
    EXPECT_DOUBLE_EQ(level, 2000);
    for (int y = first, k = 0; y < rows; ++y, ++k) {
        BlackTopLevel(&r, y, nullptr, 0);
        EXPECT_NEAR(r.blackTopLevel - level, std::max(1.5 - 0.02 * k, 0.2), 1e-9) << k;
        level = r.blackTopLevel;
    }
}

TEST(CalibrationWriter, BlemishEntriesFromTheDefectMap) {
    CalibrationRecord r;
    InitCalibrationRecord(&r, 3);
    r.header.width = 200;
    r.header.height = 20;
    r.header.blackTopRowCount = 0;
    r.header.blackTolerance = 500;
    r.bitmapWordsPerRow = 7;
    std::vector<std::uint32_t> map(7 * 20, 0);
    const auto set = [&](int x, int y) { map[std::size_t(y) * 7 + std::size_t(x / 32)] |= 0x80000000u >> (x % 32); };
    set(100, 10);
    for (int y = 8; y <= 12; ++y)
        set(150, y);
    r.defectMap = map.data();
    std::vector<std::int16_t> black(200 * 20, 2048);
    black[10 * 200 + 30] = 3000;  // out of tolerance
    SetBlackFrame(&r, black.data(), 200);
    r.header.sensorLeft = r.header.frameLeft = 0;
    r.header.sensorTop = r.header.frameTop = 0;

    EXPECT_EQ(ClassifyBlemishPixel(r, 100, 10, false, false), 0x04FF0064u);
    const std::uint32_t run = ClassifyBlemishPixel(r, 150, 10, false, false);
    EXPECT_EQ(run & 0x1F000000u, 0x11000000u);
    EXPECT_EQ((run >> 16) & 0xFF, 0xBDu);  // up and down are in the run

    std::vector<std::uint8_t> out(100000);
    std::uint32_t outOfRange = 0;
    const std::uint32_t n = WriteBlemishData(&r, out.data(), out.size(), &outOfRange);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(outOfRange, 1u);
    std::size_t at = 0;
    for (int y = 0; y < 10; ++y)
        at += 4 + 4 * std::size_t(out[at + 2] | (out[at + 3] << 8));
    EXPECT_EQ(out[at], 2);      // map defects
    EXPECT_EQ(out[at + 2], 3);  // all entries
    const auto entry = [&](int k) {
        std::uint32_t e;
        std::memcpy(&e, out.data() + at + 4 + 4 * k, 4);
        return e;
    };
    EXPECT_EQ(entry(0) & 0xFFFF, 150u);
    EXPECT_EQ(entry(1), 0x04FF0064u);
    EXPECT_EQ(entry(2) & 0xFFFF, 30u);
    EXPECT_TRUE(entry(2) & (1u << 27));
}

TEST(CalibrationWriter, ChannelGainsAndLinearityFactor) {
    CalibrationRecord r;
    InitCalibrationRecord(&r, 3);
    SetChannelGains(&r, 1000, 2000, 500);
    EXPECT_EQ(r.header.channelGain[0], 32768);
    EXPECT_EQ(r.header.channelGain[1], 16384);
    EXPECT_EQ(r.header.channelGain[2], 65535);

    r.linearityPoints = {1000, 1100, 40001, 40000};
    const std::uint16_t columns[] = {7, 5, 0, 300, 9, 5, 0, 40000, 11, 2, 0, 300};
    SetBadColumns(&r, columns, 3);
    ApplyLinearityFactor(&r, 1.0005, 4, 5);
    EXPECT_EQ(r.linearityPoints, (std::vector<std::uint16_t>{1000, 1100, 40001, 40000}));
    EXPECT_FALSE(r.linearityChanged);
    EXPECT_EQ(r.header.adcGainCode, 4);
    ApplyLinearityFactor(&r, 2.0, 4, 5);
    EXPECT_EQ(r.linearityPoints, (std::vector<std::uint16_t>{500, 1100, 20000, 40000}));
    EXPECT_TRUE(r.linearityChanged);
    EXPECT_EQ(r.badColumns[3], 600);
    EXPECT_EQ(r.badColumns[7], 65535);
    EXPECT_EQ(r.badColumns[11], 300);
}

}  // namespace
