#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/MenuHelpers.h"

namespace {

QStringList Texts(const QWidget* menu) {
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

QList<int> Commands(const QWidget* menu) {
    QList<int> commands;
    for (QAction* action : menu->actions())
        commands << GetActionCommand(action);
    return commands;
}

// A main window whose menu bar has File (New 100, Update 33063, Quit 102) and Tools
// (Options 200, a sub-menu More with Deep 300 and a second Options 301 text).
class MainMenuTest : public testing::Test {
protected:
    void SetUp() override {
        m_main = std::make_unique<QMainWindow>();
        QMenuBar* bar = m_main->menuBar();
        m_file = bar->addMenu(QStringLiteral("File"));
        AppendMenuItem(0, m_file, 100, QStringLiteral("New"));
        AppendMenuItem(0, m_file, kSystemUpdateAnchorCommand, QStringLiteral("Update"));
        AppendMenuItem(0, m_file, 102, QStringLiteral("Quit"));
        m_tools = bar->addMenu(QStringLiteral("Tools"));
        AppendMenuItem(0, m_tools, 200, QStringLiteral("Options"));
        m_more = m_tools->addMenu(QStringLiteral("More"));
        AppendMenuItem(0, m_more, 300, QStringLiteral("Deep"));
        AppendMenuItem(0, m_more, 200, QStringLiteral("Options again"));
        SetAppMainWindow(m_main.get());
    }
    void TearDown() override { SetAppMainWindow(nullptr); }

    std::unique_ptr<QMainWindow> m_main;
    QMenu* m_file = nullptr;
    QMenu* m_tools = nullptr;
    QMenu* m_more = nullptr;
};

} // namespace

TEST(MenuHelpers, TrimMenuItemsKeepsTheFirstTwoAndWhatFollowsN) {
    QMenu menu;
    for (int i = 0; i < 6; ++i)
        AppendMenuItem(0, &menu, 10 + i, QString::number(i));
    EXPECT_EQ(TrimMenuItems(4, &menu), 3);
    EXPECT_EQ(Texts(&menu), (QStringList{"0", "1", "5"}));

    // Too few items, or n below 2: nothing is removed.
    QMenu small;
    for (int i = 0; i < 3; ++i)
        AppendMenuItem(0, &small, i, QString::number(i));
    EXPECT_EQ(TrimMenuItems(4, &small), 3);
    EXPECT_EQ(TrimMenuItems(1, &small), 3);
    EXPECT_EQ(TrimMenuItems(4, nullptr), 0);
    EXPECT_EQ(RemoveMenuItemAt(7, &small), 3);
    EXPECT_EQ(RemoveMenuItemAt(0, &small), 2);
}

TEST(MenuHelpers, ItemsKeepTheirCommandsAndSubMenus) {
    QMenu menu;
    // The owner-draw flag has no meaning for a plain menu: the item is a text item.
    ASSERT_TRUE(AppendMenuItem(MF_OWNERDRAW | MF_GRAYED, &menu, 7, QStringLiteral("Seven")));
    QMenu* sub = menu.addMenu(QStringLiteral("Sub"));
    sub->menuAction()->setData(8);
    AppendMenuItem(0, sub, 9, QStringLiteral("Nine"));
    ASSERT_TRUE(InsertMenuItem(MF_BYPOSITION, &menu, 0, 6, QStringLiteral("Six")));
    EXPECT_EQ(Commands(&menu), (QList<int>{6, 7, 8}));
    EXPECT_FALSE(menu.actions()[1]->isEnabled());
    EXPECT_FALSE(menu.actions()[1]->isSeparator());

    // Renaming by position keeps the command and the sub-menu.
    EXPECT_TRUE(SetMenuItemText(&menu, 2, QStringLiteral("Renamed"), MF_BYPOSITION));
    EXPECT_EQ(menu.actions()[2]->menu(), sub);
    EXPECT_EQ(GetActionCommand(menu.actions()[2]), 8);
    QString text = QStringLiteral("old");
    EXPECT_EQ(GetMenuItemText(&menu, 2, text, MF_BYPOSITION), 7);
    EXPECT_EQ(text, QStringLiteral("Renamed"));
    // By command the search goes into sub-menus; a missing item empties the text.
    EXPECT_EQ(GetMenuItemText(&menu, 9, text, MF_BYCOMMAND), 4);
    EXPECT_EQ(text, QStringLiteral("Nine"));
    EXPECT_EQ(GetMenuItemText(&menu, 99, text, MF_BYCOMMAND), 0);
    EXPECT_TRUE(text.isEmpty());

    EXPECT_TRUE(ModifyMenuItem(MF_BYCOMMAND | MF_CHECKED, &menu, 6, 60, QStringLiteral("Sixty")));
    EXPECT_EQ(IndexOfCommand(&menu, 60), 0);
    EXPECT_TRUE(menu.actions()[0]->isChecked());
    EXPECT_TRUE(RemoveMenuItem(MF_BYCOMMAND, &menu, 9));
    EXPECT_TRUE(sub->actions().isEmpty());
    EXPECT_FALSE(DeleteMenuItem(&menu, 9));
    EXPECT_FALSE(AppendMenuItem(0, nullptr, 1, QStringLiteral("x")));
}

TEST(MenuHelpers, FindMenuItemByTextIgnoresCase) {
    QMenu menu;
    AppendMenuItem(0, &menu, 1, QStringLiteral("Open"));
    AppendMenuItem(0, &menu, 2, QStringLiteral("Save As"));
    EXPECT_EQ(FindMenuItemByText(&menu, QStringLiteral("save as")), 1);
    EXPECT_EQ(FindMenuItemByText(&menu, QStringLiteral("Save")), -1);
    EXPECT_EQ(FindMenuItemByText(&menu, QString()), -1);
    EXPECT_EQ(FindMenuItemByText(nullptr, QStringLiteral("Open")), -1);
}

TEST_F(MainMenuTest, SearchesGoDepthFirstThroughTheMainMenu) {
    QWidget* owner = nullptr;
    EXPECT_EQ(FindMenuItemPosition(m_main->menuBar(), 300, &owner), 0);
    EXPECT_EQ(owner, m_more);
    EXPECT_EQ(FindMainMenuItemOwner(102), m_file);
    EXPECT_EQ(FindMainMenuItemOwner(999), nullptr);
    EXPECT_EQ(FindSubmenuWithCommand(nullptr, 300), m_more);
    EXPECT_EQ(FindSubmenuWithCommand(nullptr, 200), m_tools);

    std::map<int, QString> texts;
    EXPECT_EQ(CollectMenuTexts(texts), 5);
    EXPECT_EQ(texts[200], QStringLiteral("Options")); // the first text found is kept

    std::vector<int> commands{1, 2, 3};
    EXPECT_EQ(CollectMenuCommandIds(commands), 6);
    EXPECT_EQ(commands.front(), 100);
    // The next number no item uses.
    std::vector<int> used;
    EXPECT_EQ(NextFreeCommandId(100, used), 101);
    EXPECT_EQ(NextFreeCommandId(300, used), 301);

    m_file->actions()[2]->setEnabled(false);
    EXPECT_TRUE(IsMainMenuCommandDisabled(102));
    EXPECT_FALSE(IsMainMenuCommandDisabled(100));
}

TEST_F(MainMenuTest, SystemUpdateCommandIsInsertedOnceBeforeItsAnchor) {
    AddMainMenuCommand(QStringLiteral("System update..."));
    AddMainMenuCommand(QStringLiteral("System update..."));
    EXPECT_EQ(Commands(m_file), (QList<int>{100, kSystemUpdateCommand, kSystemUpdateAnchorCommand, 102}));
    RemoveMainMenuCommand();
    EXPECT_EQ(Commands(m_file), (QList<int>{100, kSystemUpdateAnchorCommand, 102}));
    RemoveMainMenuCommand(); // nothing left to remove
    EXPECT_EQ(m_file->actions().size(), 3);

    InsertSeparatorNear(100, true);
    EXPECT_EQ(Texts(m_file), (QStringList{"New", "-", "Update", "Quit"}));
    RemoveItemNear(kSystemUpdateAnchorCommand, false);
    EXPECT_EQ(Texts(m_file), (QStringList{"New", "Update", "Quit"}));
    RemoveItemNear(100, false); // no item before the first one
    EXPECT_EQ(m_file->actions().size(), 3);
}

TEST(MenuHelpers, CopyMenuReplacesTheTargetWithTheSourceItems) {
    QMenu source;
    AppendMenuItem(MF_CHECKED, &source, 1, QStringLiteral("One"));
    AppendMenuItem(MF_SEPARATOR, &source, 0, QString());
    QMenu* sub = source.addMenu(QStringLiteral("Sub"));
    AppendMenuItem(MF_GRAYED, sub, 2, QStringLiteral("Two"));
    QMenu target;
    AppendMenuItem(0, &target, 50, QStringLiteral("Old"));
    ASSERT_TRUE(CopyMenu(&target, &source));
    EXPECT_EQ(Texts(&target), (QStringList{"One", "-", "Sub"}));
    EXPECT_TRUE(target.actions()[0]->isChecked());
    QMenu* copied = target.actions()[2]->menu();
    ASSERT_NE(copied, nullptr);
    ASSERT_NE(copied, sub);
    EXPECT_EQ(Commands(copied), (QList<int>{2}));
    EXPECT_FALSE(copied->actions()[0]->isEnabled());
}

TEST_F(MainMenuTest, AnItemsKeyFollowsItsTextAndTriggersItWhileEnabled) {
    std::vector<int> triggered;
    QObject::connect(m_main->menuBar(), &QMenuBar::triggered,
                     [&](QAction* action) { triggered.push_back(GetActionCommand(action)); });
    AppendMenuItem(0, m_file, 110, QStringLiteral("&Go\tCtrl+G"));
    AppendMenuItem(MF_GRAYED, m_file, 111, QStringLiteral("&Off\tCtrl+O"));
    InsertMenuItem(0, m_main->menuBar(), 300, 112, QStringLiteral("Dee&per\tShift+F3"));
    m_main->show();
    m_main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_main.get()));
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        triggered.clear();
        QTest::keyClick(m_main.get(), key, modifiers);
        return triggered;
    };
    EXPECT_EQ(press(Qt::Key_G, Qt::ControlModifier), std::vector<int>{110});
    EXPECT_EQ(press(Qt::Key_F3, Qt::ShiftModifier), std::vector<int>{112}) << "an item of a sub-menu";
    EXPECT_TRUE(press(Qt::Key_O, Qt::ControlModifier).empty()) << "a greyed item's key does nothing";
    EXPECT_TRUE(m_file->actions()[0]->shortcut().isEmpty()) << "no tab, no key";

    // A new text brings its own key and drops the old one; so does a copied item.
    SetMenuItemText(m_file, 110, QStringLiteral("&Go\tCtrl+H"), MF_BYCOMMAND);
    EXPECT_TRUE(press(Qt::Key_G, Qt::ControlModifier).empty());
    EXPECT_EQ(press(Qt::Key_H, Qt::ControlModifier), std::vector<int>{110});
    ModifyMenuItem(MF_BYCOMMAND, m_file, 110, 110, QStringLiteral("&Go"));
    EXPECT_TRUE(press(Qt::Key_H, Qt::ControlModifier).empty());
    QMenu copy;
    CopyMenu(&copy, m_file);
    EXPECT_EQ(copy.actions()[4]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(m_file->actions()[4]->text(), QStringLiteral("&Off\tCtrl+O")) << "the text is shown as it is";
}
