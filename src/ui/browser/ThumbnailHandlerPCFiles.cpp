// The file-system services of the desktop image list: deleting, measuring and dating listed
// files (read from the directory entry, the file never opened), the free space of the folder,
// folder renames and moves to the Trash.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>

#include <QApplication>
#include <QCursor>

#include "camera/capture/CaptureFlow.h"
#include "core/RecycleBin.h"
#include "platform/StringConversions.h"
#include "imagefiles/RawImageFile.h"
#include "settings/Progress.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/WindowServices.h"
#include "ui/kit/ProgressPC.h"

namespace {

constexpr const char16_t* kRecycleProgressText = u"Moving files to recycle bin";

// The directory entry of the path (links followed); false when it cannot be read.
bool ThumbnailFilesStat(const std::string& path, unsigned mask, struct statx& info) {
    if (path.empty())
        return false;
    return ::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT | AT_NO_AUTOMOUNT, mask, &info) == 0;
}

bool ThumbnailFilesLocalDate(std::int64_t seconds, CDateTime& out) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (::localtime_r(&time, &local) == nullptr)
        return false;
    out = CDateTime(static_cast<std::int16_t>(local.tm_year + 1900), static_cast<std::uint8_t>(local.tm_mon + 1),
                    static_cast<std::uint8_t>(local.tm_mday), static_cast<std::uint8_t>(local.tm_hour),
                    static_cast<std::uint8_t>(local.tm_min), static_cast<std::uint8_t>(local.tm_sec));
    return true;
}

// An entry of the file system exists at the path (a dangling link counts).
bool ThumbnailFilesExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::lstat(path.c_str(), &info) == 0;
}

