// The scan line reader against a simulated scanner.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devices/DeviceLayers.h"
#include "platform/XdgFolders.h"
#include "scanner/ReadBuffer.h"
#include "settings/DebugManager.h"
#include "testing/SimulatedLineScanner.h"

namespace {

// Reads every line the way the scan loops do: poll, then take. Returns the first sample of
// each line; an asynchronous scanner finishes its read whenever the poll says not ready.
std::vector<std::uint16_t> DrainLines(CReadBuffer& buffer, CSimulatedLineScanner& scanner, std::uint32_t total,
                                      std::uint32_t pixels) {
    std::vector<std::uint16_t> firsts;
    int stalls = 0;
    while (firsts.size() < total && stalls < 100) {
        if (!buffer.IsLineReady("scan")) {
            scanner.FinishRead();
            ++stalls;
            continue;
        }
        const std::uint16_t* line = buffer.NextLine();
        for (std::uint32_t i = 1; i < pixels * 3; ++i)
            EXPECT_EQ(line[i], line[0]) << "line " << firsts.size();
        firsts.push_back(line[0]);
    }
    return firsts;
}

std::vector<std::uint16_t> Numbers(std::uint16_t count) {
    std::vector<std::uint16_t> numbers(count);
    for (std::uint16_t i = 0; i < count; ++i)
        numbers[i] = i;
    return numbers;
}

} // namespace

TEST(ReadBufferTest, ChunkFollowsTransportLimitAndModel) {
    struct Case {
        std::int32_t limit;
        bool multiLine;
        std::uint32_t maxLines;
        std::uint32_t chunk;
    } const cases[] = {
        {65536, true, 100, 5}, // 65536 / 12000
        {65536, true, 3, 3},   // the caller's limit
        {4096, true, 100, 1},  // less than one line: one line at a time
        {65536, false, 100, 1},
        {0, true, 100, 1},
    };
    for (const Case& c : cases) {
        CSimulatedLineScanner scanner(c.limit, c.multiLine);
        CReadBuffer buffer(&scanner, 12, c.maxLines, 2000, 0, true);
        EXPECT_EQ(buffer.GetChunk(), c.chunk) << c.limit << " " << c.multiLine;
    }
}

TEST(ReadBufferTest, TwelveLinesReadAsFiveFiveTwoInBothModes) {
    for (const bool asynchronous : {false, true}) {
        SCOPED_TRACE(asynchronous ? "asynchronous" : "synchronous");
        CSimulatedLineScanner scanner(65536, true);
        CReadBuffer buffer(&scanner, 12, 100, 2000, 7, asynchronous);
        EXPECT_EQ(DrainLines(buffer, scanner, 12, 2000), Numbers(12));
        EXPECT_EQ(scanner.reads, (std::vector<std::uint32_t>{5, 5, 2}));
        EXPECT_EQ(scanner.readFlags, (std::vector<std::uint8_t>{7, 7, 7}));
        // Past the last line nothing is ready, however often asked, nothing more is read,
        // and a late NextLine hands out the last line again rather than a stale one.
        EXPECT_FALSE(buffer.IsLineReady("end"));
        EXPECT_FALSE(buffer.IsLineReady("end"));
        EXPECT_EQ(buffer.NextLine()[0], 11);
        EXPECT_EQ(buffer.GetDelivered(), 12u);
        EXPECT_EQ(scanner.reads.size(), 3u);
    }
}

TEST(ReadBufferTest, AsynchronousReadOverlapsConsumption) {
    CSimulatedLineScanner scanner(65536, true);
    CReadBuffer buffer(&scanner, 12, 100, 2000, 0, true);
    EXPECT_FALSE(buffer.IsLineReady("t")); // the first read is still in flight
    scanner.FinishRead();
    ASSERT_TRUE(buffer.IsLineReady("t"));
    // The switch started the next read at once, before any line was taken.
    EXPECT_EQ(scanner.reads, (std::vector<std::uint32_t>{5, 5}));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(buffer.NextLine()[0], i);
    EXPECT_FALSE(buffer.IsLineReady("t"));
    scanner.FinishRead();
    ASSERT_TRUE(buffer.IsLineReady("t"));
    EXPECT_EQ(buffer.NextLine()[0], 5);
}

TEST(ReadBufferTest, SynchronousPollAtBufferEndReadsBeforeSwitching) {
    // One line per read: every poll at a buffer's end must fetch the next line, never hand
    // out the other buffer unread.
    CSimulatedLineScanner scanner(4096, true);
    CReadBuffer buffer(&scanner, 4, 100, 2000, 0, false);
    for (std::uint16_t line = 0; line < 4; ++line) {
        ASSERT_TRUE(buffer.IsLineReady(nullptr));
        ASSERT_TRUE(buffer.IsLineReady(nullptr)); // a second poll changes nothing
        EXPECT_EQ(buffer.NextLine()[0], line);
    }
    EXPECT_EQ(scanner.reads.size(), 4u);
}

TEST(ReadBufferTest, ScanAbortStopsTheReader) {
    CSimulatedLineScanner scanner(65536, true);
    CReadBuffer buffer(&scanner, 12, 100, 2000, 0, true);
    gScanAbort = true;
    scanner.FinishRead();
    EXPECT_FALSE(buffer.IsLineReady("t"));
    gScanAbort = false;
    EXPECT_TRUE(buffer.IsLineReady("t"));
}

TEST(ReadBufferTest, EarlyNextLineRepeatsTheLastLine) {
    CSimulatedLineScanner scanner(65536, true);
    CReadBuffer buffer(&scanner, 12, 100, 2000, 0, true);
    scanner.FinishRead();
    for (int i = 0; i < 5; ++i)
        buffer.NextLine();
    // The second read has not finished: the same line comes again, delivered stays.
    EXPECT_EQ(buffer.NextLine()[0], 4);
    EXPECT_EQ(buffer.GetDelivered(), 5u);
    scanner.FinishRead();
    ASSERT_TRUE(buffer.IsLineReady(nullptr));
    EXPECT_EQ(buffer.NextLine()[0], 5);
}

TEST(ReadBufferTest, BufSwitchTraceGoesToTheFirmwareFolder) {
    CDebugManager manager;
    SetDebugManager(&manager);
    manager.SetKey(u"bufswitch", 1, false);
    const std::string path = GetXdgDataHome() + "/Vantrel/Firmware/BufSwitch";
    std::remove(path.c_str());
    {
        CSimulatedLineScanner scanner(65536, true);
        CReadBuffer buffer(&scanner, 12, 100, 2000, 0, true);
        buffer.IsLineReady("scan");
        scanner.FinishRead();
        buffer.IsLineReady("scan");
        buffer.NextLine();
        buffer.IsLineReady("scan");
    }
    SetDebugManager(nullptr);
    std::ifstream in(path);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text, "\nNew ReadBuffer; lines:\t12\n"
                    "scan\tIs Line ready?\t0\nscan\tLine NOT ready\t0\n"
                    "scan\tIs Line ready?\t0\nscan\tBufswitch line\t0\n"
                    "scan\tIs Line ready?\t1\n");
}
