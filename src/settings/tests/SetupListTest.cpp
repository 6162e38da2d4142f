// Setup lists as the correction-part presets use them: loading, ids and order, menu lines
// with separators, unique names, deleting, the family switch and the part files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SetupFiles.h"
#include "settings/ImageCorrection.h"
#include "settings/SetupHandlerPart.h"

namespace {

using namespace scratch;

struct Line {
    std::int32_t id;
    std::string name;
    bool user;
};

std::vector<Line> MenuLines(CSetupListHandler& list, bool listedOnly = false, std::int16_t filmType = -1) {
    std::vector<Line> lines;
    const int count = list.CountMenuItems(listedOnly, filmType);
    for (int line = 1; line <= count; ++line) {
        Line l{};
        EXPECT_TRUE(list.GetMenuItem(line, l.id, l.name, l.user, listedOnly, filmType));
        lines.push_back(l);
    }
    return lines;
}

std::vector<std::string> SetupListNames(const CSetupListHandler& list) {
    std::vector<std::string> names;
    for (const SetupEntry& entry : *list.GetEntries())
        names.push_back(entry.name);
    return names;
}

class PresetListTest : public ScratchFoldersTest {
protected:
    fs::path StandardPart() const { return Standard() / "Sharpen"; }
    fs::path UserPart() const { return User() / "Sharpen"; }
};

TEST_F(PresetListTest, EmptyListAnswersNothing) {
    CSetupHandlerPart list("Sharpen");
    list.LoadList();
    EXPECT_EQ(list.GetDefaultSetupId(), -1);
    EXPECT_EQ(list.FirstListedEntryId(), -1);
    EXPECT_EQ(list.CountMenuItems(false, -1), 0);
    EXPECT_EQ(list.NextFreeId(), 1);
    // Loading makes the user folder of the part, and only that one.
    EXPECT_TRUE(fs::is_directory(UserPart()));
    EXPECT_FALSE(fs::exists(StandardPart()));
}

TEST_F(PresetListTest, TwoGroupsOfTwoGiveSixMenuLines) {
    WriteKeyDocument(StandardPart() / "Soft.xml");
    WriteKeyDocument(StandardPart() / "Hard.xml");
    WriteKeyDocument(UserPart() / "Mine.xml");
    WriteKeyDocument(UserPart() / "Also mine.xml");
    CSetupHandlerPart list("Sharpen");
    list.LoadList();

    const std::vector<Line> lines = MenuLines(list);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].id, CSetupListHandler::kSeparatorId);
    EXPECT_EQ(lines[0].name, "=== Standard ===");
    EXPECT_FALSE(lines[0].user);
    EXPECT_EQ(lines[1].name, "Hard");
    EXPECT_EQ(lines[2].name, "Soft");
    EXPECT_FALSE(lines[2].user);
    EXPECT_EQ(lines[3].id, CSetupListHandler::kSeparatorId);
    EXPECT_EQ(lines[3].name, "=== User defined ===");
    EXPECT_EQ(lines[4].name, "Also mine");
    EXPECT_TRUE(lines[4].user);
    EXPECT_EQ(lines[5].name, "Mine");

    std::int32_t id = 12345;
    std::string name = "unchanged";
    bool user = true;
    EXPECT_FALSE(list.GetMenuItem(7, id, name, user, false, -1));
    EXPECT_FALSE(list.GetMenuItem(0, id, name, user, false, -1));
    EXPECT_EQ(id, 12345);
    EXPECT_EQ(name, "unchanged");
}

