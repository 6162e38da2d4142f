#include "ui/tools/BatchTargetCheck.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "ui/frame/AppLink.h"

namespace {

namespace fs = std::filesystem;

// The cause a missing target folder leaves in its entry.
constexpr int kMissingFolderCause = 3;

class CTargetCheck {
public:
    CTargetCheck(IBatchTargetSource& source) : m_source(source) {}

    // False only when the user cancelled.
    bool CheckEntry(IBatchTargetEntry& entry, CVolCheck& record) {
        std::uint64_t replaced = 0;
        std::uint64_t length = 0;
        const std::u16string path = entry.GetTargetPath();
        if (m_source.GetFileLength(path, length)) {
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
        } else if (!m_source.FolderExists(path)) {
            entry.MarkFailed(kMissingFolderCause);
        }
        if (m_source.GetVolume(entry.GetTargetPath()) == record.GetVolume() && !entry.IsFailed())
            record.AddRequired(static_cast<std::int64_t>(entry.GetByteSize()) - static_cast<std::int64_t>(replaced));
        return true;
    }

    bool Run(const std::vector<IBatchTargetEntry*>& entries) {
        for (IBatchTargetEntry* entry : entries) {
            if (!entry || !entry->IsPending())
                continue;
            // An entry given a new name on another volume is looked up again there.
            for (int round = 0; round < 2; ++round) {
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

bool IBatchTargetSource::GetFileLength(const std::u16string& path, std::uint64_t& length) {
    std::error_code error;
    const fs::path file = PathOf(path);
    if (!fs::is_regular_file(file, error))
        return false;
    length = fs::file_size(file, error);
    return !error;
}

bool IBatchTargetSource::FolderExists(const std::u16string& path) {
    std::error_code error;
    return fs::is_directory(PathOf(path).parent_path(), error);
}

bool CheckBatchTargets(const std::vector<IBatchTargetEntry*>& entries, IBatchTargetSource& source) {
    CTargetCheck check(source);
    return check.Run(entries);
}
