// Live video frames through the frame processor, and the overlays and column maps around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "pipeline/LiveVideoOverlays.h"
#include "pipeline/LiveVideoProcessor.h"
#include "pipeline/LiveVideoSettings.h"

namespace {

// A type-4 frame of W x H output pixels at decimation 1: one top row, H image rows, a dark
// band of 3 rows (the dark line, its middle row, holds 0), 2 margin columns on each side.
struct Type4Frame {
    static constexpr int kLeft = 2;
    static constexpr int kTop = 1;
    Type4Frame(int width, int height, std::uint16_t value)
        : width(width), height(height), rawLength(width + 4), samples(std::size_t(rawLength) * (height + 4), value) {
        for (int y = kTop + height; y < height + 4; ++y)
            for (int x = 0; x < rawLength; ++x)
                At(y, x) = 0;
        settings.frameType = 4;
        settings.outputWidth = width;
        settings.outputHeight = height;
        settings.color = true;
        settings.rawLineLength = rawLength;
        settings.decimation = 1;
        settings.firstColumn = kLeft;
        settings.firstImageRow = kTop;
        settings.imageRows = height;
        settings.darkBandHeight = 3;
        settings.byteCount = static_cast<std::uint32_t>(samples.size() * 2);
    }
    std::uint16_t& At(int y, int x) { return samples[std::size_t(y) * rawLength + x]; }
    // The own sample of output pixel (column, row).
    std::uint16_t& Pixel(int column, int row) { return At(kTop + row, kLeft + column); }

    int width, height, rawLength;
    std::vector<std::uint16_t> samples;
    LiveVideoSettings settings;
};

float ExposureFactor(Type4Frame& frame) {
    CLiveVideoProcessor processor;
    processor.SetupRawReadout(frame.settings);
    std::vector<std::uint8_t> out(std::size_t(frame.width) * frame.height * 4);
    float factor = 0;
    EXPECT_EQ(processor.RenderType4Frame(out.data(), frame.width * 4, frame.samples.data(), 1, factor),
              std::uint32_t(frame.width * 4 * frame.height));
    return factor;
}

std::uint16_t BigEndian(std::uint16_t v) {
    return static_cast<std::uint16_t>(v << 8 | v >> 8);
}

} // namespace

TEST(LiveVideoProcessorTest, Type4ExposureFactor) {
    struct Case {
        const char* name;
        std::uint16_t value;
        int clippedPixels;
        float factor;
    } const cases[] = {
        {"41 clipped of 10000", 30000, 41, 1.4f},
        {"40 clipped of 10000", 30000, 40, 1.0f},
        {"all in raw bin 1", 5000, 0, 0.6f},
        {"all in raw bin 2", 10000, 0, 0.8f},
        {"bright", 30000, 0, 1.0f},
    };
    for (const Case& c : cases) {
        Type4Frame frame(100, 100, c.value);
        for (int i = 0; i < c.clippedPixels; ++i)
            frame.Pixel(i % 100, 10 + i / 100) = 65532;
        EXPECT_FLOAT_EQ(ExposureFactor(frame), c.factor) << c.name;
    }
}

TEST(LiveVideoProcessorTest, FrameThatDoesNotFitIsNotDrawn) {
    Type4Frame frame(20, 10, 1000);
    for (const std::uint32_t bytes : {0u, 2u * 24u * 12u}) { // the dark line (row 12) lies past the frame
        frame.settings.byteCount = bytes;
        CLiveVideoProcessor processor;
        processor.SetupRawReadout(frame.settings);
        std::vector<std::uint8_t> out(20 * 10 * 4, 0x77);
        float factor = 0;
        EXPECT_EQ(processor.RenderType4Frame(out.data(), 80, frame.samples.data(), 1, factor), 0u);
        EXPECT_EQ(std::set<std::uint8_t>(out.begin(), out.end()), std::set<std::uint8_t>{0x77});
    }
    // A type-3 frame of fewer rows than the output.
    LiveVideoSettings s;
    s.outputWidth = 8;
    s.outputHeight = 6;
    s.rawLineLength = 8;
    s.byteCount = 8 * 5 * 2;
    std::vector<std::uint16_t> small(8 * 5, BigEndian(4000));
    CLiveVideoProcessor processor;
    processor.SetupRawReadout(s);
    std::vector<std::uint8_t> out(8 * 6 * 4, 0x77);
    processor.RenderType3Frame(out.data(), 32, small.data(), 1);
    EXPECT_EQ(std::set<std::uint8_t>(out.begin(), out.end()), std::set<std::uint8_t>{0x77});
}

