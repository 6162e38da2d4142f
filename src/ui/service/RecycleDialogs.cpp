#include "ui/service/RecycleDialogs.h"

#include <QRect>

#include "platform/StringConversions.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/kit/ModalDialog.h"
#include "ui/service/DuplicateFiles.h"
#include "ui/service/RecycleFilesDialog.h"

namespace {

// What one entry point remembers between runs.
struct CRecycleMemory {
    int mode;
    QRect rect;
};

CRecycleMemory g_browserRecycle{kRecycleModeTrash, {}};
CRecycleMemory g_previewRecycle{kRecycleModePermanent, {}};
QRect g_duplicateRect;

// Runs the dialog with the remembered place and mode and keeps what it ends with.
bool RunRecycleDialog(CRecycleFilesDialog& dialog, CRecycleMemory& memory, int mode) {
    dialog.m_windowRect = memory.rect;
    dialog.m_mode = mode;
    const bool ok = RunModalDialog(&dialog) == IDOK;
    memory.rect = dialog.m_windowRect;
    memory.mode = dialog.m_mode;
    return ok;
}

} // namespace

bool ShowRecycleSelectionDialog(IIconViewerLink* view, QWidget* parent, bool allowRecycle) {
    if (!view)
        return false;
    CRecycleFilesDialog dialog(parent);
    dialog.m_view = view;
    if (IThumbnailListLink* list = view->GetThumbnailList()) {
        for (const std::string& path : list->BuildWorkList(2))
            if (!path.empty())
                dialog.m_paths.push_back(Utf8StringToWide(path));
    }
    return RunRecycleDialog(dialog, g_browserRecycle, allowRecycle ? g_browserRecycle.mode : kRecycleModePermanent);
}

bool ShowRecycleFilesDialog(const std::vector<std::u16string>& paths, QWidget* parent) {
    CRecycleFilesDialog dialog(parent);
    dialog.m_paths = paths;
    return RunRecycleDialog(dialog, g_previewRecycle, g_previewRecycle.mode);
}

bool ShowDuplicateFilesDialog(std::vector<std::u16string>& names, QWidget* parent) {
    CDuplicateFiles dialog(&names, parent);
    for (const std::u16string& name : names)
        if (!name.empty())
            dialog.m_paths.push_back(name);
    dialog.m_windowRect = g_duplicateRect;
    const bool ok = RunModalDialog(&dialog) == IDOK;
    g_duplicateRect = dialog.m_windowRect;
    return ok;
}

int GetBrowserRecycleMode() {
    return g_browserRecycle.mode;
}

int GetPreviewRecycleMode() {
    return g_previewRecycle.mode;
}

void SetPreviewRecycleMode(int mode) {
    g_previewRecycle.mode = mode;
}

void ResetRecycleDialogMemory() {
    g_browserRecycle = {kRecycleModeTrash, {}};
    g_previewRecycle = {kRecycleModePermanent, {}};
    g_duplicateRect = QRect();
}
