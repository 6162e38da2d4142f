// The line correction engine (stage order, sharpen delay and flush, mirroring, raw mode,
// reconfiguration), its chain link and the line ring in front of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "PipelineFakes.h"
#include "core/StreamDirectMemory.h"
#include "kernels/SharpenAndBlur.h"
#include "pipeline/LineBuffer.h"
#include "pipeline/LineCorrection.h"
#include "pipeline/LineHandlerCorrection.h"

namespace {

std::vector<std::uint16_t> Ramp(std::uint32_t pixels, std::uint16_t start) {
    std::vector<std::uint16_t> line(pixels * 3);
    for (std::size_t i = 0; i < line.size(); ++i)
        line[i] = static_cast<std::uint16_t>((start + 37 * i) % 16384);
    return line;
}

// The engine's expected output for a line: the record's three channel tables.
std::vector<std::uint16_t> ThroughTables(const CImageCorrection& record, std::vector<std::uint16_t> line) {
    for (std::size_t i = 0; i < line.size(); ++i)
        line[i] = record.GetChannelTable(static_cast<int>(i % 3))[line[i]];
    return line;
}

} // namespace

TEST(LineBufferTest, HoldsItsCapacityLessOneAndReportsALostLine) {
    CLineBuffer buffer(1000, 6000000);
    ASSERT_TRUE(buffer.HasStorage());
    EXPECT_EQ(buffer.GetCapacity(), 1000);
    EXPECT_TRUE(buffer.IsEmpty());
    std::vector<std::uint16_t> line(3000);
    for (int i = 0; i < 999; ++i) {
        line[0] = static_cast<std::uint16_t>(i);
        ASSERT_TRUE(buffer.Push(line.data())) << i;
    }
    EXPECT_TRUE(buffer.IsFull());
    EXPECT_FALSE(buffer.Push(line.data()));
    EXPECT_EQ(buffer.GetLostLines(), 1u);
    // Lines come out in order and wrap around the ring.
    EXPECT_EQ(buffer.PopFront()[0], 0);
    EXPECT_EQ(buffer.PopFront()[0], 1);
    line[0] = 4242;
    EXPECT_TRUE(buffer.Push(line.data()));
    for (int i = 2; i < 999; ++i)
        EXPECT_EQ(buffer.PopFront()[0], i);
    EXPECT_EQ(buffer.PopFront()[0], 4242);
    EXPECT_TRUE(buffer.IsEmpty());

    // A line read straight into the back slot comes out in its turn, between pushed ones;
    // a full ring has no back slot.
    ASSERT_TRUE(buffer.Push(line.data()));
    std::uint16_t* slot = buffer.BackSlot();
    ASSERT_NE(slot, nullptr);
    slot[0] = 7;
    slot[2999] = 8;
    buffer.CommitBack();
    EXPECT_EQ(buffer.PopFront()[0], 4242);
    const std::uint16_t* read = buffer.PopFront();
    EXPECT_EQ(read[0], 7);
    EXPECT_EQ(read[2999], 8);
    EXPECT_TRUE(buffer.IsEmpty());
    while (!buffer.IsFull())
        buffer.Push(line.data());
    EXPECT_EQ(buffer.BackSlot(), nullptr);

    // A budget below one line gives no storage, and a push is refused.
    CLineBuffer none(1000, 5999);
    EXPECT_FALSE(none.HasStorage());
    EXPECT_FALSE(none.Push(line.data()));
    EXPECT_EQ(none.BackSlot(), nullptr);
}

TEST(LineCorrectionTest, DefaultRecordMapsThroughTheChannelTablesAndNeverHoldsALine) {
    CTestImageData data;
    data.PrepareCorrection();
    auto* recorder = new CRecordingHandler(50);
    CLineCorrection engine(&data, 50, recorder, nullptr, 0.0f, 1.0f, false);
    EXPECT_EQ(engine.GetLineDelay(), 0);
    for (std::uint16_t n = 0; n < 5; ++n) {
        const auto line = Ramp(50, static_cast<std::uint16_t>(n * 1000));
        EXPECT_EQ(engine.ProcessLine(line.data()), 0);
        ASSERT_EQ(recorder->m_lines.size(), n + 1u);
        EXPECT_EQ(recorder->m_lines.back(), ThroughTables(data.m_record, line));
    }
    EXPECT_EQ(engine.Flush(), 0);
    EXPECT_EQ(recorder->m_flushes, 1);
    EXPECT_EQ(recorder->m_lines.size(), 5u);
}

