// The custom setup menu window over a setup list of two categories: never an empty menu,
// category lines never selected by clicks, Ctrl+A or arrows, a double click on a category
// selecting its setups, Cancel keeping and OK (after the default button) applying, the include
// button's text, and the stored window rectangle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QTest>

#include "core/FileSpec.h"
#include "ui/kit/PPToolTip.h"
#include "core/MessageBox.h"
#include "settings/MessageFactory.h"
#include "settings/SetupListHandler.h"
#include "ui/service/SetupMenuWindow.h"

namespace {

namespace fs = std::filesystem;

// A setup list of two categories whose menu lines are a title line and its setups each.
class CTwoCategoryHandler : public CSetupListHandler {
public:
    CTwoCategoryHandler() {
        for (int category = 0; category < 2; ++category)
            for (int i = 0; i < 3; ++i) {
                CFileSpec file;
                file.SetName("setup" + std::to_string(category) + std::to_string(i) + ".xml");
                AddEntry(file, std::string(category ? "User " : "Scan ") + std::to_string(i), std::int16_t(category), -1);
            }
        for (const SetupEntry& entry : *GetEntries())
            lines.push_back(entry.id);
        lines.insert(lines.begin() + 3, CCustomSetupEntry::kTitleLineId);
        lines.insert(lines.begin(), CCustomSetupEntry::kTitleLineId);
        // Setups 2 and 5 are not listed by default; the current states differ from it.
        accepted = {lines[1], lines[2], lines[5], lines[6]};
        SetEntryListed(lines[2], false);
        SetEntryListed(lines[3], true);
    }
    std::string GetUserCategoryName() override { return "User"; }
    std::string GetCategoryTitle(std::int16_t category, bool) override { return category ? "User" : "Scan"; }
    bool GetSetupFolder(std::int16_t, CFileSpec&, const std::string&, bool) override { return false; }
    bool GetNewSetupSpec(CFileSpec&, const std::string&) override { return false; }
    std::int16_t GetUserCategory() override { return 1; }
    std::int16_t CountMenuItems(bool, std::int16_t) override { return std::int16_t(lines.size()); }
    bool GetMenuItem(int line, std::int32_t& id, std::string& name, bool& user, bool, std::int16_t) override {
        if (line < 1 || line > int(lines.size()))
            return false;
        id = lines[line - 1];
        name = id == CCustomSetupEntry::kTitleLineId ? (line == 1 ? "Scan" : "User") : GetEntryName(id);
        user = line > 4;
        return true;
    }
    bool IsEntryAccepted(std::int32_t id) override { return accepted.count(id) != 0; }
    std::int32_t GetDefaultSetupId() override { return defaultId; }
    void SaveMenuSelection() override { ++stores; }
    std::vector<bool> Listed() {
        std::vector<bool> listed;
        for (std::int32_t id : lines)
            if (id != CCustomSetupEntry::kTitleLineId)
                listed.push_back(IsEntryListed(id));
        return listed;
    }

    std::vector<std::int32_t> lines;
    std::set<std::int32_t> accepted;
    std::int32_t defaultId = -1;
    int stores = 0;
};

class CNumberedMessages : public CMessageFactory {
public:
    std::string GetMessage(std::int16_t section, int number) override {
        return "message " + std::to_string(section) + "." + std::to_string(number);
    }
    std::u16string GetMessageW(std::int16_t section, int number) override {
        const std::string text = GetMessage(section, number);
        return std::u16string(text.begin(), text.end());
    }
    int ShowError(const std::string&) override { return 0; }
    bool AskYesNo(const std::string&) override { return false; }
    CProgress* CreateProgress() override { return nullptr; }
};

class CTestSetupMenuWindow : public CSetupMenuWindow {
public:
    using CSetupMenuWindow::CSetupMenuWindow;
    std::string iniPath;

protected:
    std::string GetRectIniPath() const override { return iniPath; }
};

class SetupMenuWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageBoxPresenter(&boxes);
        previousMessages = GetMessageFactory();
        SetMessageFactory(&messages);
        folder = fs::temp_directory_path() / "vantrel-setup-menu-test";
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(folder / "UserLinks.ini") << "[Other]\nKey=1\n";
        window = std::make_unique<CTestSetupMenuWindow>(&handler, handler.lines[4], nullptr);
        window->iniPath = (folder / "UserLinks.ini").string();
        ASSERT_TRUE(window->Create(CSetupMenuWindow::kTemplateId, nullptr));
        window->show();
        list = window->GetList();
    }
    void TearDown() override {
        window.reset();
        SetMessageFactory(previousMessages);
        SetMessageBoxPresenter(nullptr);
        fs::remove_all(folder);
    }
    std::vector<int> Selection() {
        std::vector<int> selection;
        list->GetSelection(selection);
        return selection;
    }
    QPoint LinePoint(int line) { return QPoint(20, line * CCustomSetupList::kItemHeight + 5); }

    CTwoCategoryHandler handler;
    CHeadlessMessageBoxPresenter boxes;
    CNumberedMessages messages;
    CMessageFactory* previousMessages = nullptr;
    fs::path folder;
    std::unique_ptr<CTestSetupMenuWindow> window;
    CCustomSetupList* list = nullptr;
};

