// CStreamFactoryPC: the desktop stream factory. Opens every file stream as a
// CHandleStreamPC, makes memory streams and key coders, lists and creates folders (also
// numbered ones) and keeps the list of damaged files that are renamed with "_DAMAGED".
#pragma once

#include <functional>
#include <string>

#include "core/SafeVector.h"
#include "core/StreamFactory.h"

// The thread message of the main thread that renames the damaged files.
inline constexpr unsigned kDamagedFilesThreadMessage = 30334;

class CStreamFactoryPC : public CStreamFactory {
public:
    // Folder entries of ListFiles carry this creator and type.
    static constexpr std::uint32_t kFolderCode = 4711;
    // The status of a deletion that could not be done.
    static constexpr std::int16_t kDeleteFailed = -39;

    CStreamFactoryPC() = default;
    ~CStreamFactoryPC() override;

    // A read-only specification of a missing file gives none (a temporary one is made).
    CStream* OpenStream(CFileSpec spec) override;
    CStream* CreateStream(int fd) override;
    // The full path when it has 1 to 1022 bytes; otherwise the buffer keeps its text.
    const char* GetPathText(CFileSpec spec) override;
    // The program folder, "Firmware" and the name, valid until the next call.
    const char* GetFirmwarePath(const char* name) override;
    // 0, or -39 when the path is empty, the file does not exist or cannot be deleted.
    std::int16_t DeleteFile(const CFileSpec& spec) override;
    // Free bytes of the file system holding the file (the temporary folder for a
    // temporary specification); 0 when the path is empty or does not exist.
    double GetFreeSpace(const CFileSpec& spec) override;
    // True for a temporary specification, or one whose Path is exactly a temporary
    // folder of the system (the process's own, $TMPDIR, /tmp or /var/tmp).
    bool IsTemporaryFolder(const CFileSpec& spec) override;
    // Files in byte order of their names, then folders (Name, the parent folder with a
    // trailing separator as Path, creator and type 4711). Nothing is renamed; the list
    // is empty when the application quits meanwhile.
    std::vector<CFileSpec> ListFiles(const CFileSpec& folder, const std::set<std::string>& extensions,
                                     bool filesOnly) override;
    CKeyCoder* CreateKeyCoder(CStream* stream, int length) override;
    // The creation time is the birth time where the file system records one, else the
    // modification time. False when the file cannot be asked.
    bool GetFileTimes(const CFileSpec& spec, CDateTime* modified, CDateTime* created) override;
    // True when the folder exists afterwards (missing parents are made too).
    bool CreateFolder(const CFileSpec& spec) override;
    // The file specification itself when no file has its name; else the name with " 001",
    // " 002", ... before the extension, the first that is free.
    CFileSpec MakeUniqueFileSpec(const CFileSpec& spec) override;
    CStream* CreateMemoryStream(int growth) override;
    CFileSpec CreateNumberedFolder(const CFileSpec& folder, const std::string& baseName) override;

    // The list of damaged files.
    void MarkDamaged(const CFileSpec& spec);
    int GetDamagedCount();
    void ClearDamaged();
    // The first entry, removed from the list; an empty specification when there is none.
    CFileSpec PopDamaged();
    // Renames a file (UTF-8 paths): true when it was renamed.
    using FileRenamer = std::function<bool(const std::string& from, const std::string& to)>;
    // Renames each listed file to its path with "_DAMAGED" through `rename` (a plain rename
    // of the file system when none is given); an entry whose rename fails goes back to the
    // end of the list, and each entry is tried once per pass.
    void RenameDamagedFiles(const FileRenamer& rename = {});
    // Asks the application's main thread to run RenameDamagedFiles (thread message 30334).
    static void PostDamagedRetry();

private:
    CSafeVector<CFileSpec> m_damaged;
    std::string m_firmwarePath;
};