TEST(LiveVideoProcessorTest, UniformType3FrameIsBlackInsideItsBorder) {
    for (const bool color : {false, true}) {
        LiveVideoSettings s;
        s.outputWidth = 8;
        s.outputHeight = 6;
        s.color = color;
        s.rawLineLength = 8;
        s.byteCount = 8 * 6 * 2;
        std::vector<std::uint16_t> frame(8 * 6, BigEndian(4000));
        CLiveVideoProcessor processor;
        processor.SetupRawReadout(s);
        std::vector<std::uint8_t> out(8 * 6 * 4, 0x77);
        processor.RenderType3Frame(out.data(), 32, frame.data(), 1);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool inner = y >= 1 && y < 5 && x >= 1 && x < 7;
                for (int b = 0; b < 3; ++b)
                    EXPECT_EQ(out[(y * 8 + x) * 4 + b], inner ? 0 : 0x77) << x << "," << y;
            }
    }
}

TEST(LiveVideoProcessorTest, OutputAddressingByRotation) {
    // Wo x Ho = 4 x 2, 4-byte pixels, 100-byte lines.
    struct Case {
        int rotation, row;
        std::ptrdiff_t offset;
        int step;
    } const cases[] = {
        {0, 1, 100, 4},   {90, 0, 4, 100},  {90, 1, 0, 100},
        {180, 0, 112, -4}, {270, 0, 300, -100}, {-90, 1, 304, -100},
    };
    for (const Case& c : cases) {
        LiveVideoSettings s;
        s.outputWidth = 4;
        s.outputHeight = 2;
        s.rotation = static_cast<std::int16_t>(c.rotation);
        CLiveVideoProcessor processor;
        processor.SetupRawReadout(s);
        std::uint8_t base[4] = {};
        int step = 0;
        EXPECT_EQ(processor.GetOutputPixelPointer(step, base, c.row, 100) - base, c.offset) << c.rotation;
        EXPECT_EQ(step, c.step) << c.rotation;
    }
}