TEST(LineCorrectionTest, SamplesAboveTheFourteenBitRangeReadTheLastTableEntry) {
    CTestImageData data;
    data.PrepareCorrection();
    auto* recorder = new CRecordingHandler(2);
    CLineCorrection engine(&data, 2, recorder, nullptr, 0.0f, 1.0f, false);
    const std::vector<std::uint16_t> line = {20000, 65535, 16383, 0, 100, 16384};
    engine.ProcessLine(line.data());
    const std::vector<std::uint16_t> limited = {16383, 16383, 16383, 0, 100, 16383};
    EXPECT_EQ(recorder->m_lines[0], ThroughTables(data.m_record, limited));

    // A longer line is looked up in blocks: one sample out of range in a block, in the last
    // pixel of another and in the part after the last whole block each read the last entry,
    // and the samples beside them their own.
    constexpr std::uint32_t kPixels = 40;
    auto* longRecorder = new CRecordingHandler(kPixels);
    CLineCorrection longEngine(&data, kPixels, longRecorder, nullptr, 0.0f, 1.0f, false);
    std::vector<std::uint16_t> wide = Ramp(kPixels, 3000);
    std::vector<std::uint16_t> wideLimited = wide;
    for (const std::size_t at : {std::size_t(7), std::size_t(95), std::size_t(119)}) {
        wide[at] = static_cast<std::uint16_t>(16384 + at);
        wideLimited[at] = 16383;
    }
    longEngine.ProcessLine(wide.data());
    EXPECT_EQ(longRecorder->m_lines[0], ThroughTables(data.m_record, wideLimited));
}

// Three different channel tables (shadows of their own), so that a sample read through
// another channel's table shows: lines of widths that leave every remainder of the blocks of
// sixteen pixels and of their groups of eight samples, with the ends of the scale, and a
// block with one sample above it; mapped by the engine and ahead of it, in place.
TEST(LineCorrectionTest, EachSampleReadsItsOwnChannelsTableAtEveryWidth) {
    CTestImageData data(-1);
    data.m_record.m_shadow[1] = 1000;
    data.m_record.m_shadow[2] = 2000;
    data.m_record.m_shadow[3] = 3000;
    data.PrepareCorrection();
    const CImageCorrection& record = data.m_record;
    ASSERT_NE(record.GetChannelTable(0)[2500], record.GetChannelTable(1)[2500]);
    ASSERT_NE(record.GetChannelTable(1)[2500], record.GetChannelTable(2)[2500]);
    std::uint32_t state = 5;
    for (const std::uint32_t pixels : {1u, 2u, 7u, 8u, 15u, 16u, 17u, 19u, 32u, 33u, 301u}) {
        SCOPED_TRACE(pixels);
        std::vector<std::uint16_t> line(3 * pixels);
        for (std::size_t i = 0; i < line.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            line[i] = static_cast<std::uint16_t>((state >> 8) % 16384);
            if (i % 7 == 0)
                line[i] = i % 2 == 0 ? 0 : 16383;
        }
        std::vector<std::uint16_t> limited = line;
        if (pixels >= 32) {
            line[3 * 16 + 4] = 40000;
            limited[3 * 16 + 4] = 16383;
        }
        const std::vector<std::uint16_t> expected = ThroughTables(record, limited);
        auto* recorder = new CRecordingHandler(pixels);
        CLineCorrection engine(&data, pixels, recorder, nullptr, 0.0f, 1.0f, false);
        ASSERT_TRUE(engine.CanMapAhead());
        engine.ProcessLine(line.data());
        std::vector<std::uint16_t> ahead = line;
        engine.MapAhead(ahead.data());
        EXPECT_EQ(ahead, expected);
        engine.ProcessMappedLine(ahead.data());
        ASSERT_EQ(recorder->m_lines.size(), 2u);
        EXPECT_EQ(recorder->m_lines[0], expected);
        EXPECT_EQ(recorder->m_lines[1], expected);
    }
}

