// Byte layouts of the typed readers and writers and the behaviour of the memory streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/Stream.h"
#include "core/StreamBuffer.h"
#include "core/StreamDirectMemory.h"
#include "core/StreamNull.h"
#include "core/Streamable.h"

namespace {

// A growing memory stream that records the size of every Read and Write call.
class CRecordingStream : public CStream {
public:
    explicit CRecordingStream(bool bigEndian = true) { m_bigEndian = bigEndian; }
    void Read(void* destination, int count) override {
        reads.push_back(count);
        const int n = std::max(0, std::min<int>(count, static_cast<int>(bytes.size()) - position));
        if (n > 0)
            std::memcpy(destination, bytes.data() + position, static_cast<size_t>(n));
        position += n;
    }
    int Write(const void* source, int count) override {
        writes.push_back(count);
        if (position + count > static_cast<int>(bytes.size()))
            bytes.resize(static_cast<size_t>(position + count));
        std::memcpy(bytes.data() + position, source, static_cast<size_t>(count));
        position += count;
        return 0;
    }
    void Seek(int p) override { position = p; }
    int GetPosition() override { return position; }
    void Flush() override { ++flushes; }
    int GetLength() override { return static_cast<int>(bytes.size()); }
    void SetLength(int length) override { bytes.resize(static_cast<size_t>(length)); }

    std::vector<std::uint8_t> bytes;
    std::vector<int> reads, writes;
    int position = 0;
    int flushes = 0;
};

using Bytes = std::vector<std::uint8_t>;

// A streamable whose reader consumes less than its writer produced.
class CShortReader : public CStreamable {
public:
    void WriteToStream(CStream* s) override {
        CStreamable::WriteToStream(s);
        WriteLong(s, 0x11223344);
        WriteLong(s, 0x55667788);
    }
    bool ReadFromStream(CStream* s) override { return CStreamable::ReadFromStream(s); }
};

} // namespace

