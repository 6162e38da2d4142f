#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/FileSpec.h"
#include "settings/LogList.h"
#include "settings/LogListPC.h"

namespace {

// A clock that ticks one second per reading, from 2026-01-02 03:04:05.
class CSteppingLogList : public CLogList {
public:
    CDateTime Now() override { return CDateTime(2026, 1, 2, 3, 4, static_cast<std::uint8_t>(5 + m_ticks++)); }
    int m_ticks = 0;
};

CFileSpec File(const char* name) {
    CFileSpec spec;
    spec.SetPath("/scans");
    spec.SetName(name);
    return spec;
}

TEST(LogList, EntriesAreStampedAndKeepTheirTextsFileAndPicture) {
    CSteppingLogList list;
    const std::uint8_t pixels[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const CFileSpec file = File("a.tif");
    EXPECT_EQ(list.AddEntry(3, "Saved", &file, 2, 2, pixels), 0);
    EXPECT_EQ(list.AddEntry(-1, "No picture", nullptr, 0, 0, nullptr), 1);

    const LogListEntry first = list.GetEntry(0);
    EXPECT_EQ(first.m_kind, 3);
    EXPECT_EQ(first.m_text, "Saved");
    EXPECT_EQ(first.m_secondText, "");
    EXPECT_TRUE(first.m_time == CDateTime(2026, 1, 2, 3, 4, 5));
    ASSERT_TRUE(first.m_file);
    EXPECT_TRUE(*first.m_file == file);
    EXPECT_NE(first.m_file.get(), &file); // a copy
    ASSERT_TRUE(first.m_picture);
    EXPECT_EQ(*first.m_picture, std::vector<std::uint8_t>(pixels, pixels + 12));
    EXPECT_EQ(first.m_pictureWidth, 2);
    EXPECT_EQ(first.m_pictureHeight, 2);

    const LogListEntry second = list.GetEntry(1);
    EXPECT_EQ(second.m_kind, -1); // the 16-bit kind widened with its sign
    EXPECT_TRUE(second.m_time == CDateTime(2026, 1, 2, 3, 4, 6));
    EXPECT_FALSE(second.m_file);
    EXPECT_FALSE(second.m_picture);

    for (std::int16_t index : {std::int16_t(-1), std::int16_t(2), std::int16_t(32767)}) {
        const LogListEntry empty = list.GetEntry(index);
        EXPECT_EQ(empty.m_kind, 0);
        EXPECT_TRUE(empty.m_text.empty());
        EXPECT_TRUE(empty.m_time == CDateTime());
        EXPECT_FALSE(empty.m_file);
        EXPECT_FALSE(empty.m_picture);
        EXPECT_EQ(empty.m_pictureWidth, 0);
    }
}

TEST(LogList, ASecondCommitRepeatsTheTextsWithoutFileOrPicture) {
    CSteppingLogList list;
    const std::uint8_t pixels[3] = {9, 8, 7};
    const CFileSpec file = File("b.tif");
    list.SetPreviewEntry(&file, 5, "Scan", 1, 1, pixels);
    list.SetPreviewCaption("second line", true);
    EXPECT_EQ(list.Commit(), 0);
    EXPECT_EQ(list.Commit(), 1);

    const LogListEntry first = list.GetEntry(0);
    const LogListEntry again = list.GetEntry(1);
    EXPECT_TRUE(first.m_file && first.m_picture);
    EXPECT_EQ(again.m_text, "Scan");
    EXPECT_EQ(again.m_secondText, "second line");
    EXPECT_EQ(again.m_kind, 5);
    EXPECT_TRUE(again.m_time == first.m_time);
    EXPECT_FALSE(again.m_file);
    EXPECT_FALSE(again.m_picture);
    EXPECT_EQ(again.m_pictureWidth, 1); // the size stays in the current entry

    // A new current entry starts with an empty second text.
    list.SetPreviewEntry(nullptr, 6, "Next", 0, 0, nullptr);
    EXPECT_EQ(list.GetCurrent().m_secondText, "");
}

TEST(LogList, HandedOutEntriesOutliveTheList) {
    LogListEntry kept;
    {
        auto list = std::make_unique<CSteppingLogList>();
        const std::uint8_t pixels[6] = {1, 1, 1, 2, 2, 2};
        const CFileSpec file = File("c.tif");
        list->AddEntry(1, "Kept", &file, 2, 1, pixels);
        kept = list->GetEntry(0);
    }
    ASSERT_TRUE(kept.m_file && kept.m_picture);
    EXPECT_EQ(kept.m_file->GetName(), "c.tif");
    EXPECT_EQ(*kept.m_picture, (std::vector<std::uint8_t>{1, 1, 1, 2, 2, 2}));
}

TEST(LogList, APictureNeverOutlivesItsSize) {
    CSteppingLogList list;
    const std::uint8_t pixels[12] = {};
    list.SetPreviewPixels(2, 2, pixels);
    list.SetPreviewPixels(2, 2, nullptr); // same size, no new bytes: kept
    EXPECT_TRUE(list.GetCurrent().m_picture);
    list.SetPreviewPixels(4, 4, nullptr); // a 2 x 2 picture cannot stand for 4 x 4
    EXPECT_FALSE(list.GetCurrent().m_picture);
    list.SetPreviewPixels(-2, -2, pixels); // no pixels: nothing is copied
    EXPECT_FALSE(list.GetCurrent().m_picture);
}

TEST(LogList, PendingPreviewPictureAndCaptions) {
    CSteppingLogList list;
    std::uint8_t pixels[18];
    for (std::uint8_t i = 0; i < 18; ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7);
    list.SetPreviewPixels(2, 3, pixels);
    ASSERT_TRUE(list.GetCurrent().m_picture);
    EXPECT_EQ(*list.GetCurrent().m_picture, std::vector<std::uint8_t>(pixels, pixels + 18));
    list.SetPreviewPixels(0, 0, nullptr);
    EXPECT_FALSE(list.GetCurrent().m_picture);
    EXPECT_EQ(list.GetCurrent().m_pictureWidth, 0);
    EXPECT_EQ(list.GetCurrent().m_pictureHeight, 0);

    list.SetPreviewCaption("second", true);
    list.SetPreviewCaption("first", false);
    EXPECT_EQ(list.GetCurrent().m_text, "first");
    EXPECT_EQ(list.GetCurrent().m_secondText, "second");
}

TEST(LogList, DesktopClockIsTheLocalTime) {
    CLogListPC list;
    const CDateTime before = CDateTime::Now();
    list.StampPreview();
    const CDateTime after = CDateTime::Now();
    const CDateTime stamped = list.GetCurrent().m_time;
    EXPECT_FALSE(stamped < before);
    EXPECT_FALSE(after < stamped);
    EXPECT_GE(stamped.GetYear(), 2024);
}

} // namespace
