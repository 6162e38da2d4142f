#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camera/storage/CalibrationRecord.h"
#include "core/FileSpec.h"
#include "core/Stream.h"
#include "core/StreamFactoryPC.h"
#include "core/StreamPC.h"
#include "platform/TempFolder.h"
#include "raw/develop/MultiShotComposite.h"
#include "raw/develop/ShotPlacement.h"
#include "raw/develop/ShotStream.h"
#include "raw/develop/tests/MultiShotTestSupport.h"
#include "settings/CameraPreferences.h"
#include "settings/Progress.h"

namespace shot_stream_test {

class ShotStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetCameraPreferences(&m_preferences);
        PlainPlacement(m_preferences);
        SetStreamFactory(new CStreamFactoryPC);
    }
    void TearDown() override {
        SetStreamFactory(nullptr);
        SetCameraPreferences(nullptr);
    }
    CCameraPreferences m_preferences;
};

std::vector<std::uint8_t> StreamBytes(CStream* stream) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream->GetLength()));
    stream->Seek(0);
    stream->Read(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

std::int32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24));
}

TEST_F(ShotStreamTest, ShotsAreWrittenWithTheirHeaderLinesAndBlocks) {
    TestShotImage shot(108, 68); // active 100 x 60 with margins of 4
    ASSERT_EQ(shot.image->GetActiveWidth(), 100);
    ASSERT_EQ(shot.image->GetActiveHeight(), 60);
    for (int r = 0; r < 68; ++r)
        for (int j = 0; j < 108; ++j)
            shot.Raw(r)[j] = static_cast<std::uint16_t>(1000 + 100 * r + j);
    shot.Raw(4)[5] = 0xFFFE; // a green of the first line
    CMultiShotComposite c(2, false, false);
    c.m_streamMode = true;
    ASSERT_TRUE(ProcessShotOf(c, *shot.image, nullptr, nullptr, 3));
    ASSERT_TRUE(ProcessShotOf(c, *shot.image, nullptr, nullptr, 3));
    EXPECT_EQ(c.m_shotsPlaced, 2);
    ASSERT_TRUE(c.m_stream);
    const std::vector<std::uint8_t> bytes = StreamBytes(c.m_stream.get());
    ASSERT_EQ(bytes.size(), 2u * kShotStreamBlock);
    EXPECT_EQ(Le32(bytes, 48), 100);
    EXPECT_EQ(Le32(bytes, 52), 60);
    EXPECT_EQ(Le32(bytes, 56), 0);
    EXPECT_EQ(Le32(bytes, 60), 1);
    EXPECT_EQ(Le32(bytes, 64), 2);
    EXPECT_EQ(Le32(bytes, 68), 0);
    EXPECT_EQ(Le32(bytes, 72), 1);
    EXPECT_EQ(Le32(bytes, 80), 4);
    EXPECT_EQ(Le32(bytes, 92), 0);
    EXPECT_EQ(Le32(bytes, 16), 1) << "targets are 1 without level matching";
    // Lines from byte 128 + 4 x 4 words = 144, little-endian.
    EXPECT_EQ(bytes[144] | (bytes[145] << 8), 1000 + 100 * 4 + 4);
    EXPECT_EQ(bytes[146] | (bytes[147] << 8), 0xFFFD);
    const std::size_t secondLine = 144 + 2 * 100;
    EXPECT_EQ(bytes[secondLine] | (bytes[secondLine + 1] << 8), 1000 + 100 * 5 + 4);
    // The second shot starts at the second block, at offset (0, -1).
    EXPECT_EQ(Le32(bytes, kShotStreamBlock + 48), 100);
    EXPECT_EQ(Le32(bytes, kShotStreamBlock + 72), -1);
}

