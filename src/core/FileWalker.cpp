#include "core/FileWalker.h"
#include "core/PathHelpers.h"
#include "platform/StringConversions.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

std::string WithTrailingSlash(const std::string& text) {
    return !text.empty() && text.back() != '/' ? text + "/" : text;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    return WithTrailingSlash(folder) + name;
}

bool IsRealFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFolderFollowingLinks(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool EntryExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::lstat(path.c_str(), &info) == 0;
}

// One entry of a folder: its name and whether it is a folder to descend into (a real
// folder, never a link to one).
struct SEntry {
    std::string name;
    bool folder = false;
};

// The entries of a folder in byte order of their names, without "." and "..". The folder
// itself is opened without following a link in its last component, except for a root,
// which the caller named.
std::vector<SEntry> ReadFolder(const std::string& folder, bool isRoot) {
    std::vector<SEntry> entries;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        return entries;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return entries;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            isFolder = ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        entries.push_back({name, isFolder});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const SEntry& a, const SEntry& b) { return a.name < b.name; });
    return entries;
}

// Removes a file or link; a regular file is made writable for its owner first (never the
// file a link points to).
bool DeleteEntry(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return false;
    }
    if (S_ISREG(info.st_mode)) {
        MakeFileWritable(Utf8StringToWide(path));
    }
    return ::unlink(path.c_str()) == 0;
}

// Creates every missing level of a folder.
void CreateFolderLevels(const std::string& folder) {
    CreateFolderPath(AppendFolder(Utf8StringToWide(folder), u""));
}

std::string RemoveTrailing(const std::string& path) {
    return path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
}

int RemoveFolder(const std::string& path) {
    return ::rmdir(RemoveTrailing(path).c_str()) == 0 ? 0 : -1;
}

} // namespace

// --- CFileFetcher ---

CFileFetcher::CFileFetcher() = default;

CFileFetcher::CFileFetcher(const std::vector<std::string>& roots, const std::set<std::string>& extensions,
                           int maxDepth)
    : m_roots(roots), m_extensions(extensions), m_maxDepth(maxDepth) {}

CFileFetcher::CFileFetcher(const std::string& root, const std::set<std::string>& extensions, int maxDepth)
    : m_roots{root}, m_extensions(extensions), m_maxDepth(maxDepth) {}

bool CFileFetcher::OnFile(const std::string& /*name*/, const std::string& /*folder*/) {
    return true;
}

bool CFileFetcher::OnFolder(const std::string& /*name*/, const std::string& /*folder*/) {
    return true;
}

void CFileFetcher::SetRoot(const std::string& root) {
    m_roots.assign(1, root);
}

void CFileFetcher::Fetch() {
    m_files.clear();
    m_folderNames.clear();
    m_folderPaths.clear();
    m_currentDepth = 0;
    for (const auto& root : m_roots) {
        if (!root.empty()) {
            WalkFolder(root);
        }
    }
}

void CFileFetcher::WalkFolder(const std::string& folder) {
    const bool collectAll = m_extensions.empty() || m_extensions.count(kAllExtensions) != 0;
    for (const auto& entry : ReadFolder(folder, m_currentDepth == 0)) {
        if (entry.folder) {
            if (OnFolder(entry.name, folder)) {
                m_folderNames.push_back(entry.name);
                m_folderPaths.push_back(JoinPath(folder, entry.name) + "/");
            } else if (!m_descendIntoRejected) {
                continue;
            }
            if (m_maxDepth == -1 || static_cast<int>(m_currentDepth) < m_maxDepth) {
                ++m_currentDepth;
                WalkFolder(JoinPath(folder, entry.name));
                --m_currentDepth;
            }
        } else if (OnFile(entry.name, folder)) {
            if (collectAll) {
                m_files.push_back(JoinPath(folder, entry.name));
            } else {
                const auto dot = entry.name.rfind('.');
                if (dot != std::string::npos &&
                    m_extensions.count(AsciiLower(entry.name.substr(dot + 1))) != 0) {
                    m_files.push_back(JoinPath(folder, entry.name));
                }
            }
        }
    }
}

const std::vector<std::string>& CFileFetcher::GetFiles(bool refetch) {
    if (refetch) {
        Fetch();
    }
    return m_files;
}

const std::vector<std::string>& CFileFetcher::GetFolderNames(bool refetch) {
    if (refetch) {
        Fetch();
    }
    return m_folderNames;
}

const std::vector<std::string>& CFileFetcher::GetFolderPaths(bool refetch) {
    if (refetch) {
        Fetch();
    }
    return m_folderPaths;
}

const std::vector<std::string>& CFileFetcher::GetSortedFiles() {
    std::sort(m_files.begin(), m_files.end());
    return m_files;
}

const std::vector<std::string>& CFileFetcher::GetSortedFolders() {
    std::sort(m_folderNames.begin(), m_folderNames.end());
    std::sort(m_folderPaths.begin(), m_folderPaths.end());
    return m_folderPaths;
}

