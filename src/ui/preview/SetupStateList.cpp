#include "ui/preview/SetupStateList.h"

void CSetupStateList::Push(std::unique_ptr<CUndoCommand> state) {
    if (!state)
        return;
    if (static_cast<int>(m_undo.size()) >= m_maxDepth)
        m_undo.pop_back();
    m_undo.push_front(std::move(state));
    m_redo.clear();
}
