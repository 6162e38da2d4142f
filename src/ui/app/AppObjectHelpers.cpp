// Small operations of the application object that several windows use: the neutralisation
// presets menu, the crop area of the current image, the browsers' progress callback and
// two tests of the platform.
#include <QWidget>

#include "core/AppState.h"
#include "core/WindowsVersion.h"
#include "pipeline/ImageDataPC.h"
#include "settings/ImageDescription.h"
#include "settings/Neutralization.h"
#include "settings/PreferencesPC.h"
#include "ui/app/App.h"
#include "ui/app/AppServices.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/DebugWindowLinks.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/WindowServices.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/MenuHelpers.h"
#include "ui/kit/ModalDialog.h"

namespace {

// The command of the menu that holds the neutralisation presets.
constexpr int kNeutralizationMenuAnchor = 32882;
// The last command a preset can have.
constexpr int kLastNeutralizationPresetCommand = 16024;

} // namespace

int RebuildNeutralizationMenuIn(QWidget* menu, CPreferences* preferences) {
    if (!IsValidMenu(menu) || !preferences)
        return -1;
    // Everything after the first two items goes.
    while (menu->actions().size() > 2)
        DeleteMenuItem(menu, 2, MF_BYPOSITION);
    std::vector<int> commands;
    CollectMenuCommandIds(commands);
    int rangeStart = 0;
    int next = kFirstNeutralizationCommand;
    for (int i = 0; i < preferences->GetNeutralizationCount(); ++i) {
        const CNeutralization* preset = preferences->GetNeutralization(i);
        // A preset without a name gets neither an item nor a number.
        if (!preset || preset->GetName().empty())
            continue;
        const int command = NextFreeCommandId(next, commands);
        if (rangeStart == 0)
            rangeStart = command;
        AppendMenuItem(0, menu, command, QString::fromStdString(preset->GetName()));
        commands.push_back(command);
        next = command + 1;
    }
    return rangeStart;
}

bool CApp::RebuildNeutralizationMenu() {
    QWidget* menu = FindMainMenuItemOwner(kNeutralizationMenuAnchor);
    CPreferencesPC* preferences = GetAppPreferences();
    if (!menu || !preferences)
        return false;
    const int rangeStart = RebuildNeutralizationMenuIn(menu, preferences);
    if (rangeStart > 0) {
        m_firstNeutralizationCommand = rangeStart;
        if (m_pMainFrame)
            m_pMainFrame->update();
    }
    // The image browser's menu holds a copy of the presets menu.
    if (auto* browser = dynamic_cast<IBrowserWindowLink*>(GetToolWindow(EToolWindow::eIconViewer)))
        browser->SyncSubmenuFromMainMenu();
    return true;
}

bool CApp::IsNeutralizationCommand(int command) const {
    return command >= m_firstNeutralizationCommand && command <= kLastNeutralizationPresetCommand;
}

bool CApp::ApplyImageArea() {
    CImageDescription* description = m_pImageData ? m_pImageData->GetDescription() : nullptr;
    if (!description)
        return false;
    const bool changed = SetImageArea(description, this, description->m_cropLeft, description->m_cropTop,
                                      description->m_cropRight, description->m_cropBottom);
    // The crop frame follows the new area; the picture itself stays as rendered.
    if (changed) {
        if (IPreviewViewLink* view = GetPreviewView())
            view->UpdateCropTracker();
    }
    return changed;
}

void BatchProgressCallback(std::int32_t position, std::int32_t minimum, std::int32_t maximum) {
    ForwardProgressToBatchWindow(position, minimum, maximum);
}

bool IsIoctlTransportPossible(bool driverFound) {
    std::string name;
    int id = eOSUnknown;
    GetWindowsVersion(name, id);
    const bool version = id == eWindows2000 || id == eWindowsXP || id == eWindowsMe || id == eServer2003 ||
                         id == eWindowsVista || id == eWindowsXPx64;
    return driverFound && version;
}

void CApp::OnDebugValues() {
    if (!m_debugValueDialogFactory)
        return;
    if (std::unique_ptr<IDebugValueDialog> dialog = m_debugValueDialogFactory())
        RunModalDialog(dialog.get());
    if (IPreviewWindowLink* preview = GetPreviewWindow())
        preview->ConfigureForCurrentDevice(false);
}

void CApp::ShowDebugWindow() {
    if (!m_pDebugWindowWidget && m_debugWindowFactory) {
        m_pDebugWindowLink = m_debugWindowFactory(GetPreviewView());
        m_pDebugWindowWidget = m_pDebugWindowLink ? m_pDebugWindowLink->GetWindow() : nullptr;
    }
    if (m_pDebugWindowWidget)
        m_pDebugWindowWidget->show();
}

void CApp::RefreshDebugWindow() {
    // A window that is gone leaves its link behind: the guarded widget says so.
    if (IsAppQuitting() || !m_pDebugWindowWidget || !m_pDebugWindowLink)
        return;
    if (m_pDebugWindowLink->IsConsoleRefreshOn())
        m_pDebugWindowLink->RefreshText();
}
