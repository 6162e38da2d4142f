// The check of the image host's plug-in copies and the launch of the plug-in installer.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "core/Registry.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "core/WindowsVersion.h"
#include "platform/ProcessSpawn.h"
#include "ui/app/PluginInstallerPC.h"
#include "ui/frame/PathText.h"

namespace {

namespace fs = std::filesystem;

// The image host versions whose keys are looked at, in this order.
constexpr const char* kHostVersions[] = {"4.0",  "5.0",  "5.5",  "6.0",  "7.0",  "7.5",  "8.0", "9.0",
                                         "10.0", "11.0", "12.0", "13.0", "14.0", "15.0", "16.0"};
constexpr const char* kHostKey64 = "SOFTWARE\\Adobe\\Photoshop\\";
constexpr const char* kHostKey32 = "SOFTWARE\\WOW6432Node\\Adobe\\Photoshop\\";
// Values are read as into a buffer of 520 bytes: at most 259 characters.
constexpr std::size_t kMaxValueCharacters = 259;
constexpr const char* kPluginExtension = ".8bi";

// Installer results with a meaning of their own.
constexpr int kSharingViolation = 32;
constexpr int kLaunchCancelled = 1223;

std::string WithSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// Reads a value of the machine store; `present` tells an absent value from an empty one.
std::string ReadMachineValue(const std::string& key, const char* name, bool& present) {
    std::u16string value;
    present = ReadRegistryString(eRegistryLocalMachine, key, value, name);
    if (value.size() > kMaxValueCharacters)
        value.resize(kMaxValueCharacters);
    return WideToUtf8String(value);
}

bool IsFolder(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// The modification time of the file, read through an open handle; false on any error.
bool GetModificationTime(const std::string& path, std::int64_t& seconds) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool ok = ::fstat(fd, &info) == 0;
    ::close(fd);
    if (ok)
        seconds = static_cast<std::int64_t>(info.st_mtime);
    return ok;
}

// The system's code for a start that failed with the error number.
int LaunchErrorCode(int error) {
    switch (error) {
    case ENOENT:
        return 2; // file not found
    case ENOTDIR:
        return 3; // path not found
    case EACCES:
    case EPERM:
        return 5; // access denied
    case ENOMEM:
        return 8; // not enough memory
    case ENOEXEC:
        return 193; // not a valid program
    default:
        return 31; // a device attached to the system is not functioning
    }
}

// The 64-bit copies are installed on a native 64-bit system; the version is read first
// when nothing asked for it yet.
bool IsNative64BitSystem() {
    if (!IsNativeX64())
        InitWindowsVersionCache();
    return IsNativeX64();
}

std::u16string InstallerText(const char* english, unsigned id) {
    return LoadResourceText(english, id);
}

} // namespace

std::string FormatFileTime(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!::localtime_r(&time, &local))
        return {};
    char text[128];
    const std::size_t length = std::strftime(text, sizeof text, "%A, %B %d, %Y %H:%M:%S", &local);
    return length ? std::string(text, length) : std::string();
}

CPluginInstallerPC::CPluginInstallerPC(const std::string& sourceFolder) : m_SourceFolder(sourceFolder) {}

