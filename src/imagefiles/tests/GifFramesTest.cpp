// The GIF reader on pictures built here byte by byte: delays, interlacing, transparency
// over the first frame, the grey ramp without colour tables, and damaged data refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "imagefiles/GifFrames.h"
#include "imagefiles/tests/TiffTestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Raster = std::vector<Bytes>; // rows of colour indexes

void PutU16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// LZW data made of literal codes only, with the code width the decoder expects; `extra`
// codes (each with the width current at that point) follow the pixels before the end code.
Bytes EncodeLzw(int minimumCodeSize, const Bytes& pixels, const std::vector<int>& extra = {}, bool end = true) {
    Bytes out;
    std::uint32_t accumulator = 0;
    int bits = 0;
    const int clear = 1 << minimumCodeSize;
    int width = minimumCodeSize + 1;
    int nextFree = clear + 2;
    bool first = true;
    auto emit = [&](int code) {
        accumulator |= std::uint32_t(code) << bits;
        bits += width;
        while (bits >= 8) {
            out.push_back(static_cast<std::uint8_t>(accumulator));
            accumulator >>= 8;
            bits -= 8;
        }
    };
    auto literal = [&](int code) {
        emit(code);
        if (!first && ++nextFree == (1 << width) && width < 12)
            ++width;
        first = false;
        if (nextFree >= 4000) {
            emit(clear);
            width = minimumCodeSize + 1;
            nextFree = clear + 2;
            first = true;
        }
    };
    emit(clear);
    for (std::uint8_t p : pixels)
        literal(p);
    for (int code : extra)
        emit(code);
    if (end)
        emit(clear + 1);
    if (bits > 0)
        out.push_back(static_cast<std::uint8_t>(accumulator));
    return out;
}

struct ImageSpec {
    std::uint16_t x = 0, y = 0;
    Raster rows;
    bool interlaced = false;
    int localBits = 0; // 0: no local table
    int minimumCodeSize = 2;
    int delay = -1;    // hundredths; -1: no control extension
    int transparent = -1;
    std::uint8_t disposal = 0; // already shifted into the flags (mask 0x1C)
    std::vector<int> extraCodes;
    std::size_t pixelsEncoded = std::numeric_limits<std::size_t>::max();
};

// Interlaced images store their rows in the four passes.
Bytes PixelsInFileOrder(const ImageSpec& image) {
    std::vector<std::size_t> order;
    const std::size_t h = image.rows.size();
    if (image.interlaced) {
        for (auto [start, step] : {std::pair<std::size_t, std::size_t>{0, 8}, {4, 8}, {2, 4}, {1, 2}})
            for (std::size_t r = start; r < h; r += step)
                order.push_back(r);
    } else {
        for (std::size_t r = 0; r < h; ++r)
            order.push_back(r);
    }
    Bytes pixels;
    for (std::size_t r : order)
        pixels.insert(pixels.end(), image.rows[r].begin(), image.rows[r].end());
    pixels.resize(std::min(pixels.size(), image.pixelsEncoded));
    return pixels;
}

// A GIF89a picture; globalBits 0 gives none.
Bytes MakeGif(std::uint16_t width, std::uint16_t height, int globalBits, const std::vector<ImageSpec>& images) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    PutU16(b, width);
    PutU16(b, height);
    b.push_back(globalBits ? static_cast<std::uint8_t>(0x80 | (globalBits - 1)) : 0);
    b.push_back(0);
    b.push_back(0);
    for (int i = 0; globalBits && i < (1 << globalBits); ++i) {
        b.push_back(static_cast<std::uint8_t>(10 * i));
        b.push_back(static_cast<std::uint8_t>(10 * i + 1));
        b.push_back(static_cast<std::uint8_t>(10 * i + 2));
    }
    // An application extension the reader must skip.
    for (std::uint8_t c : Bytes{0x21, 0xFF, 3, 'a', 'b', 'c', 0})
        b.push_back(c);
    for (const ImageSpec& image : images) {
        if (image.delay >= 0) {
            b.insert(b.end(), {0x21, 0xF9, 4});
            b.push_back(static_cast<std::uint8_t>(image.disposal | (image.transparent >= 0 ? 1 : 0)));
            PutU16(b, static_cast<std::uint16_t>(image.delay));
            b.push_back(static_cast<std::uint8_t>(image.transparent >= 0 ? image.transparent : 0));
            b.push_back(0);
        }
        b.push_back(0x2C);
        PutU16(b, image.x);
        PutU16(b, image.y);
        PutU16(b, static_cast<std::uint16_t>(image.rows.empty() ? 0 : image.rows[0].size()));
        PutU16(b, static_cast<std::uint16_t>(image.rows.size()));
        std::uint8_t packed = image.interlaced ? 0x40 : 0;
        if (image.localBits)
            packed |= static_cast<std::uint8_t>(0x80 | (image.localBits - 1));
        b.push_back(packed);
        for (int i = 0; image.localBits && i < (1 << image.localBits); ++i)
            b.insert(b.end(), {static_cast<std::uint8_t>(200 + i), 0, 0});
        b.push_back(static_cast<std::uint8_t>(image.minimumCodeSize));
        const Bytes data = EncodeLzw(image.minimumCodeSize, PixelsInFileOrder(image), image.extraCodes);
        for (std::size_t at = 0; at < data.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, data.size() - at);
            b.push_back(static_cast<std::uint8_t>(n));
            b.insert(b.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                     data.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        b.push_back(0);
    }
    b.push_back(0x3B);
    return b;
}

