// The main frame's Setup command: the setup sheet and what the preview window does after it,
// or, with Shift and Ctrl held, the camera's debug settings sheet (service mode) or the
// scanner's motor positions dialog.
#include <dlfcn.h>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/KeyStateSource.h"
#include "pipeline/ImageData.h"
#include "settings/CameraPreferences.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PrefsWindowLink.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/SetupSheetLink.h"

namespace {

class CCancelledSetupSheet : public ISetupSheet {
public:
    explicit CCancelledSetupSheet(std::int32_t id) : m_id(id) {}
    bool RunModal() override { return false; }
    std::int32_t GetSetupId() override { return m_id; }
    bool GetPreviewRefresh() override { return false; }
    void ClearPreviewRefresh() override {}

private:
    std::int32_t m_id;
};

CSetupSheetFactory& SetupSheetFactory() {
    static CSetupSheetFactory factory;
    return factory;
}

// The CMYK entry of the colour-mode list in the preview window.
void UpdateCMYKEntry(IPreviewWindowLink& preview) { preview.EnableCMYKEntry(preview.GetCMYKConversion() == 1); }

using CShowDebugSheet = int (*)(CCameraPreferences*, void*);

} // namespace

void SetSetupSheetFactory(CSetupSheetFactory factory) { SetupSheetFactory() = std::move(factory); }

std::unique_ptr<ISetupSheet> MakeSetupSheet(CImageCorrection* correction, CImageDescription* description,
                                            std::int32_t setupId, bool camera) {
    if (SetupSheetFactory())
        if (auto sheet = SetupSheetFactory()(correction, description, setupId, camera))
            return sheet;
    return std::make_unique<CCancelledSetupSheet>(setupId);
}

bool RunDebugSettingsLibrary() {
    const CFileSpec folder = GetAppFolderSpec();
    std::string path = folder.GetFullPath();
    // Only an absolute program folder: a relative one would name the working folder.
    if (path.empty() || path.front() != '/')
        return false;
    if (path.back() != '/')
        path += '/';
    path += "DLLS/libDiagSheet.so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    if (auto show = reinterpret_cast<CShowDebugSheet>(dlsym(library, "ShowDebugPropertySheet")))
        show(GetCameraPreferences(), nullptr);
    dlclose(library);
    return true;
}

bool CMainFrame::RunSetup(IUserInterfaceHost& host) {
    IPreviewWindowLink* preview = GetPreviewWindowLink();
    if (IsKeyHeld(eHeldKeyShift) && IsKeyHeld(eHeldKeyCtrl)) {
        if (preview && preview->IsCameraMode()) {
            if (host.IsServiceMode() && RunDebugSettingsLibrary())
                preview->RebuildCameraColorCorrection();
        } else if (preview) {
            preview->RunMotorPositionsDialog();
        }
        return false;
    }
    CImageData* data = preview ? preview->GetImageData() : nullptr;
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    CImageCorrection* correction = data ? data->GetCorrection() : nullptr;
    if (!description || !correction)
        return false;
    const CImageDescription before = *description;
    host.ResetProfileCache(true);
    const bool camera = preview->HasCameraInterface() && preview->GetCurrentDeviceType() == 1;
    std::unique_ptr<ISetupSheet> sheet = MakeSetupSheet(correction, description, preview->GetCurrentSetupId(), camera);
    // The preview's render reads the description, the correction record and the colour
    // manager, which the sheet's OK and the steps after it change: it is stopped first, and a
    // render started while the sheet was open is stopped before those steps.
    preview->StopPreviewRender();
    m_bSetupSheetOpen = true;
    const bool suspended = host.SuspendICMPoll();
    if (suspended)
        TraceDevice("SuspendICMCaching ICMPollThread");
    const bool ok = sheet->RunModal();
    m_bSetupSheetOpen = false;
    preview->StopPreviewRender();
    if (ok) {
        preview->SetKeepZoom(true);
        preview->LoadSetup(sheet->GetSetupId(), 0);
        preview->ApplyProfiles();
        description->m_frame = before.m_frame;
        description->m_framePosition = before.m_framePosition;
        float scale = 1.0f;
        if (description->m_resolution != before.m_resolution && description->m_resolution != 0 &&
            preview->HaveSameSources())
            scale = static_cast<float>(before.m_resolution) / static_cast<float>(description->m_resolution);
        description->m_cropLeft = before.m_cropLeft * scale;
        description->m_cropRight = before.m_cropRight * scale;
        description->m_cropTop = before.m_cropTop * scale;
        description->m_cropBottom = before.m_cropBottom * scale;
        description->m_autoFocus = before.m_autoFocus;
        if (correction->m_mode == eColorModeLineArt)
            preview->RecalcCurves();
        const int cmyk = preview->GetCMYKConversion();
        preview->EnableCMYKEntry(cmyk == 1);
        if (correction->m_mode == eColorModeCMYK && cmyk == 0)
            correction->m_mode = eColorModeRGB;
        const bool rotated = description->m_rotation != before.m_rotation;
        if (!rotated)
            preview->UpdateSetupControls(0x2F);
        if (description->m_mirror != before.m_mirror) {
            description->m_mirror = before.m_mirror;
            preview->ApplyMirror();
            sheet->ClearPreviewRefresh();
        }
        if (rotated) {
            preview->RelayoutAfterRotation();
            preview->UpdateSetupControls(0x2F);
        }
        if (correction->m_mode == eColorModeLineArt)
            preview->RecalcCurves();
        const bool refresh = sheet->GetPreviewRefresh();
        if (refresh && preview->HasPreviewImage())
            preview->RefreshAfterSetup(rotated);
        if (refresh && preview->IsCompactLayout())
            preview->SetCompactLayoutRefresh();
        preview->SetKeepZoom(false);
    } else {
        UpdateCMYKEntry(*preview);
        preview->LoadSetup(preview->GetCurrentSetupId(), 0);
    }
    if (suspended) {
        host.ResumeICMPoll();
        TraceDevice("ResumeICMCaching ICMPollThread");
    }
    host.ResetProfileCache(false);
    if (!preview->IsCameraMode())
        host.RefreshScanToFileWindow();
    return ok;
}