TEST_F(SetupMenuWindowTest, ListsEverySetupUnderItsCategoryWithItsListedState) {
    ASSERT_EQ(list->GetCount(), 8);
    EXPECT_TRUE(list->IsSeparatorLine(0));
    EXPECT_TRUE(list->IsSeparatorLine(4));
    EXPECT_FALSE(list->IsSeparatorLine(8));
    const bool listed[] = {false, true, false, true, false, true, true, true};
    for (int line = 0; line < 8; ++line)
        EXPECT_EQ(list->GetEntry(line)->m_bShown, listed[line]) << line;
    EXPECT_FALSE(list->IsAllDefault());
    EXPECT_TRUE(window->GetDefaultButton()->isEnabled());
}

TEST_F(SetupMenuWindowTest, ExcludingEverySetupRelistsTheDefaultOrTheLastSetup) {
    struct Case {
        bool hasDefault;
        int relistedLine;
    };
    for (const Case c : {Case{true, 2}, Case{false, 7}}) {
        handler.defaultId = c.hasDefault ? handler.lines[2] : 9999;
        window->OnDefault();
        // Exclude every listed setup line by line.
        std::vector<int> listedLines;
        for (int line = 0; line < list->GetCount(); ++line)
            if (!list->IsSeparatorLine(line) && list->GetEntry(line)->m_bShown)
                listedLines.push_back(line);
        for (int line : listedLines) {
            list->DeselectAll();
            list->item(line)->setSelected(true);
            window->OnInclude();
        }
        const std::vector<CMessageBoxRequest> shown = boxes.TakeShown();
        ASSERT_EQ(shown.size(), 1u) << c.hasDefault;
        EXPECT_EQ(shown[0].m_text, u"The setup list can't be empty!. The default setup is selected.");
        int listed = 0;
        for (int line = 0; line < list->GetCount(); ++line)
            listed += !list->IsSeparatorLine(line) && list->GetEntry(line)->m_bShown ? 1 : 0;
        EXPECT_EQ(listed, 1);
        EXPECT_TRUE(list->GetEntry(c.relistedLine)->m_bShown) << c.hasDefault;
    }
}

// A setup line reaches the screen in the list's own background colour (RGB ED F3 FE),
// drawn off screen and put onto the list in one piece.
TEST_F(SetupMenuWindowTest, ASetupLineIsPaintedInTheListsBackgroundColour) {
    list->DeselectAll();
    const QImage shown = list->viewport()->grab().toImage();
    const QPoint blank(list->viewport()->width() - 4, 5 * CCustomSetupList::kItemHeight + 3);
    EXPECT_EQ(QColor(shown.pixel(blank)), QColor(0xED, 0xF3, 0xFE));
}

TEST_F(SetupMenuWindowTest, CategoryLinesAreNeverSelected) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, LinePoint(0));
    EXPECT_TRUE(Selection().empty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, LinePoint(5));
    EXPECT_EQ(Selection(), std::vector<int>{5});

    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Selection(), (std::vector<int>{1, 2, 3, 5, 6, 7}));

    list->DeselectAll();
    list->setCurrentRow(1);
    for (int step = 0; step < 8; ++step) {
        QTest::keyClick(list, step < 4 ? Qt::Key_Down : Qt::Key_Up);
        for (int line : Selection())
            EXPECT_FALSE(list->IsSeparatorLine(line)) << step;
    }

    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, LinePoint(4));
    EXPECT_EQ(Selection(), (std::vector<int>{5, 6, 7}));
}

