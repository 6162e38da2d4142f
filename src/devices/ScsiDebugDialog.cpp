#include "devices/ScsiDebugDialog.h"

#include "core/MessageBox.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"

bool CDlgScsiDbg::OnCommand(std::uintptr_t wParam, std::intptr_t lParam) {
    if (fWindow == nullptr || wParam != 0 || lParam != 0)
        return false;
    fWindow->SetControlText(kScsiDebugStatusLineId, FormatWide("W: %d, L: %d", 0, 0));
    return true;
}

bool CDlgScsiDbg::OnCmdMsg(unsigned id, int code) {
    if (fWindow == nullptr || id != 100)
        return false;
    fWindow->SetControlText(kScsiDebugStatusLineId, FormatWide("nCode: %d", code));
    return true;
}

CDlgScsiDbg* ToggleScsiDebugDialog(std::unique_ptr<CDlgScsiDbg>& dialog, ScsiDebugWindowFactory create,
                                   void* context) {
    if (dialog != nullptr && dialog->GetWindow() != nullptr) {
        IScsiDebugWindow* window = dialog->GetWindow();
        if (window->IsVisible()) {
            window->Show(false);
        } else {
            window->Show(true);
            window->Enable(true);
        }
        return dialog.get();
    }
    IScsiDebugWindow* window = create != nullptr ? create(context) : nullptr;
    if (window == nullptr) {
        AppMessageBox(u"CApp::OnTestScsiDbg failed");
        return nullptr;
    }
    dialog = std::make_unique<CDlgScsiDbg>(window);
    window->AttachDialog(dialog.get());
    window->Enable(true);
    window->SetCaption(FormatWide("Opt: %d", 0));
    window->Show(true);
    return dialog.get();
}
