// CSetupState: one entry of the preview's setup history, a state id from one process-wide
// counter and the command it owns. CSetupStateList: the undo and redo history of the setup
// changes made in the preview. The head of the undo list is the newest entry and stands for
// the current setup; the redo list's head is the entry undone last. The list owns every
// state in both lists.
#pragma once

#include <deque>
#include <memory>

#include "ui/frame/UndoCommand.h"

class CImageCorrection;
class CImageDescription;
class CPreview;

class CSetupState {
public:
    // Takes the next state id and writes it into the command.
    explicit CSetupState(std::unique_ptr<CUndoCommand> command);
    ~CSetupState();
    CSetupState(const CSetupState&) = delete;
    CSetupState& operator=(const CSetupState&) = delete;

    // Stores a new command (its state id written); the previous one goes to the caller.
    std::unique_ptr<CUndoCommand> SetCommand(std::unique_ptr<CUndoCommand> command);
    // The command's operations; false without a command.
    bool DoIt();
    bool Undo();
    bool RestoreState(CImageCorrection* correction, CImageDescription* description, int& setupIndex);

    int GetId() const { return m_nStateId; }
    CUndoCommand* GetCommand() const { return m_pCommand.get(); }
    // The id the next state takes.
    static int PeekNextId();

private:
    int m_nStateId;
    std::unique_ptr<CUndoCommand> m_pCommand;
};

class CSetupStateList {
public:
    // No limit: a push drops the oldest entry only while a maximum depth of 0 or more is set,
    // and nothing sets one.
    static constexpr int kDefaultMaxDepth = -1;

    // Drops the oldest entry beyond a maximum depth (when one is set), puts the state at the
    // head and clears the redo list.
    void PushUndoCommand(std::unique_ptr<CSetupState> state);
    // Wraps a command in a new state and pushes it.
    void Push(std::unique_ptr<CUndoCommand> command);
    // With two entries or more: the newest goes to the redo list and the one behind it is
    // applied in undo mode. Nothing otherwise.
    void UndoLastCommand();
    // With a redo entry: it goes back to the head of the undo list and is applied in redo
    // mode; the rest of the redo list stays.
    void RedoCommand();
    void ClearRedoCommands();
    void ClearUndoHistory();
    bool CanUndo() const { return m_undo.size() > 1; }
    bool CanRedo() const { return !m_redo.empty(); }
    CSetupState* GetCurrentState() const { return m_undo.empty() ? nullptr : m_undo.front().get(); }
    // The entry one step older than the state; the state itself when it is the oldest; null
    // for no state, a state not in the list or a list of fewer than two entries.
    CSetupState* FindOlderState(const CSetupState* state) const;

    int GetUndoCount() const { return static_cast<int>(m_undo.size()); }
    int GetRedoCount() const { return static_cast<int>(m_redo.size()); }
    CSetupState* GetUndoEntry(int index) const { return m_undo[static_cast<std::size_t>(index)].get(); }
    CSetupState* GetRedoEntry(int index) const { return m_redo[static_cast<std::size_t>(index)].get(); }
    const CUndoCommand* GetHead() const { return m_undo.empty() ? nullptr : m_undo.front()->GetCommand(); }
    int GetMaxDepth() const { return m_maxDepth; }
    // The preview that owns the list applies its states; without one the application's
    // preview view does.
    void SetOwner(CPreview* owner) { m_pOwner = owner; }

private:
    void LimitDepth();
    bool Apply(CSetupState* state, bool undo);

    std::deque<std::unique_ptr<CSetupState>> m_undo;
    std::deque<std::unique_ptr<CSetupState>> m_redo;
    int m_maxDepth = kDefaultMaxDepth;
    CPreview* m_pOwner = nullptr;
};

// Hands a state to the application's preview view (undo or redo); false when there is no
// application, it is closing, or there is no preview view.
bool ApplySetupStateToPreview(CSetupState* state, bool undo);
