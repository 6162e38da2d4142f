// File-system walkers: CFileFetcher collects the files and folders of folder trees,
// filtered by extension and by two overridable decisions and limited to a depth; its
// subclasses remove trees or list the program's own folders. Free functions count,
// remove and copy trees.
//
// Symbolic links are never followed: a link below a root is an entry of its own (listed,
// removed or copied as a link), never a folder that is entered.
#pragma once

#include <set>
#include <string>
#include <vector>

class CFileFetcher {
public:
    // The entry that collects every file.
    static constexpr const char* kAllExtensions = "*";

    // Maximum depth 1, no roots, no extensions.
    CFileFetcher();
    CFileFetcher(const std::vector<std::string>& roots, const std::set<std::string>& extensions,
                 int maxDepth);
    CFileFetcher(const std::string& root, const std::set<std::string>& extensions, int maxDepth);
    CFileFetcher(const CFileFetcher&) = delete;
    CFileFetcher& operator=(const CFileFetcher&) = delete;
    virtual ~CFileFetcher() = default;

    // Whether a file (name, the folder holding it) is collected.
    virtual bool OnFile(const std::string& name, const std::string& folder);
    // Whether a folder (name, the folder holding it) is collected.
    virtual bool OnFolder(const std::string& name, const std::string& folder);

    void SetRoot(const std::string& root);
    void SetExtensions(const std::set<std::string>& extensions) { m_extensions = extensions; }
    void SetMaxDepth(int maxDepth) { m_maxDepth = maxDepth; }
    void SetDescendIntoRejected(bool descend) { m_descendIntoRejected = descend; }

    // Replaces the results by a walk of every root, in order.
    void Fetch();

    const std::vector<std::string>& GetFiles(bool refetch = false);
    const std::vector<std::string>& GetFolderNames(bool refetch = false);
    const std::vector<std::string>& GetFolderPaths(bool refetch = false);
    const std::vector<std::string>& GetSortedFiles();
    // Sorts both folder lists and returns the paths.
    const std::vector<std::string>& GetSortedFolders();
    int GetFileCount() const { return static_cast<int>(m_files.size()); }
    int GetFolderCount() const { return static_cast<int>(m_folderPaths.size()); }
    // Empty when out of range; without fullPath only the last component.
    std::string GetFile(int index, bool fullPath) const;
    std::string GetFolder(int index, bool fullPath) const;

    static bool HasExtension(const std::set<std::string>& extensions, const std::string& text);
    static bool ContainsAnyOf(const std::set<std::string>& extensions, const std::string& text);

protected:
    std::vector<std::string> m_roots;
    std::set<std::string> m_extensions;
    int m_maxDepth = 1;

private:
    void WalkFolder(const std::string& folder);

    unsigned m_currentDepth = 0;
    bool m_descendIntoRejected = true;
    std::vector<std::string> m_files;
    std::vector<std::string> m_folderNames;
    std::vector<std::string> m_folderPaths;
};

// Lists only the folders whose names begin with "S " or "C " (ignoring case), one level deep.
class CVantrelDirFetcher : public CFileFetcher {
public:
    CVantrelDirFetcher();
    bool OnFolder(const std::string& name, const std::string& folder) override;
};

// Deletes the files it visits, then the folders, deepest first.
class CRemoveDirectory : public CFileFetcher {
public:
    CRemoveDirectory();
    explicit CRemoveDirectory(const std::string& root);

    bool OnFile(const std::string& name, const std::string& folder) override;
    virtual bool AcceptPath(const std::string& path);

    // 0 when the last folder removal succeeded; -1 when it failed or nothing was removed.
    int RemoveTree();
};

// Removes only what lies inside folders of a given name, and reports what it removed.
class CRemoveDirectoryByName : public CRemoveDirectory {
public:
    CRemoveDirectoryByName(const std::string& root, const std::string& folderName);

    bool AcceptPath(const std::string& path) override;
    const std::string& GetReport() const { return m_report; }

private:
    std::string m_report;
    std::string m_pattern;
};

// -1 when the folder does not exist (or is a symbolic link); else RemoveTree's result.
int RemoveDirectoryTree(const std::string& path);
// Counts over the whole tree; 0 when the path does not exist.
int CountFolders(const std::string& path);
int CountFiles(const std::string& path);

using CopyProgressProc = void (*)(double percent, void* context);
using CopyFileDoneProc = void (*)(const std::string& source, const std::string& target, bool copied,
                                  void* context);

// True when copying `source` into `destination` would copy a tree into itself: the
// destination is the source or lies inside it (both taken as folders, links resolved).
bool IsPathWithin(const std::string& source, const std::string& destination);

// Copies the tree below `source` into `destination`, only to missing targets. Returns 1.
int CopyTree(void* context, const std::string& source, const std::string& destination,
             CopyProgressProc progress);
// CopyTree with filters: the walk's extension set (empty: every file), extensions (with
// their dot) that are not copied, folder names whose targets are not created, and
// whether existing targets are overwritten. Returns 1.
int CopyTreeFiltered(CopyProgressProc progress, const std::set<std::string>& skippedExtensions,
                     const std::string& source, const std::string& destination,
                     const std::set<std::string>& excludedNames, const std::set<std::string>& walkExtensions,
                     CopyFileDoneProc fileDone, void* context, bool overwrite);
