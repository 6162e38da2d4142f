// Framed messages: exact wire bytes of each element form, the tolerant text reader (tag
// optional, code page 1252 without it, 8/16/32/64-bit lengths), reading in chunks of every
// size, and the limits that refuse oversized or malformed input before it is stored.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "remote/NDKMessage.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Parses a whole stream fed in pieces of `chunk` bytes; stops at the first error.
std::vector<CNDKMessage> ParseAll(const Bytes& stream, std::size_t chunk, bool* failed = nullptr,
                                  std::size_t maxSize = kDefaultMaxMessageSize) {
    CNDKMessageParser parser;
    parser.SetMaxMessageSize(maxSize);
    std::vector<CNDKMessage> messages;
    for (std::size_t start = 0; start < stream.size(); start += chunk) {
        const std::size_t size = std::min(chunk, stream.size() - start);
        for (std::size_t offset = 0; offset < size;) {
            std::size_t consumed = 0;
            const auto status = parser.Parse(stream.data() + start + offset, size - offset, consumed);
            offset += consumed;
            if (status == CNDKMessageParser::eError) {
                if (failed)
                    *failed = true;
                return messages;
            }
            if (status != CNDKMessageParser::eComplete)
                break;
            messages.push_back(parser.TakeMessage());
        }
    }
    if (failed)
        *failed = false;
    return messages;
}

Bytes Tail(const Bytes& bytes, std::size_t from) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
}

TEST(NDKMessage, ElementWireForms) {
    CNDKMessage text(7);
    text.Add(CNDKMessageData::Text(u"abc"));
    EXPECT_EQ(text.ToBytes(), (Bytes{0x07, 0, 0, 0, 0x01, 0, 0, 0, 0x0A, 0xFF, 0xFE, 0xFF, 0x03, 0x61, 0x00,
                                     0x62, 0x00, 0x63, 0x00}));

    CNDKMessage longText(1);
    longText.Add(CNDKMessageData::Text(std::u16string(255, u'x')));
    const Bytes longBytes = longText.ToBytes();
    EXPECT_EQ(Bytes(longBytes.begin() + 9, longBytes.begin() + 15),
              (Bytes{0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}));
    EXPECT_EQ(longBytes.size(), 15u + 510u);

    CNDKMessage buffer(1);
    buffer.AddBuffer(nullptr, 0);
    EXPECT_EQ(Tail(buffer.ToBytes(), 8), (Bytes{0x0B, 0, 0, 0, 0}));

    CNDKMessage number(-3);
    number.Add(CNDKMessageData::Int32(-2));
    number.Add(CNDKMessageData::Number(eNDKUInt16, 0x123456789ull));
    EXPECT_EQ(number.ToBytes(),
              (Bytes{0xFD, 0xFF, 0xFF, 0xFF, 0x02, 0,    0,    0, 0x07, 0xFE, 0xFF, 0xFF, 0xFF,
                     0,    0,    0,    0,    0x02, 0x89, 0x67, 0, 0,    0,    0,    0,    0}));

    EXPECT_EQ(CNDKMessage(4).ToBytes().size(), 8u);
    EXPECT_EQ(CNDKMessage(4).GetFirstType(), eNDKText);
}

TEST(NDKMessage, ReadsTextLengthsWithAndWithoutTag) {
    struct Case {
        const char* name;
        Bytes element;
        std::u16string expected;
    };
    const Case cases[] = {
        {"tagless code page 1252",
         {0x0A, 0x02, 0x80, 0x41},
         u"\u20AC"
         u"A"},
        {"tagged 8-bit", {0x0A, 0xFF, 0xFE, 0xFF, 0x01, 0x41, 0x00}, u"A"},
        {"tagless 16-bit", {0x0A, 0xFF, 0x02, 0x00, 0x61, 0x62}, u"ab"},
        {"tagged 32-bit", {0x0A, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0x42, 0x00}, u"B"},
        {"tagless 64-bit",
         {0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x43},
         u"C"},
        {"empty", {0x0A, 0x00}, u""},
    };
    for (const Case& c : cases) {
        Bytes stream{0x01, 0, 0, 0, 0x01, 0, 0, 0};
        stream.insert(stream.end(), c.element.begin(), c.element.end());
        bool failed = true;
        const auto messages = ParseAll(stream, stream.size(), &failed);
        ASSERT_FALSE(failed) << c.name;
        ASSERT_EQ(messages.size(), 1u) << c.name;
        EXPECT_EQ(messages[0].GetElement(0).GetText(), c.expected) << c.name;
    }
}

