// The preview's setup history: recording setup changes as states, applying a state on undo
// and redo (its snapshot restored, rotation and mirror kept), and the camera white balance
// that records two neutral entries and fills the newer one.
#include <cmath>
#include <new>

#include "pipeline/ImageData.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/SetupUndoCommands.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/preview/CropTracker.h"
#include "ui/preview/Preview.h"
#include "ui/preview/SetupStateList.h"

namespace {

// The setup controls and correction windows refreshed after a state was applied.
constexpr int kAppliedStateMask = 0x2F;
// The kind of a recorded camera neutral entry.
constexpr int kNeutralRecordKind = 1;

} // namespace

// The neutral commands' way to the preview and, through it, to the preview window.
class CPreviewNeutralHost : public ICameraNeutralHost {
public:
    explicit CPreviewNeutralHost(CPreview* view) : m_pView(view) {}

    ICameraNeutralHost* Window() const { return m_pView->GetNeighbours().cameraNeutral; }
    bool CanNeutralize() override {
        return !IsAppClosing() && m_pView->m_pPreviewWindow && Window() && Window()->CanNeutralize();
    }
    CImageCorrection* GetCorrection() override {
        CImageData* data = m_pView->GetImageData();
        return data ? data->GetCorrection() : nullptr;
    }
    bool AreGainsApplied() override { return Window()->AreGainsApplied(); }
    bool IsAltKeyDown() override { return ::IsAltKeyDown(); }
    bool GetCurrentFileNeutral(float gains[3]) override { return Window()->GetCurrentFileNeutral(gains); }
    void SetCameraGain(const float gains[3], float previous[3]) override { Window()->SetCameraGain(gains, previous); }
    bool HasColorTempConverter() override { return Window()->HasColorTempConverter(); }
    void GainsToColorTemp(const double gains[3], std::int32_t& kelvin, double& tint) override {
        Window()->GainsToColorTemp(gains, kelvin, tint);
    }
    bool SamplePreview(double x, double y, int radius, std::uint16_t rgb[3]) override {
        CImageData* data = m_pView->GetImageData();
        const int w = m_pView->m_rcImage.Width();
        const int h = m_pView->m_rcImage.Height();
        if (!data || w <= 0 || h <= 0)
            return Window()->SamplePreview(x, y, radius, rgb);
        data->SamplePixel(rgb[1], rgb[2], false, radius, static_cast<int>(std::trunc(w * x)),
                          static_cast<int>(std::trunc(h * y)), w, h, rgb[0], nullptr, 0, 0);
        return true;
    }
    void RefreshColorTempPanel() override {
        if (m_pView->m_pPreviewWindow)
            m_pView->m_pPreviewWindow->RefreshColorTempPanel();
        Window()->RefreshColorTempPanel();
    }
    void GetPreferenceGains(float gains[3]) override { Window()->GetPreferenceGains(gains); }
    void SetPreferenceGains(const float gains[3]) override { Window()->SetPreferenceGains(gains); }
    void SetCameraNeutral(const float gains[3]) override { Window()->SetCameraNeutral(gains); }
    void UpdateSetupControls() override { Window()->UpdateSetupControls(); }
    void RequestUnrecordedUpdate() override {
        const bool record = m_pView->m_bRecordUpdates;
        m_pView->m_bRecordUpdates = false;
        m_pView->RequestUpdate(1, 1);
        m_pView->m_bRecordUpdates = record;
    }
    void RaisePendingUpdate() override {
        if (m_pView->m_nPendingUpdate == 0)
            m_pView->m_nPendingUpdate = 1;
    }

private:
    CPreview* m_pView;
};

void CPreview::InstallNeutralHost() {
    m_SetupStateList.SetOwner(this);
    if (!m_pNeutralHost)
        m_pNeutralHost = new CPreviewNeutralHost(this);
    SetCameraNeutralHost(m_pNeutralHost);
}

void CPreview::RemoveNeutralHost() {
    if (GetCameraNeutralHost() == m_pNeutralHost)
        SetCameraNeutralHost(nullptr);
    delete m_pNeutralHost;
    m_pNeutralHost = nullptr;
}

void CPreview::LockUpdate() {
    m_crPreviewUpdate.Lock();
}

void CPreview::UnlockUpdate() {
    m_crPreviewUpdate.Unlock();
}

void CPreview::RaisePendingUpdate() {
    if (m_nPendingUpdate == 0)
        m_nPendingUpdate = 1;
}

void CPreview::UpdateCropTracker() {
    if (m_pCropTracker)
        m_pCropTracker->UpdateTrackerRect();
    viewport()->update();
}

