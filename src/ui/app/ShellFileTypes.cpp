// The program's file types in the classes root (settings, batch presets and raw scan files),
// the raw scan file icon, the registration of the two shell handler libraries and the
// choice of the program that opens raw scan files.
#include <cerrno>
#include <filesystem>

#include <QString>

#include "core/MessageBox.h"
#include "core/Registry.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "core/WindowsVersion.h"
#include "platform/ProcessSpawn.h"
#include "platform/XdgFolders.h"
#include "ui/app/App.h"
#include "ui/app/DesktopEntries.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/KSFileDialog.h"
#include "ui/kit/ModalDialog.h"

namespace {

constexpr const char* kRuvoProgId = "qvruvofile";
constexpr const char* kDefaultIconKey = "qvruvofile\\DefaultIcon";
constexpr const char* kIconHandlerKey = "qvruvofile\\ShellEx\\IconHandler";
constexpr const char* kThumbHandlerKey = "qvruvofile\\ShellEx\\{BB2E617C-0920-11d1-9A0B-00C04FC2D6C1}";
constexpr const char* kApprovedKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
constexpr const char* kOpenCommandKey = "qvruvofile\\shell\\open\\command";
constexpr int kRuvoIconId = 449;
// What a started command answers, as the system's program launcher reports success.
constexpr int kCommandStarted = 33;
constexpr int kCommandNotFound = 2;
// The remembered folder of the viewer choice.
constexpr int kViewerFolderSlot = 22;

// The icon reference of the main library's raw scan file icon.
std::u16string ModuleIcon(const std::u16string& modulePath) {
    return modulePath + u",-" + Utf8StringToWide(std::to_string(kRuvoIconId));
}

// An "OldDefIcon" is stale when it does not name icon 449 of a library that still exists.
bool IsStaleOldIcon(const std::u16string& value) {
    std::u16string marker(1, u'-');
    marker += Utf8StringToWide(std::to_string(kRuvoIconId));
    const std::size_t at = value.find(marker);
    if (at == std::u16string::npos)
        return true;
    const std::size_t comma = at == 0 ? std::u16string::npos : value.rfind(u',', at - 1);
    const std::u16string library = comma == std::u16string::npos ? std::u16string() : value.substr(0, comma);
    std::error_code error;
    return !library.empty() && !std::filesystem::exists(std::filesystem::path(library), error);
}

// The AppID key a handler library writes: its name with the extension in capitals.
std::string AppIdKey(const std::string& libraryName) {
    std::string stem = libraryName;
    const std::size_t dot = stem.rfind('.');
    if (dot != std::string::npos)
        stem.resize(dot);
    return "AppID\\" + stem + ".DLL";
}

DetachedProcessStarter gStarter;

// Starts the command detached; kCommandStarted when it started.
int StartDetached(const std::vector<std::string>& argv) {
    const int error = gStarter ? gStarter(argv) : SpawnProcess(argv);
    if (error == 0)
        return kCommandStarted;
    TraceLog(eTraceApp, "Could not start %s (error %d)", argv.front().c_str(), error);
    return error == ENOENT ? kCommandNotFound : 0;
}

void ReportRegistration(bool registering, bool done) {
    const std::u16string text = (registering ? LoadResourceText("Shell registration", 45031)
                                             : LoadResourceText("Shell deregistration", 45032)) +
                                u" " + (done ? LoadResourceText("done", 45034) : LoadResourceText("failed", 45033));
    AppMessageBox(text, MB_TOPMOST | MB_SETFOREGROUND | (done ? MB_ICONWARNING : MB_ICONERROR));
}

} // namespace

void SetDetachedProcessStarter(DetachedProcessStarter starter) {
    gStarter = std::move(starter);
}