TEST(LineCorrectionTest, ALineMappedAheadFinishesLikeOneTheEngineMapsItself) {
    // Without a sharpen stage (the line is finished in place), with the standard one and with
    // a delay of 2; mirrored, so that a stage after the tables works on the mapped line too.
    constexpr std::uint32_t kPixels = 40;
    for (const int delay : {-1, 0, 2}) {
        SCOPED_TRACE(delay);
        CTestImageData data(delay);
        data.m_imageDescription.m_mirror = true;
        data.PrepareCorrection();
        auto* plainRecorder = new CRecordingHandler(kPixels);
        auto* mixedRecorder = new CRecordingHandler(kPixels);
        CLineCorrection plain(&data, kPixels, plainRecorder, nullptr, 0.0f, 1.0f, false);
        CLineCorrection mixed(&data, kPixels, mixedRecorder, nullptr, 0.0f, 1.0f, false);
        ASSERT_TRUE(mixed.CanMapAhead());
        for (std::uint16_t n = 0; n < 7; ++n) {
            std::vector<std::uint16_t> line = Ramp(kPixels, static_cast<std::uint16_t>(n * 1700));
            line[5 + n] = static_cast<std::uint16_t>(16384 + 999 * n); // read as the last entry
            plain.ProcessLine(line.data());
            // Every other line mapped ahead, the others by the engine itself.
            if (n % 2 == 0) {
                mixed.MapAhead(line.data());
                mixed.ProcessMappedLine(line.data());
            } else {
                mixed.ProcessLine(line.data());
            }
        }
        plain.Flush();
        mixed.Flush();
        ASSERT_EQ(plainRecorder->m_lines.size(), 7u);
        EXPECT_EQ(mixedRecorder->m_lines, plainRecorder->m_lines);
    }

    // Raw mode has no channel tables to map.
    CTestImageData data;
    data.PrepareCorrection();
    CLineCorrection raw(&data, 4, new CRecordingHandler(4), nullptr, 0.0f, 1.0f, true);
    EXPECT_FALSE(raw.CanMapAhead());
}

TEST(LineCorrectionTest, SharpenDelayHoldsLinesAndFlushDeliversThemInOrder) {
    for (int delay : {1, 3}) {
        SCOPED_TRACE(delay);
        CTestImageData data(delay);
        data.PrepareCorrection();
        auto* recorder = new CRecordingHandler(8);
        recorder->m_result = 5;
        CLineCorrection engine(&data, 8, recorder, nullptr, 0.0f, 1.0f, false);
        EXPECT_EQ(engine.GetLineDelay(), delay);
        std::vector<std::vector<std::uint16_t>> lines;
        for (int n = 0; n < 6; ++n) {
            lines.push_back(Ramp(8, static_cast<std::uint16_t>(n * 500)));
            const std::uint16_t result = engine.ProcessLine(lines.back().data());
            EXPECT_EQ(result, n < delay ? CLineCorrection::kLineHeld : 5) << n;
        }
        EXPECT_EQ(recorder->m_lines.size(), 6u - delay);
        EXPECT_EQ(engine.Flush(), 5);
        ASSERT_EQ(recorder->m_lines.size(), 6u);
        for (int n = 0; n < 6; ++n)
            EXPECT_EQ(recorder->m_lines[n], ThroughTables(data.m_record, lines[n])) << n;
    }
}

