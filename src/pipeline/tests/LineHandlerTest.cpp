// Output handlers of every colour mode, the chain's ownership, the thumbnail handler and
// the whole-factor downsizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PipelineFakes.h"
#include "core/StreamDirectMemory.h"
#include "pipeline/IntegralDownsizer.h"
#include "pipeline/LineHandler.h"
#include "pipeline/LineHandlerResize.h"
#include "pipeline/LineHandlerThumbnail.h"

namespace {

std::vector<std::uint8_t> Written(CStreamDirectMemory& stream) {
    return std::vector<std::uint8_t>(stream.GetData(), stream.GetData() + stream.GetPosition());
}

struct OutputCase {
    int mode;
    bool bigEndian;
    std::vector<std::uint16_t> line; // RGB samples
    std::uint16_t threshold;
    std::vector<std::uint8_t> expected;
};

} // namespace

TEST(LineHandlerTest, OutputHandlersWriteEachColourModeInTheStreamByteOrder) {
    const std::vector<OutputCase> cases = {
        // RGB 16: value x 4; 16383 becomes 65532.
        {eColorModeRGB16, true, {16383, 1, 0x1000}, 0, {0xFF, 0xFC, 0x00, 0x04, 0x40, 0x00}},
        {eColorModeRGB16, false, {16383, 1, 0x1000}, 0, {0xFC, 0xFF, 0x04, 0x00, 0x00, 0x40}},
        // RGB 8: value >> 6.
        {eColorModeRGB, true, {16383, 64, 63}, 0, {255, 1, 0}},
        // Grey: trunc(0.2125 R + 0.7154 G + 0.0721 B) = 10000 for a neutral 10000.
        {eColorModeGray, true, {10000, 10000, 10000, 16383, 0, 0}, 0, {156, 54}},
        {eColorModeGray16, true, {10000, 10000, 10000}, 0, {0x9C, 0x40}},
        {eColorModeGray16, false, {10000, 10000, 10000}, 0, {0x40, 0x9C}},
        // CMYK: black gives 255 less 255 / 20 in C, M and Y.
        {eColorModeCMYK, true, {0, 0, 0, 16383, 16383, 16383}, 0, {243, 243, 243, 255, 0, 0, 0, 0}},
        // Any other mode: the 16-bit line as it lies in memory.
        {9, true, {0x0102, 0x0304, 0x0506}, 0, {0x02, 0x01, 0x04, 0x03, 0x06, 0x05}},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " big-endian " << c.bigEndian);
        CTestImageData data;
        CStreamDirectMemory stream(nullptr, 64);
        stream.SetBigEndian(c.bigEndian);
        const auto pixels = static_cast<std::uint32_t>(c.line.size() / 3);
        std::unique_ptr<CLineHandler> handler(
            CreateOutputLineHandler(c.mode, c.threshold, &data, pixels, &stream));
        std::vector<std::uint16_t> line = c.line;
        EXPECT_EQ(handler->HandleLine(line.data()), 0);
        EXPECT_EQ(Written(stream), c.expected);
    }
}

TEST(LineHandlerTest, LineArtPacksMostSignificantBitFirstAndTheThresholdItselfIsBlack) {
    CTestImageData data;
    CStreamDirectMemory stream(nullptr, 64);
    // Threshold 100: grey 101 x 64 is white, grey 100 x 64 (equal) is black.
    std::vector<std::uint16_t> line;
    const std::uint16_t greys[10] = {6464, 6400, 0, 16383, 6464, 6400, 6464, 0, 16383, 6400};
    for (std::uint16_t g : greys)
        line.insert(line.end(), {g, g, g});
    std::unique_ptr<CLineHandler> handler(
        CreateOutputLineHandler(eColorModeLineArt, 100, &data, 10, &stream));
    handler->HandleLine(line.data());
    EXPECT_EQ(Written(stream), (std::vector<std::uint8_t>{0b10011010, 0b10000000}));

    // A multiple of 8 pixels writes no extra byte.
    CStreamDirectMemory eight(nullptr, 64);
    std::unique_ptr<CLineHandler> handler8(CreateOutputLineHandler(eColorModeLineArt, 100, &data, 8, &eight));
    handler8->HandleLine(line.data());
    EXPECT_EQ(Written(eight), (std::vector<std::uint8_t>{0b10011010}));
}

TEST(LineHandlerTest, RGB16PassesTheUnscaledLineOnAndAnswersTheNextResult) {
    CTestImageData data;
    CStreamDirectMemory stream(nullptr, 64);
    std::unique_ptr<CLineHandler> handler(CreateOutputLineHandler(eColorModeRGB16, 0, &data, 1, &stream));
    auto* recorder = new CRecordingHandler(1);
    recorder->m_result = 7;
    handler->SetNext(recorder);
    std::uint16_t line[3] = {16383, 2, 3};
    EXPECT_EQ(handler->HandleLine(line), 7);
    ASSERT_EQ(recorder->m_lines.size(), 1u);
    EXPECT_EQ(recorder->m_lines[0], (std::vector<std::uint16_t>{16383, 2, 3}));
    handler->Flush();
    EXPECT_EQ(recorder->m_flushes, 1);
}

