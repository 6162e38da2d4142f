// Commands by number: each window that answers commands keeps one registry of handlers and
// update rules by command number (its message map). Menus carry the numbers in their
// QActions' data (MenuHelpers.h); a command goes along a chain of targets, the main frame
// first, then its active view, then the application object, and the first target with a
// handler takes it. When a menu is about to show, each item asks the chain for an update
// rule; an item without one is enabled when some target has a handler for it, else disabled.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <vector>

class QAction;
class QMenu;

// The message number of a command sent as a window message.
inline constexpr unsigned kWmCommand = 0x0111;

// What an update rule sets on a command's item.
class CCmdUI {
public:
    explicit CCmdUI(int id) : m_nID(id) {}
    void Enable(bool enable = true) {
        m_enabled = enable;
        m_enableSet = true;
    }
    void SetCheck(int check = 1) {
        m_checked = check != 0;
        m_checkSet = true;
    }

    int m_nID;
    bool m_enabled = true;
    bool m_enableSet = false;
    bool m_checked = false;
    bool m_checkSet = false;
};

class CCommandMap {
public:
    using Handler = std::function<void(int command)>;
    using UpdateRule = std::function<void(CCmdUI& ui)>;

    void AddCommand(int command, Handler handler);
    // Every number from first to last (both included) to one handler, which gets the number.
    void AddCommandRange(int first, int last, Handler handler);
    void AddUpdate(int command, UpdateRule rule);
    void AddUpdateRange(int first, int last, UpdateRule rule);

    bool HasHandler(int command) const;
    // Every handled command, a single one as first == last, a range as its bounds.
    void ForEachHandled(const std::function<void(int first, int last)>& visit) const;
    bool HasUpdateRule(int command) const;
    // Runs the handler; false when there is none.
    bool Execute(int command) const;
    // Runs the update rule; false when there is none.
    bool Update(CCmdUI& ui) const;

private:
    struct CRange {
        int first;
        int last;
        Handler handler;
        UpdateRule rule;
    };
    const CRange* FindRange(const std::vector<CRange>& ranges, int command) const;

    std::map<int, Handler> m_handlers;
    std::map<int, UpdateRule> m_rules;
    std::vector<CRange> m_handlerRanges;
    std::vector<CRange> m_ruleRanges;
};

// A window or object that answers commands through its registry.
class CCommandTarget {
public:
    virtual ~CCommandTarget() = default;
    // True when this target handled the command.
    virtual bool OnCmdMsg(int command) { return m_commands.Execute(command); }
    // True when this target has an update rule for the item's command (and ran it).
    virtual bool OnUpdateCmdUI(CCmdUI& ui) { return m_commands.Update(ui); }
    virtual bool HasCommandHandler(int command) const { return m_commands.HasHandler(command); }
    CCommandMap& GetCommandMap() { return m_commands; }

protected:
    CCommandMap m_commands;
};

// Offers the command to each target of the chain in order (null entries are skipped); true
// when one handled it.
bool RouteCommand(int command, const std::vector<CCommandTarget*>& chain);
// The item state of the command: the first update rule of the chain, else enabled exactly
// when some target has a handler.
CCmdUI QueryCommandState(int command, const std::vector<CCommandTarget*>& chain);
// Applies QueryCommandState to the action (checkable actions take the check too).
void UpdateCommandAction(QAction* action, const std::vector<CCommandTarget*>& chain);
// Applies it to every command item of the menu (not its sub-menus, which update themselves
// when they open).
void UpdateMenuCommands(QMenu* menu, const std::vector<CCommandTarget*>& chain);
