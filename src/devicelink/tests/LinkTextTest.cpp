// The link's text helpers: strict UTF-8 into UTF-16 buffers, UTF-8 cut at whole characters,
// the two comparisons and the aligned buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "devicelink/LinkText.h"

TEST(LinkText, Utf8IntoABufferIsStrictAndNeedsRoomForAllOfIt) {
    const struct {
        const char* text;
        int size;
        int result;
        std::u16string units;
    } cases[] = {
        {"Scanner", 8, 7, u"Scanner"},
        {"Sc\xC3\xA9ne", 8, 5, u"Sc\u00E9ne"},
        {"\xF0\x9F\x98\x80!", 4, 3, u"\U0001F600!"}, // a surrogate pair and one more unit
        {"Scanner", 7, 0, u""},                      // no room for the terminator
        {"Sc\xC3(ne", 8, 0, u""},                    // a broken sequence
        {"\xC0\xAF", 8, 0, u""},                     // an overlong form
        {"\xED\xA0\x80", 8, 0, u""},                 // an encoded surrogate
    };
    for (const auto& c : cases) {
        char16_t buffer[8];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(Utf8ToWide(c.text, buffer, c.size), c.result) << c.text;
        EXPECT_EQ(std::u16string(buffer), c.units) << c.text;
    }
    EXPECT_EQ(Utf8ToWide(nullptr, nullptr, 4), 0);
    EXPECT_EQ(Utf8ToWide(std::string("Sc\xC3(ne")), u"");
    EXPECT_EQ(Utf8ToWide(std::string("\xE2\x82\xAC")), u"\u20AC");
}

TEST(LinkText, WideIntoABufferIsCutAtAWholeCharacter) {
    const struct {
        std::u16string text;
        int size;
        std::string bytes;
    } cases[] = {
        {u"abc", 8, "abc"},
        {u"a\u00E9", 4, "a\xC3\xA9"},
        {u"a\u00E9", 3, "a"},                  // the two-byte character does not fit
        {u"\u20AC\u20AC", 6, "\xE2\x82\xAC"},  // nor the second three-byte one
        {u"\U0001F600", 4, ""},                 // a four-byte one in three bytes of room
        {u"", 1, ""},
    };
    for (const auto& c : cases) {
        char buffer[9]; // one byte beyond the largest size tested
        std::fill(std::begin(buffer), std::end(buffer), '#');
        EXPECT_EQ(WideToUtf8(c.text.c_str(), buffer, c.size), static_cast<int>(c.bytes.size())) << c.size;
        EXPECT_EQ(std::string(buffer), c.bytes) << c.size;
        EXPECT_EQ(buffer[c.size], '#') << "nothing written past the buffer";
    }
    EXPECT_EQ(WideToUtf8(u"x", nullptr, 4), 0);
    const char16_t unpaired[] = {u'a', 0xD800, 0};
    EXPECT_EQ(WideToUtf8(std::u16string(unpaired)), "");
    EXPECT_EQ(WideToUtf8(std::u16string(u"\u00C4rger")), "\xC3\x84rger");
}

TEST(LinkText, ComparisonsByUnitAndWithoutCase) {
    EXPECT_EQ(CompareWide(u"SCSI", u"SCSI"), 0);
    EXPECT_LT(CompareWide(u"SCSI", u"scsi"), 0);
    EXPECT_GT(CompareWide(u"SCSIb", u"SCSIa"), 0);
    EXPECT_LT(CompareWide(u"SCS", u"SCSI"), 0);
    EXPECT_EQ(CompareWide(nullptr, u""), 0);
    EXPECT_EQ(CompareWideNoCase(u"Quorax Sindral", u"QUORAX sindral"), 0);
    EXPECT_EQ(CompareWideNoCase(u"\u00C9cran \u0394\u0416", u"\u00E9CRAN \u03B4\u0436"), 0);
    EXPECT_LT(CompareWideNoCase(u"abc", u"ABD"), 0);
    EXPECT_GT(CompareWideNoCase(u"abcd", u"ABC"), 0);
}

TEST(LinkText, TheAlignedBufferKeepsOneBlockAtItsAlignment) {
    for (std::size_t alignment : {std::size_t{0}, std::size_t{1}, std::size_t{16}, std::size_t{4096}}) {
        CAlignedBuffer buffer(alignment);
        EXPECT_GE(buffer.GetAlignment(), 1u);
        for (std::size_t size : {std::size_t{1}, std::size_t{1000}, std::size_t{65536}}) {
            std::uint8_t* block = buffer.Allocate(size);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % buffer.GetAlignment(), 0u) << alignment;
            EXPECT_EQ(buffer.Get(), block);
            EXPECT_EQ(buffer.GetSize(), size);
            block[0] = 1;
            block[size - 1] = 2; // the whole size is usable
        }
        buffer.Free();
        EXPECT_EQ(buffer.Get(), nullptr);
    }
    CAlignedBuffer huge(64);
    EXPECT_EQ(huge.Allocate(static_cast<std::size_t>(-1)), nullptr);
}