TEST(LineHandlerTest, RGB16IntoAMemoryBlockGivesTheBytesOfAWrittenLineAtEveryPosition) {
    // Lines of five pixels after a header of 0 to 3 bytes (an odd one leaves no room for a
    // sample where the line starts), into a caller's block with room for exactly two lines
    // and into an owned block that grows.
    CTestImageData data;
    const std::vector<std::uint16_t> first = {0, 1, 2, 100, 16383, 4096, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const std::vector<std::uint16_t> second = {15, 14, 13, 12, 11, 10, 9, 8, 7, 4096, 16383, 100, 2, 1, 0};
    for (int header = 0; header < 4; ++header) {
        for (const bool owned : {false, true}) {
            SCOPED_TRACE(std::to_string(header) + (owned ? " owned" : " caller's"));
            std::vector<std::uint8_t> expected(static_cast<std::size_t>(header), 0xAA);
            for (const auto* line : {&first, &second})
                for (const std::uint16_t v : *line) {
                    const std::uint16_t wide = static_cast<std::uint16_t>(v << 2);
                    expected.push_back(static_cast<std::uint8_t>(wide >> 8));
                    expected.push_back(static_cast<std::uint8_t>(wide & 0xFF));
                }
            std::vector<std::uint8_t> block(expected.size() + 1, 0);
            CStreamDirectMemory stream(owned ? nullptr : block.data(), owned ? 8 : static_cast<int>(block.size()) - 1);
            stream.SetBigEndian(true);
            const std::vector<std::uint8_t> head(static_cast<std::size_t>(header), 0xAA);
            stream.Write(head.data(), header);
            std::unique_ptr<CLineHandler> handler(CreateOutputLineHandler(eColorModeRGB16, 0, &data, 5, &stream));
            for (const auto* line : {&first, &second}) {
                std::vector<std::uint16_t> copy = *line;
                handler->HandleLine(copy.data());
            }
            EXPECT_EQ(Written(stream), expected);
            if (!owned) {
                EXPECT_EQ(block.back(), 0) << "nothing beyond the block";
            }
        }
    }
}

TEST(LineHandlerTest, RGB16IntoALargeMemoryBlockGivesTheSameBytesInBothOrders) {
    // A block of 8 MiB and more is filled past the caches; lines of an odd length start at
    // every alignment, and the bytes after the written lines stay as they were.
    CTestImageData data;
    constexpr std::uint32_t kPixels = 1001;
    constexpr int kLines = 5;
    constexpr int kHeader = 2;
    std::vector<std::vector<std::uint16_t>> lines(kLines, std::vector<std::uint16_t>(kPixels * 3));
    std::uint32_t noise = 7;
    for (auto& line : lines)
        for (std::uint16_t& v : line) {
            noise = noise * 1664525u + 1013904223u;
            v = static_cast<std::uint16_t>(noise >> 16);
        }
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        std::vector<std::uint8_t> block((8u << 20) + 64, 0x5A);
        CStreamDirectMemory stream(block.data(), static_cast<int>(block.size()));
        stream.SetBigEndian(bigEndian);
        stream.Seek(kHeader);
        std::unique_ptr<CLineHandler> handler(CreateOutputLineHandler(eColorModeRGB16, 0, &data, kPixels, &stream));
        std::vector<std::uint8_t> expected(block.begin(), block.end());
        std::size_t at = kHeader;
        for (const auto& line : lines) {
            std::vector<std::uint16_t> copy = line;
            handler->HandleLine(copy.data());
            for (const std::uint16_t v : line) {
                const auto wide = static_cast<std::uint16_t>(v << 2);
                expected[at++] = static_cast<std::uint8_t>(bigEndian ? wide >> 8 : wide & 0xFF);
                expected[at++] = static_cast<std::uint8_t>(bigEndian ? wide & 0xFF : wide >> 8);
            }
        }
        EXPECT_EQ(stream.GetPosition(), static_cast<int>(at));
        EXPECT_TRUE(block == expected);
    }
}

TEST(LineHandlerTest, DeletingTheFirstHandlerDeletesTheChain) {
    int destroyed = 0;
    auto* first = new CRecordingHandler(1, &destroyed);
    auto* second = new CRecordingHandler(1, &destroyed);
    first->SetNext(second);
    second->SetNext(new CRecordingHandler(1, &destroyed));
    delete first;
    EXPECT_EQ(destroyed, 3);
}

