#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <string>
#include <vector>

#include "devicelink/CommandHeader.h"
#include "devicelink/LinkResult.h"
#include "devicelink/ProcessSync.h"

namespace {

TEST(LinkResult, CodesHelpersAndScsiStatus) {
    EXPECT_EQ(HResultFromWin32(0), 0);
    EXPECT_EQ(HResultFromWin32(55), static_cast<std::int32_t>(0x80070037));
    EXPECT_EQ(HResultFromWin32(-3), -3);
    EXPECT_TRUE(IsOwnResult(static_cast<std::int32_t>(0x00D50001)));
    EXPECT_FALSE(IsOwnResult(static_cast<std::int32_t>(0x80070005)));
    EXPECT_TRUE(IsOwnResult(kResultFailed));
    EXPECT_FALSE(IsOwnResult(MakeLinkFailure(214, 1)));
    EXPECT_EQ(ScanStatusResult(1), 0x00D50001);

    const struct {
        std::uint8_t srb;
        int scsi;
    } statuses[] = {{0x81, 2}, {0x41, 0}, {0x12, 0}, {0x05, 8}, {0x04, 255}, {0x01, 0}, {0xC5, 2}, {0x45, 8}};
    for (const auto& status : statuses)
        EXPECT_EQ(SrbStatusToScsiStatus(status.srb), status.scsi) << int(status.srb);

    const struct {
        std::int32_t code;
        std::uint32_t value;
    } table[] = {{kResultNotSet, 0x80C80002}, {kSyncAborted, 0x80CF0001}, {kSyncTimeout, 0x80CF0002},
                 {kMapAbandoned, 0x80D00001}, {kMapTimeout, 0x80D00002},  {kScanBadRequestSize, 0x80D40002},
                 {kScanDataTooLarge, 0x80D40004}, {kScanReplyMismatch, 0x80D4000A}, {kScanCloseServer, 0x80D4000C},
                 {kScanAlreadyOpen, 0x80D40010}, {kResultNoMessageText, 0x80C90001}};
    for (const auto& entry : table)
        EXPECT_EQ(static_cast<std::uint32_t>(entry.code), entry.value);

    // A vanished device is the code the main library treats as a lost device.
    EXPECT_EQ(ResultFromSystemError(ENODEV), static_cast<std::int32_t>(0x80070037));
    EXPECT_EQ(ResultFromSystemError(EIO), static_cast<std::int32_t>(0x80070037));
    EXPECT_EQ(ResultFromSystemError(EACCES), static_cast<std::int32_t>(0x8007000D));
}

TEST(LinkResult, LogLinesCarryTickCodeCallerAndText) {
    std::vector<std::string> lines;
    SetLinkLogSink([&lines](const std::string& line) { lines.push_back(line); });
    LogLinkResult(kScanBadRequestSize, "SCSIScanServer::Service");
    LogLinkResult(static_cast<std::int32_t>(0x80070037), "SCSIScanClient::OpenDevice( %ld )", 2L);
    LogLinkResult(HResultFromWin32(EACCES), "caller");
    SetLinkLogSink(nullptr);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{8} \(0x80D40002\)\. SCSIScanServer::Service - Torvenmark error\.)")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\d{8} \(0x80070037\)\. SCSIScanClient::OpenDevice\( 2 \) - The device is no longer available\.)")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(\d{8} \(0x8007000D\)\. caller - Permission denied)"))) << lines[2];

    std::string text = "unchanged";
    EXPECT_EQ(GetLinkErrorText(HResultFromWin32(0xFFF0), text), kResultNoMessageText);
    EXPECT_EQ(text, "unchanged");
}

TEST(LinkResult, ALongLogLineIsCutToItsRoom) {
    // A synchroniser whose name the system refuses logs its name: the line keeps 271 characters.
    std::vector<std::string> lines;
    SetLinkLogSink([&lines](const std::string& line) { lines.push_back(line); });
    {
        ProcessSync sync(std::string(400, 'n'));
        EXPECT_FALSE(sync.IsValid());
        EXPECT_EQ(sync.Signal(), kSyncFailed);
    }
    SetLinkLogSink(nullptr);
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 271u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{8} \(0x8007[0-9A-F]{4}\)\. ProcessSync::ProcessSync\( n+)")))
        << lines[0];
}

TEST(CommandHeader, RequestsAreWrittenAndReadFieldByField) {
    std::uint8_t bytes[kCommandRequestSize];
    std::fill(std::begin(bytes), std::end(bytes), 0xEE);
    WriteSimpleRequest(bytes, eLinkOpenDevice, 2, 7);
    const std::uint8_t simple[24] = {1, 0, 0, 0, 24, 0, 0, 0, 0x02, 0, 0xC8, 0x80, 2, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(simple), std::end(simple), bytes));
    EXPECT_EQ(bytes[24], 0xEE); // beyond the simple request nothing is touched

    SCommandHeader request;
    request.requestId = 3;
    request.cdb = {0x12, 0, 0, 0, 0x60, 0};
    request.cdbLength = 6;
    request.dataLength = 0x60;
    request.noWait = 1;
    request.clientBuffer = 0x1122334455667788ull;
    WriteCommandRequest(bytes, request);
    const SCommandHeader read = ReadCommandHeader(bytes);
    EXPECT_EQ(read.type, 3u);
    EXPECT_EQ(read.size, 88u);
    EXPECT_EQ(read.result, kResultNotSet);
    EXPECT_EQ(read.requestId, 3u);
    EXPECT_EQ(read.cdb, request.cdb);
    EXPECT_EQ(read.cdbLength, 6u);
    EXPECT_EQ(read.dataLength, 0x60u);
    EXPECT_EQ(read.noWait, 1);
    EXPECT_EQ(read.dataOut, 0);
    EXPECT_EQ(bytes[36], 6);
    EXPECT_EQ(bytes[40], 0x60);
    EXPECT_EQ(bytes[45], 1);
    EXPECT_EQ(bytes[80], 0x88);
    EXPECT_EQ(bytes[87], 0x11);
    EXPECT_EQ(read.clientBuffer, request.clientBuffer);

    std::uint8_t sense[kSenseLength];
    for (std::uint8_t i = 0; i < kSenseLength; ++i)
        sense[i] = static_cast<std::uint8_t>(0xA0 + i);
    WriteCommandOutcome(bytes, 0x81, sense);
    WriteHeaderResult(bytes, ScanStatusResult(0x81));
    EXPECT_EQ(bytes[46], 0x81);
    EXPECT_EQ(bytes[48], 0xA0);
    EXPECT_EQ(bytes[65], 0xA0 + 17);
    EXPECT_EQ(ReadHeaderResult(bytes), 0x00D50081);

    EXPECT_EQ(AlignUp(4097, 2048), 6144u);
    EXPECT_EQ(AlignUp(4096, 2048), 4096u);
    EXPECT_EQ(AlignUp(4097, 1), 4097u);
}

} // namespace
