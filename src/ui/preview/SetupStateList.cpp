#include "ui/preview/SetupStateList.h"

#include <algorithm>
#include <atomic>

#include "ui/frame/AppLink.h"
#include "ui/preview/Preview.h"

namespace {

std::atomic<int> g_nextStateId{0};

} // namespace

bool CSetupStateList::Apply(CSetupState* state, bool undo) {
    if (!m_pOwner)
        return ApplySetupStateToPreview(state, undo);
    return !IsAppClosing() && m_pOwner->ApplySetupState(state, undo);
}

// --- CSetupState ---

CSetupState::CSetupState(std::unique_ptr<CUndoCommand> command)
    : m_nStateId(g_nextStateId.fetch_add(1)), m_pCommand(std::move(command)) {
    if (m_pCommand)
        m_pCommand->m_nStateId = m_nStateId;
}

CSetupState::~CSetupState() = default;

int CSetupState::PeekNextId() {
    return g_nextStateId.load();
}

std::unique_ptr<CUndoCommand> CSetupState::SetCommand(std::unique_ptr<CUndoCommand> command) {
    std::swap(m_pCommand, command);
    if (m_pCommand)
        m_pCommand->m_nStateId = m_nStateId;
    return command;
}

bool CSetupState::DoIt() {
    return m_pCommand && m_pCommand->DoIt();
}

bool CSetupState::Undo() {
    return m_pCommand && m_pCommand->Undo();
}

bool CSetupState::RestoreState(CImageCorrection* correction, CImageDescription* description, int& setupIndex) {
    return m_pCommand && m_pCommand->RestoreState(correction, description, setupIndex);
}

// --- CSetupStateList ---

void CSetupStateList::LimitDepth() {
    if (m_maxDepth >= 0 && static_cast<int>(m_undo.size()) > m_maxDepth)
        m_undo.pop_back();
}

void CSetupStateList::PushUndoCommand(std::unique_ptr<CSetupState> state) {
    if (!state)
        return;
    LimitDepth();
    m_undo.push_front(std::move(state));
    ClearRedoCommands();
}

void CSetupStateList::Push(std::unique_ptr<CUndoCommand> command) {
    if (command)
        PushUndoCommand(std::make_unique<CSetupState>(std::move(command)));
}

void CSetupStateList::UndoLastCommand() {
    if (m_undo.size() < 2)
        return;
    m_redo.push_front(std::move(m_undo.front()));
    m_undo.pop_front();
    Apply(m_undo.front().get(), true);
}

void CSetupStateList::RedoCommand() {
    if (m_redo.empty())
        return;
    std::unique_ptr<CSetupState> state = std::move(m_redo.front());
    m_redo.pop_front();
    LimitDepth();
    m_undo.push_front(std::move(state));
    Apply(m_undo.front().get(), false);
}

void CSetupStateList::ClearRedoCommands() {
    m_redo.clear();
}

void CSetupStateList::ClearUndoHistory() {
    ClearRedoCommands();
    m_undo.clear();
}

CSetupState* CSetupStateList::FindOlderState(const CSetupState* state) const {
    if (!state || m_undo.size() < 2)
        return nullptr;
    const auto it = std::find_if(m_undo.begin(), m_undo.end(), [state](const auto& s) { return s.get() == state; });
    if (it == m_undo.end())
        return nullptr;
    const auto next = it + 1;
    return next == m_undo.end() ? it->get() : next->get();
}

bool ApplySetupStateToPreview(CSetupState* state, bool undo) {
    IAppLink* app = GetAppLink();
    if (!app || IsAppClosing())
        return false;
    auto* view = dynamic_cast<CPreview*>(app->GetPreviewView());
    return view && view->ApplySetupState(state, undo);
}
