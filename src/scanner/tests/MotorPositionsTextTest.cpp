// The motor position text files: what an export holds byte for byte, that import gives the
// same sets and strings back, and which lines import skips.
#include <gtest/gtest.h>

#include <string>

#include "scanner/MotorPositionsText.h"

namespace {

MotorPositionSet NumberedSet() {
    MotorPositionSet set{};
    for (int i = 0; i < kMotorPositionEntries; ++i)
        set[static_cast<std::size_t>(i)] = {1000 * i + 1, -(1000 * i + 2), 100000 * i + 3};
    return set;
}

TEST(MotorPositionsText, ExportWritesSixtySixLfLinesAndImportGivesThemBack) {
    const MotorPositionSet set = NumberedSet();
    const MotorIdentityStrings identity = {"MB0001", "CCD0002", "", "0000001010", "x y", "SN12345678"};
    const std::string text = FormatMotorPositions(set, identity);
    int lines = 0;
    for (char c : text) {
        EXPECT_NE(c, '\r');
        lines += c == '\n';
    }
    EXPECT_EQ(lines, 66);
    EXPECT_EQ(text.substr(0, 30), "CCD0=1\nOPTIC0=-2\nDRUM0=3\nCCD1=");
    EXPECT_NE(text.find("\nDRUM19=1900003\nINFO0=MB0001\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 17), "INFO5=SN12345678\n");

    MotorPositionSet back{};
    MotorIdentityStrings backIdentity;
    EXPECT_EQ(ParseMotorPositions(text, back, backIdentity), 66);
    EXPECT_EQ(back, set);
    EXPECT_EQ(backIdentity, identity);
}

TEST(MotorPositionsText, LinesThatDoNotParseChangeNothing) {
    struct Case {
        const char* line;
        bool used;
    };
    const Case cases[] = {
        {"DRUM12=-500", true},     {"CCD25=1", false},          {"INFO7=x", false},
        {"X=1", false},            {"=5", false},               {"CCD=5", false},
        {"OPTIC3", false},         {"FOO3=1", false},           {"DRUM3=2147483648", false},
        {"DRUM3=-2147483649", false}, {"DRUM3=12abc", false},   {"DRUM3=", false},
        {"DRUM3=\xff\xfe", false}, {"CCD3=-2147483648", true},  {"OPTIC07= 42 ", true},
        {"INFO2=abcdefghijklmnop", true},
    };
    for (const Case& c : cases) {
        MotorPositionSet set = NumberedSet();
        const MotorPositionSet before = set;
        MotorIdentityStrings identity = {"a", "b", "c", "d", "e", "f"};
        const MotorIdentityStrings identityBefore = identity;
        EXPECT_EQ(ParseMotorPositions(c.line, set, identity), c.used ? 1 : 0) << c.line;
        if (!c.used) {
            EXPECT_EQ(set, before) << c.line;
            EXPECT_EQ(identity, identityBefore) << c.line;
        }
    }
    MotorPositionSet set{};
    MotorIdentityStrings identity;
    ParseMotorPositions("DRUM12=-500\r\nCCD3=-2147483648\rOPTIC07= 42 \nINFO2=abcdefghijklmnop", set, identity);
    EXPECT_EQ(set[12][2], -500);
    EXPECT_EQ(set[3][0], INT32_MIN);
    EXPECT_EQ(set[7][1], 42);
    EXPECT_EQ(identity[2], "abcdefghij") << "a last line without its end counts, cut to ten characters";
}

TEST(MotorPositionsText, ZerosOfEntryFiveComeFromEntryTwo) {
    MotorPositionSet set{};
    MotorIdentityStrings identity;
    ParseMotorPositions("CCD2=11\nOPTIC2=22\nDRUM2=33\nOPTIC5=55\n", set, identity);
    EXPECT_EQ(set[5], (std::array<std::int32_t, 3>{11, 55, 33}));
}

} // namespace
