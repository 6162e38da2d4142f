#include "core/Path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace {

namespace fs = std::filesystem;

std::string TrimBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::string TrimLeadingBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

bool PathEqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The position where the arguments of a command line begin: after the first blank that
// is not inside double quotes; npos when there is none.
std::size_t FindArgumentsStart(const std::string& text) {
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            quoted = !quoted;
        } else if (text[i] == ' ' && !quoted) {
            return i;
        }
    }
    return std::string::npos;
}

bool PathExistsNoFollow(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

} // namespace

// --- CPath::CArgument ---

void CPath::CArgument::SetSwitch(const std::string& text) {
    bool slash = false;
    bool dash = false;
    m_switchName.clear();
    for (char c : text) {
        if (c == '/') {
            slash = true;
        } else if (c == '-') {
            dash = true;
        } else if (c != ' ') {
            m_switchName += c;
        }
    }
    if (slash) {
        m_switchChar = '/';
    }
    if (dash) {
        m_switchChar = '-';
    }
}

std::string CPath::CArgument::GetText() const {
    std::string text;
    if (!m_switchName.empty()) {
        text += ' ';
        text += m_switchChar;
        text += m_switchName;
    }
    if (!m_value.empty()) {
        if (m_value.find(' ') != std::string::npos) {
            text += " \"" + m_value + "\"";
        } else {
            text += " " + m_value;
        }
    }
    return text;
}

// --- CPath ---

CPath::CPath(const std::string& path, bool isFolder) {
    SetPath(path, isFolder, false);
}

CPath::CPath(int which) {
    if (which == eCommandLine) {
        // The command line as one text: each argument, quoted when it holds a blank.
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string line;
        std::size_t start = 0;
        while (start < raw.size()) {
            auto end = raw.find('\0', start);
            if (end == std::string::npos) {
                end = raw.size();
            }
            const std::string argument = raw.substr(start, end - start);
            if (!line.empty()) {
                line += ' ';
            }
            line += argument.find(' ') != std::string::npos ? "\"" + argument + "\"" : argument;
            start = end + 1;
        }
        SetPath(line, false, true);
    } else if (which == eModuleFile) {
        std::error_code error;
        const auto self = fs::read_symlink("/proc/self/exe", error);
        SetPath(error ? std::string() : self.string(), false, false);
    }
}

CPath::CPath(const CPath& other) {
    *this = other;
}

CPath& CPath::operator=(const CPath& other) {
    if (this != &other) {
        m_path = other.m_path;
        m_drive = other.m_drive;
        m_volumeLabel = other.m_volumeLabel;
        m_folderParts = other.m_folderParts;
        m_folderPartsSplit = other.m_folderPartsSplit;
        m_folder = other.m_folder;
        m_title = other.m_title;
        m_extension = other.m_extension;
        m_argumentText = other.m_argumentText;
        m_arguments = other.m_arguments;
        m_relative = other.m_relative;
        m_fileInformation = other.m_fileInformation;
        m_fullPathCache.clear();
    }
    return *this;
}

void CPath::SetPath(const std::string& path, bool isFolder, bool hasArguments) {
    // Every part is cleared, so that a path set over another one keeps nothing of it.
    m_path = path;
    m_drive.clear();
    m_volumeLabel.clear();
    m_folderParts.clear();
    m_folderPartsSplit = false;
    m_folder.clear();
    m_title.clear();
    m_extension.clear();
    m_argumentText.clear();
    m_arguments.clear();
    m_relative = 0;
    m_fileInformation = {};

    std::string buffer = path;
    if (hasArguments) {
        const auto start = FindArgumentsStart(buffer);
        if (start != std::string::npos) {
            m_argumentText = buffer.substr(start + 1);
            buffer.erase(start);
        }
    }
    if (buffer.size() >= 2 && buffer.front() == '"' && buffer.back() == '"') {
        buffer = buffer.substr(1, buffer.size() - 2);
    }
    if (buffer.empty()) {
        return;
    }

    // The system's splitting: the folder up to and including the last separator, the
    // extension from the last dot of the name on.
    const auto slash = buffer.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : buffer.substr(0, slash + 1);
    const std::string nameAndExtension = slash == std::string::npos ? buffer : buffer.substr(slash + 1);
    const auto dot = nameAndExtension.rfind('.');
    const std::string name = dot == std::string::npos ? nameAndExtension : nameAndExtension.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : nameAndExtension.substr(dot);

    m_folder = folder;
    m_relative = !m_folder.empty() && m_folder.front() != '/' ? 1 : 0;
    if (isFolder) {
        if (!nameAndExtension.empty()) {
            if (!m_folder.empty() && m_folder.back() != '/') {
                m_folder += '/';
            }
            m_folder += nameAndExtension + "/";
        }
        m_relative = !m_folder.empty() && m_folder.front() != '/' ? 1 : 0;
    } else {
        m_title = name;
        if (!m_title.empty()) {
            for (char c : extension) {
                if (c != '.') {
                    m_extension += c;
                }
            }
        }
    }
}