TEST(LineCorrectionTest, SharpenedLinesEqualTheStageRunOnItsOwnOverTheMappedLines) {
    // The engine builds each line where the stage keeps it; the lines that come out, the
    // flushed ones too, are those of a stage of the same settings fed the mapped lines.
    CTestImageData data;
    // A scan's record, which is sharpened by default.
    data.m_record.SetSourceKind(CImageCorrection::kSourceScanner);
    data.PrepareCorrection();
    constexpr std::uint32_t kPixels = 37;
    auto* recorder = new CRecordingHandler(kPixels);
    CLineCorrection engine(&data, kPixels, recorder, nullptr, 0.0f, 1.0f, false);
    ASSERT_GT(engine.GetLineDelay(), 0);
    std::unique_ptr<CSharpenAndBlur> stage(data.CreateSharpener(kPixels, 0.0f, 1.0f, &data.m_record, nullptr));
    std::vector<std::vector<std::uint16_t>> expected;
    std::vector<std::uint16_t> out(kPixels * 3);
    std::vector<std::uint16_t> mapped;
    std::uint32_t noise = 99;
    bool sharpened = false;
    for (int n = 0; n < 12; ++n) {
        std::vector<std::uint16_t> line(kPixels * 3);
        for (std::uint16_t& v : line) {
            noise = noise * 1664525u + 1013904223u;
            v = static_cast<std::uint16_t>((noise >> 8) % 16384);
        }
        engine.ProcessLine(line.data());
        mapped = ThroughTables(data.m_record, line);
        if (stage->ProcessLine(mapped.data(), out.data())) {
            sharpened = sharpened || out != ThroughTables(data.m_record, line);
            expected.push_back(out);
        }
    }
    engine.Flush();
    for (int pass = 0; pass < engine.GetLineDelay(); ++pass)
        if (stage->ProcessLine(mapped.data(), out.data()))
            expected.push_back(out);
    EXPECT_TRUE(sharpened);
    ASSERT_EQ(expected.size(), 12u);
    EXPECT_EQ(recorder->m_lines, expected);
}

TEST(LineCorrectionTest, FlushOfAnImageShorterThanTheDelayBringsOnlyItsLines) {
    CTestImageData data(4);
    data.PrepareCorrection();
    auto* recorder = new CRecordingHandler(2);
    CLineCorrection engine(&data, 2, recorder, nullptr, 0.0f, 1.0f, false);
    const auto line = Ramp(2, 10);
    engine.ProcessLine(line.data());
    engine.ProcessLine(line.data());
    engine.Flush();
    EXPECT_EQ(recorder->m_lines.size(), 2u);
}

TEST(LineCorrectionTest, WithoutASharpenStageLinesPassAtOnce) {
    CTestImageData data(-1);
    data.PrepareCorrection();
    auto* recorder = new CRecordingHandler(4);
    CLineCorrection engine(&data, 4, recorder, nullptr, 0.0f, 1.0f, false);
    EXPECT_EQ(engine.GetSharpener(), nullptr);
    std::vector<std::uint16_t> copy(12);
    engine.SetCopyTarget(copy.data());
    const auto line = Ramp(4, 99);
    EXPECT_EQ(engine.ProcessLine(line.data()), 0);
    EXPECT_EQ(recorder->m_lines.size(), 1u);
    EXPECT_EQ(copy, recorder->m_lines[0]);
}

TEST(LineCorrectionTest, MirrorReversesLinesUnlessTheNextHandlerPlacesThemItself) {
    CTestImageData data;
    data.m_imageDescription.m_mirror = true;
    data.PrepareCorrection();
    const std::vector<std::uint16_t> line = {1000, 1001, 1002, 2000, 2001, 2002, 3000, 3001, 3002};
    const auto toned = ThroughTables(data.m_record, line);
    const std::vector<std::uint16_t> mirrored = {toned[6], toned[7], toned[8], toned[3], toned[4],
                                                 toned[5], toned[0], toned[1], toned[2]};
    {
        auto* recorder = new CRecordingHandler(3);
        CLineCorrection engine(&data, 3, recorder, nullptr, 0.0f, 1.0f, false);
        engine.ProcessLine(line.data());
        EXPECT_EQ(recorder->m_lines[0], mirrored);
    }
    {
        // A handler that answers inactive keeps the order.
        auto* recorder = new CRecordingHandler(3);
        CLineCorrection engine(&data, 3, recorder, nullptr, 0.0f, 1.0f, false);
        struct CInactive : CRecordingHandler {
            using CRecordingHandler::CRecordingHandler;
            bool IsActive() const override { return false; }
        };
        auto* inactive = new CInactive(3);
        CLineCorrection passive(&data, 3, inactive, nullptr, 0.0f, 1.0f, false);
        passive.ProcessLine(line.data());
        EXPECT_EQ(inactive->m_lines[0], toned);
        engine.SetMirrorAllowed(false);
        engine.ProcessLine(line.data());
        EXPECT_EQ(recorder->m_lines[0], toned);
    }
}

