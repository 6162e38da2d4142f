// CPluginInstallerPC: once per start, finds the image host's plug-in folders in the machine
// store (its 32-bit view under "SOFTWARE\WOW6432Node", its 64-bit view under "SOFTWARE"),
// writes every missing or stale copy of the program's plug-ins as a source and target pair
// into InstallList.txt in the preferences folder, and, with the user's consent, runs the
// console installer on that list and waits for it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CPluginInstallerPC {
public:
    // The source folder is the program folder followed by "Plugins".
    explicit CPluginInstallerPC(const std::string& sourceFolder);
    virtual ~CPluginInstallerPC() = default;

    // The whole step: the installer's last result (0 when nothing was to be installed, when
    // the user declined, or on success).
    std::uint16_t InstallPlugins();
    // One pass over the image host's folders of one view; true when a line was written.
    bool WritePluginPairs(std::FILE* list, bool pass32);
    void FindHostPluginFolders(bool pass32);
    // Depth-first search for a plug-in file (extension ".8bi") that is not one of the host's
    // own; its path in `found`.
    bool FindPluginFile(const std::string& extension, const std::string& folder, std::string& found);
    void CollectSourcePlugins(const std::string& folder);
    // Starts the installer with "InstallList.txt" in the working folder and waits for it:
    // its exit code, or the error code of a failed start.
    int RunInstaller(const std::string& workingFolder, const std::string& installerPath);

    const std::vector<std::string>& GetTargetFolders() const { return m_TargetFolders; }
    const std::vector<std::string>& GetSourceFiles() const { return m_SourceFiles; }

private:
    bool ChooseTargetInRoot(const std::string& root);
    void AddVersionFolder(const std::string& versionKey);

    std::string m_SourceFolder;
    std::vector<std::string> m_TargetFolders;
    std::vector<std::string> m_SourceFiles;
};

// The local time of the file time as "%A, %B %d, %Y %H:%M:%S"; empty when it cannot be
// converted.
std::string FormatFileTime(std::int64_t seconds);
// The installer's file name in the program folder (built there without the ".exe" of its
// Windows name, as the device link's tray program is) and its list's name.
inline constexpr const char* kPluginInstallerName = "InstallRuvoPhotoshopPlugin";
inline constexpr const char* kPluginInstallListName = "InstallList.txt";
inline constexpr const char* kPluginLogName = "QVPlugInLog.txt";