bool CPreview::AddSetupState(std::unique_ptr<CUndoCommand> command) {
    if (!command)
        return false;
    std::unique_ptr<CSetupState> state;
    try {
        state = std::make_unique<CSetupState>(std::move(command));
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_SetupStateList.PushUndoCommand(std::move(state));
    return true;
}

void CPreview::RecordSetupChange(int kind) {
    CImageData* data = GetImageData();
    if (m_bStateListBusy || !data || data->GetCurrentSetupIndex() < 0)
        return;
    AddSetupState(
        CreateSetupUndoCommand(kind, data->GetCorrection(), data->GetDescription(), data->GetCurrentSetupIndex()));
}

bool CPreview::ApplySetupState(CSetupState* state, bool undo) {
    CImageData* data = GetImageData();
    CImageCorrection* correction = data ? data->GetCorrection() : nullptr;
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!state || !state->GetCommand() || !correction || !description)
        return false;
    const std::int16_t rotation = description->m_rotation;
    const bool mirror = description->m_mirror;
    int setupIndex = -1;
    const bool restored = state->RestoreState(correction, description, setupIndex);
    description->m_rotation = rotation;
    description->m_mirror = mirror;
    if (!restored || setupIndex == -1)
        return false;
    if (m_pCropTracker)
        m_pCropTracker->UpdateTrackerRect();
    if (m_neighbours.windowControls)
        m_neighbours.windowControls->UpdateSetupControls(kAppliedStateMask);
    if (!(undo ? state->Undo() : state->DoIt()))
        return false;
    if (IAppLink* app = GetAppLink())
        app->UpdateCorrectionWindows(kAppliedStateMask);
    return Update(1, true, 0);
}

void CPreview::Undo() {
    if (!m_SetupStateList.CanUndo())
        return;
    m_bStateListBusy = true;
    m_SetupStateList.UndoLastCommand();
    m_bStateListBusy = false;
}

void CPreview::Redo() {
    if (!m_SetupStateList.CanRedo())
        return;
    m_bStateListBusy = true;
    m_SetupStateList.RedoCommand();
    m_bStateListBusy = false;
}

void CPreview::InsertNeutralizeState(int kind, double value1, double value2, float value3, float value4, float value5,
                                     float value6, float value7, float value8) {
    IPreviewWindowControls* controls = m_neighbours.windowControls;
    if (m_SetupStateList.GetUndoCount() < 2 || !controls || !controls->HasCamera())
        return;
    CSetupState* newest = m_SetupStateList.GetCurrentState();
    auto* command = dynamic_cast<CCameraNeutralCommand*>(newest->GetCommand());
    if (!command)
        return;
    command->SetNeutralValues(value1, value2, value3, value4, value5, value6, value7, value8,
                              controls->GetCaptureCameraFlag());
    command->SetPickContext(::IsAltKeyDown(), controls->GetCameraBodyCode());
    command->SetEnabled(kind != 0);
    command->DoIt();
    CSetupState* previous = m_SetupStateList.FindOlderState(newest);
    auto* older = previous && previous != newest ? dynamic_cast<CCameraNeutralCommand*>(previous->GetCommand())
                                                 : nullptr;
    if (older) {
        older->Trace("CPreview::InsertNeutralizeState pPrevNeuCmd (BEFORE):");
        older->CopyNeutralFrom(*command);
        older->Trace("CPreview::InsertNeutralizeState pPrevNeuCmd (AFTER Clone):");
        older->SetEnabled(true);
    }
}

void CPreview::InsertNeutralizeState(double x, double y) {
    InsertNeutralizeState(0, x, y, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
}

void CPreview::InsertNeutralizeState(float red, float green, float blue) {
    InsertNeutralizeState(1, -1.0, -1.0, 0.0f, 0.0f, 0.0f, red, green, blue);
}

void CPreview::NeutralizeCamera(double x, double y) {
    IPreviewWindowControls* controls = m_neighbours.windowControls;
    if (!m_pPreviewWindow || !m_pPreviewWindow->IsCameraMode() || !controls || !controls->HasCamera())
        return;
    RecordSetupChange(kNeutralRecordKind);
    RecordSetupChange(kNeutralRecordKind);
    InsertNeutralizeState(x, y);
}

void CPreview::NeutralizeCamera(float red, float green, float blue) {
    IPreviewWindowControls* controls = m_neighbours.windowControls;
    if (!m_pPreviewWindow || !m_pPreviewWindow->IsCameraMode() || !controls || !controls->HasCamera())
        return;
    RecordSetupChange(kNeutralRecordKind);
    RecordSetupChange(kNeutralRecordKind);
    InsertNeutralizeState(red, green, blue);
}

void CPreview::ApplyNeutralization(double red, double green, double blue) {
    NeutralizeCamera(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue));
}
