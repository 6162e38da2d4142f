// The black reference holder: preparing its buffers from the camera's allocator and cutting
// the pre-image band of a black record within the black frame.
#include <cstdint>
#include <cstring>

#include "camera/capture/tests/CameraFixture.h"

namespace black_reference_test {

class BlackReferenceTest : public CameraFixture {};

TEST_F(BlackReferenceTest, PrepareKeepsBuffersOfTheSameLengthAndZeroesThem) {
    CFixtureCamera& camera = MakeCamera();
    CBlackReference& black = camera.GetBlackReference();
    EXPECT_FALSE(black.HasFrame());
    ASSERT_TRUE(black.Prepare(64));
    EXPECT_TRUE(black.HasFrame());
    std::uint8_t* frame = black.frameBuffer;
    std::uint8_t* band = black.bandBuffer;
    std::memset(frame, 0xAB, 64);
    std::memset(band, 0xCD, 64);
    black.header.m_width = 17;
    black.processed = true;
    ASSERT_TRUE(black.Prepare(64));
    EXPECT_EQ(black.frameBuffer, frame);
    EXPECT_EQ(black.bandBuffer, band);
    EXPECT_EQ(black.header.m_width, 17);
    EXPECT_FALSE(black.processed);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(frame[i] | band[i], 0) << i;
    ASSERT_TRUE(black.Prepare(128));
    EXPECT_EQ(black.header.m_width, 0);
    EXPECT_EQ(black.length, 128u);
    EXPECT_EQ(camera.LiveSizes().size(), 2u);
}

TEST_F(BlackReferenceTest, BandOfARecordStaysWithinTheFrame) {
    CK40_ImageCaptureData record;
    const struct {
        int left, top, bottom, frameWidth, frameHeight;
        int bandLeft, bandTop, bandWidth, bandRows;
    } cases[] = {
        {37, 28, 4108, 4134, 4128, 34, 22, 4090, 4090}, // columns 34-4123, rows 22-4111
        {1, 3, 4126, 4134, 4128, 0, 0, 4090, 4128},     // the left and top edges and the bottom cut
        {100, 28, 4108, 4134, 4128, 98, 22, 4036, 4090}, // the right edge cut
    };
    for (const auto& c : cases) {
        record.m_cropLeft = static_cast<std::uint16_t>(c.left);
        record.m_cropTop = static_cast<std::uint16_t>(c.top);
        record.m_cropBottom = static_cast<std::uint16_t>(c.bottom);
        const CBlackReference::SBand band = CBlackReference::BandOf(record, c.frameWidth, c.frameHeight);
        EXPECT_EQ(band.left, c.bandLeft) << c.left;
        EXPECT_EQ(band.top, c.bandTop) << c.left;
        EXPECT_EQ(band.width, c.bandWidth) << c.left;
        EXPECT_EQ(band.rows, c.bandRows) << c.left;
    }
}

TEST_F(BlackReferenceTest, CutBandCopiesRowsAndRefusesAFrameLargerThanTheBuffers) {
    CFixtureCamera& camera = MakeCamera();
    CBlackReference& black = camera.GetBlackReference();
    constexpr int kW = 4100, kH = 20;
    ASSERT_TRUE(black.Prepare(kW * kH * 2));
    auto* frame = reinterpret_cast<std::uint16_t*>(black.frameBuffer);
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c)
            frame[r * kW + c] = static_cast<std::uint16_t>(r * 10000 + c);
    black.header.m_width = kW;
    black.header.m_height = kH;
    black.header.m_cropLeft = 5;
    black.header.m_cropTop = 8;
    black.header.m_cropBottom = 10;
    CBlackReference::SBand band;
    ASSERT_TRUE(black.CutPreImageBand(band));
    EXPECT_TRUE(black.processed);
    const auto* out = reinterpret_cast<const std::uint16_t*>(black.bandBuffer);
    EXPECT_EQ(band.rows, 12); // rows 2 to 13
    EXPECT_EQ(out[0], 2 * 10000 + 2);
    EXPECT_EQ(out[4090 + 4089], 3 * 10000 + 2 + 4089);
    black.header.m_height = kH + 1; // the record claims more than the frame buffer holds
    EXPECT_FALSE(black.CutPreImageBand(band));
}

} // namespace black_reference_test