TEST_F(SetupMenuWindowTest, IncludeButtonTextFollowsTheFirstSelectedSetup) {
    EXPECT_EQ(window->GetIncludeButton()->text(), QStringLiteral("message 9.12")); // nothing selected
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, LinePoint(2));         // not listed
    EXPECT_EQ(window->GetIncludeButton()->text(), QStringLiteral("message 9.11"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, LinePoint(1)); // listed
    EXPECT_EQ(window->GetIncludeButton()->text(), QStringLiteral("message 9.12"));
    // A double click on a setup toggles it.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, LinePoint(2));
    EXPECT_TRUE(list->GetEntry(2)->m_bShown);
    EXPECT_EQ(window->GetIncludeButton()->text(), QStringLiteral("message 9.12"));
}

TEST_F(SetupMenuWindowTest, CancelKeepsOkAppliesTheDefaultsAndBothStoreTheRectangle) {
    const std::vector<bool> before = handler.Listed();
    list->item(1)->setSelected(true);
    window->OnInclude();
    window->OnCancel();
    EXPECT_EQ(handler.Listed(), before);
    EXPECT_EQ(handler.stores, 0);
    const auto readIni = [this] {
        std::ifstream in(folder / "UserLinks.ini");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string ini = readIni();
    for (const char* key : {"[CustomSetupMenuSection]", "CustomSetupMenuLeft=", "CustomSetupMenuTopKey=",
                            "CustomSetupMenuRightKey=", "CustomSetupMenuBottomKey=", "[Other]"})
        EXPECT_NE(ini.find(key), std::string::npos) << key;

    fs::remove(folder / "UserLinks.ini");
    std::ofstream(folder / "UserLinks.ini") << "[Other]\nKey=1\n";
    window->OnDefault();
    EXPECT_FALSE(window->GetDefaultButton()->isEnabled());
    window->OnOK();
    EXPECT_EQ(handler.Listed(), (std::vector<bool>{true, true, false, true, true, false}));
    EXPECT_EQ(handler.stores, 1);
    ini = readIni();
    EXPECT_NE(ini.find("CustomSetupMenuBottomKey="), std::string::npos);
}

TEST_F(SetupMenuWindowTest, AStoredRectangleIsNormalisedAndWidenedToTheMinimumWidth) {
    const int minimum = window->GetMinimumWidth();
    ASSERT_GE(minimum, 100);
    // Right and left swapped, 40 pixels wide.
    std::ofstream(folder / "UserLinks.ini") << "[CustomSetupMenuSection]\nCustomSetupMenuLeft=140\n"
                                               "CustomSetupMenuTopKey=60\nCustomSetupMenuRightKey=100\n"
                                               "CustomSetupMenuBottomKey=360\n";
    CTestSetupMenuWindow restored(&handler, handler.lines[4], nullptr);
    restored.iniPath = (folder / "UserLinks.ini").string();
    restored.resize(minimum, 300);
    ASSERT_TRUE(restored.Create(CSetupMenuWindow::kTemplateId, nullptr));
    // The stored rectangle is the frame's: shown, the frame stands there at that height.
    restored.show();
    QCoreApplication::processEvents();
    const QRect frame = restored.frameGeometry();
    EXPECT_EQ(frame.topLeft(), QPoint(100, 60));
    EXPECT_GE(restored.width(), restored.GetMinimumWidth());
    EXPECT_EQ(frame.height(), 300);
}

TEST_F(SetupMenuWindowTest, OnlyANameOfAtLeast250PixelsGetsATip) {
    handler.RenameEntry(handler.lines[5], "long.xml", std::string(120, 'W'));
    window->OnDefault();
    ASSERT_GE(QFontMetrics(list->font()).horizontalAdvance(QString(120, QLatin1Char('W'))), 250);
    const QString longTip = window->GetSetupToolTip()->ShowTipAt(list, list->viewport()->mapToGlobal(LinePoint(5)));
    EXPECT_TRUE(longTip.contains(QStringLiteral("WWWW")));
    EXPECT_EQ(window->GetSetupToolTip()->GetLastShownPoint(),
              list->viewport()->mapToGlobal(list->visualItemRect(list->item(5)).topLeft() + QPoint(32, 0)));
    EXPECT_TRUE(window->GetSetupToolTip()->ShowTipAt(list, list->viewport()->mapToGlobal(LinePoint(6))).isEmpty());
    EXPECT_TRUE(window->GetSetupToolTip()->ShowTipAt(list, list->viewport()->mapToGlobal(LinePoint(0))).isEmpty());
}

} // namespace
