#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/DebugSettings.h"
#include "core/MessageBox.h"
#include "core/TraceLog.h"
#include "core/UIMessage.h"

namespace {

std::string ReadLogBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Reads a UTF-16LE file back through iconv, independently of our own conversions.
std::string DecodeWithIconv(const std::string& path) {
    std::string command = "iconv -f UTF-16LE -t UTF-8 '" + path + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "<iconv failed>";
    std::string text;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        text.append(buffer, count);
    if (pclose(pipe) != 0)
        return "<iconv failed>";
    return text;
}

std::vector<std::string> DrainTraceQueue() {
    std::vector<std::string> lines;
    CUIMessagePoster& queue = GetUIMessagePoster();
    while (queue.GetCount() > 0) {
        CUIMessage message = queue.PopFront();
        EXPECT_EQ(message.m_kind, 1);
        lines.push_back(message.m_text);
    }
    return lines;
}

class TraceLogTests : public ::testing::Test {
protected:
    void SetUp() override {
        SetDebugSettingsPath("");
        FreeDebugSettings();
        ASSERT_NE(GetDebugSettings(), nullptr);
        GetDebugSettings()->m_LogEvent = true;
        SetTraceMask(0);
        SetTraceCopyToFile(false);
        DrainTraceQueue();
        m_logPath = GetLogFilePath();
        ASSERT_FALSE(m_logPath.empty());
        std::remove(m_logPath.c_str());
    }
    void TearDown() override {
        SetTraceCopyToFile(false);
        SetTraceMask(0);
        DrainTraceQueue();
        FreeDebugSettings();
    }
    std::string m_logPath;
};

TEST_F(TraceLogTests, WritesOnlyWhenLogEventIsOnAndTheMaskMatches) {
    SetTraceMask(0x10);
    struct Case {
        std::uint32_t mask;
        bool logEvent;
        size_t lines;
    } cases[] = {
        {0x4, true, 0}, {0x14, true, 1}, {0xFFFFFFFF, true, 1}, {0x10, false, 0}, {0xFFFFFFFF, false, 0},
    };
    SetTraceCopyToFile(true);
    size_t fileLines = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mask << " LogEvent " << c.logEvent);
        GetDebugSettings()->m_LogEvent = c.logEvent;
        TraceLog(c.mask, "line %d", 1);
        EXPECT_EQ(DrainTraceQueue().size(), c.lines);
        fileLines += c.lines;
    }
    std::string text = DecodeWithIconv(m_logPath);
    EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), fileLines) << text;
}

TEST_F(TraceLogTests, LineHoldsTimeTickAndDeltaThenTheMessage) {
    SetTraceMask(eTracePreview);
    TraceLog(eTracePreview, "first %s %u", "value", 42u);
    TraceLog(eTracePreview, "second");
    std::vector<std::string> lines = DrainTraceQueue();
    ASSERT_EQ(lines.size(), 2u);
    std::regex format(R"(^(\d\d):(\d\d):(\d\d):(\d+) \(d (\d+)\) (.*)$)");
    std::smatch first, second;
    ASSERT_TRUE(std::regex_match(lines[0], first, format)) << lines[0];
    ASSERT_TRUE(std::regex_match(lines[1], second, format)) << lines[1];
    EXPECT_EQ(first[6], "first value 42");
    EXPECT_EQ(second[6], "second");
    std::uint32_t tick1 = std::stoul(first[4]), tick2 = std::stoul(second[4]), delta2 = std::stoul(second[5]);
    // The delta runs from the tick taken after the first line was handed on.
    EXPECT_LE(delta2, tick2 - tick1);
    EXPECT_LT(std::stoi(first[1]), 24);
}

// The first line a process writes has no previous line to count from: its delta is 0, however
// long the process has run. The check runs in a freshly started copy of this test program.
TEST_F(TraceLogTests, FirstLineOfTheProcessShowsDeltaZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            TraceLog(kTraceAll, "first");
            TraceLog(kTraceAll, "second");
            std::vector<std::string> lines = DrainTraceQueue();
            std::regex delta(R"(^\d\d:\d\d:\d\d:\d+ \(d (\d+)\) .*$)");
            std::smatch first;
            bool ok = lines.size() == 2 && std::regex_match(lines[0], first, delta) && first[1] == "0";
            std::fprintf(stderr, "%s\n", lines.empty() ? "<no line>" : lines[0].c_str());
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(TraceLogTests, CopyToFileWritesTheMessageAloneInUtf16LittleEndian) {
    SetTraceCopyToFile(true);
    // A per cent sign inside the message is written as it stands.
    TraceLog(kTraceAll, "%s", "caf\xC3\xA9 100%s \xF0\x9D\x84\x9E");
    std::string bytes = ReadLogBytes(m_logPath);
    ASSERT_FALSE(bytes.empty());
    EXPECT_NE(bytes.substr(0, 2), "\xFF\xFE") << "no byte-order mark";
    std::string text = DecodeWithIconv(m_logPath);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        text, match, std::regex(R"(^\d+\.\d\d:\d\d:\d\d caf\xC3\xA9 100%s \xF0\x9D\x84\x9E\r\n$)")))
        << text;
    // e-acute as one UTF-16 unit, the clef as a surrogate pair.
    EXPECT_NE(bytes.find(std::string("\xE9\x00\x20\x00", 4)), std::string::npos);
    EXPECT_NE(bytes.find(std::string("\x34\xD8\x1E\xDD", 4)), std::string::npos);
}

