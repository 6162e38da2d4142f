// In-memory BMP files and turned DIBs: the exact bytes of the block, the 24-bit header with
// padded rows, a block read back by an independent reader (Pillow or ImageMagick), and the
// quarter-turn table checked on the pixels of a turned picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QImage>

#include "ui/kit/FileBitmap.h"
#include "ui/kit/ImageDIB.h"
#include "ui/kit/RotatedImageDIB.h"

namespace file_bitmap_test {

std::uint32_t Little32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

std::string RunTool(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

// A python with Pillow, empty when none is installed.
std::string PythonWithPillow() {
    for (const char* python : {"python3", "/usr/bin/python3"})
        if (std::system((std::string(python) + " -c 'import PIL' >/dev/null 2>&1").c_str()) == 0)
            return python;
    return {};
}

TEST(FileBitmapTest, BuildLaysOutTheBlockByteForByte) {
    std::uint8_t info[CFileBitmap::kInfoBlockBytes];
    for (std::size_t i = 0; i < sizeof info; ++i)
        info[i] = static_cast<std::uint8_t>(0xA0 + i);
    const std::uint8_t pixels[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    CFileBitmap bitmap(info, pixels, sizeof pixels);
    ASSERT_NE(bitmap.GetBlock(), nullptr);
    const std::uint8_t* block = bitmap.GetBlock();
    EXPECT_EQ(bitmap.GetSize(), 70u);
    EXPECT_EQ(block[0], 'B');
    EXPECT_EQ(block[1], 'M');
    EXPECT_EQ(Little32(block + 2), 70u);
    EXPECT_EQ(Little32(block + 6), 0u);
    EXPECT_EQ(Little32(block + 10), 54u);
    // The first 40 bytes of the information block, then the pixels over its last four.
    EXPECT_EQ(std::memcmp(block + 14, info, 40), 0);
    EXPECT_EQ(std::memcmp(block + 54, pixels, sizeof pixels), 0);
    EXPECT_EQ(Little32(block + 66), 0u);

    // Missing arguments or no pixels: no block, a cleared header.
    EXPECT_FALSE(bitmap.Build(info, pixels, 0));
    EXPECT_EQ(bitmap.GetBlock(), nullptr);
    EXPECT_EQ(bitmap.GetSize(), 0u);
    EXPECT_FALSE(bitmap.Build(nullptr, pixels, 12));
    EXPECT_FALSE(bitmap.Build(info, nullptr, 12));
    EXPECT_EQ(CFileBitmap().GetBlock(), nullptr);
}

TEST(FileBitmapTest, TheTwentyFourBitHeaderCountsPaddedRows) {
    const struct {
        int width, height;
        std::uint32_t imageSize;
    } cases[] = {{4, 2, 24}, {3, 2, 24}, {1, 1, 4}, {5, 3, 48}};
    for (const auto& c : cases) {
        std::uint8_t info[CFileBitmap::kInfoBlockBytes];
        std::memset(info, 0xEE, sizeof info);
        FillBitmapInfo24(info, c.width, c.height);
        EXPECT_EQ(Little32(info), 40u);
        EXPECT_EQ(Little32(info + 4), static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(Little32(info + 8), static_cast<std::uint32_t>(c.height));
        EXPECT_EQ(info[12] | info[13] << 8, 1);
        EXPECT_EQ(info[14] | info[15] << 8, 24);
        EXPECT_EQ(Little32(info + 16), 0u);
        EXPECT_EQ(Little32(info + 20), c.imageSize) << c.width << "x" << c.height;
        EXPECT_EQ(Little32(info + 24), 2834u);
        EXPECT_EQ(Little32(info + 28), 2834u);
        for (int i = 32; i < 44; ++i)
            EXPECT_EQ(info[i], 0) << i;
    }
    std::uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
    SwapRedBlue(rgb, 1, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(rgb, rgb + 6), (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4}));
}

// A 3 x 2 picture in padded BGR rows from the bottom, as a BMP reader must see it.
TEST(FileBitmapTest, ABlockOfPaddedRowsReadsBackInAnIndependentReader) {
    const std::uint8_t top[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    const std::uint8_t bottom[3][3] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    std::vector<std::uint8_t> pixels;
    for (const auto* row : {bottom, top}) {
        for (int x = 0; x < 3; ++x)
            pixels.insert(pixels.end(), {row[x][2], row[x][1], row[x][0]});
        pixels.insert(pixels.end(), 3, 0); // 9 bytes padded to 12
    }
    std::uint8_t info[CFileBitmap::kInfoBlockBytes];
    FillBitmapInfo24(info, 3, 2);
    ASSERT_EQ(Little32(info + 20), pixels.size());
    CFileBitmap bitmap(info, pixels.data(), static_cast<std::uint32_t>(pixels.size()));
    ASSERT_NE(bitmap.GetBlock(), nullptr);

    const std::string python = PythonWithPillow();
    const bool identify = std::system("command -v identify >/dev/null 2>&1") == 0;
    if (python.empty() && !identify)
        GTEST_SKIP() << "neither Pillow nor ImageMagick is installed";
    const std::string path = (std::filesystem::temp_directory_path() / "vantrel-file-bitmap.bmp").string();
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bitmap.GetBlock()), bitmap.GetSize());
    }
    std::string expected = "3 2";
    for (const auto* row : {top, bottom})
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c)
                expected += " " + std::to_string(row[x][c]);
    std::string seen;
    if (!python.empty()) {
        seen = RunTool(python + " -c \"from PIL import Image; i=Image.open('" + path +
                       "').convert('RGB'); print(i.width, i.height, *[v for p in i.getdata() for v in p])\"");
    } else {
        seen = RunTool("identify -format '%w %h' '" + path + "'") + " ";
        seen += RunTool("convert '" + path + "' -depth 8 rgb:- | od -An -tu1 -v");
    }
    std::string normalised;
    bool blank = false;
    for (char c : seen) {
        const bool space = c == ' ' || c == '\n' || c == '\t';
        if (space && !normalised.empty())
            blank = true;
        if (!space) {
            if (blank)
                normalised += ' ';
            normalised += c;
            blank = false;
        }
    }
    EXPECT_EQ(normalised, expected);
    std::filesystem::remove(path);
}

