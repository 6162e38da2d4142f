// CUndoCommand: an undoable command of the setup editing. A tool window executes it (DoIt)
// and records it in the preview's undo list, which owns it from then on. The command owns
// its snapshot of the setup (the correction record and image description when it was
// built) and its saved data block.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CImageCorrection;
class CImageDescription;
class CStream;

class CUndoCommand {
public:
    // Kinds of command.
    static constexpr int kCameraNeutralKind = 1;
    static constexpr int kToolWindowKind = 30324;

    // Without a snapshot; kind and setup index -1.
    CUndoCommand();
    // With a snapshot of the correction and description when both are given (an error while
    // writing it is swallowed: the setup may then be only partly restored).
    CUndoCommand(CImageCorrection* correction, CImageDescription* description, int setupIndex, int kind);
    virtual ~CUndoCommand();
    CUndoCommand(const CUndoCommand&) = delete;
    CUndoCommand& operator=(const CUndoCommand&) = delete;

    // A diagnostic label; nothing here.
    virtual void Trace(const char* label) { (void)label; }
    virtual bool CanUndo() const { return true; }
    virtual void Invalidate() {}
    virtual const std::vector<std::uint8_t>& GetData() const { return m_savedData; }
    // Unless it is this command: Reset, then the enabled flag, kind and setup index.
    virtual void CopyFrom(const CUndoCommand& other);
    // Carries the change out, and takes it back; the base does nothing and fails.
    virtual bool DoIt();
    virtual bool Undo();
    // Reports the setup index; loads the snapshot into the targets (when both are given).
    // False without a snapshot.
    virtual bool RestoreState(CImageCorrection* correction, CImageDescription* description, int& setupIndex);
    virtual bool IsEnabled() const { return m_bEnabled; }
    virtual void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    virtual int FreeData();
    // Enabled; state id, kind and setup index -1. The snapshot and data block stay.
    virtual void Reset();

    int GetKind() const { return m_nKind; }
    int GetSetupIndex() const { return m_nSetupIndex; }

    bool m_bEnabled = true;
    // Set when the command is recorded.
    int m_nStateId = -1;
    int m_nKind = -1;
    int m_nSetupIndex = -1;
    // The snapshot stream and the saved data block, both owned, may be empty.
    std::unique_ptr<CStream> m_pStateStream;
    std::vector<std::uint8_t> m_savedData;
};
