#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/StreamDirectMemory.h"
#include "imagefiles/TiffEntryReaders.h"

namespace {

// A big-endian entry: tag, type, count, then the four value bytes.
std::vector<std::uint8_t> Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                                std::vector<std::uint8_t> value) {
    std::vector<std::uint8_t> b = {static_cast<std::uint8_t>(tag >> 8), static_cast<std::uint8_t>(tag),
                                   static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type),
                                   static_cast<std::uint8_t>(count >> 24), static_cast<std::uint8_t>(count >> 16),
                                   static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
    b.insert(b.end(), value.begin(), value.end());
    return b;
}

TEST(TiffEntryReaders, EntriesByType) {
    const struct {
        const char* name;
        std::uint16_t type;
        std::uint32_t count;
        std::vector<std::uint8_t> value;
        bool ok;
        std::uint32_t first;
        bool atOffset;
    } cases[] = {
        {"byte", 1, 1, {7, 8, 9, 10}, true, 7, false},
        {"two shorts", 3, 1, {0x01, 0x02, 0x03, 0x04}, true, 0x0102, false},
        {"long", 4, 1, {0, 0, 1, 0}, true, 256, false},
        {"string at offset", 2, 4, {0, 0, 0, 40}, true, 40, true},
        {"rational", 5, 1, {0, 0, 0, 80}, true, 80, true},
        {"empty long", 4, 0, {0, 0, 0, 0}, false, 0, false},
        {"unknown type", 11, 1, {0, 0, 0, 0}, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = Entry(271, c.type, c.count, c.value);
        CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
        stream.SetBigEndian(true);
        TiffEntryHeader entry;
        std::uint32_t first = 0;
        bool atOffset = false;
        ASSERT_EQ(ReadTiffEntry(&stream, &entry, &first, &atOffset), c.ok);
        EXPECT_EQ(entry.tag, 271);
        if (c.ok) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(atOffset, c.atOffset);
        }
    }
}

TEST(TiffEntryReaders, StringsAndRationalsStayInsideTheStream) {
    std::vector<std::uint8_t> bytes(32, 0);
    const std::string text = "Back";
    std::copy(text.begin(), text.end(), bytes.begin() + 10);
    bytes[23] = 1;
    bytes[27] = 250;
    CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    stream.SetBigEndian(true);
    stream.Seek(5);
    std::string out;
    EXPECT_TRUE(ReadTiffString(&stream, 10, 4, &out));
    EXPECT_EQ(out, "Back");
    EXPECT_EQ(stream.GetPosition(), 5);
    EXPECT_FALSE(ReadTiffString(&stream, 30, 4, &out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(ReadTiffString(&stream, 0, 0xFFFFFFFFu, &out));
    EXPECT_FALSE(ReadTiffString(&stream, 0, kMaxTiffStringLength + 1, &out));
    EXPECT_DOUBLE_EQ(ReadRationalAt(&stream, 20), 1.0 / 250);
    EXPECT_EQ(stream.GetPosition(), 5);
    EXPECT_DOUBLE_EQ(ReadRationalAt(&stream, 28), 0.0);
    EXPECT_TRUE(CanSeekStream(&stream, 16));
}

}  // namespace
