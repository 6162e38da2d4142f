// Paths and file names.
#include <cctype>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "core/FileSpec.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "platform/DriveType.h"
#include "platform/ProcessSpawn.h"

#include "core/PathHelpers.h"

namespace {

struct SSplitPath {
    std::u16string dir;
    std::u16string name;
    std::u16string extension;
};

// The C library's splitting rules with '/' as the only separator and no drives.
SSplitPath Split(const std::u16string& path) {
    SSplitPath parts;
    const std::size_t slash = path.rfind(kPathSeparator);
    const std::size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
    parts.dir = path.substr(0, nameStart);
    const std::u16string file = path.substr(nameStart);
    const std::size_t dot = file.rfind(u'.');
    parts.name = dot == std::u16string::npos ? file : file.substr(0, dot);
    parts.extension = dot == std::u16string::npos ? std::u16string() : file.substr(dot);
    return parts;
}

template <typename Text>
Text LastFolderOf(Text dir) {
    while (!dir.empty() && dir.back() == '/')
        dir.pop_back();
    const std::size_t slash = dir.rfind('/');
    return slash == Text::npos ? dir : dir.substr(slash + 1);
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

std::u16string GetDriveFromPath(const std::u16string&) {
    return {};
}

std::u16string GetDirFromPath(const std::u16string& path) {
    return Split(path).dir;
}

std::u16string GetFolderFromPath(const std::u16string& path) {
    return GetDriveFromPath(path) + Split(path).dir;
}

std::u16string GetFileNameFromPath(const std::u16string& path, bool withExtension) {
    SSplitPath parts = Split(path);
    return withExtension ? parts.name + parts.extension : parts.name;
}

std::u16string GetFileTitleFromPath(const std::u16string& path) {
    return Split(path).name;
}

std::u16string GetExtensionFromPath(const std::u16string& path) {
    return Split(path).extension;
}

std::u16string ExpandShortPath(const std::u16string& path) {
    return path;
}

std::u16string GetTextAfterLastDot(const std::u16string& text) {
    const std::size_t dot = text.rfind(u'.');
    return dot == std::u16string::npos ? std::u16string() : text.substr(dot + 1);
}

std::u16string GetLastFolderName(const std::u16string& path) {
    return LastFolderOf(Split(path).dir);
}

std::u16string GetParentFolderName(const std::u16string& path) {
    const std::string utf8 = WideToUtf8String(path);
    const std::size_t slash = utf8.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : utf8.substr(0, slash + 1);
    if (EndsWith(dir, "//"))
        return Utf8StringToWide(dir);
    return Utf8StringToWide(LastFolderOf(dir));
}

std::u16string AppendFolder(const std::u16string& base, const std::u16string& subFolder) {
    if (base.empty())
        return {};
    std::u16string result = base;
    if (result.back() != kPathSeparator)
        result += kPathSeparator;
    // Separators around the sub-folder would double the ones added here.
    std::size_t first = subFolder.find_first_not_of(kPathSeparator);
    if (first == std::u16string::npos)
        return result;
    std::size_t last = subFolder.find_last_not_of(kPathSeparator);
    result += subFolder.substr(first, last - first + 1);
    result += kPathSeparator;
    return result;
}

bool PathExists(const std::u16string& path, bool folder) {
    if (path.empty())
        return false;
    const std::u16string tested = folder ? AppendFolder(path, u"") : path;
    return ::access(WideToUtf8String(tested).c_str(), F_OK) == 0;
}

void CreateFolderPath(const std::u16string& path) {
    const std::u16string drive = GetDriveFromPath(path);
    const std::u16string dir = Split(path).dir;
    for (std::size_t i = 1; i < dir.size(); ++i) {
        if (dir[i] != kPathSeparator)
            continue;
        const std::u16string level = drive + dir.substr(0, i + 1);
        if (!PathExists(level, true))
            ::mkdir(WideToUtf8String(level).c_str(), 0777);
    }
}

bool IsFolderPath(const std::u16string& path) {
    return !path.empty() && (path.back() == kPathSeparator || path.back() == u'.');
}

bool IsFilePath(const std::u16string& path) {
    return !path.empty() && !IsFolderPath(path);
}

bool EndsWithNoCase(const std::u16string& text, const std::u16string& suffix) {
    if (text.empty() || suffix.empty() || suffix.size() > text.size())
        return false;
    return CompareWStringsNoCase(std::u16string_view(text).substr(text.size() - suffix.size()), suffix) == 0;
}

bool IsRuvoFileName(const std::u16string& name) {
    return EndsWithNoCase(name, u".ruv");
}

int GetPathDriveType(const std::u16string& path) {
    if (path.empty())
        return eDriveUnknown;
    return GetFileSystemDriveType(WideToUtf8String(path));
}

const char* DriveTypeNameOfType(int type) {
    switch (type) {
    case eDriveNoRootDir:
        return "DRIVE_NO_ROOT_DIR";
    case eDriveRemovable:
        return "DRIVE_REMOVABLE";
    case eDriveFixed:
        return "DRIVE_FIXED";
    case eDriveRemote:
        return "DRIVE_REMOTE";
    case eDriveCdRom:
        return "DRIVE_CDROM";
    case eDriveRamDisk:
        return "DRIVE_RAMDISK";
    default:
        return "DRIVE_UNKNOWN";
    }
}

const char* DriveTypeName(const std::u16string& path) {
    return DriveTypeNameOfType(GetPathDriveType(path));
}

void SetFileSpecFromPath(const std::u16string& path, CFileSpec& spec) {
    if (path.empty())
        return;
    spec.SetName("");
    spec.SetPath("");
    if (IsFolderPath(path)) {
        spec.SetPath(WideToUtf8String(path));
        return;
    }
    spec.SetName(WideToUtf8String(GetFileNameFromPath(path, true)));
    spec.SetPath(WideToUtf8String(GetFolderFromPath(path)));
}

bool ValidateFileName(const std::u16string& name, std::u16string& message) {
    message.clear();
    if (name.empty()) {
        message = LoadResourceText("Empty", 45046);
        return false;
    }
    // Read once: the language's table may name another set, which then holds for the run.
    static const std::u16string forbidden = LoadResourceText("\\/:*?<>|", 45044);
    if (name.find_first_of(forbidden) == std::u16string::npos)
        return true;
    message = name + u" " +
              LoadResourceText("contains illegal character(s) e.g. one or more of the following characters:",
                               45041) +
              u" " + forbidden;
    return false;
}

int MakeFileWritable(const std::u16string& path) {
    if (path.empty())
        return -1;
    const std::string utf8 = WideToUtf8String(path);
    struct stat st {};
    if (::stat(utf8.c_str(), &st) != 0)
        return errno;
    if (::chmod(utf8.c_str(), (st.st_mode & 07777) | S_IRUSR | S_IWUSR) != 0)
        return errno;
    return 0;
}

int OpenWithShell(const std::u16string& path) {
    if (path.empty() || !PathExists(path, false))
        return 2;
    return StartXdgOpen(WideToUtf8String(path));
}

std::string RemoveExtension(const std::string& name) {
    if (name.size() >= 4 && name[name.size() - 4] == '.')
        return name.substr(0, name.size() - 4);
    return name;
}

std::string GetExtension3(const std::string& name) {
    if (name.size() >= 4 && name[name.size() - 4] == '.')
        return name.substr(name.size() - 3);
    return {};
}

std::string ReplaceExtension(const std::string& name, const std::string& extension) {
    const std::string dotted = !extension.empty() && extension[0] == '.' ? extension : "." + extension;
    return StripExtensions(name, dotted) + dotted;
}

std::string StripExtensions(const std::string& name, const std::string& extension) {
    std::string result = name;
    if (extension.empty()) {
        const std::size_t dot = result.find('.');
        return dot == std::string::npos ? result : result.substr(0, dot);
    }
    const std::string dotted = extension[0] == '.' ? extension : "." + extension;
    for (bool changed = true; changed;) {
        changed = false;
        while (!result.empty() && result.back() == '.') {
            result.pop_back();
            changed = true;
        }
        while (dotted != "." && EndsWith(result, dotted)) {
            result.erase(result.size() - dotted.size());
            changed = true;
        }
    }
    return result;
}

void UpdateMaxNumberSuffix(const std::string& name, const std::string& prefix, int& maximum) {
    const std::string text = name.substr(0, 254);
    const std::string start = prefix.substr(0, 254);
    if (text.compare(0, start.size(), start) != 0 || text.size() < start.size() + 4)
        return;
    const std::size_t digits = start.size() + 1;
    for (std::size_t i = digits; i < digits + 3; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return;
    long number = 0;
    for (std::size_t i = digits; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        number = number * 10 + (text[i] - '0');
        if (number > 0x7FFFFFFF)
            return;
    }
    if (number > maximum)
        maximum = static_cast<int>(number);
}
