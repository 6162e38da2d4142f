#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/StringConversions.h"

namespace {

std::string Hex(const std::string& bytes) {
    std::string out;
    char part[4];
    for (unsigned char b : bytes) {
        std::snprintf(part, sizeof part, "%02X ", b);
        out += part;
    }
    if (!out.empty()) {
        out.pop_back();
    }
    return out;
}

TEST(StringConversionsUtf, WideAndUtf8) {
    const std::u16string gruesse = u"Gr\u00FC\u00DFe";
    EXPECT_EQ(Hex(WideToUtf8String(gruesse)), "47 72 C3 BC C3 9F 65");
    EXPECT_EQ(Utf8StringToWide(WideToUtf8String(gruesse)), gruesse);
    // A surrogate pair becomes one four-byte sequence and comes back as the pair.
    EXPECT_EQ(Hex(WideToUtf8String(u"\U0001F600")), "F0 9F 98 80");
    EXPECT_EQ(Utf8StringToWide("\xF0\x9F\x98\x80"), u"\U0001F600");
    EXPECT_EQ(WideToUtf8String(std::u16string(u"ab\0cd", 5)), "ab");
    EXPECT_EQ(WideToUtf8String(u""), "");
    EXPECT_EQ(Utf8StringToWide(""), u"");
    EXPECT_EQ(Utf8CharsToWide(nullptr), u"");
    EXPECT_EQ(Utf8TextToCString("Gr\xC3\xBC\xC3\x9F"
                                "e"),
              gruesse);
    EXPECT_EQ(Utf8StringToCString("x\xFFy"), u"x\uFFFDy");
}

TEST(StringConversionsUtf, MalformedUtf8IsReplacedOrRejected) {
    struct Case {
        const char* bytes;
        std::u16string lenient;
    };
    const Case cases[] = {
        {"\xFF", u"\uFFFD"},
        {"a\xE2\x82", u"a\uFFFD"},                           // cut-off sequence: one replacement
        {"\xC0\x80", u"\uFFFD\uFFFD"},                       // overlong NUL
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},             // encoded surrogate
        {"\xF4\x90\x80\x80z", u"\uFFFD\uFFFD\uFFFD\uFFFDz"}, // beyond U+10FFFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        EXPECT_EQ(Utf8StringToWide(c.bytes), c.lenient);
        EXPECT_EQ(Utf8ToWString(c.bytes), u"");
        EXPECT_EQ(Utf8ToWStringExact(c.bytes), u"");
    }
    EXPECT_EQ(Utf8ToWString("\xE2\x82\xAC"), u"\u20AC");
}

TEST(StringConversionsUtf, LossFlagMarksUnpairedSurrogates) {
    bool lost = false;
    EXPECT_EQ(Hex(Utf16ToUtf8String(u"ok\U0001F600", &lost)), "6F 6B F0 9F 98 80");
    EXPECT_FALSE(lost);
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(Hex(Utf16ToUtf8String(lone, &lost)), "61 EF BF BD 62");
    EXPECT_TRUE(lost);
    Utf16ToUtf8String(u"plain", &lost);
    EXPECT_TRUE(lost) << "the flag is never cleared";
    EXPECT_EQ(Utf16ToUtf8String(nullptr, &lost), "");
    EXPECT_EQ(WideCharsToUtf8String(u"x"), "x");
}