TEST(LiveVideoProcessorTest, DefectiveColumnsAreRepairedFromTheirNeighbours) {
    // Rows of rising brightness, the same in every column; two columns read nothing.
    Type4Frame frame(40, 20, 0);
    frame.settings.color = false;
    for (int row = -1; row <= 20; ++row)
        for (int x = 0; x < frame.rawLength; ++x)
            frame.At(Type4Frame::kTop + row, x) = static_cast<std::uint16_t>(3000 + 1500 * (row + 1));
    const int dead[] = {Type4Frame::kLeft, Type4Frame::kLeft + 9}; // the left edge and inside
    for (int x : dead)
        for (int y = 0; y < 20 + Type4Frame::kTop + 1; ++y)
            frame.At(y, x) = 20000;

    auto render = [&](bool withMap) {
        CLiveVideoProcessor processor;
        processor.SetupRawReadout(frame.settings);
        if (withMap) {
            std::vector<std::uint8_t> map(8, 0);
            for (int x : dead)
                map[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            processor.SetDefectiveColumnMap(map);
        }
        std::vector<std::uint8_t> out(40 * 20 * 4);
        float factor = 0;
        processor.RenderType4Frame(out.data(), 160, frame.samples.data(), 1, factor);
        return out;
    };
    auto rowsUniform = [](const std::vector<std::uint8_t>& out) {
        for (int y = 1; y < 19; ++y)
            for (int x = 0; x < 40; ++x)
                if (out[(y * 40 + x) * 4] != out[y * 40 * 4])
                    return false;
        return true;
    };
    EXPECT_FALSE(rowsUniform(render(false)));
    EXPECT_TRUE(rowsUniform(render(true)));
}

TEST(LiveVideoProcessorTest, FocusFigureSeesEdges) {
    LiveVideoSettings s;
    s.outputWidth = 80;
    s.outputHeight = 80;
    s.rawLineLength = 80;
    s.byteCount = 80 * 80 * 2;
    CLiveVideoProcessor processor;
    processor.SetupRawReadout(s);
    std::vector<std::uint16_t> flat(80 * 80, 1000);
    EXPECT_EQ(processor.MeasureFocus(flat.data(), -1, -1), 0.0);
    std::vector<std::uint16_t> edge(80 * 80, 1000);
    for (int y = 0; y < 80; ++y)
        for (int x = 40; x < 80; ++x)
            edge[std::size_t(y) * 80 + x] = 3000;
    // Every crossing is the full step: the figure is 1.
    EXPECT_DOUBLE_EQ(processor.MeasureFocus(edge.data(), -1, -1), 1.0);
}

// ---- overlays and column maps ----

TEST(LiveVideoOverlaysTest, DotsCirclesAndLines) {
    std::vector<std::uint32_t> pixels(10 * 8, 0);
    LiveVideoSurfaceSet set;
    SetDrawingSurface(set, reinterpret_cast<std::uint8_t*>(pixels.data()), 0, 10, 8, 40);
    auto drawn = [&] {
        std::set<std::pair<int, int>> points;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x)
                if (pixels[std::size_t(y) * 10 + x] != 0)
                    points.insert({x, y});
        std::fill(pixels.begin(), pixels.end(), 0);
        return points;
    };
    using Points = std::set<std::pair<int, int>>;
    PutDot(7, 9, set, 0, 7);
    EXPECT_EQ(drawn(), (Points{{9, 7}}));
    PutDot(7, 10, set, 0, 0);
    PutDot(7, 0, set, 1, 0); // surface 1 has no pixels
    EXPECT_TRUE(drawn().empty());
    DrawCircle(0, set, 7, 0, 4, 4);
    EXPECT_EQ(drawn(), (Points{{4, 4}, {5, 4}, {4, 5}, {5, 5}}));
    DrawLine(7, 0, set, 0, 0, 5, 5, false); // diagonal
    EXPECT_TRUE(drawn().empty());
    DrawLine(7, 3, set, 0, 5, 3, -10, true); // from x 5 to x -10, thick
    Points expected;
    for (int x = 0; x <= 5; ++x)
        expected.insert({{x, 3}, {x, 4}});
    EXPECT_EQ(drawn(), expected);
    DrawLine(7, -4, set, 0, 9, 20, 9, true); // vertical at the last column: no second column
    expected.clear();
    for (int y = 0; y < 8; ++y)
        expected.insert({9, y});
    EXPECT_EQ(drawn(), expected);
    double level = -1, second = -1;
    EXPECT_FALSE(QueryFocusLevel(level, second, true));
    EXPECT_EQ(level, 0.0);
    EXPECT_EQ(second, 0.0);
}

TEST(LiveVideoOverlaysTest, CircleOutlineIsSymmetric) {
    std::vector<std::uint32_t> pixels(40 * 40, 0);
    LiveVideoSurfaceSet set;
    SetDrawingSurface(set, reinterpret_cast<std::uint8_t*>(pixels.data()), 0, 40, 40, 160);
    DrawCircle(5, set, 1, 0, 20, 20);
    // Dots are 2 x 2 to the lower right of their corner: compare corners of set dots.
    auto dot = [&](int x, int y) { return pixels[std::size_t(y) * 40 + x] != 0; };
    int count = 0;
    for (int dy = -6; dy <= 6; ++dy)
        for (int dx = -6; dx <= 6; ++dx) {
            if (dot(20 + dx, 20 + dy))
                ++count;
        }
    EXPECT_GT(count, 20);
    EXPECT_TRUE(dot(25, 20) && dot(15, 20) && dot(20, 25) && dot(20, 15));
    EXPECT_FALSE(dot(20, 20));
}