TEST(LineCorrectionTest, RawModeSkipsTheToneStages) {
    CTestImageData data;
    data.m_record.m_filmType = 1; // a negative would change every value in the tone stages
    data.PrepareCorrection();
    auto* recorder = new CRecordingHandler(4);
    CLineCorrection engine(&data, 4, recorder, nullptr, 0.0f, 1.0f, true);
    ASSERT_NE(engine.GetSharpener(), nullptr);
    EXPECT_EQ(engine.GetSharpener()->GetAmount(), 120);
    // The raw sharpener holds one line back; a line of one colour leaves it unchanged.
    EXPECT_EQ(engine.GetSharpener()->GetLineDelay(), 1);
    std::vector<std::uint16_t> line;
    for (int i = 0; i < 4; ++i)
        line.insert(line.end(), {1234, 5000, 9000});
    engine.ProcessLine(line.data());
    engine.Flush();
    ASSERT_EQ(recorder->m_lines.size(), 1u);
    EXPECT_EQ(recorder->m_lines[0], line);
}

TEST(LineCorrectionTest, ReconfigureToASmallerWidthWorksAndBeyondTheBuiltWidthIsRefused) {
    CTestImageData data;
    data.PrepareCorrection();
    auto* recorder = new CRecordingHandler(6);
    CLineCorrection engine(&data, 6, recorder, nullptr, 0.0f, 1.0f, false);
    EXPECT_FALSE(engine.Reconfigure(7, 0.0f, 1.0f));
    EXPECT_EQ(engine.GetWidth(), 6u);
    ASSERT_TRUE(engine.Reconfigure(3, 0.0f, 1.0f));
    const auto line = Ramp(3, 77);
    engine.ProcessLine(line.data());
    EXPECT_EQ(recorder->m_lines[0].size(), 18u);
    const auto toned = ThroughTables(data.m_record, line);
    EXPECT_TRUE(std::equal(toned.begin(), toned.end(), recorder->m_lines[0].begin()));
}

TEST(LineCorrectionTest, OutputHandlerComesFromTheRecordsMode) {
    CTestImageData data;
    data.m_record.m_mode = eColorModeGray16;
    data.PrepareCorrection();
    CStreamDirectMemory stream(nullptr, 64);
    stream.SetBigEndian(true);
    CLineCorrection engine(&data, 2, &stream, 0.0f, static_cast<CPixelCorrection*>(nullptr));
    ASSERT_NE(engine.GetNext(), nullptr);
    const std::vector<std::uint16_t> line = {0, 0, 0, 16383, 16383, 16383};
    engine.ProcessLine(line.data());
    const auto toned = ThroughTables(data.m_record, line);
    ASSERT_EQ(stream.GetPosition(), 4);
    EXPECT_EQ(stream.GetData()[0], static_cast<std::uint8_t>((toned[0] * 4) >> 8));
    EXPECT_EQ(stream.GetData()[2], static_cast<std::uint8_t>((toned[3] * 4) >> 8));
}