void CApp::RegisterShellFileTypes() {
    // The desktop's form of the same: the application entry, its icon and the mime types.
    {
        const std::string folder = WideToUtf8String(m_programFolder);
        const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + '/';
        WriteDesktopEntries(GetXdgDataHome(), base + "vantrel", base + "Language/English/Images/Vantrel.png");
    }
    // 1.
    RegisterFileExtension(u".set", u"qvsettingsfile", u"Vantrel's settings fileformat");
    RegisterFileExtension(u".bpr", u"qvbatchpresetfile", u"Vantrel's batch preset fileformat");
    // 2.
    const bool modern = IsNT5OrLater();
    // 3.
    if (!WriteRegistryString(".ruv", eRegistryClassesRoot, "", Utf8StringToWide(kRuvoProgId)))
        return;
    if (!modern) {
        WriteRegistryString(".ruv", eRegistryClassesRoot, "Content Type", u"image/tiff");
        if (!WriteRegistryString(".ruv", eRegistryClassesRoot, "PerceivedType", u"image"))
            return;
    }
    // 4.
    if (!WriteRegistryString(kRuvoProgId, eRegistryClassesRoot, "", u"Vantrel's Ruvo fileformat"))
        return;
    // 5.
    const std::u16string moduleIcon = ModuleIcon(m_modulePath);
    const std::u16string wanted = modern ? std::u16string(u"%1") : moduleIcon;
    std::u16string stored;
    bool iconResult = ReadRegistryString(eRegistryClassesRoot, kDefaultIconKey, stored, "");
    if (stored != wanted)
        iconResult = WriteRegistryString(kDefaultIconKey, eRegistryClassesRoot, "", wanted);
    // 6.
    // An absent "OldDefIcon" is left absent and is no failure: the handler check below
    // still runs on a system where the handlers never stored one.
    if (modern) {
        std::u16string oldIcon;
        if (ReadRegistryString(eRegistryClassesRoot, kDefaultIconKey, oldIcon, "OldDefIcon") && !oldIcon.empty() &&
            oldIcon != moduleIcon && IsStaleOldIcon(oldIcon))
            iconResult = WriteRegistryString(kDefaultIconKey, eRegistryClassesRoot, "OldDefIcon", moduleIcon);
    }
    // 7. Each read is made only while the one before it gave a text.
    if (!iconResult || !modern)
        return;
    std::u16string iconClass, thumbClass, value;
    const bool registered =
        ReadRegistryString(eRegistryClassesRoot, kIconHandlerKey, iconClass, "") &&
        ReadRegistryString(eRegistryClassesRoot, kThumbHandlerKey, thumbClass, "") &&
        ReadRegistryString(eRegistryClassesRoot, AppIdKey(GetShellIconHandlerName()), value, "AppID") &&
        ReadRegistryString(eRegistryClassesRoot, AppIdKey(GetShellThumbHandlerName()), value, "AppID") &&
        ReadRegistryString(eRegistryLocalMachine, kApprovedKey, value, WideToUtf8String(iconClass)) &&
        ReadRegistryString(eRegistryLocalMachine, kApprovedKey, value, WideToUtf8String(thumbClass));
    m_bShellHandlersRegistered = registered;
    if (!registered && IsShellHandlerSystem64Bit() && GetShellHandlersRegistered() == 0) {
        m_bShellHandlersRegistered = RunShellHandlerRegistration(true);
        SetShellHandlersRegistered(m_bShellHandlersRegistered ? 1 : 0);
    }
}

bool CApp::RunShellHandlerRegistration(bool doRegister) {
    std::string folder = WideToUtf8String(m_programFolder);
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    folder += "ShellHandlers/";
    // Argument vectors: no text of the program folder can change what runs.
    auto command = [&](const std::string& library) {
        std::vector<std::string> argv = {"regsvr32", "/s"};
        if (!doRegister)
            argv.push_back("/u");
        argv.push_back(folder + library);
        return argv;
    };
    int result = StartDetached(command(GetShellThumbHandlerName()));
    if (result >= 31)
        result = StartDetached(command(GetShellIconHandlerName()));
    return result >= 31;
}

bool CApp::ToggleShellHandlerRegistration(bool doRegister) {
    const std::u16string question =
        doRegister ? LoadResourceText("bla bla..", 45029) : LoadResourceText("bla bla..", 45030);
    if (AppMessageBox(question, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
        return false;
    const bool started = RunShellHandlerRegistration(doRegister);
    if (started)
        m_bShellHandlersRegistered = doRegister;
    ReportRegistration(doRegister, started);
    return started;
}

bool CApp::SetRuvoFileViewer(const std::u16string& path) {
    // The program path quoted, so that blanks in it do not split it from the file's path.
    return WriteRegistryString(kOpenCommandKey, eRegistryClassesRoot, "", u"\"" + path + u"\" \"%1\"");
}

bool CApp::ChooseRuvoFileViewer() {
    CKSFileDialog* dialog = CreateFileDialog(
        QString::fromStdU16String(GetProductName()), true, QStringLiteral("exe"),
        OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_ENABLESIZING,
        QStringLiteral("Applications (*.exe)|*.exe|All Files (*.*)|*.*||"), GetAppMainWindow(), kViewerFolderSlot,
        QStringLiteral("Choose a Ruvo file viewer"));
    if (!dialog)
        return false;
    const bool confirmed = RunModalDialog(dialog) == IDOK;
    const std::u16string path = dialog->GetPathName().toStdU16String();
    delete dialog;
    std::error_code error;
    if (!confirmed || path.empty() || !std::filesystem::exists(std::filesystem::path(path), error))
        return false;
    ReportRegistration(true, SetRuvoFileViewer(path));
    return false;
}
