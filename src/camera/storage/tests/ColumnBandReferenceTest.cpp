// The black band of a black reference as the raw correction's column reference: one level per
// column, robust against single hot samples, and refused (reference cleared) for a band too
// short or a rectangle outside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "camera/storage/ColumnBandReference.h"
#include "camera/storage/RawShotCorrection.h"
#include "core/XRect.h"

namespace column_band_reference_test {

TEST(ColumnBandReference, EachColumnsLevelIgnoresItsHotSamples) {
    constexpr int kStride = 12, kRows = 30;
    std::vector<std::uint16_t> band(std::size_t{kStride} * kRows);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kStride; ++c)
            band[std::size_t(r) * kStride + c] = static_cast<std::uint16_t>(200 + 10 * c + (r % 2));
    // One hot sample in every column, on different rows: a plain mean would move.
    for (int c = 0; c < kStride; ++c)
        band[std::size_t(c * 2 + 1) * kStride + c] = 60000;
    CRawShotCorrection correction;
    ASSERT_TRUE(StoreColumnBand(&correction, band.data(), kStride, CXRect(2, 0, 10, kRows)));
    const std::vector<std::uint16_t>& levels = correction.GetColumnReference();
    ASSERT_EQ(levels.size(), 8u);
    for (int x = 0; x < 8; ++x)
        EXPECT_NEAR(levels[std::size_t(x)], 200 + 10 * (x + 2), 1) << x;

    struct SCase {
        const char* what;
        CXRect rect;
    };
    const SCase refused[] = {
        {"fewer than 15 rows", CXRect(0, 0, kStride, 14)},
        {"past the band's right edge", CXRect(4, 0, kStride + 1, kRows)},
        {"a negative left edge", CXRect(-1, 0, 4, kRows)},
        {"no columns", CXRect(5, 0, 5, kRows)},
    };
    for (const SCase& c : refused) {
        ASSERT_TRUE(StoreColumnBand(&correction, band.data(), kStride, CXRect(0, 0, kStride, kRows)));
        EXPECT_FALSE(StoreColumnBand(&correction, band.data(), kStride, c.rect)) << c.what;
        EXPECT_TRUE(correction.GetColumnReference().empty()) << c.what;
    }
    EXPECT_FALSE(StoreColumnBand(nullptr, band.data(), kStride, CXRect(0, 0, kStride, kRows)));
    EXPECT_FALSE(StoreColumnBand(&correction, nullptr, kStride, CXRect(0, 0, kStride, kRows)));
}

} // namespace column_band_reference_test
