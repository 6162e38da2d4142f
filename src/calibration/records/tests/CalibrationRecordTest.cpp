#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/DeltaCode.h"
#include "core/StreamDirectMemory.h"
#include "settings/CorrectionSettings.h"
#include "settings/Progress.h"
#include "testing/RecordingProgress.h"

namespace {

// A stored record built byte by byte at the offsets of the stored layout.
class CStoredRecord {
public:
    CStoredRecord() : m_bytes(512, 0) {
        std::memcpy(m_bytes.data(), "GAIN", 4);
        Put32(24, 512);
    }
    void Put16(std::size_t at, std::uint32_t v) {
        Grow(at + 2);
        m_bytes[at] = static_cast<std::uint8_t>(v);
        m_bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void Put32(std::size_t at, std::uint32_t v) {
        Put16(at, v & 0xFFFF);
        Put16(at + 2, v >> 16);
    }
    // Appends a section at the end (4-byte aligned) and stores its offset at `field`.
    std::uint32_t Section(std::size_t field, const std::vector<std::uint8_t>& data) {
        const auto offset = static_cast<std::uint32_t>(m_bytes.size());
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        Grow((m_bytes.size() + 3) & ~std::size_t{3});
        if (field)
            Put32(field, offset);
        return offset;
    }
    std::vector<std::uint8_t> Finish() {
        Put32(4, static_cast<std::uint32_t>(m_bytes.size()));
        return m_bytes;
    }

private:
    void Grow(std::size_t size) {
        if (m_bytes.size() < size)
            m_bytes.resize(size, 0);
    }
    std::vector<std::uint8_t> m_bytes;
};

std::vector<std::uint8_t> Words(const std::vector<std::uint16_t>& words) {
    std::vector<std::uint8_t> out;
    for (std::uint16_t w : words) {
        out.push_back(static_cast<std::uint8_t>(w));
        out.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return out;
}

CalibrationRecord Read(std::vector<std::uint8_t> bytes, std::uint32_t maxLength = 0xFFFFFFFF, bool unpack = true,
                       std::uint32_t skip = 0) {
    CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    stream.SetBigEndian(false);
    CalibrationRecord record;
    ReadCalibrationRecord(&stream, record, maxLength, unpack, skip);
    return record;
}

constexpr int kW = 4;
constexpr int kH = 3;

// A version-14 record, 4 x 3, with every section of the plain layout.
struct Fixture {
    std::vector<std::uint16_t> darkRow{2048, 2050, 2040, 2100};
    std::vector<std::uint16_t> blackTop{2048, 2049, 2050, 2051, 2052, 2053, 2054, 2055};  // 2 rows
    std::vector<std::uint16_t> rows;  // per pair: black j, black j+1, gain j, gain j+1
    std::vector<std::uint16_t> cast;  // cast gain section (header and cells), after the tail
    Fixture() {
        for (int y = 0; y < kH; ++y)
            for (int j = 0; j < kW; j += 2)
                for (std::uint16_t v : {2048 + y, 2050 + j, 32768 + y * 10 + j, 30000})
                    rows.push_back(static_cast<std::uint16_t>(v));
    }
    std::vector<std::uint8_t> Build(bool coded, std::uint16_t version = 14, int filterPerRow = 15) const {
        CStoredRecord r;
        r.Put16(32, version);
        r.Put16(34, 2010);
        r.Put16(44, kW);
        r.Put16(46, kH);
        r.Put16(56, 2);  // black top rows
        r.Put16(66, 3);  // a type without presets
        r.Put16(160, 1);
        r.Put16(186, 0x20);
        r.Put16(196, 7);
        // Blemish: row 0 one entry, rows 1 and 2 none.
        r.Section(100, Words({1, 1, 0x0002, 0x0042, 0, 0, 0, 0}));
        r.Section(136, Words({0, 0, 65535, 65535}));
        r.Put32(140, 2);
        r.Section(108, Words({1, 3, 1, 0, 0}));
        std::vector<std::uint16_t> filter;
        for (int i = 0; i < kH * filterPerRow; ++i)
            filter.push_back(static_cast<std::uint16_t>(i + 1));
        r.Section(96, Words(filter));
        std::vector<std::uint16_t> tail = darkRow;
        tail.insert(tail.end(), blackTop.begin(), blackTop.end());
        tail.insert(tail.end(), rows.begin(), rows.end());
        const std::uint32_t tailStart = 512 + 16 + 8 + 12 + static_cast<std::uint32_t>(filter.size() * 2 + 3) / 4 * 4;
        r.Put32(104, tailStart);
        r.Put32(112, tailStart);
        r.Put32(88, tailStart + kW * 2);
        r.Put32(92, tailStart + kW * 2 + 16);
        if (!coded) {
            EXPECT_EQ(r.Section(0, Words(tail)), tailStart);
        } else {
            r.Put32(28, 1);
            std::vector<std::uint8_t> out(EncodedDeltaBound(tail.size()));
            out.resize(EncodeTail(tail.data(), tail.size(), out.data()));
            EXPECT_EQ(r.Section(0, out), tailStart);
        }
        if (!cast.empty())
            r.Section(144, Words(cast));
        return r.Finish();
    }
};

TEST(CalibrationRecord, PlainRecordReadsEverySection) {
    const Fixture f;
    const CalibrationRecord r = Read(f.Build(false));
    ASSERT_NE(GetCalibrationGainSection(r), nullptr);
    EXPECT_EQ(r.header.captureParameter, 7u);
    EXPECT_EQ(r.darkRow, (std::vector<std::int16_t>{0, 2, -8, 52}));
    ASSERT_EQ(r.blackRows.size(), 8u + kW * kH);
    EXPECT_EQ(r.blackRows[7], 2055);
    EXPECT_EQ(r.blackRows[8 + 4 + 2], 1);  // row 1, column 2: 2049 - 2048
    EXPECT_EQ(r.blackRows[8 + 4 + 3], 4);  // row 1, column 3: 2052 - 2048
    std::uint16_t gain[kW];
    GetGainRow(r, 2, gain);
    EXPECT_EQ(gain[0], 32788);
    EXPECT_EQ(gain[2], 32790);
    EXPECT_EQ(gain[3], 30000);
    EXPECT_EQ(r.blemishRows.size(), 16u);
    EXPECT_EQ(r.linearityPoints, (std::vector<std::uint16_t>{0, 0, 65535, 65535}));
    EXPECT_EQ(r.badColumnCount, 1);
    EXPECT_TRUE(IsBadColumn(r, 3));
    EXPECT_EQ(r.filterValuesPerRow, 15u);
    EXPECT_EQ(r.filterRows[15], 16);
    for (std::uint32_t bit : {kCorrBlackTop, kCorrBlackFrame, kCorrDarkRow, kCorrGainFrame, kCorrBlemish, kCorrFilter})
        EXPECT_NE(r.correctionFlags & bit, 0u) << bit;
}

TEST(CalibrationRecord, CodedTailReadsLikeItsPlainTwin) {
    const Fixture f;
    const CalibrationRecord plain = Read(f.Build(false));
    const std::vector<std::uint8_t> codedBytes = f.Build(true);
    const CalibrationRecord coded = Read(codedBytes);
    EXPECT_EQ(coded.darkRow, plain.darkRow);
    EXPECT_EQ(coded.blackRows, plain.blackRows);
    EXPECT_EQ(coded.gainRows, plain.gainRows);
    // The coded tail cut short: the tail sections are absent, the rest stays.
    const CalibrationRecord cut = Read(codedBytes, static_cast<std::uint32_t>(codedBytes.size() - 4));
    EXPECT_TRUE(cut.gainRows.empty());
    EXPECT_TRUE(cut.darkRow.empty());
    EXPECT_EQ(cut.correctionFlags & (kCorrGainFrame | kCorrDarkRow), 0u);
    EXPECT_EQ(cut.blemishRows, plain.blemishRows);
}

TEST(CalibrationRecord, HeaderOnlyAndHiddenSections) {
    const Fixture f;
    std::vector<std::uint8_t> bytes = f.Build(false);
    struct Case {
        const char* name;
        std::size_t at;
        std::uint8_t value;
    } unusable[] = {{"tag", 0, 'X'}, {"version 5", 32, 5}};
    for (const Case& c : unusable) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> changed = bytes;
        changed[c.at] = c.value;
        const CalibrationRecord r = Read(changed);
        EXPECT_EQ(GetCalibrationGainSection(r), nullptr);
        EXPECT_TRUE(r.darkRow.empty() && r.blemishRows.empty() && r.filterRows.empty());
        EXPECT_EQ(r.correctionFlags & (kCorrBlemish | kCorrDarkRow | kCorrFilter), 0u);
    }
    // maxLength just past the filter data: the tail sections are hidden.
    const CalibrationRecord cut = Read(bytes, 512 + 16 + 8 + 12 + 92);
    EXPECT_EQ(SectionLength(cut.header.darkRowOffset, cut), 0u);
    EXPECT_TRUE(cut.darkRow.empty());
    EXPECT_FALSE(cut.filterRows.empty());
    // skipFlags 0xF0: no frames and no dark row, the rest read.
    const CalibrationRecord light = Read(bytes, 0xFFFFFFFF, true, 0xF0);
    EXPECT_TRUE(light.darkRow.empty() && light.gainRows.empty() && light.blackRows.empty());
    EXPECT_FALSE(light.blemishRows.empty() || light.filterRows.empty() || light.linearityPoints.empty());
    // A short stream: the record reads as far as its bytes go.
    bytes.resize(600);
    const CalibrationRecord shortRead = Read(bytes);
    EXPECT_NE(GetCalibrationGainSection(shortRead), nullptr);
    EXPECT_TRUE(shortRead.gainRows.empty());
}

TEST(CalibrationRecord, OldVersionLosesTheLaterHeaderFields) {
    const Fixture f;
    std::vector<std::uint8_t> bytes = f.Build(false, 12);
    const CalibrationRecord r = Read(bytes);
    EXPECT_EQ(r.header.linearityOffset, 0u);
    EXPECT_EQ(r.header.readoutChannels, 0);
    EXPECT_EQ(r.header.statusFlags, 0);
    EXPECT_EQ(r.header.captureParameter, 7u);
    EXPECT_TRUE(r.linearityPoints.empty());
}

TEST(CalibrationRecord, BlemishCountsBeyondTheSectionLeaveItAbsent) {
    const Fixture f;
    std::vector<std::uint8_t> bytes = f.Build(false);
    bytes[512 + 2] = 0xFF;  // row 0 claims 255 entries
    const CalibrationRecord r = Read(bytes);
    EXPECT_TRUE(r.blemishRows.empty());
    EXPECT_EQ(r.correctionFlags & kCorrBlemish, 0u);
    EXPECT_FALSE(r.darkRow.empty());
}

TEST(CalibrationRecord, LinearityTables) {
    std::vector<std::uint16_t> lut(65536, 7);
    const std::uint16_t identity[] = {0, 0, 65535, 65535};
    BuildLinearityLut(1, lut.data(), identity, 2);
    for (std::size_t v = 0; v < 65536; v += 4099)
        EXPECT_EQ(lut[v], v);
    EXPECT_EQ(lut[65535], 65535);
    const std::uint16_t steep[] = {0, 0, 32768, 65535};
    BuildLinearityLut(1, lut.data(), steep, 2);
    EXPECT_EQ(lut[16384], 32768);
    EXPECT_EQ(lut[32767], 65534);
    EXPECT_EQ(lut[32768], 65535);
    EXPECT_EQ(lut[65535], 65535);
}

TEST(CalibrationRecord, PresetOfTypeEight) {
    CalibrationRecord r;
    InitCalibrationRecord(&r, 8);
    const CalibrationHeader& h = r.header;
    EXPECT_EQ(h.version, 20);
    EXPECT_EQ(h.width, 6542);
    EXPECT_EQ(h.height, 4916);
    EXPECT_EQ(h.packedGainBase, 33423);
    EXPECT_EQ(h.packedGainStep, 18);
    EXPECT_EQ(r.rawRowLength, 6960);
    EXPECT_EQ(r.rawRowCount, 4964);
    EXPECT_EQ(r.splitColumn, 3271);
    EXPECT_EQ(r.darkRefColumn, 6626);
    EXPECT_EQ(r.activeRect.left, 4);
    EXPECT_EQ(r.activeRect.top, 0);
    EXPECT_EQ(r.activeRect.right, 6538);
    EXPECT_EQ(r.activeRect.bottom, 4916);
    EXPECT_EQ(r.blackLevelRow, 4932);
    EXPECT_EQ(r.blackLevelRowCount, 21);
    EXPECT_EQ(h.typeLevel, 800);
    CalibrationRecord r4;
    InitCalibrationRecord(&r4, 4);
    EXPECT_EQ(r4.header.sensorLeft, 44);
    EXPECT_EQ(r4.blackLevelRow, 30 + 4091);
}

TEST(CalibrationRecord, PackedRowsUnpackedOrKept) {
    // A version-20 two-channel record of width 6542, one row, packed gain/black bytes.
    CStoredRecord s;
    s.Put16(32, 20);
    s.Put16(44, 6542);
    s.Put16(46, 1);
    s.Put16(66, 8);
    s.Put16(160, 2);
    s.Put16(162, 33423);
    s.Put16(164, 18);
    std::vector<std::uint8_t> row(2 * 6542, 0);
    row[0] = static_cast<std::uint8_t>(-10);
    row[1] = 5;
    row[2] = static_cast<std::uint8_t>(-128);
    row[3] = 127;
    s.Section(92, row);
    const std::vector<std::uint8_t> bytes = s.Finish();
    for (bool unpack : {true, false}) {
        SCOPED_TRACE(unpack);
        const CalibrationRecord r = Read(bytes, 0xFFFFFFFF, unpack);
        std::vector<std::uint16_t> black(6542, 0), gain(6542, 0);
        GetBlackRow(r, 0, black.data());
        GetGainRow(r, 0, gain.data());
        EXPECT_EQ(black[0], 1948);
        EXPECT_EQ(black[6541], 2073);
        EXPECT_EQ(gain[0], 31119);
        EXPECT_EQ(gain[6541], 35709);
        EXPECT_EQ(black[1], 2048);
        EXPECT_EQ(gain[1], 33423);
    }
}

}  // namespace

namespace {

TEST(CalibrationRecord, ShortFilterRowsWidenToTen) {
    const Fixture f;
    const CalibrationRecord r = Read(f.Build(false, 20, 6));
    ASSERT_EQ(r.filterValuesPerRow, 10u);
    ASSERT_EQ(r.filterRows.size(), 10u * kH);
    for (int y = 0; y < kH; ++y)
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(r.filterRows[static_cast<std::size_t>(y * 10 + k)], k < 6 ? y * 6 + k + 1 : 0) << y << "," << k;
}

}  // namespace

namespace {

TEST(CalibrationRecord, FramesCopiedIntoTheReadout) {
    const Fixture f;
    std::vector<std::uint8_t> bytes = f.Build(false);
    // Calibrated (0, 0) at readout column 3, row 4; black top rows from readout row 1.
    bytes[48] = 1;  // frameLeft
    bytes[50] = 0;  // frameTop
    bytes[58] = 4;  // sensorLeft
    bytes[60] = 4;  // sensorTop
    bytes[62] = 1;  // blackTopFirstRow
    const CalibrationRecord r = Read(bytes);
    const std::size_t stride = 10;
    std::vector<std::uint16_t> black(stride * 8, 0xEEEE), gain(stride * 8, 0xEEEE);
    CopyBlackFrame(r, black.data(), stride);
    CopyGainFrame(r, gain.data(), stride);
    EXPECT_EQ(black[1 * stride + 3], 2048);      // black top row 0
    EXPECT_EQ(black[2 * stride + 6], 2055);      // black top row 1, column 3
    EXPECT_EQ(black[5 * stride + 5], 1);         // row 1, column 2 (offset from 2048)
    EXPECT_EQ(gain[6 * stride + 3], 32788);      // row 2, column 0
    EXPECT_EQ(gain[4 * stride + 2], 0xEEEE);     // left of the calibrated area
    CalibrationRecord copy = r;
    EXPECT_EQ(GetRawCopy(&copy), nullptr);
    SetRawCopyEnabled(true, &copy);
    copy.rawCopyCount = kW * kH;
    EXPECT_NE(GetRawCopy(&copy), nullptr);
    SetRawCopyEnabled(false, &copy);
    EXPECT_EQ(GetRawCopy(&copy), nullptr);
}

}  // namespace

namespace {

TEST(CalibrationRecord, StatusBitFiveFollowsVersionTypeAndDate) {
    const Fixture f;
    const struct {
        std::uint16_t version, type, year;
        std::uint8_t month, day;
        bool bit5;
    } cases[] = {
        {13, 4, 2007, 11, 8, true},  {13, 6, 2008, 1, 1, true},  {13, 4, 2007, 11, 7, false},
        {13, 8, 2009, 1, 1, false},  {14, 4, 2009, 1, 1, false}, {13, 4, 2007, 12, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " " << c.type << " " << c.year << "-" << int(c.month) << "-"
                                        << int(c.day));
        std::vector<std::uint8_t> bytes = f.Build(false, c.version);
        bytes[34] = static_cast<std::uint8_t>(c.year);
        bytes[35] = static_cast<std::uint8_t>(c.year >> 8);
        bytes[36] = c.month;
        bytes[37] = c.day;
        bytes[66] = static_cast<std::uint8_t>(c.type);
        const CalibrationRecord r = Read(bytes);
        EXPECT_EQ((r.header.statusFlags & 0x20) != 0, c.bit5);
        // Version 13 without the bit loses the fields from offset 144 on, keeps the linearity.
        if (c.version == 13) {
            EXPECT_EQ(r.linearityPoints.empty(), false);
        }
    }
}

TEST(CalibrationRecord, OlderFilterLayoutIsReordered) {
    const Fixture f;
    std::vector<std::uint8_t> bytes = f.Build(false, 10);
    bytes[36] = 7;  // 28 July: still the older layout
    bytes[37] = 28;
    const CalibrationRecord r = Read(bytes);
    ASSERT_EQ(r.filterValuesPerRow, 15u);
    // Stored row 0 is 1..15 in the order (c0, c5, c2, c6, c3, c7, c4, c9, c1, c8), c10..c14.
    const std::int16_t expected[15] = {1, 9, 3, 5, 7, 2, 4, 6, 10, 8, 11, 12, 13, 14, 15};
    for (int k = 0; k < 15; ++k)
        EXPECT_EQ(r.filterRows[static_cast<std::size_t>(k)], expected[k]) << k;
    bytes[37] = 29;
    EXPECT_EQ(Read(bytes).filterRows[1], 2);
}

}  // namespace

namespace {

// Sets the process-wide correction settings word for one test.
class CSettingsWord {
public:
    explicit CSettingsWord(std::uint32_t word) : m_saved(GetCorrectionSettingsWord()) { SetCorrectionSettingsWord(word); }
    ~CSettingsWord() { SetCorrectionSettingsWord(m_saved); }

private:
    std::uint32_t m_saved;
};

// A 3 x 3 grid of 2 x 2 cells; the centre cell differs so that the centre means show it.
std::vector<std::uint16_t> CastSection(std::uint16_t rows) {
    std::vector<std::uint16_t> s{1, 2, 2, 3, rows};
    s.resize(16, 0);
    for (int cell = 0; cell < 9; ++cell)
        for (std::uint16_t v : {100, 200, 300, 400})
            s.push_back(static_cast<std::uint16_t>(cell == 4 ? v + 90 : v));
    return s;
}

}  // namespace

TEST(CalibrationRecord, CastGainGridReadsWhenItsCellsFit) {
    Fixture f;
    f.cast = CastSection(3);
    const CalibrationRecord r = Read(f.Build(false));
    ASSERT_TRUE(r.castGain.has_value());
    EXPECT_EQ(r.castGain->header.gridColumns, 3);
    EXPECT_EQ(r.castGain->cells.size(), 36u);
    EXPECT_EQ(r.castGain->cells[4 * 4 + 3], 490);
    EXPECT_EQ(r.castGain->centreMean, (std::array<std::uint16_t, 4>{110, 210, 310, 410}));
    EXPECT_NE(r.correctionFlags & kCorrCastGain, 0u);
    CalibrationRecord selected = r;
    EXPECT_TRUE(SelectCalibrationCorrections(0, &selected));
    EXPECT_NE(selected.correctionFlags & kCorrCastGain, 0u);

    // More cells than the section holds, a grid of type 0, or the grid skipped: no grid and
    // no cast gain correction.
    struct Case {
        const char* name;
        std::vector<std::uint16_t> section;
        std::uint32_t skip;
    } cases[] = {{"rows beyond the section", CastSection(4), 0},
                 {"type 0", [] { auto s = CastSection(3); s[0] = 0; return s; }(), 0},
                 {"skipped", CastSection(3), kCorrCastGain}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture g;
        g.cast = c.section;
        CalibrationRecord none = Read(g.Build(false), 0xFFFFFFFF, true, c.skip);
        EXPECT_FALSE(none.castGain.has_value());
        EXPECT_EQ(none.correctionFlags & kCorrCastGain, 0u);
        EXPECT_TRUE(SelectCalibrationCorrections(0, &none));
        EXPECT_EQ(none.correctionFlags & kCorrCastGain, 0u);
    }
}

TEST(CalibrationRecord, CorrectionsFollowTheProcessWideSettingsWord) {
    const Fixture f;
    const std::vector<std::uint8_t> bytes = f.Build(false);
    {
        CSettingsWord word(0x1000);  // the dark row filter only
        CalibrationRecord r = Read(bytes);
        EXPECT_NE(r.correctionFlags & 0x1000u, 0u);
        EXPECT_EQ(r.correctionFlags & kCorrBadColumns, 0u);
        // Loaded sections still carry their bits.
        EXPECT_NE(r.correctionFlags & kCorrBlemish, 0u);
        SetCorrectionSettingsWord(kCorrBadColumns);
        ASSERT_TRUE(SelectCalibrationCorrections(0, &r));
        EXPECT_EQ(r.correctionFlags, kCorrBadColumns);
        // A correction asked for without its data fails and keeps the choice.
        r.blemishRows.clear();
        SetCorrectionSettingsWord(kCorrBlemish);
        EXPECT_FALSE(SelectCalibrationCorrections(0, &r));
        EXPECT_EQ(r.correctionFlags, kCorrBadColumns);
    }
    CSettingsWord all(kAllSensorCorrections);
    CalibrationRecord r = Read(bytes);
    EXPECT_EQ(r.correctionFlags & 0xFDFEu & ~kCorrCastGain, 0xFDFEu & ~kCorrCastGain);
    ASSERT_TRUE(SelectCalibrationCorrections(kCorrFilter, &r));
    EXPECT_EQ(r.correctionFlags, 0xFDFEu & ~kCorrFilter & ~kCorrCastGain);
    ASSERT_TRUE(SelectCalibrationCorrections(1, &r));
    EXPECT_EQ(r.correctionFlags, 0u);
}

TEST(CalibrationRecord, ProgressMovesThroughItsSubRange) {
    const Fixture f;
    for (bool coded : {false, true}) {
        SCOPED_TRACE(coded);
        std::vector<std::uint8_t> bytes = f.Build(coded);
        CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
        stream.SetBigEndian(false);
        CRecordingProgress progress;
        progress.SetSubRange(0.5, 1.0);
        CalibrationRecord r;
        ReadCalibrationRecord(&stream, r, 0xFFFFFFFF, true, 0, &progress);
        ASSERT_FALSE(progress.positions.empty());
        EXPECT_EQ(progress.positions.front(), 550u);  // 0.1 of the second half
        EXPECT_EQ(progress.positions.back(), 1000u);
        for (std::uint32_t position : progress.positions)
            EXPECT_GE(position, 500u);
    }
    // A record that is not usable reports the end at once.
    std::vector<std::uint8_t> bad(600, 0);
    CStreamDirectMemory stream(bad.data(), static_cast<int>(bad.size()));
    CRecordingProgress progress;
    CalibrationRecord r;
    ReadCalibrationRecord(&stream, r, 0xFFFFFFFF, true, 0, &progress);
    EXPECT_EQ(progress.positions, std::vector<std::uint32_t>{1000});
}

TEST(CalibrationRecord, OriginsOfReadAndInstalledFrames) {
    const Fixture f;
    CalibrationRecord r = Read(f.Build(false));
    EXPECT_EQ(GetGainOrigin(&r), r.gainRows.data());
    EXPECT_EQ(GetBlackOrigin(&r), r.blackRows.data() + 2 * kW);
    EXPECT_EQ(GetBlackTopOrigin(&r), r.blackRows.data());

    // A readout of 10 columns: calibrated (0, 0) lies at row 4 - 2, column 3 - 1.
    std::vector<std::uint16_t> gain(10 * 12);
    std::vector<std::int16_t> black(10 * 12);
    r.header.sensorLeft = 3;
    r.header.frameLeft = 1;
    r.header.sensorTop = 4;
    r.header.frameTop = 2;
    r.header.blackTopFirstRow = 1;
    SetGainFrame(&r, gain.data(), 10);
    SetBlackFrame(&r, black.data(), 10);
    EXPECT_EQ(GetGainOrigin(&r), gain.data() + 22);
    EXPECT_EQ(GetBlackOrigin(&r), black.data() + 22);
    EXPECT_EQ(GetBlackTopOrigin(&r), black.data() + 12);
    r.header.frameLeft = 4;  // calibrated column 0 left of the readout
    EXPECT_EQ(GetGainOrigin(&r), nullptr);
    EXPECT_EQ(GetBlackTopOrigin(&r), nullptr);

    CalibrationRecord empty;
    EXPECT_EQ(GetGainOrigin(&empty), nullptr);
    EXPECT_EQ(GetBlackOrigin(&empty), nullptr);
    EXPECT_EQ(GetBlackTopOrigin(&empty), nullptr);
}

TEST(CalibrationRecord, LensDiffusionLevels) {
    const double lens[3] = {0.5, 0.25, -0.1};
    struct Case {
        int ccdType;
        const double* coefficients;
        std::array<std::int16_t, 9> levels;
    } cases[] = {{8, lens, {8192, 4096, -1638, 4096, 2048, -819, 0, 0, 0}},
                 {8, nullptr, {}},
                 {4, lens, {}}};
    for (const Case& c : cases) {
        CalibrationRecord r;
        InitCalibrationRecord(&r, c.ccdType);
        r.diffusionLevels.fill(7);
        SetLensDiffusionLevelsFromLens(c.coefficients, &r);
        EXPECT_EQ(r.diffusionLevels, c.levels) << c.ccdType;
    }
}

TEST(CalibrationRecord, ChecksumLeavesOutItsOwnFields) {
    std::vector<std::uint8_t> bytes(81, 0);
    bytes[0] = 0x01;
    bytes[1] = 0x02;    // 0x0201
    bytes[68] = 0xFF;   // checksum fields: not counted
    bytes[75] = 0xFF;
    bytes[76] = 0xFF;   // 0x00FF
    bytes[80] = 0x03;   // odd last byte
    EXPECT_EQ(CalibrationChecksum(bytes.data(), bytes.size()), 0x0201u + 0xFFu + 3u);
    std::vector<std::uint8_t> ones(200000, 0xFF);
    EXPECT_EQ(CalibrationChecksum(ones.data(), ones.size()), static_cast<std::uint32_t>((100000 - 4) * 0xFFFFull));
}

TEST(CalibrationRecord, ClearingKeepsTheModelAndDropsWorkingState) {
    CalibrationRecord r;
    InitCalibrationRecord(&r, 8);
    r.filterModel[3] = 1.5;
    r.filterModel[13] = 2.5;
    r.rowOutliers.resize(4);
    r.rowOutlierCursor = 2;
    r.defectRing.assign(32, 1);
    FreeRowOutliers(&r);
    EXPECT_TRUE(r.rowOutliers.empty());
    EXPECT_EQ(r.rowOutlierCursor, 0u);
    ClearCalibrationRecord(&r);
    EXPECT_EQ(r.filterModel[3], 1.5);
    EXPECT_EQ(r.filterModel[13], 0.0);
    EXPECT_TRUE(r.defectRing.empty());
    EXPECT_EQ(r.samplesReceived, -1);
    EXPECT_EQ(r.header.width, 6542);
}
