// CApp's single-instance check and the shell-open hand-over between two instances.
#include <unistd.h>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/TraceLog.h"
#include "ui/app/App.h"
#include "ui/app/SingleInstance.h"
#include "ui/frame/MainFrame.h"

namespace {

constexpr unsigned kNoInstanceWindowText = 41661;
constexpr unsigned kInstanceFolderRefusedText = 41662;

} // namespace

bool CApp::CheckSingleInstance() {
    if (!m_pInstanceLock)
        m_pInstanceLock = std::make_unique<CSingleInstanceLock>();
    switch (m_pInstanceLock->Acquire()) {
    case EInstanceLock::eFirst:
        return true;
    case EInstanceLock::eRefused:
        AppMessageBoxById(kInstanceFolderRefusedText);
        return false;
    case EInstanceLock::eOtherRunning:
        break;
    }
    const int connection = ConnectToRunningInstance(GetShellOpenSocketPath());
    if (connection < 0) {
        // No window of the running instance: nobody can be handed the file.
        AppMessageBoxById(kNoInstanceWindowText);
        return false;
    }
    // Found the window: it comes to the front (0), or opens the handed-over file as well.
    if (BroadcastShellOpen(connection))
        SendShellOpenRequest(connection, 0);
    ::close(connection);
    return false;
}

bool CApp::BroadcastShellOpen(int connection) {
    const std::u16string path = GetCommandLinePath();
    if (path.empty())
        return true;
    int number = -1;
    std::u16string stored;
    ReadShellOpenRequest(number, stored);
    if (number == -1)
        return true;
    StoreShellOpenRequest(path, number);
    return !SendShellOpenRequest(connection, number);
}

void CApp::OnShellOpenRequest(long number) {
    if (m_pMainFrame) {
        if (m_pMainFrame->isMinimized())
            m_pMainFrame->showNormal();
        m_pMainFrame->raise();
        m_pMainFrame->activateWindow();
    }
    // Without a registered number no hand-over is taken.
    if (number <= 0 || number != GetShellOpenMessageNumber())
        return;
    int stored = -1;
    std::u16string path;
    ReadShellOpenRequest(stored, path);
    PassShellOpenFile(path);
}

void CApp::PassShellOpenFile(const std::u16string& path) {
    IPreviewViewLink* view = GetPreviewView();
    IPreviewWindowLink* preview = view ? view->GetPreviewWindow() : nullptr;
    if (path.empty() || IsAppQuitting() || !preview)
        return;
    SetCommandLinePath(path);
    preview->PostMessage(kOpenCommandLineFileMessage, 0, 0);
}

void CApp::StartShellOpen() {
    StoreShellOpenRegistration(GetShellOpenMessageNumber());
    if (!m_pInstanceLock || !m_pInstanceLock->IsHeld() || m_pShellOpenListener)
        return;
    m_pShellOpenListener = std::make_unique<CShellOpenListener>([this](long number) { OnShellOpenRequest(number); });
    if (!m_pShellOpenListener->Listen(GetShellOpenSocketPath()))
        m_pShellOpenListener.reset();
}