std::string CFileFetcher::GetFile(int index, bool fullPath) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_files.size()) {
        return {};
    }
    const std::string& path = m_files[index];
    return fullPath ? path : path.substr(path.rfind('/') + 1);
}

std::string CFileFetcher::GetFolder(int index, bool fullPath) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_folderPaths.size()) {
        return {};
    }
    if (!fullPath) {
        const std::string& name = m_folderNames[index];
        return name.substr(name.rfind('/') + 1);
    }
    return m_folderPaths[index];
}

bool CFileFetcher::HasExtension(const std::set<std::string>& extensions, const std::string& text) {
    return !extensions.empty() && extensions.count(AsciiLower(text)) != 0;
}

bool CFileFetcher::ContainsAnyOf(const std::set<std::string>& extensions, const std::string& text) {
    if (extensions.empty()) {
        return false;
    }
    const std::string lowered = AsciiLower(text);
    return std::any_of(extensions.begin(), extensions.end(), [&](const std::string& entry) {
        return lowered.find(AsciiLower(entry)) != std::string::npos;
    });
}

// --- CVantrelDirFetcher ---

CVantrelDirFetcher::CVantrelDirFetcher() {
    m_maxDepth = 1;
}

bool CVantrelDirFetcher::OnFolder(const std::string& name, const std::string& /*folder*/) {
    const std::string upper = AsciiUpper(name);
    return upper.rfind("S ", 0) == 0 || upper.rfind("C ", 0) == 0;
}

// --- CRemoveDirectory ---

CRemoveDirectory::CRemoveDirectory() = default;

CRemoveDirectory::CRemoveDirectory(const std::string& root) {
    m_roots.assign(1, root);
}

bool CRemoveDirectory::OnFile(const std::string& name, const std::string& folder) {
    if (!name.empty() && !m_roots.empty()) {
        const std::string path = JoinPath(folder, name);
        if (AcceptPath(path)) {
            DeleteEntry(path);
        }
    }
    return false;
}

bool CRemoveDirectory::AcceptPath(const std::string& /*path*/) {
    return true;
}

int CRemoveDirectory::RemoveTree() {
    if (m_roots.empty()) {
        return -1;
    }
    int result = -1;
    // A root that is a link is refused: removing through it would empty the folder it
    // points to.
    if (!IsRealFolder(RemoveTrailing(m_roots.front()))) {
        return -1;
    }
    m_extensions = {kAllExtensions};
    m_maxDepth = -1;
    Fetch();
    const auto folders = GetFolderPaths();
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        if (AcceptPath(*it)) {
            result = RemoveFolder(*it);
        }
    }
    const std::string root = WithTrailingSlash(m_roots.front());
    if (AcceptPath(root)) {
        result = RemoveFolder(root);
    }
    return result;
}

// --- CRemoveDirectoryByName ---

CRemoveDirectoryByName::CRemoveDirectoryByName(const std::string& root, const std::string& folderName)
    : CRemoveDirectory(root), m_report("Removed following CVS directories:\r\n") {
    std::string pattern = folderName;
    if (pattern.empty() || pattern.front() != '/') {
        pattern.insert(pattern.begin(), '/');
    }
    if (pattern.back() != '/') {
        pattern += '/';
    }
    m_pattern = AsciiUpper(pattern);
}

bool CRemoveDirectoryByName::AcceptPath(const std::string& path) {
    if (AsciiUpper(path).find(m_pattern) == std::string::npos) {
        return false;
    }
    m_report += path + "\r\n";
    return true;
}

// --- free functions ---

int RemoveDirectoryTree(const std::string& path) {
    if (!PathExists(Utf8StringToWide(path), true)) {
        return -1;
    }
    CRemoveDirectory remover(path);
    return remover.RemoveTree();
}

int CountFolders(const std::string& path) {
    if (!EntryExists(path)) {
        return 0;
    }
    CFileFetcher fetcher(path, {CFileFetcher::kAllExtensions}, -1);
    fetcher.Fetch();
    return fetcher.GetFolderCount();
}

int CountFiles(const std::string& path) {
    if (!EntryExists(path)) {
        return 0;
    }
    CFileFetcher fetcher(path, {CFileFetcher::kAllExtensions}, -1);
    fetcher.Fetch();
    return fetcher.GetFileCount();
}

bool IsPathWithin(const std::string& source, const std::string& destination) {
    if (source.empty() || destination.empty()) {
        return false;
    }
    std::error_code error;
    const fs::path from = fs::weakly_canonical(fs::path(source), error);
    if (error) {
        return false;
    }
    const fs::path to = fs::weakly_canonical(fs::path(destination), error);
    if (error) {
        return false;
    }
    // Component-wise, so that /data/a is not taken to contain /data/ab.
    auto fromIt = from.begin();
    auto toIt = to.begin();
    for (; fromIt != from.end(); ++fromIt, ++toIt) {
        if (fromIt->empty()) {
            continue; // the empty last component of a path with a trailing separator
        }
        if (toIt == to.end() || *fromIt != *toIt) {
            return false;
        }
    }
    return true;
}

