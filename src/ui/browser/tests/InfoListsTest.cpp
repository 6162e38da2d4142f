// The keyword and settings lists of the information window: the texts of a settings line, a
// failing deletion in the middle of a selection, and a settings list that is rebuilt only
// when its line count no longer matches the file.
#include <gtest/gtest.h>

#include <set>

#include "ui/browser/InfoLists.h"
#include "InfoTestSupport.h"

namespace info_lists_test {

TEST(InfoLists, SettingLinesShowNameInfoOrNoNameAndWholeMegabytes) {
    struct NameCase {
        const char* name;
        const char* info;
        const char* shown;
    };
    for (const NameCase& c : {NameCase{"Sunset", "info", "Sunset"}, NameCase{"/setups/Warm.set", "", "Warm"},
                              NameCase{"", "Scanned at 4000 ppi", "Scanned at 4000 ppi"}, NameCase{"", "", "No name"}}) {
        CImageSetting setting;
        setting.SetName(c.name);
        setting.SetInfo(c.info);
        EXPECT_EQ(SettingLineName(setting), c.shown) << c.name << "|" << c.info;
    }
    const std::pair<double, const char*> sizes[] = {
        {1468006, "1 MB"}, {1572864, "2 MB"}, {0, "1 MB"}, {100.0 * 1048576 - 1, "100 MB"}, {3.49 * 1048576, "3 MB"}};
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(SettingSizeText(bytes), text) << bytes;
    const std::pair<int, int> icons[] = {{0, 352}, {1, 352}, {2, 544}, {5, 544}, {3, 545}, {4, 351}, {6, 352}};
    for (const auto& [mode, icon] : icons)
        EXPECT_EQ(ColorModeIconId(mode), icon) << mode;
}

// A keyword list whose deletion of one keyword fails.
class CFailingKeywordList : public CKeywordList {
public:
    int DeleteLine(int index) override {
        const std::string* keyword = GetItem(index);
        if (keyword == nullptr && failing.count(index) != 0)
            return LB_ERR;
        return CKeywordList::DeleteLine(index);
    }
    std::set<int> failing;
};

TEST(InfoLists, DeletingSelectedKeywordsStopsAtAFailingLine) {
    CFailingKeywordList list;
    for (const char* keyword : {"k0", "k1", "k2", "k3", "k4", "k5"})
        list.AddKeyword(keyword);
    list.failing = {3};
    for (int line : {1, 3, 5})
        list.item(line)->setSelected(true);
    EXPECT_EQ(list.DeleteSelectedItems(), LB_ERR);
    // Line 5 went, line 3 lost its keyword but stayed, line 1 was never reached.
    EXPECT_EQ(list.GetCount(), 5);
    EXPECT_EQ(list.GetKeywords(), (std::vector<std::string>{"k0", "k1", "k2", "k4"}));
    EXPECT_TRUE(list.IsSelected(1));
    list.failing.clear();
    list.RemoveAllItems();
    EXPECT_EQ(list.GetCount(), 0);
}

class CListOwner : public IInfoListOwner {
public:
    CRawImageFile* GetInfoFile() const override { return file; }
    int GetOpenSettingIndex() const override { return -1; }
    void UpdateControlStates() override { ++updates; }
    void DeleteSelectedSettings() override {}
    void LoadSelectedSetting(int) override {}
    void MakeSelectedSettingCurrent() override {}
    void HandleQuitKey() override {}
    void PostCloseWindow() override {}
    void TogglePage() override {}
    CRawImageFile* file = nullptr;
    int updates = 0;
};

TEST(InfoLists, ASettingsListMatchingTheFileIsRebuiltOnlyWhenForced) {
    CInfoScanFolder folder;
    ASSERT_TRUE(folder.Write("scan01.ruv", {"A", "B", "C"}));
    CRawImageFile file(folder.Spec("scan01.ruv"));
    CListOwner owner;
    owner.file = &file;
    CSettingsList list;
    list.SetOwner(&owner);
    list.Refresh(false);
    ASSERT_EQ(list.GetCount(), 3);
    list.item(1)->setSelected(true);

    list.Refresh(false);
    EXPECT_TRUE(list.IsSelected(1)) << "the same number of lines: nothing rebuilt";
    list.Refresh(true);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_FALSE(list.IsSelected(1)) << "forced: the lines were made anew";

    file.AddSetting(new CImageSetting(new CImageCorrection, new CImageDescription));
    list.Refresh(false);
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.MeasureItem(0), 18);
    EXPECT_EQ(list.GetItem(0), nullptr) << "settings lines carry no data";

    list.SelectSetting(2);
    EXPECT_TRUE(list.IsSelected(2));
    EXPECT_EQ(file.GetSetting(2)->GetMark(), 1);
    list.SelectSetting(7); // no such setting
    EXPECT_EQ(list.GetFirstSelected(), 2);
}

} // namespace info_lists_test