TEST(LiveVideoOverlaysTest, DefectiveColumnMaps) {
    CLiveVideoProcessor processor;
    const std::uint16_t line[] = {5000, 100, 4096, 4095};
    SetDefectiveColumnsFromLine(processor, line, 4);
    EXPECT_EQ(processor.GetDefectiveColumnMap(), (std::vector<std::uint8_t>{0x50}));

    std::vector<std::uint8_t> block(64, 0);
    std::memcpy(block.data(), "GAIN", 4);
    block[32] = 6;
    block[44] = 20; // 20 sensor columns
    block[48] = 100;
    block[58] = 130;
    // (column, type): types 4 and 6 mark nothing; column 9000 lies outside the map.
    const std::pair<std::uint16_t, std::uint16_t> entries[] = {{3, 1}, {4, 4}, {10, 7}, {11, 6}, {19, 5}, {9000, 2}};
    std::vector<std::uint8_t> raw;
    for (auto [column, type] : entries)
        raw.insert(raw.end(), {std::uint8_t(column), std::uint8_t(column >> 8), std::uint8_t(type), 0, 0, 0, 0, 0});
    LiveVideoCalibration calibration{block.data(), block.size(), raw.data(), std::size(entries)};
    ASSERT_TRUE(SetDefectiveColumnsFromGainBlock(calibration, processor));
    EXPECT_EQ(processor.GetDefectiveColumnMap(), (std::vector<std::uint8_t>{0x10, 0x20, 0x10}));
    EXPECT_EQ(processor.GetMapColumnOffset(), 42);

    // No usable block: the map stays.
    block[32] = 5;
    EXPECT_FALSE(SetDefectiveColumnsFromGainBlock(calibration, processor));
    calibration.gainBlockSize = 59;
    block[32] = 6;
    EXPECT_FALSE(SetDefectiveColumnsFromGainBlock(calibration, processor));
    EXPECT_EQ(processor.GetDefectiveColumnMap().size(), 3u);
}

TEST(LiveVideoProcessorTest, GreyLevelsStretchBetweenTheClipBins) {
    // Rows of 1000 + 2000 r, the same in every column: every pixel's components equal its row's
    // value. Inner rows 1..10 give 3 x 8 counts in each bin 750, 1250, ..., 5250; a fiftieth of
    // the 240 counts is 4, so black is bin 751 (3004) and white bin 5249 (20996).
    LiveVideoSettings s;
    s.outputWidth = 10;
    s.outputHeight = 12;
    s.rawLineLength = 10;
    s.byteCount = 10 * 12 * 2;
    std::vector<std::uint16_t> frame(10 * 12);
    for (int r = 0; r < 12; ++r)
        for (int x = 0; x < 10; ++x)
            frame[std::size_t(r) * 10 + x] = BigEndian(static_cast<std::uint16_t>(1000 + 2000 * r));
    // Turned by 90 degrees the picture is 12 pixels wide and 10 high: frame row r becomes
    // column 11 - r, frame column x row x.
    for (const int rotation : {0, 90}) {
        s.rotation = static_cast<std::int16_t>(rotation);
        CLiveVideoProcessor processor;
        processor.SetupRawReadout(s);
        std::vector<std::uint8_t> out(10 * 12 * 4, 0x77);
        std::vector<std::uint16_t> samples = frame; // the render turns the bytes in place
        processor.RenderType3Frame(out.data(), rotation == 0 ? 40 : 48, samples.data(), 1);
        const auto at = [rotation](int r, int x) { return rotation == 0 ? (r * 10 + x) * 4 : (x * 12 + 11 - r) * 4; };
        for (int r = 1; r <= 10; ++r) {
            const double v = 1000 + 2000 * r;
            const int expected = v <= 3004 ? 0 : v >= 20996 ? 255 : int(255 * std::sqrt((v - 3004) / (20996 - 3004)));
            for (int x = 1; x <= 8; ++x)
                ASSERT_EQ(out[at(r, x)], expected) << "row " << r << " rotation " << rotation;
        }
        EXPECT_EQ(out[at(5, 4)], 169);
        EXPECT_EQ(out[at(5, 0)], 0x77) << rotation; // the outermost columns are not drawn
    }
}