TEST(FileBitmapTest, TheTurnedPictureFollowsTheQuarterTurnTable) {
    // A 3 x 2 DIB with four distinct corners.
    CImageDIB dib;
    ASSERT_TRUE(dib.Create(32, 3, 2));
    const QRgb corners[4] = {qRgb(200, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 200), qRgb(90, 90, 90)};
    const auto put = [&](int x, int y, QRgb colour) {
        std::uint8_t* p = dib.GetPixels() + (dib.IsBottomUp() ? 1 - y : y) * dib.GetRowBytes() + x * 4;
        p[0] = static_cast<std::uint8_t>(qBlue(colour));
        p[1] = static_cast<std::uint8_t>(qGreen(colour));
        p[2] = static_cast<std::uint8_t>(qRed(colour));
    };
    put(0, 0, corners[0]);
    put(2, 0, corners[1]);
    put(2, 1, corners[2]);
    put(0, 1, corners[3]);
    const auto topLeft = [](const CRotatedImageDIB& turned) { return turned.GetImage()->pixel(0, 0) & 0xFFFFFF; };
    const auto make = [&](float angle) {
        auto turned = std::make_unique<CRotatedImageDIB>();
        EXPECT_TRUE(turned->CreateFromDIB(dib));
        turned->SetAngle(angle);
        return turned;
    };
    {
        auto turned = make(0);
        EXPECT_EQ(turned->GetImage()->size(), QSize(3, 2));
        EXPECT_EQ(topLeft(*turned), corners[0] & 0xFFFFFF);
        EXPECT_FALSE(turned->RotateTo(0));
        EXPECT_FALSE(turned->RotateTo(45));
    }
    // current, wanted, the corner that ends at the top left, the size afterwards.
    const struct {
        int current, wanted, corner;
        QSize size;
    } cases[] = {
        {0, 90, 3, {2, 3}},   {0, 180, 2, {3, 2}},  {0, 270, 1, {2, 3}},   {270, 90, 2, {3, 2}},
        {90, 0, 1, {2, 3}},   {180, 270, 3, {2, 3}}, {270, 0, 3, {2, 3}},  {90, 180, 3, {2, 3}},
    };
    for (const auto& c : cases) {
        auto turned = make(static_cast<float>(c.current));
        ASSERT_TRUE(turned->RotateTo(c.wanted)) << c.current << " -> " << c.wanted;
        EXPECT_EQ(turned->GetImage()->size(), c.size) << c.current << " -> " << c.wanted;
        EXPECT_EQ(topLeft(*turned), corners[c.corner] & 0xFFFFFF) << c.current << " -> " << c.wanted;
        // The caller keeps the angle.
        EXPECT_EQ(turned->GetAngle(), static_cast<float>(c.current));
    }
    CRotatedImageDIB empty;
    EXPECT_FALSE(empty.RotateTo(90));
    EXPECT_FALSE(empty.CreateFromDIB(CImageDIB()));
}

} // namespace file_bitmap_test
