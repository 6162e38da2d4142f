#include <gtest/gtest.h>

#include <vector>

#include "FakeKeyCoder.h"
#include "core/RGBPixel.h"
#include "core/StreamDirectMemory.h"
#include "pipeline/ImageBuffer.h"

TEST(ImageBufferTest, SizeMustStayBelowTheCapacity) {
    CImageBuffer buffer(1800000);
    EXPECT_TRUE(buffer.SetSize(1500, 1199));
    EXPECT_EQ(buffer.GetPixelCount(), 1500u * 1199u);
    EXPECT_FALSE(buffer.SetSize(1500, 1200)); // exactly the capacity is refused
    EXPECT_EQ(buffer.GetWidth(), 1500);
    EXPECT_EQ(buffer.GetHeight(), 1199);
}

TEST(ImageBufferTest, ExtraLinesAreIgnored) {
    CImageBuffer buffer(100);
    ASSERT_TRUE(buffer.SetSize(2, 3));
    for (std::uint16_t line = 1; line <= 5; ++line) {
        const std::vector<std::uint16_t> samples(6, line);
        EXPECT_EQ(buffer.AppendLine(samples.data()), 0);
    }
    EXPECT_EQ(buffer.GetWrittenSamples(), 18u);
    const std::uint16_t* pixels = buffer.GetPixels();
    EXPECT_EQ(pixels[0], 1);
    EXPECT_EQ(pixels[17], 3);
    EXPECT_EQ(pixels[18], 0); // the fourth and fifth lines went nowhere

    ASSERT_TRUE(buffer.SetSize(1, 1)); // a new size starts writing from the top again
    const std::uint16_t one[3] = {7, 8, 9};
    buffer.AppendLine(one);
    EXPECT_EQ(pixels[0], 7);
}

TEST(RGBPixelTest, KeyedFormKeepsSixteenBits) {
    CRGBPixel colour(65535, 0, 32768);
    CFakeKeyCoder coder;
    colour.Encode(&coder);
    EXPECT_EQ(coder.KeyOrder(), (std::vector<std::string>{"R", "G", "B"}));
    CRGBPixel back(1, 1, 1);
    back.Decode(&coder);
    EXPECT_TRUE(back == colour);

    coder.Find("R")->longValue = 0x12345;
    back.Decode(&coder);
    EXPECT_EQ(back.m_red, 0x2345);

    // The binary form is the version byte alone.
    CStreamDirectMemory stream(nullptr, 8);
    colour.WriteToStream(&stream);
    EXPECT_EQ(stream.GetPosition(), 1);
}