namespace {
// A colour manager whose output conversion inverts every sample.
class CInvertingManager : public CColorManager {
public:
    void ConvertLine(int, std::uint16_t* pixels, int count, int) override {
        for (int i = 0; i < 3 * count; ++i)
            pixels[i] = static_cast<std::uint16_t>(16383 - std::min<int>(pixels[i], 16383));
    }
};

// The bytes an RGB 16-bit chain leaves in a memory block of `blockBytes` from byte `start`
// on (big-endian, the samples times four), for `lines` random lines; with `copied` the
// engine also copies each line out, which sends it through the output handler's own pass.
std::vector<std::uint8_t> ChainBytes(CTestImageData& data, std::uint32_t pixels, int lines, std::size_t blockBytes,
                                     int start, bool copied) {
    std::vector<std::uint8_t> block(blockBytes, 0x5A);
    CStreamDirectMemory stream(block.data(), static_cast<int>(block.size()));
    stream.SetBigEndian(true);
    stream.Seek(start);
    std::vector<std::uint16_t> copy(pixels * 3);
    {
        CLineCorrection engine(&data, pixels, &stream, 0.0f, static_cast<CPixelCorrection*>(nullptr));
        if (copied)
            engine.SetCopyTarget(copy.data());
        std::uint32_t noise = 5;
        std::vector<std::uint16_t> line(pixels * 3);
        for (int n = 0; n < lines; ++n) {
            for (std::uint16_t& v : line) {
                noise = noise * 1664525u + 1013904223u;
                v = static_cast<std::uint16_t>((noise >> 8) % 17000);
            }
            engine.ProcessLine(line.data());
        }
        engine.Flush();
    }
    EXPECT_EQ(stream.GetPosition(), start + lines * static_cast<int>(pixels) * 6);
    return block;
}
} // namespace

// The sharpen stage writes the final bytes straight into the memory block where the output
// handler would only store the line: the block holds what the handler's own pass leaves,
// byte for byte, at widths around the stage's vectors, into a small block and one large
// enough for streaming stores, from an even start off every vector boundary; also with a
// stage that does not write final bytes itself (the engine stores its line) and with a colour
// manager that converts the output (the handler's pass stays).
TEST(LineCorrectionTest, LinesWrittenStraightIntoAMemoryBlockEqualTheOutputHandlersBytes) {
    CInvertingManager inverting;
    for (const int delay : {0, 2}) {
        for (const bool converting : {false, true}) {
            CTestImageData data(delay);
            data.m_record.m_mode = eColorModeRGB16;
            data.m_record.SetSourceKind(CImageCorrection::kSourceScanner);
            if (converting)
                data.SetColorManager(&inverting);
            data.PrepareCorrection();
            for (const std::uint32_t pixels : {1u, 7u, 8u, 15u, 16u, 17u, 301u}) {
                for (const std::size_t blockBytes : {std::size_t{16} << 10, std::size_t{9} << 20}) {
                    for (const int start : {0, 2, 18}) {
                        SCOPED_TRACE(testing::Message() << "delay " << delay << " converting " << converting
                                                        << " pixels " << pixels << " block " << blockBytes
                                                        << " start " << start);
                        const int lines = 9;
                        const auto direct = ChainBytes(data, pixels, lines, blockBytes, start, false);
                        const auto handled = ChainBytes(data, pixels, lines, blockBytes, start, true);
                        EXPECT_TRUE(direct == handled);
                    }
                }
            }
        }
    }
}

TEST(LineHandlerCorrectionTest, HeldLinesPassOnlyAtFlushAndGoToTheOutputToo) {
    CTestImageData data(2);
    data.PrepareCorrection();
    auto* stream = new CStreamDirectMemory(nullptr, 256); // owned by the link
    stream->SetBigEndian(true);
    CLineHandlerCorrection link(&data, stream, 4);
    auto* recorder = new CRecordingHandler(4);
    link.SetNext(recorder);
    std::vector<std::vector<std::uint16_t>> lines;
    for (int n = 0; n < 3; ++n) {
        lines.push_back(Ramp(4, static_cast<std::uint16_t>(300 * n)));
        EXPECT_EQ(link.HandleLine(lines.back().data()), 0);
        EXPECT_EQ(recorder->m_lines.size(), n < 2 ? 0u : 1u);
    }
    link.Flush();
    EXPECT_EQ(recorder->m_flushes, 1);
    ASSERT_EQ(recorder->m_lines.size(), 3u);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(recorder->m_lines[n], ThroughTables(data.m_record, lines[n]));
    EXPECT_EQ(stream->GetPosition(), 3 * 4 * 6);
    const std::uint16_t first = recorder->m_lines[0][0];
    EXPECT_EQ(stream->GetData()[0], first >> 8);
    EXPECT_EQ(stream->GetData()[1], first & 0xFF);
}