TEST(StringConversionsAnsi, WesternCodePage) {
    // Every byte survives the trip to wide and back, the 0x80..0x9F block included.
    std::string all;
    for (int b = 1; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    EXPECT_EQ(WideToAnsiString(AnsiStringToWide(all)), all);
    EXPECT_EQ(AnsiStringToWide("\x80\x8A\x9F\xE9\x81"), u"\u20AC\u0160\u0178\u00E9\u0081");
    EXPECT_EQ(Hex(WideToAnsiString(u"\u20AC\u00E9\u0100\U0001F600")), "80 E9 3F 3F");
    EXPECT_EQ(RoundTripAnsi(u"caf\u00E9 \u03A9\u2122"), u"caf\u00E9 ?\u2122");
    EXPECT_EQ(RoundTripAnsi(nullptr), u"");
}

TEST(StringConversionsAnsi, MultiByteToWString) {
    std::u16string out = u"old";
    EXPECT_FALSE(MultiByteToWString("x", out, 437));
    EXPECT_EQ(out, u"");
    EXPECT_TRUE(MultiByteToWString(nullptr, out, eCodePageUtf8));
    EXPECT_EQ(out, u"");
    EXPECT_TRUE(MultiByteToWString("\x80", out, eCodePageAnsi));
    EXPECT_EQ(out, u"\u20AC");
    EXPECT_TRUE(MultiByteToWString("\xE2\x82\xAC", out, eCodePageUtf8));
    EXPECT_EQ(out, u"\u20AC");
    EXPECT_EQ(Utf8CharsToWString("\xC3\xA9"), u"\u00E9");
}

TEST(StringConversionsUtf, WideToUtf8Buffer) {
    const std::u16string text = u"a\u00E9"; // 61 C3 A9
    char buffer[8];
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(WideToUtf8Buffer(text.data(), 2, buffer, 4), 3);
    EXPECT_STREQ(buffer, "a\xC3\xA9");
    // Filling the buffer exactly: the last character gives way to the NUL, never half of it.
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(WideToUtf8Buffer(text.data(), 2, buffer, 3), 1);
    EXPECT_STREQ(buffer, "a");
    EXPECT_EQ(WideToUtf8Buffer(text.data(), 2, buffer, 2), 0);
    // NUL-terminated source: its NUL needs a byte of its own.
    EXPECT_EQ(WideToUtf8Buffer(text.c_str(), -1, buffer, 4), 3);
    EXPECT_EQ(WideToUtf8Buffer(text.c_str(), -1, buffer, 3), 0);
    EXPECT_EQ(WideToUtf8Buffer(nullptr, 2, buffer, 8), 0);

    EXPECT_EQ(WStringToNarrow(u"\u20AC\U0001F600"), "\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(WStringToUtf8(u"\u20AC\U0001F600"), "\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(WStringToUtf8(u""), "");
}

TEST(StringConversionsPacked, PackUtf8Units) {
    EXPECT_EQ(PackUtf8Units(u"A\u00E9"), (std::u16string{0xC341, 0x00A9}));
    // U+1F600 as two three-byte sequences: ED A0 BD ED B8 80.
    EXPECT_EQ(PackUtf8Units(u"\U0001F600"), (std::u16string{0xA0ED, 0xEDBD, 0x80B8}));
    EXPECT_EQ(PackUtf8Units(u""), u"");

    char16_t buffer[3] = {0x7777, 0x7777, 0x7777};
    EXPECT_EQ(PackUtf8UnitsToString(u"abcde", buffer, 6), "abcde");
    EXPECT_EQ(buffer[0], 0x6261);
    EXPECT_EQ(buffer[1], 0x6463);
    EXPECT_EQ(buffer[2], 0) << "at most bufferBytes / 2 - 1 units, then a NUL unit";
}

TEST(StringConversionsPacked, DecodeUtf8Units) {
    // One byte per unit, in the low half; the high half is ignored.
    const std::u16string bytes = {u'A', 0xFFC3, 0x00A9, 0xE2, 0x82, 0xAC, 0x80 /* dropped */,
                                  0xF0, 0x9F,   0x98,   0x80, u'z', 0xE2, 0x82 /* cut off */};
    char16_t buffer[4] = {1, 1, 1, 1};
    const std::u16string decoded = DecodeUtf8Units(bytes, buffer, 8);
    // The four-byte form keeps the last three payloads: 0x1F600 cut to 16 bits.
    EXPECT_EQ(decoded, (std::u16string{u'A', 0x00E9, 0x20AC, 0xF600, u'z'}));
    EXPECT_EQ(buffer[0], u'A');
    EXPECT_EQ(buffer[2], 0x20AC);
    EXPECT_EQ(buffer[3], 0);
}

TEST(StringConversionsPacked, ByteForms) {
    EXPECT_EQ(WidenBytesToUtf16Bytes("AB"), std::string("A\0B\0\0\0", 6));
    EXPECT_EQ(WidenBytesToUtf16Bytes(""), "");
    // Bytes 41 00 | 00 42 | 42 00: a zero byte moves the walk one byte on.
    EXPECT_EQ(NarrowNonZeroBytes(u"A\u4200B"), "AB");
    EXPECT_EQ(NarrowNonZeroBytes(u"xyz"), "xyz");
}

TEST(StringConversionsText, Helpers) {
    EXPECT_EQ(ReplaceEllipsis(u"Open\u2026"), u"Open...");
    EXPECT_EQ(ReplaceEllipsis(u"a\u2026b\u2026"), u"a...b...");
    EXPECT_EQ(QuoteText(u"x"), u"\"x\"");
    EXPECT_FALSE(IsDigitsOnly(u""));
    EXPECT_TRUE(IsDigitsOnly(u"0123"));
    EXPECT_FALSE(IsDigitsOnly(u"1 2"));
    EXPECT_TRUE(IsDigitsAndSpaces(u" 12 "));
    EXPECT_FALSE(IsDigitsAndSpaces(u"1a"));
    EXPECT_FALSE(IsDigitsAndSpaces(u""));

    std::string narrow = "  a \xFF b  ";
    TrimSpaces(narrow);
    EXPECT_EQ(narrow, "a \xFF b") << "bytes that are not UTF-8 are kept";
    narrow = "   ";
    TrimSpaces(narrow);
    EXPECT_EQ(narrow, "");

    std::u16string wide = u"  a  ";
    TrimSpacesCString(wide, false);
    EXPECT_EQ(wide, u"  a");
    TrimSpacesCString(wide, true);
    EXPECT_EQ(wide, u"a");

    EXPECT_TRUE(ContainsNoCase("Hello World", "o wOR"));
    EXPECT_FALSE(ContainsNoCase("Hello", "help"));

    char field[300];
    std::memset(field, 'x', sizeof field);
    std::memcpy(field, "ab  \0zz", 7);
    EXPECT_EQ(TrimTrailingBlanks(field), 4);
    EXPECT_EQ(std::memcmp(field, "ab\0\0\0", 5), 0);
    std::memset(field, 'x', sizeof field);
    EXPECT_EQ(TrimTrailingBlanks(field), 255);

    EXPECT_EQ(CompareWStringsNoCase(u"ABC", u"abc"), 0);
    EXPECT_LT(CompareWStringsNoCase(u"abc", u"ABD"), 0);
    EXPECT_EQ(CompareWStrings(u"abc", u"abd"), -1);
    EXPECT_EQ(CompareWStrings(u"b", u"abc"), 1);
    EXPECT_EQ(CompareWStrings(u"ab", u"ab"), 0);

    const std::u16string plain = u"%&'(";
    std::u16string escaped;
    for (char16_t c : plain) {
        escaped += EscapeMarkupChar(c);
    }
    EXPECT_EQ(escaped, u"dhfb");
    for (std::size_t k = 0; k < plain.size(); ++k) {
        EXPECT_EQ(UnescapeMarkupChar(escaped[k]), plain[k]);
    }
    EXPECT_EQ(EscapeMarkupChar(u'x'), u'x');
}

TEST(StringConversionsNumbers, MakeRational) {
    struct Case {
        double value;
        std::uint32_t numerator, denominator;
    };
    // The exposure and f-number values the menus store, and the edge values.
    const Case cases[] = {
        {0.3, 4915, 16384},
        {0.4, 13107, 32768},
        {0.5, 1, 2},
        {0.6, 19661, 32768},
        {0.7, 11469, 16384},
        {0.8, 13107, 16384},
        {1.1, 32768, 29789},
        {1.296, 8192, 6321},
        {1.3, 16384, 12603},
        {1.4, 16384, 11703},
        {1.6, 256, 160},
        {1.8, 8192, 4551},
        {2.2, 32768, 14895},
        {2.5, 32768, 13107},
        {2.8, 32768, 11703},
        {3.2, 512, 160},
        {3.5, 16384, 4681},
        {4.5, 16384, 3641},
        {4.8, 32768, 6827},
        {5.6, 32768, 5851},
        {6.3, 32768, 5201},
        {6.8, 32768, 4819},
        {7.1, 32768, 4615},
        {9.5, 32768, 3449},
        {11, 32768, 2979},
        {1.0 / 125, 1, 125},
        {1.0 / 60, 1, 60},
        {0.004, 1, 250},
        {2, 2, 1},
        {8, 8, 1},
        {1, 1, 1},
        {0, 0, 32768},
        {-3, 0, 32768},
        {1e9, 32768, 1},
        // 1/100000 has no 16-bit denominator: it stays on the 32768 scale (0 over 32768).
        {1e-5, 0, 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::uint32_t r = MakeRational(c.value);
        EXPECT_EQ(r >> 16, c.numerator);
        EXPECT_EQ(r & 0xFFFF, c.denominator);
    }
}

TEST(StringConversionsNumbers, TextsAndComparisons) {
    EXPECT_EQ(IntToString(-42), "-42");
    char16_t bits[33];
    FormatBinary(bits, 0x80000005u);
    EXPECT_EQ(std::u16string(bits), u"10000000000000000000000000000101");
    FormatBinary(bits, 0);
    EXPECT_EQ(std::u16string(bits), u"");

    EXPECT_EQ(ParseBaseNumber("1z", 2, 36), 71);
    EXPECT_EQ(ParseBaseNumber("1-1", 3, 2), 3);
    EXPECT_EQ(ParseBaseNumber("ff", 99, 16), 255) << "stops at the end of the text";
    EXPECT_EQ(ParseBaseNumber("19", 2, 8), 1) << "9 is no octal digit";
    EXPECT_EQ(ParseBaseNumber("12", 2, 1), 0);

    EXPECT_TRUE(FloatEquals(0.1f, std::nextafter(0.1f, 1.0f)));
    EXPECT_TRUE(FloatDiffers(1.0f, 1.0f + 2.5e-7f));
    EXPECT_TRUE(DoubleEquals(0.1 + 0.2, 0.3));
    EXPECT_TRUE(DoubleDiffers(1.0, 1.0 + 4.5e-16));
}

TEST(StringConversionsNumbers, StateVector) {
    CStateVector state;
    EXPECT_TRUE(state.IsEmpty());
    state.Set(BitOfIndex(3) | BitOfIndex(31));
    EXPECT_TRUE(state.IsSet(0x8u | 0x1u));
    EXPECT_TRUE(state.IsClear(0x7u));
    EXPECT_EQ(state.Clear(0x8u), ~0x8u);
    EXPECT_FALSE(state.IsSet(0x8u));
    EXPECT_TRUE(state.IsSet(0x80000000u));
    EXPECT_EQ(BitOfIndex(32), 0u);
    state.Reset();
    EXPECT_TRUE(state.IsEmpty());
}

} // namespace