TEST(LineHandlerTest, ThumbnailDivisorAndSize) {
    struct Case {
        std::uint32_t width, height, divisor, thumbWidth, thumbHeight;
    };
    const Case cases[] = {{6000, 4000, 20, 300, 200},
                          {600, 600, 2, 300, 300},
                          {601, 400, 3, 200, 133},
                          {300, 10, 1, 300, 10},
                          {4000, 6000, 20, 200, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        std::vector<std::uint8_t> destination(300 * 300 * 3);
        CLineHandlerThumbnail handler(c.height, c.width, destination.data());
        EXPECT_EQ(CLineHandlerThumbnail::GetDivisor(c.width, c.height), c.divisor);
        EXPECT_EQ(handler.GetThumbnailWidth(), c.thumbWidth);
        EXPECT_EQ(handler.GetThumbnailHeight(), c.thumbHeight);
    }
}

TEST(LineHandlerTest, ThumbnailAveragesBlocksAndPassesLinesOnFirst) {
    // 601 x 4 with divisor 3: 200 x 1, the fourth line is a partial block and adds nothing.
    std::vector<std::uint8_t> destination(300 * 300 * 3, 0xEE);
    CLineHandlerThumbnail handler(4, 601, destination.data());
    auto* recorder = new CRecordingHandler(601);
    handler.SetNext(recorder);
    std::vector<std::uint16_t> line(601 * 3);
    for (int row = 0; row < 4; ++row) {
        for (int x = 0; x < 601; ++x) {
            line[3 * x] =
                static_cast<std::uint16_t>(64 * (x % 3) + 64 * row); // mean of a block: 64 x (1 + 1)
            line[3 * x + 1] = 6400;
            line[3 * x + 2] = 0;
        }
        EXPECT_EQ(handler.HandleLine(line.data()), 0);
    }
    EXPECT_EQ(recorder->m_lines.size(), 4u);
    // Rows 0..2 average to 64 x (1 + 1) = 128 -> 2; green 100; blue 0.
    EXPECT_EQ(destination[0], 2);
    EXPECT_EQ(destination[1], 100);
    EXPECT_EQ(destination[2], 0);
    EXPECT_EQ(destination[199 * 3], 2);
    EXPECT_EQ(destination[200 * 3], 0xEE) << "exactly one thumbnail line";
}

TEST(LineHandlerTest, IntegralDownsizerResultsAndTheNarrowLastBlock) {
    // Width 7 to 3: d = 2, 2 x 3 = 6 < 7, so f = 3 and the last block is 1 pixel wide.
    CIntegralDownsizer downsizer(3, 7, 7, 2);
    EXPECT_EQ(downsizer.GetFactor(), 3);
    EXPECT_EQ(downsizer.GetLastBlockWidth(), 1);
    std::vector<std::uint16_t> line(7 * 3);
    for (int x = 0; x < 7; ++x)
        line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = static_cast<std::uint16_t>(100 * (x + 1));
    std::vector<std::uint16_t> out(3 * 3, 0xAAAA);
    EXPECT_EQ(downsizer.AddLine(line.data(), out.data()), 1);
    EXPECT_EQ(downsizer.AddLine(line.data(), out.data()), 1);
    EXPECT_EQ(out[0], 0xAAAA);
    EXPECT_EQ(downsizer.AddLine(line.data(), out.data()), 3);
    EXPECT_EQ(out[0], 200); // (100 + 200 + 300) / 3
    EXPECT_EQ(out[3], 500);
    EXPECT_EQ(out[6], 700); // 3 x 700 / (1 x 3)
    // A new block overwrites the sums instead of adding to them.
    for (auto& v : line)
        v = 30;
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(downsizer.AddLine(line.data(), out.data()), 1);
    EXPECT_EQ(downsizer.AddLine(line.data(), out.data()), 3);
    EXPECT_EQ(out[0], 30);
    EXPECT_EQ(out[6], 30);
    // The seventh line starts a block that never completes.
    EXPECT_EQ(downsizer.AddLine(line.data(), out.data()), 1);

    // An output wider than the source gives factor 0: nothing is done.
    CIntegralDownsizer wider(8, 7, 7, 8);
    EXPECT_EQ(wider.GetFactor(), 0);
    EXPECT_EQ(wider.AddLine(line.data(), out.data()), 0);
}

TEST(LineHandlerTest, ResizeHandlerWritesAndPassesEachProducedLine) {
    CStreamDirectMemory stream(nullptr, 64);
    stream.SetBigEndian(true);
    CLineHandlerResize handler(&stream, 4, 4, 2, 2);
    auto* recorder = new CRecordingHandler(2);
    handler.SetNext(recorder);
    std::vector<std::uint16_t> line(4 * 3, 1000);
    for (int i = 0; i < 4; ++i)
        handler.HandleLine(line.data());
    ASSERT_EQ(recorder->m_lines.size(), 2u);
    EXPECT_EQ(recorder->m_lines[0], std::vector<std::uint16_t>(6, 1000));
    EXPECT_EQ(stream.GetPosition(), 2 * 2 * 3 * 2);
    EXPECT_EQ(stream.GetData()[0], 0x03);
    EXPECT_EQ(stream.GetData()[1], 0xE8);
}