std::uint16_t CPluginInstallerPC::InstallPlugins() {
    // Without a preferences folder there is nowhere to write the list: a bare name would land
    // in whatever folder the program runs in.
    if (GetPrefsFolderSpec().GetFullPath().empty())
        return 0;
    const std::string prefsFolder = WithSeparator(GetPrefsFolderSpec().GetFullPath());
    // The install list in the preferences folder and the installer in the program folder,
    // each named inside its folder's spec.
    CFileSpec listSpec = GetPrefsFolderSpec();
    CFileSpec installerSpec = GetAppFolderSpec();
    if (!AppendWStringToFileSpec(Utf8ToWString(kPluginInstallListName), listSpec) ||
        !AppendWStringToFileSpec(Utf8ToWString(kPluginInstallerName), installerSpec))
        return 0;
    const std::string listPath = WStringToUtf8(GetFileSpecFullPathW(listSpec));
    const std::string installerPath = WStringToUtf8(GetFileSpecFullPathW(installerSpec));
    // 1.
    std::FILE* list = listPath.empty() ? nullptr : std::fopen(listPath.c_str(), "wb");
    if (!list)
        return 0;
    // 2.
    bool written = WritePluginPairs(list, true);
    if (IsNative64BitSystem())
        written = WritePluginPairs(list, false) || written;
    std::fclose(list);
    // 3.
    if (!written)
        return 0;
    // 4.
    if (AppMessageBox(InstallerText("The Ruvo plug-in of your image host installation is missing or out of date.\n"
                                    "Install it now?",
                                    3),
                      MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
        return 0;
    // 5.
    int result = 0;
    for (;;) {
        result = RunInstaller(prefsFolder, installerPath);
        if (result == 0) {
            AppMessageBox(InstallerText("The Ruvo plug-in was installed.", 6), MB_ICONINFORMATION);
            break;
        }
        if (result == kLaunchCancelled)
            break;
        std::string code = " ";
        code += std::to_string(result);
        std::u16string text = InstallerText("The Ruvo plug-in could not be installed. Error:", 4) + Utf8StringToWide(code);
        if (result == kSharingViolation) {
            text += InstallerText("\nA plug-in file is in use. Quit the image host and press OK to try again.", 5);
            if (AppMessageBox(text, MB_OKCANCEL | MB_ICONWARNING) == IDOK)
                continue;
            break;
        }
        AppMessageBox(text, MB_ICONWARNING);
        break;
    }
    return static_cast<std::uint16_t>(result);
}

bool CPluginInstallerPC::WritePluginPairs(std::FILE* list, bool pass32) {
    // 1.
    m_TargetFolders.clear();
    if (!list)
        return false;
    // 2.
    FindHostPluginFolders(pass32);
    // 3.
    const std::string sourceFolder = pass32 ? m_SourceFolder : m_SourceFolder + "X64";
    // 4. The log belongs in the program's log folder.
    if (m_TargetFolders.empty()) {
        const std::string logFolder = GetLogFolder();
        if (!logFolder.empty())
            AppendLogLine((logFolder + kPluginLogName).c_str(), "%s",
                          "Found no Adobe Photoshop installed on this machine\n");
        return false;
    }
    // 5.
    CollectSourcePlugins(sourceFolder);
    // 6.
    bool result = false;
    for (const std::string& target : m_TargetFolders) {
        for (const std::string& source : m_SourceFiles) {
            const fs::path sourcePath(source);
            const std::string targetPath = target + sourcePath.stem().string() + sourcePath.extension().string();
            std::int64_t sourceTime = 0;
            if (!GetModificationTime(source, sourceTime))
                continue;
            bool needed = true;
            std::int64_t targetTime = 0;
            std::error_code error;
            if (fs::exists(targetPath, error) && GetModificationTime(targetPath, targetTime))
                needed = FormatFileTime(sourceTime) != FormatFileTime(targetTime);
            if (!needed)
                continue;
            // UTF-8, each line ended by CR LF.
            const std::string line = "\"" + source + "\" \"" + targetPath + "\"\r\n";
            if (std::fwrite(line.data(), 1, line.size(), list) == line.size())
                result = true;
        }
    }
    return result;
}

void CPluginInstallerPC::FindHostPluginFolders(bool pass32) {
    for (const char* version : kHostVersions)
        AddVersionFolder(std::string(pass32 ? kHostKey32 : kHostKey64) + version);
}

void CPluginInstallerPC::AddVersionFolder(const std::string& versionKey) {
    if (!RegistryKeyExists(eRegistryLocalMachine, versionKey))
        return;
    bool present = false;
    // 1.
    std::string pluginPath = ReadMachineValue(versionKey, "PluginPath", present);
    if (present) {
        if (pluginPath.empty())
            pluginPath = ReadMachineValue(versionKey + "\\PluginPath", "", present);
        if (!pluginPath.empty())
            ChooseTargetInRoot(WithSeparator(pluginPath));
        return;
    }
    // 2.
    std::string application = ReadMachineValue(versionKey, "ApplicationPath", present);
    if (!present)
        return;
    if (application.empty())
        application = ReadMachineValue(versionKey + "\\ApplicationPath", "", present);
    if (application.empty())
        return;
    const std::string applicationFolder = WithSeparator(application);
    if (IsFolder(applicationFolder + "Plug-Ins")) {
        ChooseTargetInRoot(applicationFolder + "Plug-Ins/");
        return;
    }
    std::string found;
    if (FindPluginFile(kPluginExtension, applicationFolder, found))
        m_TargetFolders.push_back(WithSeparator(fs::path(found).parent_path().string()));
}

bool CPluginInstallerPC::ChooseTargetInRoot(const std::string& root) {
    const std::string own = root + "Vantrel Formats";
    std::error_code error;
    if (IsFolder(own) || fs::create_directory(own, error)) {
        m_TargetFolders.push_back(own + "/");
        return true;
    }
    for (const char* name : {"File Formats", "Formats"}) {
        if (IsFolder(root + name)) {
            m_TargetFolders.push_back(root + name + "/");
            return true;
        }
    }
    std::string found;
    if (!FindPluginFile(kPluginExtension, root, found))
        return false;
    m_TargetFolders.push_back(WithSeparator(fs::path(found).parent_path().string()));
    return true;
}

bool CPluginInstallerPC::FindPluginFile(const std::string& extension, const std::string& folder, std::string& found) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string path = it->path().string();
        std::error_code entryError;
        if (it->is_directory(entryError)) {
            if (FindPluginFile(extension, path, found))
                return true;
            continue;
        }
        if (AsciiLowerCase(it->path().extension().string()) == extension &&
            path.find("Adobe ImageReady Only") == std::string::npos &&
            path.find("Adobe Photoshop Only") == std::string::npos) {
            found = path;
            return true;
        }
    }
    return false;
}

void CPluginInstallerPC::CollectSourcePlugins(const std::string& folder) {
    m_SourceFiles.clear();
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code entryError;
        if (it->is_regular_file(entryError) && AsciiLowerCase(it->path().extension().string()).starts_with(kPluginExtension))
            m_SourceFiles.push_back(it->path().string());
    }
}

int CPluginInstallerPC::RunInstaller(const std::string& workingFolder, const std::string& installerPath) {
    pid_t child = 0;
    const int error = SpawnProcessIn({installerPath, kPluginInstallListName}, workingFolder, &child);
    if (error != 0)
        return LaunchErrorCode(error);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return 31;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 1067; // the process ended abnormally
}
