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
    32799, 32987, 32988, 32989, 32990, 32991, 32992, 33032, 33051, 33065, 33074,
    33417,
    // Preview display, zoom and setup commands.
    32967, 32968, 32969, 32970, 32971, 32972, 32973, 32974, 32975, 32976, 32977, 32978, 32979, 33029, 33420,
    33421,
    // Image, scan and capture commands.
    32958, 32959, 32961, 32962, 32965,
    // Service and calibration commands.
    32980, 32981, 33055, 33058, 33063, 33076, 41665, 41666, 41667, 41668, 41669, 41670, 41845,
    // Framework-numbered commands.
    57603, 57606, 57607, 57632, 57634, 57635, 57637, 57642, 57643, 57644};

} // namespace

void CApp::BuildCommandTable() {
    for (int command : kCommandsNotBuilt)
        m_commands.AddUpdate(command, [](CCmdUI& ui) { ui.Enable(false); });

    m_commands.AddCommandRange(kFirstNeutralizationCommand, kLastNeutralizationCommand,
                               [this](int command) { OnNeutralization(command - kFirstNeutralizationCommand); });

    BuildToolWindowCommands();

    m_commands.AddCommand(kExitCommand, [this](int) { OnExit(); });
    // Disabled while a preview command runs; there is no preview command yet.
    m_commands.AddUpdate(kExitCommand, [](CCmdUI& ui) { ui.Enable(true); });

    // Help Topics has an update rule only: off while the main frame holds its preview window.
    m_commands.AddUpdate(kHelpTopicsCommand, [this](CCmdUI& ui) {
        ui.Enable(!(m_pMainFrame && m_pMainFrame->GetPreviewWindow()));
    });
}

void CApp::OnNeutralization(int index) {
    // Applied to the browser selection or the preview's image once those windows exist.
    TraceLog(eTraceApp, "CApp::OnNeutralization %d: no browser or preview window yet", index);
}

bool CApp::ExecuteCommand(int command) {
    if (m_pMainFrame)
        return m_pMainFrame->ExecuteCommand(command);
    if (!QueryCommandState(command, {this}).m_enabled)
        return false;
    return RouteCommand(command, {this});
}
