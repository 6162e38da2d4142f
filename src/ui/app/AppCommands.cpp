// The application's command table: which command numbers the application object answers,
// with their update rules. Commands whose windows this program does not have yet are listed
// with an update rule that keeps them disabled, so that the menus show them greyed.
#include "core/TraceLog.h"
#include "ui/app/App.h"
#include "ui/frame/MainFrame.h"

namespace {

// Commands of the table whose handlers belong to windows not built yet; each has an update
// rule in the table, which keeps it disabled for now.
constexpr int kCommandsNotBuilt[] = {
    // Tool windows and browser windows.
    33074};

} // namespace

void CApp::BuildCommandTable() {
    for (int command : kCommandsNotBuilt)
        m_commands.AddUpdate(command, [](CCmdUI& ui) { ui.Enable(false); });

    BuildToolWindowCommands();
    BuildApplicationCommands();
    BuildServiceCommands();

    // Its update rule is with the other file commands (AppEditCommands.cpp).
    m_commands.AddCommand(kExitCommand, [this](int) { OnExit(); });

    // Gather Windows, and the recent files of the File menu.
    m_commands.AddCommand(kCascadeToolWindowsCommand, [this](int) { CascadeToolWindows(); });
    m_commands.AddUpdate(kCascadeToolWindowsCommand, [this](CCmdUI& ui) { ui.Enable(IsCascadeEnabled()); });
    m_commands.AddCommandRange(kFirstRecentFileCommand, kLastRecentFileCommand,
                               [this](int command) { OnOpenRecentFile(command); });

    // Help Topics has an update rule only: off while the main frame holds its preview window.
    m_commands.AddUpdate(kHelpTopicsCommand, [this](CCmdUI& ui) {
        ui.Enable(!(m_pMainFrame && m_pMainFrame->GetPreviewWindow()));
    });
}

bool CApp::ExecuteCommand(int command) {
    if (m_pMainFrame)
        return m_pMainFrame->ExecuteCommand(command);
    if (!QueryCommandState(command, {this}).m_enabled)
        return false;
    return RouteCommand(command, {this});
}
