// Dates: exact bytes of the binary form in both byte orders, the version-dependent
// reserved byte, the keyed form, comparisons and the current local time.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/KeyCoderPC.h"
#include "core/Stream.h"
#include "core/StreamDirectMemory.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Written(CStreamDirectMemory& stream) {
    return {stream.GetData(), stream.GetData() + stream.GetPosition()};
}

TEST(DateTime, BinaryFormBytes) {
    CDateTime date(2009, 3, 7, 14, 5, 9);
    CStreamDirectMemory big(nullptr, 16);
    big.SetBigEndian(true);
    date.WriteToStream(&big);
    EXPECT_EQ(Written(big), (Bytes{0x01, 0x07, 0xD9, 0x03, 0x07, 0x0E, 0x05, 0x09, 0x00}));

    CStreamDirectMemory little(nullptr, 16);
    date.WriteToStream(&little);
    EXPECT_EQ(Written(little), (Bytes{0x01, 0xD9, 0x07, 0x03, 0x07, 0x0E, 0x05, 0x09, 0x00}));

    EXPECT_EQ(GetStreamedSize(&date, true), 13);
}

TEST(DateTime, ReservedByteIsReadOnlyAfterVersionOne) {
    struct Case {
        std::uint8_t version;
        int consumed;
    };
    for (const Case c : {Case{1, 8}, Case{2, 9}, Case{0, 8}}) {
        std::uint8_t bytes[] = {c.version, 0x07, 0xD9, 12, 31, 23, 59, 58, 0xAA, 0xBB};
        CStreamDirectMemory stream(bytes, sizeof bytes);
        stream.SetBigEndian(true);
        CDateTime date;
        EXPECT_TRUE(date.ReadFromStream(&stream));
        EXPECT_EQ(stream.GetPosition(), c.consumed) << "version " << int(c.version);
        EXPECT_EQ(date.GetStoredVersion(), c.version);
        EXPECT_EQ(date, CDateTime(2009, 12, 31, 23, 59, 58));
    }
}

TEST(DateTime, LengthPrefixCarriesTheReaderPastTheReservedByte) {
    // A version-1 reader takes 8 of the 9 bytes; the prefix puts the next value in reach.
    CStreamDirectMemory stream(nullptr, 32);
    stream.SetBigEndian(true);
    CDateTime first(2009, 3, 7, 14, 5, 9);
    WriteStreamableWithLength(&stream, &first);
    WriteLong(&stream, 0x01020304);

    stream.Seek(0);
    CDateTime read;
    ReadStreamableWithLength(&stream, &read);
    EXPECT_EQ(stream.GetPosition(), 13);
    EXPECT_EQ(ReadLong(&stream), 0x01020304);
    EXPECT_EQ(read.GetYear(), 2009);
    EXPECT_EQ(read.GetSecond(), 9);
}

TEST(DateTime, ComparisonsUseDateNumberAndSecondOfDay) {
    const CDateTime newYearsEve(2009, 12, 31, 23, 59, 59);
    const CDateTime newYear(2010, 1, 1, 0, 0, 0);
    EXPECT_EQ(newYearsEve.GetDateNumber(), 20091231);
    EXPECT_EQ(newYear.GetDateNumber(), 20100101);
    EXPECT_EQ(newYearsEve.GetSecondOfDay(), 86399);
    EXPECT_TRUE(newYearsEve < newYear);
    EXPECT_FALSE(newYear < newYearsEve);

    // Same day: the time decides; an hour outweighs any minutes.
    EXPECT_TRUE(CDateTime(2010, 1, 1, 9, 59, 59) < CDateTime(2010, 1, 1, 10, 0, 0));
    EXPECT_FALSE(CDateTime(2010, 1, 1, 10, 0, 0) < CDateTime(2010, 1, 1, 10, 0, 0));

    // The stored version does not take part in equality.
    std::uint8_t bytes[] = {2, 0x07, 0xDA, 1, 1, 0, 0, 0, 0};
    CStreamDirectMemory stream(bytes, sizeof bytes);
    stream.SetBigEndian(true);
    CDateTime read;
    read.ReadFromStream(&stream);
    ASSERT_EQ(read.GetStoredVersion(), 2);
    EXPECT_EQ(read, newYear);
    EXPECT_FALSE(read == newYearsEve);
}

TEST(DateTime, KeyedFormHasNoVersionKey) {
    CDateTime date(2009, 3, 7, 14, 5, 9);
    CKeyCoderPC coder(std::string(), true);
    EXPECT_EQ(date.Encode(&coder), 0);
    EXPECT_EQ(coder.GetDocumentText(), "<plist version=\"1.0\">\n"
                                       "  <dict>\n"
                                       "    <key>Year</key>\n    <integer>2009</integer>\n"
                                       "    <key>Month</key>\n    <integer>3</integer>\n"
                                       "    <key>Day</key>\n    <integer>7</integer>\n"
                                       "    <key>Hour</key>\n    <integer>14</integer>\n"
                                       "    <key>Minute</key>\n    <integer>5</integer>\n"
                                       "    <key>Second</key>\n    <integer>9</integer>\n"
                                       "  </dict>\n"
                                       "</plist>\n");

    // Decoding restores the fields and keeps the version the value already had.
    std::uint8_t bytes[] = {2, 0, 0, 0, 0, 0, 0, 0, 0};
    CStreamDirectMemory stream(bytes, sizeof bytes);
    CDateTime decoded;
    decoded.ReadFromStream(&stream);
    EXPECT_EQ(decoded.Decode(&coder), 0);
    EXPECT_EQ(decoded.GetStoredVersion(), 2);
    EXPECT_EQ(decoded.GetYear(), 2009);
    EXPECT_EQ(decoded.GetMonth(), 3);
    EXPECT_EQ(decoded.GetDay(), 7);
    EXPECT_EQ(decoded.GetHour(), 14);
    EXPECT_EQ(decoded.GetMinute(), 5);
    EXPECT_EQ(decoded.GetSecond(), 9);
}

TEST(DateTime, NowIsTheLocalCalendarTime) {
    // Bracket Now between two readings of the C library's local time.
    auto local = [] {
        const std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        return CDateTime(static_cast<std::int16_t>(tm.tm_year + 1900),
                         static_cast<std::uint8_t>(tm.tm_mon + 1), static_cast<std::uint8_t>(tm.tm_mday),
                         static_cast<std::uint8_t>(tm.tm_hour), static_cast<std::uint8_t>(tm.tm_min),
                         static_cast<std::uint8_t>(tm.tm_sec));
    };
    const CDateTime before = local();
    const CDateTime now = CDateTime::Now();
    const CDateTime after = local();
    EXPECT_FALSE(now < before);
    EXPECT_FALSE(after < now);
    EXPECT_EQ(now.GetStoredVersion(), 0);
    EXPECT_GE(now.GetMonth(), 1);
    EXPECT_GE(now.GetYear(), 2024);
}

} // namespace