TEST_F(TraceLogTests, LongMessagesAreCutTo999Characters) {
    SetTraceCopyToFile(true);
    std::string longText(2000, 'x');
    TraceLog(kTraceAll, "%s", longText.c_str());
    WriteLogFile("%s", longText.c_str());
    std::vector<std::string> lines = DrainTraceQueue();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 1000), " " + std::string(999, 'x'));
    std::string text = DecodeWithIconv(m_logPath);
    std::regex line(R"(\d+\.\d\d:\d\d:\d\d (x*)\r\n)");
    int count = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it, ++count)
        EXPECT_EQ((*it)[1].length(), 999);
    EXPECT_EQ(count, 2);
}

TEST_F(TraceLogTests, LogFileStartsAgainOnlyAboveFourMebibytes) {
    struct Case {
        long size;
        bool restarted;
    } cases[] = {{kLogFileSizeLimit, false}, {kLogFileSizeLimit + 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::ofstream(m_logPath, std::ios::trunc).close();
        std::filesystem::resize_file(m_logPath, static_cast<std::uintmax_t>(c.size));
        WriteLogFile("after");
        std::string bytes = ReadLogBytes(m_logPath);
        std::string tail = bytes.substr(c.restarted ? 0 : static_cast<size_t>(c.size));
        std::string expectedEnd("a\0f\0t\0e\0r\0\r\0\n\0", 14);
        EXPECT_EQ(bytes.size() < 100, c.restarted);
        ASSERT_GE(tail.size(), expectedEnd.size());
        EXPECT_EQ(tail.substr(tail.size() - expectedEnd.size()), expectedEnd);
        EXPECT_TRUE(tail[0] >= '0' && tail[0] <= '9');
    }
}

TEST_F(TraceLogTests, NumberedLinesOfBothWritersShareOneCounter) {
    std::string other = std::filesystem::path(m_logPath).parent_path() / "startup.log";
    std::remove(other.c_str());
    WriteLogFile("one %S and %s", "narrow", "utf8");
    AppendLogLine(other.c_str(), "two");
    AppendLogLine(other.c_str(), "");
    WriteLogFile("three");
    AppendLogLine("", "ignored");
    AppendLogLine(other.c_str(), nullptr);
    std::string main = DecodeWithIconv(m_logPath), side = DecodeWithIconv(other);
    std::smatch a, b;
    ASSERT_TRUE(std::regex_match(
        main, a, std::regex(R"(^(\d+)\.[\d:]{8} one narrow and utf8\r\n(\d+)\.[\d:]{8} three\r\n$)")))
        << main;
    // An empty message leaves only the number, the time and the blank, with no line break.
    ASSERT_TRUE(std::regex_match(side, b, std::regex(R"(^(\d+)\.[\d:]{8} two\r\n(\d+)\.[\d:]{8} $)")))
        << side;
    unsigned n = std::stoul(a[1]);
    EXPECT_EQ(std::stoul(b[1]), n + 1);
    EXPECT_EQ(std::stoul(b[2]), n + 2);
    EXPECT_EQ(std::stoul(a[2]), n + 3);
    std::remove(other.c_str());
}

TEST_F(TraceLogTests, EventTextGoesToFileAndWindowOnlyWithLogEvent) {
    LogEventText("event %d", 5);
    LogErrorWithLocation("bad", "Scan.cpp", 12);
    std::vector<std::string> lines = DrainTraceQueue();
    EXPECT_EQ(lines, (std::vector<std::string>{"event 5", "bad File:Scan.cpp LineNo:12"}));
    std::string text = DecodeWithIconv(m_logPath);
    EXPECT_TRUE(std::regex_match(
        text, std::regex(R"(^\d+\.[\d:]{8} event 5\r\n\d+\.[\d:]{8} bad File:Scan.cpp LineNo:12\r\n$)")))
        << text;
    EXPECT_TRUE(SetLogEvent(false));
    LogEventText("silent");
    TraceLog(kTraceAll, "silent");
    EXPECT_TRUE(DrainTraceQueue().empty());
    EXPECT_EQ(DecodeWithIconv(m_logPath), text);
    EXPECT_FALSE(SetLogEvent(true));
}

TEST_F(TraceLogTests, ReportBoxesShowOnlyWithReportEvent) {
    CHeadlessMessageBoxPresenter& boxes = GetHeadlessMessageBoxPresenter();
    boxes.TakeShown();
    ShowReportEventBox("hidden %d", 1);
    EXPECT_TRUE(boxes.TakeShown().empty());
    GetDebugSettings()->m_ReportEvent = true;
    ShowReportEventBox("shown %S", "text");
    // The text and the file name are values, never a format: a "%" in them stays as it is.
    ReportErrorWithLocation("100% failed %s", "Scan%d.cpp", 9);
    std::vector<CMessageBoxRequest> shown = boxes.TakeShown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].m_text, u"shown text");
    EXPECT_EQ(shown[1].m_text, u"100% failed %s File:Scan%d.cpp LineNo:9");
}