std::string CPath::GetFileName() const {
    return m_extension.empty() ? m_title : m_title + "." + m_extension;
}

std::string CPath::GetExtensionWithDot() const {
    return m_extension.empty() ? std::string() : "." + m_extension;
}

std::string CPath::GetFullPath() const {
    return m_drive + m_folder + GetFileName();
}

const char* CPath::c_str() {
    m_fullPathCache = GetFullPath();
    return m_fullPathCache.c_str();
}

void CPath::SplitFolderParts() {
    if (m_folderPartsSplit) {
        return;
    }
    m_folderPartsSplit = true;
    m_folderParts.clear();
    std::size_t position = IsRelative() ? 0 : 1;
    while (position < m_folder.size()) {
        const auto next = m_folder.find('/', position);
        if (next == std::string::npos) {
            break; // the text after the last separator is not a part
        }
        if (next > position) {
            m_folderParts.push_back(m_folder.substr(position, next - position));
        }
        position = next + 1;
    }
}

std::string CPath::GetFolderPart(int index) {
    if (index < 0) {
        return m_folder;
    }
    SplitFolderParts();
    return static_cast<std::size_t>(index) < m_folderParts.size() ? m_folderParts[index] : std::string();
}

int CPath::GetFolderPartCount() {
    SplitFolderParts();
    return static_cast<int>(m_folderParts.size());
}

std::string CPath::GetDriveLabel() {
    return m_volumeLabel;
}

std::string CPath::GetLongPath() const {
    std::error_code error;
    const auto canonical = fs::canonical(GetFullPath(), error);
    return error ? std::string() : canonical.string();
}

std::string CPath::GetShortPath() const {
    const std::string full = GetFullPath();
    return PathExistsNoFollow(full) ? full : std::string();
}

std::string CPath::GetRelativePath(const std::string& baseFolder) const {
    if (IsRelative() || baseFolder.empty()) {
        return {};
    }
    const fs::path target = fs::path(GetFullPath()).lexically_normal();
    const fs::path base = fs::path(AddTrailingBackslash(baseFolder)).lexically_normal();
    std::string relative = target.lexically_relative(base).string();
    if (relative.rfind("./", 0) == 0) {
        relative.erase(0, 2);
    }
    if (relative == ".") {
        relative.clear();
    }
    return relative;
}

std::string CPath::MakeAbsolute(const std::string& baseFolder) const {
    if (!IsRelative() || baseFolder.empty()) {
        return {};
    }
    return fs::path(AddTrailingBackslash(baseFolder) + GetFullPath()).lexically_normal().string();
}

bool CPath::FileExists() const {
    return HasFileName() && PathExistsNoFollow(GetFullPath());
}

bool CPath::FolderExists() const {
    const std::string folder = GetDriveAndFolder();
    return !folder.empty() && PathExistsNoFollow(folder);
}

