// The application's command table: which command numbers the application object answers,
// with their update rules.
#include "ui/app/App.h"
#include "ui/frame/MainFrame.h"

void CApp::BuildCommandTable() {
    BuildToolWindowCommands();
    BuildApplicationCommands();
    BuildMiscCommands();

    m_commands.AddCommand(kAboutCommand, [this](int) { ShowAboutBox(); });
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
