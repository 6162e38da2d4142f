// The part-code table of the modify-selected dialog.
#include <cstdint>
#include <set>

#include <gtest/gtest.h>

#include "camera/storage/PartCodeTable.h"

namespace part_code_table_test {

TEST(PartCodeTableTest, FillingMakesTheSeventeenRowsOnceAndBitFiveStaysAPlaceholder) {
    GetPartCodeTable().clear();
    FillPartCodeTable();
    ASSERT_EQ(GetPartCodeTable().size(), 17u);
    EXPECT_EQ(LookupPartCode(0).code, 0x75677273u); // "ugrs"
    EXPECT_EQ(LookupPartCode(0).kinds, 3);
    EXPECT_EQ(LookupPartCode(17).code, 0x756E6C62u); // "unlb"
    EXPECT_EQ(LookupPartCode(8).kinds, 2);           // "uwba"
    EXPECT_EQ(LookupPartCode(12).kinds, 1);          // "ufty"

    const PartCode five = LookupPartCode(5);
    EXPECT_EQ(five.code, kMissingPartCode);
    EXPECT_EQ(five.kinds, 0);
    EXPECT_EQ(GetPartCodeTable().size(), 18u); // the lookup kept the placeholder

    // A second dialog construction changes nothing, the placeholder row included.
    const PartCodeMap before = GetPartCodeTable();
    FillPartCodeTable();
    ASSERT_EQ(GetPartCodeTable().size(), before.size());
    for (const auto& [bit, row] : before) {
        EXPECT_EQ(GetPartCodeTable().at(bit).code, row.code) << bit;
        EXPECT_EQ(GetPartCodeTable().at(bit).kinds, row.kinds) << bit;
    }
}

TEST(PartCodeTableTest, AMaskFromTheBoxesNeverHasBitFive) {
    GetPartCodeTable().clear();
    FillPartCodeTable();
    std::set<std::uint32_t> asked;
    const std::int32_t all = PartMaskFromChecks([&](std::uint32_t code) {
        asked.insert(code);
        return true;
    });
    EXPECT_EQ(all, 0x3FFDF); // bits 0 to 17 but 5
    EXPECT_EQ(asked.count(kMissingPartCode), 0u);
    const std::int32_t one = PartMaskFromChecks([](std::uint32_t code) { return code == 0x75776261u; }); // "uwba"
    EXPECT_EQ(one, 1 << 8);
}

TEST(PartCodeTableTest, APartIsOfferedOnlyForImagesOfItsKinds) {
    GetPartCodeTable().clear();
    FillPartCodeTable();
    const PartCode whiteBalance = LookupPartCode(8); // kinds 2: image kind 1 only
    EXPECT_FALSE(IsPartOffered(whiteBalance, 0x1)); // only kind-0 images
    EXPECT_TRUE(IsPartOffered(whiteBalance, 0x2));
    EXPECT_TRUE(IsPartOffered(whiteBalance, 0x3));
    EXPECT_TRUE(IsPartOffered(LookupPartCode(0), 0x1));
    EXPECT_FALSE(IsPartOffered(LookupPartCode(5), 0x3)); // the placeholder never
}

} // namespace part_code_table_test