TEST_F(PresetListTest, OrderIsGroupSortKeyUpperCaseNameThenId) {
    WriteKeyDocument(StandardPart() / "zeta.xml", "a");
    WriteKeyDocument(StandardPart() / "Alpha.xml", "b");
    WriteKeyDocument(StandardPart() / "beta.xml");
    WriteKeyDocument(StandardPart() / "BETA.xml");
    WriteKeyDocument(StandardPart() / "Gamma.xml", "", 1);
    WriteKeyDocument(UserPart() / "aaa.xml", "");
    CSetupHandlerPart list("Sharpen");
    list.LoadList();

    // Entries without a sort key come first; "BETA" and "beta" compare equal in upper case
    // and keep the order of their ids (the folder lists "BETA.xml" before "beta.xml").
    EXPECT_EQ(SetupListNames(list), (std::vector<std::string>{"BETA", "beta", "Gamma", "zeta", "Alpha", "aaa"}));
    const auto& entries = *list.GetEntries();
    EXPECT_LT(entries[0].id, entries[1].id);
    EXPECT_EQ(list.GetDefaultSetupId(), list.FindSetupId("Gamma", false));
    EXPECT_EQ(list.FirstListedEntryId(), entries[0].id);
    EXPECT_EQ(list.FindSetupId("aaa", true), entries[5].id);
    EXPECT_EQ(list.FindSetupId("aaa", false), -1);
}

TEST_F(PresetListTest, OnlyKeyDocumentsCount) {
    WriteKeyDocument(StandardPart() / "Good.xml");
    WriteKeyDocument(StandardPart() / "Upper.XML");
    WriteKeyDocument(StandardPart() / ".xml");
    WriteFile(StandardPart() / "Old.set", BinarySetupBytes());
    CSetupHandlerPart list("Sharpen");
    list.LoadList();
    EXPECT_EQ(SetupListNames(list), std::vector<std::string>{"Good"});
}

