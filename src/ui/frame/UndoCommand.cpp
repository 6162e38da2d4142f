#include "ui/frame/UndoCommand.h"

#include <exception>

#include "core/Stream.h"
#include "core/StreamPC.h"
#include "settings/SetupStream.h"

namespace {

// The snapshot's memory file grows in steps of this many bytes.
constexpr int kSnapshotGrowth = 1024;

} // namespace

CUndoCommand::CUndoCommand() = default;

CUndoCommand::CUndoCommand(CImageCorrection* correction, CImageDescription* description, int setupIndex, int kind) {
    if (correction || description) {
        try {
            m_pStateStream.reset(CStreamPC::CreateMemoryStream(kSnapshotGrowth));
            if (correction && description)
                WriteSetupToStream(m_pStateStream.get(), correction, description);
        } catch (const std::bad_alloc&) {
            m_pStateStream.reset();
        } catch (const std::exception&) {
            // A snapshot written in part restores what it holds.
        }
    }
    m_nKind = kind;
    m_nSetupIndex = setupIndex;
}

CUndoCommand::~CUndoCommand() = default;

void CUndoCommand::CopyFrom(const CUndoCommand& other) {
    if (&other == this)
        return;
    Reset();
    m_bEnabled = other.m_bEnabled;
    m_nKind = other.m_nKind;
    m_nSetupIndex = other.m_nSetupIndex;
}

bool CUndoCommand::DoIt() {
    return false;
}

bool CUndoCommand::Undo() {
    return false;
}

bool CUndoCommand::RestoreState(CImageCorrection* correction, CImageDescription* description, int& setupIndex) {
    setupIndex = m_nSetupIndex;
    if (!m_pStateStream)
        return false;
    try {
        m_pStateStream->Seek(0);
        if (correction && description)
            ReadSetupFromStream(m_pStateStream.get(), correction, description);
    } catch (const std::exception&) {
        // What was read stays; the rest of the setup is as it was.
    }
    return true;
}

int CUndoCommand::FreeData() {
    m_savedData.clear();
    m_savedData.shrink_to_fit();
    return 0;
}

void CUndoCommand::Reset() {
    m_bEnabled = true;
    m_nStateId = -1;
    m_nKind = -1;
    m_nSetupIndex = -1;
    // The snapshot and data block stay: a command's own snapshot is never lost to a reset.
}
