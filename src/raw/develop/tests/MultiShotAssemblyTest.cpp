#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "raw/develop/MultiShotAssembly.h"
#include "raw/develop/MultiShotComposite.h"
#include "raw/develop/tests/MultiShotTestSupport.h"
#include "settings/CameraPreferences.h"

namespace multi_shot_assembly_test {

class MultiShotAssemblyTest : public ::testing::Test {
protected:
    void SetUp() override { SetCameraPreferences(&m_preferences); }
    void TearDown() override { SetCameraPreferences(nullptr); }
    CCameraPreferences m_preferences;
};

TEST_F(MultiShotAssemblyTest, UnreliableSamplesAndDeadColumns) {
    TestShotImage shot(16, 12);
    CRawShotImage& image = *shot.image;
    auto dark = [&](int r, int c) -> std::uint16_t& { return image.GetBuffer(CRawShotImage::eDarkFrame, r)[c]; };
    struct Case {
        int level;
        std::int16_t value;
        bool unreliable;
    };
    // Limit 500 above level 15000, 2833 at level 0, never below 1200.
    const Case cases[] = {{16000, 500, false}, {16000, 501, true},   {16000, -501, true}, {0, 2833, false},
                          {0, 2834, true},     {15000, 1200, false}, {15000, 1201, true}};
    for (const Case& c : cases) {
        dark(5, 6) = static_cast<std::uint16_t>(c.value);
        EXPECT_EQ(IsSampleUnreliable(c.level, image, 6, 5), c.unreliable) << c.level << " " << c.value;
    }
    image.GetBuffer(CRawShotImage::eGainMap, 5)[7] = 4095;
    EXPECT_TRUE(IsSampleUnreliable(0, image, 7, 5));
    EXPECT_FALSE(IsSampleUnreliable(0, image, 16, 5));
    EXPECT_FALSE(IsSampleUnreliable(0, image, -1, 5));

    for (int r = 0; r < 4; ++r)
        image.GetBuffer(CRawShotImage::eGainMap, r)[15] = 0;
    EXPECT_TRUE(IsColumnDeadInGainMap(image, 15));
    // Past the frame the last column answers.
    EXPECT_TRUE(IsColumnDeadInGainMap(image, 16));
    EXPECT_TRUE(IsColumnDeadInGainMap(image, 1000));
    EXPECT_FALSE(IsColumnDeadInGainMap(image, 14));
    EXPECT_FALSE(IsColumnDeadInGainMap(image, -5));

    image.MarkDefective(3, 2);
    image.MarkDefective(3, 40 % 16);
    image.MarkDefective(9, 15);
    int column = -1, row = -1;
    ASSERT_TRUE(NextDefect(image, column, row));
    EXPECT_EQ(row, 3);
    EXPECT_EQ(column, 2);
    ASSERT_TRUE(NextDefect(image, column, row));
    EXPECT_EQ(column, 8);
    ASSERT_TRUE(NextDefect(image, column, row));
    EXPECT_EQ(row, 9);
    EXPECT_EQ(column, 15);
    EXPECT_FALSE(NextDefect(image, column, row));
}

// A four-shot series through the built-in placement: green pairs test the movement.
TEST_F(MultiShotAssemblyTest, BuiltInPlacementCountsMovementOfGreenPairs) {
    struct Case {
        std::uint16_t first, second;
        bool moved;
    };
    const Case cases[] = {{2000, 2600, true}, {2000, 2400, false}, {900, 1200, false}, {500, 800, true}};
    for (const Case& c : cases) {
        TestShotImage shot(16, 12);
        CRawShotImage& image = *shot.image;
        image.SetShotMode(4);
        std::vector<std::uint16_t> developed(static_cast<std::size_t>(image.GetDevelopedWidth()) *
                                             image.GetDevelopedHeight() * 3);
        image.AttachDevelopedImage(developed.data());
        image.BeginShot(0, 0);
        for (int r = 0; r < 12; ++r)
            for (int j = 0; j < 16; ++j)
                shot.Raw(r)[j] = c.first;
        for (int s = 0; s < 3; ++s)
            image.GetShotSums(0)[s] = 1000;
        AssembleShot(image, 0, true);
        image.BeginShot(1, 0);
        for (int s = 0; s < 3; ++s)
            image.GetShotSums(1)[s] = 1000;
        AssembleShot(image, 1, true);
        EXPECT_EQ(image.GetMovementCount(), 0);
        image.BeginShot(2, 0);
        for (int s = 0; s < 3; ++s)
            image.GetShotSums(2)[s] = 1000;
        for (int r = 0; r < 12; ++r)
            for (int j = 0; j < 16; ++j)
                shot.Raw(r)[j] = c.second;
        AssembleShot(image, 2, true);
        if (c.moved)
            EXPECT_GT(image.GetMovementCount(), 0) << c.first << " " << c.second;
        else
            EXPECT_EQ(image.GetMovementCount(), 0) << c.first << " " << c.second;
        EXPECT_EQ(developed[(0 * image.GetDevelopedWidth() + 2) * 3 + 1], (c.first + c.second + 1) / 2);
    }
}

// The second shot of a four-shot places each sensor row one below; at the last active row
// that row is the first bottom-margin row, whose own samples go in (not the row above's pixels).
TEST_F(MultiShotAssemblyTest, SecondShotTakesTheMarginRowBelowTheLastActiveRow) {
    TestShotImage shot(16, 12);
    CRawShotImage& image = *shot.image;
    image.SetShotMode(4);
    const int w = image.GetDevelopedWidth();
    std::vector<std::uint16_t> developed(static_cast<std::size_t>(w) * image.GetDevelopedHeight() * 3);
    image.AttachDevelopedImage(developed.data());
    for (int s = 0; s < 3; ++s)
        image.GetShotSums(0)[s] = 1000;
    image.BeginShot(1, 0);
    for (int s = 0; s < 3; ++s)
        image.GetShotSums(1)[s] = 1000;
    for (int r = 0; r < 12; ++r)
        for (int j = 0; j < 16; ++j)
            shot.Raw(r)[j] = static_cast<std::uint16_t>(1000 * r + j);
    AssembleShot(image, 1, true);
    const int last = image.GetHeight() - image.GetBottomMargin() - 1;
    const int y = last - image.GetTopMargin();
    for (int j = image.GetLeftMargin(); j < image.GetWidth() - image.GetRightMargin(); ++j) {
        const int x = j - image.GetLeftMargin();
        const int colour = SiteColour(last + 1, j);
        EXPECT_EQ(developed[(static_cast<std::size_t>(y) * w + x) * 3 + colour], 1000 * (last + 1) + j) << j;
        // The channel the row below does not carry stays as it was.
        EXPECT_EQ(developed[(static_cast<std::size_t>(y) * w + x) * 3 + (colour == 1 ? 2 - 2 * (last & 1) : 1)], 0)
            << j;
    }
}

TEST_F(MultiShotAssemblyTest, AChannelWithoutLevelIsNotScaled) {
    TestShotImage shot(16, 12);
    CRawShotImage& image = *shot.image;
    image.SetShotMode(4);
    std::vector<std::uint16_t> developed(static_cast<std::size_t>(image.GetDevelopedWidth()) *
                                         image.GetDevelopedHeight() * 3);
    image.AttachDevelopedImage(developed.data());
    const std::int32_t first[3] = {2000, 1000, 3000};
    const std::int32_t later[3] = {1000, 0, 3000};
    std::copy(first, first + 3, image.GetShotSums(0));
    image.BeginShot(1, 0);
    std::copy(later, later + 3, image.GetShotSums(1));
    for (int r = 0; r < 12; ++r)
        for (int j = 0; j < 16; ++j)
            shot.Raw(r)[j] = 700;
    AssembleShot(image, 1, true);
    EXPECT_EQ(shot.Raw(4)[4], 1400);  // red x 2
    EXPECT_EQ(shot.Raw(4)[5], 700);   // green: level 0, left as it is
    EXPECT_EQ(shot.Raw(5)[5], 700);   // blue x 1
}

TEST_F(MultiShotAssemblyTest, PrepareCreatesTheCompositeAndDevelopedToMosaicFillsMargins) {
    TestShotImage shot(16, 12);
    CRawShotImage& image = *shot.image;
    image.SetShotMode(4);
    std::vector<std::uint16_t> developed(static_cast<std::size_t>(image.GetDevelopedWidth()) *
                                         image.GetDevelopedHeight() * 3);
    image.AttachDevelopedImage(developed.data());
    image.BeginShot(0, 0);
    EXPECT_TRUE(PrepareShotAssembly(image));
    ASSERT_NE(image.GetMultiShotComposite(), nullptr);
    EXPECT_EQ(image.GetMultiShotComposite()->m_width, 8);
    EXPECT_EQ(image.GetMultiShotComposite()->m_shotsPlaced, 0);

    for (std::size_t i = 0; i < developed.size(); ++i)
        developed[i] = static_cast<std::uint16_t>(i);
    DevelopedToMosaic(image);
    // Active (4, 4) is red of developed (0, 0); (4, 5) green of (1, 0); (5, 5) blue of (1, 1).
    EXPECT_EQ(shot.Raw(4)[4], 0);
    EXPECT_EQ(shot.Raw(4)[5], 4);
    EXPECT_EQ(shot.Raw(5)[5], (8 + 1) * 3 + 2);
    // Margins repeat the pattern two samples inwards.
    EXPECT_EQ(shot.Raw(4)[2], shot.Raw(4)[4]);
    EXPECT_EQ(shot.Raw(4)[0], shot.Raw(4)[4]);
    EXPECT_EQ(shot.Raw(4)[13], shot.Raw(4)[11]);
    EXPECT_EQ(shot.Raw(0)[6], shot.Raw(4)[6]);
    EXPECT_EQ(shot.Raw(11)[6], shot.Raw(7)[6]);
}

TEST_F(MultiShotAssemblyTest, DefectsAreRebuiltFromTheirCleanNeighbourhood) {
    TestShotImage shot(24, 24);
    CRawShotImage& image = *shot.image;
    image.SetShotMode(4);
    const int w = image.GetDevelopedWidth(), h = image.GetDevelopedHeight();
    std::vector<std::uint16_t> developed(static_cast<std::size_t>(w) * h * 3);
    for (int i = 0; i < w * h; ++i) {
        developed[3 * i] = 2000;
        developed[3 * i + 1] = 4000;
        developed[3 * i + 2] = 1000;
    }
    image.AttachDevelopedImage(developed.data());
    // A red sample at (10, 10) is defective: what it fed is rebuilt from the green ratio.
    image.MarkDefective(10, 10);
    int x0, x1, y0, y1;
    GetDefectBox(image, 10, 10, x0, x1, y0, y1);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            developed[(static_cast<std::size_t>(y) * w + x) * 3] = 60000;
    RepairMultiShotDefects(image);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            EXPECT_EQ(developed[(static_cast<std::size_t>(y) * w + x) * 3], 2000) << x << "," << y;
    EXPECT_TRUE(IsMultiShotPixelDefective(0, image, 6, 5));
    EXPECT_FALSE(IsMultiShotPixelDefective(2, image, 6, 5));
}

} // namespace multi_shot_assembly_test