namespace {

// Copies one file or link; a copied file is made writable for its owner (a read-only
// source would otherwise give a read-only copy). The source is left as it is.
bool CopyFileWritable(const std::string& target, const std::string& source, bool failIfExists) {
    if (target.empty() || source.empty()) {
        return false;
    }
    std::error_code error;
    const auto status = fs::symlink_status(source, error);
    if (error) {
        return false;
    }
    if (fs::is_symlink(status)) {
        if (EntryExists(target)) {
            if (failIfExists) {
                return false;
            }
            fs::remove(target, error);
        }
        fs::copy_symlink(source, target, error);
        return !error;
    }
    if (!fs::is_regular_file(status)) {
        return false;
    }
    struct stat targetInfo {};
    if (::lstat(target.c_str(), &targetInfo) == 0 && S_ISREG(targetInfo.st_mode)) {
        ::chmod(target.c_str(), targetInfo.st_mode | S_IRUSR | S_IWUSR);
    }
    const auto options = failIfExists ? fs::copy_options::none : fs::copy_options::overwrite_existing;
    if (!fs::copy_file(source, target, options, error) || error) {
        return false;
    }
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, error);
    return true;
}

// The part of a path below the source folder; the walk gives only such paths.
std::string RelativeToSource(const std::string& path, const std::string& source) {
    const std::string root = WithTrailingSlash(source);
    if (path.compare(0, root.size(), root) == 0) {
        return path.substr(root.size());
    }
    return {};
}

int CopyTreeImpl(CopyProgressProc progress, const std::set<std::string>* skippedExtensions,
                 const std::string& source, const std::string& destination,
                 const std::set<std::string>* excludedNames, const std::set<std::string>& walkExtensions,
                 CopyFileDoneProc fileDone, void* context, bool overwrite) {
    if (IsPathWithin(source, destination)) {
        return 1;
    }
    CFileFetcher fetcher(
        source, walkExtensions.empty() ? std::set<std::string>{CFileFetcher::kAllExtensions} : walkExtensions,
        -1);
    fetcher.Fetch();
    const auto& files = fetcher.GetFiles();
    const auto& folders = fetcher.GetFolderPaths();
    const double total = static_cast<double>(files.size() + folders.size());
    double counter = 0;
    auto report = [&](double percent) {
        if (progress != nullptr) {
            progress(percent, context);
        }
    };
    auto excluded = [&](const std::string& path) {
        return excludedNames != nullptr && CFileFetcher::ContainsAnyOf(*excludedNames, path);
    };

    if (!IsFolderFollowingLinks(destination) && !excluded(destination)) {
        CreateFolderLevels(destination);
    }
    const std::string destinationRoot = WithTrailingSlash(destination);
    for (const auto& folder : folders) {
        const std::string target = WithTrailingSlash(destinationRoot + RelativeToSource(folder, source));
        if (!excluded(target)) {
            CreateFolderLevels(target);
        }
        report(total > 0 ? counter * 100.0 / total : 0.0);
        counter += 1;
    }
    for (const auto& file : files) {
        const std::string relative = RelativeToSource(file, source);
        if (!relative.empty()) {
            const std::string target = destinationRoot + relative;
            const auto dot = relative.rfind('.');
            const bool skipped = skippedExtensions != nullptr && dot != std::string::npos &&
                                 relative.find('/', dot) == std::string::npos &&
                                 CFileFetcher::HasExtension(*skippedExtensions, relative.substr(dot));
            // The plain copy goes only to missing targets; the filtered one attempts every
            // file and lets the copy refuse an existing target unless overwriting.
            const bool attempt = skippedExtensions != nullptr ? true : !EntryExists(target);
            if (target != file && !skipped && EntryExists(file) && attempt) {
                const bool copied = CopyFileWritable(target, file, !overwrite);
                if (fileDone != nullptr) {
                    fileDone(file, target, copied, context);
                }
                report(total > 0 ? counter * 100.0 / total : 0.0);
            }
        }
        counter += 1;
    }
    report(100.0);
    return 1;
}

} // namespace

int CopyTree(void* context, const std::string& source, const std::string& destination,
             CopyProgressProc progress) {
    return CopyTreeImpl(progress, nullptr, source, destination, nullptr, {}, nullptr, context, false);
}

int CopyTreeFiltered(CopyProgressProc progress, const std::set<std::string>& skippedExtensions,
                     const std::string& source, const std::string& destination,
                     const std::set<std::string>& excludedNames, const std::set<std::string>& walkExtensions,
                     CopyFileDoneProc fileDone, void* context, bool overwrite) {
    return CopyTreeImpl(progress, &skippedExtensions, source, destination, &excludedNames, walkExtensions,
                        fileDone, context, overwrite);
}
