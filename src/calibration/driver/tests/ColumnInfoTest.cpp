#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/KeyCoderPC.h"
#include "raw/corrections/ColumnInfo.h"

namespace column_info_test {

std::vector<CColumnInfo> ThreeEntries() {
    std::vector<CColumnInfo> entries = {{17, 3, 100}, {250, kDetectedColumnPixel, 7}, {-1, 0, 2147483647}};
    entries[1].SetStoredVersion(5);
    return entries;
}

TEST(ColumnInfo, ListRoundTripThroughTheKeyCoder) {
    std::vector<CColumnInfo> entries = ThreeEntries();
    CKeyCoderPC writer("", false);
    EncodeColumnList(3, &writer, entries.data());
    const std::string text = writer.GetDocumentText();

    {
        const std::string path = ::testing::TempDir() + "column_list.xml";
        std::ofstream(path) << text;
        CKeyCoderPC fromFile(path, true);
        int count = 0;
        DecodeColumnList(&count, &fromFile, nullptr);
        EXPECT_EQ(count, 3);
        std::vector<CColumnInfo> decoded(5, CColumnInfo{9, 9, 9});
        count = 5;
        DecodeColumnList(&count, &fromFile, decoded.data());
        ASSERT_EQ(count, 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(decoded[i].column, entries[i].column) << i;
            EXPECT_EQ(decoded[i].pixel, entries[i].pixel) << i;
            EXPECT_EQ(decoded[i].count, entries[i].count) << i;
            EXPECT_EQ(decoded[i].GetStoredVersion(), entries[i].GetVersion()) << i;
        }
        EXPECT_EQ(decoded[3].column, 9);  // beyond what was stored: untouched
        // Never more than the caller's count.
        std::vector<CColumnInfo> two(3, CColumnInfo{9, 9, 9});
        count = 2;
        DecodeColumnList(&count, &fromFile, two.data());
        EXPECT_EQ(count, 2);
        EXPECT_EQ(two[1].pixel, kDetectedColumnPixel);
        EXPECT_EQ(two[2].column, 9);
        if (std::system("xmllint --version >/dev/null 2>&1") == 0) {
            EXPECT_EQ(std::system(("xmllint --noout " + path).c_str()), 0);
        }
    }
}

TEST(ColumnInfo, CopyKeepsEveryField) {
    std::vector<CColumnInfo> entries = ThreeEntries();
    const std::vector<CColumnInfo> copy = entries;
    EXPECT_EQ(copy[1].GetStoredVersion(), 5);
    EXPECT_EQ(copy[1].pixel, kDetectedColumnPixel);
    EXPECT_EQ(copy[2].count, 2147483647);
}

}  // namespace column_info_test
