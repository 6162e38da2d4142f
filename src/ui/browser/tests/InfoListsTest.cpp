// The keyword and settings lists of the information window: the texts of a settings line, a
// failing deletion in the middle of a selection, and a settings list that is rebuilt only
// when its line count no longer matches the file.
#include <gtest/gtest.h>

#include <set>

#include <QTest>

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
    void DeleteSelectedSettings() override { calls.push_back("delete"); }
    void LoadSelectedSetting(int line) override { calls.push_back("load " + std::to_string(line)); }
    void MakeSelectedSettingCurrent() override { calls.push_back("current"); }
    void HandleQuitKey() override { calls.push_back("quit"); }
    void PostCloseWindow() override { calls.push_back("close"); }
    void TogglePage() override { calls.push_back("page"); }
    CRawImageFile* file = nullptr;
    int updates = 0;
    std::vector<std::string> calls;
};

TEST(InfoLists, KeysOfTheListsReachTheirWindow) {
    CInfoScanFolder folder;
    ASSERT_TRUE(folder.Write("scan01.ruv", {"A", "B", "C"}));
    CRawImageFile file(folder.Spec("scan01.ruv"));
    CListOwner owner;
    owner.file = &file;
    CSettingsList settings;
    settings.SetOwner(&owner);
    settings.Refresh(true);
    settings.item(2)->setSelected(true);
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* call;
    };
    for (const Case& c : {Case{Qt::Key_Delete, Qt::NoModifier, "delete"}, Case{Qt::Key_Backspace, Qt::NoModifier, "delete"},
                          Case{Qt::Key_Plus, Qt::NoModifier, "load 2"}, Case{Qt::Key_M, Qt::NoModifier, "current"},
                          Case{Qt::Key_F10, Qt::NoModifier, "page"}, Case{Qt::Key_W, Qt::ControlModifier, "close"},
                          Case{Qt::Key_Q, Qt::ControlModifier, "quit"}}) {
        owner.calls.clear();
        QTest::keyClick(&settings, static_cast<Qt::Key>(c.key), c.modifiers);
        EXPECT_EQ(owner.calls, std::vector<std::string>{c.call}) << c.key;
    }
    QTest::keyClick(&settings, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(settings.GetFirstSelected(), 0);
    for (int line = 0; line < 3; ++line)
        EXPECT_EQ(file.GetSetting(line)->GetMark(), 1) << line;

    CKeywordList keywords;
    keywords.SetOwner(&owner);
    keywords.AddKeyword("sea");
    keywords.AddKeyword("sky");
    QTest::keyClick(&keywords, Qt::Key_A);
    EXPECT_EQ(keywords.GetFirstSelected(), -1) << "A alone is swallowed";
    QTest::keyClick(&keywords, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(keywords.IsSelected(0) && keywords.IsSelected(1));
    owner.calls.clear();
    QTest::keyClick(&keywords, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(owner.calls, std::vector<std::string>{"close"});
    // A last key without modifiers, so that no later test finds Ctrl held.
    QTest::keyClick(&keywords, Qt::Key_Escape);
    keywords.RemoveAllItems();
}

TEST(InfoLists, KeywordLinesShowTheirBytesInTheListsEncoding) {
    struct Case {
        bool utf8;
        std::string bytes;
        QString shown;
    } cases[] = {
        {false, "caf\xE9", QString::fromUtf8("caf\u00E9")},        // a file's IPTC block: Windows-1252
        {true, "caf\xC3\xA9", QString::fromUtf8("caf\u00E9")},    // the modify dialog's UTF-8
        {true, "caf\xE9", QString::fromUtf8("caf\uFFFD")},        // bytes that do not decode show replaced
        {false, "\x80", QString::fromUtf8("\u20AC")},
        {false, "caf\xC3\xA9", QString::fromUtf8("caf\u00E9")}, // written as UTF-8 by an older modify run
    };
    for (const Case& c : cases) {
        CKeywordList keywords;
        keywords.SetUtf8Keywords(c.utf8);
        ASSERT_EQ(keywords.AddKeyword(c.bytes), 0);
        EXPECT_EQ(keywords.GetKeywordText(0), c.shown) << c.bytes;
        EXPECT_TRUE(keywords.GetKeywordText(5).isEmpty());
        keywords.RemoveAllItems();
    }
}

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
