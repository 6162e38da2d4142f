// Reading a record stored as a length-prefixed block: the reader always ends after the block.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/Stream.h"
#include "core/StreamDirectMemory.h"
#include "core/Streamable.h"

namespace {

// Reads its version byte and two more bytes; fails when asked to.
class CTwoByteRecord : public CStreamable {
public:
    explicit CTwoByteRecord(bool fail = false) : m_fail(fail) {}
    bool ReadFromStream(CStream* s) override {
        CStreamable::ReadFromStream(s);
        first = ReadByte(s);
        second = ReadByte(s);
        return !m_fail;
    }
    std::uint8_t first = 0, second = 0;

private:
    bool m_fail;
};

} // namespace

TEST(LengthPrefixedRecord, ReaderEndsAfterTheBlockWhateverTheRecordRead) {
    struct Case {
        std::vector<std::uint8_t> stream;
        bool fail;
        bool result;
        int end;
    } cases[] = {
        // A body of 6 bytes of which the record reads 3: the next record starts at 10.
        {{0, 0, 0, 6, 1, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xEE}, false, true, 10},
        // Length 0: back right after the length.
        {{0, 0, 0, 0, 1, 0xA1, 0xA2, 0xEE}, false, true, 4},
        // A failing read still ends at the block's end.
        {{0, 0, 0, 5, 1, 0xA1, 0xA2, 0xA3, 0xA4, 0xEE}, true, false, 9},
        // A block shorter than the record: the reader is put back to the block's end.
        {{0, 0, 0, 1, 1, 0xA1, 0xA2, 0xEE}, false, true, 5},
    };
    for (auto& c : cases) {
        CStreamDirectMemory s(c.stream.data(), static_cast<int>(c.stream.size()));
        s.SetBigEndian(true);
        CTwoByteRecord record(c.fail);
        EXPECT_EQ(ReadStreamableWithLength(&s, &record), c.result);
        EXPECT_EQ(s.GetPosition(), c.end);
        EXPECT_EQ(record.first, 0xA1);
        EXPECT_EQ(record.GetStoredVersion(), 1);
    }
}

TEST(LengthPrefixedRecord, TwoRecordsInARowAreReadFromTheirOwnBlocks) {
    std::vector<std::uint8_t> bytes = {0, 0, 0, 5, 1, 0x11, 0x12, 0x13, 0x14, 0, 0, 0, 3, 1, 0x21, 0x22};
    CStreamDirectMemory s(bytes.data(), static_cast<int>(bytes.size()));
    s.SetBigEndian(true);
    CTwoByteRecord a, b;
    EXPECT_TRUE(ReadStreamableWithLength(&s, &a));
    EXPECT_TRUE(ReadStreamableWithLength(&s, &b));
    EXPECT_EQ(b.first, 0x21);
    EXPECT_EQ(b.second, 0x22);
    EXPECT_EQ(s.GetPosition(), 16);
}