TEST_F(TraceLogTests, TimestampedTextFileReplacesTheFile) {
    std::string path = std::filesystem::path(m_logPath).parent_path() / "dump.txt";
    {
        std::ofstream old(path);
        old << "old content that must go";
    }
    std::u16string text = u"caf\u00E9\nline";
    WriteTimestampedTextFile(path.c_str(), text.c_str(), static_cast<int>(text.size()));
    std::string bytes = ReadLogBytes(path);
    EXPECT_TRUE(std::regex_match(bytes, std::regex("^\\d\\d:\\d\\d:\\d\\d \r\ncaf\xC3\xA9\r\nline\r\n$")))
        << bytes;
    WriteTimestampedTextFile(path.c_str(), text.c_str(), 0);
    EXPECT_EQ(ReadLogBytes(path), bytes);
    std::remove(path.c_str());
}

TEST_F(TraceLogTests, ConcurrentTracesGetOneNumberedLineEach) {
    SetTraceCopyToFile(true);
    SetTraceMask(eTraceThreads);
    constexpr int kThreads = 4, kLines = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                TraceLog(eTraceThreads, "thread %d line %d", t, i);
                LogEventText("event %d %d", t, i);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(DrainTraceQueue().size(), static_cast<size_t>(2 * kThreads * kLines));
    std::string text = DecodeWithIconv(m_logPath);
    std::set<unsigned long> numbers;
    std::regex line(R"((\d+)\.[\d:]{8} [^\r]*\r\n)");
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
        numbers.insert(std::stoul((*it)[1]));
    EXPECT_EQ(numbers.size(), static_cast<size_t>(2 * kThreads * kLines));
}

TEST(TraceMask, ToggleClearsWhenAnyBitIsSetElseSets) {
    struct Case {
        std::uint32_t mask, bits, result, after;
    } cases[] = {
        {0x2, 0x6, ~0x6u, 0x0},
        {0x0, 0x6, 0x6, 0x6},
        {0x10, 0x6, 0x6, 0x16},
        {0x16, 0x2, ~0x2u, 0x14},
    };
    for (const Case& c : cases) {
        SetTraceMask(c.mask);
        EXPECT_EQ(ToggleTraceBits(c.bits), c.result);
        EXPECT_EQ(GetTraceMask(), c.after);
    }
    SetTraceAll();
    EXPECT_TRUE(IsTraceAll());
    SetTraceMask(0);
    EXPECT_FALSE(IsTraceAll());
}

TEST(TraceFormat, WideRulesTakeUtf8ForEveryTextConversion) {
    EXPECT_EQ(FormatUtf8("%S|%s|%ls|%5.1f|%%|%c", "a", "b", "c", 2.25, 'z'), "a|b|c|  2.2|%|z");
    std::u16string out = u"old";
    FormatToCString(out, "%d\xC3\xA9", 7);
    EXPECT_EQ(out, u"7\u00E9");
    EXPECT_EQ(FormatWide("%s", std::string(1500, 'y').c_str()).size(), 999u);
}

TEST(DebugLogger, WritesEachValueRelativeToTheFirst) {
    std::string path = std::filesystem::temp_directory_path() / "vantrel-debuglogger.txt";
    {
        CDebugLogger logger(path);
        logger.Add(1000, "start");
        logger.Add(1015, "read");
        logger.Add(990, "back");
    }
    EXPECT_EQ(ReadLogBytes(path), "start: 0\nread: 15\nback: -10\n");
    std::remove(path.c_str());
}

} // namespace