TEST(StreamTypedValues, ByteOrderOfScalars) {
    struct Case {
        bool big;
        Bytes longBytes, shortBytes, doubleBytes;
    } cases[] = {
        {true, {1, 2, 3, 4}, {0xAB, 0xCD}, {0, 0, 0, 0, 0x3F, 0xF0, 0, 0}},
        {false, {4, 3, 2, 1}, {0xCD, 0xAB}, {0, 0, 0xF0, 0x3F, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CRecordingStream s(c.big);
        WriteLong(&s, 0x01020304);
        EXPECT_EQ(s.bytes, c.longBytes);
        s.Seek(0);
        EXPECT_EQ(ReadLong(&s), 0x01020304);

        CRecordingStream sh(c.big);
        WriteShort(&sh, static_cast<std::int16_t>(0xABCD));
        EXPECT_EQ(sh.bytes, c.shortBytes);
        sh.Seek(0);
        EXPECT_EQ(static_cast<std::uint16_t>(ReadShort(&sh)), 0xABCD);

        CRecordingStream d(c.big);
        WriteDouble(&d, 1.0);
        EXPECT_EQ(d.bytes, c.doubleBytes);
        d.Seek(0);
        EXPECT_EQ(ReadDouble(&d), 1.0);
    }
}

TEST(StreamTypedValues, FloatBoolAndTexts) {
    CRecordingStream s;
    WriteFloat(&s, -2.5f);
    WriteBool(&s, true);
    WriteStdString(&s, "ab");
    WriteCString(&s, "xyz");
    EXPECT_EQ(s.bytes, (Bytes{0xC0, 0x20, 0, 0, 1, 'a', 'b', 0, 'x', 'y', 'z', 0}));
    s.Seek(0);
    EXPECT_EQ(ReadFloat(&s), -2.5f);
    s.bytes[4] = 7; // any non-zero byte is true
    EXPECT_TRUE(ReadBool(&s));
    EXPECT_EQ(ReadStdString(&s), "ab");
    char text[8];
    ReadCString(&s, text, 8);
    EXPECT_STREQ(text, "xyz");
    EXPECT_EQ(s.position, 12);
}

TEST(StreamTypedValues, ReadCStringStopsAtTerminatorOrLimitAndAlwaysTerminates) {
    CRecordingStream s;
    s.bytes = {0x61, 0x62, 0x00, 0x63};
    char small[16];
    std::memset(small, 'x', sizeof small);
    ReadCString(&s, small, 16);
    EXPECT_STREQ(small, "ab");
    EXPECT_EQ(s.position, 3);

    CRecordingStream longText;
    longText.bytes.assign(300, 'q');
    char buffer[255];
    ReadCString(&longText, buffer, 255);
    EXPECT_EQ(longText.position, 255); // consumed exactly as many bytes as the limit
    EXPECT_EQ(std::strlen(buffer), 254u);
    EXPECT_EQ(buffer[254], '\0');
}

TEST(StreamTypedValues, ShortReadsGiveZeros) {
    CRecordingStream s;
    s.bytes = {0x12};
    EXPECT_EQ(ReadLong(&s), 0x12000000);
    CRecordingStream empty;
    EXPECT_EQ(ReadStdString(&empty), "");
    EXPECT_EQ(ReadDouble(&empty), 0.0);
}

TEST(StreamArrays, ChunkedReadsAndWrites) {
    std::vector<std::int16_t> values(25000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int16_t>(i * 7 - 30000);
    CRecordingStream s(false);
    EXPECT_EQ(WriteShortArray(&s, values.data(), 25000), 25000u);
    EXPECT_EQ(s.writes, (std::vector<int>{20480, 20480, 9040}));
    EXPECT_EQ(s.bytes[0], static_cast<std::uint8_t>(values[0] & 0xFF));

    s.Seek(0);
    std::vector<std::int16_t> back(25000);
    EXPECT_EQ(ReadShortArray(&s, back.data(), 25000), 25000u);
    EXPECT_EQ(s.reads, (std::vector<int>{20480, 20480, 9040}));
    EXPECT_EQ(back, values);

    std::vector<std::int32_t> longs(5121, -123456789);
    CRecordingStream l;
    WriteLongArray(&l, longs.data(), 5121);
    EXPECT_EQ(l.writes, (std::vector<int>{20480, 4}));
    EXPECT_EQ(l.bytes[0], 0xF8); // big-endian: most significant byte of 0xF8A432EB first
    l.Seek(0);
    std::vector<std::int32_t> longsBack(5121);
    ReadLongArray(&l, longsBack.data(), 5121);
    EXPECT_EQ(longsBack, longs);
    EXPECT_EQ(ReadShortArray(&l, nullptr, 0), 0u);
}

TEST(StreamNesting, PlainStreamableAndLengthPrefix) {
    CStreamable plain;
    CRecordingStream s;
    plain.WriteToStream(&s);
    EXPECT_EQ(s.bytes, (Bytes{0x01}));
    EXPECT_EQ(GetStreamedSize(&plain, false), 1);
    EXPECT_EQ(GetStreamedSize(&plain, true), 5);

    CShortReader object;
    CRecordingStream nested;
    WriteStreamableWithLength(&nested, &object);
    WriteByte(&nested, 0xEE);
    EXPECT_EQ(nested.bytes, (Bytes{0, 0, 0, 9, 1, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xEE}));
    nested.Seek(0);
    CShortReader back;
    ReadStreamableWithLength(&nested, &back);
    EXPECT_EQ(back.GetStoredVersion(), 1);
    EXPECT_EQ(ReadByte(&nested), 0xEE); // skipped what the reader left unread

    CRecordingStream tagged;
    WriteTaggedStreamable(&tagged, &plain);
    EXPECT_EQ(tagged.bytes, (Bytes{0, 0, 1}));
}

TEST(StreamNesting, DamagedLengthPrefixNeverMovesTheReaderBack) {
    struct Case {
        Bytes prefix;
        int expectedPosition;
    } cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xF0}, 5},       // negative: stays after what the object read
        {{0x7F, 0xFF, 0xFF, 0xFF}, INT_MAX}, // start + length would overflow
        {{0x00, 0x00, 0x00, 0x03}, 7},       // a sound prefix still skips the unread rest
    };
    for (const Case& c : cases) {
        CRecordingStream s;
        s.bytes = c.prefix;
        s.bytes.insert(s.bytes.end(), {0x01, 0xAA, 0xBB, 0xCC});
        CStreamable object;
        ReadStreamableWithLength(&s, &object);
        EXPECT_EQ(object.GetStoredVersion(), 1);
        EXPECT_EQ(s.position, c.expectedPosition);
    }
}