TEST_F(PresetListTest, UniqueNames) {
    WriteKeyDocument(StandardPart() / "Standard only.xml");
    WriteKeyDocument(UserPart() / "Taken.xml");
    for (int n = 1; n <= 50; ++n)
        WriteKeyDocument(UserPart() / ("Full#" + std::to_string(n) + ".xml"));
    WriteKeyDocument(UserPart() / "Full.xml");
    CSetupHandlerPart list("Sharpen");
    list.LoadList();

    const struct {
        const char* typed;
        const char* unique;
    } cases[] = {
        {"a:b/c\\d.set", "a-b-c-d"},
        {"Name.set.xml", "Name"},
        {"Name.SET", "Name.SET"},
        {"Taken", "Taken#1"},
        {"Full", ""},
        {"Standard only", "Standard only"},
        {".set", ""},
        {"..", "--"},
        {".hidden", "-hidden"},
        {"../../up", "---..-up"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list.MakeUniqueName(c.typed), c.unique) << c.typed;
}

TEST_F(PresetListTest, DeletingTouchesOnlyUserFiles) {
    WriteKeyDocument(StandardPart() / "Builtin.xml");
    WriteKeyDocument(UserPart() / "Mine.xml");
    WriteKeyDocument(UserPart() / "Gone.xml");
    CSetupHandlerPart list("Sharpen");
    list.LoadList();
    const std::int32_t builtin = list.FindSetupId("Builtin", false);
    const std::int32_t mine = list.FindSetupId("Mine", true);

    EXPECT_EQ(list.DeleteSetup(builtin), -1);
    EXPECT_TRUE(fs::exists(StandardPart() / "Builtin.xml"));
    EXPECT_EQ(list.DeleteSetup(mine), 0);
    EXPECT_FALSE(fs::exists(UserPart() / "Mine.xml"));
    EXPECT_EQ(list.FindSetupId("Mine", true), -1);
    EXPECT_EQ(list.DeleteSetup(mine), -1);

    // A listed file that vanished gives the factory's -39 and stays listed.
    const std::int32_t gone = list.FindSetupId("Gone", true);
    ASSERT_NE(gone, -1);
    fs::remove(UserPart() / "Gone.xml");
    EXPECT_EQ(list.DeleteSetup(gone), -39);
    EXPECT_EQ(list.FindSetupId("Gone", true), gone);
}

TEST_F(PresetListTest, SavedPartIsListedAndReadBack) {
    CSetupHandlerPart list("Sharpen");
    list.LoadList();
    CImageCorrection correction;
    correction.m_saturation = 42;
    correction.m_filmType = 2;
    std::int32_t id = -1;
    ASSERT_EQ(list.SaveCorrectionPartAs("Vivid", id, 3, &correction), 0);
    EXPECT_EQ(id, 1);
    const std::string text = ReadFile(UserPart() / "Vivid.xml");
    EXPECT_NE(text.find("<key>Saturation</key>"), std::string::npos);
    // Only part 3 is in the file.
    EXPECT_EQ(text.find("<key>Contrast</key>"), std::string::npos);

    CImageCorrection target;
    EXPECT_EQ(list.ReadEntryPart(id, 3, &target, true), 0);
    EXPECT_EQ(target.m_saturation, 42);
    // A part number outside 0 to 17 reads the file and changes nothing.
    CImageCorrection untouched;
    EXPECT_EQ(list.ReadEntryPart(id, 18, &untouched, true), 0);
    EXPECT_TRUE(untouched == CImageCorrection());
    EXPECT_EQ(list.ReadEntryPart(999, 3, &untouched, true), -1);
    EXPECT_TRUE(list.IsUserDefined(id));
    EXPECT_EQ(list.GetEntries()->back().filmType, 2);
}

TEST_F(PresetListTest, NamesThatLeaveTheFolderAreRefused) {
    CSetupHandlerPart list("Sharpen");
    list.LoadList();
    CImageCorrection correction;
    for (const char* name : {"../escape", "sub/name", "..", ".hidden", ""}) {
        std::int32_t id = 7;
        EXPECT_EQ(list.SaveCorrectionPartAs(name, id, 3, &correction), -1) << name;
        EXPECT_EQ(id, -1);
        EXPECT_EQ(list.CreateEntryStream(name), nullptr) << name;
    }
    EXPECT_FALSE(fs::exists(User() / "escape.xml"));
    EXPECT_TRUE(fs::is_empty(UserPart()));
    EXPECT_EQ(list.CountMenuItems(false, -1), 0);

    WriteKeyDocument(UserPart() / "Mine.xml");
    CSetupHandlerPart reloaded("Sharpen");
    reloaded.LoadList();
    const std::int32_t id = reloaded.FindSetupId("Mine", true);
    reloaded.RenameEntry(id, "../../Mine.xml", "Mine");
    EXPECT_EQ(reloaded.GetEntryFileSpec(id).GetName(), "Mine.xml");
    reloaded.RenameEntry(id, "Yours.xml", "Yours");
    EXPECT_EQ(reloaded.GetEntryFileSpec(id).GetName(), "Yours.xml");
    EXPECT_EQ(reloaded.GetEntryName(id), "Yours");
}

TEST_F(PresetListTest, FamiliesKeepTheirOwnLists) {
    WriteKeyDocument(StandardPart() / "Scanner.xml");
    WriteKeyDocument(Standard("Gantrel") / "Sharpen" / "Camera.xml");
    CSetupHandlerPart list("Sharpen");
    list.LoadList();
    const SetupEntry* scannerList = list.GetEntries()->data();
    EXPECT_EQ(SetupListNames(list), std::vector<std::string>{"Scanner"});

    list.SelectSetupFamily(CSetupHandlerPart::kCameraFamily);
    EXPECT_FALSE(list.HasList());
    list.LoadList();
    EXPECT_EQ(SetupListNames(list), std::vector<std::string>{"Camera"});

    // Back in the scanner family the same list returns without reading the folders again.
    fs::remove(StandardPart() / "Scanner.xml");
    list.SelectSetupFamily(CSetupHandlerPart::kScannerFamily);
    list.LoadList();
    EXPECT_EQ(list.GetEntries()->data(), scannerList);
    EXPECT_EQ(SetupListNames(list), std::vector<std::string>{"Scanner"});
}

TEST_F(PresetListTest, UnreadableSortInfoLeavesTheEntryAtItsDefaults) {
    WriteFile(StandardPart() / "Broken.xml", "<plist><dict><key>SortKey");
    WriteFile(StandardPart() / "Empty.xml", "");
    WriteKeyDocument(StandardPart() / "Fine.xml", "a", 1);
    CSetupHandlerPart list("Sharpen");
    list.LoadList();
    EXPECT_EQ(SetupListNames(list), (std::vector<std::string>{"Broken", "Empty", "Fine"}));
    CImageCorrection correction;
    EXPECT_EQ(list.ReadEntryPart(list.FindSetupId("Empty", false), 3, &correction, true), -1);
}

} // namespace
