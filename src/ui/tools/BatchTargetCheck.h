// The check of a batch run's targets before it starts: every pending entry's target file is
// looked at (replace, new name or cancel when it exists; failed when its folder is missing)
// and the bytes the run adds are summed per volume and compared with the free space there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What the check needs of one entry of the batch list.
class IBatchTargetEntry {
public:
    virtual ~IBatchTargetEntry() = default;
    virtual bool IsPending() = 0;
    virtual bool IsFailed() = 0;
    virtual std::u16string GetTargetPath() = 0;
    // Added through the batch window's own file dialog, which already asked about replacing.
    virtual bool WasAddedInWindow() = 0;
    // The output byte size of its scan.
    virtual std::uint64_t GetByteSize() = 0;
    // Status failed with the file error's cause; the run skips it.
    virtual void MarkFailed(int cause) = 0;
    // The entry's new-target dialog (a save-file dialog at its path); true when the entry was
    // given the chosen path.
    virtual bool ChooseNewTarget() = 0;
};

// The causes of a target that does not open, as a file error gives them.
enum : int {
    kTargetOpened = 0,
    kTargetGenericError = 1,
    kTargetFileNotFound = 2,
    kTargetBadPath = 3,
    kTargetAccessDenied = 5,
};

// The answers of the replace question.
enum class EBatchReplace { eCancel, eNewName, eReplaceAll, eReplace };

// Where the check looks: the volume of a path, its free space, the files and the questions.
class IBatchTargetSource {
public:
    virtual ~IBatchTargetSource() = default;
    // The volume of a target path (the device of its folder); empty when unknown.
    virtual std::string GetVolume(const std::u16string& path);
    virtual std::uint64_t GetFreeBytes(const std::u16string& path);
    // Opens the target file for reading: kTargetOpened with its length, else the cause
    // (kTargetFileNotFound only when the file is missing from a folder that exists).
    virtual int OpenForReading(const std::u16string& path, std::uint64_t& length);
    virtual bool FolderExists(const std::u16string& path);
    // The replace dialog for an existing target; with eNewName it has given the entry a new
    // target path.
    virtual EBatchReplace AskReplace(IBatchTargetEntry& entry) = 0;
    // Message 41459: not enough space (or the first entry on a volume was cancelled).
    virtual void ReportCheckFailed() = 0;
};

// One volume of the check: its free bytes when made and the bytes the run adds there.
class CVolCheck {
public:
    CVolCheck(std::string volume, std::uint64_t freeBytes) : m_volume(std::move(volume)), m_freeBytes(freeBytes) {}
    virtual ~CVolCheck() = default;
    std::string GetVolume() const { return m_volume; }
    bool IsValid() const { return m_valid; }
    // Free bytes above the required ones (a negative requirement counts as 0).
    bool HasEnoughSpace() const { return m_freeBytes > static_cast<std::uint64_t>(m_requiredBytes > 0 ? m_requiredBytes : 0); }
    void AddRequired(std::int64_t bytes) { m_requiredBytes += bytes; }

private:
    std::string m_volume;
    std::uint64_t m_freeBytes = 0;
    bool m_valid = true;
    std::int64_t m_requiredBytes = 0;
};

// The check over the entries in list order; true when the run may start.
bool CheckBatchTargets(const std::vector<IBatchTargetEntry*>& entries, IBatchTargetSource& source);