TEST(StreamNull, CountsWithoutTouchingData) {
    CStreamNull n;
    EXPECT_TRUE(n.IsBigEndian());
    n.Write("abcdef", 6);
    EXPECT_EQ(n.GetLength(), 6);
    char keep = 'k';
    n.Read(&keep, 1);
    EXPECT_EQ(keep, 'k');
    n.Seek(2);
    EXPECT_EQ(n.GetPosition(), 2);
    EXPECT_EQ(n.CancelIO(), eIONotSupported);
}

TEST(StreamDirectMemory, OwnedBlockGrowsByWholeSteps) {
    CStreamDirectMemory m(nullptr, 100);
    EXPECT_FALSE(m.IsBigEndian());
    std::vector<std::uint8_t> data(250, 0x5A);
    m.Write(data.data(), 250);
    EXPECT_EQ(m.GetLength(), 400);
    EXPECT_EQ(m.GetPosition(), 250);
    m.Seek(-1); // compared unsigned: lands at the end
    EXPECT_EQ(m.GetPosition(), 400);
    m.Seek(249);
    EXPECT_EQ(ReadByte(&m), 0x5A);
}

TEST(StreamDirectMemory, CallersBlockNeverGrows) {
    std::uint8_t block[16] = {};
    CStreamDirectMemory m(block, 16);
    std::uint8_t twenty[20];
    std::memset(twenty, 0x77, sizeof twenty);
    try {
        m.Write(twenty, 20);
        FAIL() << "expected a runtime error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Writing past eof direct memory");
    }
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(m.GetPosition(), 0);
    std::uint8_t out[20];
    std::memset(out, 0x33, sizeof out);
    m.Read(out, 20);
    EXPECT_EQ(out[0], 0x33);
    EXPECT_EQ(m.GetPosition(), 0);
}

TEST(StreamBuffer, ReadsThroughTheBufferInBlocks) {
    CRecordingStream inner(false);
    for (int i = 0; i < 100; ++i)
        inner.bytes.push_back(static_cast<std::uint8_t>(i));
    CStreamBuffer b(32, &inner);
    EXPECT_FALSE(b.IsBigEndian());
    std::uint8_t out[40];
    b.Read(out, 40);
    EXPECT_EQ(out[39], 39);
    EXPECT_EQ(inner.reads, (std::vector<int>{32, 32}));
    EXPECT_EQ(b.GetPosition(), 40);
    b.Seek(35); // inside the buffer: no inner seek
    EXPECT_EQ(inner.position, 64);
    EXPECT_EQ(ReadByte(&b), 35);
    b.Seek(90);
    EXPECT_EQ(ReadByte(&b), 90);
    std::uint8_t tail[20];
    b.Read(tail, 20); // 9 bytes left, the rest reads as zeros
    EXPECT_EQ(tail[8], 99);
    EXPECT_EQ(tail[9], 0);
}

TEST(StreamBuffer, WritesAreCollectedAndFlushed) {
    CRecordingStream inner;
    {
        CStreamBuffer b(8, &inner);
        for (int i = 0; i < 5; ++i)
            WriteLong(&b, i);
        EXPECT_EQ(inner.writes, (std::vector<int>{8, 8}));
        EXPECT_EQ(b.GetPosition(), 20);
        b.Seek(0); // switching back to reading writes what is pending first
        EXPECT_EQ(ReadLong(&b), 0);
        EXPECT_EQ(ReadLong(&b), 1);
        WriteLong(&b, 77); // written where the reader stands
    }
    CRecordingStream check;
    check.bytes = inner.bytes;
    ASSERT_EQ(check.bytes.size(), 20u);
    check.Seek(8);
    EXPECT_EQ(ReadLong(&check), 77);
    EXPECT_EQ(ReadLong(&check), 3);
}

TEST(StreamBuffer, SizeZeroPassesEverythingThrough) {
    CRecordingStream inner;
    CStreamBuffer b(0, &inner);
    WriteShort(&b, 0x0102);
    EXPECT_EQ(inner.writes, (std::vector<int>{1, 1}));
    b.Seek(0);
    EXPECT_EQ(inner.position, 0);
    EXPECT_EQ(ReadShort(&b), 0x0102);
    b.Flush();
    EXPECT_EQ(inner.flushes, 1);
    EXPECT_EQ(b.GetLength(), 2);
}