TEST(LiveVideoProcessorTest, WhiteBalanceRequestFindsTheMosaicColours) {
    // A Bayer mosaic of red 3000, green 6000 and blue 9000: every reconstruction gives those
    // three, so the balance answers 2, 1 and 2/3 whichever path reads the frame.
    struct Case {
        const char* name;
        int type, decimation, phase;
        bool cellMode;
    } const cases[] = {
        {"type 3, decimation 3", 3, 3, 0, false},
        {"type 3, cell mode", 3, 2, 0, true},
        {"type 4, full resolution", 4, 1, 0, false},
        {"type 4, robust", 4, 7, 0, false},
        {"type 4, robust, phase 1", 4, 7, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = 12, height = 10;
        const int raw = c.decimation * (width - 1) + 1 + 8;
        const int rows = height + 6;
        std::vector<std::uint16_t> frame(std::size_t(raw) * rows);
        const int rowShift = c.type == 4 ? c.phase / 2 : 0;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < raw; ++x) {
                const int site = ((y + rowShift) & 1) * 2 + ((x + c.phase) & 1);
                const std::uint16_t v = site == 0 ? 3000 : site == 3 ? 9000 : 6000;
                frame[std::size_t(y) * raw + x] = c.type == 3 ? BigEndian(v) : v;
            }
        LiveVideoSettings s;
        s.frameType = c.type;
        s.outputWidth = width;
        s.outputHeight = height;
        s.color = true;
        s.rawLineLength = raw;
        s.decimation = c.decimation;
        s.byteCount = static_cast<std::uint32_t>(frame.size() * 2);
        s.firstColumn = 4;
        s.firstImageRow = 2;
        s.imageRows = height;
        s.darkBandHeight = 0; // no dark band: the dark line is the row after the image, subtracted as 0
        s.phaseOffset = c.phase;
        s.cellMode = c.cellMode;
        CLiveVideoProcessor processor;
        processor.SetupRawReadout(s);
        if (c.type == 4) {
            // Dark line row (2 + 10 + 0) holds the mosaic too; clear it so nothing is subtracted.
            for (int x = 0; x < raw; ++x)
                frame[std::size_t(12) * raw + x] = 0;
        }
        float answer[3] = {0, 0, 0};
        processor.RequestWhiteBalance(answer, c.type == 3 ? 5 : 4 + c.decimation * 5, c.type == 3 ? 5 : 6);
        std::vector<std::uint8_t> out(std::size_t(width) * height * 4);
        float factor = 0;
        if (c.type == 3)
            processor.RenderType3Frame(out.data(), width * 4, frame.data(), c.decimation);
        else
            processor.RenderType4Frame(out.data(), width * 4, frame.data(), c.decimation, factor);
        EXPECT_FLOAT_EQ(answer[0], 2.0f);
        EXPECT_FLOAT_EQ(answer[1], 1.0f);
        EXPECT_NEAR(answer[2], 2.0f / 3.0f, 1e-6);
        EXPECT_EQ(processor.GetWhiteBalanceGains(), (std::array<std::int32_t, 3>{512, 256, 170}));
    }
}

TEST(LiveVideoProcessorTest, StoredPictureRedrawnTurnedWithChannelSums) {
    // A 4 x 2 picture of 3-byte pixels in the order blue, green, red; pixel (x, y) holds red
    // 10 x + y, green 100 and blue 1.
    LiveVideoOutputPicture picture(3, 2, 1, 0);
    LiveVideoSettings s;
    s.outputWidth = 4;
    s.outputHeight = 2;
    s.rotation = 90;
    CLiveVideoProcessor processor(picture);
    processor.SetupRawReadout(s);
    std::vector<std::uint8_t> stored(2 * 12);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            picture.WritePixel(&stored[std::size_t(y) * 12 + x * 3], std::uint8_t(10 * x + y), 100, 1);
    // Turned by 90 degrees: 2 pixels a line, 4 lines.
    std::vector<std::uint8_t> out(4 * 6, 0);
    std::uint64_t sums[3] = {};
    processor.RedrawStoredPicture(stored.data(), 12, out.data(), 6, sums);
    EXPECT_EQ(sums[0], 0u + 10 + 20 + 30 + 1 + 11 + 21 + 31);
    EXPECT_EQ(sums[1], 800u);
    EXPECT_EQ(sums[2], 8u);
    // Source row 0 lands in output column 1, source column x in output line x.
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(out[std::size_t(x) * 6 + 3 + 2], 10 * x) << x;
        EXPECT_EQ(out[std::size_t(x) * 6 + 0 + 2], 10 * x + 1) << x;
    }
}