bool CPath::ReadFileInformation() {
    m_fileInformation = {};
    struct stat info {};
    if (::stat(GetFullPath().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    m_fileInformation.attributes = info.st_mode;
    m_fileInformation.creationTime = info.st_ctime;
    m_fileInformation.lastAccessTime = info.st_atime;
    m_fileInformation.lastWriteTime = info.st_mtime;
    m_fileInformation.volumeSerialNumber = info.st_dev;
    m_fileInformation.size = static_cast<std::uint64_t>(info.st_size);
    m_fileInformation.linkCount = info.st_nlink;
    m_fileInformation.fileIndex = info.st_ino;
    return true;
}

bool CPath::GetLastWriteTime(std::time_t& time) {
    // 1900-01-01 00:00:00 UTC in seconds since the epoch.
    constexpr std::int64_t kYear1900 = -2208988800LL;
    const bool read = ReadFileInformation();
    time = read && m_fileInformation.lastWriteTime >= kYear1900
               ? static_cast<std::time_t>(m_fileInformation.lastWriteTime)
               : 0;
    return read;
}

bool CPath::GetFileSize(std::uint64_t& size) {
    const bool read = ReadFileInformation();
    size = m_fileInformation.size;
    return read;
}

void CPath::ParseArguments() {
    if (!m_arguments.empty() || m_argumentText.empty()) {
        return;
    }
    std::string copy = TrimBlanks(m_argumentText) + " ";
    CArgument current;
    std::string name;
    auto store = [&]() {
        current.SetSwitch(name);
        m_arguments.push_back(current);
        current = CArgument();
        name.clear();
    };
    for (;;) {
        auto p = copy.find_first_of(" \"");
        if (p == std::string::npos) {
            break;
        }
        if (copy[p] == '"') {
            const auto close = copy.find('"', p + 1);
            if (close == std::string::npos) {
                break; // an unterminated quote ends the parsing
            }
            current.m_value = copy.substr(p + 1, close - p - 1);
            p = close;
        } else {
            const std::string token = copy.substr(0, p);
            if (!copy.empty() && (copy[0] == '/' || copy[0] == '-')) {
                if (!name.empty()) {
                    store();
                }
                name = token;
            } else {
                current.m_value = token;
            }
        }
        if (!current.m_value.empty()) {
            store();
        }
        copy = TrimLeadingBlanks(copy.substr(p + 1));
    }
    if (!name.empty()) {
        store();
    }
}

int CPath::GetArgumentCount() {
    ParseArguments();
    return static_cast<int>(m_arguments.size());
}

int CPath::FindArgument(const std::string& switchText) {
    CArgument wanted;
    wanted.SetSwitch(switchText);
    if (wanted.m_switchName.empty()) {
        return -1;
    }
    ParseArguments();
    for (std::size_t i = 0; i < m_arguments.size(); ++i) {
        if (PathEqualNoCase(m_arguments[i].m_switchName, wanted.m_switchName)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

const CPath::CArgument* CPath::GetArgument(int index) {
    ParseArguments();
    return index >= 0 && static_cast<std::size_t>(index) < m_arguments.size() ? &m_arguments[index] : nullptr;
}

void CPath::SetArgument(const std::string& switchText, const std::string& value) {
    ParseArguments();
    const int index = FindArgument(switchText);
    if (index >= 0) {
        m_arguments[index].m_value = value;
    } else {
        CArgument argument;
        argument.SetSwitch(switchText);
        argument.m_value = value;
        m_arguments.push_back(argument);
    }
    m_argumentText.clear();
}

void CPath::RemoveArgument(int index) {
    ParseArguments();
    if (index >= 0 && static_cast<std::size_t>(index) < m_arguments.size()) {
        m_arguments.erase(m_arguments.begin() + index);
        m_argumentText.clear();
    }
}

void CPath::SetArgumentText(const std::string& text) {
    m_arguments.clear();
    m_argumentText = text;
}

std::string CPath::GetArgumentText() {
    if (m_argumentText.empty()) {
        std::string text;
        for (const auto& argument : m_arguments) {
            text += argument.GetText();
        }
        return TrimLeadingBlanks(text);
    }
    return m_argumentText;
}

std::string RemoveTrailingSeparator(const std::string& text) {
    if (!text.empty() && text.back() == '/') {
        return text.substr(0, text.size() - 1);
    }
    return text;
}

std::string AddTrailingBackslash(const std::string& text) {
    if (!text.empty() && text.back() != '/') {
        return text + "/";
    }
    return text;
}
