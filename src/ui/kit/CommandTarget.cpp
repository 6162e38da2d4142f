#include "ui/kit/CommandTarget.h"

#include <QAction>
#include <QMenu>

#include "ui/kit/MenuHelpers.h"

void CCommandMap::AddCommand(int command, Handler handler) {
    m_handlers[command] = std::move(handler);
}

void CCommandMap::AddCommandRange(int first, int last, Handler handler) {
    m_handlerRanges.push_back({first, last, std::move(handler), {}});
}

void CCommandMap::AddUpdate(int command, UpdateRule rule) {
    m_rules[command] = std::move(rule);
}

void CCommandMap::AddUpdateRange(int first, int last, UpdateRule rule) {
    m_ruleRanges.push_back({first, last, {}, std::move(rule)});
}

const CCommandMap::CRange* CCommandMap::FindRange(const std::vector<CRange>& ranges, int command) const {
    for (const CRange& range : ranges) {
        if (command >= range.first && command <= range.last)
            return &range;
    }
    return nullptr;
}

bool CCommandMap::HasHandler(int command) const {
    return m_handlers.count(command) != 0 || FindRange(m_handlerRanges, command) != nullptr;
}

void CCommandMap::ForEachHandled(const std::function<void(int first, int last)>& visit) const {
    for (const auto& [command, handler] : m_handlers)
        visit(command, command);
    for (const CRange& range : m_handlerRanges)
        visit(range.first, range.last);
}

bool CCommandMap::HasUpdateRule(int command) const {
    return m_rules.count(command) != 0 || FindRange(m_ruleRanges, command) != nullptr;
}

bool CCommandMap::Execute(int command) const {
    Handler handler;
    if (auto found = m_handlers.find(command); found != m_handlers.end())
        handler = found->second;
    else if (const CRange* range = FindRange(m_handlerRanges, command))
        handler = range->handler;
    if (!handler)
        return false;
    // A copy: the handler may change the registry it came from.
    handler(command);
    return true;
}

bool CCommandMap::Update(CCmdUI& ui) const {
    UpdateRule rule;
    if (auto found = m_rules.find(ui.m_nID); found != m_rules.end())
        rule = found->second;
    else if (const CRange* range = FindRange(m_ruleRanges, ui.m_nID))
        rule = range->rule;
    if (!rule)
        return false;
    rule(ui);
    return true;
}

bool RouteCommand(int command, const std::vector<CCommandTarget*>& chain) {
    for (CCommandTarget* target : chain) {
        if (target && target->OnCmdMsg(command))
            return true;
    }
    return false;
}

CCmdUI QueryCommandState(int command, const std::vector<CCommandTarget*>& chain) {
    CCmdUI ui(command);
    for (CCommandTarget* target : chain) {
        if (target && target->OnUpdateCmdUI(ui))
            return ui;
    }
    bool handled = false;
    for (CCommandTarget* target : chain)
        handled = handled || (target && target->HasCommandHandler(command));
    ui.Enable(handled);
    return ui;
}

void UpdateCommandAction(QAction* action, const std::vector<CCommandTarget*>& chain) {
    const int command = GetActionCommand(action);
    if (!action || command == 0 || action->menu())
        return;
    const CCmdUI ui = QueryCommandState(command, chain);
    action->setEnabled(ui.m_enabled);
    if (ui.m_checkSet) {
        action->setCheckable(true);
        action->setChecked(ui.m_checked);
    }
}

void UpdateMenuCommands(QMenu* menu, const std::vector<CCommandTarget*>& chain) {
    if (!menu)
        return;
    for (QAction* action : menu->actions())
        UpdateCommandAction(action, chain);
}