TEST(LiveVideoProcessorTest, Type4ColourPixelsFollowTheMosaicMatrixAndLevels) {
    // A noisy mosaic, some samples 0, with a dark band of zeros: every output pixel is the
    // plain reconstruction of its Bayer site, through the colour matrix and the level table,
    // or black where a component is 0. The fourth byte of each pixel is left alone.
    const int width = 37, height = 9;
    Type4Frame frame(width, height, 0);
    std::uint32_t state = 4242;
    for (int y = 0; y < Type4Frame::kTop + height + 1; ++y)
        for (int x = 0; x < frame.rawLength; ++x) {
            state = state * 1664525u + 1013904223u;
            const std::uint16_t v = static_cast<std::uint16_t>((state >> 16) % 65000);
            frame.At(y, x) = (state >> 8) % 23 == 0 ? 0 : v;
        }
    CLiveVideoProcessor processor;
    processor.SetupRawReadout(frame.settings);
    std::vector<std::uint8_t> out(std::size_t(width) * height * 4, 0x5A);
    float factor = 0;
    processor.RenderType4Frame(out.data(), width * 4, frame.samples.data(), 1, factor);
    const std::uint8_t* table = processor.GetLevelTable();
    const auto clamp16 = [](std::int64_t v) { return std::clamp<std::int64_t>(v, 0, 65535); };
    int black = 0;
    for (int row = 0; row < height; ++row)
        for (int c = 0; c < width; ++c) {
            const int y = Type4Frame::kTop + row, x = Type4Frame::kLeft + c;
            const auto s = [&](int dy, int dx) { return std::int64_t{frame.At(y + dy, x + dx)}; };
            const std::int64_t own = s(0, 0), across = (s(0, -1) + s(0, 1)) / 2, down = (s(-1, 0) + s(1, 0)) / 2;
            const std::int64_t cross = (s(0, -1) + s(0, 1) + s(-1, 0) + s(1, 0)) / 4;
            const std::int64_t diagonal = (s(-1, -1) + s(-1, 1) + s(1, -1) + s(1, 1)) / 4;
            const int site = (y & 1) * 2 + (x & 1);
            const std::array<std::int64_t, 3> v = site == 0   ? std::array<std::int64_t, 3>{own, cross, diagonal}
                                                  : site == 3 ? std::array<std::int64_t, 3>{diagonal, cross, own}
                                                  : site == 1 ? std::array<std::int64_t, 3>{across, own, down}
                                                              : std::array<std::int64_t, 3>{down, own, across};
            std::array<std::uint8_t, 3> rgb{0, 0, 0};
            if (v[0] > 0 && v[1] > 0 && v[2] > 0) {
                const std::int64_t r = v[0], g = v[1], b = v[2];
                rgb = {table[clamp16((1638 * r - 205 * (g + 2 * b)) >> 10)],
                       table[clamp16((1076 * g - 102 * (b + r)) >> 10)],
                       table[clamp16((1638 * b - 205 * (r + 2 * g)) >> 10)]};
            } else {
                ++black;
            }
            const std::uint8_t* at = out.data() + (std::size_t(row) * width + c) * 4;
            SCOPED_TRACE(testing::Message() << "pixel " << c << ", " << row);
            EXPECT_EQ((std::array<std::uint8_t, 4>{at[2], at[1], at[0], at[3]}),
                      (std::array<std::uint8_t, 4>{rgb[0], rgb[1], rgb[2], 0x5A}));
        }
    EXPECT_GT(black, 0);
    EXPECT_LT(black, width * height / 2);
}