Raster Pattern(std::size_t width, std::size_t height, int colours, int seed = 0) {
    Raster rows(height, Bytes(width));
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x)
            rows[y][x] = static_cast<std::uint8_t>((x * 3 + y * 5 + seed) % colours);
    return rows;
}

Raster RasterOf(const CGifFrame& frame) {
    Raster rows(frame.m_height, Bytes(frame.m_width));
    for (std::uint32_t y = 0; y < frame.m_height; ++y)
        for (std::uint32_t x = 0; x < frame.m_width; ++x)
            rows[y][x] = frame.GetPixel(x, y);
    return rows;
}

int Load(const Bytes& gif, CGifFrameSet& set) { return LoadGif(gif.data(), gif.size(), set); }

TEST(GifFrames, FramesKeepRasterPositionTableAndDescription) {
    ImageSpec a;
    a.rows = Pattern(5, 3, 4);
    ImageSpec b;
    b.x = 1;
    b.y = 2;
    b.rows = Pattern(3, 2, 4, 1);
    b.localBits = 2;
    CGifFrameSet set;
    ASSERT_EQ(Load(MakeGif(6, 4, 2, {a, b}), set), 2);
    EXPECT_EQ(set.m_width, 6u);
    EXPECT_EQ(set.m_height, 4u);
    const CGifFrame& first = *set.m_frames[0];
    EXPECT_EQ(RasterOf(first), a.rows);
    EXPECT_EQ(first.m_bytesPerRow, 8u);
    EXPECT_EQ(first.m_bitsPerPixel, 2);
    // Global entry 3 is R 30, G 31, B 32, stored blue, green, red, zero.
    EXPECT_EQ(Bytes(first.m_colourTable.begin() + 12, first.m_colourTable.end()), (Bytes{32, 31, 30, 0}));
    const Bytes header(first.m_bitmapInfo.begin(), first.m_bitmapInfo.begin() + 40);
    const Bytes expected = {40, 0, 0, 0, 5, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF, 1, 0, 8, 0, 0, 0, 0, 0,
                            0,  0, 0, 0, 0x23, 0x2E, 0, 0, 0x23, 0x2E, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(header, expected);
    EXPECT_EQ(Bytes(first.m_bitmapInfo.begin() + 40, first.m_bitmapInfo.end()), first.m_colourTable);
    const CGifFrame& second = *set.m_frames[1];
    EXPECT_EQ(RasterOf(second), b.rows);
    EXPECT_EQ(second.m_x, 1u);
    EXPECT_EQ(second.m_y, 2u);
    EXPECT_EQ(second.m_colourTable[6], 201); // local entry 1: red 201
}

TEST(GifFrames, DelaysFromTheControlExtension) {
    struct Case { int hundredths; std::uint32_t ms; } cases[] = {{5, 120}, {20, 200}, {0, 120}, {-1, 0}};
    for (const Case& c : cases) {
        ImageSpec image;
        image.rows = Pattern(2, 2, 4);
        image.delay = c.hundredths;
        CGifFrameSet set;
        ASSERT_EQ(Load(MakeGif(2, 2, 2, {image, image}), set), 2) << c.hundredths;
        EXPECT_EQ(set.m_frames[0]->m_delayMs, c.ms) << c.hundredths;
        EXPECT_EQ(set.m_frames[1]->m_delayMs, c.ms) << c.hundredths;
    }
}

TEST(GifFrames, InterlacedImagesMatchTheirTwins) {
    for (std::size_t height : {1u, 2u, 3u, 5u, 9u, 17u}) {
        ImageSpec plain;
        plain.rows = Pattern(7, height, 4, static_cast<int>(height));
        ImageSpec interlaced = plain;
        interlaced.interlaced = true;
        CGifFrameSet a;
        CGifFrameSet b;
        ASSERT_EQ(Load(MakeGif(7, static_cast<std::uint16_t>(height), 2, {plain}), a), 1);
        ASSERT_EQ(Load(MakeGif(7, static_cast<std::uint16_t>(height), 2, {interlaced}), b), 1);
        EXPECT_EQ(RasterOf(*a.m_frames[0]), plain.rows) << height;
        EXPECT_EQ(RasterOf(*b.m_frames[0]), plain.rows) << height;
    }
}

TEST(GifFrames, TransparentPixelsShowTheFirstFrame) {
    ImageSpec first;
    first.rows = {{1, 1, 1}, {1, 1, 1}};
    ImageSpec second;
    second.rows = {{2, 2, 2}, {2, 2, 2}};
    ImageSpec third;
    third.x = 1;
    third.rows = {{3, 0}, {0, 3}};
    third.delay = 10;
    third.transparent = 0;
    third.disposal = 0x08;
    ImageSpec kept = third; // no disposal asked: the transparent index stays
    kept.disposal = 0;
    CGifFrameSet set;
    ASSERT_EQ(Load(MakeGif(3, 2, 2, {first, second, third, kept}), set), 4);
    EXPECT_EQ(RasterOf(*set.m_frames[2]), (Raster{{3, 1}, {1, 3}}));
    EXPECT_TRUE(set.m_frames[2]->m_transparency);
    EXPECT_EQ(set.m_frames[2]->m_transparentIndex, 0);
    EXPECT_EQ(RasterOf(*set.m_frames[3]), (Raster{{3, 0}, {0, 3}}));
}

TEST(GifFrames, NoColourTableGivesTheGreyRamp) {
    ImageSpec image;
    image.rows = Pattern(2, 2, 2);
    CGifFrameSet set;
    ASSERT_EQ(Load(MakeGif(2, 2, 0, {image}), set), 1);
    const CGifFrame& frame = *set.m_frames[0];
    ASSERT_EQ(frame.m_colourTable.size(), 8u); // 2 bits: the first 2 entries of the ramp
    EXPECT_EQ(frame.m_colourTable, (Bytes{0, 0, 0, 0, 1, 1, 1, 0}));
}

TEST(GifFrames, DamagedFramesAreLeftOut) {
    ImageSpec good;
    good.rows = Pattern(4, 3, 4);
    struct Case { const char* name; ImageSpec bad; } cases[] = {
        {"code size 12", good},
        {"code above the next free code", good},
        {"index beyond the table", good},
        {"outside the screen", good},
    };
    cases[0].bad.minimumCodeSize = 12;
    cases[1].bad.pixelsEncoded = 1; // then code 7 while 6 is the next free code
    cases[1].bad.extraCodes = {7};
    cases[2].bad.minimumCodeSize = 3; // literal 6 of an 8-code alphabet, table of 4
    cases[2].bad.rows = {{1, 6}};
    cases[3].bad.x = 10;
    for (const Case& c : cases) {
        CGifFrameSet set;
        ASSERT_EQ(Load(MakeGif(4, 3, 2, {good, c.bad, good}), set), 2) << c.name;
        EXPECT_EQ(RasterOf(*set.m_frames[1]), good.rows) << c.name;
    }
}

TEST(GifFrames, FramesAreClippedToTheScreen) {
    ImageSpec image;
    image.x = 2;
    image.y = 1;
    image.rows = Pattern(4, 4, 4);
    CGifFrameSet set;
    ASSERT_EQ(Load(MakeGif(4, 3, 2, {image}), set), 1);
    const CGifFrame& frame = *set.m_frames[0];
    EXPECT_EQ(frame.m_width, 2u);
    EXPECT_EQ(frame.m_height, 2u);
    EXPECT_EQ(RasterOf(frame), (Raster{{image.rows[0][0], image.rows[0][1]}, {image.rows[1][0], image.rows[1][1]}}));
}

TEST(GifFrames, CutAndForeignFilesAreRefused) {
    ImageSpec image;
    image.rows = Pattern(4, 3, 4);
    const Bytes gif = MakeGif(4, 3, 2, {image, image});
    CGifFrameSet set;
    for (std::size_t cut = 0; cut < gif.size(); ++cut) {
        Bytes part(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(cut));
        part.shrink_to_fit();
        EXPECT_LE(Load(part, set), 2);
    }
    Bytes foreign = gif;
    foreign[1] = 'X';
    EXPECT_EQ(Load(foreign, set), 0);
    EXPECT_EQ(LoadGif(u"/nonexistent/busy.gif", set), 0);
}

TEST(GifFrames, FirstFrameMatchesPillow) {
    if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-pil is not installed";
    // Pillow writes a compressed picture (codes well beyond the literals); both readers
    // must agree on its raster.
    const std::string gif = tifftest::TempPath("vantrel_gif_pillow.gif");
    const std::string script =
        "from PIL import Image\n"
        "im = Image.new('P', (37, 23))\n"
        "im.putpalette([v for i in range(256) for v in (i, 255 - i, i // 2)])\n"
        "im.putdata([((x // 3) * (y // 2) + x) % 7 for y in range(23) for x in range(37)])\n"
        "im.save('" + gif + "', interlace=True)\n"
        "print(' '.join(str(v) for v in Image.open('" + gif + "').getdata()))\n";
    const std::string output = tifftest::RunTool({"/usr/bin/python3", "-c", script});
    CGifFrameSet set;
    ASSERT_EQ(LoadGif(std::u16string(gif.begin(), gif.end()), set), 1);
    std::string mine;
    const CGifFrame& frame = *set.m_frames[0];
    for (std::uint32_t y = 0; y < frame.m_height; ++y)
        for (std::uint32_t x = 0; x < frame.m_width; ++x)
            mine.append(mine.empty() ? "" : " ").append(std::to_string(frame.GetPixel(x, y)));
    EXPECT_EQ(mine + "\n", output);
}

} // namespace
