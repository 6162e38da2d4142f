// CUndoCommand: an undoable command of the setup editing. A tool window executes it (DoIt)
// and records it in the preview's undo list, which owns it from then on. The command owns
// its state snapshot and its saved data block.
#pragma once

#include <memory>
#include <vector>

#include <cstdint>

class CStream;

class CUndoCommand {
public:
    CUndoCommand();
    virtual ~CUndoCommand();
    CUndoCommand(const CUndoCommand&) = delete;
    CUndoCommand& operator=(const CUndoCommand&) = delete;

    // Applies the command; nothing in the base.
    virtual void DoIt();
    virtual bool CanUndo() const { return true; }

    bool m_bEnabled = true;
    // Set when the command is recorded.
    int m_nStateId = 0;
    // The snapshot stream and the saved data block, both owned, may be empty.
    std::unique_ptr<CStream> m_pStateStream;
    std::vector<std::uint8_t> m_savedData;
};
