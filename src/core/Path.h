// CPath: the program's path parser. Splits a path (optionally followed by command-line
// arguments) into folder, title and extension, answers questions about the file it
// names and parses the arguments into switch-value pairs.
//
// Paths use the host separator '/'. There are no drive letters on this system, so the
// drive part is always empty and an absolute path is one whose folder begins with '/'.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class CPath {
public:
    // One command-line argument: a switch ('/' or '-' and a name) and a value.
    class CArgument {
    public:
        CArgument() = default;
        CArgument(const CArgument&) = default;
        CArgument& operator=(const CArgument&) = default;
        virtual ~CArgument() = default;

        // The name becomes `text` without any '/', '-' or blank; the switch character
        // becomes '/' or '-' after the one removed ('-' wins when both were).
        void SetSwitch(const std::string& text);
        // " /name" (when the name is not empty), then " value" or " \"value\"" when the
        // value holds a blank.
        std::string GetText() const;

        char m_switchChar = '/';
        std::string m_switchName;
        std::string m_value;
    };

    // What ReadFileInformation fills in; zero until read.
    struct SFileInformation {
        std::uint32_t attributes = 0;  // st_mode
        std::int64_t creationTime = 0; // status change time, seconds since the epoch
        std::int64_t lastAccessTime = 0;
        std::int64_t lastWriteTime = 0;
        std::uint64_t volumeSerialNumber = 0; // st_dev
        std::uint64_t size = 0;
        std::uint64_t linkCount = 0;
        std::uint64_t fileIndex = 0; // st_ino
    };

    enum EWhich { eCommandLine = 0, eModuleFile = 1 };

    CPath() = default;
    CPath(const std::string& path, bool isFolder);
    // eCommandLine: the process's command line with its arguments; eModuleFile: the
    // running program's file. Other values leave the path empty.
    explicit CPath(int which);
    // Copies every field except the full-path cache.
    CPath(const CPath& other);
    CPath& operator=(const CPath& other);
    virtual ~CPath() = default;

    void SetPath(const std::string& path, bool isFolder, bool hasArguments = false);

    const std::string& GetPath() const { return m_path; }
    std::string GetDrive() const { return m_drive; }
    std::string GetFolder() const { return m_folder; }
    std::string GetTitle() const { return m_title; }
    std::string GetExtension() const { return m_extension; }
    std::string GetDriveAndFolder() const { return m_drive + m_folder; }
    std::string GetFileName() const;
    std::string GetExtensionWithDot() const;
    std::string GetFullPath() const;
    // The full path, kept in a cache that stays valid until the next call or the end
    // of the object.
    const char* c_str();

    // Negative index: the whole folder; otherwise the index-th folder name, or empty.
    std::string GetFolderPart(int index);
    int GetFolderPartCount();
    // Volume labels are not available here: always empty.
    std::string GetDriveLabel();
    // The canonical form of an existing path (symbolic links resolved); empty when the
    // path does not exist.
    std::string GetLongPath() const;
    // The system has no short names: the full path when it exists, else empty.
    std::string GetShortPath() const;
    std::string GetRelativePath(const std::string& baseFolder) const;
    std::string MakeAbsolute(const std::string& baseFolder) const;

    bool IsRelative() const { return m_relative != 0; }
    bool HasDrive() const { return !m_drive.empty() && !IsRelative(); }
    bool HasFileName() const { return !m_title.empty(); }
    bool FileExists() const;
    bool FolderExists() const;

    // False for a missing file or a folder; the information is cleared first.
    bool ReadFileInformation();
    const SFileInformation& GetFileInformation() const { return m_fileInformation; }
    // Seconds since the epoch; 0 when the file cannot be read or the time lies before 1900.
    bool GetLastWriteTime(std::time_t& time);
    bool GetFileSize(std::uint64_t& size);

    int GetArgumentCount();
    int FindArgument(const std::string& switchText);
    const CArgument* GetArgument(int index);
    void SetArgument(const std::string& switchText, const std::string& value);
    void RemoveArgument(int index);
    void SetArgumentText(const std::string& text);
    std::string GetArgumentText();

private:
    void SplitFolderParts();
    void ParseArguments();

    std::string m_path;
    std::string m_drive;
    std::string m_volumeLabel;
    std::vector<std::string> m_folderParts;
    bool m_folderPartsSplit = false;
    std::string m_folder;
    std::string m_title;
    std::string m_extension;
    std::string m_argumentText;
    std::vector<CArgument> m_arguments;
    std::int32_t m_relative = 0;
    SFileInformation m_fileInformation;
    std::string m_fullPathCache;
};

// Drops one final '/'.
std::string RemoveTrailingSeparator(const std::string& text);
// Appends '/' to a non-empty text that does not end with one. (The name keeps the
// system's; the separator is the host's.)
std::string AddTrailingBackslash(const std::string& text);
