// The turning stream lays an image's lines down turned, whatever pieces they come in, for
// every pixel size and rotation, across tiles and with a partial last tile; lines that never
// came are zero even in memory an earlier image left.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pipeline/TurningStream.h"

namespace {

// The pixel (x, y) of a width x height image turned by `rotation`, as a plain loop places it.
std::vector<std::uint8_t> TurnPlainly(const std::vector<std::uint8_t>& image, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t bytes, int rotation) {
    std::vector<std::uint8_t> turned(image.size());
    const std::uint32_t outWidth = rotation == 180 ? width : height;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint32_t tx = 0, ty = 0;
            if (rotation == 90) {
                tx = height - 1 - y;
                ty = x;
            } else if (rotation == 180) {
                tx = width - 1 - x;
                ty = height - 1 - y;
            } else {
                tx = y;
                ty = width - 1 - x;
            }
            std::memcpy(&turned[(std::size_t(ty) * outWidth + tx) * bytes], &image[(std::size_t(y) * width + x) * bytes],
                        bytes);
        }
    return turned;
}

} // namespace

TEST(TurningStream, LaysEveryPixelWhereAPlainTurnPutsIt) {
    const std::uint32_t width = 37;
    for (const std::uint32_t height : {CTurningStream::kTileLines * 2 + 3, 5u}) {
        for (const std::uint32_t bytes : {1u, 2u, 3u, 4u, 6u}) {
            std::vector<std::uint8_t> image(std::size_t(width) * height * bytes);
            for (std::size_t i = 0; i < image.size(); ++i)
                image[i] = static_cast<std::uint8_t>(i * 2654435761u >> 11);
            for (const int rotation : {90, 180, 270}) {
                SCOPED_TRACE(std::to_string(height) + " lines, " + std::to_string(bytes) + " bytes, " +
                             std::to_string(rotation));
                auto stream = CTurningStream::Make(width, height, bytes, rotation);
                ASSERT_NE(stream, nullptr);
                // One tile written whole, then pieces that split lines and tiles.
                std::size_t at = std::min<std::size_t>(stream->GetTileBytes(), image.size());
                ASSERT_EQ(stream->Write(image.data(), static_cast<int>(at)), 1);
                for (std::size_t piece = 1; at < image.size(); piece = piece * 3 + 1) {
                    const std::size_t n = std::min(piece % 5000, image.size() - at);
                    ASSERT_EQ(stream->Write(image.data() + at, static_cast<int>(n)), 1);
                    at += n;
                }
                stream->Finish();
                ASSERT_EQ(stream->GetSize(), image.size());
                EXPECT_EQ(std::vector<std::uint8_t>(stream->GetData(), stream->GetData() + stream->GetSize()),
                          TurnPlainly(image, width, height, bytes, rotation));
            }
        }
    }
    EXPECT_EQ(CTurningStream::Make(4, 4, 5, 90), nullptr);
    EXPECT_EQ(CTurningStream::Make(4, 4, 6, 45), nullptr);
}

TEST(TurningStream, LinesThatNeverCameAreZeroInReusedMemory) {
    const std::uint32_t width = 9, height = 11, bytes = 6;
    std::vector<std::uint8_t> image(std::size_t(width) * height * bytes, 0xAB);
    for (const int rotation : {90, 180, 270}) {
        SCOPED_TRACE(rotation);
        {
            // An earlier image fills the memory, which is kept for the next one.
            auto full = CTurningStream::Make(width, height, bytes, rotation);
            ASSERT_NE(full, nullptr);
            full->Write(image.data(), static_cast<int>(image.size()));
            full->Finish();
        }
        auto stream = CTurningStream::Make(width, height, bytes, rotation);
        ASSERT_NE(stream, nullptr);
        const std::uint32_t came = 4;
        std::vector<std::uint8_t> partial(image.size(), 0);
        std::memset(partial.data(), 0x11, std::size_t(width) * came * bytes);
        stream->Write(partial.data(), static_cast<int>(std::size_t(width) * came * bytes + 5));
        stream->Finish();
        EXPECT_EQ(std::vector<std::uint8_t>(stream->GetData(), stream->GetData() + stream->GetSize()),
                  TurnPlainly(partial, width, height, bytes, rotation));
    }
}