TEST(NDKMessage, ParsesTheSameMessagesWhateverTheChunking) {
    CNDKMessage first(1);
    first.Add(CNDKMessageData::Text(std::u16string(300, u'\u00E9')));
    const Bytes payload = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    first.AddBuffer(payload.data(), payload.size());
    first.Add(CNDKMessageData::Double(2.5));
    first.Add(CNDKMessageData::Number(eNDKInt8, 0xFF));
    first.Add(CNDKMessageData::Number(42, 0x0102030405060708ull)); // unknown code: eight bytes kept
    CNDKMessage second(-2);
    CNDKMessage third(4);
    third.Add(CNDKMessageData::Text(std::u16string(70000, u'z')));

    Bytes stream = first.ToBytes();
    second.AppendTo(stream);
    third.AppendTo(stream);
    // A negative element count is a message without elements.
    const Bytes negative = {0x09, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    stream.insert(stream.end(), negative.begin(), negative.end());

    for (std::size_t chunk :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{4096}, stream.size()}) {
        bool failed = true;
        const auto messages = ParseAll(stream, chunk, &failed);
        ASSERT_FALSE(failed) << chunk;
        ASSERT_EQ(messages.size(), 4u) << chunk;
        EXPECT_EQ(messages[0], first) << chunk;
        EXPECT_EQ(messages[1], second) << chunk;
        EXPECT_EQ(messages[2], third) << chunk;
        EXPECT_EQ(messages[3].GetId(), 9);
        EXPECT_EQ(messages[3].GetNbElements(), 0);
    }
}

TEST(NDKMessage, RefusesMalformedInputFromItsPrefixAlone) {
    struct Case {
        const char* name;
        Bytes prefix;
    };
    const Case cases[] = {
        {"id 0", {0, 0, 0, 0}},
        {"id -1", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"id -5", {0xFB, 0xFF, 0xFF, 0xFF}},
        {"id -6", {0xFA, 0xFF, 0xFF, 0xFF}},
        {"257 elements", {1, 0, 0, 0, 0x01, 0x01, 0, 0}},
        {"buffer over the limit", {1, 0, 0, 0, 1, 0, 0, 0, 0x0B, 0x01, 0x00, 0x10, 0x00}},
        {"buffer of 4 GiB", {1, 0, 0, 0, 1, 0, 0, 0, 0x0B, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"tagged text over the limit",
         {1, 0, 0, 0, 1, 0, 0, 0, 0x0A, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x08, 0x00}},
        {"tagless text over the limit",
         {1, 0, 0, 0, 1, 0, 0, 0, 0x0A, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x10, 0x00}},
        {"64-bit text length",
         {1, 0, 0, 0, 1, 0, 0, 0, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x80}},
    };
    for (const Case& c : cases) {
        bool failed = false;
        const auto messages = ParseAll(c.prefix, 1, &failed);
        EXPECT_TRUE(failed) << c.name;
        EXPECT_TRUE(messages.empty()) << c.name;
    }

    // The limit counts the whole message, not only one element.
    CNDKMessage two(1);
    const Bytes half(600, 0x11);
    two.AddBuffer(half.data(), half.size());
    two.AddBuffer(half.data(), half.size());
    bool failed = false;
    ParseAll(two.ToBytes(), 64, &failed, 1000);
    EXPECT_TRUE(failed);
    ParseAll(two.ToBytes(), 64, &failed, 2000);
    EXPECT_FALSE(failed);
}

TEST(NDKMessage, ReportsAMessageInProgress) {
    CNDKMessageParser parser;
    const Bytes bytes = {2, 0, 0, 0, 1, 0, 0, 0, 0x0B, 2, 0, 0, 0, 0xAA};
    std::size_t consumed = 0;
    EXPECT_FALSE(parser.IsMidMessage());
    EXPECT_EQ(parser.Parse(bytes.data(), bytes.size(), consumed), CNDKMessageParser::eIncomplete);
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_TRUE(parser.IsMidMessage());
    const std::uint8_t last = 0xBB;
    EXPECT_EQ(parser.Parse(&last, 1, consumed), CNDKMessageParser::eComplete);
    EXPECT_FALSE(parser.IsMidMessage());
    EXPECT_EQ(parser.TakeMessage().GetFirstBuffer(), (Bytes{0xAA, 0xBB}));
}

} // namespace
