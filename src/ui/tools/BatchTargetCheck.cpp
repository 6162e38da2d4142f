#include "ui/tools/BatchTargetCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <system_error>

#include "ui/frame/AppLink.h"

namespace {

namespace fs = std::filesystem;

class CTargetCheck {
public:
    CTargetCheck(IBatchTargetSource& source) : m_source(source) {}

    // False only when the user cancelled.
    bool CheckEntry(IBatchTargetEntry& entry, CVolCheck& record) {
        std::uint64_t replaced = 0;
        std::uint64_t length = 0;
        int cause = m_source.OpenForReading(entry.GetTargetPath(), length);
        // A target that cannot be opened for another reason than a missing file (a folder, a
        // file that may not be read, a missing folder) gets another name from the user.
        if (cause != kTargetOpened && cause != kTargetFileNotFound && entry.ChooseNewTarget())
            cause = m_source.OpenForReading(entry.GetTargetPath(), length);
        if (cause == kTargetOpened) {
            if (!entry.WasAddedInWindow() && !m_replaceAll) {
                switch (m_source.AskReplace(entry)) {
                case EBatchReplace::eCancel:
                    return false;
                case EBatchReplace::eNewName:
                    length = 0;
                    break;
                case EBatchReplace::eReplaceAll:
                    m_replaceAll = true;
                    break;
                case EBatchReplace::eReplace:
                    break;
                }
            }
            replaced = length;
        } else if (!m_source.FolderExists(entry.GetTargetPath())) {
            entry.MarkFailed(cause); // the open's cause: kTargetBadPath from the real source
        }
        if (m_source.GetVolume(entry.GetTargetPath()) == record.GetVolume() && !entry.IsFailed())
            record.AddRequired(static_cast<std::int64_t>(entry.GetByteSize()) - static_cast<std::int64_t>(replaced));
        return true;
    }

    bool Run(const std::vector<IBatchTargetEntry*>& entries) {
        for (IBatchTargetEntry* entry : entries) {
            if (!entry || !entry->IsPending())
                continue;
            // An entry given a new name on another volume is looked up again there, as often as
            // the user moves it.
            for (;;) {
                const std::string volume = m_source.GetVolume(entry->GetTargetPath());
                CVolCheck* record = Find(volume);
                if (record) {
                    if (!CheckEntry(*entry, *record))
                        return false;
                } else {
                    m_records.push_back(std::make_unique<CVolCheck>(volume, m_source.GetFreeBytes(entry->GetTargetPath())));
                    if (!CheckEntry(*entry, *m_records.back())) {
                        m_source.ReportCheckFailed();
                        return false;
                    }
                    record = m_records.back().get();
                }
                if (m_source.GetVolume(entry->GetTargetPath()) == record->GetVolume() || entry->IsFailed())
                    break;
            }
        }
        for (const auto& record : m_records)
            if (!record->HasEnoughSpace()) {
                m_source.ReportCheckFailed();
                return false;
            }
        return true;
    }

private:
    CVolCheck* Find(const std::string& volume) {
        for (const auto& record : m_records)
            if (record->GetVolume() == volume)
                return record.get();
        return nullptr;
    }

    IBatchTargetSource& m_source;
    std::vector<std::unique_ptr<CVolCheck>> m_records;
    bool m_replaceAll = false;
};

fs::path PathOf(const std::u16string& path) {
    return fs::path(path);
}

} // namespace

std::string IBatchTargetSource::GetVolume(const std::u16string& path) {
    struct stat info {};
    const fs::path folder = PathOf(path).parent_path();
    if (::stat(folder.c_str(), &info) != 0)
        return {};
    return std::to_string(static_cast<unsigned long long>(info.st_dev));
}

std::uint64_t IBatchTargetSource::GetFreeBytes(const std::u16string& path) {
    IAppLink* app = GetAppLink();
    const std::u16string folder = PathOf(path).parent_path().u16string();
    return app ? app->GetFreeDiskSpace(folder) : 0;
}

int IBatchTargetSource::OpenForReading(const std::u16string& path, std::uint64_t& length) {
    const fs::path file = PathOf(path);
    // Not blocking: a pipe at the path must not hold the check.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        const int error = errno;
        if (error == ENOENT)
            return FolderExists(path) ? kTargetFileNotFound : kTargetBadPath;
        if (error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP)
            return kTargetBadPath;
        if (error == EACCES || error == EPERM || error == EROFS)
            return kTargetAccessDenied;
        return kTargetGenericError;
    }
    struct stat info {};
    const bool known = ::fstat(descriptor, &info) == 0;
    ::close(descriptor);
    if (!known)
        return kTargetGenericError;
    // A folder or a device is no file that a scan could replace.
    if (!S_ISREG(info.st_mode))
        return kTargetAccessDenied;
    length = static_cast<std::uint64_t>(info.st_size);
    return kTargetOpened;
}

bool IBatchTargetSource::FolderExists(const std::u16string& path) {
    std::error_code error;
    return fs::is_directory(PathOf(path).parent_path(), error);
}

bool CheckBatchTargets(const std::vector<IBatchTargetEntry*>& entries, IBatchTargetSource& source) {
    CTargetCheck check(source);
    return check.Run(entries);
}
