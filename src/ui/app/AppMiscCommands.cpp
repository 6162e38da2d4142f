// CApp's small commands: the documentation (33066), the navigator toggle (33074), the
// current setup's id, the entries of the Window menu and the main window.
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include <QAction>
#include <QCoreApplication>
#include <QProcess>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "core/PathHelpers.h"
#include "core/ResourceText.h"
#include "core/StreamFactory.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "settings/PreferencesPC.h"
#include "settings/SetupHandler.h"
#include "settings/SetupListHandler.h"
#include "ui/app/App.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/SetupsCombo.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/MenuHelpers.h"

namespace {

constexpr int kOpenDocumentationCommand = 33066;
constexpr int kToggleNavigatorCommand = 33074;
constexpr int kWindowMenuCommand = 33417;

std::mutex gDocumentOpenerLock;
CApp::DocumentOpener gDocumentOpener;

// Said when no program shows the document: where it is, so that it can be read otherwise.
void ReportUnopenedDocument(const std::string& path) {
    AppMessageBox(LoadResourceText("No program to show the documentation is installed. The documentation is the file",
                                   0) +
                      u"\n" + Utf8StringToWide(path),
                  MB_OK | MB_ICONINFORMATION);
}

// Opens the document with the desktop's opener. Its answer comes when the opener ends: one
// that found no program for the file (or could not start) has the document reported. A
// missing file (2) says nothing.
int OpenMiscDocument(const std::string& path) {
    CApp::DocumentOpener opener;
    {
        std::lock_guard lock(gDocumentOpenerLock);
        opener = gDocumentOpener;
    }
    if (opener) {
        const int result = opener(path);
        if (result != 0 && result != 2)
            ReportUnopenedDocument(path);
        return result;
    }
    if (!PathExists(Utf8StringToWide(path), false))
        return 2;
    auto* process = new QProcess(QCoreApplication::instance());
    QObject::connect(process, &QProcess::finished, process, [process, path](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if ((status != QProcess::NormalExit || code != 0) && !IsAppQuitting())
            ReportUnopenedDocument(path);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, path](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        if (!IsAppQuitting())
            ReportUnopenedDocument(path);
    });
    // A leading '-' would be read as an option of the opener.
    const QString argument = QString::fromStdString(path[0] == '-' ? "./" + path : path);
    process->start(QStringLiteral("xdg-open"), {argument});
    return 0;
}

} // namespace

void CApp::SetDocumentOpener(DocumentOpener opener) {
    std::lock_guard lock(gDocumentOpenerLock);
    gDocumentOpener = std::move(opener);
}

void CApp::BuildMiscCommands() {
    m_commands.AddCommand(kOpenDocumentationCommand, [this](int) { OpenDocumentation(); });
    m_commands.AddCommand(kToggleNavigatorCommand, [this](int) { ToggleNavigator(); });
    // The navigator's item keeps the state the framework gives it.
    m_commands.AddUpdate(kToggleNavigatorCommand, [](CCmdUI&) {});
}

void CApp::OpenDocumentation() {
    std::u16string ini;
    if (!GetMiscIniPath(ini) || !gStreamFactory)
        return;
    const std::string folder = std::filesystem::path(WideToUtf8String(ini)).parent_path().string();
    if (folder.empty())
        return;
    CFileSpec spec;
    spec.SetPath(folder);
    const std::vector<CFileSpec> documents = gStreamFactory->ListFiles(spec, {"rtf"}, true);
    if (documents.empty())
        return;
    const std::string path = documents.front().GetFullPath();
    const int result = OpenMiscDocument(path);
    if (result != 0)
        TraceLog(eTraceApp, "CApp::OpenDocumentation: opening %s failed (%d)\n", path.c_str(), result);
}

void CApp::ToggleNavigator() {
    QWidget* navigator = GetNavigatorWindow();
    if (IsAppQuitting() || !navigator)
        return;
    if (navigator->isVisible()) {
        navigator->hide();
        return;
    }
    if (IPreviewViewLink* view = GetPreviewView())
        view->UpdateNavigator(1, 1); // with force and show
    navigator->setAttribute(Qt::WA_ShowWithoutActivating, true);
    navigator->show();
}

CSetupListHandler* CApp::EnsureSetupListHandler() {
    // The preview window makes the store over its capture flow when it is built: none is
    // made here without that flow.
    return ::GetSetupHandler();
}

void CApp::RefreshCurrentSetupId() {
    CSetupListHandler* list = EnsureSetupListHandler();
    std::string name;
    if (m_pPreferences) {
        bool userDefined = false;
        m_pPreferences->GetCurrentSetup(name, userDefined);
        if (!name.empty())
            name = std::filesystem::path(name).stem().string();
    }
    if (list && list->HasList())
        if (IPreviewWindowLink* window = GetPreviewWindow())
            window->SetCurrentSetupId(list->FindSetupId(name, false));
}

void CApp::RenameWindowMenuItem(const std::u16string& oldText, const std::u16string& newText) {
    if (IsAppQuitting() || !m_pMainFrame || oldText.empty())
        return;
    auto* menu = qobject_cast<QMenu*>(FindSubmenuWithCommand(m_pMainFrame, kWindowMenuCommand));
    if (!menu)
        return;
    const QString wanted = QString::fromStdU16String(oldText);
    for (QAction* action : menu->actions()) {
        if (action->text().compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        if (!newText.empty()) {
            action->setText(QString::fromStdU16String(newText));
        } else {
            menu->removeAction(action);
            delete action;
            if (QMenuBar* bar = m_pMainFrame->findChild<QMenuBar*>())
                bar->update();
        }
        return;
    }
}

QWidget* CApp::GetMainWnd() const {
    return m_pMainFrame;
}
