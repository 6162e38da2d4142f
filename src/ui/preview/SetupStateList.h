// CSetupStateList: the undo and redo history of setup changes made in the preview, newest
// first; it owns its entries and deletes them with itself.
#pragma once

#include <deque>
#include <memory>

#include "ui/frame/UndoCommand.h"

class CSetupStateList {
public:
    static constexpr int kDefaultMaxDepth = 50;

    // Puts a new state at the head, dropping the oldest at the maximum depth; clears the
    // redo list.
    void Push(std::unique_ptr<CUndoCommand> state);
    int GetUndoCount() const { return static_cast<int>(m_undo.size()); }
    int GetRedoCount() const { return static_cast<int>(m_redo.size()); }
    const CUndoCommand* GetHead() const { return m_undo.empty() ? nullptr : m_undo.front().get(); }

private:
    std::deque<std::unique_ptr<CUndoCommand>> m_undo;
    std::deque<std::unique_ptr<CUndoCommand>> m_redo;
    int m_maxDepth = kDefaultMaxDepth;
};
