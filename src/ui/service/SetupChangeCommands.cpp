#include "ui/service/SetupChangeCommands.h"

#include <exception>

#include "core/AppState.h"
#include "core/Stream.h"
#include "core/StreamPC.h"
#include "pipeline/ImageData.h"
#include "pipeline/SetupCopy.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ToolWindow.h"
#include "ui/service/CorrectionHost.h"

namespace {

constexpr int kAfterSnapshotGrowth = 1024;

CImageCorrection* CurrentCorrection() {
    CImageData* data = GetCorrectionHost()->GetImageData();
    return data ? data->GetCorrection() : nullptr;
}

CImageDescription* CurrentDescription() {
    CImageData* data = GetCorrectionHost()->GetImageData();
    return data ? data->GetDescription() : nullptr;
}

int CurrentSetupId(IPreviewWindowLink* preview) {
    return preview ? preview->GetCurrentSetupId() : -1;
}

} // namespace

CChangeSetupCommand::CChangeSetupCommand(QWidget* owner)
    : CUndoCommand(CurrentCorrection(), CurrentDescription(), CurrentSetupId(GetCorrectionHost()->GetPreviewWindow()),
                   kNotifyMessage),
      m_pContext(GetCorrectionHost()->GetPreviewWindow()), m_pNotifyWindow(owner ? owner->parentWidget() : nullptr),
      m_pOwner(owner) {
    m_nSetupIdBefore = m_nSetupIdAfter = CurrentSetupId(m_pContext);
}

CChangeSetupCommand::~CChangeSetupCommand() = default;

bool CChangeSetupCommand::CanUndo() const {
    if (IsAppQuitting() || m_nMessage == -1 || !m_pContext)
        return false;
    return CurrentCorrection() && CurrentDescription();
}

bool CChangeSetupCommand::DoIt() {
    return true;
}

bool CChangeSetupCommand::Undo() {
    if (!CanUndo())
        return true;
    if (m_pStateStream && m_bRestoreCorrections) {
        // An unreadable snapshot leaves the corrections as they are.
        m_pStateStream->Seek(0);
        ReadSetupFromStreamSafe(m_pStateStream.get(), CurrentCorrection(), CurrentDescription());
    }
    GetCorrectionHost()->UpdateCorrectionWindows(kAllCorrectionWindows);
    if (IPreviewViewLink* view = GetCorrectionHost()->GetPreviewView())
        view->RequestUpdate(0, 0);
    return true;
}

bool CChangeSetupCommand::Notify(std::unique_ptr<CChangeSetupCommand> command, std::intptr_t lParam) {
    if (!command || command->m_nMessage == -1)
        return false;
    auto* window = dynamic_cast<CToolWindow*>(command->m_pNotifyWindow.data());
    if (!window)
        return false;
    const auto message = static_cast<unsigned>(command->m_nMessage);
    PostUndoCommand(window, message, std::move(command), lParam);
    return true;
}

CRedoSetupCommand::CRedoSetupCommand(QWidget* owner) : CChangeSetupCommand(owner) {
    try {
        m_pAfterStream.reset(CStreamPC::CreateMemoryStream(kAfterSnapshotGrowth));
    } catch (const std::exception&) {
        m_pAfterStream.reset();
    }
}

CRedoSetupCommand::~CRedoSetupCommand() = default;

bool CRedoSetupCommand::HasAfterState() const {
    return m_pAfterStream && m_pAfterStream->GetLength() > 0;
}

bool CRedoSetupCommand::DoIt() {
    if (!CanUndo())
        return false;
    m_nSetupIdAfter = CurrentSetupId(m_pContext);
    if (m_pAfterStream) {
        // The snapshot is written from the start: a second run replaces the first.
        m_pAfterStream->SetLength(0);
        WriteSetupToStreamSafe(CurrentDescription(), m_pAfterStream.get(), CurrentCorrection());
    }
    GetCorrectionHost()->UpdateCorrectionWindows(kAllCorrectionWindows);
    RefreshAfterChange();
    return true;
}

bool CRedoSetupCommand::Undo() {
    if (HasAfterState()) {
        // An unreadable snapshot leaves the corrections as they are.
        m_pAfterStream->Seek(0);
        ReadSetupFromStreamSafe(m_pAfterStream.get(), CurrentCorrection(), CurrentDescription());
    }
    if (m_pContext) {
        if (m_bRestoreCorrections)
            m_pContext->ApplyProfiles();
        if (m_bRestoreDescription)
            m_pContext->ApplyCameraSetup();
        m_pContext->SyncDescriptionToggle();
    }
    GetCorrectionHost()->UpdateCorrectionWindows(kAllCorrectionWindows);
    RefreshAfterChange();
    return true;
}

void CRedoSetupCommand::RefreshAfterChange() {
    IPreviewViewLink* view = GetCorrectionHost()->GetPreviewView();
    if (view)
        view->UpdateCropTracker();
    if (m_pContext && m_nSetupIdAfter != m_nSetupIdBefore)
        m_pContext->LoadSetup(m_nSetupIdAfter, 0);
    if (view)
        view->RequestUpdate(0, 0);
}
