// Every command the main frame and the application answer can be reached: an item of the main
// menu sends it, or it is one of the few that another window sends by design. The menus are read after their popups were prepared as for display,
// so that items built at that moment count.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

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

} // namespace menu_coverage_test
