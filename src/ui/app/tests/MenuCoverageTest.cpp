// Every command the main frame and the application answer can be reached: an item of the main
// menu sends it, or it is one of the few that another window sends by design. The menus are read after their popups were prepared as for display,
// so that items built at that moment count.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "ui/app/App.h"
#include "ui/frame/MainFrame.h"
#include "ui/kit/MenuHelpers.h"
#include "ui/kit/QtPlatform.h"
#include "AppTestSupport.h"

namespace menu_coverage_test {

// The commands the menu bar's items send, with each popup prepared first.
void CollectMenuCommands(QMenu* menu, std::set<int>& commands) {
    emit menu->aboutToShow();
    for (QAction* action : menu->actions()) {
        if (QMenu* submenu = action->menu())
            CollectMenuCommands(submenu, commands);
        else if (const int command = GetActionCommand(action))
            commands.insert(command);
    }
}

std::set<int> MenuBarCommands(QMenuBar* bar) {
    std::set<int> commands;
    if (!bar)
        return commands;
    for (QAction* top : bar->actions())
        if (QMenu* menu = top->menu())
            CollectMenuCommands(menu, commands);
    return commands;
}

// Commands that no menu item sends, and the window that sends them instead.
const std::map<int, std::string>& OtherRoutes() {
    static const std::map<int, std::string> routes{
        {57603, "does what 32959 does; the File menu shows that one as its Save item"},
        {33333, "the window switcher's Custom Frames row"},
        {33334, "the window switcher's Setup Menu row"},
        {33058, "the camera's system update item, which the preview window puts before 33063 for a camera"},
        {11024, "window-list items the information and custom frame windows add after Gather Windows"},
    };
    return routes;
}

// Ranges whose items are built into the popup of an anchor item from the user's data: the
// anchor has to be there.
const std::map<int, int>& BuiltRanges() {
    // The neutralisation presets of the preferences, after the popup's first two items.
    static const std::map<int, int> ranges{{13525, 32882}};
    return ranges;
}

using MenuCoverageTest = CStartedAppTest<>;

TEST_F(MenuCoverageTest, EveryCommandOfTheFrameAndTheApplicationIsSentBySomeItem) {
    // With the service items that the typed debug code adds to the Service menu.
    m_app.BuildServiceMenu();
    const std::set<int> sent = MenuBarCommands(m_frame->menuBar());

    std::vector<std::string> unreachable;
    const auto check = [&](const char* owner, int first, int last) {
        if (OtherRoutes().count(first))
            return;
        if (auto built = BuiltRanges().find(first); built != BuiltRanges().end() && sent.count(built->second))
            return;
        for (auto command = sent.lower_bound(first); command != sent.end() && *command <= last; ++command)
            return;
        unreachable.push_back(std::string(owner) + " " + std::to_string(first) +
                              (first == last ? std::string() : ".." + std::to_string(last)));
    };
    m_frame->GetCommandMap().ForEachHandled([&](int first, int last) { check("main frame", first, last); });
    m_app.GetCommandMap().ForEachHandled([&](int first, int last) { check("application", first, last); });
    EXPECT_TRUE(unreachable.empty()) << [&] {
        std::string list;
        for (const std::string& each : unreachable)
            list += each + "\n";
        return "commands no item sends:\n" + list;
    }();
}

// The application object's own table: exactly these commands (single numbers and two
// ranges) have a handler, and all but 33066, 33333, 33334, 57664 and the recent files have an
// update rule (the neutralisation presets' range has one); Help Topics (57667) has an update
// rule only. Two more items of the menus are answered here too: Add Neutralization (32882,
// the browsers' support routine for the preview's file) and the column calibration of a
// type-3 back (41890, a frame command with a number of ours).
TEST_F(MenuCoverageTest, TheApplicationAnswersExactlyItsTableOfCommands) {
    const std::set<int> commands{
        // tool and browser windows
        32799, 32966, 32984, 32985, 32986, 32987, 32988, 32989, 32990, 32991, 32992, 33032, 33051, 33065, 33074,
        33416, 33417,
        // preview display, zoom and setups
        32967, 32968, 32969, 32970, 32971, 32972, 32973, 32974, 32975, 32976, 32977, 32978, 32979, 33029, 33333,
        33334, 33420, 33421,
        // image, scan and capture
        32958, 32959, 32961, 32962, 32965,
        // service and calibration
        32980, 32981, 33055, 33058, 33063, 33076, 41665, 41666, 41667, 41668, 41669, 41670, 41845,
        // framework-numbered and the rest
        33066, 57603, 57606, 57607, 57632, 57634, 57635, 57637, 57642, 57643, 57644, 57664, 57665};
    const std::set<int> beyondTheTable{32882, 41890};
    const std::set<std::pair<int, int>> ranges{{13525, 16025}, {57616, 57631}};
    const std::set<int> withoutUpdate{33066, 33333, 33334, 57664};

    std::set<int> handled;
    std::set<std::pair<int, int>> handledRanges;
    m_app.GetCommandMap().ForEachHandled([&](int first, int last) {
        if (first == last)
            handled.insert(first);
        else
            handledRanges.insert({first, last});
    });
    std::vector<int> extra, missing;
    std::set<int> expected = commands;
    expected.insert(beyondTheTable.begin(), beyondTheTable.end());
    std::set_difference(handled.begin(), handled.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    std::set_difference(commands.begin(), commands.end(), handled.begin(), handled.end(), std::back_inserter(missing));
    EXPECT_TRUE(extra.empty()) << "not in the table: " << testing::PrintToString(extra);
    EXPECT_TRUE(missing.empty()) << "without a handler: " << testing::PrintToString(missing);
    EXPECT_EQ(handledRanges, ranges);
    EXPECT_EQ(commands.size(), 66u);

    std::vector<int> wrongRule;
    for (const int command : commands)
        if (m_app.GetCommandMap().HasUpdateRule(command) == (withoutUpdate.count(command) != 0))
            wrongRule.push_back(command);
    for (const int command : {13525, 14000, 16025})
        if (!m_app.GetCommandMap().HasUpdateRule(command))
            wrongRule.push_back(command);
    for (const int command : {57616, 57631})
        if (m_app.GetCommandMap().HasUpdateRule(command))
            wrongRule.push_back(command);
    EXPECT_TRUE(wrongRule.empty()) << testing::PrintToString(wrongRule);
    EXPECT_TRUE(m_app.GetCommandMap().HasUpdateRule(57667));
    EXPECT_FALSE(m_app.GetCommandMap().HasHandler(57667));
}

} // namespace menu_coverage_test
