// The preview line handler: blocks of ten lines, redraw bands, the marking mask, grey
// display and placement into the 32-bit display buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "PipelineFakes.h"
#include "kernels/BitMap32Buffer.h"
#include "pipeline/PreviewLineHandler.h"

namespace {

// Counts the colour manager's display conversions (one per block).
class CCountingColorManager : public CColorManager {
public:
    void ConvertLine(int target, std::uint16_t* /*pixels*/, int count, int space) override {
        m_calls.push_back({target, count, space});
    }
    struct Call {
        int target, count, space;
    };
    std::vector<Call> m_calls;
};

std::uint32_t PixelAt(const std::vector<std::uint8_t>& bitmap, int rowBytes, int x, int y) {
    const std::uint8_t* p = bitmap.data() + y * rowBytes + x * 4;
    return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0]; // red, green, blue
}

} // namespace

TEST(PreviewLineHandlerTest, PlacesBlocksOfTenAndAsksForOverlappingRedrawBands) {
    CTestImageData data;
    CCountingColorManager manager;
    data.SetColorManager(&manager);
    const int width = 4, height = 30, rowBytes = width * 4;
    std::vector<std::uint8_t> bitmap(rowBytes * height, 0xEE);
    CPreviewLineHandler handler(width, &data, width, height, rowBytes, bitmap.data(), 0, 0, nullptr, 1);
    EXPECT_FALSE(handler.IsActive());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bands;
    handler.SetDrawCallback(
        [&](std::uint32_t first, std::uint32_t last) { bands.emplace_back(first, last); });
    auto* recorder = new CRecordingHandler(width);
    handler.SetNext(recorder);

    std::vector<std::uint16_t> line(width * 3);
    for (int n = 0; n < 25; ++n) {
        for (auto& v : line)
            v = static_cast<std::uint16_t>(64 * n);
        EXPECT_EQ(handler.HandleLine(line.data()), 0);
        EXPECT_EQ(handler.GetLineCounter(), (n + 1) / 10 * 10) << n;
    }
    handler.Flush();
    EXPECT_EQ(handler.GetLineCounter(), 25);
    ASSERT_EQ(manager.m_calls.size(), 3u);
    EXPECT_EQ(manager.m_calls[0].count, 40);
    EXPECT_EQ(manager.m_calls[2].count, 20);
    EXPECT_EQ(manager.m_calls[0].target, 0);
    EXPECT_EQ(manager.m_calls[0].space, 2);
    EXPECT_EQ(bands, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 19}, {19, 24}}));
    EXPECT_EQ(recorder->m_lines.size(), 25u);
    EXPECT_EQ(recorder->m_flushes, 0) << "the next handler is not flushed";
    // Line n shows 64 n / 64 = n in every channel; lines past 24 are untouched.
    EXPECT_EQ(PixelAt(bitmap, rowBytes, 3, 24), 0x181818u);
    EXPECT_EQ(bitmap[25 * rowBytes], 0xEE);
}

TEST(PreviewLineHandlerTest, MaskedPixelsBecomeMagenta) {
    CTestImageData data;
    const int width = 8, rowBytes = width * 4;
    std::vector<std::uint8_t> bitmap(rowBytes * 4);
    CBitMap32Buffer mask(8, 4);
    mask.SetBit(2, 5); // row 2, column 5
    CPreviewLineHandler handler(width, &data, width, 4, rowBytes, bitmap.data(), 0, 0, &mask, 1);
    std::vector<std::uint16_t> line(width * 3, 8000);
    for (int n = 0; n < 4; ++n)
        handler.HandleLine(line.data());
    handler.Flush();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(PixelAt(bitmap, rowBytes, x, y), (x == 5 && y == 2) ? 0xFF00FFu : 0x7D7D7Du)
                << x << "," << y;

    // With a scale of 2 each display pixel covers 2 x 2 mask cells: cell (5, 2) marks pixel (2, 1).
    std::vector<std::uint8_t> scaled(rowBytes * 4);
    CPreviewLineHandler coarse(width, &data, width, 4, rowBytes, scaled.data(), 0, 0, &mask, 2);
    for (int n = 0; n < 4; ++n)
        coarse.HandleLine(line.data());
    coarse.Flush();
    EXPECT_EQ(PixelAt(scaled, rowBytes, 2, 1), 0xFF00FFu);
    EXPECT_EQ(PixelAt(scaled, rowBytes, 2, 2), 0x7D7D7Du);
    EXPECT_EQ(PixelAt(scaled, rowBytes, 3, 1), 0x7D7D7Du);
}

TEST(PreviewLineHandlerTest, GreyModeShowsEqualChannelsAndLinesBelowTheBufferStillPassOn) {
    CTestImageData data;
    data.m_record.m_mode = eColorModeGray;
    const int width = 2, rowBytes = width * 4;
    std::vector<std::uint8_t> bitmap(rowBytes * 1, 0xEE);
    CPreviewLineHandler handler(width, &data, width, 1, rowBytes, bitmap.data(), 0, 0, nullptr, 1);
    auto* recorder = new CRecordingHandler(width);
    handler.SetNext(recorder);
    std::vector<std::uint16_t> line = {16383, 0, 0, 0, 16383, 0};
    handler.HandleLine(line.data());
    handler.HandleLine(line.data());
    handler.Flush();
    // trunc(0.2125 x 16383) = 3481 -> 54; trunc(0.7154 x 16383) = 11720 -> 183.
    EXPECT_EQ(PixelAt(bitmap, rowBytes, 0, 0), 0x363636u);
    EXPECT_EQ(PixelAt(bitmap, rowBytes, 1, 0), 0xB7B7B7u);
    EXPECT_EQ(bitmap[3], 0);
    EXPECT_EQ(recorder->m_lines.size(), 2u);
    EXPECT_EQ(recorder->m_lines[1], (std::vector<std::uint16_t>{3481, 3481, 3481, 11720, 11720, 11720}));
}