// Keeps a progress window with the given text open while it lives (none without a display).
class CThumbnailFilesProgress {
public:
    explicit CThumbnailFilesProgress(CProgress* progress) : m_progress(progress) {
        if (auto* window = dynamic_cast<CProgressPC*>(m_progress.get())) {
            window->SetText(QString::fromStdU16String(kRecycleProgressText));
            window->Open();
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~CThumbnailFilesProgress() {
        QApplication::restoreOverrideCursor();
        if (auto* window = dynamic_cast<CProgressPC*>(m_progress.get()))
            window->Close();
    }
    CThumbnailFilesProgress(const CThumbnailFilesProgress&) = delete;
    CThumbnailFilesProgress& operator=(const CThumbnailFilesProgress&) = delete;

private:
    std::unique_ptr<CProgress> m_progress;
};

} // namespace

void CThumbnailHandlerPC::DeleteImageFile(CFileSpec spec) {
    const std::string path = spec.GetFullPath();
    if (!path.empty())
        ::unlink(path.c_str());
}

std::uint32_t CThumbnailHandlerPC::GetImageFileSize(CFileSpec spec) {
    struct statx info {};
    if (!ThumbnailFilesStat(spec.GetFullPath(), STATX_TYPE | STATX_SIZE, info))
        return 0;
    if ((info.stx_mask & STATX_TYPE) == 0 || !S_ISREG(info.stx_mode) || (info.stx_mask & STATX_SIZE) == 0)
        return 0;
    return info.stx_size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(info.stx_size);
}

void CThumbnailHandlerPC::GetFileTimes(CFileSpec spec, CDateTime* created, CDateTime* modified) {
    const std::string path = spec.GetFullPath();
    if (!m_pView || spec.GetPath().empty() || path.empty())
        return;
    struct statx info {};
    if (!ThumbnailFilesStat(path, STATX_TYPE | STATX_MTIME | STATX_BTIME, info))
        return;
    if ((info.stx_mask & STATX_TYPE) == 0 || S_ISDIR(info.stx_mode))
        return;
    const std::int64_t modifiedSeconds = info.stx_mtime.tv_sec;
    const std::int64_t bornSeconds = (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime.tv_sec : modifiedSeconds;
    CDateTime born;
    if (!ThumbnailFilesLocalDate(bornSeconds, born))
        return;
    if (created)
        *created = born;
    CDateTime written;
    if (modified && ThumbnailFilesLocalDate(modifiedSeconds, written))
        *modified = written;
}

std::uint64_t CThumbnailHandlerPC::GetFreeDiskSpaceKB() {
    const CFileSpec spec = MakeNewShotFileSpec();
    IAppLink* app = GetAppLink();
    if (!app || spec.GetPath().empty())
        return 0;
    return app->GetFreeDiskSpace(Utf8StringToWide(spec.GetPath())) / 1024;
}

CDateTime CThumbnailHandlerPC::MakeDateTime(std::int64_t seconds) {
    // The camera counts local time: its broken-down form read as local time gives the moment.
    const std::time_t stamp = static_cast<std::time_t>(static_cast<std::uint32_t>(seconds));
    std::tm broken{};
    if (::gmtime_r(&stamp, &broken) == nullptr)
        return CDateTime();
    const std::time_t moment = std::mktime(&broken);
    std::tm utc{};
    if (moment == static_cast<std::time_t>(-1) || ::gmtime_r(&moment, &utc) == nullptr)
        return CDateTime();
    return CDateTime(static_cast<std::int16_t>(utc.tm_year + 1900), static_cast<std::uint8_t>(utc.tm_mon + 1),
                     static_cast<std::uint8_t>(utc.tm_mday), static_cast<std::uint8_t>(utc.tm_hour),
                     static_cast<std::uint8_t>(utc.tm_min), static_cast<std::uint8_t>(utc.tm_sec));
}

CDateTime* CThumbnailHandlerPC::MakeDateTime(CDateTime* out, std::int64_t seconds) {
    *out = MakeDateTime(seconds);
    return out;
}

std::int16_t CThumbnailHandlerPC::RenameFolder(CFileSpec spec, const std::string& newName) {
    const std::string path = spec.GetFullPath();
    if (newName.empty() || path.empty())
        return 0;
    // Only a plain name within the same parent folder.
    if (newName.find('/') != std::string::npos || newName.find('\0') != std::string::npos || newName[0] == '.')
        return -1;
    try {
        std::string folder = path;
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        const std::size_t cut = folder.rfind('/');
        if (cut == std::string::npos)
            return -1;
        const std::string target = folder.substr(0, cut + 1) + newName;
        if (!RenameWatchedFolder(Utf8StringToWide(folder), Utf8StringToWide(target)))
            return -1;
        CCaptureFlow* flow = GetFlow();
        IPreviewWindowLink* preview = GetPreviewLink();
        IAppLink* app = GetAppLink();
        // A scan file opened in the preview window is the preview's own current file, not the
        // capture flow's: it follows the new name too, as when the folder watch sees a rename.
        const bool flowCurrent = flow && spec == flow->GetCurrentFile();
        const bool previewCurrent = preview && preview->IsCurrentFile(spec);
        if (previewCurrent) {
            CFileSpec renamed;
            renamed.SetPath(folder.substr(0, cut + 1));
            renamed.SetName(newName);
            preview->ExchangeCurrentFileSpec(renamed);
        }
        if ((flowCurrent || previewCurrent) && preview && app && app->GetMainFrame())
            preview->SetMainWindowTitle(QString::fromStdString(target));
        return 0;
    } catch (...) {
        return -1;
    }
}

bool CThumbnailHandlerPC::RecycleWorkList() {
    std::vector<std::u16string> paths;
    std::size_t total = 0;
    while (CRawImageFile* record = PopWorkItem()) {
        const std::string path = record->GetFileSpec().GetFullPath();
        if (!ThumbnailFilesExists(path))
            continue;
        paths.push_back(Utf8StringToWide(path));
        total += paths.back().size() + 2;
    }
    if (paths.empty() || total == 0)
        return true;
    return MoveToRecycleBin(paths, total);
}

bool CThumbnailHandlerPC::RecyclePaths(const std::vector<std::u16string>& paths) {
    std::vector<std::u16string> existing;
    std::size_t total = 0;
    for (const std::u16string& path : paths) {
        if (!ThumbnailFilesExists(WideToUtf8String(path)))
            continue;
        existing.push_back(path);
        total += path.size() + 2;
    }
    if (existing.empty())
        return false;
    return MoveToRecycleBin(existing, total);
}

bool CThumbnailHandlerPC::MoveToRecycleBin(const std::vector<std::u16string>& paths, std::size_t totalLength) {
    if (paths.empty() || totalLength == 0)
        return false;
    int result = 0;
    {
        CThumbnailFilesProgress progress(CreateProgress());
        std::u16string packed(totalLength, u'\0');
        std::size_t at = 0;
        for (const std::u16string& path : paths) {
            if (at + path.size() + 1 > packed.size())
                break;
            packed.replace(at, path.size(), path);
            at += path.size() + 1;
        }
        CShellFileOperation operation;
        operation.m_flags = kImageDeletionFlags;
        result = MoveFilesToRecycleBin(&operation, packed.data(), packed.size());
    }
    // Every file that went leaves the list, also when another stayed behind.
    bool removed = false;
    for (const std::u16string& path : paths) {
        const std::string narrow = WideToUtf8String(path);
        if (narrow.empty() || ThumbnailFilesExists(narrow))
            continue;
        // The listed record's own path (it may be written with or without the final '/').
        CFileSpec spec;
        bool listed = false;
        {
            Lock lock = LockLists();
            for (CRawImageFile* record : m_AllImages) {
                if (record && record->GetFileSpec().GetFullPath() == narrow) {
                    spec = record->GetFileSpec();
                    listed = true;
                    break;
                }
            }
        }
        if (!listed) {
            const std::size_t cut = narrow.rfind('/');
            spec.SetPath(cut == std::string::npos ? std::string() : narrow.substr(0, cut + 1));
            spec.SetName(cut == std::string::npos ? narrow : narrow.substr(cut + 1));
        }
        RemoveImage(spec);
        removed = true;
    }
    if (removed)
        RelayoutView();
    return result == 0;
}