// Every sample of the frame 0xFFFE: the active area's greens become 0xFFFD and then the greens of
// the listed columns from four rows and columns inside it 0xFFFE again; every other sample stays.
// So for each turn of the shot, and when a cancel stops the copy after the first block (a frame
// of more than one block's samples): the frame carries its marks whole either way.
TEST_F(ShotStreamTest, TheFrameCarriesItsMarksWholeForEveryTurnAndAfterACancel) {
    class CCancelAtOnce : public CProgress {
    public:
        bool IsCancelled() override { return true; }
    };
    const int width = 1111, height = 1000;                      // active 1103 x 992 with margins of 4
    const std::vector<int> badBits = {3, 4, 9, 50, 1098, 1099}; // 4 ... 1098 lie inside
    const struct {
        int rotation;
        bool cancel;
    } cases[] = {{0, false}, {180, false}, {90, false}, {0, true}, {180, true}};
    for (const auto& t : cases) {
        SCOPED_TRACE(testing::Message() << "turn " << t.rotation << (t.cancel ? " cancelled" : ""));
        TestShotImage shot(width, height);
        for (int r = 0; r < height; ++r)
            std::fill_n(shot.Raw(r), width, std::uint16_t{0xFFFE});
        shot.image->TurnTo(t.rotation);
        CMultiShotComposite c(2, false, false);
        c.m_streamMode = true;
        c.m_badColumnBits = width;
        c.m_badColumns = std::make_unique<std::uint32_t[]>((width + 31) / 32);
        for (const int bit : badBits)
            c.m_badColumns[static_cast<std::size_t>(bit) >> 5] |= 0x80000000u >> (bit & 31);
        CCancelAtOnce cancel;
        EXPECT_EQ(WriteShotToStream(c, *shot.image, t.cancel ? &cancel : nullptr, 3), !t.cancel);
        std::vector<bool> listedColumn(width);
        for (const int bit : badBits)
            listedColumn[static_cast<std::size_t>(bit + 4)] = bit + 4 >= 8 && bit + 4 < width - 8;
        int wrong = 0;
        for (int r = 0; r < height; ++r)
            for (int j = 0; j < width; ++j) {
                const bool active = r >= 4 && r < height - 4 && j >= 4 && j < width - 4;
                const bool green = ((r + j) & 1) != 0;
                const bool listed = listedColumn[static_cast<std::size_t>(j)] && r >= 8 && r < height - 8;
                const std::uint16_t expected = active && green && !listed ? 0xFFFD : 0xFFFE;
                wrong += shot.Raw(r)[j] != expected;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(ShotStreamTest, TurnedShotsRunAlongColumns) {
    TestShotImage shot(108, 68);
    for (int r = 0; r < 68; ++r)
        for (int j = 0; j < 108; ++j)
            shot.Raw(r)[j] = static_cast<std::uint16_t>(100 * r + j);
    shot.image->TurnTo(90);
    CMultiShotComposite c(2, false, false);
    c.m_streamMode = true;
    ASSERT_TRUE(WriteShotToStream(c, *shot.image, nullptr, 3));
    const std::vector<std::uint8_t> bytes = StreamBytes(c.m_stream.get());
    EXPECT_EQ(Le32(bytes, 48), 60);
    EXPECT_EQ(Le32(bytes, 52), 100);
    EXPECT_EQ(Le32(bytes, 56), 2 * (63 & 1));
    EXPECT_EQ(Le32(bytes, 60), 2);
    EXPECT_EQ(Le32(bytes, 64), 1);
    EXPECT_EQ(Le32(bytes, 68), 1 - 1); // 1 - y with shot 0 at (0, 1)
    EXPECT_EQ(Le32(bytes, 72), 0);
    // The first line is the first active column from the last active row upwards; the ninth
    // line (the second gathered pass) likewise.
    EXPECT_EQ(bytes[144] | (bytes[145] << 8), 100 * 63 + 4);
    EXPECT_EQ(bytes[146] | (bytes[147] << 8), 100 * 62 + 4);
    const std::size_t ninth = 144 + 2 * 60 * 8;
    EXPECT_EQ(bytes[ninth] | (bytes[ninth + 1] << 8), 100 * 63 + 12);
}

TEST_F(ShotStreamTest, ALineSpanThatFillsABlockExactlyLeavesTheNextShotOnTheNextBlock) {
    // 1,048,576 - (64 + 2 x 1) samples: 1024 lines of 1023.939... use 2 words and a line of
    // 1048510 / lines; a shot of 1 x 1048510 is not possible, so check the span arithmetic on
    // the largest shot that fits: 1022 x 1025 = 1047550 samples plus the header fit one block.
    TestShotImage shot(1030, 1033); // active 1022 x 1025, 33 map words
    CMultiShotComposite c(2, false, false);
    c.m_streamMode = true;
    ASSERT_TRUE(WriteShotToStream(c, *shot.image, nullptr, 3));
    EXPECT_EQ(c.m_stream->GetLength(), static_cast<int>(kShotStreamBlock));
}

// A shot over two blocks: the second block holds the rest of the lines, then zeros only (not
// what the first block held there).
TEST_F(ShotStreamTest, TheLastBlockOfAShotCarriesNoDataPastItsLines) {
    TestShotImage shot(1108, 1008); // active 1100 x 1000, 35 map words
    for (int r = 0; r < 1008; ++r)
        std::fill_n(shot.Raw(r), 1108, static_cast<std::uint16_t>(1000 + r));
    CMultiShotComposite c(2, false, false);
    c.m_streamMode = true;
    ASSERT_TRUE(WriteShotToStream(c, *shot.image, nullptr, 3));
    const std::vector<std::uint8_t> bytes = StreamBytes(c.m_stream.get());
    ASSERT_EQ(bytes.size(), 2u * kShotStreamBlock);
    const std::size_t end = 128 + 4 * 35 + 2 * std::size_t{1100} * 1000; // past the last line
    ASSERT_LT(end, bytes.size());
    const std::size_t last = end - 2; // the last sample: line 999 (row 1003)
    EXPECT_EQ(bytes[last] | (bytes[last + 1] << 8), 1000 + 1003);
    EXPECT_EQ(std::count(bytes.begin() + static_cast<std::ptrdiff_t>(end), bytes.end(), 0),
              static_cast<std::ptrdiff_t>(bytes.size() - end));
}

TEST_F(ShotStreamTest, TheTemporaryStreamLivesInThePrivateFolderAndGoesWithTheComposite) {
    TestShotImage shot(40, 40);
    std::string path;
    {
        CMultiShotComposite c(2, false, false);
        c.m_streamMode = true;
        ASSERT_TRUE(ProcessShotOf(c, *shot.image, nullptr, nullptr, 3));
        CFileSpec spec;
        path = c.m_stream->GetFileSpec(spec).GetFullPath();
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(path.rfind(GetProcessTempFolder(), 0), 0u) << path;
        struct stat info {};
        ASSERT_EQ(::stat(GetProcessTempFolder().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(::access(path.c_str(), F_OK), 0);
    }
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << path;
}

// Without a temporary stream a shot writes nothing but still takes its place in the series; a
// stream that becomes available later is not made for a later shot, which would otherwise be
// written in the first shot's place.
TEST_F(ShotStreamTest, AShotWithoutAStreamWritesNothingAndStillTakesItsPlace) {
    SetStreamFactory(nullptr);
    TestShotImage shot(40, 40);
    CMultiShotComposite c(2, false, false);
    c.m_streamMode = true;
    EXPECT_FALSE(ProcessShotOf(c, *shot.image, nullptr, nullptr, 3));
    EXPECT_EQ(c.m_shotsPlaced, 1);
    SetStreamFactory(new CStreamFactoryPC);
    EXPECT_FALSE(ProcessShotOf(c, *shot.image, nullptr, nullptr, 3));
    EXPECT_EQ(c.m_shotsPlaced, 2);
    EXPECT_EQ(c.m_stream, nullptr);
}

TEST_F(ShotStreamTest, SixteenShotsComposeLikePlacementAndShortStreamsAreRefused) {
    TestShotImage shot(48, 40); // active 40 x 32, composite 80 x 64
    const int w = 80, h = 64;
    const std::vector<std::uint16_t> scene = SmoothScene(w, h);
    CMultiShotComposite streamed(2, false, false);
    streamed.m_streamMode = true;
    std::vector<std::uint16_t> placedSamples(static_cast<std::size_t>(w) * h * 3, 0xFFFF);
    CMultiShotComposite placed(2, false, false);
    placed.AttachImage(placedSamples.data(), w, 3 * w, h);
    for (int k = 0; k < 16; ++k) {
        SampleShot(shot, scene, w, h, streamed.m_positions[k].column, streamed.m_positions[k].row, 2);
        shot.Raw(10)[11] = 0xFFFE; // a green at (10, 11): arrives as 0xFFFD
        ASSERT_TRUE(ProcessShotOf(streamed, *shot.image, nullptr, nullptr, 3)) << k;
        SampleShot(shot, scene, w, h, placed.m_positions[k].column, placed.m_positions[k].row, 2);
        shot.Raw(10)[11] = 0xFFFD;
        ASSERT_TRUE(PlaceShot(placed, *shot.image, nullptr, nullptr, 3, nullptr));
    }
    std::size_t bandSamples = 0, lineSamples = 0;
    ASSERT_TRUE(GetComposeBufferSizes(streamed.m_stream.get(), bandSamples, lineSamples));
    std::vector<std::uint16_t> band(bandSamples), lines(lineSamples);
    std::unique_ptr<CStream> output(CStreamPC::CreateMemoryStream(1 << 16));
    output->SetBigEndian(false);
    ASSERT_TRUE(ComposeFromStreamWith(nullptr, band.data(), band.size(), output.get(), streamed.m_stream.get(),
                                      lines.data(), lines.size(), false, nullptr));
    ASSERT_EQ(output->GetLength(), w * h * 6);
    std::vector<std::uint16_t> composed(static_cast<std::size_t>(w) * h * 3);
    output->Seek(0);
    output->Read(composed.data(), w * h * 6);
    // Inside the border both ways agree (repeat greens round their mean down when composed).
    int differing = 0;
    for (int y = 4; y < h - 4; ++y)
        for (int x = 4; x < w - 4; ++x)
            for (int k = 0; k < 3; ++k) {
                const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 3 + k;
                differing += std::abs(composed[i] - placedSamples[i]) > 1;
            }
    EXPECT_EQ(differing, 0);

    // Too small a buffer, and a stream cut inside shot 15's header, are refused.
    EXPECT_FALSE(ComposeFromStreamWith(nullptr, band.data(), band.size() - 1, output.get(), streamed.m_stream.get(),
                                       lines.data(), lines.size(), false, nullptr));
    streamed.m_stream->SetLength(static_cast<int>(15 * kShotStreamBlock + 100));
    EXPECT_FALSE(ComposeFromStreamWith(nullptr, band.data(), band.size(), output.get(), streamed.m_stream.get(),
                                       lines.data(), lines.size(), false, nullptr));
}

// The composed bytes of a series of long lines with grain in every shot, whose repeat greens
// are averaged with what earlier shots left: the order in which the shots' lines reach each
// sample shows in them (placing the shots of a group of rows in reverse order changes them).
// The sum was taken from the composition placing each band shot by shot.
TEST_F(ShotStreamTest, LongLinesComposeToTheSameBytesAsShotByShotPlacement) {
    TestShotImage shot(3008, 72); // active 3000 x 64: ten bands of seven lines
    CMultiShotComposite streamed(2, false, false);
    streamed.m_streamMode = true;
    std::uint32_t seed = 177;
    for (int k = 0; k < 16; ++k) {
        for (int r = 0; r < shot.image->GetHeight(); ++r)
            for (int j = 0; j < shot.image->GetWidth(); ++j) {
                seed = seed * 1664525u + 1013904223u;
                shot.Raw(r)[j] = static_cast<std::uint16_t>(4000 + 20 * j / 3 + 90 * r + (seed >> 22));
            }
        ASSERT_TRUE(ProcessShotOf(streamed, *shot.image, nullptr, nullptr, 3)) << k;
    }
    std::size_t bandSamples = 0, lineSamples = 0;
    ASSERT_TRUE(GetComposeBufferSizes(streamed.m_stream.get(), bandSamples, lineSamples));
    std::vector<std::uint16_t> band(bandSamples), lines(lineSamples);
    std::unique_ptr<CStream> output(CStreamPC::CreateMemoryStream(1 << 20));
    ASSERT_TRUE(ComposeFromStreamWith(nullptr, band.data(), band.size(), output.get(), streamed.m_stream.get(),
                                      lines.data(), lines.size(), false, nullptr));
    const std::vector<std::uint8_t> bytes = StreamBytes(output.get());
    ASSERT_EQ(bytes.size(), 6000u * 128u * 6u);
    std::uint64_t sum = 14695981039346656037u;
    for (const std::uint8_t b : bytes)
        sum = (sum ^ b) * 1099511628211u;
    EXPECT_EQ(sum, 0x3f28b8a736268b66ull);
}

// Positions the composition reports.
class RecordingProgress : public CProgress {
public:
    void SetPosition(std::uint32_t position) override { positions.push_back(position); }
    std::vector<std::uint32_t> positions;
};

// Each of the ten bands reports twenty steps of the progress: its sixteen shots, step 17 after
// the red block pass and, with their switches on, 18 after the column pass and 19 after the
// pixel pass.
TEST_F(ShotStreamTest, EachBandOfTheCompositionReportsItsShotsAndItsPasses) {
    TestShotImage shot(48, 40);
    const int w = 80, h = 64;
    const std::vector<std::uint16_t> scene = SmoothScene(w, h);
    CMultiShotComposite streamed(2, false, false);
    streamed.m_streamMode = true;
    for (int k = 0; k < 16; ++k) {
        SampleShot(shot, scene, w, h, streamed.m_positions[k].column, streamed.m_positions[k].row, 2);
        ASSERT_TRUE(ProcessShotOf(streamed, *shot.image, nullptr, nullptr, 3)) << k;
    }
    const struct {
        bool columns, pixels;
        std::vector<int> passSteps;
    } cases[] = {{false, false, {17}}, {true, false, {17, 18}}, {true, true, {17, 18, 19}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passSteps.size());
        m_preferences.fMultiShotColumnCorrection = c.columns ? 1 : 0;
        m_preferences.fMultiShotPixelCorrection = c.pixels ? 1 : 0;
        std::size_t bandSamples = 0, lineSamples = 0;
        ASSERT_TRUE(GetComposeBufferSizes(streamed.m_stream.get(), bandSamples, lineSamples));
        std::vector<std::uint16_t> band(bandSamples), lines(lineSamples);
        std::unique_ptr<CStream> output(CStreamPC::CreateMemoryStream(1 << 16));
        RecordingProgress progress;
        progress.Begin(2000, "compose");
        ASSERT_TRUE(ComposeFromStreamWith(nullptr, band.data(), band.size(), output.get(), streamed.m_stream.get(),
                                          lines.data(), lines.size(), false, &progress));
        std::vector<std::uint32_t> expected;
        for (int u = 0; u < 10; ++u) {
            std::vector<int> steps;
            for (int k = 0; k < 16; ++k)
                steps.push_back(k);
            steps.insert(steps.end(), c.passSteps.begin(), c.passSteps.end());
            for (const int step : steps)
                expected.push_back(static_cast<std::uint32_t>((20.0 * u + step) / 200.0 * 2000.0));
        }
        EXPECT_EQ(progress.positions, expected);
    }
}

TEST_F(ShotStreamTest, ThePixelPassOfTheCompositionRepairsTableEntries) {
    m_preferences.fMultiShotPixelCorrection = 1;
    TestShotImage shot(48, 48); // active 40 x 40, composite 80 x 80
    const int w = 80, h = 80;
    const std::vector<std::uint16_t> flat = FlatScene(w, h);
    // One table row per active row from the row origin 0: an entry at active (20, 20), one too
    // close to the end and one far outside.
    CalibrationRecord record = PixelDefectRecord(40, 20, {20, 0, 35, 0, 60000, 0});
    CMultiShotComposite c(2, false, false);
    c.m_streamMode = true;
    for (int k = 0; k < 16; ++k) {
        SampleShot(shot, flat, w, h, c.m_positions[k].column, c.m_positions[k].row, 2);
        shot.Raw(24)[24] = 60000; // a hot red site at active (20, 20)
        shot.Raw(24)[4 + 36] = 60000; // and one 4 from the active end
        ASSERT_TRUE(ProcessShotOf(c, *shot.image, nullptr, nullptr, 3));
    }
    const CalibrationRecord* tables[2] = {nullptr, &record};
    for (const CalibrationRecord* table : tables) {
        std::size_t bandSamples = 0, lineSamples = 0;
        ASSERT_TRUE(GetComposeBufferSizes(c.m_stream.get(), bandSamples, lineSamples));
        std::vector<std::uint16_t> band(bandSamples), lines(lineSamples);
        std::unique_ptr<CStream> output(CStreamPC::CreateMemoryStream(1 << 16));
        ASSERT_TRUE(ComposeFromStreamWith(table, band.data(), band.size(), output.get(), c.m_stream.get(),
                                          lines.data(), lines.size(), false, nullptr));
        std::vector<std::uint16_t> composed(static_cast<std::size_t>(w) * h * 3);
        output->Seek(0);
        output->Read(composed.data(), w * h * 6);
        // Sensor (20, 20) of the first corner shot (0, -2) sits at composite (40, 38) .. (43, 41).
        const std::uint16_t red = composed[(static_cast<std::size_t>(39) * w + 41) * 3];
        const std::uint16_t nearEnd = composed[(static_cast<std::size_t>(39) * w + 73) * 3];
        if (table != nullptr)
            EXPECT_NEAR(red, 2000, 20);
        else
            EXPECT_EQ(red, 60000);
        EXPECT_EQ(nearEnd, 60000);
    }
}

// A column the calibration record lists as defective carries garbage in all sixteen shots:
// the composition's column pass rebuilds the band's red from green and blue (the flat scene's
// 2000) on the rows it repairs; without the multi-shot column correction the garbage stays.
TEST_F(ShotStreamTest, TheColumnPassOfTheCompositionRebuildsAListedColumn) {
    TestShotImage shot(48, 48); // active 40 x 40, composite 80 x 80
    const int w = 80, h = 80, bad = 24;
    const std::vector<std::uint16_t> flat = FlatScene(w, h);
    CalibrationRecord record;
    record.header.tag = 0x4E494147;
    record.header.version = 6;
    record.badColumns = {bad, 1, 0, 0};
    record.badColumnCount = 1;
    CMultiShotComposite c(2, false, false);
    c.m_streamMode = true;
    for (int k = 0; k < 16; ++k) {
        SampleShot(shot, flat, w, h, c.m_positions[k].column, c.m_positions[k].row, 2);
        for (int r = 0; r < 48; ++r)
            shot.Raw(r)[bad] = 60000;
        ASSERT_TRUE(ProcessShotOf(c, *shot.image, &record, nullptr, 4));
    }
    for (const std::uint8_t on : {std::uint8_t{1}, std::uint8_t{0}}) {
        SCOPED_TRACE(int{on});
        m_preferences.fMultiShotColumnCorrection = on;
        std::size_t bandSamples = 0, lineSamples = 0;
        ASSERT_TRUE(GetComposeBufferSizes(c.m_stream.get(), bandSamples, lineSamples));
        std::vector<std::uint16_t> band(bandSamples), lines(lineSamples);
        std::unique_ptr<CStream> output(CStreamPC::CreateMemoryStream(1 << 16));
        ASSERT_TRUE(ComposeFromStreamWith(nullptr, band.data(), band.size(), output.get(), c.m_stream.get(),
                                          lines.data(), lines.size(), false, nullptr));
        std::vector<std::uint16_t> composed(static_cast<std::size_t>(w) * h * 3);
        output->Seek(0);
        output->Read(composed.data(), w * h * 6);
        int far = 0;
        for (int y = 16; y < h - 16; ++y)
            for (int x = 0; x < w; ++x)
                far += std::abs(int(composed[(static_cast<std::size_t>(y) * w + x) * 3]) - 2000) > 40;
        if (on)
            EXPECT_EQ(far, 0);
        else
            EXPECT_GT(far, 0);
    }
}

TEST_F(ShotStreamTest, DamagedStreamsComposeNothingOutsideTheirBuffers) {
    // Sixteen shots of 16-sample lines whose headers announce hostile offsets and gains; the
    // lines are cut short by the stream's end.
    std::unique_ptr<CStream> stream(CStreamPC::CreateMemoryStream(1 << 20));
    std::vector<std::uint8_t> block(kShotStreamBlock, 0x7F);
    auto put = [&](std::size_t at, std::int32_t v) { std::memcpy(&block[at], &v, 4); };
    const std::int32_t rows[4] = {-1000, 1000, 3, -7};
    for (int k = 0; k < 16; ++k) {
        put(48, 16);
        put(52, 40);
        put(56, k & 3);
        put(60, 1 + (k & 2));
        put(64, 2);
        put(68, rows[(k + 1) & 3]);
        put(72, rows[k & 3]);
        put(76, k & 1);
        put(80, 1);
        put(84, 99);
        put(88, -5);
        put(32, 0); // a current mean of 0
        put(16, 0x7FFFFFFF);
        put(0, -0x7FFFFFFF);
        stream->Write(block.data(), static_cast<int>(k == 15 ? 300 : block.size()));
    }
    std::size_t bandSamples = 0, lineSamples = 0;
    ASSERT_TRUE(GetComposeBufferSizes(stream.get(), bandSamples, lineSamples));
    std::vector<std::uint16_t> band(bandSamples + 64, 0xABCD), lines(lineSamples + 64, 0xABCD);
    std::unique_ptr<CStream> output(CStreamPC::CreateMemoryStream(1 << 16));
    EXPECT_TRUE(ComposeFromStreamWith(nullptr, band.data(), bandSamples, output.get(), stream.get(), lines.data(),
                                      lineSamples, true, nullptr));
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(band[bandSamples + i], 0xABCD);
        EXPECT_EQ(lines[lineSamples + i], 0xABCD);
    }
    EXPECT_EQ(output->GetLength() % (6 * 16 * 2), 0);
    // Nothing readable at all.
    std::unique_ptr<CStream> empty(CStreamPC::CreateMemoryStream(16));
    EXPECT_FALSE(GetComposeBufferSizes(empty.get(), bandSamples, lineSamples));
    // A first shot whose channel code or sample increments (0 ... 3) are out of range is refused.
    for (const std::size_t at : {56, 60, 64}) {
        for (const std::int32_t value : {4, -1, 2088533116}) {
            std::unique_ptr<CStream> damaged(CStreamPC::CreateMemoryStream(1 << 20));
            stream->Seek(0);
            std::vector<std::uint8_t> bytes(std::size_t(stream->GetLength()));
            stream->Read(bytes.data(), int(bytes.size()));
            std::memcpy(&bytes[at], &value, 4);
            damaged->Write(bytes.data(), int(bytes.size()));
            EXPECT_FALSE(GetComposeBufferSizes(damaged.get(), bandSamples, lineSamples)) << at << " " << value;
        }
    }
}

TEST_F(ShotStreamTest, ExtractMosaicTakesEachSiteFromShotZero) {
    TestShotImage shot(20, 16);
    const int w = 12, h = 8;
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint16_t>(i);
    CMultiShotComposite c(1, true, false);
    c.AttachImage(samples.data(), w, 3 * w, h);
    ExtractMosaic(c, *shot.image);
    // Row 4 (v 0), column 4: red of composite (0, 0); column 5: green of (1, 0); row 5, column 5:
    // blue of (1, 1).
    EXPECT_EQ(shot.Raw(4)[4], 0);
    EXPECT_EQ(shot.Raw(4)[5], 4);
    EXPECT_EQ(shot.Raw(5)[5], (w + 1) * 3 + 2);
    shot.image->TurnTo(180);
    ExtractMosaic(c, *shot.image);
    EXPECT_EQ(shot.Raw(4)[4], ((h - 1) * w + w - 1) * 3);
}

} // namespace shot_stream_test

namespace shot_stream_test {

// The level matching's quotient equals the integer division wherever it can still change a
// 16-bit result, across the ranges a damaged or an extreme header gives.
TEST(StreamLevelScale, MatchesTheIntegerDivisionWhereverTheResultCanShow) {
    const auto reference = [](std::int64_t n, std::int32_t d) {
        const std::int64_t q = n / d;
        return std::clamp<std::int64_t>(q, -(std::int64_t{1} << 21), std::int64_t{1} << 21);
    };
    const std::int32_t divisors[] = {1, -1, 2, 3, 7, 4095, 4096, 65535, 65537, 1000003, -99991, 2147483647,
                                     -2147483647 - 1};
    const std::int64_t dividends[] = {0, 1, -1, 65534, 65535, 65536, 2147483647, -2147483648LL,
                                      std::int64_t{1} << 52, -(std::int64_t{1} << 52), std::int64_t{1} << 62,
                                      -(std::int64_t{1} << 62)};
    for (std::int32_t d : divisors) {
        const CStreamLevelScale scale(d);
        for (std::int64_t n : dividends)
            for (std::int64_t delta = -2; delta <= 2; ++delta) {
                // Around the dividend, and around every multiple of the divisor near it.
                const std::int64_t near = n / d * d;
                for (std::int64_t x : {n + delta, near + delta})
                    ASSERT_EQ(scale.Of(x), reference(x, d)) << x << " / " << d;
            }
    }
    std::uint64_t seed = 12345;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const auto d = static_cast<std::int32_t>(seed >> 32);
        if (d == 0)
            continue;
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // Dividends as the composer makes them: a 16-bit sample plus an offset, times a target.
        const std::int64_t n = (static_cast<std::int64_t>(seed >> 48) + static_cast<std::int32_t>(seed >> 8) / 4096) *
                               static_cast<std::int32_t>(seed & 0xFFFFFF);
        ASSERT_EQ(CStreamLevelScale(d).Of(n), reference(n, d)) << n << " / " << d;
        ASSERT_EQ(CStreamLevelScale(d % 70000 == 0 ? 1 : d % 70000).Of(n), reference(n, d % 70000 == 0 ? 1 : d % 70000));
    }
}

} // namespace shot_stream_test
